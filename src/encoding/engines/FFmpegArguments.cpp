// Building the encoder's argument vector and naming its output file.
#include "encoding/engines/FFmpegArguments.h"


#include <QFileInfo>

namespace encoding {

namespace {

// The last path component, ignoring "/" at the end.
QStringView lastComponent(QStringView path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Where the extension's dot is in path, or -1 when its last component has none.
qsizetype extensionDot(QStringView path)
{
    const QStringView component = lastComponent(path);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return -1;
    return (component.data() - path.data()) + dot;
}

} // namespace

int qualityIndex(const QString& quality)
{
    return static_cast<int>(EncoderSettings::qualityNamed(quality).value_or(EncoderSettings::Quality::Highest));
}

QString baseName(const QString& path)
{
    const QStringView component = lastComponent(path);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    return (dot <= 0 ? component : component.left(dot)).toString();
}

QString outputCandidate(const QString& outputDir, const QString& sourcePath)
{
    return outputDir + QLatin1Char('/') + baseName(sourcePath) + QStringLiteral(".mp3");
}

bool isPathTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString firstFreeName(const QString& path, const std::function<bool(const QString&)>& isTaken)
{
    if (!isTaken(path))
        return path;
    const qsizetype dot = extensionDot(path);
    const QString stem = dot < 0 ? path : path.left(dot);
    const QString extension = dot < 0 ? QString() : path.mid(dot);
    for (qint64 n = 1;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + extension;
        if (!isTaken(candidate))
            return candidate;
    }
}

QStringList ffmpegArguments(const QString& sourcePath, const EncoderSettings& settings, const QString& outputPath,
                            const QStringList& beforeOutput)
{
    QStringList arguments{QStringLiteral("-i"), sourcePath, QStringLiteral("-acodec"), QStringLiteral("libmp3lame")};
    if (settings.curSampleRate != EncoderSettings::kAutoValue)
        arguments << QStringLiteral("-ar") << QString::number(settings.curSampleRate);
    if (settings.curChannel != EncoderSettings::kAutoValue)
        arguments << QStringLiteral("-ac") << QString::number(settings.curChannel);
    if (settings.isVBR) {
        arguments << QStringLiteral("-aq") << QString::number(static_cast<int>(settings.curQuality));
    } else {
        // The generic "-b" stays at 256000 whatever is chosen; ffmpeg takes the audio bitrate
        // from the "-ab" that follows it.
        arguments << QStringLiteral("-b") << QStringLiteral("256000") << QStringLiteral("-ab")
                  << QString::number(settings.curBitrate);
    }
    arguments << QStringLiteral("-y") << beforeOutput << outputPath;
    return arguments;
}

QStringList streamArguments(int streamIndex)
{
    QStringList arguments{QStringLiteral("-vn")};
    if (streamIndex != EngineJob::kEncodersChoice)
        arguments << QStringLiteral("-map") << QStringLiteral("0:%1").arg(streamIndex);
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1") << QStringLiteral("-id3v2_version")
              << QStringLiteral("0");
    return arguments;
}

EncoderCommand encoderCommand(const QString& program, const EngineJob& job)
{
    QStringList beforeOutput = streamArguments(job.streamIndex);
    if (!job.targetPath.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
        beforeOutput << QStringLiteral("-f") << QStringLiteral("mp3");
    return {program, ffmpegArguments(job.sourcePath, job.settings, job.targetPath, beforeOutput)};
}

} // namespace encoding
