// The application role on QApplication.
#include "desktop/WidgetsApplication.h"

#include "desktop/FileDialogOpenPanel.h"
#include "desktop/MessageBoxAlert.h"
#include "desktop/WidgetWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include <cstdio>

namespace desktop {

int WidgetsApplication::runModalForWindow(platform::Window& window)
{
    QWidget& widget = static_cast<WidgetWindow&>(window).widget();
    const Qt::WindowModality modality = widget.windowModality();
    widget.setWindowModality(Qt::ApplicationModal);
    widget.show();
    widget.raise();
    widget.activateWindow();

    QEventLoop loop;
    modalLoops_.append(&loop);
    loop.exec(QEventLoop::DialogExec);
    modalLoops_.removeOne(&loop);

    widget.setWindowModality(modality);
    return 0;
}

void WidgetsApplication::stopModal()
{
    // The innermost loop ends once the event being handled now is done with.
    if (!modalLoops_.isEmpty())
        modalLoops_.last()->exit(0);
}

void WidgetsApplication::exit(int status)
{
    // Work handed to the UI thread and not yet applied (a row's last status, the end-of-run
    // question) belongs to a program that is ending: it is dropped, and every event loop ends now.
    QCoreApplication::removePostedEvents(nullptr);
    std::fflush(nullptr);
    QCoreApplication::exit(status);
}

std::unique_ptr<platform::OpenPanel> WidgetsApplication::openPanel()
{
    return std::make_unique<FileDialogOpenPanel>(parent_.data());
}

std::unique_ptr<platform::Alert> WidgetsApplication::alertWithMessageText(const QString& messageText,
                                                                const QString& defaultButton,
                                                                const QString& alternateButton,
                                                                const QString& otherButton,
                                                                const QString& informativeText)
{
    return std::make_unique<MessageBoxAlert>(parent_.data(), messageText, defaultButton, alternateButton,
                                             otherButton, informativeText);
}

} // namespace desktop
