// Reading the encoder's progress report: a percentage of the file's duration from a chunk of text.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace encoding {

// The chunk as UTF-8 text, or nullopt when its bytes are not valid UTF-8.
std::optional<QString> decodeChunk(const QByteArray& chunk);

// The decimal number at the start of text, in single precision and whatever the locale: leading
// white space is skipped, what follows the number is ignored, and text that does not begin with
// a number reads as 0.
float leadingNumber(QStringView text);

// The whole percentage of durationSeconds reached by the first "time=HH:MM:SS" report in text,
// the time value running up to the next blank. Computed in single precision: elapsed seconds
// divided by the duration, then times 100, truncated; not clamped. nullopt when there is no
// usable report: no "time=", no blank after it, a time value shorter than eight characters, a
// zero duration, or a result that is not a finite number within int's range.
std::optional<int> progressPercent(QStringView text, qint64 durationSeconds);

// The seconds reached by the first "time=HH:MM:SS" report in text, as progressPercent reads them
// (whole seconds, in single precision); nullopt where it finds no usable report.
std::optional<float> progressSeconds(QStringView text);

// The whole percentage of durationSeconds that elapsedSeconds makes, as progressPercent computes
// it; nullopt for a zero duration or a result outside int's range.
std::optional<int> percentOf(float elapsedSeconds, qint64 durationSeconds);

} // namespace encoding
