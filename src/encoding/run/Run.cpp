// The conversion run: rows handed out in list order to the lanes, each row through its steps, and every change told on the UI thread.
#include "encoding/run/Run.h"

#include "encoding/engines/ProgressReader.h"
#include "encoding/mirror/SourceCheck.h"
#include "encoding/run/ShortSource.h"
#include "platform/LibraryReader.h"
#include "platform/MainThread.h"

#include <QFile>
#include <QObject>

#include <algorithm>
#include <cstring>
#include <thread>

namespace encoding {

namespace {

QString systemError(int error)
{
    const char* text = ::strerrordesc_np(error);
    return text ? QString::fromUtf8(text) : QStringLiteral("error %1").arg(error);
}

QString signalName(int signal)
{
    const char* name = ::sigabbrev_np(signal);
    return name ? QStringLiteral("SIG") + QString::fromLatin1(name) : QString::number(signal);
}

} // namespace

RowStatus rowStatusOf(const Ending& ending, const EncoderMessages& messages, std::optional<double> endedAt,
                      qint64 durationSeconds)
{
    if (ending.how == Ending::How::Exited && ending.code == 0) {
        // ffmpeg exits 0 after some failures to write, with the file cut short: not a success.
        if (messages.firstWriteError().isEmpty()) {
            // The short source first, then the damage the encoder passed over.
            RowStatus status = RowStatus::successful(shortSourceWarning(endedAt, durationSeconds));
            status.warn(messages.mostTellingProblem());
            return status;
        }
        const QString reason = failureReason(messages.lines());
        return RowStatus::failed(reason.isEmpty() ? messages.firstWriteError() : reason);
    }
    if (ending.stopped)
        return RowStatus::stoppedMidway();
    if (ending.how == Ending::How::NotStarted)
        return RowStatus::failed(QStringLiteral("cannot start the encoder: ") + systemError(ending.error));
    // What the encoder said is worth more than how it ended.
    const QString reason = failureReason(messages.lines());
    switch (ending.how) {
    case Ending::How::Failed:
        if (!ending.message.isEmpty())
            return RowStatus::failed(ending.message);
        return RowStatus::failed(reason.isEmpty() ? QStringLiteral("the encoder failed") : reason);
    case Ending::How::Signalled:
        return RowStatus::failed(reason.isEmpty() ? QStringLiteral("the encoder was killed by ") + signalName(ending.code)
                                                  : reason);
    default:
        return RowStatus::failed(
            reason.isEmpty() ? QStringLiteral("the encoder exited with status %1").arg(ending.code) : reason);
    }
}

// Kept together so that every event names the row it belongs to, whichever rows the lanes are on.
struct Run::RowState {
    RunRow row;
    RowRead read;               // the lane's alone, or the worker's before the lanes start
    bool nameRead = false;      // readForName has been done, by the worker for every row
    QString nameReadFailure;    // why that read gave nothing
    Reservation reservation;
    std::unique_ptr<Engine> engine; // made when the row is handed out, gone once it has ended
    EncoderMessages messages;       // the lane's alone
    int shownPercent = -1;
    std::optional<double> endedAt;  // the encoder's last running time; the lane's alone
    QString digestFailure;          // why a digest read after the row's reads did not come back
};

class Run::RowEvents : public EngineEvents {
public:
    RowEvents(Run& run, int index, RowState& row) : run_(run), index_(index), row_(row) {}

    void progress(float seconds) override
    {
        row_.endedAt = seconds;
        const std::optional<int> percent = percentOf(seconds, row_.row.durationSeconds);
        // The same percentage again would only redraw the row for nothing.
        if (!percent || *percent == row_.shownPercent)
            return;
        row_.shownPercent = *percent;
        run_.tell(index_, RowStatus::converting(*percent));
    }

