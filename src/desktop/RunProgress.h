// How far a batch has got, as the status bar, the window title and the launcher show it: the
// list summed up, the texts, and the rule for when a time left is worth showing.
#pragma once

#include "app/FileEntry.h"
#include "encoding/run/RunSummary.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace desktop {

struct BatchProgress {
    // The rows counted by status; a row no run has reached is waiting.
    encoding::RunSummary summary;
    qint64 totalSeconds = 0;
    // The rows being converted now, as list indexes; -1 when there are none.
    int firstConverting = -1;
    int lastConverting = -1;
    // 0 to 1, each row weighed by its duration: a finished row counts whole, a row being
    // converted by its own percentage.
    double fraction = 0;
};

BatchProgress summarize(const QList<FileEntryPtr>& rows);

// "12 files · 1:23:45"; nothing for an empty list.
QString idleText(const BatchProgress& progress);
// "Converting 3 of 12 · 42 % · about 2 min left"; "Converting 3–6 of 12 · …" with several at once.
QString runningText(const BatchProgress& progress, std::optional<std::chrono::seconds> left);
// "Paused: converting 3 of 12 · 42 % · about 2 min left", the time left as it stood.
QString pausedText(const BatchProgress& progress, std::optional<std::chrono::seconds> left);
// "Finished: 11 converted, 300 skipped, 1 failed"; "Stopped: 5 converted, 1 failed, 1 stopped, 10
// not converted" when a stop ended rows midway or left rows unreached.
QString finishedText(const BatchProgress& progress);
// The whole percentage of fraction, as the texts and the window title show it.
int wholePercent(double fraction);
// "less than a minute left", "about 2 min left", "about 1 h 5 min left".
QString timeLeftText(std::chrono::seconds left);

// The time left from the run's pace so far, once that pace says something: not before kSteadyAfter
// has passed unless kSteadyFraction of the batch is done (and never in the first kFloor), so
// that the first report of an encoder, which comes in a burst, never gives a wild guess.
class TimeLeft {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSteadyAfter{5};
    static constexpr double kSteadyFraction = 0.05;
    static constexpr std::chrono::seconds kFloor{1};

    void start(Clock::time_point now)
    {
        start_ = now;
        held_ = Clock::duration::zero();
        pausedAt_.reset();
    }
    // The time between pause() and resume() is no part of the pace.
    void pause(Clock::time_point now)
    {
        if (!pausedAt_)
            pausedAt_ = now;
    }
    void resume(Clock::time_point now)
    {
        if (pausedAt_)
            held_ += now - *pausedAt_;
        pausedAt_.reset();
    }
    std::optional<std::chrono::seconds> estimate(double fraction, Clock::time_point now) const;

private:
    Clock::time_point start_{};
    Clock::duration held_{};
    std::optional<Clock::time_point> pausedAt_;
};

} // namespace desktop
