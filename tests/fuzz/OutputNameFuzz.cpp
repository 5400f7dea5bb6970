// Fuzzing the choice of an output name: any source name, any number of names already taken.
#include "encoding/engines/FFmpegArguments.h"
#include "encoding/naming/OutputName.h"
#include "encoding/naming/OutputReservation.h"
#include "FuzzCheck.h"

#include <QFile>
#include <QSet>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const QString kFolder = QStringLiteral("/out");

// What the file system takes as one name in a folder.
void checkComponent(const QString& name, const char* what)
{
    const QByteArray bytes = QFile::encodeName(name);
    FUZZ_CHECK(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."), what);
    FUZZ_CHECK(!bytes.contains('/') && !bytes.contains('\0'), what);
    FUZZ_CHECK(bytes.size() <= encoding::kNameMax, what);
    // Shortening cuts between characters, never inside one or between the halves of a pair.
    FUZZ_CHECK(QString::fromUtf8(name.toUtf8()) == name, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int taken = input.ConsumeIntegralInRange(0, 40);
    // A source's last component as the file system gives it: any bytes but "/" and zero.
    QByteArray sourceName = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    sourceName.replace('\0', "").replace('/', "");
    const QString base = encoding::baseName(QStringLiteral("/in/") + QFile::decodeName(sourceName));

    QStringList refused;
    const QString output = encoding::firstFreeOutput(kFolder, base, [&](const QString& candidate) {
        if (refused.size() >= taken)
            return false;
        refused << candidate;
        return true;
    });

    FUZZ_CHECK(output.startsWith(kFolder + QLatin1Char('/')), "the output is in the output folder");
    const QString name = output.mid(kFolder.size() + 1);
    checkComponent(name, "the output's name is one valid name of at most 255 bytes");
    FUZZ_CHECK(name.endsWith(QLatin1String(".mp3")), "the output's name ends with .mp3");
    const QString partial = encoding::partialPath(output);
    FUZZ_CHECK(partial == kFolder + QStringLiteral("/.") + name + QStringLiteral(".part"), "the partial file sits beside it");
    checkComponent(partial.mid(kFolder.size() + 1), "the partial file's name is one valid name of at most 255 bytes");

    FUZZ_CHECK(!refused.contains(output), "the output is none of the names taken");
    FUZZ_CHECK(QSet<QString>(refused.begin(), refused.end()).size() == refused.size(), "no name is tried twice");
    const QString counter = taken == 0 ? QString() : QStringLiteral(" (%1)").arg(taken);
    FUZZ_CHECK(name.endsWith(counter + QStringLiteral(".mp3")), "the counter is the first free number");
    const QString kept = name.chopped(counter.size() + 4);
    FUZZ_CHECK(base.startsWith(kept), "the name keeps the start of the source's base name");
    if (QFile::encodeName(base).size() + 4 + counter.size() + 6 <= encoding::kNameMax)
        FUZZ_CHECK(kept == base, "a base name that fits is kept whole");
    return 0;
}
