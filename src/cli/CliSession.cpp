// Driving the controller for larkwave-cli: its choices from the options, the files added, the run, and its end.
#include "cli/CliSession.h"

#include "app/OutputFolder.h"
#include "cli/HumanReport.h"
#include "cli/Plan.h"
#include "intake/AddingFiles.h"
#include "platform/Alert.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace cli {

CliSession::CliSession(CliOptions options, RunReport& report, std::FILE* err)
    : options_(std::move(options))
    , report_(report)
    , err_(err)
    , workspace_(err)
    , controller_(std::make_unique<LarkwaveAppDelegate>(options_.plan || options_.planNul ? LarkwaveAppDelegate::Folders::LeaveAlone
                                                                      : LarkwaveAppDelegate::Folders::Create))
{
}

CliSession::~CliSession()
{
    // The controller stops and joins a worker still running before the roles it uses are gone.
    controller_.reset();
}

void CliSession::wire()
{
    LarkwaveAppDelegate& c = *controller_;
    tableView_.setDataSource(&c);
    c.setRunObserver(this);
    c.connectRoles({.tableView = &tableView_, .application = &application_, .workspace = &workspace_});
    // The run ends on runEnded, which opens the folder for --open alone, whatever the window's
    // preferences hold.
    c.setOffersOutputFolder(false);
}

void CliSession::chooseForThisRun()
{
    controller_->setEncoderSettings(options_.encoderSettings());
    // The stored settings with the options laid over them, for this process only: none is stored.
    controller_->changeSettingsForThisProcess([this](app::Settings& settings) {
        // A record or a shard does what its command line says on any host: no stored setting
        // counts, so every host writes what the planner or the first host would.
        if (options_.row || options_.shard)
            settings = app::Settings();
        if (options_.layout)
            settings.outputLayout = encoding::OutputLayout::fromText(*options_.layout);
        if (options_.existing) {
            if (const std::optional<encoding::ExistingOutput> rule = encoding::existingOutputFromText(*options_.existing))
                settings.existingOutput = *rule;
        }
        // A folder given for this run is where the files go, whatever the window's choice. A
        // record's MP3 goes where its plan named it, which is no output folder of the run's own:
        // as beside the sources, a folder that cannot be made fails the row, not the run.
        if (options_.besideSource || options_.row)
            settings.outputBesideSource = true;
        else if (options_.outputDir)
            settings.outputBesideSource = false;
        if (options_.jobs)
            settings.simultaneousConversions = *options_.jobs;
        if (options_.id3v23)
            settings.id3v2Version = 3;
        else if (options_.id3v24)
            settings.id3v2Version = 4;
        if (options_.replayGain)
            settings.replayGain = *options_.replayGain;
        if (options_.coverMax)
            settings.coverMaxSize = *options_.coverMax;
        // An album's gain is measured over all its tracks in one run; a record or a share holds
        // only some of them, and measures each as it is.
        if ((options_.row || options_.shard) && settings.replayGain == encoding::ReplayGainMode::Album)
            settings.replayGain = encoding::ReplayGainMode::Track;
        if (options_.engine)
            settings.engine = *options_.engine;
        if (options_.noProvenance)
            settings.writeProvenance = false;
        if (options_.prune)
            settings.pruneOrphans = true;
    });
}

bool CliSession::prepareOutputDir()
{
    if (options_.outputDir || options_.row) {
        // A record's output folder is that of the MP3 it names.
        const QString path = options_.row
            ? options_.target->left(options_.target->lastIndexOf(QLatin1Char('/')))
            : intake::commandLinePaths({*options_.outputDir}, QDir::currentPath()).value(0);
        platform::createFolder(path);
        // For this run only: the stored "OutputDir" is the window's choice and stays as it was.
        controller_->setOutputDir(path);
    } else if (const std::optional<QString> ignored = controller_->ignoredOutputDir()) {
        const QByteArray note = "larkwave-cli: the stored OutputDir \"" + printable(*ignored).toUtf8()
            + "\" is not a full path; using " + printable(controller_->outputDir()).toUtf8() + '\n';
        std::fputs(note.constData(), err_);
        std::fflush(err_);
    }
    // Beside their sources the files need no output folder.
    if (controller_->outputBesideSource())
        return true;
    // Every row would fail with nothing to say why; better to say it once, before anything starts.
    const QString problem = app::outputDirProblem(controller_->outputDir());
    if (problem.isEmpty())
        return true;
    const QByteArray message = "larkwave-cli: " + printable(problem).toUtf8() + '\n';
    std::fputs(message.constData(), err_);
    std::fflush(err_);
    report_.refused(problem);
    return false;
}

