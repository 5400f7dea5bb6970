// The desktop services role on QDesktopServices: folders open in the file browser, addresses in the browser.
#pragma once

#include "platform/Workspace.h"

namespace desktop {

class DesktopWorkspace : public platform::Workspace {
public:
    bool openFile(const QString& path) override;
    bool openURL(const QUrl& url) override;
};

} // namespace desktop
