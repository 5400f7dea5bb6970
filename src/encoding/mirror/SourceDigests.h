// What a source is now, cheaply: its size and times from one stat, and digests of its audio and
// tags that need no decoding, with digests of the settings that shape an MP3; compared with an
// MP3's provenance they say whether it is still an up-to-date copy of its source.
#pragma once

#include "encoding/engines/EncoderSettings.h"
#include "encoding/tags/ReplayGain.h"
#include "encoding/tags/SourceTags.h"

#include <QString>

#include <functional>
#include <optional>

namespace encoding {

// A file's size and its modification and change times, in nanoseconds since the epoch.
struct FileFacts {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

// From one stat of path (a link followed); nullopt when there is nothing there to read.
std::optional<FileFacts> fileFacts(const QString& path);

// A digest of the source's audio that a change of its tags leaves as it is: "flac-md5:<hex>",
// the MD5 of the samples a FLAC stream's STREAMINFO holds, when it is set; else
// "packets:<hex>", a digest of the bytes of the encoded stream's packets as libavformat reads
// them from the container, without decoding them. Empty when the source cannot be read, or when
// stopRequested says so (asked before each read from the file and each packet), or, on a
// platform::LibraryReader's thread, once that reader has left the read behind. Thread-safe.
QString audioDigest(const QString& path, const std::function<bool()>& stopRequested = {});

// A digest of what of the tags and pictures goes into the MP3 (mp3Properties), so that a change
// to something left out (a cue sheet) does not count.
QString tagDigest(const SourceTags& tags);

// A digest of the settings that shape the audio: the mode and its quality or bitrate, the
// channels and the sample rate.
QString audioSettingsDigest(const EncoderSettings& settings);

// Every setting that changes the MP3's tag but not its audio; each one goes into the digest.
struct TagSettings {
    int id3v2Version = 4;
    ReplayGainMode replayGain = ReplayGainMode::Keep;
    int coverMaxSize = 0; // pixels; 0 keeps every picture as it is
};

QString tagSettingsDigest(const TagSettings& settings);

} // namespace encoding
