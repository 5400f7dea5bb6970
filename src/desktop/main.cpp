// The desktop program's entry: `larkwave [FILE...]` opens the window and adds the files named.
#include "app/LarkwaveAppDelegate.h"
#include "intake/AddingFiles.h"
#include "desktop/LauncherEntry.h"
#include "desktop/MainWindow.h"
#include "desktop/SingleInstance.h"
#include "desktop/WindowLayout.h"
#include "platform/SignalWatcher.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

void nameTheApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Larkwave"));
    // No display name of its own: Qt would add it to every window title that does not end with
    // it ("Larkwave Help — Larkwave"); the name still stands in for it where one is asked for.
    QCoreApplication::setApplicationVersion(QStringLiteral(LARKWAVE_VERSION));
}

void describeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Converts audio files to MP3 in batches."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files to put on the list at start."),
                                 QStringLiteral("[FILE...]"));
}

// Help and version need no window, so they must not need a display either.
bool asksForHelpOrVersion(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            return false;
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argument, option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (asksForHelpOrVersion(argc, argv)) {
        const QCoreApplication app(argc, argv);
        nameTheApplication();
        QCommandLineParser parser;
        describeCommandLine(parser);
        // Prints the help or the version and exits.
        parser.process(app);
        return 0;
    }

    // Qt's accessibility bridge asks for the session bus as the window is built, and asking
    // where there is none makes libdbus start one (dbus-launch --autolaunch) that outlives us.
    // An address libdbus cannot use tells it, and the tools we start, that there is none.
    if (!desktop::LauncherEntry::hasSessionBus())
        qputenv("DBUS_SESSION_BUS_ADDRESS", desktop::LauncherEntry::kNoSessionBus);

    QApplication app(argc, argv);
    nameTheApplication();
    // Lets the desktop match the window to larkwave.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("larkwave"));
    // Outside a full desktop Qt may find no icon theme; the toolbar's icons come from a common one then.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(app);

    const QStringList files = intake::commandLinePaths(parser.positionalArguments(), QDir::currentPath());
    // One window per session: a file manager's "Open With" while Larkwave is open adds to the
    // window there rather than opening a second one over it.
    desktop::SingleInstance instance;
    if (instance.start(files) == desktop::SingleInstance::Role::HandedOver)
        return 0;

    desktop::WindowLayout layout;
    QApplication::setWindowIcon(layout.mainWindow().windowIcon());
    layout.mainWindow().show();
    instance.serve([&layout](const QStringList& paths) { layout.openHandedFiles(paths); },
                   [&layout] { layout.comeToFront(); });

    if (!files.isEmpty()) {
        // Once the window is up, so that a long batch shows its progress over it.
        QTimer::singleShot(0, &layout, [&layout, files] { layout.controller().AddSourceFiles(files, false); });
    }
    // A logout, a kill or a Ctrl-C in the terminal that started the window ends Larkwave as
    // closing the window does: the run stopped, its unfinished files removed, then the exit. A
    // second SIGINT or SIGTERM does not wait for the encoders' grace.
    const platform::SignalWatcher watcher(
        {SIGINT, SIGTERM, SIGHUP},
        [&app, &layout](int signal) {
            QMetaObject::invokeMethod(
                &app,
                [&layout, signal] {
                    layout.controller().AbortConversion();
                    QApplication::exit(128 + signal);
                },
                Qt::QueuedConnection);
        },
        [&layout](int signal) {
            layout.controller().KillConversion(std::chrono::milliseconds(500));
            ::_exit(128 + signal);
        });
    const int status = QApplication::exec();
    // The window has gone; the lanes see their encoders through the grace, while a second signal
    // can still cut it short.
    layout.controller().waitForWorker();
    return status;
}
