// The conversion run's commands: Start makes a run of its own, Stop asks it to stop, and its notices become the rows' statuses.
#include "app/LarkwaveAppDelegate.h"

#include "encoding/covers/Covers.h"
#include "encoding/engines/BuiltinEngine.h"
#include "encoding/engines/FFmpegArguments.h"
#include "encoding/engines/FFmpegProgramEngine.h"
#include "encoding/engines/SourceStreams.h"
#include "encoding/loudness/LoudnessMeter.h"
#include "encoding/mirror/OutputIndex.h"
#include "encoding/mirror/SourceCheck.h"
#include "encoding/naming/OutputLayout.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/tags/AlbumGain.h"
#include "encoding/tags/Mp3Tag.h"
#include "encoding/tags/ReplayGain.h"
#include "encoding/tags/SourceTags.h"
#include "platform/ExclusiveFiles.h"
#include "platform/FileDescriptor.h"
#include "platform/ListView.h"
#include "platform/PopUpButton.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

QString systemError(int error)
{
    const char* text = ::strerrordesc_np(error);
    return text ? QString::fromUtf8(text) : QStringLiteral("error %1").arg(error);
}

// The tags a re-tagged MP3 gets: its source's, with the ReplayGain its audio has. Its audio is the
// one it was made with, so the gain measured then still holds when the settings it was made under
// are the settings now; else it is measured again from the MP3.
encoding::SourceTags retaggedTags(const encoding::RowRead& read, const QString& mp3, encoding::ReplayGainMode mode,
                                  const encoding::RecordedSettings& settings, QString* warning)
{
    encoding::SourceTags tags = read.tags;
    if (!encoding::measuresTrack(mode, tags.properties)) {
        tags.properties = encoding::withTrackGain(std::move(tags.properties), mode, std::nullopt);
        return tags;
    }
    const encoding::ProvenanceRead made = encoding::readProvenance(mp3);
    if (made.kind == encoding::ProvenanceRead::Kind::Found && made.provenance.tagSettingsDigest == settings.tag) {
        tags.properties = encoding::withTrackGain(std::move(tags.properties), mode, std::nullopt);
        for (const auto& [key, values] : encoding::readSourceTags(mp3).properties.asKeyValueRange()) {
            if (key.startsWith(QLatin1String("REPLAYGAIN_")))
                tags.properties[key] = values;
        }
        return tags;
    }
    encoding::LoudnessMeter meter;
    QString why;
    std::optional<encoding::Loudness> loudness;
    if (encoding::measureFile(mp3, meter, &why))
        loudness = meter.result();
    else if (meter.fed() && warning)
        *warning = QStringLiteral("no ReplayGain: ") + why;
    tags.properties = encoding::withTrackGain(std::move(tags.properties), mode, loudness);
    return tags;
}

} // namespace

bool LarkwaveAppDelegate::rowsCanComeAfterStart() const
{
    // Whether an album has another disc, or what its gain is, is known only once every row is.
    const encoding::OutputLayout layout = outputLayout();
    const bool discs = layout.kind == encoding::OutputLayout::Kind::Template
        && encoding::templateNames(layout.pattern, QStringLiteral("disc"));
    return !discs && replayGainMode() != encoding::ReplayGainMode::Album;
}

