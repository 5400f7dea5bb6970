// The one controller: all of Larkwave's state, and one method per user action, callback or command.
#pragma once

#include "app/FileEntry.h"
#include "app/ItemFile.h"
#include "app/Settings.h"
#include "encoding/engines/EncoderSettings.h"
#include "encoding/engines/EngineChoice.h"
#include "encoding/naming/OutputLayout.h"
#include "encoding/mirror/SourceCheck.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/run/Run.h"
#include "intake/AddingFiles.h"
#include "intake/DurationProbe.h"
#include "platform/DraggingInfo.h"
#include "platform/Guarded.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

class QEventLoop;
class QObject;

namespace encoding {
class OutputIndex;
struct Reservation;
}

namespace platform {
class Application;
class CheckBox;
class ListView;
class PopUpButton;
class Task;
class TextField;
class ToolbarItem;
class Window;
class Workspace;
} // namespace platform

// Observes its own runs privately: a run's notices become the rows' statuses and the end of the run.
class LarkwaveAppDelegate : private encoding::RunObserver {
public:
    // Whether start-up makes the folders it names; a plan that only prints commands makes none.
    enum class Folders { Create, LeaveAlone };

    // Start-up: tool paths, output folder, support folder, and both folders created. A stored
    // "OutputDir" of "~" or "~/…" is under home; an empty or relative one is ignored for the
    // default folder, and kept as ignoredOutputDir(). The settings are read here, once.
    explicit LarkwaveAppDelegate(Folders folders = Folders::Create);
    ~LarkwaveAppDelegate() override;
    LarkwaveAppDelegate(const LarkwaveAppDelegate&) = delete;
    LarkwaveAppDelegate& operator=(const LarkwaveAppDelegate&) = delete;

    // Accessor pairs. The text and record pairs are safe to use from any thread.
    QString ffmpegBin() const { return ffmpegBin_.get(); }
    void setFfmpegBin(QString path) { ffmpegBin_.set(std::move(path)); }
    QString mediainfoBin() const { return mediainfoBin_.get(); }
    void setMediainfoBin(QString path) { mediainfoBin_.set(std::move(path)); }
    // ffprobe, from the encoder's own package: times the files mediainfo cannot.
    QString ffprobeBin() const { return ffprobeBin_.get(); }
    void setFfprobeBin(QString path) { ffprobeBin_.set(std::move(path)); }
    QString outputDir() const { return outputDir_.get(); }
    void setOutputDir(QString path) { outputDir_.set(std::move(path)); }
    // The encoding choices, with an accessor pair for each of them.
    EncoderSettings::Quality curQuality() const { return encoderSettings_.curQuality; }
    void setCurQuality(EncoderSettings::Quality quality) { encoderSettings_.curQuality = quality; }
    int curBitrate() const { return encoderSettings_.curBitrate; }
    void setCurBitrate(int bitrate) { encoderSettings_.curBitrate = bitrate; }
    bool isVBR() const { return encoderSettings_.isVBR; }
    void setIsVBR(bool vbr) { encoderSettings_.isVBR = vbr; }
    // The channel count and sample rate chosen; EncoderSettings::kAutoValue for the source's own.
    int curChannel() const { return encoderSettings_.curChannel; }
    void setCurChannel(int channels) { encoderSettings_.curChannel = channels; }
    int curSampleRate() const { return encoderSettings_.curSampleRate; }
    void setCurSampleRate(int hertz) { encoderSettings_.curSampleRate = hertz; }
    // The five choices at once. Written on the UI thread, and not during a run; a run takes a
    // copy at Start.
    const EncoderSettings& encoderSettings() const { return encoderSettings_; }
    void setEncoderSettings(const EncoderSettings& settings) { encoderSettings_ = settings; }
    // A view of the run under way: a Stop was asked for and no lane has acted on it yet.
    bool bStopConverting() const;
    bool isConverting() const { return isConverting_; }
    void setIsConverting(bool converting) { isConverting_ = converting; }

