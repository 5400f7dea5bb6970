// The read handlers of the encoder's pipes and the percentage they show.
#include "encoding/ProgressReader.h"

#include "app/LarkwaveAppDelegate.h"
#include "encoding/EncodingRow.h"
#include "platform/ListView.h"
#include "platform/Task.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <string>

namespace encoding {

// Turns what the encoder writes to its pipes into a row's percentage. Each chunk arrives at a
// one-argument handler, which builds the current row and passes both on to the handler that does
// the work. Error output is kept in the row's messages, decoded, searched for a "time=" report and
// shown as a status; standard output is only drained. A handler has to ask for the next read
// itself, or no further chunk is requested. Chunks are decoded one by one with no state between
// them, so one that is not whole UTF-8 by itself gives no text.
std::optional<QString> decodeChunk(const QByteArray& chunk)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(chunk);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

float leadingNumber(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    // Only ASCII digits pass, so the casts to char below lose nothing. The bounds test lets the
    // loops run to the end of the text.
    auto isDigit = [&](qsizetype i) { return i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); };

    std::string number;
    // A plus is skipped but not copied, because from_chars takes no leading plus.
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+'))) {
        if (text[at] == QLatin1Char('-'))
            number += '-';
        ++at;
    }
    bool anyDigit = false;
    for (; isDigit(at); ++at, anyDigit = true)
        number += static_cast<char>(text[at].unicode());
    if (at < text.size() && text[at] == QLatin1Char('.')) {
        number += '.';
        for (++at; isDigit(at); ++at, anyDigit = true)
            number += static_cast<char>(text[at].unicode());
    }
    if (!anyDigit)
        return 0.0f;
    if (at < text.size() && (text[at] == QLatin1Char('e') || text[at] == QLatin1Char('E'))) {
        qsizetype exponentAt = at + 1;
        std::string exponent = "e";
        if (exponentAt < text.size() && (text[exponentAt] == QLatin1Char('-') || text[exponentAt] == QLatin1Char('+')))
            exponent += static_cast<char>(text[exponentAt++].unicode());
        // An "e" without digits after it is not part of the number: "3e" reads as 3.
        if (isDigit(exponentAt)) {
            for (; isDigit(exponentAt); ++exponentAt)
                exponent += static_cast<char>(text[exponentAt].unicode());
            number += exponent;
        }
    }
    // from_chars reads the C locale's form whatever locale the program runs in.
    float value = 0.0f;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars leaves value untouched here, so the result is built from the text: "1e-60" gives
    // 0 and "-1e60" minus infinity.
    if (error == std::errc::result_out_of_range) {
        const bool tiny = number.find("e-") != std::string::npos;
        const bool negative = number.front() == '-';
        return tiny ? (negative ? -0.0f : 0.0f) : (negative ? -HUGE_VALF : HUGE_VALF);
    }
    return value;
}

std::optional<int> progressPercent(QStringView text, qint64 durationSeconds)
{
    const qsizetype marker = text.indexOf(QLatin1String("time="));
    if (marker < 0)
        return std::nullopt;
    const QStringView rest = text.mid(marker + 5);
    // The blank shows that the value arrived whole; a report cut off by the end of the chunk is
    // passed over.
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    const QStringView value = rest.left(blank);
    // "hh:mm:ss" takes 8 characters, which the fixed positions below rely on; "N/A" is too short.
    // A zero duration would be a division by zero.
    if (value.size() < 8 || durationSeconds == 0)
        return std::nullopt;

    // Single precision, one rounding per step and the division before the multiplication: other
    // orders give other percentages for some reports.
    const float hours = leadingNumber(value.mid(0, 2));
    const float minutes = leadingNumber(value.mid(3, 2));
    const float seconds = leadingNumber(value.mid(6, 2));
    const float hourSeconds = hours * 60.0f * 60.0f;
    const float minuteSeconds = minutes * 60.0f;
    const float elapsed = (hourSeconds + minuteSeconds) + seconds;
    const float quotient = elapsed / static_cast<float>(durationSeconds);
    const float percent = quotient * 100.0f;
    // Truncating anything else to int is undefined.
    if (!std::isfinite(percent) || percent >= 2147483648.0f || percent < -2147483648.0f)
        return std::nullopt;
    // Cuts toward zero, so 59 of 60 seconds show 98. The value is not held to 100.
    return static_cast<int>(percent);
}

} // namespace encoding

EncodingRow LarkwaveAppDelegate::currentRow() const
{
    EncodingRow row;
    // -1 when the current entry is not in the list.
    row.index = static_cast<int>(arrayData.indexOf(currentDic));
    row.entry = currentDic;
    row.item = curItem();
    // The row only borrows the task; ffmpegTask goes on owning it.
    row.task = ffmpegTask.get();
    return row;
}

void LarkwaveAppDelegate::readOutputC(const QByteArray& chunk)
{
    readOutputC(currentRow(), chunk);
}

void LarkwaveAppDelegate::readError(const QByteArray& chunk)
{
    // The other overload takes the row by non-const reference, so it needs a named one.
    EncodingRow row = currentRow();
    readError(row, chunk);
}

void LarkwaveAppDelegate::readOutputC(const EncodingRow& row, const QByteArray& chunk)
{
    const std::optional<QString> text = encoding::decodeChunk(chunk);
    if (!text || text->isEmpty())
        return;
    // The text itself is of no use; reading on keeps the pipe from filling up.
    row.task->readInBackground(platform::Task::Stream::Output);
}

void LarkwaveAppDelegate::readError(EncodingRow& row, const QByteArray& chunk)
{
    // The raw bytes are kept before decoding, so the messages also hold chunks that give no text.
    row.messages.append(chunk);
    const std::optional<QString> text = encoding::decodeChunk(chunk);
    const bool hasText = text && !text->isEmpty();
    // While the encoder runs, even a chunk without text is followed by another read. After it has
    // ended, reading goes on only as long as text comes, which fetches what is left in the pipe.
    if (row.task->isRunning() || hasText)
        row.task->readInBackground(platform::Task::Stream::Error);
    if (!hasText)
        return;
    // A row without an item passes 0, for which no percentage is given.
    const std::optional<int> percent = encoding::progressPercent(*text, row.item ? row.item->nLength() : 0);
    if (!percent)
        return;
    showStatus(row, RowStatus::converting(*percent));
}
