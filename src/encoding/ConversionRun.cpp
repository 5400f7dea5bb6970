// The conversion run: Start and Stop, and the worker whose lanes encode the rows, one per lane at a time.
#include "app/LarkwaveAppDelegate.h"

#include "encoding/EncodingRow.h"
#include "encoding/FFmpegArguments.h"
#include "encoding/Id3Comment.h"
#include "encoding/OutputReservation.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/ListView.h"
#include "platform/PopUpButton.h"
#include "platform/Task.h"
#include "platform/Workspace.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

QString systemError(int error)
{
    const char* text = ::strerrordesc_np(error);
    return text ? QString::fromUtf8(text) : QStringLiteral("error %1").arg(error);
}

// What an encoder's ending says when its messages say nothing.
QString endingOf(const platform::Task& task)
{
    if (task.terminationReason() == platform::Task::TerminationReason::UncaughtSignal) {
        const char* name = ::sigabbrev_np(task.terminationStatus());
        return QStringLiteral("the encoder was killed by SIG%1")
            .arg(name ? QString::fromLatin1(name) : QString::number(task.terminationStatus()));
    }
    return QStringLiteral("the encoder exited with status %1").arg(task.terminationStatus());
}

} // namespace

void LarkwaveAppDelegate::StartConvert()
{
    // Refused while a run is under way: isConverting is set here, before the worker exists, so a
    // second Start or a change of the list cannot slip in before the worker begins.
    if (isConverting() || arrayData.isEmpty())
        return;
    // A batch being added owns the list; a folder no row could write into fails nothing but the Start.
    if (isAdding() || !outputDirUsable())
        return;
    // A worker left from the last run has handed everything over; only its ending is left.
    waitForWorker();

    for (const FileEntryPtr& entry : std::as_const(arrayData)) {
        entry->setRowStatus(RowStatus{});
        entry->setOutputPath({});
        entry->setEncoderOutput({});
    }
    cbbCbrVbr->setEnabled(false);
    cbbChannel->setEnabled(false);
    cbbQuality->setEnabled(false);
    cbbSampleRate->setEnabled(false);

    bAbortConverting_ = false;
    {
        std::lock_guard lock(lanesMutex_);
        nextRow_ = 0;
    }
    // No more lanes than rows: a lane without a row would only start and end.
    const int lanes = static_cast<int>(std::min<qsizetype>(simultaneousConversions(), arrayData.size()));
    runLanes_ = lanes;
    setIsConverting(true);
    workerRunning_ = true;
    worker_ = std::thread([this, lanes] {
        setIsConverting(true);
        setBStopConverting(false);
        // One thread per lane: each encoder is launched by a thread that waits for it, as the
        // kernel's parent-death signal follows the thread. With one lane the worker is the lane.
        if (lanes == 1) {
            ThreadConvert();
        } else {
            std::vector<std::thread> threads;
            for (int lane = 0; lane < lanes; ++lane)
                threads.emplace_back([this] { runLane(); });
            for (std::thread& thread : threads)
                thread.join();
            endOfRun();
        }
        workerRunning_ = false;
    });
}

void LarkwaveAppDelegate::ThreadConvert()
{
    setIsConverting(true);
    setBStopConverting(false);
    runLane();
    endOfRun();
}

std::vector<std::shared_ptr<platform::Task>> LarkwaveAppDelegate::stopRows(bool onlyIfRunning)
{
    std::vector<std::shared_ptr<platform::Task>> running;
    std::lock_guard lock(lanesMutex_);
    for (const std::shared_ptr<RowControl>& control : activeRows_) {
        std::lock_guard rowLock(control->mutex);
        if (control->task && control->task->isRunning())
            running.push_back(control->task);
    }
    if (onlyIfRunning && running.empty())
        return running;
    // Rows between their start and their launch are marked too: they never launch.
    for (const std::shared_ptr<RowControl>& control : activeRows_) {
        std::lock_guard rowLock(control->mutex);
        control->stopped = true;
    }
    setBStopConverting(true);
    return running;
}

