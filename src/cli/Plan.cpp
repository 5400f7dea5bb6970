// Shell-quoting the encoder commands of a run that is only planned.
#include "cli/Plan.h"

#include "app/LarkwaveAppDelegate.h"
#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "encoding/engines/FFmpegArguments.h"
#include "encoding/engines/SourceStreams.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/covers/Covers.h"
#include "encoding/loudness/LoudnessMeter.h"
#include "encoding/tags/Mp3Tag.h"
#include "encoding/tags/ReplayGain.h"
#include "intake/DurationProbe.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

namespace cli {

namespace {

bool isPlain(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringView(u"_@%+=:,./-").contains(c);
}

} // namespace

QString shellQuoted(const QString& text)
{
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), isPlain))
        return text;
    // Inside single quotes every byte stands for itself, control characters included.
    QString quoted = text;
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

void planLines(const LarkwaveAppDelegate& controller, const QList<encoding::RowPlace>& rows,
               const std::function<void(const QString& line)>& writeLine)
{
    QSet<QString> listed;
    encoding::NameBook chosen;
    const encoding::OutputLayout layout = controller.outputLayout();
    const encoding::ExistingOutput rule = controller.existingOutput();
    const bool besideSource = controller.outputBesideSource();
    QStringList sources;
    for (const encoding::RowPlace& row : rows)
        sources << row.sourcePath;
    const QSet<QString> withOtherDiscs = LarkwaveAppDelegate::sourcesWithOtherDiscs(sources, layout);
    for (const encoding::RowPlace& row : rows) {
        const QString& source = row.sourcePath;
        if (listed.contains(source))
            continue;
        listed.insert(source);
        const encoding::RowTarget target =
            controller.outputTarget(row, layout, besideSource, withOtherDiscs.contains(source));
        const encoding::OutputChoice choice = encoding::chooseOutput(
            target.folder, target.baseName, rule, encoding::modificationTime(source), nullptr,
            [&](const QString& name) { return encoding::nameState(name, source); }, &chosen);
        chosen.claim(choice.outputPath);
        if (choice.decision == encoding::NameDecision::Skip || choice.decision == encoding::NameDecision::Busy)
            continue;
        // The program engine's own command, the final name standing where a run writes its partial file.
        encoding::EngineJob job;
        job.sourcePath = source;
        job.targetPath = choice.outputPath;
        job.settings = controller.encoderSettings();
        job.streamIndex = encoding::streamToEncode(encoding::readSourceStreams(source));
        const encoding::EncoderCommand command = encoding::encoderCommand(controller.ffmpegBin(), job);
        QStringList words;
        if (layout.kind != encoding::OutputLayout::Kind::Flat)
            words << QStringLiteral("mkdir -p") << shellQuoted(target.folder) << QStringLiteral("&&");
        words << shellQuoted(command.program) << QStringLiteral("-nostdin");
        for (const QString& argument : command.arguments)
            words << shellQuoted(argument);
        // The tag is written as a run writes it, by this program once the encoder has succeeded.
        words << QStringLiteral("&&") << shellQuoted(QCoreApplication::applicationFilePath())
              << QStringLiteral("--write-tag");
        if (controller.id3v2Version() == 3)
            words << QStringLiteral("--id3v2.3");
        // A plan's lines run apart, each knowing its own track only: an album's gain cannot be
        // written there, and its tracks are measured as they are with track.
        if (const encoding::ReplayGainMode mode = controller.replayGainMode(); mode != encoding::ReplayGainMode::Keep)
            words << QStringLiteral("--replaygain")
                  << encoding::replayGainModeText(mode == encoding::ReplayGainMode::Album ? encoding::ReplayGainMode::Track : mode);
        if (controller.coverMaxSize() > 0)
            words << QStringLiteral("--cover-max") << QString::number(controller.coverMaxSize());
        words << shellQuoted(source) << shellQuoted(choice.outputPath);
        writeLine(words.join(QLatin1Char(' ')));
    }
}

int writeTagStep(const CliOptions& options, std::FILE* err)
{
    const QString& source = options.files.at(0);
    const QString& mp3 = options.files.at(1);
    const app::Settings stored = app::Settings::read(platform::UserDefaults());
    const int version = options.id3v23 ? 3 : stored.id3v2Version;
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
    const intake::SourceCheck check = intake::checkSource(source);
    if (check.notRegularFile)
        return failed(source, QStringLiteral("cannot read its tags: not a regular file"));
    if (check.error != 0)
        return failed(source, QStringLiteral("cannot read its tags: ") + intake::errorText(check.error));
    encoding::SourceTags tags = encoding::readSourceTags(source);
    if (!tags.readable)
        return failed(source, QStringLiteral("cannot read its tags: not an audio file Larkwave can read"));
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
    encoding::Covers covers(options.coverMax.value_or(stored.coverMaxSize));
    encoding::RowPictures pictures = covers.forRow(source, tags.pictures);
    tags.pictures = std::move(pictures.pictures);
    if (!pictures.warning.isEmpty()) {
        const QByteArray line = QStringLiteral("larkwave-cli: %1: %2\n").arg(source, pictures.warning).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), err);
    }
    QString error;
    if (encoding::writeMp3Tag(mp3, tags, version, &error))
        return kExitSuccess;
    return failed(mp3, error);
}

} // namespace cli
