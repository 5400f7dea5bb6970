// ReplayGain's tags as players and Picard read them, from the loudness measured.
#include "encoding/tags/ReplayGain.h"

#include <cmath>

namespace encoding {

namespace {

// The strings here turn a measured loudness into tag text, and a mode into the choice of which
// source values survive. measuresTrack decides from the tags whether a track needs measuring, and
// withTrackGain asks it again before writing. The keys are upper case because the property maps
// are keyed so and QMap lookups are case-sensitive.
const QString kTrackGain = QStringLiteral("REPLAYGAIN_TRACK_GAIN");
const QString kTrackPeak = QStringLiteral("REPLAYGAIN_TRACK_PEAK");
const QString kTrackRange = QStringLiteral("REPLAYGAIN_TRACK_RANGE");
const QString kAlbumGain = QStringLiteral("REPLAYGAIN_ALBUM_GAIN");
const QString kAlbumPeak = QStringLiteral("REPLAYGAIN_ALBUM_PEAK");
const QString kAlbumRange = QStringLiteral("REPLAYGAIN_ALBUM_RANGE");
const QString kReference = QStringLiteral("REPLAYGAIN_REFERENCE_LOUDNESS");

QMap<QString, QStringList> gainTags(const QString& gainKey, const QString& peakKey, const Loudness& loudness)
{
    // Two places, as every tagger writes them; "-0.00" would read as a gain to some.
    double gain = kReferenceLufs - loudness.lufs;
    // 0.005 is half the last printed place, so -0.004 becomes "0.00 dB".
    if (std::abs(gain) < 0.005)
        gain = 0;
    return {{gainKey, {QString::asprintf("%.2f dB", gain)}}, {peakKey, {QString::asprintf("%.6f", loudness.peak)}}};
}

} // namespace

std::optional<ReplayGainMode> replayGainModeFromText(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("off"))
        return ReplayGainMode::Off;
    if (word == QLatin1String("keep"))
        return ReplayGainMode::Keep;
    if (word == QLatin1String("track"))
        return ReplayGainMode::Track;
    if (word == QLatin1String("album"))
        return ReplayGainMode::Album;
    // Unknown or empty text yields no mode, leaving the fallback to the caller.
    return std::nullopt;
}

QString replayGainModeText(ReplayGainMode mode)
{
    switch (mode) {
    case ReplayGainMode::Off: return QStringLiteral("off");
    case ReplayGainMode::Keep: return QStringLiteral("keep");
    case ReplayGainMode::Track: return QStringLiteral("track");
    case ReplayGainMode::Album: return QStringLiteral("album");
    }
    return QStringLiteral("keep");
}

bool measuresTrack(ReplayGainMode mode, const QMap<QString, QStringList>& properties)
{
    switch (mode) {
    case ReplayGainMode::Off: return false;
    // A gain that is absent or only blanks counts as missing; a peak alone does not stop the
    // measuring.
    case ReplayGainMode::Keep: return properties.value(kTrackGain).join(QString()).trimmed().isEmpty();
    case ReplayGainMode::Track:
    case ReplayGainMode::Album: return true;
    }
    return false;
}

QMap<QString, QStringList> withTrackGain(QMap<QString, QStringList> properties, ReplayGainMode mode,
                                         const std::optional<Loudness>& track)
{
    // This happens even when track is empty, so an unmeasured track ends with no ReplayGain values
    // at all.
    if (mode == ReplayGainMode::Track || mode == ReplayGainMode::Album) {
        // Values measured here replace the source's, which may be of another reference (89 dB)
        // or of other audio (the album before a track was cut).
        for (const QString& key : {kTrackGain, kTrackPeak, kTrackRange, kAlbumGain, kAlbumPeak, kAlbumRange, kReference})
            properties.remove(key);
    }
    // Under Keep this runs only if the source had no gain. Its leftover peak and range go, since
    // they would not belong to the new gain; album values stay.
    if (track && measuresTrack(mode, properties)) {
        properties.remove(kTrackPeak);
        properties.remove(kTrackRange);
        properties.insert(gainTags(kTrackGain, kTrackPeak, *track));
    }
    return properties;
}

QMap<QString, QStringList> albumGainTags(const Loudness& album)
{
    // Only the two album keys are returned, so merging them leaves the track's values alone.
    return gainTags(kAlbumGain, kAlbumPeak, album);
}

} // namespace encoding
