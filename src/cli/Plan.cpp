// The records of a run that is only planned: one larkwave-cli command per row, quoted for any shell.
#include "cli/Plan.h"

#include "app/LarkwaveAppDelegate.h"
#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "encoding/engines/FFmpegArguments.h"
#include "encoding/engines/SourceStreams.h"
#include "encoding/mirror/OutputIndex.h"
#include "encoding/mirror/SourceCheck.h"
#include "encoding/mirror/SourceDigests.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/covers/Covers.h"
#include "encoding/loudness/LoudnessMeter.h"
#include "encoding/tags/Mp3Tag.h"
#include "encoding/tags/ReplayGain.h"
#include "intake/DurationProbe.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace cli {

namespace {

// Works out what a run would do and prints it as shell commands instead of doing it. planSources
// turns the given paths into sources and a record of what was left out; planLines takes such
// sources, picks an output name for each and joins the encoder command with a call back into this
// program to write the tag. That call ends in writeTagStep, which reads the source and the MP3 in
// the order planLines wrote them. shellQuoted, with isPlain as its test, keeps each path and
// argument one shell word.
bool isPlain(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringView(u"_@%+=:,./-").contains(c);
}

} // namespace

QString shellQuoted(const QString& text)
{
    // Empty text has to be quoted as '' or the word would vanish from the command. Letters outside
    // ASCII are not plain, so a name with an accent is quoted too.
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), isPlain))
        return text;
    // Inside single quotes every byte stands for itself, control characters included.
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

PlannedSources planSources(const QStringList& paths, const intake::WrittenFolders& written)
{
    PlannedSources planned;
    intake::AddingResult& result = planned.result;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            intake::SkippedInFolder skipped{path, 0};
            for (const QString& file : intake::folderFiles(path, &result.notAdded, written)) {
                if (intake::looksLikeMedia(file))
                    planned.sources.append({file, path});
                else
                    ++skipped.count;
            }
            if (skipped.count > 0)
                result.skipped << skipped;
            continue;
        }
        if (intake::nameIsLostInDecoding(path)) {
            result.notAdded.append({path, intake::NotAddedReason::NameNotUtf8});
            continue;
        }
        const intake::SourceCheck check = intake::checkSource(path);
        if (check.notRegularFile)
            result.notAdded.append({path, intake::NotAddedReason::NotRegularFile});
        else if (check.error != 0)
            result.notAdded.append({path, intake::NotAddedReason::CannotOpen, intake::errorText(check.error)});
        else
            planned.sources.append({path, QString()});
    }
    return planned;
}

namespace {

// A word of the encoder's command as a comment shows it: quoted, and with every control character
// written as an escape, so that no name ends the comment and starts a command.
QString shownWord(const QString& word)
{
    return holdsControl(word) ? shellQuoted(escapedPath(word)) : shellQuoted(word);
}

} // namespace

