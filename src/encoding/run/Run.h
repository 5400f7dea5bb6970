// One conversion run as an object of its own: its rows' states, its lanes, its stop, and what it tells the UI thread.
#pragma once

#include "encoding/engines/EncoderSettings.h"
#include "encoding/engines/Engine.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/run/EncoderMessages.h"
#include "encoding/run/RowStatus.h"
#include "encoding/run/RunSummary.h"
#include "encoding/tags/SourceTags.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class QObject;

namespace platform {
class LibraryReader;
}

namespace encoding {

class SourceCheck;

// A row as the run takes it at Start; the list itself is not looked at again.
struct RunRow {
    QString sourcePath;
    qint64 durationSeconds = 0;
    QString addedFolder; // the folder the row was added through; empty for a file added itself
};

// What the step after an engine's success came to: a failure fails the row (its file then goes),
// warnings, each a part of its own, go with its success.
struct Finishing {
    QString failure;
    QStringList warnings;
};

// What a row's steps read of its source, handed from each step to the next so that the source is
// read once; the run keeps it while the row is under way.
struct RowRead {
    // The source as the row's choice of name sees it: its facts, read first, and the digests the
    // choice needs, worked out with the reads.
    std::shared_ptr<SourceCheck> source;
    SourceTags tags;
    bool tagsWhole = false; // tags holds all the tag step writes, not only what the name needed
    QString warning;        // what the preparation found to say of a row that succeeds
    // Set by the preparation when the row's loudness is measured (ReplayGain): the engine is
    // given it (EngineJob::loudness), and the tag step reads it.
    std::shared_ptr<LoudnessMeter> loudness;
    // The engine's EngineJob::streamIndex, from the preparation.
    int streamIndex = EngineJob::kEncodersChoice;
};

// What a row left behind, for the commands that show it.
struct RowOutcome {
    QString outputPath;    // the MP3 a Successful row made, or a Skipped row found
    QString encoderOutput; // the end of the encoder's messages
};

// The steps a row goes through, in this order; each is called on the row's lane. Any left empty
// is skipped, but reserve and place.
//
// The reads (readForName and prepare) run on a thread of their own, which the row gives up on
// when the run's readTimeout passes (the row fails "timed out reading it") or the run is stopped
// ("stopped"), so that a source on a stalled network share holds no lane, no Stop and no signal.
// A read given up on goes on by itself until it returns, if ever: it works on a copy of the row
// and of what was read, and what it captures it must own.
struct RowSteps {
    // What the row's name needs of its source (its tags, under a template).
    std::function<void(const RunRow& row, RowRead& read)> readForName;
    // Names depend on every row of the run (whether an album has another disc): every row's
    // readForName is done, in list order, before any row starts, and beforeNames is told them all.
    bool namesNeedEveryRow = false;
    std::function<void(const QList<RunRow>& rows, const std::vector<const RowRead*>& reads)> beforeNames;
    // Chooses the row's output name from what was read, and holds it. Rows are named one at a
    // time and in list order, whatever the lanes' timing, so that every number of lanes gives the
    // names one lane gives; no lock that Stop takes is held meanwhile. A reservation that says
    // skipped ends the row "Skipped" at once: no preparation, no engine.
    std::function<Reservation(const RunRow& row, const RowRead& read)> reserve;
    // A row that is to be encoded and came without its duration (added without a probe, as its
    // MP3 looked up to date): its duration, read before its engine starts, for its percentage.
    std::function<std::optional<qint64>(const RunRow& row)> measure;
    // The row's slow preparation: what the engine's job takes from the source (the stream it
    // encodes), and what the step after its success needs that readForName did not read.
    std::function<void(const RunRow& row, RowRead& read)> prepare;
    // After the engine has succeeded, before the file takes its name: the tag is written here.
    std::function<Finishing(const RunRow& row, const RowRead& read, const Reservation& reservation)> afterSuccess;
    // Gives the finished partial file its final name.
    std::function<Placement(const RunRow& row, const Reservation& reservation)> place;
    // Once the row has ended, whatever its status, on its lane and before the UI thread hears of
    // it (an album's ReplayGain, once its last track is in). A warning returned goes with a success.
    std::function<QString(const RunRow& row, const RowRead& read, const RowStatus& status, const RowOutcome& outcome)> ended;
    // A row whose reservation needs no encoder (its MP3 only re-tagged, or moved to its name):
    // brings its MP3 up to date, and says how the row ends. It is prepared first, as a row to be
    // encoded is (so that its reads are bounded too), but no engine starts.
    std::function<RowStatus(const RunRow& row, const RowRead& read, const Reservation& reservation)> update;
    // On the worker, before the first row is handed out: what the rows' choices need to know of
    // the output folder as a whole is read here. stopRequested says when the run was ended meanwhile.
    std::function<void(const std::function<bool()>& stopRequested)> beforeRows;
    // On the worker, once every row has had its turn and the run was not stopped or ended, given
    // every row of the run: the MP3s it removed (their sources gone), each told to the observer.
    std::function<QStringList(const QList<RunRow>& rows)> afterRows;
};

// Everything a run needs, copied at Start.
struct RunSetup {
    QList<RunRow> rows;
    EncoderSettings settings;
    // How many rows are encoded at once; rows start in list order.
    int lanes = 1;
    RowSteps steps;
    // Makes the engine of each row.
    EngineFactory makeEngine;
    // How long a stopped engine may take to finish its file before it is made to end.
    std::chrono::milliseconds grace{5000};
    // How long one of a row's reads may take before the row gives up on it; none when zero.
    std::chrono::milliseconds readTimeout{0};
    // The run starts before its list is whole: rows come after Start through Run::addRow(), until
    // Run::endRows(). Every lane is started, and one with no row to take waits for the next.
    // Not with steps.namesNeedEveryRow, which reads the whole list before any row starts.
    bool rowsComing = false;
};


// Told, on the UI thread and in the order things happened, what a run did.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void rowChanged(int index, const RowStatus& status) = 0;
    // An MP3 the run removed, its source gone; after every row's last change, before the end.
    virtual void outputRemoved(const QString& path) { (void)path; }
    // Once, after every row's last change, when no engine of the run is at work any more. The
    // summary counts every row of the run; stopped when a stop left rows unreached.
    virtual void runEnded(const RunSummary& summary) = 0;
};

