// larkwave-cli's command line read into the choices of one run, or into help, version or a usage error.
#pragma once

#include "encoding/engines/EncoderSettings.h"
#include "encoding/engines/EngineChoice.h"
#include "encoding/tags/ReplayGain.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

// Every choice holds the exact title of its pop-up's table, whatever case the user typed.
struct CliOptions {
    QString mode = EncoderSettings::kVBR;
    QString quality = EncoderSettings::qualityTitle(EncoderSettings::kDefaultQuality);
    QString bitrate = QString::number(EncoderSettings::kDefaultBitrate);
    QString channels = EncoderSettings::kAuto;
    QString sampleRate = EncoderSettings::kAuto;
    // As typed; relative folders and files are made absolute when the run starts.
    std::optional<QString> outputDir;
    // Files converted at once for this run: a number, or 0 for one per processor ("auto"); unset
    // means the stored setting. Not stored.
    std::optional<int> jobs;
    bool json = false;
    bool open = false;
    // Print each row's encoder command instead of running it.
    bool plan = false;
    // Tags written as ID3v2.3 for this run, whatever is stored.
    bool id3v23 = false;
    // The engine for this run; unset means the stored setting. Not stored.
    std::optional<encoding::EngineChoice> engine;
    // Where the outputs go and what becomes of those there already, for this run; unset means
    // the stored setting. The layout is "flat", "tree" or a template that names known fields.
    std::optional<QString> layout;
    std::optional<QString> existing; // "number", "skip" or "replace"
    // What becomes of ReplayGain for this run; unset means the stored setting. Not stored.
    std::optional<encoding::ReplayGainMode> replayGain;
    // The longest side of the pictures put into the MP3s, for this run (0: as they are); unset
    // means the stored setting. Not stored.
    std::optional<int> coverMax;
    // Each MP3 beside its source, for this run.
    bool besideSource = false;
    // Write the tags of the first FILE, the source, into the second, an MP3, as a run does once
    // its encoder has succeeded.
    bool writeTag = false;
    // With --write-tag or --row: the folder the source was added through, whose path below it the
    // provenance records.
    std::optional<QString> addedFolder;
    // No provenance in the MP3s' tags, for this run (or this --write-tag); not stored.
    bool noProvenance = false;
    // Remove the MP3s below the output folder whose sources, below the folders given, are gone.
    bool prune = false;
    // Tags written as ID3v2.4 for this run, whatever is stored: a record says which it wants.
    bool id3v24 = false;
    // --plan's records ended by a NUL rather than a newline (--plan0); each followed by a comment
    // that shows the encoder's command (--verbose).
    bool planNul = false;
    bool verbose = false;
    // The run's JSON events written to this file as well; with --plan, the folder in which each
    // record writes its own.
    std::optional<QString> events;
    // Only share index of count of the files: every count-th from the index-th, 1-based.
    struct Shard {
        int index = 1;
        int count = 1;
    };
    std::optional<Shard> shard;
    // One record of a plan, run on its own: its one FILE converted to the MP3 the plan named,
    // target (the layout's folder and base, ".mp3" after it) numbered number, with the settings the
    // record gives and no stored one; addedFolder is the folder the plan found the FILE in.
    bool row = false;
    std::optional<QString> target;
    int number = 0;
    // The row's MP3 the plan found under another name (its own under an old name, or made from
    // the source under the path it had before): moved to the target when its audio is up to date,
    // else removed once the new one is in place.
    std::optional<QString> from;
    // Read the FILEs as event files of records or shards and summarise the run they make up.
    bool summarize = false;
    QStringList files;

    // The five encoding choices the titles above stand for.
    EncoderSettings encoderSettings() const;
};

// text with the backslash escapes a record writes for a name that holds a control character
// (\\, \n, \t, \r, \xHH) read back; nullopt for any other backslash.
std::optional<QString> unescapedPath(const QString& text);
// text with every backslash doubled and every control character written as such an escape.
QString escapedPath(const QString& text);
// Whether text holds a character that would end or break a line: a control character.
bool holdsControl(const QString& text);

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    CliOptions options;
    // For a usage error: one line, without the program's name.
    QString error;
};

// arguments excludes the program's name. Help and version win over everything else on the line;
// otherwise the first fault found is the one reported.
CommandLine parseCommandLine(const QStringList& arguments);

QString helpText();
QString versionText();

} // namespace cli
