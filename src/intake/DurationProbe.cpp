// The duration probe: mediainfo's full report read from memory, ffprobe's packets when that gives no length.
#include "intake/DurationProbe.h"

#include "app/LarkwaveAppDelegate.h"
#include "encoding/engines/EngineChoice.h"
#include "intake/LibraryProbe.h"
#include "platform/Folders.h"
#include "platform/LibraryReader.h"
#include "platform/Task.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace intake {
namespace {

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// As atoi reads: white space skipped, an optional sign, digits up to the first other character;
// a value beyond 32 bits is held at the nearer end of the range, as strtol holds its own.
qint32 readInteger(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && isCSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    constexpr qint64 beyond = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (magnitude < beyond)
            magnitude = std::min(beyond, magnitude * 10 + (text[at] - '0'));
    }
    if (negative)
        return static_cast<qint32>(-magnitude);
    return static_cast<qint32>(std::min(magnitude, beyond - 1));
}

// The number of the unit that followed head: the text after head's last blank.
qint64 numberAtEnd(std::string_view head)
{
    const size_t blank = head.rfind(' ');
    if (blank == std::string_view::npos)
        return 0;
    return readInteger(head.substr(blank + 1));
}

// The first "s" that is the seconds unit; the "s" of "ms" belongs to the milliseconds.
size_t findSecondsUnit(std::string_view line)
{
    for (size_t at = line.find('s'); at != std::string_view::npos; at = line.find('s', at + 1)) {
        if (at == 0 || line[at - 1] != 'm')
            return at;
    }
    return std::string_view::npos;
}

} // namespace

QByteArray durationLines(const QByteArray& report)
{
    QByteArray kept;
    for (const QByteArray& line : report.split('\n')) {
        if (line.contains("Duration/String") && line.contains(':')) {
            kept += line;
            kept += '\n';
        }
    }
    return kept;
}

qint64 parseDurationLine(QByteArrayView bytes)
{
    std::string_view line(bytes.data(), static_cast<size_t>(bytes.size()));
    line = line.substr(0, line.find('\0'));

    // Hours come before minutes before seconds, so each unit's number is found by cutting the
    // line at that unit, working from the end towards the start.
    qint64 duration = 0;
    if (const size_t unit = findSecondsUnit(line); unit != std::string_view::npos) {
        line = line.substr(0, unit);
        duration += numberAtEnd(line);
    }
    if (const size_t unit = line.find("mn"); unit != std::string_view::npos) {
        line = line.substr(0, unit);
        duration += numberAtEnd(line) * 60;
    }
    if (const size_t unit = line.find('h'); unit != std::string_view::npos) {
        line = line.substr(0, unit);
        duration += numberAtEnd(line) * 3600;
    }
    return duration;
}

bool replaceFile(const QString& path, const QByteArray& contents)
{
    const QFileInfo target(path);
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.")
                                             + target.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    bool written = true;
    for (qsizetype done = 0; written && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.constData() + done, static_cast<size_t>(contents.size() - done));
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            written = false;
    }
    if (::close(fd) != 0)
        written = false;
    // rename replaces the name itself: a link there is swapped for our file, its target untouched.
    if (written && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}


namespace {

struct ReportField {
    QByteArrayView section;
    QByteArrayView key;
    QByteArrayView value;
};

// Walks the report's "key : value" lines, each with the section it sits in; a line without a
// colon opens a section ("General", "Audio", "Audio #2"). Stops when visit returns false.
template <typename Visit>
void forEachField(const QByteArray& report, Visit visit)
{
    QByteArrayView section;
    for (qsizetype from = 0; from <= report.size();) {
        qsizetype to = report.indexOf('\n', from);
        if (to < 0)
            to = report.size();
        const QByteArrayView line = QByteArrayView(report).sliced(from, to - from).trimmed();
        from = to + 1;
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            section = line;
            continue;
        }
        if (!visit(ReportField{section, line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()}))
            return;
    }
}