CliSession::FilesToAdd CliSession::filesGiven()
{
    if (options_.row)
        return recordFiles();
    if (options_.shard)
        return shareFiles();
    return {intake::commandLinePaths(options_.files, QDir::currentPath()), {}, {}};
}

CliSession::FilesToAdd CliSession::recordFiles()
{
    const QString source = intake::commandLinePaths(options_.files, QDir::currentPath()).value(0);
    const QString& target = *options_.target;
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const encoding::PlannedName name{target.left(std::max<qsizetype>(slash, 1)),
                                     target.mid(slash + 1).chopped(QStringLiteral(".mp3").size()), options_.number};
    controller_->setPlannedNames({{source, name}});
    if (options_.from)
        controller_->setPlannedFrom({{source, *options_.from}});
    FilesToAdd files{{source}, {options_.addedFolder.value_or(QString())}, {}};
    encoding::SourceCheck check({source, options_.addedFolder.value_or(QString())}, controller_->recordedSettings());
    // Only whether the row is done for certain, before anything is started: the digests, which
    // read the whole source, are left to the run, which bounds them.
    check.setDigestsUnread(true);
    const encoding::NameDecision decision = encoding::choosePlanned(name, controller_->existingOutput(), check).decision;
    if (decision == encoding::NameDecision::Skip || decision == encoding::NameDecision::Busy)
        files.done.insert(source);
    return files;
}

CliSession::FilesToAdd CliSession::shareFiles()
{
    LarkwaveAppDelegate& c = *controller_;
    const PlannedSources planned =
        planSources(intake::commandLinePaths(options_.files, QDir::currentPath()), c.writtenFolders());
    // What is refused before any file is read is refused by every share alike; a summary over
    // the shards counts each file once.
    for (const intake::NotAddedFile& file : planned.result.notAdded) {
        report_.notAdded(file);
        ++notAdded_;
    }
    for (const intake::SkippedInFolder& folder : planned.result.skipped)
        skippedByName_.insert(folder.folder, folder.count);
    FilesToAdd files;
    QHash<QString, encoding::PlannedName> names;
    int place = 0;
    const CliOptions::Shard shard = *options_.shard;
    c.planOutputs(planned.sources, [&](const encoding::RowPlace& row, const LarkwaveAppDelegate::PlannedOutput& output) {
        // Every count-th row from the index-th: each share gets its part of every album.
        if (place++ % shard.count != shard.index - 1)
            return;
        names.insert(row.sourcePath, output.name);
        files.paths << row.sourcePath;
        files.foundIn << row.addedFolder;
        if (output.decision == encoding::NameDecision::Skip || output.decision == encoding::NameDecision::Busy)
            files.done.insert(row.sourcePath);
    });
    c.setPlannedNames(std::move(names));
    return files;
}

