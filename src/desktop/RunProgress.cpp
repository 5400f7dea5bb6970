// How far a batch has got, and the texts that say so.
#include "desktop/RunProgress.h"

#include "app/ItemFile.h"
#include "desktop/ConversionTableModel.h"
#include "encoding/run/RowStatus.h"

#include <algorithm>
#include <cmath>

namespace desktop {

BatchProgress summarize(const QList<FileEntryPtr>& rows)
{
    BatchProgress progress;
    double weightDone = 0;
    double weightAll = 0;
    for (int index = 0; index < rows.size(); ++index) {
        const FileEntry& entry = *rows.at(index);
        const qint64 seconds = entry.item() ? std::max<qint64>(entry.item()->nLength(), 0) : 0;
        progress.totalSeconds += seconds;
        // A row of no known length still counts a little, so a list of such rows moves too.
        const double weight = static_cast<double>(std::max<qint64>(seconds, 1));
        weightAll += weight;

        const RowStatus status = entry.rowStatus().value_or(RowStatus{});
        progress.summary.add(status);
        if (status.state == RowStatus::State::Converting) {
            if (progress.firstConverting < 0)
                progress.firstConverting = index;
            progress.lastConverting = index;
            weightDone += weight * std::clamp(status.percent, 0, 100) / 100.0;
        } else if (status.isFinished()) {
            weightDone += weight;
        }
    }
    progress.fraction = weightAll > 0 ? std::clamp(weightDone / weightAll, 0.0, 1.0) : 0.0;
    return progress;
}

QString idleText(const BatchProgress& progress)
{
    const int rows = progress.summary.rows();
    if (rows == 0)
        return {};
    const QString files = rows == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(rows);
    return files + QStringLiteral(" · ") + ConversionTableModel::formatDuration(progress.totalSeconds);
}

int wholePercent(double fraction)
{
    // Rounded down: "100 %" only once everything is done.
    return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

QString runningText(const BatchProgress& progress, std::optional<std::chrono::seconds> left)
{
    const encoding::RunSummary& summary = progress.summary;
    QString rows;
    if (progress.firstConverting >= 0 && progress.lastConverting > progress.firstConverting) {
        rows = QStringLiteral("%1–%2").arg(progress.firstConverting + 1).arg(progress.lastConverting + 1);
    } else if (progress.firstConverting >= 0) {
        rows = QString::number(progress.firstConverting + 1);
    } else {
        // Between two rows: the next one in turn.
        rows = QString::number(
            std::min(summary.succeeded() + summary.failed + summary.stoppedRows + 1, std::max(summary.rows(), 1)));
    }
    QString text =
        QStringLiteral("Converting %1 of %2 · %3 %").arg(rows).arg(summary.rows()).arg(wholePercent(progress.fraction));
    if (left)
        text += QStringLiteral(" · ") + timeLeftText(*left);
    return text;
}

QString pausedText(const BatchProgress& progress, std::optional<std::chrono::seconds> left)
{
    QString running = runningText(progress, left);
    running[0] = running.at(0).toLower();
    return QStringLiteral("Paused: ") + running;
}

QString finishedText(const BatchProgress& progress)
{
    const encoding::RunSummary& summary = progress.summary;
    const bool stopped = summary.waiting > 0 || summary.stoppedRows > 0;
    QString text = (stopped ? QStringLiteral("Stopped: %1 converted") : QStringLiteral("Finished: %1 converted"))
                       .arg(summary.successful);
    if (summary.tagsUpdated > 0)
        text += QStringLiteral(", %1 tags updated").arg(summary.tagsUpdated);
    if (summary.moved > 0)
        text += QStringLiteral(", %1 moved").arg(summary.moved);
    if (summary.removed > 0)
        text += QStringLiteral(", %1 removed").arg(summary.removed);
    if (summary.skipped > 0)
        text += QStringLiteral(", %1 up to date").arg(summary.skipped);
    if (summary.failed > 0)
        text += QStringLiteral(", %1 failed").arg(summary.failed);
    if (summary.stoppedRows > 0)
        text += QStringLiteral(", %1 stopped").arg(summary.stoppedRows);
    if (summary.waiting > 0)
        text += QStringLiteral(", %1 not converted").arg(summary.waiting);
    return text;
}

QString timeLeftText(std::chrono::seconds left)
{
    const qint64 seconds = std::max<qint64>(left.count(), 0);
    if (seconds < 60)
        return QStringLiteral("less than a minute left");
    // Rounds to the nearest minute: 89 s gives 1, 90 s gives 2. From 3570 s this reaches 60, so
    // the text changes to "about 1 h left" and not "about 60 min left".
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QStringLiteral("about %1 h left").arg(hours);
    return QStringLiteral("about %1 h %2 min left").arg(hours).arg(rest);
}

std::optional<std::chrono::seconds> TimeLeft::estimate(double fraction, Clock::time_point now) const
{
    const auto elapsed = (pausedAt_ ? *pausedAt_ : now) - start_ - held_;
    if (fraction <= 0 || fraction >= 1 || elapsed < kFloor)
        return std::nullopt;
    if (elapsed < kSteadyAfter && fraction < kSteadyFraction)
        return std::nullopt;
    const double elapsedSeconds = std::chrono::duration<double>(elapsed).count();
    return std::chrono::seconds(static_cast<qint64>(std::llround(elapsedSeconds * (1 - fraction) / fraction)));
}

} // namespace desktop