encoding::RunSetup LarkwaveAppDelegate::runSetup(bool rowsComing) const
{
    encoding::RunSetup setup;
    setup.rowsComing = rowsComing;
    for (const FileEntryPtr& entry : arrayData)
        setup.rows.append({entry->fileName(), entry->item() ? entry->item()->nLength() : 0, entry->addedFolder()});
    setup.settings = encoderSettings_;
    setup.lanes = simultaneousConversions();
    setup.grace = kStopGrace;
    // A source on a stalled share holds its row no longer than a probe may take over it.
    setup.readTimeout = probeTimeout();

    // The steps read only what is safe on any thread: the guarded texts and the descriptions,
    // which have a lock of their own.
    encoding::RowSteps& steps = setup.steps;
    // Read at Start, so that every row of the run is named the same way; the names given are
    // only touched by the row being named, one row at a time.
    const auto outputs = std::make_shared<RunOutputs>(
        RunOutputs{outputLayout(), existingOutput(), outputBesideSource(), recordedSettings(), {}, {}, {}, plannedNames_, plannedFrom_});
    // Whose files are where is read once, before the first row: the MP3s that name their sources.
    if (!outputs->besideSource && outputs->rule != encoding::ExistingOutput::Number) {
        outputs->index = std::make_shared<encoding::OutputIndex>();
        steps.beforeRows = [outputs, root = outputDir()](const std::function<bool()>& stopRequested) {
            outputs->index->scan(root, stopRequested);
        };
    }
    const bool byTags = outputs->layout.kind == encoding::OutputLayout::Kind::Template;
    // Whether an album has another disc is known only from every row's tags, read before the first
    // row is named; each row keeps only what naming needs of them until its turn, not its pictures.
    const bool byEveryRow = byTags && encoding::templateNames(outputs->layout.pattern, QStringLiteral("disc"));
    // What the row's source is, first of all, then what its name needs: its tags under a template,
    // and the digests its MP3s there call for (a changed source's, a moved one's).
    steps.readForName = [byTags, byEveryRow, outputs](const encoding::RunRow& row, encoding::RowRead& read) {
        read.source = std::make_shared<encoding::SourceCheck>(encoding::RowPlace{row.sourcePath, row.addedFolder},
                                                              outputs->settings);
        if (byTags) {
            read.tags = encoding::readSourceTags(row.sourcePath);
            read.tagsWhole = !byEveryRow;
            if (read.tagsWhole)
                read.source->setTags(read.tags);
            if (byEveryRow)
                read.tags.pictures.clear();
        }
        if (outputs->index)
            outputs->index->readAhead(*read.source);
    };
    steps.namesNeedEveryRow = byEveryRow;
    steps.beforeNames = [outputs](const QList<encoding::RunRow>& rows, const std::vector<const encoding::RowRead*>& reads) {
        QList<encoding::TagMap> tags;
        for (const encoding::RowRead* read : reads)
            tags << read->tags.properties;
        const QList<bool> others = encoding::otherDiscs(tags);
        for (qsizetype i = 0; i < others.size(); ++i) {
            if (others.at(i))
                outputs->withOtherDiscs.insert(rows.at(i).sourcePath);
        }
    };
    steps.reserve = [this, outputs](const encoding::RunRow& row, const encoding::RowRead& read) {
        encoding::SourceCheck fallback({row.sourcePath, row.addedFolder}, outputs->settings);
        return reserveRow(row.sourcePath, row.addedFolder, read.tags.properties, *outputs,
                          read.source ? *read.source : fallback);
    };
    steps.measure = [this](const encoding::RunRow& row) { return ProbeDuration(row.sourcePath); };
    // The source is read when its row starts (a few milliseconds, in the process), so a tag fixed
    // after adding is the one written.
    const encoding::ReplayGainMode replayGain = replayGainMode();
    steps.prepare = [settings = encoderSettings_, replayGain](const encoding::RunRow& row, encoding::RowRead& read) {
        PrepareFFmpegParam(row.sourcePath, settings, read);
        if (read.source)
            read.source->setTags(read.tags);
        if (encoding::measuresTrack(replayGain, read.tags.properties))
            read.loudness = std::make_shared<encoding::LoudnessMeter>();
    };
    // What the MP3 records of its source. A digest of the audio that FLAC does not give is read
    // here, once the encoder is done with the source (which is then likely still in memory), so
    // that it never delays an encoder's start.
    const bool recorded = settings().writeProvenance;
    const auto provenanceOf = [recorded](const encoding::RowRead& read) -> std::optional<encoding::Provenance> {
        return recorded && read.source ? read.source->provenance() : std::nullopt;
    };
    // The one writer of the MP3's tag, whatever engine wrote the audio. An MP3 without the tags
    // it was meant to carry is not what was asked for: the row fails.
    const auto covers = std::make_shared<encoding::Covers>(coverMaxSize());
    steps.afterSuccess = [replayGain, covers, version = id3v2Version(), provenanceOf](
                             const encoding::RunRow& row, const encoding::RowRead& read, const encoding::Reservation& reservation) {
        QStringList warnings;
        if (!read.warning.isEmpty())
            warnings << read.warning;
        std::optional<encoding::Loudness> loudness;
        if (read.loudness) {
            QString why;
            // The program engine's samples are not in hand: its MP3, a file of our own encoder's
            // and no stranger's, is decoded in the process, as it is written where the engine
            // could, and here otherwise. One that gives no audio at all has nothing to measure, as
            // silence has not.
            if (!read.loudness->fed() && !encoding::measureFile(reservation.partialPath, *read.loudness, &why)
                && read.loudness->fed())
                warnings << QStringLiteral("no ReplayGain: ") + why;
            loudness = read.loudness->result();
        }
        encoding::SourceTags tags = read.tags;
        tags.properties = encoding::withTrackGain(std::move(tags.properties), replayGain, loudness);
        encoding::RowPictures pictures = covers->forRow(row.sourcePath, tags.pictures);
        tags.pictures = std::move(pictures.pictures);
        if (!pictures.warning.isEmpty())
            warnings << pictures.warning;
        QString error;
        // Into the partial file the row holds, in place: a file beside it would be held by no one.
        const platform::FileDescriptor partial = reservation.claim.reopen();
        if (!partial)
            return encoding::Finishing{QStringLiteral("cannot write the tag: ") + QString::fromLocal8Bit(std::strerror(errno)), {}};
        if (!encoding::writeMp3TagInPlace(partial.get(), tags, version, &error, provenanceOf(read)))
            return encoding::Finishing{error, {}};
        return encoding::Finishing{{}, warnings};
    };
    if (replayGain == encoding::ReplayGainMode::Album) {
        QStringList sources;
        for (const encoding::RunRow& row : std::as_const(setup.rows))
            sources << row.sourcePath;
        const auto albums = std::make_shared<encoding::AlbumGains>(sources, id3v2Version());
        steps.ended = [albums](const encoding::RunRow& row, const encoding::RowRead& read, const RowStatus& status,
                               const encoding::RowOutcome& outcome) {
            const bool converted = status.state == RowStatus::State::Successful;
            return albums->ended(row.sourcePath, converted ? outcome.outputPath : QString(), read.tags.properties,
                                 converted ? read.loudness : nullptr);
        };
    }
    // Where the folders an MP3 leaves empty stop being removed: the output folder read, else (a
    // record, which knows no output folder) the MP3's own folder, which stays.
    const auto mirrorRoot = [](const RunOutputs& outputs, const QString& mp3) {
        return outputs.index ? outputs.index->root() : QFileInfo(mp3).path();
    };
    steps.place = [outputs, mirrorRoot](const encoding::RunRow& row, const encoding::Reservation& reservation) {
        const encoding::Placement placed = encoding::placeOutput(reservation);
        // The row's earlier MP3 under another name goes once the new one has its name.
        if (placed.error == 0 && !reservation.supersedes.isEmpty())
            encoding::removeOwnOutput(reservation.supersedes, row.sourcePath, mirrorRoot(*outputs, reservation.supersedes));
        return placed;
    };
    // A row whose MP3 needs no encoder: moved to its name, its tag written again, or both.
    steps.update = [outputs, replayGain, covers, version = id3v2Version(), recorded, provenanceOf, mirrorRoot](
                       const encoding::RunRow& row, const encoding::RowRead& read, const encoding::Reservation& reservation) {
        // The record a re-tag writes again, made first: an MP3 whose record cannot be made is
        // left as and where it was, not made a stranger's.
        const std::optional<encoding::Provenance> record = reservation.retag ? provenanceOf(read) : std::nullopt;
        if (reservation.retag && recorded && read.source && !record)
            return RowStatus::failed(QStringLiteral("cannot read its audio"));
        if (!reservation.movedFrom.isEmpty()) {
            if (const int error = platform::renameWithoutReplacing(reservation.movedFrom, reservation.outputPath))
                return RowStatus::failed(QStringLiteral("cannot move %1 here: %2").arg(reservation.movedFrom, systemError(error)));
            encoding::removeEmptyFolders(QFileInfo(reservation.movedFrom).path(), mirrorRoot(*outputs, reservation.movedFrom));
        }
        if (reservation.retag) {
            QString warning;
            encoding::SourceTags tags = retaggedTags(read, reservation.outputPath, replayGain, outputs->settings, &warning);
            tags.pictures = covers->forRow(row.sourcePath, tags.pictures).pictures;
            QString error;
            if (!encoding::writeMp3Tag(reservation.outputPath, tags, version, &error, record))
                return RowStatus::failed(error);
        }
        return reservation.adopted || !reservation.movedFrom.isEmpty() ? RowStatus::moved() : RowStatus::tagsUpdated();
    };
    // Once every row has had its turn: the MP3s whose sources are gone from the run's folders.
    if (outputs->index && settings().pruneOrphans) {
        steps.afterRows = [outputs](const QList<encoding::RunRow>& rows) {
            QStringList folders;
            for (const encoding::RunRow& row : rows) {
                if (!row.addedFolder.isEmpty() && !folders.contains(row.addedFolder))
                    folders << row.addedFolder;
            }
            const encoding::OutputIndex& index = *outputs->index;
            if (!index.isComplete())
                return QStringList();
            return encoding::pruneOrphans(index.orphans(folders), index.root(), false).removed;
        };
    }
    if (engine() == encoding::EngineChoice::Builtin)
        setup.makeEngine = [] { return std::make_unique<encoding::BuiltinEngine>(); };
    else
        setup.makeEngine = [program = ffmpegBin()] { return std::make_unique<encoding::FFmpegProgramEngine>(program); };
    return setup;
}

