// The duration probe: runs mediainfo on a file, keeps its duration lines and reads the first back.
#include "intake/DurationProbe.h"

#include "app/LarkwaveAppDelegate.h"
#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <string_view>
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

} // namespace intake

std::optional<qint64> LarkwaveAppDelegate::ProbeDuration(const QString& path) const
{
    QProcess tool;
    tool.setStandardErrorFile(QProcess::nullDevice());
    // An argument vector, no shell: whatever the path holds reaches the tool as one argument.
    tool.start(mediainfoBin(), {QStringLiteral("--Language=raw"), path});
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    // A tool that could not be started wrote nothing, which leaves the scratch file empty.
    const QByteArray report = tool.readAllStandardOutput();

    const QString scratch = platform::supportFolder() + QStringLiteral("/tmp/mediainfo");
    // Reading back what an earlier probe left would give this file another file's duration.
    if (!intake::replaceFile(scratch, intake::durationLines(report)))
        return std::nullopt;

    QFile file(scratch);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray first = file.read(intake::kDurationLineMax);
    file.close();
    if (first.isEmpty())
        return std::nullopt;
    if (const qsizetype newline = first.indexOf('\n'); newline >= 0)
        first.truncate(newline + 1);
    return intake::parseDurationLine(first);
}
