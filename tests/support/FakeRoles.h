// Small fakes of the window roles, recording what the controller did to them.
#pragma once

#include "app/LarkwaveAppDelegate.h"
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/CheckBox.h"
#include "platform/DraggingInfo.h"
#include "platform/ListView.h"
#include "platform/OpenPanel.h"
#include "platform/PopUpButton.h"
#include "platform/TextField.h"
#include "platform/ToolbarItem.h"
#include "platform/Window.h"
#include "platform/Workspace.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace test {

class FakeListView : public platform::ListView {
public:
    LarkwaveAppDelegate* dataSource = nullptr;
    int rows = 0;
    QSet<int> selected;
    int reloads = 0;
    QList<int> reloadedRows;
    QStringList draggedTypes;
    bool multipleSelection = false;
    // Called after each reload, with the list as it stands then.
    std::function<void()> onReload;

    int numberOfRows() const override { return rows; }
    bool isRowSelected(int row) const override { return selected.contains(row); }
    void deselectAll() override { selected.clear(); }
    void reloadData() override;
    // Recorded, then redrawn as a whole reload so that onReload sees every change.
    void reloadRow(int row) override
    {
        reloadedRows.append(row);
        reloadData();
    }
    void registerForDraggedTypes(const QStringList& types) override { draggedTypes = types; }
    void setAllowsMultipleSelection(bool allows) override { multipleSelection = allows; }
};

class FakePopUpButton : public platform::PopUpButton {
public:
    QStringList items;
    int selectedIndex = -1;
    bool enabled = true;

    void removeAllItems() override { items.clear(); selectedIndex = -1; }
    void addItemWithTitle(const QString& title) override;
    void selectItemWithTitle(const QString& title) override;
    QString titleOfSelectedItem() const override;
    void setEnabled(bool on) override { enabled = on; }
    bool isEnabled() const override { return enabled; }
};

class FakeTextField : public platform::TextField {
public:
    QString text;
    void setStringValue(const QString& value) override { text = value; }
    void setTitleWithMnemonic(const QString& value) override { text = value; }
    QString stringValue() const override { return text; }
};

class FakeCheckBox : public platform::CheckBox {
public:
    int value = 0;
    int state() const override { return value; }
    void setState(int state) override { value = state; }
};

class FakeWindow : public platform::Window {};

class FakeToolbarItem : public platform::ToolbarItem {
public:
    explicit FakeToolbarItem(QString id) : identifier(std::move(id)) {}
    QString identifier;
    QString itemIdentifier() const override { return identifier; }
};

// What a scripted open panel was set up with, and what it answers.
struct OpenPanelScript {
    int result = platform::OpenPanel::kOK;
    QStringList filenames;
};

struct OpenPanelRecord {
    bool canChooseFiles = false;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    QString title;
    QString prompt;
    QString directory;
    QStringList nameFilters;
};

struct HelpRecord {
    QUrl page;
    QString notice;
};

struct AlertRecord {
    QString messageText;
    QString defaultButton;
    QString alternateButton;
    QString otherButton;
    QString informativeText;
};

class FakeApplication : public platform::Application {
public:
    // Answers of the next open panels, in order; an empty queue answers Cancel.
    std::deque<OpenPanelScript> openPanelAnswers;
    std::deque<OpenPanelRecord> openPanels; // deque: the panels keep references into it
    // Answers of the next alerts; an empty queue answers the alternate button.
    std::deque<int> alertAnswers;
    QList<AlertRecord> alerts;
    QList<platform::Window*> modalWindows;
    int stopModalCalls = 0;
    std::optional<int> exitStatus;
    // Runs inside runModalForWindow, as the user's actions in the modal window would.
    std::function<void()> duringModal;
    QList<HelpRecord> helpShown;
    QList<AlertRecord> notices;

    int runModalForWindow(platform::Window& window) override;
    void stopModal() override { ++stopModalCalls; }
    void exit(int status) override { exitStatus = status; }
    std::unique_ptr<platform::OpenPanel> openPanel() override;
    std::unique_ptr<platform::Alert> alertWithMessageText(const QString& messageText, const QString& defaultButton,
                                                          const QString& alternateButton, const QString& otherButton,
                                                          const QString& informativeText) override;
    void showHelp(const QUrl& page, const QString& notice) override { helpShown.append({page, notice}); }
    void showNotice(const QString& messageText, const QString& informativeText) override
    {
        notices.append({messageText, {}, {}, {}, informativeText});
    }
};

class FakeWorkspace : public platform::Workspace {
public:
    QStringList openedFiles;
    QList<QUrl> openedUrls;
    // What every opening answers, as a desktop with or without an application for it would.
    bool opens = true;
    bool openFile(const QString& path) override { openedFiles.append(path); return opens; }
    bool openURL(const QUrl& url) override { openedUrls.append(url); return opens; }
};

class FakeDraggingInfo : public platform::DraggingInfo {
public:
    // Type → text; a file list under kFilenamesPboardType.
    std::optional<QStringList> filenames;
    std::optional<QString> fileListItem;

    QString availableTypeFromArray(const QStringList& types) const override;
    QString stringForType(const QString& type) const override;
    std::optional<QStringList> propertyListForType(const QString& type) const override;
};

// A controller with every field connected to a fake, as the window layout connects the real ones.
struct WiredController {
    FakeListView tableView;
    FakeTextField labelQuality;
    FakePopUpButton cbbCbrVbr;
    FakePopUpButton cbbQuality;
    FakePopUpButton cbbChannel;
    FakePopUpButton cbbSampleRate;
    FakeTextField editOutput;
    FakeCheckBox chkOpenDirectory;
    FakeWindow mainWindow;
    FakeWindow winPrefer;
    FakeApplication application;
    FakeWorkspace workspace;
    std::unique_ptr<LarkwaveAppDelegate> controller;

    // Constructs the controller now (so the environment must be in place) and connects the fakes.
    // With awake, also runs the window set-up.
    explicit WiredController(bool awake = true);
    ~WiredController();

    LarkwaveAppDelegate* operator->() { return controller.get(); }
    LarkwaveAppDelegate& operator*() { return *controller; }

    // Appends an entry with the given path and duration without probing, as adding would.
    FileEntryPtr addEntry(const QString& path, qint64 seconds = 0);
    QStringList fileNames() const;
    QStringList statuses() const;
};

} // namespace test