// The status a row ends with for an engine's ending and what the encoder said. A success still
// has its file to place, which may fail it. endedAt, the encoder's last running time, against the
// row's durationSeconds tells a source that ended well short of it: still a success, with a warning.
RowStatus rowStatusOf(const Ending& ending, const EncoderMessages& messages, std::optional<double> endedAt = std::nullopt,
                      qint64 durationSeconds = 0);

// Created and started on the UI thread, which it never waits for: every change goes to the
// observer through the UI thread's queue. Destroying a run ends it for good (as kill() does) and
// waits for its lanes; what it had not yet told the observer is dropped.
class Run {
public:
    Run(RunSetup setup, RunObserver& observer);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Starts the worker, which runs body, or work() when none is given; a body calls work().
    void start(std::function<void()> body = {});
    // On the UI thread, for a run whose rows are coming: one more row at the end of its list, and
    // the end of the list, after which the lanes end once their rows have. A row is taken in its
    // turn and named in list order, however late it comes. A run that was ended or stopped still
    // takes the row into its list and its summary, and never starts it.
    void addRow(RunRow row);
    void endRows();
    // The worker's body: the lanes, then the end of the run handed to the UI thread. Runs once;
    // a second call returns at once.
    void work();

    // The Stop command: when a row is at work (its engine encoding, or one of its reads under
    // way), every row under way is stopped, the engines with the grace, and no further row
    // starts; otherwise nothing happens. Returns at once; the lanes keep the grace. True when
    // something was stopped.
    bool stop();
    // Ends the run for good, between rows as well: no further row starts, and the rows under way
    // are stopped with the grace. Returns at once.
    void abort();
    // As abort(), without the grace.
    void kill();
    // A stop was asked for and no lane has acted on it yet.
    bool stopPending() const { return stopPending_; }

    // Holds the run where it is, or lets it go on: every engine at work is paused (no frame is
    // encoded, and each file comes out as it would have without the pause), and no lane starts
    // another row until the run is resumed. A stop, an abort or a kill end a paused run as they
    // end a running one; a stop does so between rows as well, as nothing else would move.
    void pause(bool paused);
    bool isPaused() const;

    // Whether the worker is still at work (its end may still be on its way to the UI thread).
    bool isWorking() const { return working_; }
    // Waits for the worker to end; returns at once when it has, or was never started.
    void wait();

    // On the UI thread: what a row that has ended left behind, as far as the UI thread has heard.
    RowOutcome outcome(int index) const;

private:
    struct RowState;
    class RowEvents;

    void runLane();
    void runRow(platform::LibraryReader& reader, int index, RowState& row);
    // From here on, the digests the row's source is asked for are read on reader, bounded.
    void boundDigests(platform::LibraryReader& reader, RowState& row);
    // Reads every row's name before any row starts, for namesNeedEveryRow.
    void readEveryName();
    // Runs read on a copy of the row's read, within the run's limits: its result (the copy then
    // taking the read's place), or nullopt with the failure the row ends with.
    template <typename Read>
    auto boundedRead(platform::LibraryReader& reader, RowState& row, QString& failure, Read read)
        -> std::optional<std::invoke_result_t<Read&, RowRead&>>;
    // Waits until every row before index has been named; false when the run is halted first.
    bool waitToBeNamed(int index);
    void markNamed(int index);
    // Reads are given up on, no row waits for its name any more, and no lane for a row. Under
    // handOut_.
    void haltLocked();
    void tell(int index, RowStatus status);
    void tellEnd(int index, RowStatus status, RowOutcome outcome);

    const RunSetup setup_;
    RunObserver& observer_;
    // Lives on the UI thread; the hand-overs go through it, and go with it.
    std::unique_ptr<QObject> context_;
    std::vector<std::unique_ptr<RowState>> rows_;

    // Guards the hand-out of rows, the rows under way and the stop, so that a stop and a row
    // that is starting never miss one another.
    mutable std::mutex handOut_;
    // Rows may still be added (rowsComing, until endRows).
    bool rowsOpen_ = false;
    int next_ = 0;
    std::vector<int> underWay_;
    bool ended_ = false; // no further row starts: a stop was acted on, or the run was ended
    std::atomic<bool> stopPending_{false};
    // Rows named so far, in list order: every row before nextToName_ has been, and a row waits
    // for nextToName_ to reach it (through named_, under handOut_, never held while naming).
    std::vector<bool> named_;
    int nextToName_ = 0;
    std::condition_variable nameTurn_;
    // A pause holds the lanes before their next row, and a lane with no row to take waits for
    // one to come; woken by a resume, a row added, the end of the rows and haltLocked().
    bool paused_ = false;
    std::condition_variable laneTurn_;
    // A stop was asked for or the run was ended: reads under way are given up on, and rows
    // waiting to be named are not.
    std::atomic<bool> halted_{false};
    std::atomic<int> reading_{0}; // reads of sources under way, for rows or before them

    std::atomic<bool> working_{false};
    std::atomic<bool> worked_{false};
    std::thread worker_;

    // The UI thread's own copy of what it has been told.
    QList<RowStatus> shown_;
    std::vector<RowOutcome> outcomes_;
};

} // namespace encoding
