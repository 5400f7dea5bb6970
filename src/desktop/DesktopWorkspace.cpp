// The desktop services role on xdg-open, falling back to QDesktopServices.
#include "desktop/DesktopWorkspace.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace desktop {

// Opens files and addresses through the desktop. The plain calls ask QDesktopServices and return
// its answer; the async ones turn a path into a file URL or refuse an invalid address, then meet
// in runOpener, which starts opener_ as a child process and reports through the callback. With
// opener_ empty, runOpener asks QDesktopServices instead, and the callback runs before the call
// returns.
QString DesktopWorkspace::defaultOpener()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

DesktopWorkspace::DesktopWorkspace(QString opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener))
{
}

DesktopWorkspace::~DesktopWorkspace()
{
    // A QProcess destroyed while running kills its program and can still emit signals. These
    // children are deleted by the QObject base, after opener_ is gone, so their connections are
    // cut first.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        process->disconnect();
    }
}

bool DesktopWorkspace::openFile(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopWorkspace::openURL(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

void DesktopWorkspace::openFileAsync(const QString& path, Done done)
{
    runOpener(QUrl::fromLocalFile(path), std::move(done));
}

void DesktopWorkspace::openURLAsync(const QUrl& url, Done done)
{
    if (!url.isValid()) {
        if (done)
            done(false);
        return;
    }
    runOpener(url, std::move(done));
}

void DesktopWorkspace::runOpener(const QUrl& url, Done done)
{
    if (opener_.isEmpty()) {
        const bool opened = QDesktopServices::openUrl(url);
        if (done)
            done(opened);
        return;
    }

    // The answer is given once: by the opener's exit, its failure to start, or the wait running out.
    auto answer = std::make_shared<Done>(std::move(done));
    // The three lambdas below share one slot. It is emptied before the callback runs, so a later
    // signal, or one raised inside the callback, finds null and does nothing.
    auto give = [answer](bool opened) {
        if (Done once = std::exchange(*answer, nullptr))
            once(opened);
    };

    auto* process = new QProcess(this);
    process->setProgram(opener_);
    // Always an address, never a bare path: a path that began with "-" would read as an option.
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [process, give](int exitCode, QProcess::ExitStatus status) {
        give(status == QProcess::NormalExit && exitCode == 0);
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [process, give](QProcess::ProcessError error) {
        // No finished signal follows a failed start, so the process is deleted here; after a
        // crash, finished does both jobs.
        if (error == QProcess::FailedToStart) {
            give(false);
            process->deleteLater();
        }
    });
    // With process as its context, the timer lapses once the process is deleted. Running out only
    // gives the answer: the opener keeps running.
    QTimer::singleShot(kAnswerWait, process, [give] { give(true); });
    process->start();
}

} // namespace desktop