void LarkwaveAppDelegate::stopTasks(const std::vector<std::shared_ptr<platform::Task>>& tasks)
{
    // SIGTERM lets ffmpeg finish the file it writes; one that does not end by then is killed, so
    // that the UI thread never waits for ever.
    for (const std::shared_ptr<platform::Task>& task : tasks)
        task->terminate();
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };
    for (const std::shared_ptr<platform::Task>& task : tasks) {
        if (!task->waitUntilExit(left()))
            task->kill();
    }
    for (const std::shared_ptr<platform::Task>& task : tasks)
        task->waitUntilExit(kStopGrace);
}

void LarkwaveAppDelegate::StopConvert()
{
    stopTasks(stopRows(true));
}

void LarkwaveAppDelegate::AbortConversion()
{
    bAbortConverting_ = true;
    // A lane may have been about to start a row as the flag was set; that one is stopped too.
    while (workerRunning_) {
        const std::vector<std::shared_ptr<platform::Task>> tasks = stopRows(false);
        if (!tasks.empty())
            stopTasks(tasks);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waitForWorker();
}

void LarkwaveAppDelegate::KillConversion(std::chrono::milliseconds cleanupWait)
{
    bAbortConverting_ = true;
    const auto deadline = std::chrono::steady_clock::now() + cleanupWait;
    // As in AbortConversion, a lane may have launched one more encoder just before the flag was
    // set; whatever encoder runs while the worker does is killed.
    for (;;) {
        for (const std::shared_ptr<platform::Task>& task : stopRows(false))
            task->kill();
        if (!workerRunning_ || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LarkwaveAppDelegate::waitForWorker()
{
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

void LarkwaveAppDelegate::runLane()
{
    // The list does not change during a run, so the lanes walk it without a lock.
    const QList<FileEntryPtr>& rows = arrayData;
    for (;;) {
        EncodingRow row;
        {
            std::lock_guard lock(lanesMutex_);
            if (bAbortConverting_)
                return;
            if (bStopConverting()) {
                // Acted on once, for every lane: none starts another row.
                setBStopConverting(false);
                bAbortConverting_ = true;
                return;
            }
            if (nextRow_ >= rows.size())
                return;
            row.index = static_cast<int>(nextRow_++);
            row.entry = rows.at(row.index);
            row.item = row.entry->item();
            currentDic = row.entry;
            setCurItem(row.item);
            activeRows_.push_back(row.control);
        }
        describeAhead(row.index);
        encodeRow(row);
        std::lock_guard lock(lanesMutex_);
        std::erase(activeRows_, row.control);
    }
}

void LarkwaveAppDelegate::encodeRow(EncodingRow& row)
{
    using Stream = platform::Task::Stream;

    row.baseName = encoding::baseName(row.entry->fileName());
    const encoding::EncoderCommand command = PrepareFFmpegParam(row.entry->fileName());
    if (command.error != 0) {
        showFinalStatus(row, RowStatus::failed(QStringLiteral("cannot create the output file: ")
                                               + systemError(command.error)));
        return;
    }
    row.outputPath = command.outputPath;
    row.partialPath = command.partialPath;
    // The folder the name was reserved in, whatever the output folder has become since.
    row.outputDir = command.outputPath.left(command.outputPath.lastIndexOf(QLatin1Char('/')));

    row.task = std::make_shared<platform::Task>();
    row.task->setLaunchPath(ffmpegBin());
    // The handlers belong to this row's pipes alone; they run only inside the wait below.
    row.task->setReadHandler(Stream::Output, [this, &row](const QByteArray& chunk) { readOutputC(row, chunk); });
    row.task->setReadHandler(Stream::Error, [this, &row](const QByteArray& chunk) { readError(row, chunk); });
    row.task->readInBackground(Stream::Output);
    row.task->readInBackground(Stream::Error);
    row.task->setArguments(command.arguments);

    bool launched = false;
    bool stoppedBeforeLaunch = false;
    {
        std::lock_guard lock(row.control->mutex);
        stoppedBeforeLaunch = row.control->stopped;
        if (!stoppedBeforeLaunch) {
            // An encoder that cannot be started fails its row like one that fails.
            launched = row.task->launch();
            row.control->task = row.task;
            ffmpegTask.set(row.task);
        }
    }
    if (launched)
        row.task->waitUntilExit();
    // What was still buffered at the exit has been handed to the handlers by now; nothing of
    // this row reaches them later.
    row.task->setReadHandler(Stream::Output, nullptr);
    row.task->setReadHandler(Stream::Error, nullptr);

    bool stopped = false;
    {
        std::lock_guard lock(row.control->mutex);
        stopped = row.control->stopped;
    }
    const bool exitedZero = launched && row.task->terminationReason() == platform::Task::TerminationReason::Exit
                            && row.task->terminationStatus() == 0;
    RowStatus status;
    // ffmpeg exits 0 after some failures to write, with the file cut short: not a success.
    const bool written = row.messages.firstWriteError().isEmpty();
    if (exitedZero && written) {
        // Best effort: without it the comment stays where the encoder put it, under TXXX.
        encoding::moveCommentsToComm(row.partialPath);
        const encoding::Placement placed = encoding::placeOutput(
            encoding::Reservation{row.outputPath, row.partialPath, 0}, row.outputDir, row.baseName);
        if (placed.error == 0) {
            row.outputPath = placed.outputPath;
            status = RowStatus::successful(row.messages.firstProblem());
        } else {
            status = RowStatus::failed(QStringLiteral("cannot name the output file: ") + systemError(placed.error));
        }
    } else if (exitedZero) {
        const QString reason = encoding::failureReason(row.messages.lines());
        status = RowStatus::failed(reason.isEmpty() ? row.messages.firstWriteError() : reason);
    } else if (stoppedBeforeLaunch || stopped) {
        status = RowStatus::failed(QStringLiteral("stopped"));
    } else if (!launched) {
        status = RowStatus::failed(QStringLiteral("cannot start the encoder: ") + systemError(row.task->launchError()));
    } else {
        const QString reason = encoding::failureReason(row.messages.lines());
        status = RowStatus::failed(reason.isEmpty() ? endingOf(*row.task) : reason);
    }
    // Only the row's own partial file goes; a file under a final name was never the encoder's.
    if (status.state == RowStatus::State::Failed)
        QFile::remove(row.partialPath);
    showFinalStatus(row, std::move(status));
}

void LarkwaveAppDelegate::showStatus(const EncodingRow& row, RowStatus status) const
{
    performOnMainThread([this, entry = row.entry, index = row.index, status = std::move(status)] {
        entry->setRowStatus(status);
        tableView->reloadRow(index);
    });
}

void LarkwaveAppDelegate::showFinalStatus(const EncodingRow& row, RowStatus status) const
{
    const QString output = status.state == RowStatus::State::Successful ? row.outputPath : QString();
    const QString messages = row.messages.lines().join(QLatin1Char('\n'));
    performOnMainThread([this, entry = row.entry, index = row.index, status = std::move(status), output, messages] {
        entry->setRowStatus(status);
        entry->setOutputPath(output);
        entry->setEncoderOutput(messages);
        tableView->reloadRow(index);
    });
}

void LarkwaveAppDelegate::endOfRun()
{
    performOnMainThread([this] {
        cbbCbrVbr->setEnabled(true);
        cbbChannel->setEnabled(true);
        cbbQuality->setEnabled(true);
        cbbSampleRate->setEnabled(true);
        setIsConverting(false);
        OfferOutputFolder();
    });
}
