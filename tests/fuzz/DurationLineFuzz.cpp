// Fuzzing the reading of the media-information tool's duration lines: any report, any line.
#include "intake/DurationProbe.h"
#include "FuzzCheck.h"

#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

#include <limits>

namespace {

constexpr qint64 kUnitMax = std::numeric_limits<qint32>::max();

void checkKeptLines(const QByteArray& report)
{
    const QByteArray kept = intake::durationLines(report);
    FUZZ_CHECK(kept.isEmpty() || kept.endsWith('\n'), "every kept line ends with a newline");
    const QList<QByteArray> reportLines = report.split('\n');
    qsizetype next = 0;
    for (const QByteArray& line : kept.split('\n').mid(0, kept.count('\n'))) {
        FUZZ_CHECK(line.contains("Duration/String") && line.contains(':'), "only duration lines are kept");
        while (next < reportLines.size() && reportLines.at(next) != line)
            ++next;
        FUZZ_CHECK(next < reportLines.size(), "kept lines are the report's own, in its order");
        ++next;
    }
    FUZZ_CHECK(intake::durationLines(kept) == kept, "keeping the kept lines keeps them all");
}

void checkAnyLine(const QByteArray& line)
{
    const qint64 seconds = intake::parseDurationLine(line);
    // Each unit's number is held within 32 bits, so the sum is bounded.
    FUZZ_CHECK(seconds <= 3661 * kUnitMax && seconds >= -3661 * (kUnitMax + 1), "the duration stays in range");
    const qsizetype zero = line.indexOf('\0');
    if (zero >= 0)
        FUZZ_CHECK(intake::parseDurationLine(line.left(zero)) == seconds, "the line ends at its first zero byte");
    const QByteArray read = zero >= 0 ? line.left(zero) : line;
    if (!read.contains('h') && !read.contains("mn") && !read.contains('s'))
        FUZZ_CHECK(seconds == 0, "a line naming no unit reads as 0");
}

// The lines mediainfo writes: "Duration/String : 1h 2mn", "2mn 3s", "3s 40ms" and so on.
void checkWrittenLine(FuzzedDataProvider& input)
{
    const int hours = input.ConsumeIntegralInRange(0, 1000000);
    const int minutes = input.ConsumeIntegralInRange(0, 59);
    const int seconds = input.ConsumeIntegralInRange(0, 59);
    const int milliseconds = input.ConsumeIntegralInRange(0, 999);
    const unsigned units = input.ConsumeIntegralInRange(1u, 15u);
    QByteArray line = "Duration/String                          :";
    qint64 expected = 0;
    if (units & 1u) {
        line += ' ' + QByteArray::number(hours) + 'h';
        expected += qint64(hours) * 3600;
    }
    if (units & 2u) {
        line += ' ' + QByteArray::number(minutes) + "mn";
        expected += minutes * 60;
    }
    if (units & 4u) {
        line += ' ' + QByteArray::number(seconds) + 's';
        expected += seconds;
    }
    if (units & 8u)
        line += ' ' + QByteArray::number(milliseconds) + "ms";
    FUZZ_CHECK(intake::parseDurationLine(line) == expected, "a written duration reads back whole");
    const QByteArray report = "General\nComplete name : /in/a.flac\n" + line + "\nAudio\nDuration/String1 : x\n";
    FUZZ_CHECK(intake::durationLines(report) == line + "\nDuration/String1 : x\n", "the report's duration lines are kept");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        checkWrittenLine(input);
        return 0;
    }
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    const QByteArray bytes = fuzz::bytes(rest.data(), rest.size());
    checkKeptLines(bytes);
    checkAnyLine(bytes);
    return 0;
}
