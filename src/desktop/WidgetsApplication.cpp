// The application role on QApplication.
#include "desktop/WidgetsApplication.h"

#include "desktop/FileDialogOpenPanel.h"
#include "desktop/HelpWindow.h"
#include "desktop/MessageBoxAlert.h"
#include "desktop/WidgetWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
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

HelpWindow* WidgetsApplication::helpWindow() const
{
    return helpWindow_.data();
}

void WidgetsApplication::showHelp(const QUrl& page, const QString& notice)
{
    // One help window, kept while the main window lives, so a second F1 brings it forward.
    if (!helpWindow_)
        helpWindow_ = new HelpWindow(parent_.data());
    helpWindow_->showPage(page, notice);
}

void WidgetsApplication::showNotice(const QString& messageText, const QString& informativeText)
{
    // Shown without a modal loop of its own: the step that reports it has nothing to wait for.
    auto* box = new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), messageText,
                                QMessageBox::Ok, parent_.data());
    box->setObjectName(QStringLiteral("notice"));
    box->setInformativeText(informativeText);
    keepLineWhole(*box, informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace desktop
