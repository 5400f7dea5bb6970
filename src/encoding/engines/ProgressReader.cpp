// Reading the encoder's progress report: the time it has reached, and the percentage that makes.
#include "encoding/engines/ProgressReader.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <string>

namespace encoding {

// Turns the encoder's report text into a percentage of the file's duration. A chunk of bytes
// becomes text in decodeChunk, progressSeconds cuts the time value out of such text and reads its
// fields with leadingNumber, and percentOf sets the seconds against the duration; progressPercent
// joins the last two steps. Nothing is kept between calls, so a report cut between two chunks is
// not put together here. Whatever cannot be used comes back as nullopt and not as 0, which is a
// real percentage.
std::optional<QString> decodeChunk(const QByteArray& chunk)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(chunk);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Copies the accepted characters into a plain string, then has from_chars convert that: " +12.5x"
// is copied as "12.5".
float leadingNumber(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    auto isDigit = [&](qsizetype i) { return i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); };

    std::string number;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+'))) {
        // from_chars takes a leading minus but no plus, so a plus is stepped over and not copied.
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
    // A sign or a point alone is no number.
    if (!anyDigit)
        return 0.0f;
    if (at < text.size() && (text[at] == QLatin1Char('e') || text[at] == QLatin1Char('E'))) {
        qsizetype exponentAt = at + 1;
        std::string exponent = "e";
        if (exponentAt < text.size() && (text[exponentAt] == QLatin1Char('-') || text[exponentAt] == QLatin1Char('+')))
            exponent += static_cast<char>(text[exponentAt++].unicode());
        // An "e" counts only with a digit behind it: "3e+" reads as 3, the rest being ignored.
        if (isDigit(exponentAt)) {
            for (; isDigit(exponentAt); ++exponentAt)
                exponent += static_cast<char>(text[exponentAt].unicode());
            number += exponent;
        }
    }
    // from_chars reads the C locale's form whatever locale the program runs in.
    float value = 0.0f;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars leaves value as it was when the number does not fit, so the result is chosen
    // here: "1e-60" gives 0 and "-1e60" minus infinity.
    if (error == std::errc::result_out_of_range) {
        const bool tiny = number.find("e-") != std::string::npos;
        const bool negative = number.front() == '-';
        return tiny ? (negative ? -0.0f : 0.0f) : (negative ? -HUGE_VALF : HUGE_VALF);
    }
    return value;
}

std::optional<float> progressSeconds(QStringView text)
{
    const qsizetype marker = text.indexOf(QLatin1String("time="));
    if (marker < 0)
        return std::nullopt;
    const QStringView rest = text.mid(marker + 5);
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    const QStringView value = rest.left(blank);
    // Turns away placeholders such as "N/A" and keeps the fixed offsets below inside the value.
    if (value.size() < 8)
        return std::nullopt;

    // Single precision, one rounding per step: other orders give other percentages for some reports.
    const float hours = leadingNumber(value.mid(0, 2));
    const float minutes = leadingNumber(value.mid(3, 2));
    const float seconds = leadingNumber(value.mid(6, 2));
    // "01:02:03.50" gives 3600 + 120 + 3 = 3723; the fraction lies past the eighth character and
    // is not read.
    const float hourSeconds = hours * 60.0f * 60.0f;
    const float minuteSeconds = minutes * 60.0f;
    return (hourSeconds + minuteSeconds) + seconds;
}

std::optional<int> percentOf(float elapsedSeconds, qint64 durationSeconds)
{
    if (durationSeconds == 0)
        return std::nullopt;
    // The division before the multiplication, each rounded to single precision.
    const float quotient = elapsedSeconds / static_cast<float>(durationSeconds);
    // 30 s of 120 s is 0.25, so 25. The upper bound below is itself excluded, since a float cannot
    // hold 2147483647 exactly.
    const float percent = quotient * 100.0f;
    // Truncating anything else to int is undefined.
    if (!std::isfinite(percent) || percent >= 2147483648.0f || percent < -2147483648.0f)
        return std::nullopt;
    return static_cast<int>(percent);
}

std::optional<int> progressPercent(QStringView text, qint64 durationSeconds)
{
    if (durationSeconds == 0)
        return std::nullopt;
    const std::optional<float> elapsed = progressSeconds(text);
    if (!elapsed)
        return std::nullopt;
    return percentOf(*elapsed, durationSeconds);
}

} // namespace encoding
