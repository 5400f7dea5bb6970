// How far a run has got: the list summed up and its texts, the time-left rule, and the window
// that shows them (status bar, title, launcher) and follows the row being converted.
#include "GuiTestSupport.h"

#include "desktop/LauncherEntry.h"
#include "desktop/RunProgress.h"
#include "desktop/RunProgressView.h"
#include "encoding/run/RowStatus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableView>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using desktop::BatchProgress;
using State = RowStatus::State;

// A row with a given length and status. The path is made from the seconds, so rows of equal length
// share a path; these tests tell rows apart by their position.
FileEntryPtr entry(qint64 seconds, std::optional<RowStatus> status = std::nullopt)
{
    auto item = std::make_shared<ItemFile>();
    item->setNLength(seconds);
    auto made = std::make_shared<FileEntry>(QStringLiteral("/music/%1.wav").arg(seconds), item);
    if (status)
        made->setRowStatus(*status);
    return made;
}

// The tests named RunProgress call the summing and text functions directly and need no window.
TEST(RunProgress, RowsWeighByTheirDurations)
{
    // 60 s done, 120 s half done, 20 s not begun: (60 + 60) / 200.
    const BatchProgress progress = desktop::summarize(
        {entry(60, RowStatus::successful()), entry(120, RowStatus::converting(50)), entry(20, RowStatus{})});
    EXPECT_EQ(progress.summary.rows(), 3);
    EXPECT_EQ(progress.totalSeconds, 200);
    EXPECT_DOUBLE_EQ(progress.fraction, 0.6);
    // These are positions in the list counted from 0. They are the same here because one row is
    // converting; the texts add 1 to them for the reader.
    EXPECT_EQ(progress.firstConverting, 1);
    EXPECT_EQ(progress.lastConverting, 1);
    EXPECT_EQ(progress.summary.waiting, 1);

    // A failed row is done with as much as a successful one; a percentage past 100 counts as 100.
    EXPECT_DOUBLE_EQ(desktop::summarize({entry(10, RowStatus::failed("stopped")), entry(10, RowStatus::converting(250))}).fraction, 1.0);
    // Rows of no known length still move the total.
    EXPECT_DOUBLE_EQ(desktop::summarize({entry(0, RowStatus::successful()), entry(0)}).fraction, 0.5);
    // An empty list has neither rows nor seconds to divide by and has to give 0 instead of an
    // invalid number.
    EXPECT_DOUBLE_EQ(desktop::summarize({}).fraction, 0.0);
}