    void message(const QString& line) override { row_.messages.addLine(line); }

private:
    Run& run_;
    const int index_;
    RowState& row_;
};

Run::Run(RunSetup setup, RunObserver& observer)
    : setup_(std::move(setup)), observer_(observer), context_(std::make_unique<QObject>())
{
    rows_.reserve(static_cast<size_t>(setup_.rows.size()));
    for (const RunRow& row : setup_.rows) {
        rows_.push_back(std::make_unique<RowState>());
        rows_.back()->row = row;
    }
    named_.resize(static_cast<size_t>(setup_.rows.size()));
    shown_ = QList<RowStatus>(setup_.rows.size());
    outcomes_.resize(static_cast<size_t>(setup_.rows.size()));
    Q_ASSERT(!(setup_.rowsComing && setup_.steps.namesNeedEveryRow));
    rowsOpen_ = setup_.rowsComing;
}

void Run::addRow(RunRow row)
{
    auto state = std::make_unique<RowState>();
    state->row = std::move(row);
    // The UI thread's copies first: a lane may tell of the row as soon as it is in the list.
    shown_.append(RowStatus{});
    outcomes_.emplace_back();
    {
        std::lock_guard lock(handOut_);
        Q_ASSERT(rowsOpen_);
        rows_.push_back(std::move(state));
        named_.push_back(false);
    }
    laneTurn_.notify_all();
}

void Run::endRows()
{
    {
        std::lock_guard lock(handOut_);
        rowsOpen_ = false;
    }
    laneTurn_.notify_all();
}

Run::~Run()
{
    kill();
    wait();
    // Hand-overs still queued go with their context.
    context_.reset();
}

void Run::start(std::function<void()> body)
{
    working_ = true;
    worker_ = std::thread([this, body = std::move(body)] {
        if (body)
            body();
        else
            work();
    });
}

void Run::work()
{
    if (worked_.exchange(true))
        return;
    working_ = true;
    // The output folder as a whole, read before the first row: an abort or a kill ends the reading.
    if (setup_.steps.beforeRows)
        setup_.steps.beforeRows([this] { return halted_.load(); });
    if (setup_.steps.namesNeedEveryRow)
        readEveryName();
    // No more lanes than rows: a lane without a row would only start and end. Rows still to come
    // may need every lane.
    const int lanes = setup_.rowsComing
        ? std::max(setup_.lanes, 1)
        : static_cast<int>(std::clamp<qsizetype>(setup_.lanes, 1, std::max<qsizetype>(rows_.size(), 1)));
    // One thread per lane: each encoder is launched by a thread that waits for it, as the
    // kernel's parent-death signal follows the thread. With one lane the worker is the lane.
    if (lanes == 1) {
        runLane();
    } else {
        std::vector<std::thread> threads;
        for (int lane = 0; lane < lanes; ++lane)
            threads.emplace_back([this] { runLane(); });
        for (std::thread& thread : threads)
            thread.join();
    }
    bool endedEarly = false;
    {
        std::lock_guard lock(handOut_);
        endedEarly = ended_ || stopPending_ || next_ < static_cast<int>(rows_.size());
    }
    QStringList removed;
    if (setup_.steps.afterRows && !endedEarly) {
        // Every lane has ended, and no row comes after the end of the rows.
        QList<RunRow> rows;
        rows.reserve(static_cast<qsizetype>(rows_.size()));
        for (const std::unique_ptr<RowState>& row : rows_)
            rows.append(row->row);
        removed = setup_.steps.afterRows(rows);
    }
    platform::performOnMainThread(context_.get(), [this, endedEarly, removed] {
        for (const QString& path : removed)
            observer_.outputRemoved(path);
        RunSummary summary;
        for (const RowStatus& status : std::as_const(shown_))
            summary.add(status);
        summary.stopped = endedEarly && summary.waiting > 0;
        summary.removed = static_cast<int>(removed.size());
        observer_.runEnded(summary);
    });
    working_ = false;
}

void Run::readEveryName()
{
    if (!setup_.steps.readForName)
        return;
    platform::LibraryReader reader;
    std::vector<const RowRead*> reads;
    for (const std::unique_ptr<RowState>& state : rows_) {
        // A stop or an end meanwhile is seen by the lanes, which then start no row.
        if (halted_)
            return;
        RowState& row = *state;
        boundedRead(reader, row, row.nameReadFailure, [step = setup_.steps.readForName, source = row.row](RowRead& read) {
            step(source, read);
            return true;
        });
        row.nameRead = true;
        reads.push_back(&row.read);
    }
    if (setup_.steps.beforeNames)
        setup_.steps.beforeNames(setup_.rows, reads);
}

void Run::runLane()
{
    // The lane's reads of its rows' sources, one at a time, on a thread beside it.
    platform::LibraryReader reader;
    for (;;) {
        int index = 0;
        RowState* row = nullptr;
        {
            std::unique_lock lock(handOut_);
            // A pause holds the lane before its next row; a run whose rows are coming has it wait
            // for the next one.
            laneTurn_.wait(lock, [this] {
                return ended_ || stopPending_
                    || (!paused_ && (!rowsOpen_ || next_ < static_cast<int>(rows_.size())));
            });
            if (ended_)
                return;
            if (stopPending_) {
                // Acted on once, for every lane: none starts another row.
                stopPending_ = false;
                ended_ = true;
                return;
            }
            if (next_ >= static_cast<int>(rows_.size()))
                return;
            index = next_++;
            // Taken under the lock: rows added meanwhile may move the list's storage, never a row.
            row = rows_[static_cast<size_t>(index)].get();
            row->engine = setup_.makeEngine();
            underWay_.push_back(index);
        }
        runRow(reader, index, *row);
        std::unique_ptr<Engine> finished;
        {
            std::lock_guard lock(handOut_);
            std::erase(underWay_, index);
            // A finished row keeps data only: its engine (and the encoder's pipes, eventfd and
            // pidfd with it) goes now, not at the end of the run, so descriptors and threads stay
            // flat over a run of any length. Taken out under the lock, which stop and kill hold
            // while they reach the engines under way; destroyed outside it.
            finished = std::move(row->engine);
        }
    }
}

template <typename Read>
auto Run::boundedRead(platform::LibraryReader& reader, RowState& row, QString& failure, Read read)
    -> std::optional<std::invoke_result_t<Read&, RowRead&>>
{
    using Result = std::invoke_result_t<Read&, RowRead&>;
    if (halted_) {
        failure = QStringLiteral("stopped");
        return std::nullopt;
    }
    // The read works on a copy of what was read so far, handed back whole when it returns in
    // time; one left behind goes on writing the copy, which it shares.
    struct Slot {
        RowRead read;
        std::optional<Result> result;
    };
    const auto slot = std::make_shared<Slot>();
    slot->read = row.read;
    ++reading_;
    const platform::LibraryReader::Outcome outcome = reader.run(
        [slot, read = std::move(read)](const std::atomic<bool>&) mutable { slot->result = read(slot->read); },
        setup_.readTimeout, &halted_);
    --reading_;
    if (outcome != platform::LibraryReader::Outcome::Done) {
        failure = outcome == platform::LibraryReader::Outcome::TimedOut ? QStringLiteral("timed out reading it")
                                                                         : QStringLiteral("stopped");
        return std::nullopt;
    }
    row.read = std::move(slot->read);
    return std::move(slot->result);
}

void Run::boundDigests(platform::LibraryReader& reader, RowState& row)
{
    if (!row.read.source)
        return;
    // A digest the choice of name, the tag step or a re-tag asks for reads the whole source: it
    // is read as the row's other reads are, on the lane's reader, within the time limit, and
    // given up by a stop. Only the lane asks through the reader; a read already on a reader's
    // thread (a preparation left behind) reads at once.
    row.read.source->setBound([this, &reader, &row, lane = std::this_thread::get_id()](const std::function<void()>& read) {
        if (std::this_thread::get_id() != lane) {
            read();
            return true;
        }
        if (halted_) {
            row.digestFailure = QStringLiteral("stopped");
            return false;
        }
        ++reading_;
        const platform::LibraryReader::Outcome outcome =
            reader.run([read](const std::atomic<bool>&) { read(); }, setup_.readTimeout, &halted_);
        --reading_;
        if (outcome == platform::LibraryReader::Outcome::Done)
            return true;
        row.digestFailure = outcome == platform::LibraryReader::Outcome::TimedOut ? QStringLiteral("timed out reading it")
                                                                                   : QStringLiteral("stopped");
        return false;
    });
}

bool Run::waitToBeNamed(int index)
{
    std::unique_lock lock(handOut_);
    nameTurn_.wait(lock, [&] { return nextToName_ >= index || halted_; });
    return !halted_;
}

void Run::markNamed(int index)
{
    {
        std::lock_guard lock(handOut_);
        named_[static_cast<size_t>(index)] = true;
        while (nextToName_ < static_cast<int>(named_.size()) && named_[static_cast<size_t>(nextToName_)])
            ++nextToName_;
    }
    nameTurn_.notify_all();
}

void Run::haltLocked()
{
    // Set under the lock, so that a row about to wait for its turn to be named, or a lane for a
    // row, sees it or is woken.
    halted_ = true;
    nameTurn_.notify_all();
    laneTurn_.notify_all();
}

void Run::runRow(platform::LibraryReader& reader, int index, RowState& row)
{
    // Whatever becomes of the row, the rows after it are not kept from their names.
    struct NameTurn {
        Run& run;
        int index;
        bool passed = false;
        void pass()
        {
            if (!std::exchange(passed, true))
                run.markNamed(index);
        }
        ~NameTurn() { pass(); }
    } turn{*this, index};
    // A finished row keeps its outcome only: what was read of its source (its pictures) and the
    // encoder's messages, whose end the outcome carries, go.
    const auto end = [&](RowStatus status, RowOutcome outcome) {
        turn.pass();
        if (setup_.steps.ended) {
            const QString warning = setup_.steps.ended(row.row, row.read, status, outcome);
            if (!warning.isEmpty() && status.state == RowStatus::State::Successful)
                status.warn(warning);
        }
        row.read = {};
        row.messages = {};
        tellEnd(index, std::move(status), std::move(outcome));
    };

    // The name's read comes before the row's turn to be named, outside every lock, so that a slow
    // source holds up its own row and the names after it, never a Stop, a signal or the window.
    QString failure = row.nameReadFailure;
    if (!row.nameRead && setup_.steps.readForName) {
        boundedRead(reader, row, failure, [step = setup_.steps.readForName, source = row.row](RowRead& read) {
            step(source, read);
            return true;
        });
    }
    if (!failure.isEmpty())
        return end(RowStatus::failed(failure), {});
    boundDigests(reader, row);
    if (!waitToBeNamed(index))
        return end(RowStatus::failed(QStringLiteral("stopped")), {});
    row.reservation = setup_.steps.reserve(row.row, row.read);
    turn.pass();

    const Reservation& reservation = row.reservation;
    // A name chosen without a digest it asked for is no choice: nothing is written under it.
    if (!row.digestFailure.isEmpty()) {
        row.reservation.claim.remove();
        return end(RowStatus::failed(row.digestFailure), {});
    }
    if (reservation.error != 0)
        return end(RowStatus::failed(QStringLiteral("cannot create the output file: ") + systemError(reservation.error)), {});
    if (reservation.skipped)
        return end(reservation.busy ? RowStatus::skippedAsBusy() : RowStatus::skipped(), {reservation.outputPath, {}});
    if ((reservation.retag || !reservation.movedFrom.isEmpty()) && setup_.steps.update) {
        // Its reads bounded as any row's, then its MP3 brought up to date without an engine.
        if (setup_.steps.prepare
            && !boundedRead(reader, row, failure,
                            [step = setup_.steps.prepare, source = row.row](RowRead& read) {
                                step(source, read);
                                return true;
                            })) {
            row.reservation.claim.remove();
            return end(RowStatus::failed(failure), {});
        }
        RowStatus status = setup_.steps.update(row.row, row.read, reservation);
        if (!row.digestFailure.isEmpty())
            status = RowStatus::failed(row.digestFailure);
        // The partial file only held the name the MP3 was moved to.
        row.reservation.claim.remove();
        return end(status, {status.isSuccess() ? reservation.outputPath : QString(), {}});
    }

    if (row.row.durationSeconds <= 0 && setup_.steps.measure) {
        if (const std::optional<qint64> seconds = setup_.steps.measure(row.row))
            row.row.durationSeconds = *seconds;
    }
    EngineJob job;
    job.sourcePath = row.row.sourcePath;
    job.targetPath = reservation.partialPath;
    job.settings = setup_.settings;
    job.durationSeconds = row.row.durationSeconds;
    if (setup_.steps.prepare) {
        const bool read = boundedRead(reader, row, failure, [step = setup_.steps.prepare, source = row.row](RowRead& read) {
                              step(source, read);
                              return true;
                          }).has_value();
        if (!read) {
            row.reservation.claim.remove();
            return end(RowStatus::failed(failure), {});
        }
        job.streamIndex = row.read.streamIndex;
    }
    job.loudness = row.read.loudness;

    RowEvents events(*this, index, row);
    const Ending ending = row.engine->encode(job, events);
    RowStatus status = rowStatusOf(ending, row.messages, row.endedAt, row.row.durationSeconds);

    RowOutcome outcome;
    if (status.state == RowStatus::State::Successful && setup_.steps.afterSuccess) {
        const Finishing finished = setup_.steps.afterSuccess(row.row, row.read, reservation);
        // An MP3 without the record of its source would be taken for a stranger's by the next run.
        if (!row.digestFailure.isEmpty())
            status = RowStatus::failed(row.digestFailure);
        else if (!finished.failure.isEmpty())
            status = RowStatus::failed(finished.failure);
        else
            for (const QString& warning : finished.warnings)
                status.warn(warning);
    }
    if (status.state == RowStatus::State::Successful) {
        const Placement placed = setup_.steps.place(row.row, reservation);
        if (placed.error == 0)
            outcome.outputPath = placed.outputPath;
        else
            status = RowStatus::failed(QStringLiteral("cannot name the output file: ") + systemError(placed.error));
    }
    // Only the row's own partial file goes; a file under a final name was never the engine's.
    // Removed while still held, then let go either way: the row is done with its name.
    if (status.state == RowStatus::State::Failed)
        row.reservation.claim.remove();
    else
        row.reservation.claim.release();
    outcome.encoderOutput = row.messages.lines().join(QLatin1Char('\n'));
    end(std::move(status), std::move(outcome));
}

bool Run::stop()
{
    std::lock_guard lock(handOut_);
    if (ended_)
        return false;
    // A read of a source is work for a row as much as its encoder is: it may be the one thing a
    // row on a stalled network share is doing.
    const bool working = reading_ > 0 || std::any_of(underWay_.begin(), underWay_.end(), [this](int index) {
        return rows_[static_cast<size_t>(index)]->engine->isRunning();
    });
    // A run paused between two rows is held by nothing but the pause: the stop ends it there.
    if (!working && !paused_)
        return false;
    // Rows between their hand-out and their engine's start are stopped too: they never start.
    stopPending_ = true;
    haltLocked();
    for (const int index : underWay_)
        rows_[static_cast<size_t>(index)]->engine->requestStop(setup_.grace);
    return true;
}

void Run::pause(bool paused)
{
    std::lock_guard lock(handOut_);
    if (paused == paused_)
        return;
    paused_ = paused;
    for (const int index : underWay_)
        rows_[static_cast<size_t>(index)]->engine->setPaused(paused);
    laneTurn_.notify_all();
}

bool Run::isPaused() const
{
    std::lock_guard lock(handOut_);
    return paused_;
}

void Run::abort()
{
    std::lock_guard lock(handOut_);
    ended_ = true;
    haltLocked();
    for (const int index : underWay_)
        rows_[static_cast<size_t>(index)]->engine->requestStop(setup_.grace);
}

void Run::kill()
{
    std::lock_guard lock(handOut_);
    ended_ = true;
    haltLocked();
    for (const int index : underWay_)
        rows_[static_cast<size_t>(index)]->engine->requestStop(std::chrono::milliseconds(0));
}

void Run::wait()
{
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

RowOutcome Run::outcome(int index) const
{
    return index >= 0 && index < static_cast<int>(outcomes_.size()) ? outcomes_[static_cast<size_t>(index)] : RowOutcome{};
}

void Run::tell(int index, RowStatus status)
{
    platform::performOnMainThread(context_.get(), [this, index, status = std::move(status)] {
        shown_[index] = status;
        observer_.rowChanged(index, status);
    });
}

void Run::tellEnd(int index, RowStatus status, RowOutcome outcome)
{
    platform::performOnMainThread(context_.get(), [this, index, status = std::move(status), outcome = std::move(outcome)] {
        shown_[index] = status;
        outcomes_[static_cast<size_t>(index)] = outcome;
        observer_.rowChanged(index, status);
    });
}

} // namespace encoding
