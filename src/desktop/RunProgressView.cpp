// How far a run has got, shown in the status bar, the title and the launcher.
#include "desktop/RunProgressView.h"

#include "app/LarkwaveAppDelegate.h"
#include "desktop/ListSortModel.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>

namespace desktop {

namespace {

// Often enough for a time left that counts down, seldom enough to cost nothing.
constexpr int kTickMilliseconds = 1000;

} // namespace

RunProgressView::RunProgressView(LarkwaveAppDelegate& controller, QMainWindow& window, QTableView& table,
                                 QObject* parent)
    : QObject(parent),
      controller_(controller),
      window_(window),
      table_(table),
      label_(new QLabel(&window)),
      bar_(new QProgressBar(&window)),
      title_(window.windowTitle()),
      launcher_(QStringLiteral("application://larkwave.desktop"))
{
    label_->setObjectName(QStringLiteral("runStatus"));
    bar_->setObjectName(QStringLiteral("runProgress"));
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(160);
    bar_->hide();
    window.statusBar()->addWidget(label_, 1);
    window.statusBar()->addPermanentWidget(bar_);

    tick_.setInterval(kTickMilliseconds);
    connect(&tick_, &QTimer::timeout, this, &RunProgressView::refresh);

    QAbstractItemModel* model = table.model();
    connect(model, &QAbstractItemModel::dataChanged, this, &RunProgressView::scheduleRefresh);
    connect(model, &QAbstractItemModel::rowsInserted, this, &RunProgressView::listChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RunProgressView::listChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &RunProgressView::listChanged);
    refresh();
}

QString RunProgressView::text() const
{
    return label_->text();
}

void RunProgressView::noticeRunState()
{
    if (controller_.isConverting() != (phase_ == Phase::Running) || controller_.isPaused() != paused_)
        refresh();
}

void RunProgressView::scheduleRefresh()
{
    // A run with several encoders changes rows many times a second; one look per pass of the
    // event loop is enough.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        refreshPending_ = false;
        refresh();
    }, Qt::QueuedConnection);
}

void RunProgressView::listChanged()
{
    // The summary of the last run stands until the list it summed up changes.
    if (phase_ == Phase::Finished)
        phase_ = Phase::Idle;
    scheduleRefresh();
}

void RunProgressView::refresh()
{
    const bool converting = controller_.isConverting();
    if (converting && phase_ != Phase::Running) {
        phase_ = Phase::Running;
        timeLeft_.start(now());
        followed_ = -1;
        tick_.start();
    } else if (!converting && phase_ == Phase::Running) {
        phase_ = Phase::Finished;
        tick_.stop();
    }

    const bool paused = phase_ == Phase::Running && controller_.isPaused();
    if (paused != paused_) {
        paused_ = paused;
        if (paused)
            timeLeft_.pause(now());
        else
            timeLeft_.resume(now());
    }

    BatchProgress progress = summarize(controller_.arrayData);
    progress.summary.removed = controller_.removedByLastRun();
    switch (phase_) {
    case Phase::Idle:
        label_->setText(idleText(progress));
        break;
    case Phase::Running: {
        const std::optional<std::chrono::seconds> left = timeLeft_.estimate(progress.fraction, now());
        label_->setText(paused ? pausedText(progress, left) : runningText(progress, left));
        follow(progress);
        break;
    }
    case Phase::Finished:
        label_->setText(finishedText(progress));
        break;
    }

    const bool running = phase_ == Phase::Running;
    bar_->setVisible(running);
    bar_->setValue(wholePercent(progress.fraction));
    const QString percent = QStringLiteral("%1 %").arg(wholePercent(progress.fraction));
    window_.setWindowTitle(!running ? title_
                           : paused ? QStringLiteral("%1, paused — %2").arg(percent, title_)
                                    : QStringLiteral("%1 — %2").arg(percent, title_));
    launcher_.update(progress.fraction, running);
}

bool RunProgressView::isRowInView(int row) const
{
    const QAbstractItemModel* model = table_.model();
    if (row < 0 || row >= model->rowCount())
        return false;
    return table_.viewport()->rect().intersects(table_.visualRect(viewIndexOfListRow(*model, row)));
}

void RunProgressView::follow(const BatchProgress& progress)
{
    const int target = progress.firstConverting;
    if (target < 0 || target == followed_)
        return;
    // The list follows the run for as long as the user keeps the run in view: someone who has
    // scrolled elsewhere is left where they are, until they scroll back to it.
    if (followed_ < 0 || isRowInView(followed_) || isRowInView(target)) {
        const QAbstractItemModel* model = table_.model();
        table_.scrollTo(viewIndexOfListRow(*model, progress.lastConverting));
        table_.scrollTo(viewIndexOfListRow(*model, target));
    }
    followed_ = target;
}

} // namespace desktop
