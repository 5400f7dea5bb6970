// Building the encoder's argument vector.
#include "encoding/engines/FFmpegArguments.h"

namespace encoding {

int qualityIndex(const QString& quality)
{
    // The match is exact: "High" gives 2, while "high" is no known name and falls back to 0, the
    // best quality.
    return static_cast<int>(EncoderSettings::qualityNamed(quality).value_or(EncoderSettings::Quality::Highest));
}

QStringList ffmpegArguments(const QString& sourcePath, const EncoderSettings& settings, const QString& outputPath,
                            const QStringList& beforeOutput)
{
    // ffmpeg applies an option to the next file named, so whatever follows the source here is an
    // output option.
    QStringList arguments{QStringLiteral("-i"), sourcePath, QStringLiteral("-acodec"), QStringLiteral("libmp3lame")};
    if (settings.curSampleRate != EncoderSettings::kAutoValue)
        arguments << QStringLiteral("-ar") << QString::number(settings.curSampleRate);
    if (settings.curChannel != EncoderSettings::kAutoValue)
        arguments << QStringLiteral("-ac") << QString::number(settings.curChannel);
    // Only one of the two choices reaches the encoder: curBitrate is ignored for VBR and
    // curQuality for CBR. The default settings give "-aq 0"; CBR at 128000 gives "-b 256000 -ab
    // 128000".
    if (settings.isVBR) {
        arguments << QStringLiteral("-aq") << QString::number(static_cast<int>(settings.curQuality));
    } else {
        // The generic "-b" stays at 256000 whatever is chosen; ffmpeg takes the audio bitrate
        // from the "-ab" that follows it.
        arguments << QStringLiteral("-b") << QStringLiteral("256000") << QStringLiteral("-ab")
                  << QString::number(settings.curBitrate);
    }
    // A run's target already exists as an empty reserved file, so without "-y" ffmpeg would ask
    // before overwriting it, or refuse. The output path must stay last for beforeOutput to apply
    // to it.
    arguments << QStringLiteral("-y") << beforeOutput << outputPath;
    return arguments;
}

QStringList streamArguments(int streamIndex)
{
    QStringList arguments{QStringLiteral("-vn")};
    // Stream 0 is a valid choice, so the test is against -1 and not zero; 2 gives "-map 0:2".
    if (streamIndex != EngineJob::kEncodersChoice)
        arguments << QStringLiteral("-map") << QStringLiteral("0:%1").arg(streamIndex);
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1") << QStringLiteral("-id3v2_version")
              << QStringLiteral("0");
    return arguments;
}

EncoderCommand encoderCommand(const QString& program, const EngineJob& job)
{
    QStringList beforeOutput = streamArguments(job.streamIndex);
    // "song.MP3" needs no format, but "song.mp3.part" gets "-f mp3", as only the end of the name
    // counts.
    if (!job.targetPath.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
        beforeOutput << QStringLiteral("-f") << QStringLiteral("mp3");
    return {program, ffmpegArguments(job.sourcePath, job.settings, job.targetPath, beforeOutput)};
}

} // namespace encoding