void LarkwaveAppDelegate::StartConvert()
{
    // Refused while a run is under way: isConverting is set here, before the worker exists, so a
    // second Start or a change of the list cannot slip in before the worker begins.
    if (isConverting() || arrayData.isEmpty())
        return;
    // A batch being added owns the list; a folder no row could write into fails nothing but the
    // Start. Beside their sources the files need no output folder.
    if (isAdding() || (!outputBesideSource() && !outputDirUsable()))
        return;
    startRun(false);
}

bool LarkwaveAppDelegate::StartConvertAsAdded()
{
    if (isConverting() || !rowsCanComeAfterStart() || (!outputBesideSource() && !outputDirUsable()))
        return false;
    startRun(true);
    runTakesRows_ = true;
    return true;
}

void LarkwaveAppDelegate::convertAddedRows()
{
    if (!runTakesRows_ || !run_)
        return;
    for (qsizetype index = runEntries_.size(); index < arrayData.size(); ++index) {
        const FileEntryPtr& entry = arrayData.at(index);
        entry->setRowStatus(RowStatus{});
        entry->setOutputPath({});
        entry->setEncoderOutput({});
        runEntries_.append(entry);
        run_->addRow({entry->fileName(), entry->item() ? entry->item()->nLength() : 0, entry->addedFolder()});
        tableView->reloadRow(static_cast<int>(index));
        if (runObserver_)
            runObserver_->rowChanged(static_cast<int>(index), RowStatus{});
    }
}

