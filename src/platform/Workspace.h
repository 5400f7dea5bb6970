// The desktop services role: open a folder in the file browser, an address in the browser.
#pragma once

#include <QString>
#include <QUrl>

namespace platform {

class Workspace {
public:
    virtual ~Workspace() = default;

    virtual bool openFile(const QString& path) = 0;
    virtual bool openURL(const QUrl& url) = 0;
};

} // namespace platform
