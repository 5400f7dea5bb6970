// The desktop services role: open a folder in the file browser, an address in the browser.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace platform {

class Workspace {
public:
    virtual ~Workspace() = default;

    virtual bool openFile(const QString& path) = 0;
    virtual bool openURL(const QUrl& url) = 0;

    // As openFile and openURL, telling done whether it worked once that is known: where the
    // desktop's opener has to be waited for, later, on the UI thread. done may be empty.
    using Done = std::function<void(bool opened)>;
    virtual void openFileAsync(const QString& path, Done done)
    {
        const bool opened = openFile(path);
        if (done)
            done(opened);
    }
    virtual void openURLAsync(const QUrl& url, Done done)
    {
        const bool opened = openURL(url);
        if (done)
            done(opened);
    }
};

} // namespace platform