    // The conversion list, as the list view's data source (src/app/ConversionList.cpp).
    int numberOfRowsInTableView(const platform::ListView& view) const;
    // Throws std::logic_error for a row outside the list.
    QVariant objectValueForTableColumn(const platform::ListView& view, const QString& columnIdentifier,
                                       int rowIndex) const;
    void RemoveFiles();
    bool isFileinList(const QString& path) const;

    // Encoder arguments and output naming (src/app/RowPreparation.cpp).
    qint64 TransformAudioQuality(const QString& quality) const;
    // What a run does for a row once its name is held and before its engine starts, on the row's
    // lane: the source read (in the process) for the audio stream the engine encodes, the tags
    // written once it has succeeded (unless read already whole), and a warning when settings
    // cannot be had for it, all into read. The engine's command itself is made from the job
    // (encoding::encoderCommand). Static, as a read the row gives up on may outlive the controller.
    static void PrepareFFmpegParam(const QString& sourcePath, const EncoderSettings& settings, encoding::RowRead& read);
    // The ID3v2 version the MP3s' tags are written in: 3 or 4.
    int id3v2Version() const { return settings().id3v2Version; }
    // What becomes of ReplayGain (src/encoding/tags/ReplayGain.h).
    encoding::ReplayGainMode replayGainMode() const { return settings().replayGain; }
    // The longest side of the pictures put into the MP3s; 0 for every picture as it is.
    int coverMaxSize() const { return settings().coverMaxSize; }

    // How many files a run converts at once, from the settings' wish: none or a negative one
    // gives 1, 0 one per processor, and any other number as many as asked.
    int simultaneousConversions() const;
    // The engine a run started now uses.
    encoding::EngineChoice engine() const { return settings().engine; }
    // Where the outputs go and what becomes of those already there.
    encoding::OutputLayout outputLayout() const { return settings().outputLayout; }
    encoding::ExistingOutput existingOutput() const { return settings().existingOutput; }
    bool outputBesideSource() const { return settings().outputBesideSource; }
    // Where the row's output goes under layout before a name is numbered; the source's tags are read
    // (in the process, on the calling thread) only for a template. otherDiscs: another row of the
    // run is of the same album with another disc (encoding::otherDiscs).
    encoding::RowTarget outputTarget(const encoding::RowPlace& row, const encoding::OutputLayout& layout,
                                     bool besideSource, bool otherDiscs = false) const;
    // For a template that names {disc}, the sources among paths that have another disc of their
    // album among paths (their tags read, on the calling thread); empty for any other layout.
    static QSet<QString> sourcesWithOtherDiscs(const QStringList& paths, const encoding::OutputLayout& layout);
    // A row's output as a run of the whole list would choose it now.
    struct PlannedOutput {
        encoding::PlannedName name;
        QString outputPath;
        encoding::NameDecision decision = encoding::NameDecision::Write;
    };
    // Each row of rows in list order (a path named twice once) with the output a run of them all
    // would give it now, under the current layout and rule, among what is on disk and the names
    // given to earlier rows: the names a plan writes into its records and a shard takes for its
    // share. Nothing is created; the sources' tags are read for a template, on the calling thread.
    void planOutputs(const QList<encoding::RowPlace>& rows,
                     const std::function<void(const encoding::RowPlace& row, const PlannedOutput& output)>& take) const;
    // Names planned ahead, by source: a row of a run that has one takes that name (or, when a
    // stranger's file took it meanwhile, the next number), whatever the layout says. For a plan's
    // record run on its own, and a shard of a list. Set before StartConvert; the run copies it.
    const QHash<QString, encoding::PlannedName>& plannedNames() const { return plannedNames_; }
    void setPlannedNames(QHash<QString, encoding::PlannedName> names) { plannedNames_ = std::move(names); }
    // A planned row's MP3 that its plan found under another name, by source: moved to the planned
    // name, or superseded by the new MP3, as the row's reservation decides when it runs.
    void setPlannedFrom(QHash<QString, QString> from) { plannedFrom_ = std::move(from); }