void planRecords(const LarkwaveAppDelegate& controller, const QList<encoding::RowPlace>& rows, const RecordForm& form,
                 const std::function<void(const QByteArray& record)>& write,
                 const std::function<void(const QStringList& names)>& refused)
{
    const EncoderSettings settings = controller.encoderSettings();
    const encoding::ExistingOutput rule = controller.existingOutput();
    QStringList fixed{QStringLiteral("-m")};
    if (settings.isVBR)
        fixed << EncoderSettings::kVBR << QStringLiteral("-q") << EncoderSettings::qualityTitle(settings.curQuality);
    else
        fixed << EncoderSettings::kCBR << QStringLiteral("-b") << QString::number(settings.curBitrate);
    fixed << QStringLiteral("-c") << EncoderSettings::numberTitle(settings.curChannel) << QStringLiteral("-r")
          << EncoderSettings::numberTitle(settings.curSampleRate)
          << (controller.id3v2Version() == 3 ? QStringLiteral("--id3v2.3") : QStringLiteral("--id3v2.4"))
          // A record runs apart, knowing its own track only: an album's gain cannot be written
          // there, and its tracks are measured as they are under track.
          << QStringLiteral("--replaygain")
          << encoding::replayGainModeText(controller.replayGainMode() == encoding::ReplayGainMode::Album
                                              ? encoding::ReplayGainMode::Track
                                              : controller.replayGainMode())
          << QStringLiteral("--cover-max") << QString::number(controller.coverMaxSize())
          << QStringLiteral("--engine") << encoding::engineName(controller.engine()) << QStringLiteral("--existing")
          << encoding::existingOutputText(rule);
    if (!controller.settings().writeProvenance)
        fixed << QStringLiteral("--no-provenance");
    const QString program = shellQuoted(QCoreApplication::applicationFilePath());
    const int digits = std::max(6, static_cast<int>(QString::number(rows.size()).size()));
    QHash<QString, qsizetype> places;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!places.contains(rows.at(i).sourcePath))
            places.insert(rows.at(i).sourcePath, i);

    // Whose files are where, read once as a run reads it: an MP3 of the row's under an old name is
    // moved to its new one rather than made again, one that a new MP3 supersedes goes after it.
    const bool besideSource = controller.outputBesideSource();
    const encoding::RecordedSettings recorded = controller.recordedSettings();
    encoding::OutputIndex index;
    const bool indexed = !besideSource && rule != encoding::ExistingOutput::Number;
    if (indexed)
        index.scan(controller.outputDir());
    QStringList folders;
    const auto end = QByteArray(1, form.nulEnded ? '\0' : '\n');
    // A line of commands other than a record: one whose names would break it over two lines is
    // left out, and said.
    const auto writeCommand = [&](const QStringList& words, const QStringList& names) {
        if (!form.nulEnded && std::any_of(names.begin(), names.end(), holdsControl)) {
            refused(names);
            return;
        }
        write(words.join(QLatin1Char(' ')).toUtf8() + end);
    };

    controller.planOutputs(rows, [&](const encoding::RowPlace& row, const LarkwaveAppDelegate::PlannedOutput& output) {
        if (!row.addedFolder.isEmpty() && !folders.contains(row.addedFolder))
            folders << row.addedFolder;
        if (output.decision == encoding::NameDecision::Skip || output.decision == encoding::NameDecision::Busy)
            return;
        const encoding::PlannedName& name = output.name;
        encoding::SourceCheck check(row, recorded);
        const encoding::Reservation planned = encoding::decidedReservation(
            name.folder, name.base, rule, {output.outputPath, output.decision, name.number}, check,
            [&]() -> std::optional<encoding::Elsewhere> { return indexed ? index.find(check) : std::nullopt; });
        for (const QString& taken : {planned.movedFrom, planned.supersedes, planned.adopted ? planned.outputPath : QString()}) {
            if (!taken.isEmpty())
                index.take(taken);
        }
        QStringList paths{QStringLiteral("--target"),
                          (name.folder.endsWith(QLatin1Char('/')) ? name.folder : name.folder + QLatin1Char('/'))
                              + name.base + QStringLiteral(".mp3")};
        if (name.number > 0)
            paths << QStringLiteral("--number") << QString::number(name.number);
        // The row's MP3 under an old name, which the row moves here or replaces, as a run would.
        const QString from = !planned.movedFrom.isEmpty() ? planned.movedFrom : planned.supersedes;
        if (!from.isEmpty())
            paths << QStringLiteral("--from") << from;
        if (!row.addedFolder.isEmpty())
            paths << QStringLiteral("--added-folder") << row.addedFolder;
        if (!form.eventsFolder.isEmpty()) {
            // Numbered by the row's place in the whole list, so that a plan made again after some
            // rows are done gives each row the file it had.
            const qsizetype place = places.value(row.sourcePath) + 1;
            paths << QStringLiteral("--events")
                  << form.eventsFolder + QStringLiteral("/%1.json").arg(place, digits, 10, QLatin1Char('0'));
        }
        paths << QStringLiteral("--") << row.sourcePath;
        const bool escaped = !form.nulEnded && std::any_of(paths.begin(), paths.end(), holdsControl);
        QStringList words{program, QStringLiteral("--row")};
        if (escaped)
            words << QStringLiteral("--escaped");
        for (const QString& word : fixed)
            words << shellQuoted(word);
        for (const QString& path : paths)
            words << shellQuoted(escaped ? escapedPath(path) : path);
        QByteArray record = words.join(QLatin1Char(' ')).toUtf8();
        if (form.verbose && !planned.movedFrom.isEmpty()) {
            record += QByteArrayLiteral("  # no encoder: moved from ") + shownWord(planned.movedFrom).toUtf8();
        } else if (form.verbose && planned.retag) {
            record += QByteArrayLiteral("  # no encoder: its tag written again");
        } else if (form.verbose) {
            // What the program engine would start for the row; the built-in engine does the same in
            // the process. The partial file is where the encoder writes; the row renames it.
            encoding::EngineJob job;
            job.sourcePath = row.sourcePath;
            job.targetPath = encoding::partialPath(output.outputPath);
            job.settings = settings;
            job.streamIndex = encoding::streamToEncode(encoding::readSourceStreams(row.sourcePath));
            const encoding::EncoderCommand command = encoding::encoderCommand(controller.ffmpegBin(), job);
            QStringList shown{shownWord(command.program)};
            for (const QString& argument : command.arguments)
                shown << shownWord(argument);
            record += QByteArrayLiteral("  # ");
            if (controller.engine() == encoding::EngineChoice::Builtin)
                record += QByteArrayLiteral("built-in engine, as ");
            record += shown.join(QLatin1Char(' ')).toUtf8();
        }
        write(record + end);
    });
    // What a run would remove at its end, removed by the plan's last lines.
    if (indexed && index.isComplete() && controller.settings().pruneOrphans) {
        for (const QString& orphan : encoding::pruneOrphans(index.orphans(folders), index.root(), true).removed)
            writeCommand({QStringLiteral("rm -f --"), shellQuoted(orphan)}, {orphan});
    }
}