void LarkwaveAppDelegate::endOfAddedRows()
{
    if (!std::exchange(runTakesRows_, false) || !run_)
        return;
    run_->endRows();
}

void LarkwaveAppDelegate::startRun(bool rowsComing)
{
    // The last run has told everything by now (its end cleared isConverting); only its worker's
    // ending is left to wait for.
    std::unique_ptr<encoding::Run> last;
    {
        std::lock_guard lock(runMutex_);
        last = std::move(run_);
    }
    last.reset();

    // Every row cleared and drawn so before any row runs, so no row shows the last run's result.
    for (const FileEntryPtr& entry : std::as_const(arrayData)) {
        entry->setRowStatus(RowStatus{});
        entry->setOutputPath({});
        entry->setEncoderOutput({});
    }
    tableView->reloadData();
    if (runObserver_) {
        for (int index = 0; index < arrayData.size(); ++index)
            runObserver_->rowChanged(index, RowStatus{});
    }
    enableSettingsPopUps(false);

    runEntries_ = arrayData;
    runBesideSource_ = outputBesideSource();
    removedByLastRun_ = 0;
    setIsConverting(true);
    encoding::RunObserver& observer = *this;
    auto run = std::make_unique<encoding::Run>(runSetup(rowsComing), observer);
    encoding::Run& started = *run;
    {
        std::lock_guard lock(runMutex_);
        run_ = std::move(run);
    }
    started.start([this] { ThreadConvert(); });
}