void CliSession::addFiles(const FilesToAdd& files)
{
    LarkwaveAppDelegate& c = *controller_;
    const QStringList& paths = files.paths;

    // Each path is reported as soon as it has been handled: a new row shows when the hook is
    // called before the next path, or once more when the batch is over. Then it joins the run,
    // which starts with the first row, so that it converts while later files are still probed;
    // unless the rows' names wait for the whole list, which then starts once it is.
    qsizetype rowsBefore = c.arrayData.size();
    bool rowsMayStart = true;
    auto settle = [&] {
        const qsizetype first = rowsBefore;
        for (; rowsBefore < c.arrayData.size(); ++rowsBefore)
            report_.added(static_cast<int>(rowsBefore), *c.arrayData.at(rowsBefore));
        if (rowsBefore == first || !rowsMayStart || stopRequested_)
            return;
        if (runStarted_) {
            c.convertAddedRows();
            return;
        }
        rowsMayStart = c.StartConvertAsAdded();
        if (rowsMayStart) {
            runStarted_ = true;
            report_.runStarted(0, outputFolderShown());
        }
    };
    c.setAddingProgress([&](qsizetype done, qsizetype total, const QString& path) {
        settle();
        report_.adding(done, total);
        // A signal while files are probed ends the batch before the next file.
        return path.isNull() || !stopRequested_;
    });
    c.setFileNotAdded([&](const intake::NotAddedFile& file) {
        // A path named twice is added once, and reported once.
        if (file.reason == intake::NotAddedReason::AlreadyListed)
            return;
        settle();
        report_.notAdded(file);
        ++notAdded_;
    });
    // A re-run over a tree mostly converted already: those files are not even probed, so that
    // they start no process at all. Their rows are skipped by the run as it starts them.
    if (!c.plannedNames().isEmpty()) {
        c.setAddWithoutProbe([&files](const QString& path, const QString&) { return files.done.contains(path); });
    } else if (c.existingOutput() == encoding::ExistingOutput::Skip) {
        c.setAddWithoutProbe([&c, layout = c.outputLayout(), beside = c.outputBesideSource()](
                                 const QString& path, const QString& folder) {
            return c.isAlreadyConverted(path, folder, layout, beside);
        });
    }
    const intake::AddingResult result = c.AddSourceFiles(paths, false, files.foundIn);
    c.setAddingProgress(nullptr);
    c.setFileNotAdded(nullptr);
    c.setAddWithoutProbe(nullptr);
    // A folder's cover and notes are no fault of the run's: counted, and left out of the exit status.
    QList<intake::SkippedInFolder> skipped = result.skipped;
    for (auto byName = skippedByName_.cbegin(); byName != skippedByName_.cend(); ++byName) {
        const auto same = std::find_if(skipped.begin(), skipped.end(),
                                       [&](const intake::SkippedInFolder& folder) { return folder.folder == byName.key(); });
        if (same != skipped.end())
            same->count += byName.value();
        else
            skipped.append({byName.key(), byName.value()});
    }
    for (const intake::SkippedInFolder& folder : skipped)
        report_.skipped(folder.folder, folder.count);
}

void CliSession::start()
{
    wire();
    chooseForThisRun();
    if (!pruneFits()) {
        finished_ = true;
        application_.exit(kExitUsage);
        return;
    }
    if (!prepareOutputDir()) {
        finished_ = true;
        application_.exit(withOutputChecked(kExitSomeFailed));
        return;
    }
    addFiles(filesGiven());
    if (stopRequested_) {
        stopping_ = true;
        report_.stopping(stopSignal_);
    }
    if (runStarted_) {
        // The run has every row it will have; a signal while adding stops it as it stops a run,
        // and its end comes through runEnded.
        controller_->endOfAddedRows();
        if (stopping_)
            controller_->AbortConversion();
        return;
    }
    if (stopping_ || controller_->arrayData.isEmpty()) {
        finish();
        return;
    }
    report_.runStarted(static_cast<int>(controller_->arrayData.size()), outputFolderShown());
    runStarted_ = true;
    controller_->StartConvert();
}

QString CliSession::outputFolderShown() const
{
    return controller_->outputBesideSource() ? QStringLiteral("each source's own folder") : controller_->outputDir();
}

bool CliSession::pruneFits()
{
    if (!options_.prune || controller_->existingOutput() != encoding::ExistingOutput::Number)
        return true;
    std::fputs("larkwave-cli: --prune goes with --existing skip or replace; the stored \"ExistingOutput\" is number,"
               " which keeps every file it finds\n",
               err_);
    std::fflush(err_);
    return false;
}

void CliSession::rowChanged(int index, const RowStatus& status)
{
    report_.statusChanged(index, *controller_->arrayData.at(index), status);
}

void CliSession::outputRemoved(const QString& path)
{
    ++removed_;
    report_.removed(path);
}

void CliSession::runEnded(const encoding::RunSummary&)
{
    runEnded_ = true;
    // --open answers as Yes does in the window; then the summary, made from the rows themselves,
    // which the run's summary counts alike, with this session's own word on what stopped it.
    if (options_.open)
        controller_->OpenRunFolder();
    finish();
}

