// The application role on QApplication: modal loops for windows, dialogs, and the end of the process.
#pragma once

#include "platform/Application.h"

#include <QList>
#include <QPointer>

class QEventLoop;
class QWidget;

namespace desktop {

class HelpWindow;

class WidgetsApplication : public platform::Application {
public:
    // Dialogs and alerts are shown over parent.
    explicit WidgetsApplication(QWidget* parent) : parent_(parent) {}

    int runModalForWindow(platform::Window& window) override;
    void stopModal() override;
    void exit(int status) override;

    std::unique_ptr<platform::OpenPanel> openPanel() override;
    std::unique_ptr<platform::Alert> alertWithMessageText(const QString& messageText, const QString& defaultButton,
                                                const QString& alternateButton, const QString& otherButton,
                                                const QString& informativeText) override;
    void showHelp(const QUrl& page, const QString& notice) override;
    void showNotice(const QString& messageText, const QString& informativeText) override;

    // The help window once help has been asked for; null before.
    HelpWindow* helpWindow() const;

private:
    QPointer<QWidget> parent_;
    QList<QEventLoop*> modalLoops_;
    QPointer<HelpWindow> helpWindow_;
};

} // namespace desktop
