// The application role on a terminal: no windows or dialogs; exit ends the event loop.
#pragma once

#include "platform/Application.h"

namespace cli {

class TerminalApplication : public platform::Application {
public:
    int runModalForWindow(platform::Window&) override { return 0; }
    void stopModal() override {}
    // Ends QCoreApplication's event loop, so main returns status after everything is torn down.
    void exit(int status) override;
    // A dialog nobody can see: it answers Cancel.
    std::unique_ptr<platform::OpenPanel> openPanel() override;
    std::unique_ptr<platform::Alert> alertWithMessageText(const QString& messageText, const QString& defaultButton,
                                                          const QString& alternateButton, const QString& otherButton,
                                                          const QString& informativeText) override;
};

} // namespace cli
