// What the settings pop-ups show for the titles the controller reads: people's words for the
// table values ("256 kbps" for "256000").
#pragma once

#include <QString>

namespace desktop {

// A bitrate in bits per second as kbps ("256000" → "256 kbps"); any other title (a quality
// name) as it is.
QString bitrateLabel(const QString& title);
// A VBR quality with what it comes to ("Highest" → "Highest (about 245 kbps)"); a bitrate as
// bitrateLabel gives it, for the pop-up that shows one or the other.
QString qualityLabel(const QString& title);
// A sample rate in samples per second as kHz ("44100" → "44.1 kHz"); "Auto" as it is.
QString sampleRateLabel(const QString& title);
// "1" → "Mono", "2" → "Stereo"; "Auto" as it is.
QString channelLabel(const QString& title);

} // namespace desktop