    // The output choices of one run, taken at its start, and the names its rows have taken.
    struct RunOutputs {
        encoding::OutputLayout layout;
        encoding::ExistingOutput rule = encoding::ExistingOutput::Number;
        bool besideSource = false;
        encoding::RecordedSettings settings;
        // Larkwave's MP3s below the output folder, read as the run begins; none beside the sources
        // or under number, which keeps every file it finds.
        std::shared_ptr<encoding::OutputIndex> index;
        // The names the run's rows took.
        encoding::NameBook claimed;
        // The sources that have another disc of their album in the run, told before any row is
        // named when the template names {disc}.
        QSet<QString> withOtherDiscs;
        QHash<QString, encoding::PlannedName> planned;
        QHash<QString, QString> plannedFrom;
    };
    // The digests of the settings a run started now records in its MP3s.
    encoding::RecordedSettings recordedSettings() const;
    // Chooses a row's output name under the run's layout and rule, from the source's tags (read
    // by the row, for a template) and what the row read of its source (source: its facts and the
    // digests worked out before), among the names the run's earlier rows took, and reserves it
    // (folders made, partial file created) unless the row is to be skipped or its MP3 only
    // re-tagged; the name goes into outputs.claimed. The run names its rows one at a time, in
    // list order. Reads no source, unless a digest its read did not foresee is needed.
    encoding::Reservation reserveRow(const QString& sourcePath, const QString& addedFolder, const encoding::TagMap& tags,
                                     RunOutputs& outputs, encoding::SourceCheck& source) const;
    // Whether a run with layout would find the file, added through addedFolder, already converted
    // and skip it under the rule skip; no process is started to find out.
    bool isAlreadyConverted(const QString& path, const QString& addedFolder, const encoding::OutputLayout& layout,
                            bool besideSource) const;

    // A stored "OutputDir" that start-up did not use, for a front end to mention.
    std::optional<QString> ignoredOutputDir() const { return ignoredOutputDir_; }
    // Whether a run can write into the output folder (created when missing); when it cannot, the
    // user is told why through the application's notice and false is returned
    // (src/app/OutputFolder.cpp).
    bool outputDirUsable();

    // The conversion run (src/app/ConversionRun.cpp, over src/encoding/run).
    // How long a stopped encoder may take to finish its file before it is killed.
    static constexpr std::chrono::milliseconds kStopGrace{5000};
    // Ignored with an empty list, and while a run is under way: isConverting is set before the
    // worker starts. Ignored too while a batch is being added, and when outputDirUsable() says no. The run converts simultaneousConversions() rows at a time, starting them in
    // list order; with 1, one row after another.
    void StartConvert();
    // larkwave-cli's Start while its files are still being added, so that the first file converts
    // while the last is still probed: a run of the rows listed so far, which takes each later row
    // that convertAddedRows() hands it and has them all at endOfAddedRows(). Rows start in list
    // order, each once every earlier one is added or known not to be, under the names Start would
    // give them; each is told waiting ("") as it enters the run. False, with nothing started, where
    // Start would refuse but for the batch being added, and where a row's name or its album's
    // ReplayGain waits for the whole list (a template naming {disc}, ReplayGain by album): there
    // the files are added first, and then Start starts them.
    bool StartConvertAsAdded();
    // The rows listed since the last call (or since StartConvertAsAdded) join its run. Nothing
    // once the run has ended or has all its rows.
    void convertAddedRows();
    // The batch is over: the run started by StartConvertAsAdded has every row it will have, and
    // ends once they have.
    void endOfAddedRows();
    // Stops every row being encoded, and with it the run: SIGTERM to each encoder, and SIGKILL
    // from its lane to one still running after kStopGrace. Returns at once: the UI thread only
    // asks, and hears of each row's end as the lanes hand it over. Each of those rows fails with
    // the reason "stopped". No effect while no encoder runs (between rows).
    void StopConvert();
    // Holds the run under way where it is (its encoders stopped with SIGSTOP, the built-in engine
    // waiting between two frames, no further row started) and lets it go on; each file comes out
    // as it would have without the pause. No effect while no run is under way. Stop still ends a
    // paused run.
    void PauseConvert();
    void ResumeConvert();
    bool isPaused() const;
    // Ends the run for good, between rows as well: no further row starts, and the encoders are
    // stopped as StopConvert stops them; for closing, signals and the controller's end. Returns
    // at once, as StopConvert does (waitForWorker waits for the lanes). The end-of-run steps are
    // still handed to the UI thread. No effect when no run is under way.
    void AbortConversion();
    // Ends the run now: no further row starts and the encoders are killed without a grace.
    // Waits at most cleanupWait for the worker to finish the killed rows, which removes their
    // partial output; for a front end that is about to end the process. Safe on any thread.
    void KillConversion(std::chrono::milliseconds cleanupWait);
    // The body of the run's worker thread, which StartConvert starts: the run's lanes, then its end
    // handed to the UI thread. A second call returns at once.
    void ThreadConvert();
    // Blocks until the worker of the last run has ended; returns at once when there is none.
    void waitForWorker();
    // Told on the UI thread of every row the run changes, after the row's entry and the list
    // view, and of the run's end, before the end-of-run question; may be left empty. The
    // controller does not own it.
    void setRunObserver(encoding::RunObserver* observer) { runObserver_ = observer; }

