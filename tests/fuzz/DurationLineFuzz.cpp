// Fuzzing the reading of durations from the tools' reports: mediainfo's report and duration lines,
// ffprobe's packet lines; any bytes, and the forms the tools write.
#include "intake/DurationProbe.h"
#include "FuzzCheck.h"

#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

#include <limits>
#include <optional>

namespace {

// The negative end of the 32-bit range reaches one further, hence the + 1 in the lower bound
// below.
constexpr qint64 kUnitMax = std::numeric_limits<qint32>::max();

void checkKeptLines(const QByteArray& report)
{
    const QByteArray kept = intake::durationLines(report);
    FUZZ_CHECK(kept.isEmpty() || kept.endsWith('\n'), "every kept line ends with a newline");
    const QList<QByteArray> reportLines = report.split('\n');
    // Moves only forward through the report, so a line kept twice must also stand twice in the
    // report, and lines kept out of order run off its end.
    qsizetype next = 0;
    // The newline at the end leaves an empty last piece: "a\nb\n" splits into three but holds two
    // newlines, so taking as many pieces as newlines drops it.
    for (const QByteArray& line : kept.split('\n').mid(0, kept.count('\n'))) {
        FUZZ_CHECK(line.contains("Duration/String") && line.contains(':'), "only duration lines are kept");
        while (next < reportLines.size() && reportLines.at(next) != line)
            ++next;
        FUZZ_CHECK(next < reportLines.size(), "kept lines are the report's own, in its order");
        ++next;
    }
    // The kept lines are themselves a valid report, so filtering them again must change nothing.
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
    // Unit letters after the zero byte must not count, so the search covers only the part that is
    // read. The rule goes one way: an "s" in some other word may be there and the line still read
    // as 0.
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
    // Each bit switches one part on, and starting from 1 leaves at least one. With 5, 1 hour and 3
    // seconds, the line ends in "1h 3s" and 3603 is expected.
    const unsigned units = input.ConsumeIntegralInRange(1u, 15u);
    QByteArray line = "Duration/String                          :";
    qint64 expected = 0;
    if (units & 1u) {
        line += ' ' + QByteArray::number(hours) + 'h';
        // A million hours is 3.6 * 10^9 seconds, too many for an int, so the product is made in 64
        // bits.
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
    // Nothing is added to the expected sum: milliseconds are dropped, not rounded, so "3s 999ms"
    // reads as 3, and "ms" must be taken for neither minutes nor seconds.
    if (units & 8u)
        line += ' ' + QByteArray::number(milliseconds) + "ms";
    FUZZ_CHECK(intake::parseDurationLine(line) == expected, "a written duration reads back whole");
    // "Duration/String1" is kept as well, since it contains the text looked for; the name and
    // section lines go.
    const QByteArray report = "General\nComplete name : /in/a.flac\n" + line + "\nAudio\nDuration/String1 : x\n";
    FUZZ_CHECK(intake::durationLines(report) == line + "\nDuration/String1 : x\n", "the report's duration lines are kept");
}

void checkAnyReport(const QByteArray& bytes)
{
    // The result is not used; on arbitrary bytes the call only has to return.
    intake::reportSeconds(bytes);
    if (const std::optional<qint64> seconds = intake::packetScanSeconds(bytes))
        FUZZ_CHECK(*seconds >= 0, "a packet scan gives no negative length");
}

// mediainfo's full report gives milliseconds; ffprobe's packets a time and a length each.
void checkWrittenReports(FuzzedDataProvider& input)
{
    // Up to 1000 hours, 3.6 * 10^9 ms, which is past 32 bits.
    const qint64 ms = input.ConsumeIntegralInRange<qint64>(0, qint64(1000) * 3600 * 1000);
    const QByteArray field = "Duration                                 : " + QByteArray::number(ms) + '\n';
    // The same length stands in both sections and must be read once, not added up.
    const QByteArray report = "General\nComplete name : /in/a.flac\n" + field + "\nAudio\n" + field;
    FUZZ_CHECK(intake::reportMilliseconds(report) == ms, "the report's milliseconds are read whole");
    // Halves go up: 1499 ms gives 1 and 1500 ms gives 2.
    FUZZ_CHECK(intake::reportSeconds(report) == (ms + 500) / 1000,
               "the report's length is its milliseconds to the nearest second");

    // The first packet may start well after zero, so the length has to come from the span and not
    // from the last time alone.
    const qint64 startMs = input.ConsumeIntegralInRange<qint64>(0, qint64(1) << 33);
    const int packets = input.ConsumeIntegralInRange(1, 200);
    const int lengthMs = input.ConsumeIntegralInRange(1, 2000);
    QByteArray lines;
    // Pads the thousandths to three digits: 61005 becomes "61.005", where without the padding it
    // would read "61.5".
    auto seconds = [](qint64 at) { return QByteArray::number(at / 1000) + '.' + QByteArray::number(at % 1000).rightJustified(3, '0'); };
    for (int i = 0; i < packets; ++i)
        lines += seconds(startMs + qint64(i) * lengthMs) + ',' + seconds(lengthMs) + '\n';
    // Whole seconds, cut down: 3 packets of 500 ms last 1500 ms and give 1. The check also lets
    // the scan come out one second lower.
    const qint64 expected = qint64(packets) * lengthMs / 1000;
    const std::optional<qint64> scanned = intake::packetScanSeconds(lines);
    FUZZ_CHECK(scanned && *scanned >= expected - 1 && *scanned <= expected, "the packets' span is their length");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Two of the four values fall through to the arbitrary bytes, so half the range goes to
    // written forms and half to raw input.
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        checkWrittenLine(input);
        return 0;
    case 1:
        checkWrittenReports(input);
        return 0;
    default:
        break;
    }
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    const QByteArray bytes = fuzz::bytes(rest.data(), rest.size());
    // The same bytes are tried as a report, as a single line and as a packet list, since each
    // reader must cope with any input.
    checkKeptLines(bytes);
    checkAnyLine(bytes);
    checkAnyReport(bytes);
    return 0;
}
