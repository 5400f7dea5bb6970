// ReplayGain 2.0 from a measured loudness: the choice of what is measured, and the tags written.
#pragma once

#include "encoding/loudness/LoudnessMeter.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace encoding {

// Setting "ReplayGain" and larkwave-cli --replaygain.
enum class ReplayGainMode {
    Off,   // nothing measured; the source's values carried as they are
    Keep,  // the source's values carried; a track without them measured (the default)
    Track, // every track measured; the source's album values left out
    Album, // every track measured, and every album as one
};

// "off", "keep", "track" or "album", in any case.
std::optional<ReplayGainMode> replayGainModeFromText(const QString& text);
QString replayGainModeText(ReplayGainMode mode);

// Whether a row's loudness is to be measured under mode, given its source's tags.
bool measuresTrack(ReplayGainMode mode, const QMap<QString, QStringList>& properties);

// The reference ReplayGain 2.0 plays at: -18 LUFS.
constexpr double kReferenceLufs = -18.0;

// properties with the track's (or the album's) REPLAYGAIN_*_GAIN "-6.52 dB" and _PEAK "0.988525"
// put in place of any the source had; album values the mode does not keep are left out.
QMap<QString, QStringList> withTrackGain(QMap<QString, QStringList> properties, ReplayGainMode mode,
                                         const std::optional<Loudness>& track);
QMap<QString, QStringList> albumGainTags(const Loudness& album);

} // namespace encoding
