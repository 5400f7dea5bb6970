// One conversion run as an object of its own: its rows' states, its lanes, its stop, and what it tells the UI thread.
#pragma once

#include "encoding/engines/EncoderSettings.h"
#include "encoding/engines/Engine.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/run/EncoderMessages.h"
#include "encoding/run/RowStatus.h"
#include "encoding/run/RunSummary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

namespace encoding {

// A row as the run takes it at Start; the list itself is not looked at again.
struct RunRow {
    QString sourcePath;
    qint64 durationSeconds = 0;
    QString addedFolder; // the folder the row was added through; empty for a file added itself
};

// What the step after an engine's success came to: a failure fails the row (its file then goes),
// a warning goes with its success.
struct Finishing {
    QString failure;
    QString warning;
};

// The steps a row goes through, in this order; each is called on the row's lane. Any left empty
// is skipped, but reserve and place.
struct RowSteps {
    // Chooses the row's output name and holds it. Called under the lock that hands the rows out,
    // so the rows reserve in list order whatever the lanes' timing. A reservation that says
    // skipped ends the row "Skipped" at once: no preparation, no engine.
    std::function<Reservation(const RunRow& row)> reserve;
    // Told of a row the lanes will take soon, so that its slow preparation can begin early.
    std::function<void(const RunRow& row)> foresee;
    // The row's slow preparation: the engine's arguments that follow from the source (the stream
    // it encodes), and what the step after its success needs (the source's tags).
    std::function<QStringList(const RunRow& row)> prepare;
    // After the engine has succeeded, before the file takes its name: the tag is written here.
    std::function<Finishing(const RunRow& row, const Reservation& reservation)> afterSuccess;
    // Gives the finished partial file its final name.
    std::function<Placement(const RunRow& row, const Reservation& reservation)> place;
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
};

// What a row left behind, for the commands that show it.
struct RowOutcome {
    QString outputPath;    // the MP3 a Successful row made, or a Skipped row found
    QString encoderOutput; // the end of the encoder's messages
};

// Told, on the UI thread and in the order things happened, what a run did.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void rowChanged(int index, const RowStatus& status) = 0;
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

    // Starts the worker, which runs work().
    void start();
    // The worker's body: the lanes, then the end of the run handed to the UI thread. Runs once;
    // a second call returns at once.
    void work();

    // The Stop command: when an engine is at work, every row under way is stopped, with the
    // grace, and no further row starts; otherwise nothing happens. Returns at once; the lanes keep
    // the grace. True when something was stopped.
    bool stop();
    // Ends the run for good, between rows as well: no further row starts, and the rows under way
    // are stopped with the grace. Returns at once.
    void abort();
    // As abort(), without the grace.
    void kill();
    // A stop was asked for and no lane has acted on it yet.
    bool stopPending() const { return stopPending_; }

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
    void encodeRow(int index);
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
    int next_ = 0;
    std::vector<int> underWay_;
    bool ended_ = false; // no further row starts: a stop was acted on, or the run was ended
    std::atomic<bool> stopPending_{false};

    std::atomic<bool> working_{false};
    std::atomic<bool> worked_{false};
    std::thread worker_;

    // The UI thread's own copy of what it has been told.
    QList<RowStatus> shown_;
    std::vector<RowOutcome> outcomes_;
};

} // namespace encoding