TEST(RunProgress, TheTextsOfEachPhase)
{
    // Each row lasts 60 s, so the rows weigh the same and the overall percentage is simply the
    // mean of theirs.
    const auto running = [](std::initializer_list<std::optional<RowStatus>> statuses) {
        QList<FileEntryPtr> rows;
        for (const std::optional<RowStatus>& status : statuses)
            rows.append(entry(60, status));
        return desktop::summarize(rows);
    };
    const RowStatus done = RowStatus::successful();
    const RowStatus waiting;

    EXPECT_EQ(desktop::idleText(desktop::summarize({entry(5)})), "1 file · 0:05");
    EXPECT_EQ(desktop::idleText(running({std::nullopt, std::nullopt})), "2 files · 2:00");
    // 3600 + 1425 = 5025 s, which is 1 h, 23 min and 45 s. Hours appear only once there are some,
    // and the minutes then take two digits.
    EXPECT_EQ(desktop::idleText(desktop::summarize({entry(3600), entry(1425)})), "2 files · 1:23:45");
    EXPECT_EQ(desktop::idleText(desktop::summarize({})), "");

    // (100 + 100 + 20 + 0) / 4 = 55 %. The number shown is the converting row's place in the list,
    // index 2 and so the third. Without an estimate the time-left part is dropped.
    EXPECT_EQ(desktop::runningText(running({done, done, RowStatus::converting(20), waiting}), std::nullopt),
              "Converting 3 of 4 · 55 %");
    // Two rows convert at once, so the text gives the range from the first to the last of them.
    // (100 + 0 + 0 + 0) / 4 = 25 %.
    EXPECT_EQ(desktop::runningText(running({done, RowStatus::converting(0), RowStatus::converting(0), waiting}), 125s),
              "Converting 2–3 of 4 · 25 % · about 2 min left");
    EXPECT_EQ(desktop::runningText(running({done, waiting}), std::nullopt), "Converting 2 of 2 · 50 %")
        << "between two rows, the next in turn";
    EXPECT_EQ(desktop::runningText(running({RowStatus::converting(99)}), std::nullopt), "Converting 1 of 1 · 99 %");

    EXPECT_EQ(desktop::finishedText(running({done, done})), "Finished: 2 converted");
    EXPECT_EQ(desktop::finishedText(running({done, RowStatus::failed("No space left on device")})),
              "Finished: 1 converted, 1 failed");
    // A stopped row turns the opening word from "Finished" into "Stopped", and rows still waiting
    // are then counted as not converted. Counts of zero are left out of the text.
    EXPECT_EQ(desktop::finishedText(running({done, RowStatus::stoppedMidway(), waiting, waiting})),
              "Stopped: 1 converted, 1 stopped, 2 not converted");
    QList<FileEntryPtr> stopped;
    // Rows 0 to 4 are done, row 5 failed, row 6 was stopped and rows 7 to 16 wait: 5 + 1 + 1 + 10
    // = 17.
    for (int i = 0; i < 17; ++i) {
        stopped.append(entry(60, i < 5 ? done : i == 5 ? RowStatus::failed("No such file or directory")
                                            : i == 6   ? RowStatus::stoppedMidway()
                                                       : waiting));
    }
    EXPECT_EQ(desktop::finishedText(desktop::summarize(stopped)), "Stopped: 5 converted, 1 failed, 1 stopped, 10 not converted")
        << "a stopped row is no failure";
    EXPECT_EQ(desktop::finishedText(running({done, RowStatus::stoppedMidway()})), "Stopped: 1 converted, 1 stopped")
        << "stopped in its last row";
    const RowStatus skipped = RowStatus::skipped();
    EXPECT_EQ(desktop::finishedText(running({done, skipped, skipped, RowStatus::failed("x")})),
              "Finished: 1 converted, 2 up to date, 1 failed");
    // Seven rows: three converted, two with new tags, one moved and one up to date. The text lists
    // the kinds in a fixed order, whatever their order in the list.
    desktop::BatchProgress mirrored = running({done, done, done, RowStatus::tagsUpdated(), RowStatus::tagsUpdated(),
                                                 RowStatus::moved(), skipped});
    // No row in this list stands for a removed file, so the count is set by hand after the rows
    // are summed up.
    mirrored.summary.removed = 4;
    EXPECT_EQ(desktop::finishedText(mirrored), "Finished: 3 converted, 2 tags updated, 1 moved, 4 removed, 1 up to date");
    // Two of three rows is 66.67 %, and the text says 66: percentages are cut down, not rounded.
    EXPECT_EQ(desktop::runningText(running({skipped, skipped, waiting}), std::nullopt), "Converting 3 of 3 · 66 %")
        << "a skipped row counts as done";
}

