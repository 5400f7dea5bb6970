// Fuzzing the reading of the encoder's progress: chunks of any bytes, split anywhere, into lines, any duration.
#include "encoding/engines/LineSplitter.h"
#include "encoding/engines/ProgressReader.h"
#include "FuzzCheck.h"

#include <QList>
#include <QStringList>

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const QByteArray& text)
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the
    // comparison with 0x80 below.
    const auto* s = reinterpret_cast<const unsigned char*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        int length;
        unsigned int min;
        unsigned int code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The lead byte gives the sequence's length, the smallest code that needs that length,
            // and the first bits of the code. C0 80 gives code 0, below 0x80, and is refused as
            // overlong.
            length = 2, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the data is invalid, which is what checkDecoding relies
        // on when it splits a character.
        if (i + length > n)
            return false;
        // Each following byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
        // 0x20AC.
        for (int k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // The upper limit is needed as well as the minimum, since four bytes can hold codes up to
        // 0x1FFFFF.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool startsWithBom(const QByteArray& text)
{
    return text.startsWith("\xEF\xBB\xBF");
}

// The decoder is compared with isValidUtf8 above, which shares no code with it, and then with
// itself on the two pieces.
void checkDecoding(const QByteArray& chunk, qsizetype split)
{
    const std::optional<QString> text = encoding::decodeChunk(chunk);
    FUZZ_CHECK(text.has_value() == isValidUtf8(chunk), "a chunk is refused exactly when it is not UTF-8");
    if (!text)
        return;
    // A leading byte-order mark is the one thing decoding drops.
    FUZZ_CHECK(text->toUtf8() == (startsWithBom(chunk) ? chunk.mid(3) : chunk), "decoding keeps every character");

    const QByteArray head = chunk.left(split);
    const QByteArray tail = chunk.mid(split);
    const std::optional<QString> headText = encoding::decodeChunk(head);
    const std::optional<QString> tailText = encoding::decodeChunk(tail);
    // Only valid text gets this far. A cut inside a character leaves the head unfinished and the
    // tail starting with a continuation byte, so both are refused; any other cut leaves both
    // valid.
    FUZZ_CHECK(headText.has_value() == tailText.has_value(),
               "a split of valid text leaves both pieces valid or cuts a character");
    // A mark at the start of the tail would be dropped when the tail is decoded alone but kept
    // inside the whole, so that case is not compared.
    if (headText && !startsWithBom(tail))
        FUZZ_CHECK(*headText + *tailText == *text, "pieces split between characters decode to the whole");
}

void checkPercent(const QString& text, qint64 duration, qsizetype split)
{
    const std::optional<int> percent = encoding::progressPercent(text, duration);
    const qsizetype marker = text.indexOf(QLatin1String("time="));
    if (marker < 0 || duration == 0) {
        FUZZ_CHECK(!percent, "no report, or no duration, gives no percentage");
        return;
    }
    // The first report alone decides: what comes before it and what follows its value do not count.
    FUZZ_CHECK(encoding::progressPercent(text.mid(marker), duration) == percent, "text before the first report is ignored");
    // The value starts five characters after the marker, past "time=", and ends at the next blank.
    // In "x time=1 y" the marker is at 2 and the blank at 8.
    const qsizetype blank = text.indexOf(QLatin1Char(' '), marker + 5);
    if (blank < 0) {
        FUZZ_CHECK(!percent, "a report whose value never ends gives no percentage");
        return;
    }
    FUZZ_CHECK(encoding::progressPercent(text.left(blank + 1), duration) == percent,
               "what follows the first report's value is ignored");

    // Chunks are read one by one, so a split moves a report only into one piece or the other.
    if (blank < split)
        FUZZ_CHECK(encoding::progressPercent(text.left(split), duration) == percent,
                   "the piece holding the whole first report gives its percentage");
    // In the example above, splits 0 to 2 leave the report whole in the second piece and splits
    // from 9 on in the first. Splits 3 to 8 cut it or its closing blank, and nothing is claimed
    // for them.
    if (marker >= split)
        FUZZ_CHECK(encoding::progressPercent(text.mid(split), duration) == percent,
                   "a piece before the first report does not change the one after it");
}

// One splitter takes all the pieces, so a line begun in one can end in the next. finish() comes
// last, to hand over a final line that has no break.
QStringList linesOf(const QList<QByteArray>& pieces)
{
    encoding::LineSplitter splitter;
    QStringList lines;
    const auto collect = [&](const QString& line) { lines.append(line); };
    for (const QByteArray& piece : pieces)
        splitter.feed(piece, collect);
    splitter.finish(collect);
    return lines;
}

// Unlike checkDecoding, this takes any bytes, valid UTF-8 or not, and any cut, even inside a
// character.
void checkLines(const QByteArray& chunk, qsizetype split, qint64 duration)
{
    const QStringList whole = linesOf({chunk});
    FUZZ_CHECK(linesOf({chunk.left(split), chunk.mid(split)}) == whole, "a cut anywhere gives the same lines");
    for (const QString& line : whole) {
        FUZZ_CHECK(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), "no line holds a break");
        FUZZ_CHECK(line.size() <= encoding::LineSplitter::kMaxLineBytes, "a line is bounded");
        // The percentage a run shows is the one its line gives, however it was read.
        const std::optional<float> seconds = encoding::progressSeconds(line);
        // A zero duration must give no percentage, so percentOf is not asked for one.
        FUZZ_CHECK((seconds && duration != 0 ? encoding::percentOf(*seconds, duration) : std::nullopt)
                       == encoding::progressPercent(line, duration),
                   "time and percentage agree");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Mostly the durations of real files, sometimes any number at all.
    const qint64 duration = input.ConsumeBool() ? input.ConsumeIntegralInRange<qint64>(0, 360000)
                                                : input.ConsumeIntegral<qint64>();
    // Sixteen bits are taken whatever the input's length; each use below brings the number into
    // range.
    const size_t split = input.ConsumeIntegral<uint16_t>();
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    const QByteArray chunk = fuzz::bytes(rest.data(), rest.size());

    // The remainder by size plus one allows every cut from 0 to the full size, and avoids dividing
    // by zero for an empty chunk. With 4 bytes, 9 becomes 4 and the tail is empty.
    checkDecoding(chunk, static_cast<qsizetype>(split % (rest.size() + 1)));
    checkLines(chunk, static_cast<qsizetype>(split % (rest.size() + 1)), duration);
    // Only text that decodes has percentages to compare. The split is worked out anew from the
    // text's length, which differs from the chunk's when characters take several bytes.
    if (const std::optional<QString> text = encoding::decodeChunk(chunk))
        checkPercent(*text, duration, static_cast<qsizetype>(split % (text->size() + 1)));
    return 0;
}