    // Source intake (src/intake).
    // The file's duration in whole seconds (mediainfo's milliseconds rounded down, else its
    // duration text, else the end of ffprobe's last packet), or nullopt when neither tool can
    // time it. Runs the tools to their end on the calling thread; safe on any thread.
    std::optional<qint64> ProbeDuration(const QString& path) const;
    // The tools, scratch file and time limit a probe uses, read afresh.
    intake::ProbeTools probeTools() const;
    // Past it a tool reading a source is killed and the file is not added ("timed out reading it").
    std::chrono::milliseconds probeTimeout() const { return settings().probeTimeout; }
    // The add command: the open dialog, where files and folders can be chosen, then its choice
    // added in the dialog's order. Does nothing while a batch is being added.
    void LoadFiles();
    // Appends the paths not yet on the list and refreshes the list view once. A folder stands for
    // the files inside it (intake::folderFiles), in place. Files are probed up to one per
    // processor at once on threads of their own, and added in the batch's order; meanwhile the UI
    // thread runs its event loop, so windows redraw and Cancel answers. A file that cannot be
    // probed is skipped, or with bStopOnFailure ends the batch there (what was added stays); a
    // file inside a folder never ends a batch, and one that is not media is only counted. Paths
    // given on a command line come here as the dialog's do, through intake::commandLinePaths.
    // A call made while a batch is being added (from its event loop) adds nothing. foundIn, when
    // not empty, gives for each path the folder it was found in (empty for none): that file is
    // added as the walk of that folder would add it, for a list a plan made of the folders given.
    intake::AddingResult AddSourceFiles(const QStringList& paths, bool bStopOnFailure, const QStringList& foundIn = {});
    // Where a run started now would write its MP3s, which a folder's walk leaves out.
    intake::WrittenFolders writtenFolders() const;
    platform::DragOperation validateDrop(platform::ListView& view, const platform::DraggingInfo& info,
                                         int proposedRow, platform::DropOperation operation);
    // False during a run or while a batch is being added; otherwise true, adding the dropped
    // files sorted without regard to case.
    bool acceptDrop(platform::ListView& view, const platform::DraggingInfo& info, int row,
                    platform::DropOperation operation);
    // How far AddSourceFiles has got, for a front end that shows it (a modal "Adding files…" with
    // Cancel); may be left empty. Called on the UI thread before each file of a batch, folders
    // already opened into their files, with done, the files handled so far, total, the files in
    // the batch, and path, the one next in turn. Returning false ends the batch before path, as a
    // failed probe ends a drop: the entries already added stay and the list is refreshed once.
    // When the batch is over, however it ended, it is called once more with done == total and a
    // null path, so that a progress display can close; that answer is ignored. An empty batch
    // makes no call.
    using AddingProgress = std::function<bool(qsizetype done, qsizetype total, const QString& path)>;
    const AddingProgress& addingProgress() const { return addingProgress_; }
    void setAddingProgress(AddingProgress progress) { addingProgress_ = std::move(progress); }
    // Each file that is not added, on the UI thread, as soon as that is decided, in the batch's
    // order; files of a folder that are not media are only counted in the batch's result.
    void setFileNotAdded(std::function<void(const intake::NotAddedFile& file)> told) { fileNotAdded_ = std::move(told); }
    // Asked of each new file of a batch, with the folder it was found in (empty for a file given
    // itself), before anything is probed; may be left empty. A file for which it answers true is
    // added without a probe, its duration 0, and nothing is fetched ahead for it: larkwave-cli's
    // files whose output is already up to date, so that a re-run starts no process for them.
    void setAddWithoutProbe(std::function<bool(const QString& path, const QString& addedFolder)> ask)
    {
        addWithoutProbe_ = std::move(ask);
    }
    // The result of every batch that had paths, after the list view's refresh.
    void setAddingFinished(std::function<void(const intake::AddingResult& result)> told) { addingFinished_ = std::move(told); }
    // Ends the batch being added before its next file, as addingProgress returning false does;
    // for a Cancel button, which may be pressed while a probe runs.
    void cancelAdding();
    bool isAdding() const { return adding_; }

