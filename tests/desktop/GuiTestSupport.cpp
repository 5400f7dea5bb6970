// Helpers for tests of the real window.
#include "GuiTestSupport.h"

#include "desktop/DesktopWorkspace.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QTableView>
#include <QTimer>

namespace test {

// Drives the real window for the tests: builds it, works its pop-ups, plays drags on its list and
// acts inside modal dialogs. WindowTest holds one layout at a time, and a restart ends every
// reference obtained through child. onNextModalWidget has to be called before the code that opens
// a dialog, since that code blocks until the dialog closes. The other helpers prepare the
// surroundings: a URL handler, a session bus, the manual and generated tones.
UrlCatcher::UrlCatcher(const QString& scheme)
    : scheme_(scheme)
{
    QDesktopServices::setUrlHandler(scheme_, this, "open");
}

UrlCatcher::~UrlCatcher()
{
    // Handlers are process-wide, so one left behind would reach into later tests.
    QDesktopServices::unsetUrlHandler(scheme_);
}

void WindowTest::SetUp()
{
    // The tools are in place before the window is built. A fixture that wants others overrides
    // this and calls restart itself.
    env.useRealTools();
    restart();
}

void WindowTest::TearDown()
{
    // A watch for a dialog that never came must not catch one of the next test.
    qDeleteAll(QCoreApplication::instance()->findChildren<QTimer*>(QStringLiteral("modalWatch"),
                                                                  Qt::FindDirectChildrenOnly));
    // The layout goes while env still stands, and the events its end leaves queued run before the
    // next test.
    layout.reset();
    test::drainEvents();
}

void WindowTest::restart()
{
    // Assigning the new layout directly would build it while the old one still lived, with two
    // controllers on the same settings.
    layout.reset();
    layout = std::make_unique<desktop::WindowLayout>();
    // Openings go through QDesktopServices, where a UrlCatcher sees them; a test of the
    // desktop's opener itself names one.
    layout->workspace().setOpener({});
    layout->mainWindow().show();
    test::drainEvents();
}

void WindowTest::choose(const char* comboBox, const QString& title)
{
    QComboBox& box = child<QComboBox>(comboBox);
    // The controller's titles are stored as item data and can differ from the labels, so the
    // search goes by data.
    const int index = box.findData(title, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_GE(index, 0) << title.toStdString() << " is not offered in " << comboBox;
    box.setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so it is
    // sent by hand.
    emit box.activated(index);
}

QStringList WindowTest::items(const char* comboBox) const
{
    const QComboBox& box = child<QComboBox>(comboBox);
    QStringList titles;
    for (int i = 0; i < box.count(); ++i)
        titles.append(box.itemData(i).toString());
    return titles;
}

QStringList WindowTest::labels(const char* comboBox) const
{
    const QComboBox& box = child<QComboBox>(comboBox);
    QStringList shown;
    for (int i = 0; i < box.count(); ++i)
        shown.append(box.itemText(i));
    return shown;
}

QString WindowTest::selected(const char* comboBox) const
{
    const QComboBox& box = child<QComboBox>(comboBox);
    // With nothing selected the index is -1 and the result is a null string.
    return box.currentIndex() < 0 ? QString() : box.currentData().toString();
}

DropResult WindowTest::drop(const QMimeData& mimeData, QPoint point)
{
    // A scroll area takes its drag events on the viewport, so point is in viewport coordinates.
    QWidget* viewport = child<QTableView>("tableView").viewport();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    DropResult result;

    QDragEnterEvent enter(point, offered, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    result.enterAccepted = enter.isAccepted();

    QDragMoveEvent move(point, offered, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    result.moveAccepted = move.isAccepted();
    // A refused move ends the drag with a leave event; dropAccepted stays false and dropAction
    // stays IgnoreAction. A refused entry alone does not end it.
    if (!result.moveAccepted) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport, &leave);
        return result;
    }

    QDropEvent dropped(point, offered, &mimeData, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that an accepted drop can only be the receiver's doing.
    dropped.setAccepted(false);
    QApplication::sendEvent(viewport, &dropped);
    result.dropAccepted = dropped.isAccepted();
    result.dropAction = dropped.dropAction();
    return result;
}

QPoint WindowTest::belowTheRows() const
{
    const QTableView& view = child<QTableView>("tableView");
    // Two pixels above the lower edge, which is clear of the rows only while they do not fill the
    // viewport.
    return QPoint(view.viewport()->width() / 2, view.viewport()->height() - 2);
}

void spinEventLoop(int milliseconds)
{
    // exec sleeps between events, where processEvents would return as soon as the queue was empty.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void onNextModalWidget(const std::function<bool(QWidget&)>& action)
{
    // A child of the application, so TearDown can find it by name; it also fires inside a dialog's
    // nested loop.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setObjectName(QStringLiteral("modalWatch"));
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // False means a modal of another type, and the watch goes on. deleteLater is needed
        // because this runs in the timer's own signal.
        if (action(*modal)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

SessionBus::SessionBus(TestEnvironment& env)
{
    // --nofork keeps the daemon a child that terminate can reach, and --print-address=1 sends the
    // address to standard output, read below.
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    // On failure address_ stays empty, isRunning answers false and the environment is left as it
    // was.
    if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000))
        return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    env.set("DBUS_SESSION_BUS_ADDRESS", address_);
}

SessionBus::~SessionBus()
{
    daemon_.terminate();
    daemon_.waitForFinished(10000);
}

void installManual(const TestEnvironment& env)
{
    const QDir shipped(QStringLiteral(LARKWAVE_TEST_BUNDLE "/../help"));
    QDir().mkpath(env.resources() + QStringLiteral("/help"));
    // QFile::copy does not overwrite, so a file already in place stays.
    for (const QString& name : shipped.entryList(QDir::Files))
        QFile::copy(shipped.filePath(name), env.resources() + QStringLiteral("/help/") + name);
}

QString generateAudio(const QString& path, int seconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // The real ffmpeg is named by path, so tones can be made while a fake one is set up for the
    // application. -y replaces an existing file.
    ffmpeg.start(realToolPath(QStringLiteral("ffmpeg")),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=440:duration=%1:sample_rate=8000").arg(seconds), path});
    // These checks do not end the test, so path is returned even when no tone was made.
    EXPECT_TRUE(ffmpeg.waitForFinished(60000)) << "ffmpeg hung";
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
    return path;
}

} // namespace test