TEST(RunProgress, TimeLeftReadsRoundly)
{
    // Under a minute, negative values included, the text gives no number, so 59 s does not become
    // 1 min. From there minutes are rounded to the nearest: 155 s is 2.58 min and reads 3, 3569 s
    // is 59.48 min and reads 59. Zero minutes after a full hour are left out.
    const struct {
        std::chrono::seconds left;
        const char* text;
    } cases[] = {
        {0s, "less than a minute left"},  {59s, "less than a minute left"}, {60s, "about 1 min left"},
        {125s, "about 2 min left"},       {155s, "about 3 min left"},       {3569s, "about 59 min left"},
        {3600s, "about 1 h left"},        {3900s, "about 1 h 5 min left"},  {-5s, "less than a minute left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::timeLeftText(c.left), QLatin1String(c.text)) << c.left.count();
}

TEST(RunProgress, TimeLeftWaitsForASteadyPace)
{
    // The times are passed in, so the test makes them up from an arbitrary start and does not have
    // to wait.
    const desktop::TimeLeft::Clock::time_point start{};
    desktop::TimeLeft timeLeft;
    timeLeft.start(start);
    // The time left is the time used, times the part still to do, over the part done: 5 s × 0.99 /
    // 0.01 = 495 s, 2 s × 0.95 / 0.05 = 38 s, 60 s × 0.25 / 0.75 = 20 s. The other cases fall
    // short of what a steady pace needs, or have nothing done or nothing left.
    const struct {
        std::chrono::milliseconds elapsed;
        double fraction;
        std::optional<std::chrono::seconds> left;
    } cases[] = {
        {4900ms, 0.01, std::nullopt}, // a first burst of progress gives no guess yet
        {5s, 0.01, 495s},             // a few seconds in, the pace counts
        {500ms, 0.5, std::nullopt},   // never in the first moment, however far it got
        {2s, 0.05, 38s},              // 5 % done counts before the seconds have passed
        {2s, 0.04, std::nullopt},
        {10s, 0.0, std::nullopt},     // nothing done: no pace to go by
        {10s, 1.0, std::nullopt},     // everything done: nothing left to guess
        {60s, 0.75, 20s},
    };
    // The cases share one TimeLeft and their times jump back and forth, so an estimate must depend
    // on the start and its arguments and not on the estimate before it.
    for (const auto& c : cases) {
        EXPECT_EQ(timeLeft.estimate(c.fraction, start + c.elapsed), c.left)
            << c.elapsed.count() << " ms, " << c.fraction;
    }
}

TEST(RunProgress, TimeHeldByAPauseIsNoPartOfThePace)
{
    const desktop::TimeLeft::Clock::time_point start{};
    desktop::TimeLeft timeLeft;
    timeLeft.start(start);
    EXPECT_EQ(timeLeft.estimate(0.5, start + 60s), 60s);
    // From here the time used stands at 60 s. Asked 540 s later at the same fraction, the estimate
    // still gives 60 s × 0.5 / 0.5 = 60 s.
    timeLeft.pause(start + 60s);
    EXPECT_EQ(timeLeft.estimate(0.5, start + 600s), 60s) << "while paused it stands as it was";
    timeLeft.resume(start + 600s);
    // 630 s since the start less the 540 s paused leaves 90 s, and 90 × 0.25 / 0.75 = 30 s.
    // Counting the pause would give 210 s.
    EXPECT_EQ(timeLeft.estimate(0.75, start + 630s), 30s) << "90 s of work for 75 %, the pause left out";
    timeLeft.start(start + 700s);
    // Only the 10 s since the new start count: 10 × 0.5 / 0.5 = 10 s. A pause carried over from
    // the first run would make the time used negative.
    EXPECT_EQ(timeLeft.estimate(0.5, start + 710s), 10s) << "a new run starts with no pause";

    // (60 + 30 + 0) / 180 s = 50 %. The last row has no status at all and still counts towards the
    // total.
    QList<FileEntryPtr> rows{entry(60, RowStatus::successful()), entry(60, RowStatus::converting(50)), entry(60)};
    EXPECT_EQ(desktop::pausedText(desktop::summarize(rows), 125s), "Paused: converting 2 of 3 · 50 % · about 2 min left");
}

// Most of these tests play the run themselves: they raise the controller's converting flag, hand
// over row statuses through show() and lower the flag again. What is checked is how the window
// follows.
class RunProgressWindowTest : public test::WindowTest {
protected:
    QTableView& table() const { return child<QTableView>("tableView"); }
    desktop::RunProgressView& view() const { return layout->runProgress(); }
    QString statusText() const { return child<QLabel>("runStatus").text(); }

    // Unlike show(), this does not tell the table. The caller reloads it once after adding its
    // rows, which matters for a list of 200.
    FileEntryPtr append(qint64 seconds)
    {
        FileEntryPtr added = entry(seconds);
        controller().arrayData.append(added);
        return added;
    }
    // A row's status as the run hands it over.
    void show(int row, RowStatus status)
    {
        // The entry is changed first and its row reloaded after, so what the reload reads is the
        // new status.
        controller().arrayData[row]->setRowStatus(std::move(status));
        layout->tableView().reloadRow(row);
        test::drainEvents();
    }
};

TEST_F(RunProgressWindowTest, TheStatusBarAndTitleFollowARunAndItsSummaryStaysUntilTheListChanges)
{
    append(60);
    append(180);
    layout->tableView().reloadData();
    test::drainEvents();
    EXPECT_EQ(statusText(), "2 files · 4:00");
    EXPECT_EQ(mainWindow().windowTitle(), "Larkwave");

    controller().setIsConverting(true);
    show(0, RowStatus::converting(50));
    // The loop is left to wait here, not just drained, so that work put off until the application
    // is idle is also done before the texts are read.
    test::spinEventLoop();
    // 30 of 240 s is 12.5 %, shown as 12. Status text, title and progress bar must agree on the
    // same cut number.
    EXPECT_EQ(statusText(), "Converting 1 of 2 · 12 %");
    EXPECT_EQ(mainWindow().windowTitle(), "12 % — Larkwave");
    EXPECT_TRUE(child<QProgressBar>("runProgress").isVisible());
    EXPECT_EQ(child<QProgressBar>("runProgress").value(), 12);

    show(0, RowStatus::successful());
    show(1, RowStatus::converting(50));
    // The finished 60 s and half of the 180 s make 150 of 240 s, 62.5 %, shown as 62.
    EXPECT_EQ(statusText(), "Converting 2 of 2 · 62 %");
    show(1, RowStatus::failed("No space left on device"));
    // The rows have all ended by now, but the closing summary is expected only once the flag is
    // down.
    controller().setIsConverting(false);
    test::spinEventLoop();
    EXPECT_EQ(statusText(), "Finished: 1 converted, 1 failed");
    EXPECT_EQ(mainWindow().windowTitle(), "Larkwave");
    EXPECT_FALSE(child<QProgressBar>("runProgress").isVisible());

    // A redraw of a row is no change of the list; a file added is.
    layout->tableView().reloadData();
    test::drainEvents();
    EXPECT_EQ(statusText(), "Finished: 1 converted, 1 failed");
    append(5);
    layout->tableView().reloadData();
    test::drainEvents();
    // The new row makes the list a different one, so the run's summary gives way to the idle text:
    // 60 + 180 + 5 = 245 s, or 4:05.
    EXPECT_EQ(statusText(), "3 files · 4:05");
}

TEST_F(RunProgressWindowTest, TheListKeepsTheConvertingRowInViewUnlessTheUserScrolledAway)
{
    // Two hundred rows in a window 450 pixels high, so rows 150 and beyond are out of view until
    // the list scrolls to them.
    for (int i = 0; i < 200; ++i)
        append(10);
    layout->tableView().reloadData();
    mainWindow().resize(700, 450);
    test::drainEvents();
    // A row counts as in view only when the whole of its first cell is inside the viewport; one
    // cut off at an edge does not.
    const auto inView = [this](int row) {
        return table().viewport()->rect().contains(table().visualRect(table().model()->index(row, 0)));
    };

    controller().setIsConverting(true);
    show(150, RowStatus::converting(0));
    EXPECT_TRUE(inView(150)) << "the list went to the row being converted";
    show(150, RowStatus::successful());
    show(151, RowStatus::converting(0));
    EXPECT_TRUE(inView(151)) << "and follows it to the next";

    table().scrollToTop();
    show(151, RowStatus::successful());
    // Row 151 was out of view when the run moved on to row 152, and that is how the list knows the
    // user has scrolled away.
    show(152, RowStatus::converting(0));
    EXPECT_TRUE(inView(0)) << "the user's scrolling stands";
    EXPECT_FALSE(inView(152));

    // Bringing the converting row back into view is enough to take up the following again. The
    // next row is 160, not 153, so the list really has to scroll to show it.
    table().scrollTo(table().model()->index(152, 0));
    show(152, RowStatus::successful());
    show(160, RowStatus::converting(0));
    EXPECT_TRUE(inView(160)) << "back at the run, the list follows it again";
    controller().setIsConverting(false);
}

TEST_F(RunProgressWindowTest, TheTimeLeftComesOnceThePaceOfARealRunIsSteady)
{
    // The length of the file is read by the real tool, while the encoder is scripted so that its
    // progress stands still where the test wants it.
    env.useRealTool(QStringLiteral("mediainfo"));
    env.useFakeTool(QStringLiteral("ffmpeg"));
    // The file does not exist yet. The scripted encoder waits for it, so the run stays at 1 %
    // until the test creates it.
    const QString gate = env.root() + "/gate";
    // 1 s of a 100 s file reported at once, then nothing more: 1 % after a burst.
    env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("err size=N/A time=00:00:01.00 bitrate=N/A\\r\nwait-for %1\nwrite").arg(gate));
    // The layout and its controller are made anew after the tools and the script are set, so that
    // the run uses them.
    restart();
    controller().AddSourceFiles({test::generateAudio(env.root() + "/media/a.wav", 100)}, false);
    ASSERT_EQ(controller().arrayData.size(), 1);
    // Set up before the run starts: a message box runs a modal loop of its own, and without
    // something to dismiss it from inside, the test would hang there.
    test::onNextModal<QMessageBox>([](QMessageBox& box) { box.reject(); });

    // Taken before the action is triggered and compared after the text has appeared, so elapsed
    // covers at least the time the window itself has counted.
    const auto started = std::chrono::steady_clock::now();
    child<QAction>("actionStartConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return statusText().startsWith("Converting 1 of 1 · 1 %"); }))
        << statusText().toStdString();
    EXPECT_FALSE(statusText().contains("left")) << "no guess from the first burst";

    // After the few seconds, the pace so far: 1 % in about 5 s leaves about 8 minutes, and more
    // the longer the encoder stays at 1 %.
    const QRegularExpression steady(QStringLiteral("^Converting 1 of 1 · 1 % · about (\\d+) min left$"));
    QRegularExpressionMatch match;
    // The match is kept by the lambda, so the minutes checked below come from the very text that
    // ended the wait and not from a later one.
    ASSERT_TRUE(test::waitUntil([&] { return (match = steady.match(statusText())).hasMatch(); }, 15s))
        << statusText().toStdString();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(elapsed, 5.0) << "shown before the pace was steady";
    // At 5 s the estimate is 5 × 99 = 495 s, 8.25 min, which reads 8.
    EXPECT_GE(match.captured(1).toInt(), 8);
    // At 1 % the time left is 99 times the time used. The 1 added leaves room for rounding up:
    // after 5.2 s it is 8.58 min, which reads 9, while the cast alone would give 8.
    EXPECT_LE(match.captured(1).toInt(), static_cast<int>(elapsed * 99 / 60) + 1);

    // Opening the file for writing creates it, and the temporary closes it at once. That lets the
    // encoder write its output and end.
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::waitUntil([&] { return !controller().isConverting(); }));
    test::spinEventLoop();
    EXPECT_EQ(statusText(), "Finished: 1 converted");
}

class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> updates;
    QStringList apps;
public slots:
    // The slot is named as text in the SLOT() macro below and looked up at run time, so its name
    // and parameter types must match that text exactly.
    void update(const QString& app, const QVariantMap& properties)
    {
        apps.append(app);
        updates.append(properties);
    }
};

