// Reading a file's duration from mediainfo's full report, with ffprobe for files mediainfo cannot time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <chrono>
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

// The length a report gives, in whole seconds: the milliseconds field rounded to the nearest, else the first
// duration line, else nullopt. A report whose first audio section's duration is far from the
// container's is not believed either: mediainfo guesses both from the first frame of an MP3
// that carries no table of its frames, and gets a VBR file wrong by minutes.
std::optional<qint64> reportSeconds(const QByteArray& report);

// Whether the report describes a sound or a video stream, so that a file with no duration is
// still told apart from one that is not media at all.
bool reportHasMediaStream(const QByteArray& report);

// The span of a stream's packets, from the earliest start to the latest end, as their times come.
class PacketSpan {
public:
    // A packet's start and length in seconds; a length of 0 or less counts as none.
    void add(double start, double length);
    // In seconds rounded down; nullopt before any packet, or for times no clock can reach.
    std::optional<qint64> seconds() const;

private:
    std::optional<double> start_;
    std::optional<double> end_;
};

// The end of the last packet in ffprobe's "pts_time,duration_time" lines, in seconds rounded
// down; nullopt when no line holds a time.
std::optional<qint64> packetScanSeconds(const QByteArray& lines);

// Whether a path that came through text decoding still names the file: bytes that are not UTF-8
// become U+FFFD on the way, and the file can no longer be found under its name.
bool nameIsLostInDecoding(const QString& path);

// Whether a path can be handed to a tool at all, found out without reading it: a pipe or a device
// would hold the tool (and so us) until something writes to it, and a file that cannot be opened
// deserves its own reason rather than "no duration".
struct SourceCheck {
    // errno of the look or the opening that failed; 0 when the file could be opened.
    int error = 0;
    // Something that is not a regular file: a pipe, a socket, a device. Never opened.
    bool notRegularFile = false;

    bool usable() const { return error == 0 && !notRegularFile; }
};
SourceCheck checkSource(const QString& path);

// Whether the file's name or its first bytes say audio or video (by the shared MIME database),
// playlists aside: what a folder holds that the user means to convert, as opposed to its cover,
// cue sheet, playlist or notes.
bool looksLikeMedia(const QString& path);
// Whether the name says playlist (M3U, PLS, ASX, …): a list of other files, which the tools would
// follow and time as though it were one of them.
bool isPlaylist(const QString& path);

// What probing one file found.
struct ProbeOutcome {
    std::optional<qint64> seconds;
    // mediainfo saw an audio or a video stream, or the file's name or content says it is one,
    // even when it could not be timed.
    bool mediaSeen = false;
    bool nameNotUtf8 = false;
    bool notRegularFile = false;
    // errno when the file could not be opened; no tool was started.
    int openError = 0;
    // A tool ran past its time limit and was killed.
    bool timedOut = false;
    // The batch ended while a tool ran; it was killed, and the file is neither added nor refused.
    bool stopped = false;
};

// The tools a probe runs; a path that cannot be started counts as a tool that said nothing.
struct ProbeTools {
    QString mediainfo;
    QString ffprobe;
    // No tool at all: the report and the packets are read in this process, by MediaInfoLib (what
    // the mediainfo program is built on) and libavformat, on a thread left behind when it runs past
    // the time limit.
    bool inProcess = false;
    // Where the duration lines are left for anyone who looks; empty for none.
    QString scratchPath;
    // How long each tool may take over one file; none when zero.
    std::chrono::milliseconds timeout{0};
    // Ends the tool under way at once when it turns true; may be null.
    const std::atomic<bool>* stop = nullptr;
};

// How long a probe's tool may run when the setting does not say: a local file of hours takes a
// second or two, so this is only reached by something that blocks.
inline constexpr std::chrono::seconds kDefaultProbeTimeout{20};
// The stored "ProbeTimeout" in seconds (a positive number, fractions allowed), else the default.
std::chrono::milliseconds probeTimeoutFromSetting(const std::optional<QString>& stored);

// Probes one file: mediainfo's full report, then, when that gives no believable duration,
// ffprobe reading the first audio stream's packets to the end (or the same two read in this
// process). Safe on any thread; runs the tools to their end on the calling one, each within the
// tools' time limit. A path that fails checkSource is refused before any tool is started.
ProbeOutcome probeFile(const ProbeTools& tools, const QString& path);

// Puts contents at path by writing a new file beside it and renaming that over path, so a link
// planted at path is replaced rather than written through, and a reader never sees half of it.
// False, with path untouched, when the new file cannot be made, written or renamed.
bool replaceFile(const QString& path, const QByteArray& contents);

} // namespace intake
