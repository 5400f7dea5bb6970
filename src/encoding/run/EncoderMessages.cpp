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

// Complaints about time stamps going backwards: what the muxer and the encoder say once frames
// went missing in the source, never the cause itself.
bool reportsTimeStampTrouble(const QString& line)
{
    static const QRegularExpression trouble(
        QStringLiteral("non monotonically increasing dts|Non-monotonous DTS|Queue input is backward in time|"
                       "Timestamps are unset|out of order"),
        QRegularExpression::CaseInsensitiveOption);
    return trouble.match(line).hasMatch();
}

QString rightTrimmed(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

} // namespace

// Where a problem line stands among the kinds EncoderMessages keeps apart: 0 the most telling.
int problemRank(const QString& line)
{
    if (reportsDamage(line))
        return 0;
    return reportsTimeStampTrouble(line) ? 2 : 1;
}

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
        if (reportsProblem(line)) {
            QString& first = problems_[problemRank(line)];
            if (first.isEmpty())
                first = withoutContext(line);
        }
        if (firstWriteError_.isEmpty() && reportsWriteError(line))
            firstWriteError_ = withoutContext(line);
    }
    lines_.push_back(std::move(line));
    while (lines_.size() > kMaxLines)
        lines_.pop_front();
}

const QString& EncoderMessages::mostTellingProblem() const
{
    for (const QString& problem : problems_) {
        if (!problem.isEmpty())
            return problem;
    }
    return problems_[0];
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

bool reportsDamage(const QString& line)
{
    // What ffmpeg's decoders and demuxers say when they skip over a bad stretch of the source.
    static const QRegularExpression damage(
        QStringLiteral("^(Header missing|Packet corrupt|Invalid data found when processing input|"
                       "Error while decoding stream|"
                       "invalid (residual|subframe|new backstep|block|frame|sync code|rice|partition|predictor)|"
                       "big_values too big|overread|CRC mismatch|crc mismatch|"
                       "Input buffer exhausted|channel element .* is not allocated|"
                       "(Reserved|reserved) bit set|Number of bands .* exceeds limit|"
                       "Frame sync error|decode_frame\\(\\) failed|Corrupt)"),
        QRegularExpression::CaseInsensitiveOption);
    return damage.match(withoutContext(line)).hasMatch();
}

QString warningSentence(const QString& warning)
{
    if (reportsDamage(warning))
        return QStringLiteral("The source has damaged frames; the MP3 may have a gap.");
    // What is left of the damage once the demuxer has quietly dropped the frames it could not read.
    if (reportsTimeStampTrouble(warning))
        return QStringLiteral("The source's timing jumps in places; the MP3 may have a gap or a short repeat.");
    return warning;
}

QStringList warningSentences(const QStringList& warnings)
{
    QStringList sentences;
    for (const QString& warning : warnings) {
        QString sentence = warningSentence(warning).trimmed();
        if (sentence.isEmpty())
            continue;
        sentence[0] = sentence.at(0).toUpper();
        if (!sentence.endsWith(QLatin1Char('.')))
            sentence += QLatin1Char('.');
        sentences << sentence;
    }
    return sentences;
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

QString reasonSentence(const QString& reason)
{
    static const QRegularExpression decoder(QStringLiteral("^Decoder \\(codec ([^)]*)\\) not found"));
    if (const QRegularExpressionMatch match = decoder.match(reason); match.hasMatch()) {
        // "none" is ffmpeg's name for a codec it does not know at all.
        const QString codec = match.captured(1);
        if (codec.isEmpty() || codec == QLatin1String("none"))
            return QStringLiteral("The file's audio is in a format ffmpeg cannot decode.");
        return QStringLiteral("The file's audio is in a format (%1) this ffmpeg cannot decode.").arg(codec);
    }
    static const struct {
        const char* reason;
        const char* sentence;
    } sentences[] = {
        {"Invalid data found when processing input", "The file is damaged, or holds nothing ffmpeg can read as audio."},
        {"No such file or directory", "The file is no longer there: it was moved, renamed or deleted after it was added."},
        {"No space left on device", "The disk the MP3 goes to is full."},
        {"Disk quota exceeded", "Your disk quota is used up where the MP3 goes."},
        {"Read-only file system", "The MP3 cannot be written: its folder is on a read-only disk."},
        {"Output file #0 does not contain any stream", "The file holds no audio."},
        {"Output file is empty, nothing was encoded", "The file holds no audio that could be encoded."},
    };
    for (const auto& known : sentences) {
        if (reason == QLatin1String(known.reason))
            return QString::fromUtf8(known.sentence);
    }
    if (reason.startsWith(QLatin1String("Stream map ")) && reason.endsWith(QLatin1String("matches no streams.")))
        return QStringLiteral("The file holds no audio.");
    return reason;
}

} // namespace encoding
