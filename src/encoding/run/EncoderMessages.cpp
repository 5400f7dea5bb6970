// Keeping the encoder's messages and finding in them the reason for a failure.
#include "encoding/run/EncoderMessages.h"

#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>

namespace encoding {

namespace {

// ffmpeg's own error texts (av_strerror) that can end a line, beside the system's.
const char* const kFFmpegErrors[] = {
    "Invalid data found when processing input",
    "Bitstream filter not found",
    "Decoder not found",
    "Demuxer not found",
    "Encoder not found",
    "End of file",
    "Filter not found",
    "Muxer not found",
    "Option not found",
    "Protocol not found",
    "Stream not found",
    "Server returned 403 Forbidden (access denied)",
    "Server returned 404 Not Found",
};

const QSet<QString>& knownErrors()
{
    static const QSet<QString> errors = [] {
        QSet<QString> set;
        for (int error = 1; error < 200; ++error) {
            if (const char* text = ::strerrordesc_np(error))
                set.insert(QString::fromUtf8(text));
        }
        for (const char* text : kFFmpegErrors)
            set.insert(QString::fromUtf8(text));
        return set;
    }();
    return errors;
}

// Lines of ffmpeg's own account of the run, never a problem whatever names they quote.
bool isAccount(const QString& line)
{
    static const char* const prefixes[] = {"ffmpeg version", "Input #", "Output #", "Stream mapping:", "Press [q]",
                                           "video:", "Guessed Channel Layout"};
    if (line.isEmpty() || line.front().isSpace())
        return true; // the indented details of the inputs, outputs and their tags
    for (const char* prefix : prefixes) {
        if (line.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QString rightTrimmed(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

} // namespace

bool isProgressLine(QStringView line)
{
    const QStringView text = line.trimmed();
    return text.startsWith(QLatin1String("size=")) || text.startsWith(QLatin1String("frame="))
        || (text.contains(QLatin1String("time=")) && text.contains(QLatin1String("bitrate=")));
}

void EncoderMessages::addLine(const QString& text)
{
    // The indentation stays: it tells ffmpeg's account of its inputs from its messages.
    QString line = rightTrimmed(text.left(kMaxLineLength));
    if (line.trimmed().isEmpty() || isProgressLine(line))
        return;
    if (!isAccount(line)) {
        if (firstProblem_.isEmpty() && reportsProblem(line))
            firstProblem_ = withoutContext(line);
        if (firstWriteError_.isEmpty() && reportsWriteError(line))
            firstWriteError_ = withoutContext(line);
    }
    lines_.push_back(std::move(line));
    while (lines_.size() > kMaxLines)
        lines_.pop_front();
}

QStringList EncoderMessages::lines() const
{
    return QStringList(lines_.begin(), lines_.end());
}

QString withoutContext(const QString& line)
{
    static const QRegularExpression context(QStringLiteral("^(\\[[^\\]]* @ (0x)?[0-9a-fA-F]+\\] *)+"));
    return line.trimmed().remove(context);
}

bool reportsProblem(const QString& line)
{
    static const QRegularExpression problem(
        QStringLiteral("error|invalid|failed|cannot|could not|unable|not found|no such|missing|corrupt|truncat|"
                       "denied|not supported|unknown"),
        QRegularExpression::CaseInsensitiveOption);
    return problem.match(line).hasMatch();
}

bool reportsWriteError(const QString& line)
{
    static const QRegularExpression muxing(
        QStringLiteral("^(av_interleaved_write_frame\\(\\)|Error writing trailer|Error closing file|Error muxing|"
                       "Error submitting a packet to the muxer)"));
    static const QStringList writeErrors = [] {
        QStringList texts;
        for (int error : {ENOSPC, EDQUOT, EIO, EFBIG, EROFS})
            texts << QString::fromUtf8(::strerrordesc_np(error));
        return texts;
    }();
    const QString text = withoutContext(line);
    if (muxing.match(text).hasMatch())
        return true;
    for (const QString& error : writeErrors) {
        if (text.endsWith(QLatin1String(": ") + error))
            return true;
    }
    return false;
}

QString warningSentence(const QString& warning)
{
    // What ffmpeg's decoders and demuxers say when they skip over a bad stretch of the source.
    static const QRegularExpression damage(
        QStringLiteral("^(Header missing|Packet corrupt|Invalid data found when processing input|"
                       "Error while decoding stream|invalid (residual|new backstep|block|frame|sync code)|"
                       "big_values too big|overread|CRC mismatch|crc mismatch|"
                       "Input buffer exhausted|channel element .* is not allocated|"
                       "(Reserved|reserved) bit set|Number of bands .* exceeds limit|"
                       "Frame sync error|decode_frame\\(\\) failed|Corrupt)"),
        QRegularExpression::CaseInsensitiveOption);
    if (damage.match(withoutContext(warning)).hasMatch())
        return QStringLiteral("The source has damaged frames; the MP3 may have a gap.");
    return warning;
}

QString failureReason(const QStringList& lines)
{
    // From the end: the last word is usually the cause, what came before its consequences.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (isAccount(lines.at(i)))
            continue;
        const QString line = withoutContext(lines.at(i));
        if (knownErrors().contains(line))
            return line;
        const qsizetype colon = line.lastIndexOf(QLatin1String(": "));
        if (colon >= 0 && knownErrors().contains(line.mid(colon + 2).trimmed()))
            return line.mid(colon + 2).trimmed();
    }
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (isAccount(lines.at(i)))
            continue;
        const QString line = withoutContext(lines.at(i));
        // The summing-up says that it failed, not why.
        if (line == QLatin1String("Conversion failed!"))
            continue;
        if (reportsProblem(line))
            return line;
    }
    return {};
}

} // namespace encoding
