// The desktop services role: folders open in the file manager, addresses in the browser, through
// the desktop's opener (xdg-open), whose answer says whether anything could open them.
#pragma once

#include "platform/Workspace.h"

#include <QObject>

#include <chrono>

namespace desktop {

class DesktopWorkspace : public QObject, public platform::Workspace {
    Q_OBJECT
public:
    // An opener still running after this long has handed the file to an application that stays
    // in the foreground (a browser started by xdg-open in a bare session), so it counts as opened.
    static constexpr std::chrono::milliseconds kAnswerWait{5000};

    // xdg-open on the PATH, or empty when there is none.
    static QString defaultOpener();

    // opener: the program that hands a file or an address to the desktop's choice of
    // application; empty for Qt's own desktop services, which cannot tell whether that worked.
    explicit DesktopWorkspace(QString opener = defaultOpener(), QObject* parent = nullptr);
    // Openers still running are ended; their answers are not given.
    ~DesktopWorkspace() override;

    void setOpener(QString opener) { opener_ = std::move(opener); }

    bool openFile(const QString& path) override;
    bool openURL(const QUrl& url) override;
    void openFileAsync(const QString& path, Done done) override;
    void openURLAsync(const QUrl& url, Done done) override;

private:
    void runOpener(const QUrl& url, Done done);

    QString opener_;
};

} // namespace desktop