int CliSession::plan(std::FILE* out)
{
    wire();
    chooseForThisRun();
    if (!pruneFits())
        return kExitUsage;
    if (options_.outputDir)
        controller_->setOutputDir(intake::commandLinePaths({*options_.outputDir}, QDir::currentPath()).value(0));
    const PlannedSources planned =
        planSources(intake::commandLinePaths(options_.files, QDir::currentPath()), controller_->writtenFolders());
    for (const intake::NotAddedFile& file : planned.result.notAdded)
        report_.notAdded(file);
    for (const intake::SkippedInFolder& folder : planned.result.skipped)
        report_.skipped(folder.folder, folder.count);
    RecordForm form;
    form.nulEnded = options_.planNul;
    form.verbose = options_.verbose;
    if (options_.events)
        form.eventsFolder = intake::commandLinePaths({*options_.events}, QDir::currentPath()).value(0);
    // Written as each is made: a plan of a whole library is long, and nothing needs it whole.
    bool refused = false;
    planRecords(
        *controller_, planned.sources, form,
        [&](const QByteArray& record) {
            if (!writeWhole(out, record))
                report_.noteOutputError(errno);
        },
        [&](const QStringList& names) {
            refused = true;
            QStringList shown;
            for (const QString& name : names) {
                if (holdsControl(name))
                    shown << printable(name);
            }
            const QByteArray line = "larkwave-cli: not planned, a name would break its line (use --plan0): "
                + shown.join(QStringLiteral(", ")).toUtf8() + '\n';
            std::fputs(line.constData(), err_);
        });
    return withOutputChecked(planned.result.notAdded.isEmpty() && !refused ? kExitSuccess : kExitSomeFailed);
}

void CliSession::requestStop(int signal)
{
    stopSignal_ = signal;
    stopRequested_ = true;
    QMetaObject::invokeMethod(&uiContext_, [this] { stopRun(); }, Qt::QueuedConnection);
}

void CliSession::jobControl(int signal)
{
    QMetaObject::invokeMethod(&uiContext_, [this, signal] { signal == SIGTSTP ? suspend() : goOn(); }, Qt::QueuedConnection);
}

void CliSession::suspend()
{
    // The encoders run in process groups of their own, so the terminal's SIGTSTP never reached
    // them: they are held here, and only then does larkwave-cli stop, as Ctrl-Z would have it.
    if (runStarted_ && !finished_ && controller_->isConverting()) {
        controller_->PauseConvert();
        report_.paused();
    }
    ::kill(::getpid(), SIGSTOP);
}

void CliSession::goOn()
{
    if (!controller_->isPaused())
        return;
    controller_->ResumeConvert();
    report_.resumed();
}

void CliSession::stopRun()
{
    // While files are probed: the probe under way is killed, and nothing more is added.
    if (controller_->isAdding()) {
        controller_->cancelAdding();
        return;
    }
    if (finished_ || runEnded_ || !runStarted_ || stopping_)
        return;
    stopping_ = true;
    report_.stopping(stopSignal_);
    // Stop as the Stop command does, and between two rows as well, where Stop alone would let the
    // next row start. The end of the run still comes through runEnded.
    controller_->AbortConversion();
}

void CliSession::endAtOnce()
{
    // No further row starts; the one running dies now, without the grace Stop gives it, and its
    // unfinished file goes with it if the worker gets there within a moment. Only then a word to
    // the user: writing may block on a full pipe, killing never does.
    endingAtOnce_ = true;
    controller_->KillConversion(std::chrono::milliseconds(500));
    report_.abandoned();
    ::_exit(kExitInterrupted);
}

void CliSession::finish()
{
    if (finished_ || endingAtOnce_)
        return;
    finished_ = true;
    encoding::RunSummary summary;
    summary.notAdded = notAdded_;
    summary.stopped = stopping_;
    summary.removed = removed_;
    QList<RowResult> rows;
    for (const FileEntryPtr& entry : controller_->arrayData) {
        rows.append({entry->fileName(), entry->rowStatus().value_or(RowStatus{})});
        summary.add(rows.last().status);
    }
    report_.finished(summary, rows, controller_->outputDir());
    application_.exit(withOutputChecked(exitStatus(summary)));
}

int CliSession::withOutputChecked(int status)
{
    const int error = report_.outputError();
    if (error == 0)
        return status;
    const QByteArray message = "larkwave-cli: some of the output could not be written to standard output: "
        + intake::errorText(error).toUtf8() + '\n';
    std::fputs(message.constData(), err_);
    std::fflush(err_);
    return status == kExitSuccess ? kExitSomeFailed : status;
}

} // namespace cli
