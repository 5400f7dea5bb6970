// The open-dialog role: a modal chooser of existing files or folders.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

class OpenPanel {
public:
    virtual ~OpenPanel() = default;

    virtual void setCanChooseFiles(bool can) = 0;
    virtual void setCanChooseDirectories(bool can) = 0;
    virtual void setAllowsMultipleSelection(bool allows) = 0;
    virtual void setTitle(const QString& title) = 0;
    // The text of the confirming button.
    virtual void setPrompt(const QString& prompt) = 0;
    // The folder the chooser shows first; a panel that cannot follow it starts where it likes.
    virtual void setDirectoryURL(const QString& folder) { (void)folder; }
    // The choices of which files to show, the first one chosen: "Audio files (*.mp3 *.flac)",
    // "All files (*)". A panel without such a choice shows every file.
    virtual void setNameFilters(const QStringList& filters) { (void)filters; }
    // kOK when the user confirms.
    virtual int runModal() = 0;
    // The chosen paths as full paths, in the dialog's order.
    virtual QStringList filenames() const = 0;

    static constexpr int kOK = 1;
    static constexpr int kCancel = 0;
};

} // namespace platform
