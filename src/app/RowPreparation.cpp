// What the controller does for a row before its encoder starts: where its output goes, the name
// reserved for it, and what its engine and tag step take from its source.
#include "app/LarkwaveAppDelegate.h"

#include <QDir>

#include "encoding/engines/FFmpegArguments.h"
#include "encoding/engines/SourceStreams.h"
#include "encoding/naming/OutputLayout.h"
#include "encoding/mirror/OutputIndex.h"
#include "encoding/mirror/SourceDigests.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/tags/SourceTags.h"

qint64 LarkwaveAppDelegate::TransformAudioQuality(const QString& quality) const
{
    return encoding::qualityIndex(quality);
}

void LarkwaveAppDelegate::PrepareFFmpegParam(const QString& sourcePath, const EncoderSettings& settings,
                                             encoding::RowRead& read)
{
    // The sample rate matters only to a constant bitrate's warning.
    const encoding::SourceStreams streams = encoding::readSourceStreams(sourcePath, !settings.isVBR);
    read.streamIndex = encoding::streamToEncode(streams);
    if (!read.tagsWhole) {
        read.tags = encoding::readSourceTags(sourcePath);
        read.tagsWhole = true;
    }
    read.warning = encoding::bitrateWarning(settings, streams);
}

encoding::RowTarget LarkwaveAppDelegate::outputTarget(const encoding::RowPlace& row, const encoding::OutputLayout& layout,
                                                      bool besideSource, bool otherDiscs) const
{
    const encoding::TagMap tags = layout.kind == encoding::OutputLayout::Kind::Template
        ? encoding::readSourceTags(row.sourcePath).properties
        : encoding::TagMap();
    return encoding::rowTarget(row, layout, outputDir(), besideSource, tags, otherDiscs);
}

QSet<QString> LarkwaveAppDelegate::sourcesWithOtherDiscs(const QStringList& paths, const encoding::OutputLayout& layout)
{
    if (layout.kind != encoding::OutputLayout::Kind::Template || !encoding::templateNames(layout.pattern, QStringLiteral("disc")))
        return {};
    QList<encoding::TagMap> tags;
    tags.reserve(paths.size());
    for (const QString& path : paths)
        tags << encoding::readSourceTags(path).properties;
    const QList<bool> others = encoding::otherDiscs(tags);
    QSet<QString> sources;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (others.at(i))
            sources.insert(paths.at(i));
    }
    return sources;
}

bool LarkwaveAppDelegate::isAlreadyConverted(const QString& path, const QString& addedFolder,
                                             const encoding::OutputLayout& layout, bool besideSource) const
{
    const encoding::RowTarget target = outputTarget({path, addedFolder}, layout, besideSource);
    // Whether the album has another disc is known only once every file is in: a name that hangs on
    // it is left to the run.
    if (layout.kind == encoding::OutputLayout::Kind::Template && encoding::templateNames(layout.pattern, QStringLiteral("disc"))
        && outputTarget({path, addedFolder}, layout, besideSource, true) != target)
        return false;
    encoding::SourceCheck source({path, addedFolder}, recordedSettings());
    source.setDigestsUnread(true);
    const encoding::OutputChoice choice = encoding::chooseOutput(
        target.folder, target.baseName, encoding::ExistingOutput::Skip, source, nullptr,
        [&](const QString& name) { return encoding::nameState(name, source.sourcePath()); });
    return choice.decision == encoding::NameDecision::Skip || choice.decision == encoding::NameDecision::Busy
        || choice.decision == encoding::NameDecision::Retag;
}

encoding::RecordedSettings LarkwaveAppDelegate::recordedSettings() const
{
    return {encoding::audioSettingsDigest(encoderSettings()), encoding::tagSettingsDigest({id3v2Version(), replayGainMode(), coverMaxSize()})};
}

