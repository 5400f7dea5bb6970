// Reading a file's duration from the media-information tool's report.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace intake {

// The most of the scratch file's first line that is read back, its newline included.
inline constexpr qsizetype kDurationLineMax = 1023;

// The lines of a report that hold both "Duration/String" and ":", in their order, each followed
// by a newline; empty when there are none.
QByteArray durationLines(const QByteArray& report);

// Whole seconds from a duration line such as "Duration/String : 1h 2mn". Each unit ("h", "mn",
// "s") counts the number between it and the last blank before it, read as atoi reads and held
// at the ends of the 32-bit range; a unit with no blank before it counts 0. The line ends at its
// first zero byte. 0 when the line names no unit.
qint64 parseDurationLine(QByteArrayView line);

// Puts contents at path by writing a new file beside it and renaming that over path, so a link
// planted at path is replaced rather than written through. False, with path untouched, when the
// new file cannot be made, written or renamed.
bool replaceFile(const QString& path, const QByteArray& contents);

} // namespace intake
