// Loads the two windows from their forms, builds the controller, connects one to the other and
// calls the window set-up; then keeps the toolbar's actions in step with the run.
#pragma once

#include "encoding/run/Run.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class LarkwaveAppDelegate;
class QAction;
class QDialog;

namespace Ui {
class Preferences;
}

namespace desktop {

class ActionToolbarItem;
class AddingFilesProgress;
class ComboPopUpButton;
class DesktopWorkspace;
class MainWindow;
class OutputLayoutForm;
class PreferencesForm;
class NotAddedBar;
class RowCommands;
class RunProgressView;
class TableListView;
class WidgetCheckBox;
class WidgetTextField;
class WidgetWindow;
class WidgetsApplication;

// Observes the controller's runs for the parts of the window the list view does not draw.
class WindowLayout : public QObject, private encoding::RunObserver {
    Q_OBJECT
public:
    WindowLayout();
    // Stops a run still under way, so no encoder outlives the window.
    ~WindowLayout() override;

    LarkwaveAppDelegate& controller() const { return *controller_; }
    MainWindow& mainWindow() const { return *mainWindow_; }
    // The list view role over the main window's table, which the controller is the data source of.
    TableListView& tableView() const { return *tableView_; }
    QDialog& preferencesWindow() const { return *preferences_; }
    AddingFilesProgress& addingFilesProgress() const { return *addingFiles_; }
    NotAddedBar& notAddedBar() const { return *notAddedBar_; }

    // The toolbar's actions, and so the menu items and shortcuts sharing them, enabled as
    // validateToolbarItem answers now. Runs whenever the event loop is about to wait.
    void revalidateToolbar();

    // Files another start of Larkwave handed over: added as a drop adds them. Files that come
    // while a batch is being added wait for it to end; during a run they wait for the run, and
    // the user is told.
    void openHandedFiles(const QStringList& paths);
    // Brings the main window to the front, out of the dock if need be.
    void comeToFront();

    DesktopWorkspace& workspace() const { return *workspace_; }
    WidgetsApplication& application() const { return *application_; }
    RunProgressView& runProgress() const { return *runProgress_; }
    RowCommands& rowCommands() const { return *rowCommands_; }

private:
    void connectToolbarAction(QAction& action);
    void rowChanged(int index, const RowStatus& status) override;
    void runEnded(const encoding::RunSummary& summary) override;
    void showAbout();
    // Files handed over or dropped during a run: kept, with a notice, and added as a drop once
    // the run has ended and its question has been answered.
    void queueUntilTheRunEnds(const QStringList& paths);
    void addWhatWaitedForTheRun();
    // The output folder's row as the settings have it: greyed, with a word, when each MP3 goes
    // beside its source.
    void showWhereFilesGo();

    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<QDialog> preferences_;
    std::unique_ptr<Ui::Preferences> preferencesUi_;
    std::unique_ptr<LarkwaveAppDelegate> controller_;

    std::unique_ptr<TableListView> tableView_;
    std::unique_ptr<WidgetTextField> labelQuality_;
    std::unique_ptr<ComboPopUpButton> cbbCbrVbr_;
    std::unique_ptr<ComboPopUpButton> cbbQuality_;
    std::unique_ptr<ComboPopUpButton> cbbChannel_;
    std::unique_ptr<ComboPopUpButton> cbbSampleRate_;
    std::unique_ptr<WidgetTextField> editOutput_;
    std::unique_ptr<WidgetCheckBox> chkOpenDirectory_;
    std::unique_ptr<WidgetWindow> window_;
    std::unique_ptr<WidgetWindow> winPrefer_;
    std::unique_ptr<WidgetsApplication> application_;
    std::unique_ptr<DesktopWorkspace> workspace_;
    std::unique_ptr<AddingFilesProgress> addingFiles_;
    // Owned by the main window, which holds it above the list.
    NotAddedBar* notAddedBar_ = nullptr;
    std::vector<std::unique_ptr<ActionToolbarItem>> toolbarItems_;
    PreferencesForm* preferencesForm_ = nullptr;
    OutputLayoutForm* outputLayoutForm_ = nullptr;
    RunProgressView* runProgress_ = nullptr;
    RowCommands* rowCommands_ = nullptr;
    QList<QStringList> handedWhileAdding_;
    QList<QStringList> waitingForTheRun_;
};

} // namespace desktop
