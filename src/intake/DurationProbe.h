// Reading a file's duration from mediainfo's full report, with ffprobe for files mediainfo cannot time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace intake {

// The most of the first duration line that is parsed, its newline included.
inline constexpr qsizetype kDurationLineMax = 1023;

// The lines of a report that hold both "Duration/String" and ":", in their order, each followed
// by a newline; empty when there are none.
QByteArray durationLines(const QByteArray& report);

// Whole seconds from a duration line such as "Duration/String : 1h 2mn". Each unit ("h", "mn",
// "s") counts the number between it and the last blank before it, read as atoi reads and held
// at the ends of the 32-bit range; a unit with no blank before it counts 0. The line ends at its
// first zero byte. 0 when the line names no unit.
qint64 parseDurationLine(QByteArrayView line);

// The "Duration" field (milliseconds) of the report's first section, whose key is exactly that;
// nullopt when it is missing or not a number.
std::optional<qint64> reportMilliseconds(const QByteArray& report);

// The length a report gives, in whole seconds rounded down: the milliseconds field, else the first
// duration line, else nullopt. A report whose first audio section's duration is far from the
// container's is not believed either: mediainfo guesses both from the first frame of an MP3
// that carries no table of its frames, and gets a VBR file wrong by minutes.
std::optional<qint64> reportSeconds(const QByteArray& report);

// Whether the report describes a sound or a video stream, so that a file with no duration is
// still told apart from one that is not media at all.
bool reportHasMediaStream(const QByteArray& report);

// The end of the last packet in ffprobe's "pts_time,duration_time" lines, in seconds rounded
// down; nullopt when no line holds a time.
std::optional<qint64> packetScanSeconds(const QByteArray& lines);

// Whether a path that came through text decoding still names the file: bytes that are not UTF-8
// become U+FFFD on the way, and the file can no longer be found under its name.
bool nameIsLostInDecoding(const QString& path);

// What probing one file found.
struct ProbeOutcome {
    std::optional<qint64> seconds;
    // mediainfo saw an audio or a video stream, even when it could not time it.
    bool mediaSeen = false;
    bool nameNotUtf8 = false;
};

// The tools a probe runs; a path that cannot be started counts as a tool that said nothing.
struct ProbeTools {
    QString mediainfo;
    QString ffprobe;
    // Where the duration lines are left for anyone who looks; empty for none.
    QString scratchPath;
};

// Probes one file: mediainfo's full report, then, when that gives no believable duration,
// ffprobe reading the first audio stream's packets to the end. Safe on any thread; runs the
// tools to their end on the calling one.
ProbeOutcome probeFile(const ProbeTools& tools, const QString& path);

// Puts contents at path by writing a new file beside it and renaming that over path, so a link
// planted at path is replaced rather than written through, and a reader never sees half of it.
// False, with path untouched, when the new file cannot be made, written or renamed.
bool replaceFile(const QString& path, const QByteArray& contents);

} // namespace intake
