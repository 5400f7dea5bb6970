// Shows how far a run has got where people look: the status bar (with an overall bar), the
// window title, the desktop's launcher; and keeps the row being converted in view.
#pragma once

#include "desktop/LauncherEntry.h"
#include "desktop/RunProgress.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class LarkwaveAppDelegate;
class QAbstractItemModel;
class QLabel;
class QMainWindow;
class QProgressBar;
class QTableView;

namespace desktop {

class RunProgressView : public QObject {
    Q_OBJECT
public:
    RunProgressView(LarkwaveAppDelegate& controller, QMainWindow& window, QTableView& table,
                    QObject* parent = nullptr);

    // Looks at the run's state again; cheap when nothing changed, so it may run at every event.
    void noticeRunState();
    // Shows the list and the run as they stand now.
    void refresh();

    QString text() const;

    // Where the time comes from, for tests that need it to pass at a pace of their own.
    std::function<TimeLeft::Clock::time_point()> now = [] { return TimeLeft::Clock::now(); };

private:
    enum class Phase { Idle, Running, Finished };

    void scheduleRefresh();
    void listChanged();
    void follow(const BatchProgress& progress);
    bool isRowInView(int row) const;

    LarkwaveAppDelegate& controller_;
    QMainWindow& window_;
    QTableView& table_;
    QLabel* label_;
    QProgressBar* bar_;
    QString title_;
    LauncherEntry launcher_;
    TimeLeft timeLeft_;
    QTimer tick_;
    Phase phase_ = Phase::Idle;
    bool paused_ = false;
    bool refreshPending_ = false;
    int followed_ = -1;
};

} // namespace desktop