    // Settings controls and the window shell (src/ui).
    void awakeFromNib();
    void SelectCbrVbr();
    void SelectQuality();
    // The channel and sample-rate pop-ups have no handler of their own in the controls' design;
    // these copy their selection into the encoding choices when the user changes it.
    void SelectChannel();
    void SelectSampleRate();
    void SetOutputDir();
    void CheckOpenOutput();
    // The end of a run's offer of the output folder: the question, or with the check box ticked
    // the folder opened at once (OpenRunFolder).
    void OfferOutputFolder();
    // Opens the folder the last run wrote into (app::runFolder). A folder that cannot be opened
    // is reported, not passed over in silence.
    void OpenRunFolder();
    // Whether the end of a run offers the output folder (OfferOutputFolder), as the window's runs
    // do; larkwave-cli's end on its observer's runEnded instead, and only its --open opens.
    void setOffersOutputFolder(bool offers) { offersOutputFolder_ = offers; }
    bool validateToolbarItem(const platform::ToolbarItem& item) const;
    void OnPreferences();
    bool windowShouldClose(platform::Window& window);
    void OnOnlinehelp();
    QUrl supportPage() const;

    // Runs fn on the UI thread after the work handed over before it; dropped if the controller is
    // gone by then. Never waits.
    void performOnMainThread(std::function<void()> fn) const;

    // The settings this process uses, as read from the store at start-up and changed since;
    // safe on any thread. A run takes what it needs of them at its Start.
    app::Settings settings() const { return settings_.get(); }
    // Changes the settings and writes what changed to the store, at once.
    void changeSettings(const std::function<void(app::Settings&)>& change);
    // For this process only (larkwave-cli's options): the settings changed, nothing stored.
    void changeSettingsForThisProcess(const std::function<void(app::Settings&)>& change);

    // How many MP3s the last run removed because their sources were gone; 0 while one runs.
    int removedByLastRun() const { return removedByLastRun_; }

