// The application role: modal loops, the dialogs they run, and ending the process.
#pragma once

#include "platform/Alert.h"
#include "platform/OpenPanel.h"
#include "platform/Window.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace platform {

class Application {
public:
    virtual ~Application() = default;

    // Shows window and runs a modal loop for it; returns when stopModal ends the loop.
    virtual int runModalForWindow(Window& window) = 0;
    virtual void stopModal() = 0;
    // Ends the process at once with status.
    virtual void exit(int status) = 0;

    virtual std::unique_ptr<OpenPanel> openPanel() = 0;
    // An empty button text means the alert has no such button.
    virtual std::unique_ptr<Alert> alertWithMessageText(const QString& messageText,
                                                        const QString& defaultButton,
                                                        const QString& alternateButton,
                                                        const QString& otherButton,
                                                        const QString& informativeText) = 0;

    // Shows a page of the manual in a help window of Larkwave's own, with notice (when not
    // empty) above it. A front end without windows shows nothing.
    virtual void showHelp(const QUrl& page, const QString& notice) { (void)page, (void)notice; }
    // Tells the user, without a question, that something they asked for did not happen.
    virtual void showNotice(const QString& messageText, const QString& informativeText)
    {
        (void)messageText, (void)informativeText;
    }
};

} // namespace platform
