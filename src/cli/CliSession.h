// One larkwave-cli run: the controller wired to terminal roles, its choices and its run made from the options.
#pragma once

#include "app/LarkwaveAppDelegate.h"
#include "cli/CommandLine.h"
#include "cli/RunReport.h"
#include "cli/TerminalApplication.h"
#include "cli/TerminalListView.h"
#include "cli/TerminalWorkspace.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <memory>

namespace cli {

// Hears the run's notices as the run's observer, and turns them into the report.
class CliSession : private encoding::RunObserver {
public:
    // Constructs the controller, so the application object must exist.
    CliSession(CliOptions options, RunReport& report, std::FILE* err);
    ~CliSession() override;
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Sets the choices, adds the files and starts the run; the end of the run ends the event loop
    // with larkwave-cli's exit status. Called once, from the event loop.
    void start();
    // --plan: writes each row's encoder command to out, one a line, and gives the exit status.
    // Nothing is converted, reserved or written, no folder made; files are not probed. Folders
    // are opened as a run opens them, and what a run would refuse without a probe is refused.
    int plan(std::FILE* out);

    // A first SIGINT, SIGTERM, SIGHUP or SIGPIPE, from any thread: stop the adding of files, or
    // the run as the Stop command does.
    void requestStop(int signal);
    // On the signal watcher's thread, for SIGTSTP and SIGCONT: the run is paused and the process
    // stopped, or the run goes on.
    void jobControl(int signal);
    // A later one, from any thread: end the process now, the encoder with it.
    [[noreturn]] void endAtOnce();

private:
    void wire();
    // The choices this run takes from its options: the encoding, and over the stored settings the
    // layout, the existing-output rule, the place of the outputs, the files at once, the ID3v2
    // version and the engine.
    void chooseForThisRun();
    bool prepareOutputDir();
    // --prune where the rule keeps every file is a usage error, said on standard error.
    bool pruneFits();
    // What this run adds: the files, each with the folder it was found in, and those whose planned
    // name says they are done already (added without a probe, the run skipping them).
    struct FilesToAdd {
        QStringList paths;
        QStringList foundIn;
        QSet<QString> done;
    };
    FilesToAdd filesGiven();
    // --row: the record's one file, its name the record's.
    FilesToAdd recordFiles();
    // --shard: the share's files, named over the whole list.
    FilesToAdd shareFiles();
    // Adds the files, each row joining the run as soon as it is added, where the run allows it.
    void addFiles(const FilesToAdd& files);
    // Where the run's files go, as the report says it.
    QString outputFolderShown() const;
    void stopRun();
    void suspend();
    void goOn();
    void finish();
    // The exit status, with a word on standard error when standard output lost something.
    int withOutputChecked(int status);
    void rowChanged(int index, const RowStatus& status) override;
    void outputRemoved(const QString& path) override;
    void runEnded(const encoding::RunSummary& summary) override;

    const CliOptions options_;
    RunReport& report_;
    std::FILE* err_;

    TerminalListView tableView_;
    TerminalApplication application_;
    TerminalWorkspace workspace_;
    // Declared after the roles, so it is gone before them: its worker may still refer to them.
    std::unique_ptr<LarkwaveAppDelegate> controller_;

    // Lives on the UI thread: queued calls from the signal watcher are delivered through it.
    QObject uiContext_;

    std::atomic<bool> stopRequested_{false};
    std::atomic<int> stopSignal_{0};
    // Set by a second signal: the process is about to end, and the run's own ending must not
    // print a summary over it.
    std::atomic<bool> endingAtOnce_{false};
    bool runStarted_ = false;
    bool stopping_ = false;
    bool runEnded_ = false;
    bool finished_ = false;
    int notAdded_ = 0;
    int removed_ = 0;
    // A shard's folders' files left out by their names before any was read, by folder.
    QMap<QString, int> skippedByName_;
};

} // namespace cli
