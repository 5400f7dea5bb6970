// The conversion run: rows handed out in list order to the lanes, each row through its steps, and every change told on the UI thread.
#include "encoding/run/Run.h"

#include "encoding/engines/ProgressReader.h"
#include "encoding/run/ShortSource.h"
#include "platform/MainThread.h"

#include <QFile>
#include <QObject>

#include <algorithm>
#include <cstring>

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
        if (messages.firstWriteError().isEmpty())
            return RowStatus::successful(
                joinedWarning(shortSourceWarning(endedAt, durationSeconds), messages.mostTellingProblem()));
        const QString reason = failureReason(messages.lines());
        return RowStatus::failed(reason.isEmpty() ? messages.firstWriteError() : reason);
    }
    if (ending.stopped)
        return RowStatus::failed(QStringLiteral("stopped"));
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
    Reservation reservation;
    std::unique_ptr<Engine> engine; // made when the row is handed out, gone once it has ended
    EncoderMessages messages;       // the lane's alone
    int shownPercent = -1;
    std::optional<double> endedAt;  // the encoder's last running time; the lane's alone
};

class Run::RowEvents : public EngineEvents {
public:
    RowEvents(Run& run, int index) : run_(run), index_(index), row_(*run.rows_[static_cast<size_t>(index)]) {}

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
    shown_ = QList<RowStatus>(setup_.rows.size());
    outcomes_.resize(static_cast<size_t>(setup_.rows.size()));
}

Run::~Run()
{
    kill();
    wait();
    // Hand-overs still queued go with their context.
    context_.reset();
}

void Run::start()
{
    working_ = true;
    worker_ = std::thread([this] { work(); });
}

void Run::work()
{
    if (worked_.exchange(true))
        return;
    working_ = true;
    // No more lanes than rows: a lane without a row would only start and end.
    const int lanes = static_cast<int>(std::clamp<qsizetype>(setup_.lanes, 1, std::max<qsizetype>(rows_.size(), 1)));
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
        endedEarly = ended_;
    }
    platform::performOnMainThread(context_.get(), [this, endedEarly] {
        RunSummary summary;
        for (const RowStatus& status : std::as_const(shown_))
            summary.add(status);
        summary.stopped = endedEarly && summary.waiting > 0;
        observer_.runEnded(summary);
    });
    working_ = false;
}

void Run::runLane()
{
    const int lanes = std::max(setup_.lanes, 1);
    for (;;) {
        int index = 0;
        {
            std::lock_guard lock(handOut_);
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
            RowState& row = *rows_[static_cast<size_t>(index)];
            // Before anything slow, so that names follow the list's order and not the lanes' timing.
            row.reservation = setup_.steps.reserve(row.row);
            row.engine = setup_.makeEngine();
            underWay_.push_back(index);
        }
        if (setup_.steps.foresee) {
            const int last = std::min(index + lanes, static_cast<int>(rows_.size()) - 1);
            for (int ahead = index + 1; ahead <= last; ++ahead)
                setup_.steps.foresee(rows_[static_cast<size_t>(ahead)]->row);
        }
        encodeRow(index);
        std::unique_ptr<Engine> finished;
        {
            std::lock_guard lock(handOut_);
            std::erase(underWay_, index);
            // A finished row keeps data only: its engine (and the encoder's pipes, eventfd and
            // pidfd with it) goes now, not at the end of the run, so descriptors and threads stay
            // flat over a run of any length. Taken out under the lock, which stop and kill hold
            // while they reach the engines under way; destroyed outside it.
            finished = std::move(rows_[static_cast<size_t>(index)]->engine);
        }
    }
}

void Run::encodeRow(int index)
{
    RowState& row = *rows_[static_cast<size_t>(index)];
    const Reservation& reservation = row.reservation;
    if (reservation.error != 0) {
        tellEnd(index, RowStatus::failed(QStringLiteral("cannot create the output file: ") + systemError(reservation.error)),
                {});
        return;
    }
    if (reservation.skipped) {
        tellEnd(index, reservation.busy ? RowStatus::skippedAsBusy() : RowStatus::skipped(), {reservation.outputPath, {}});
        return;
    }

    EngineJob job;
    job.sourcePath = row.row.sourcePath;
    job.partialPath = reservation.partialPath;
    job.settings = setup_.settings;
    job.durationSeconds = row.row.durationSeconds;
    if (setup_.steps.prepare)
        job.metadata = setup_.steps.prepare(row.row);

    RowEvents events(*this, index);
    const Ending ending = row.engine->encode(job, events);
    RowStatus status = rowStatusOf(ending, row.messages, row.endedAt, row.row.durationSeconds);

    RowOutcome outcome;
    if (status.state == RowStatus::State::Successful && setup_.steps.afterSuccess) {
        const Finishing finished = setup_.steps.afterSuccess(row.row, reservation);
        if (!finished.failure.isEmpty())
            status = RowStatus::failed(finished.failure);
        else if (!finished.warning.isEmpty())
            status.warning += (status.warning.isEmpty() ? QString() : QStringLiteral("; ")) + finished.warning;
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
    tellEnd(index, std::move(status), std::move(outcome));
}

bool Run::stop()
{
    std::lock_guard lock(handOut_);
    if (ended_)
        return false;
    const bool working = std::any_of(underWay_.begin(), underWay_.end(), [this](int index) {
        return rows_[static_cast<size_t>(index)]->engine->isRunning();
    });
    if (!working)
        return false;
    // Rows between their hand-out and their engine's start are stopped too: they never start.
    stopPending_ = true;
    for (const int index : underWay_)
        rows_[static_cast<size_t>(index)]->engine->requestStop(setup_.grace);
    return true;
}

void Run::abort()
{
    std::lock_guard lock(handOut_);
    ended_ = true;
    for (const int index : underWay_)
        rows_[static_cast<size_t>(index)]->engine->requestStop(setup_.grace);
}

void Run::kill()
{
    std::lock_guard lock(handOut_);
    ended_ = true;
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
