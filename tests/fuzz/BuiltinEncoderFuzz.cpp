// Fuzzing the built-in engine: short sources of every kind it reads, mutated, encoded whole.
#include "encoding/engines/BuiltinEncoder.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
}

namespace {

// A header that claims a huge frame or table makes the libraries ask for it; past this they get
// nothing, as they would on a machine without the memory, and fail the source.
constexpr size_t kMaxAllocation = 256 * 1024 * 1024;
constexpr double kLongestSound = 10;

QString scratch(const char* name)
{
    return QDir::tempPath() + QStringLiteral("/larkwave-fuzz-builtin-") + QString::number(::getpid())
        + QLatin1Char('-') + QLatin1String(name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_max_alloc(kMaxAllocation);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the settings, the rest is the source.
    const uint8_t choice = data[0];
    static const QString source = scratch("source");
    static const QString output = scratch("output.mp3");
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(fuzz::bytes(data + 1, size - 1));
    }
    {
        QFile file(output);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
    }

    encoding::BuiltinJob job;
    job.sourcePath = source;
    job.partialPath = output;
    job.settings.isVBR = !(choice & 1);
    job.settings.curQuality = EncoderSettings::kQualities[(choice >> 1) & 3].quality;
    job.settings.curBitrate = EncoderSettings::kBitrates.at(((choice >> 1) & 7) + 4).toInt();
    job.settings.curChannel = EncoderSettings::numberOfTitle(EncoderSettings::kChannels.at(((choice >> 4) & 3) % 3));
    job.settings.curSampleRate = (choice & 0x40) ? 22050 : EncoderSettings::kAutoValue;
    // A few bytes can stand for a long sound (a tracker module, a block of silence): past ten
    // seconds of it the encode is stopped, so every input takes a short time, on a busy machine too.
    bool longSound = false;
    bool badTime = false;
    job.progress = [&](double seconds) {
        badTime = badTime || !(seconds >= 0);
        longSound = longSound || seconds > kLongestSound;
    };
    job.stopRequested = [&] { return longSound; };
    bool lineWithBreak = false;
    job.message = [&](const QString& line) { lineWithBreak = lineWithBreak || line.contains(QLatin1Char('\n')); };

    const encoding::BuiltinEnding ending = encoding::encodeBuiltin(job);
    FUZZ_CHECK(longSound || ending.outcome != encoding::BuiltinEnding::Outcome::Stopped, "only a stop stops an encode");
    FUZZ_CHECK(!lineWithBreak, "every message is one line");
    FUZZ_CHECK(!badTime, "the encoded time is never negative or not a number");
    if (ending.outcome == encoding::BuiltinEnding::Outcome::Failed) {
        FUZZ_CHECK(!ending.reason.isEmpty(), "a failure says why");
    } else if (ending.outcome == encoding::BuiltinEnding::Outcome::Succeeded) {
        QFile file(output);
        FUZZ_CHECK(file.open(QIODevice::ReadOnly), "the output is there");
        const QByteArray head = file.read(2);
        FUZZ_CHECK(head.size() == 2 && static_cast<uint8_t>(head[0]) == 0xff && (static_cast<uint8_t>(head[1]) & 0xe0) == 0xe0,
                   "a finished output starts with an MPEG audio frame, no tag");
    }
    return 0;
}
