// The application role: modal loops, the dialogs they run, and ending the process.
#pragma once

#include "platform/Alert.h"
#include "platform/OpenPanel.h"
#include "platform/Window.h"

#include <QString>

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
};

} // namespace platform
