// The conversion run: Start and Stop, and the worker that encodes the rows one after another.
#include "app/LarkwaveAppDelegate.h"

#include "encoding/EncodingRow.h"
#include "encoding/FFmpegArguments.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/ListView.h"
#include "platform/PopUpButton.h"
#include "platform/Task.h"
#include "platform/Workspace.h"

#include <QFile>

#include <utility>

namespace {

// SIGTERM lets ffmpeg finish the file it writes; one that does not end by then is killed, so
// that the UI thread never waits for ever.
void stopTask(platform::Task& task)
{
    task.terminate();
    if (!task.waitUntilExit(LarkwaveAppDelegate::kStopGrace)) {
        task.kill();
        task.waitUntilExit(LarkwaveAppDelegate::kStopGrace);
    }
}

} // namespace

void LarkwaveAppDelegate::StartConvert()
{
    // Refused while a run is under way: isConverting is set here, before the worker exists, so a
    // second Start or a change of the list cannot slip in before the worker begins.
    if (isConverting() || arrayData.isEmpty())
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
    setIsConverting(true);
    workerRunning_ = true;
    worker_ = std::thread([this] {
        ThreadConvert();
        workerRunning_ = false;
    });
}

void LarkwaveAppDelegate::StopConvert()
{
    const std::shared_ptr<platform::Task> task = ffmpegTask.get();
    if (!task || !task->isRunning())
        return;
    setBStopConverting(true);
    stopTask(*task);
}

void LarkwaveAppDelegate::AbortConversion()
{
    bAbortConverting_ = true;
    // The worker looks at the flag before each row, but may have started one more encoder just
    // before it was set; that one is stopped too.
    while (workerRunning_) {
        const std::shared_ptr<platform::Task> task = ffmpegTask.get();
        if (task && task->isRunning()) {
            setBStopConverting(true);
            stopTask(*task);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    waitForWorker();
}

void LarkwaveAppDelegate::KillConversion(std::chrono::milliseconds cleanupWait)
{
    bAbortConverting_ = true;
    setBStopConverting(true);
    const auto deadline = std::chrono::steady_clock::now() + cleanupWait;
    // As in AbortConversion, the worker may have launched one more encoder just before the flag
    // was set; whatever encoder is current while the worker runs is killed.
    for (;;) {
        if (const std::shared_ptr<platform::Task> task = ffmpegTask.get(); task && task->isRunning())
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

void LarkwaveAppDelegate::ThreadConvert()
{
    setIsConverting(true);
    setBStopConverting(false);

    // The list does not change during a run, so the worker walks it without a lock.
    const QList<FileEntryPtr>& rows = arrayData;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (bAbortConverting_)
            break;
        if (bStopConverting()) {
            setBStopConverting(false);
            break;
        }
        EncodingRow row;
        row.index = static_cast<int>(index);
        row.entry = rows.at(index);
        row.item = row.entry->item();
        currentDic = row.entry;
        setCurItem(row.item);
        encodeRow(row);
    }

    performOnMainThread([this] {
        cbbCbrVbr->setEnabled(true);
        cbbChannel->setEnabled(true);
        cbbQuality->setEnabled(true);
        cbbSampleRate->setEnabled(true);
        setIsConverting(false);
        const std::unique_ptr<platform::Alert> alert = application->alertWithMessageText(
            QStringLiteral("Conversion finished!"), QStringLiteral("Yes"), QStringLiteral("No"), QString(),
            QStringLiteral("Conversion finished! Open the output folder?"));
        if (alert->runModal() == platform::Alert::kDefaultReturn)
            workspace->openFile(outputDir());
    });
}

void LarkwaveAppDelegate::encodeRow(EncodingRow& row)
{
    using Stream = platform::Task::Stream;

    const encoding::EncoderCommand command = PrepareFFmpegParam(row.entry->fileName());
    row.outputPath = command.outputPath;

    row.task = std::make_shared<platform::Task>();
    row.task->setLaunchPath(ffmpegBin());
    ffmpegTask.set(row.task);
    // The handlers belong to this row's pipes alone; they run only inside the wait below.
    row.task->setReadHandler(Stream::Output, [this, &row](const QByteArray& chunk) { readOutputC(row, chunk); });
    row.task->setReadHandler(Stream::Error, [this, &row](const QByteArray& chunk) { readError(row, chunk); });
    row.task->readInBackground(Stream::Output);
    row.task->readInBackground(Stream::Error);
    row.task->setArguments(command.arguments);

    // An encoder that cannot be started fails its row like one that fails.
    const bool launched = row.task->launch();
    if (launched)
        row.task->waitUntilExit();
    // What was still buffered at the exit has been handed to the handlers by now; nothing of
    // this row reaches them later.
    row.task->setReadHandler(Stream::Output, nullptr);
    row.task->setReadHandler(Stream::Error, nullptr);

    const bool succeeded = launched && row.task->terminationReason() == platform::Task::TerminationReason::Exit
                           && row.task->terminationStatus() == 0;
    if (!succeeded && encoding::isPathTaken(row.outputPath))
        QFile::remove(row.outputPath);
    showFinalStatus(row, succeeded ? RowStatus::successful() : RowStatus::failed({}));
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
    performOnMainThread([this, entry = row.entry, index = row.index, status = std::move(status), output] {
        entry->setRowStatus(status);
        entry->setOutputPath(output);
        tableView->reloadRow(index);
    });
}