TEST_F(RunProgressWindowTest, TheLauncherShowsTheProgressOverTheSessionBus)
{
    test::SessionBus bus(env);
    ASSERT_TRUE(bus.isRunning());
    // The listener has its own connection to the test's bus, so it receives what really went over
    // the daemon.
    QDBusConnection listening = QDBusConnection::connectToBus(bus.address(), QStringLiteral("launcher-listener"));
    ASSERT_TRUE(listening.isConnected());
    LauncherListener listener;
    // The empty service and path accept the signal from any sender, so the test does not depend on
    // the object path the window uses.
    ASSERT_TRUE(listening.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                  QStringLiteral("Update"), &listener, SLOT(update(QString,QVariantMap))));

    append(100);
    layout->tableView().reloadData();
    controller().setIsConverting(true);
    show(0, RowStatus::converting(40));
    ASSERT_TRUE(test::waitUntil([&] { return !listener.updates.isEmpty(); }, 10s));
    EXPECT_EQ(listener.apps.first(), "application://larkwave.desktop");
    // The launcher is given a fraction from 0 to 1, not a percentage: 40 of 100 s is 0.4.
    EXPECT_DOUBLE_EQ(listener.updates.last().value("progress").toDouble(), 0.4);
    EXPECT_TRUE(listener.updates.last().value("progress-visible").toBool());

    show(0, RowStatus::successful());
    controller().setIsConverting(false);
    test::spinEventLoop();
    // Updates arrive with a delay, so the test waits until the latest one hides the bar. There is
    // at least one by now, which makes last() valid.
    ASSERT_TRUE(test::waitUntil([&] { return !listener.updates.last().value("progress-visible").toBool(); }, 10s));
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher-listener"));
}

} // namespace

#include "RunProgressTest.moc"