void LarkwaveAppDelegate::planOutputs(
    const QList<encoding::RowPlace>& rows,
    const std::function<void(const encoding::RowPlace& row, const PlannedOutput& output)>& take) const
{
    const encoding::OutputLayout layout = outputLayout();
    const encoding::ExistingOutput rule = existingOutput();
    const bool besideSource = outputBesideSource();
    const encoding::RecordedSettings settings = recordedSettings();
    QStringList sources;
    for (const encoding::RowPlace& row : rows)
        sources << row.sourcePath;
    const QSet<QString> withOtherDiscs = sourcesWithOtherDiscs(sources, layout);
    QSet<QString> listed;
    encoding::NameBook given;
    for (const encoding::RowPlace& row : rows) {
        const QString& source = row.sourcePath;
        if (listed.contains(source))
            continue;
        listed.insert(source);
        const encoding::RowTarget target = outputTarget(row, layout, besideSource, withOtherDiscs.contains(source));
        // A name a live run is writing counts as free: which run that is, and whether it will
        // finish, are not known, and a shard's names must not hang on its siblings' progress. The
        // row's own run decides again when it gets there.
        const auto stateOf = [&](const QString& name) {
            encoding::NameState state = encoding::nameState(name, source);
            state.partialTaken = false;
            return state;
        };
        encoding::SourceCheck check(row, settings);
        const encoding::OutputChoice choice = encoding::chooseOutput(
            target.folder, target.baseName, rule, check, nullptr, stateOf, &given,
            [&](const encoding::NameState& state) { return encoding::decidePlanned(rule, state, check); });
        given.claim(choice.outputPath);
        take(row, {{target.folder, target.baseName, choice.number}, choice.outputPath, choice.decision});
    }
}

encoding::Reservation LarkwaveAppDelegate::reserveRow(const QString& sourcePath, const QString& addedFolder,
                                                      const encoding::TagMap& tags, RunOutputs& outputs,
                                                      encoding::SourceCheck& source) const
{
    // Only for a target inside the folder read: one chosen during the run is a mirror of its own.
    const auto indexFor = [&outputs](const QString& folder) {
        return outputs.index && QDir::cleanPath(folder + QStringLiteral("/x")).startsWith(outputs.index->root() + QLatin1Char('/'))
            ? outputs.index.get()
            : nullptr;
    };
    const auto planned = outputs.planned.constFind(sourcePath);
    encoding::OutputIndex* index = nullptr;
    encoding::Reservation reservation;
    if (planned != outputs.planned.constEnd()) {
        // A shard finds the row's MP3 elsewhere in the folder it read, as a run of the whole list
        // would; a record, which reads no folder, where its plan found it.
        index = indexFor(planned->folder);
        const QString from = outputs.plannedFrom.value(sourcePath);
        const auto elsewhere = [&]() -> std::optional<encoding::Elsewhere> {
            if (!from.isEmpty())
                return encoding::elsewhereAt(from, source);
            return index ? index->find(source) : std::nullopt;
        };
        reservation = encoding::reservePlanned(*planned, outputs.rule, source, elsewhere, &outputs.claimed);
    } else {
        // The output folder is read for each row, so that one set during a run (never through the
        // window's chooser, which refuses it then) applies from the next row.
        const encoding::RowTarget target =
            encoding::rowTarget({sourcePath, addedFolder}, outputs.layout, outputDir(), outputs.besideSource, tags,
                                outputs.withOtherDiscs.contains(sourcePath));
        index = indexFor(target.folder);
        const auto elsewhere = [&]() -> std::optional<encoding::Elsewhere> {
            return index ? index->find(source) : std::nullopt;
        };
        reservation = encoding::reserveTarget(target.folder, target.baseName, outputs.rule, source, nullptr,
                                              &outputs.claimed, elsewhere);
    }
    // Two rows of one run never share a name, whatever the rule: the later one is numbered.
    if (reservation.error == 0)
        outputs.claimed.claim(reservation.outputPath);
    // An MP3 the row moves, replaces or takes over is its own from now on: no other row gets it,
    // and no prune removes it.
    if (index) {
        for (const QString& taken : {reservation.movedFrom, reservation.supersedes,
                                     reservation.adopted ? reservation.outputPath : QString()}) {
            if (!taken.isEmpty())
                index->take(taken);
        }
    }
    return reservation;
}