    // The roles a front end's window layout connects to the controller. The controller neither
    // creates nor deletes what they point to; a role the front end lacks stays null (larkwave-cli
    // has no pop-ups, text fields, check box or preferences window).
    struct Roles {
        platform::ListView* tableView = nullptr;
        platform::TextField* labelQuality = nullptr;
        platform::PopUpButton* cbbCbrVbr = nullptr;
        platform::PopUpButton* cbbQuality = nullptr;
        platform::PopUpButton* cbbChannel = nullptr;
        platform::PopUpButton* cbbSampleRate = nullptr;
        platform::TextField* editOutput = nullptr;
        platform::CheckBox* chkOpenDirectory = nullptr;
        platform::Window* winPrefer = nullptr;
        platform::Application* application = nullptr;
        platform::Workspace* workspace = nullptr;
    };
    // Once, before awakeFromNib and every operation that uses a role.
    void connectRoles(const Roles& roles);

    // The conversion list, in the list's order. The controller's operations add and remove its
    // entries, and a run sets their statuses; a front end reads them to show the rows.
    QList<FileEntryPtr> arrayData;

private:
    platform::ListView* tableView = nullptr;
    platform::TextField* labelQuality = nullptr;
    platform::PopUpButton* cbbCbrVbr = nullptr;
    platform::PopUpButton* cbbQuality = nullptr;
    platform::PopUpButton* cbbChannel = nullptr;
    platform::PopUpButton* cbbSampleRate = nullptr;
    platform::TextField* editOutput = nullptr;
    platform::CheckBox* chkOpenDirectory = nullptr;
    platform::Window* winPrefer = nullptr;
    platform::Application* application = nullptr;
    platform::Workspace* workspace = nullptr;
    encoding::RunObserver* runObserver_ = nullptr;
    AddingProgress addingProgress_;
    std::function<void(const intake::NotAddedFile& file)> fileNotAdded_;
    std::function<bool(const QString& path, const QString& addedFolder)> addWithoutProbe_;
    std::function<void(const intake::AddingResult& result)> addingFinished_;
    QHash<QString, encoding::PlannedName> plannedNames_;
    QHash<QString, QString> plannedFrom_;

    platform::UserDefaults defaults_;
    EncoderSettings encoderSettings_;
    bool offersOutputFolder_ = true;
    platform::Guarded<app::Settings> settings_;
    std::optional<QString> ignoredOutputDir_;
    std::unique_ptr<QObject> uiContext_;

    // What a run is given at Start: copies of the rows and choices, and the steps of each row;
    // with rowsComing, the rows listed so far, more to come.
    encoding::RunSetup runSetup(bool rowsComing = false) const;
    // Whether a run can start before its rows are all listed: not when a row's name or its
    // album's ReplayGain depends on rows after it.
    bool rowsCanComeAfterStart() const;
    // StartConvert's and StartConvertAsAdded's run, once each has checked what it must.
    void startRun(bool rowsComing);
    // The four settings pop-ups, those a front end has.
    void enableSettingsPopUps(bool enabled);
    // The run's notices, on the UI thread.
    void rowChanged(int index, const RowStatus& status) override;
    void outputRemoved(const QString& path) override;
    void runEnded(const encoding::RunSummary& summary) override;

    bool adding_ = false;
    bool addingCancelled_ = false;
    // The event loop of the batch being added, woken by each probe that ends.
    QEventLoop* addingLoop_ = nullptr;
    // The run under way, or the last one, until the next Start. Replaced on the UI thread only;
    // the lock is for KillConversion, which may come from another thread.
    std::unique_ptr<encoding::Run> run_;
    mutable std::mutex runMutex_;
    // The entries of the run's rows, by the run's indexes.
    QList<FileEntryPtr> runEntries_;
    // The run started by StartConvertAsAdded still takes rows.
    bool runTakesRows_ = false;
    // Whether the last run wrote its files beside their sources, as it was at its Start.
    bool runBesideSource_ = false;

    platform::Guarded<QString> ffmpegBin_;
    platform::Guarded<QString> mediainfoBin_;
    platform::Guarded<QString> ffprobeBin_;
    platform::Guarded<QString> outputDir_;
    std::atomic<bool> isConverting_{false};
    int removedByLastRun_ = 0;
};