int writeTagStep(const CliOptions& options, std::FILE* err)
{
    const QString& source = options.files.at(0);
    const QString& mp3 = options.files.at(1);
    const app::Settings stored = app::Settings::read(platform::UserDefaults());
    const int version = options.id3v23 ? 3 : options.id3v24 ? 4 : stored.id3v2Version;
    encoding::ReplayGainMode replayGain = options.replayGain.value_or(stored.replayGain);
    // One file knows no album.
    if (replayGain == encoding::ReplayGainMode::Album)
        replayGain = encoding::ReplayGainMode::Track;
    const auto failed = [err](const QString& path, const QString& why) {
        const QByteArray line = QStringLiteral("larkwave-cli: %1: %2\n").arg(path, why).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), err);
        return kExitSomeFailed;
    };
    // A mistyped source would otherwise put an empty tag in place of the MP3's own.
    const intake::SourceCheck sourceCheck = intake::checkSource(source);
    if (sourceCheck.notRegularFile)
        return failed(source, QStringLiteral("cannot read its tags: not a regular file"));
    if (sourceCheck.error != 0)
        return failed(source, QStringLiteral("cannot read its tags: ") + intake::errorText(sourceCheck.error));
    // The settings the MP3 was encoded with are the ones on the line, as a plan writes them.
    EncoderSettings settings;
    settings.isVBR = options.mode == EncoderSettings::kVBR;
    settings.curQuality = EncoderSettings::qualityNamed(options.quality).value_or(EncoderSettings::kDefaultQuality);
    settings.curBitrate = options.bitrate.toInt();
    settings.curChannel = EncoderSettings::numberOfTitle(options.channels);
    settings.curSampleRate = EncoderSettings::numberOfTitle(options.sampleRate);
    const int coverMax = options.coverMax.value_or(stored.coverMaxSize);
    encoding::SourceCheck check({source, options.addedFolder.value_or(QString())},
                                {encoding::audioSettingsDigest(settings),
                                 encoding::tagSettingsDigest({version, replayGain, coverMax})});
    encoding::SourceTags tags = encoding::readSourceTags(source);
    if (!tags.readable)
        return failed(source, QStringLiteral("cannot read its tags: not an audio file Larkwave can read"));
    check.setTags(tags);
    std::optional<encoding::Loudness> loudness;
    // Only a regular file is opened to be measured: a pipe would wait for a writer, and the tag
    // step refuses anything else with its own reason.
    const intake::SourceCheck target = intake::checkSource(mp3);
    if (encoding::measuresTrack(replayGain, tags.properties) && !target.notRegularFile && target.error == 0) {
        encoding::LoudnessMeter meter;
        QString why;
        if (encoding::measureFile(mp3, meter, &why)) {
            loudness = meter.result();
        } else if (meter.fed()) {
            const QByteArray line = QStringLiteral("larkwave-cli: %1: no ReplayGain: %2\n").arg(mp3, why).toUtf8();
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), err);
        }
    }
    tags.properties = encoding::withTrackGain(std::move(tags.properties), replayGain, loudness);
    encoding::Covers covers(coverMax);
    encoding::RowPictures pictures = covers.forRow(source, tags.pictures);
    tags.pictures = std::move(pictures.pictures);
    if (!pictures.warning.isEmpty()) {
        const QByteArray line = QStringLiteral("larkwave-cli: %1: %2\n").arg(source, pictures.warning).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), err);
    }
    const bool recorded = stored.writeProvenance && !options.noProvenance;
    QString error;
    if (encoding::writeMp3Tag(mp3, tags, version, &error, recorded ? check.provenance() : std::nullopt))
        return kExitSuccess;
    return failed(mp3, error);
}

} // namespace cli
