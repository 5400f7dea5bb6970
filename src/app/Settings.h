// The stored settings as values: read from the store once, and written back to it in one place.
#pragma once

#include "encoding/engines/EngineChoice.h"
#include "encoding/naming/OutputLayout.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/tags/ReplayGain.h"

#include <QString>

#include <chrono>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace app {

struct Settings {
    static inline const QString kOutputDirKey = QStringLiteral("OutputDir");
    static inline const QString kPromptOpenOutputKey = QStringLiteral("PromptOpenOutput");
    // The address the help command opens; by default the manual that ships with Larkwave.
    static inline const QString kSupportPageKey = QStringLiteral("SupportPage");
    // How many files a run converts at once (an integer); see simultaneousConversions.
    static inline const QString kSimultaneousConversionsKey = QStringLiteral("SimultaneousConversions");
    // The ID3v2 version of the tags written into the MP3s: 3 or 4; absent or anything else means 4.
    static inline const QString kID3v2VersionKey = QStringLiteral("ID3v2Version");
    // How ReplayGain is written: "off", "keep" (absent or anything else: keep), "track" or
    // "album" (src/encoding/tags/ReplayGain.h).
    static inline const QString kReplayGainKey = QStringLiteral("ReplayGain");
    // The longest side, in pixels, of a picture put into an MP3: larger ones are scaled down.
    // Absent, 0 or anything but a whole number: every picture as it is.
    static inline const QString kCoverMaxSizeKey = QStringLiteral("CoverMaxSize");
    // The folder the add dialog was last confirmed in, where it opens next time.
    static inline const QString kLastSourceFolderKey = QStringLiteral("LastSourceFolder");
    // Which engine encodes the rows: "ffmpeg", the program (the default), or "builtin", FFmpeg's
    // libraries inside Larkwave (src/encoding/engines/EngineChoice.h).
    static inline const QString kEncoderKey = QStringLiteral("Encoder");
    // Where each output goes below the output folder: "flat" (absent: flat), "tree", or a template
    // such as "{albumartist}/{album}/{track:02} {title}" (src/encoding/naming/OutputLayout.h).
    static inline const QString kOutputLayoutKey = QStringLiteral("OutputLayout");
    // What a run does with an output already there: "number" (absent: number), "skip" or "replace".
    static inline const QString kExistingOutputKey = QStringLiteral("ExistingOutput");
    // "true": each MP3 goes beside its source, in the source's own folder, not in OutputDir.
    static inline const QString kOutputBesideSourceKey = QStringLiteral("OutputBesideSource");
    // How many seconds a probe's tool may take over one file.
    static inline const QString kProbeTimeoutKey = QStringLiteral("ProbeTimeout");
    // "false": the MP3s carry no provenance (where each came from), and a run can no longer tell
    // them from another tool's. Absent or anything else: they do.
    static inline const QString kWriteProvenanceKey = QStringLiteral("WriteProvenance");
    // "true": a run under skip or replace removes the MP3s below the output folder whose sources,
    // below the folders of the run, are gone. Absent or anything else: it does not.
    static inline const QString kPruneOrphansKey = QStringLiteral("PruneOrphans");

    // "OutputDir" as stored: start-up decides what folder it names.
    std::optional<QString> outputDir;
    bool promptOpenOutput = false;
    // Empty: the manual that ships with Larkwave.
    QString supportPage;
    // The wish: nullopt when absent or not a whole number, 0 one per processor; the controller
    // turns it into a number of lanes.
    std::optional<int> simultaneousConversions;
    // 3 or 4.
    int id3v2Version = 4;
    encoding::ReplayGainMode replayGain = encoding::ReplayGainMode::Keep;
    int coverMaxSize = 0; // pixels; 0: every picture as it is
    std::optional<QString> lastSourceFolder;
    encoding::EngineChoice engine = encoding::EngineChoice::Program;
    // A stored template that cannot be used (encoding::templateProblem) reads as flat.
    encoding::OutputLayout outputLayout;
    encoding::ExistingOutput existingOutput = encoding::ExistingOutput::Number;
    bool outputBesideSource = false;
    bool writeProvenance = true;
    bool pruneOrphans = false;
    // Past it a tool reading a source is killed, and the file is not added.
    std::chrono::milliseconds probeTimeout;

    Settings();

    // Every key read and made a value, whatever the store holds.
    static Settings read(const platform::UserDefaults& store);
    // Writes into store the settings that differ from before, each as read() reads it back, and
    // synchronises it. A setting left as it was keeps what is stored, even a value read() could
    // not use. With no before, every setting is written.
    void write(platform::UserDefaults& store, const std::optional<Settings>& before) const;

    friend bool operator==(const Settings&, const Settings&) = default;
};

} // namespace app