void LarkwaveAppDelegate::enableSettingsPopUps(bool enabled)
{
    // A front end without the settings pop-ups (larkwave-cli) sets its choices once, before Start.
    for (platform::PopUpButton* popUp : {cbbCbrVbr, cbbChannel, cbbQuality, cbbSampleRate}) {
        if (popUp)
            popUp->setEnabled(enabled);
    }
}

void LarkwaveAppDelegate::ThreadConvert()
{
    encoding::Run* run = nullptr;
    {
        std::lock_guard lock(runMutex_);
        run = run_.get();
    }
    if (run)
        run->work();
}

bool LarkwaveAppDelegate::bStopConverting() const
{
    return run_ && run_->stopPending();
}

void LarkwaveAppDelegate::StopConvert()
{
    if (run_)
        run_->stop();
}

void LarkwaveAppDelegate::PauseConvert()
{
    if (run_ && isConverting())
        run_->pause(true);
}

void LarkwaveAppDelegate::ResumeConvert()
{
    if (run_)
        run_->pause(false);
}

bool LarkwaveAppDelegate::isPaused() const
{
    return run_ && isConverting() && run_->isPaused();
}

void LarkwaveAppDelegate::AbortConversion()
{
    if (run_)
        run_->abort();
}

void LarkwaveAppDelegate::KillConversion(std::chrono::milliseconds cleanupWait)
{
    const auto deadline = std::chrono::steady_clock::now() + cleanupWait;
    {
        std::lock_guard lock(runMutex_);
        if (!run_)
            return;
        run_->kill();
    }
    for (;;) {
        {
            std::lock_guard lock(runMutex_);
            if (!run_ || !run_->isWorking())
                return;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LarkwaveAppDelegate::waitForWorker()
{
    if (run_)
        run_->wait();
}

void LarkwaveAppDelegate::rowChanged(int index, const RowStatus& status)
{
    if (index < 0 || index >= runEntries_.size())
        return;
    const FileEntryPtr& entry = runEntries_.at(index);
    entry->setRowStatus(status);
    if (status.isFinished()) {
        const encoding::RowOutcome outcome = run_->outcome(index);
        entry->setOutputPath(outcome.outputPath);
        entry->setEncoderOutput(outcome.encoderOutput);
    }
    tableView->reloadRow(index);
    if (runObserver_)
        runObserver_->rowChanged(index, status);
}

void LarkwaveAppDelegate::outputRemoved(const QString& path)
{
    ++removedByLastRun_;
    if (runObserver_)
        runObserver_->outputRemoved(path);
}

void LarkwaveAppDelegate::runEnded(const encoding::RunSummary& summary)
{
    // A run ended by a stop while its rows were still coming takes no more.
    runTakesRows_ = false;
    enableSettingsPopUps(true);
    setIsConverting(false);
    if (runObserver_)
        runObserver_->runEnded(summary);
    if (offersOutputFolder_)
        OfferOutputFolder();
}
