// Fuzzing the settings file: an INI of any bytes, read into values as the controller reads it.
#include "app/Settings.h"
#include "encoding/run/ConversionLanes.h"
#include "FuzzCheck.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Store {
    std::unique_ptr<QTemporaryDir> root = std::make_unique<QTemporaryDir>();
    int next = 0;

    // A store of its own for every input: QSettings caches what it read by file name, and a
    // rewritten file of the same size and time could be taken for the one before.
    // The environment keeps pointing at this one buffer, so no input leaves a copy of a name behind.
    char variable[4096] = "XDG_CONFIG_HOME=";

    QString fresh()
    {
        const QString config = root->path() + QStringLiteral("/%1").arg(next++);
        QDir().mkpath(config + QStringLiteral("/Larkwave"));
        std::snprintf(variable, sizeof variable, "XDG_CONFIG_HOME=%s", QFile::encodeName(config).constData());
        ::putenv(variable);
        return config;
    }
};

Store& store()
{
    static Store s;
    return s;
}

} // namespace

// QSettings keeps every file it has read in a process-wide cache, so each input leaves memory
// behind on purpose and a leak scan after each one would find nothing but cost nearly all the time.
// A value in Qt's "@Variant(...)" form can name a length of gigabytes, which Qt tries to allocate
// and then reads no further than the file goes. Here such an allocation fails and the value reads
// as nothing, rather than the gigabytes piling up in the sanitizer's quarantine.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int processors = input.ConsumeIntegralInRange(1, 1024);
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();

    const QString config = store().fresh();
    {
        QFile file(config + QStringLiteral("/Larkwave/Larkwave.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(fuzz::bytes(rest.data(), rest.size())) != qint64(rest.size()))
            std::abort();
    }
    app::Settings read;
    {
        const platform::UserDefaults defaults;
        read = app::Settings::read(defaults);
        FUZZ_CHECK(app::Settings::read(defaults) == read, "the store reads the same every time");
    }

    const int atOnce = encoding::conversionsAtOnce(read.simultaneousConversions, processors);
    FUZZ_CHECK(atOnce >= 1 && (!read.simultaneousConversions || *read.simultaneousConversions <= 0 || atOnce == *read.simultaneousConversions),
               "files at once are at least 1, and a number asked for is run as asked");
    FUZZ_CHECK(read.id3v2Version == 3 || read.id3v2Version == 4, "tags are written as ID3v2.3 or ID3v2.4");
    FUZZ_CHECK(read.probeTimeout.count() > 0, "a probe always has a time limit");

    // What the controller stores back of what it read must read back the same.
    const QString rewritten = store().fresh();
    {
        platform::UserDefaults defaults;
        read.write(defaults, std::nullopt);
    }
    FUZZ_CHECK(app::Settings::read(platform::UserDefaults()) == read, "every setting reads back as it was written");
    QDir(config).removeRecursively();
    QDir(rewritten).removeRecursively();
    return 0;
}