std::optional<qint64> milliseconds(QByteArrayView value)
{
    bool ok = false;
    const double number = value.toByteArray().toDouble(&ok);
    if (!ok || !(number >= 0) || number > 1e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

bool isAudioSection(QByteArrayView section)
{
    return section == "Audio" || section.startsWith("Audio #");
}

std::optional<qint64> firstAudioMilliseconds(const QByteArray& report)
{
    std::optional<qint64> found;
    forEachField(report, [&](const ReportField& field) {
        if (isAudioSection(field.section) && field.key == "Duration") {
            found = milliseconds(field.value);
            return false;
        }
        return true;
    });
    return found;
}

// Two guesses at one length that disagree by more than a rounding can explain.
bool farApart(qint64 a, qint64 b)
{
    const qint64 gap = a > b ? a - b : b - a;
    return gap > 1000 && gap * 20 > std::max(a, b);
}

// The tool's report whatever its exit status: mediainfo's status says nothing about the report.
// An argument vector, no shell: whatever the path holds reaches the tool as one argument.
QByteArray runTool(const ProbeTools& tools, const QString& program, const QStringList& arguments,
                   ProbeOutcome& outcome)
{
    platform::ToolOutput result = platform::runToEnd(program, arguments, {tools.timeout, tools.stop});
    outcome.timedOut = outcome.timedOut || result.timedOut;
    outcome.stopped = outcome.stopped || result.stopped;
    return std::move(result.output);
}

// Runs read with the libraries within the tools' limits; false, the outcome saying why, when it
// was given up on.
bool readInProcess(const ProbeTools& tools, ProbeOutcome& outcome, platform::LibraryReader::Read read)
{
    // One a thread: the probes of a batch each have their own.
    thread_local platform::LibraryReader reader;
    switch (reader.run(std::move(read), tools.timeout, tools.stop)) {
    case platform::LibraryReader::Outcome::Done:
        return true;
    case platform::LibraryReader::Outcome::TimedOut:
        outcome.timedOut = true;
        return false;
    case platform::LibraryReader::Outcome::Stopped:
        outcome.stopped = true;
        return false;
    }
    return false;
}

// Lists of other files, which name audio but hold none.
bool isPlaylistType(const QMimeType& type)
{
    static const QSet<QString> playlists{
        QStringLiteral("audio/x-mpegurl"),       QStringLiteral("audio/mpegurl"),
        QStringLiteral("application/vnd.apple.mpegurl"), QStringLiteral("audio/x-scpls"),
        QStringLiteral("audio/x-ms-asx"),        QStringLiteral("audio/x-iriver-pla"),
        QStringLiteral("video/vnd.mpegurl"),     QStringLiteral("application/x-quicktime-media-link"),
        QStringLiteral("application/ram"),       QStringLiteral("application/xspf+xml"),
        QStringLiteral("application/vnd.ms-wpl")};
    return playlists.contains(type.name());
}

bool isMediaType(const QMimeType& type)
{
    // Containers of sound or film whose types are filed under "application".
    static const QSet<QString> containers{QStringLiteral("application/ogg"), QStringLiteral("application/mxf"),
                                          QStringLiteral("application/vnd.rn-realmedia"),
                                          QStringLiteral("application/vnd.ms-asf")};
    if (!type.isValid() || isPlaylistType(type))
        return false;
    QStringList names = type.allAncestors();
    names.prepend(type.name());
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"))
            || containers.contains(name))
            return true;
    }
    return false;
}

} // namespace

SourceCheck checkSource(const QString& path)
{
    SourceCheck check;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        check.error = errno;
        return check;
    }
    if (!S_ISREG(info.st_mode)) {
        check.notRegularFile = true;
        return check;
    }
    // Non-blocking, so that a pipe put in its place meanwhile cannot hold us here either.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        check.error = errno;
        return check;
    }
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode))
        check.notRegularFile = true;
    ::close(fd);
    return check;
}

bool looksLikeMedia(const QString& path)
{
    const QMimeDatabase mimes;
    const QList<QMimeType> byName = mimes.mimeTypesForFileName(path);
    if (std::any_of(byName.begin(), byName.end(), isMediaType))
        return true;
    // Only a regular file is read: the content of a pipe would be waited for.
    if (!checkSource(path).usable())
        return false;
    return isMediaType(mimes.mimeTypeForFile(path, QMimeDatabase::MatchContent));
}

bool isPlaylist(const QString& path)
{
    const QList<QMimeType> byName = QMimeDatabase().mimeTypesForFileName(path);
    return std::any_of(byName.begin(), byName.end(), isPlaylistType);
}

std::chrono::milliseconds probeTimeoutFromSetting(const std::optional<QString>& stored)
{
    bool ok = false;
    const double seconds = stored ? stored->trimmed().toDouble(&ok) : 0.0;
    // Up to a day: beyond that it is no limit at all, and the milliseconds would not fit.
    if (!ok || !(seconds > 0) || seconds > 86400)
        return kDefaultProbeTimeout;
    return std::chrono::milliseconds(std::max<qint64>(1, static_cast<qint64>(seconds * 1000)));
}

namespace {

} // namespace

std::optional<qint64> reportMilliseconds(const QByteArray& report)
{
    std::optional<qint64> found;
    QByteArrayView first;
    bool firstSeen = false;
    forEachField(report, [&](const ReportField& field) {
        if (!firstSeen) {
            first = field.section;
            firstSeen = true;
        }
        if (field.section != first)
            return false;
        if (field.key == "Duration") {
            found = milliseconds(field.value);
            return false;
        }
        return true;
    });
    return found;
}

