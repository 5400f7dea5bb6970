// What can be done with one row of the list: show its output file in the file manager, read
// what its encoder said, remove it; from the row's context menu, the File menu, or a double-click.
#pragma once

#include <QObject>
#include <QString>

class LarkwaveAppDelegate;
class QAction;
class QMenu;
class QPoint;
class QTableView;

namespace platform {
class Application;
class Workspace;
} // namespace platform

namespace desktop {

class RowCommands : public QObject {
    Q_OBJECT
public:
    // removeAction is the window's own Remove, shared so that it follows the toolbar's rule.
    RowCommands(LarkwaveAppDelegate& controller, QTableView& table, QAction& showOutputAction,
                QAction& showEncoderOutputAction, QAction& removeAction, platform::Workspace& workspace,
                platform::Application& application, QObject* parent = nullptr);

    // The file manager with the row's MP3 selected; where no file manager offers that, its folder.
    void showOutputFile(int row);
    void showEncoderOutput(int row);
    // What a double-click does: the output of a Successful row, the encoder's words for a Failed one.
    void activate(int row);

    // The context menu for the row at a point of the table's viewport, or null off the rows.
    QMenu* contextMenuAt(const QPoint& viewportPoint);

    // Whether the file manager is asked over the session bus before the folder is opened.
    bool askFileManager = true;

private:
    int currentRow() const;
    void updateActions();
    void openFolderOf(const QString& path);

    LarkwaveAppDelegate& controller_;
    QTableView& table_;
    QAction& showOutput_;
    QAction& showEncoderOutput_;
    QAction& remove_;
    platform::Workspace& workspace_;
    platform::Application& application_;
};

} // namespace desktop
