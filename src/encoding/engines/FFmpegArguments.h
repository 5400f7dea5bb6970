// The ffmpeg program's argument vector, as plain functions of the encoding choices and the job.
#pragma once

#include "encoding/engines/EncoderSettings.h"
#include "encoding/engines/Engine.h"

#include <QString>
#include <QStringList>

namespace encoding {

// The index that follows "-aq" for a quality name; 0 for any text that is not one of the names.
int qualityIndex(const QString& quality);

// The arguments after the program's name that encode sourcePath to outputPath with settings;
// beforeOutput goes between "-y" and the output path.
QStringList ffmpegArguments(const QString& sourcePath, const EncoderSettings& settings, const QString& outputPath,
                            const QStringList& beforeOutput = {});

// The arguments between "-y" and the output that choose the stream and leave the tag to
// Larkwave: "-vn" (no picture or film stream is encoded), "-map 0:N" for a stream chosen, and
// the encoder's own tag switched off ("-map_metadata -1", "-id3v2_version 0"); the LAME header
// that carries the gapless information stays.
QStringList streamArguments(int streamIndex);

// An encoder's command line as one value: the program and the arguments that follow its name.
struct EncoderCommand {
    QString program;
    QStringList arguments;

    friend bool operator==(const EncoderCommand&, const EncoderCommand&) = default;
};

// The command with which program carries out job: ffmpegArguments with the stream's arguments. The
// format is named when the target's name does not say it (a ".part" file), as ffmpeg would
// otherwise look for it in the extension, and find none.
EncoderCommand encoderCommand(const QString& program, const EngineJob& job);

} // namespace encoding