std::optional<qint64> reportSeconds(const QByteArray& report)
{
    if (const std::optional<qint64> ms = reportMilliseconds(report)) {
        const std::optional<qint64> audio = firstAudioMilliseconds(report);
        if (audio && farApart(*ms, *audio))
            return std::nullopt;
        // mediainfo times an MP3 of 3725.000 s at 3724998 ms: that is 1:02:05, not 1:02:04.
        return (*ms + 500) / 1000;
    }
    QByteArray first = durationLines(report).left(kDurationLineMax);
    if (first.isEmpty())
        return std::nullopt;
    if (const qsizetype newline = first.indexOf('\n'); newline >= 0)
        first.truncate(newline + 1);
    return parseDurationLine(first);
}

bool reportHasMediaStream(const QByteArray& report)
{
    for (const QByteArray& line : report.split('\n')) {
        const QByteArray section = line.trimmed();
        if (isAudioSection(section) || section == "Video" || section.startsWith("Video #"))
            return true;
    }
    return false;
}

void PacketSpan::add(double start, double length)
{
    const double end = start + (length > 0 ? length : 0);
    // Streams such as MPEG-TS start their clock far from zero.
    start_ = start_ ? std::min(*start_, start) : start;
    end_ = end_ ? std::max(*end_, end) : end;
}

std::optional<qint64> PacketSpan::seconds() const
{
    if (!end_)
        return std::nullopt;
    const double span = std::max(0.0, *end_ - *start_);
    // Times no clock can reach (a damaged or crafted file) give no length, rather than a number
    // that does not fit the seconds of a row.
    if (!(span < 9.0e18))
        return std::nullopt;
    return static_cast<qint64>(span);
}

std::optional<qint64> packetScanSeconds(const QByteArray& lines)
{
    PacketSpan span;
    for (const QByteArray& line : lines.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool ok = false;
        const double pts = fields.value(0).toDouble(&ok);
        if (!ok)
            continue;
        bool hasLength = false;
        const double length = fields.value(1).toDouble(&hasLength);
        span.add(pts, hasLength ? length : 0);
    }
    return span.seconds();
}

bool nameIsLostInDecoding(const QString& path)
{
    return path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path);
}

ProbeOutcome probeFile(const ProbeTools& tools, const QString& path)
{
    ProbeOutcome outcome;
    if (nameIsLostInDecoding(path)) {
        outcome.nameNotUtf8 = true;
        return outcome;
    }
    const SourceCheck check = checkSource(path);
    if (!check.usable()) {
        outcome.notRegularFile = check.notRegularFile;
        outcome.openError = check.error;
        // By its name alone: a folder's unreadable track is still named, its unreadable cover only counted.
        outcome.mediaSeen = check.error != 0 && looksLikeMedia(path);
        return outcome;
    }
    QByteArray report;
    if (tools.inProcess) {
        const auto read = std::make_shared<QByteArray>();
        if (!readInProcess(tools, outcome, [read, path](const std::atomic<bool>&) { *read = libraryReport(path); }))
            return outcome;
        report = std::move(*read);
    } else {
        report = runTool(tools, tools.mediainfo, {QStringLiteral("--Full"), QStringLiteral("--Language=raw"), path}, outcome);
        if (outcome.timedOut || outcome.stopped)
            return outcome;
    }
    // Left for a person to look at; nothing reads it back, so a folder that cannot be written
    // costs nothing but the copy.
    if (!tools.scratchPath.isEmpty())
        replaceFile(tools.scratchPath, durationLines(report));
    outcome.seconds = reportSeconds(report);
    outcome.mediaSeen = reportHasMediaStream(report);
    if (outcome.seconds)
        return outcome;
    outcome.mediaSeen = outcome.mediaSeen || looksLikeMedia(path);
    if (tools.inProcess) {
        const auto seconds = std::make_shared<std::optional<qint64>>();
        if (readInProcess(tools, outcome, [seconds, path](const std::atomic<bool>& giveUp) {
                *seconds = libraryPacketSeconds(path, giveUp);
            })
            && *seconds) {
            outcome.seconds = *seconds;
            outcome.mediaSeen = true;
        }
        return outcome;
    }
    if (tools.ffprobe.isEmpty())
        return outcome;

    // ffprobe's own duration is the same guess from the first frame, so the packets are read to
    // the end: no decoding, a second or so for an hour of MP3.
    const QByteArray packets = runTool(tools, tools.ffprobe,
                                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                                        QStringLiteral("packet=pts_time,duration_time"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), QStringLiteral("-i"), path},
                                       outcome);
    if (const std::optional<qint64> seconds = packetScanSeconds(packets)) {
        outcome.seconds = seconds;
        outcome.mediaSeen = true;
    }
    return outcome;
}

} // namespace intake

std::optional<qint64> LarkwaveAppDelegate::ProbeDuration(const QString& path) const
{
    return intake::probeFile(probeTools(), path).seconds;
}

intake::ProbeTools LarkwaveAppDelegate::probeTools() const
{
    // The built-in engine starts no process for a row, and its adding none either.
    return {mediainfoBin(), ffprobeBin(), engine() == encoding::EngineChoice::Builtin,
            platform::supportFolder() + QStringLiteral("/tmp/mediainfo"), probeTimeout()};
}
