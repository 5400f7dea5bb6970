// Behaviour of the role fakes.
#include "support/FakeRoles.h"

namespace test {

// Lets the application delegate run without a desktop: the fakes record what it asks of the
// platform and answer from what a test has set beforehand. Panels and alerts take their answers
// from queues in the order given and fall back to a fixed reply when the queue is empty.
// WiredController owns a delegate, connects it to the fakes, and can add entries and read the list
// back.
void FakeListView::reloadData()
{
    ++reloads;
    if (dataSource)
        rows = dataSource->numberOfRowsInTableView(*this);
    // Called after rows is brought up to date, so the callback already sees the new count.
    if (onReload)
        onReload();
}

void FakePopUpButton::addItemWithTitle(const QString& title)
{
    // As a native pop-up: a new item replaces an earlier one of the same title.
    items.removeAll(title);
    items.append(title);
}

void FakePopUpButton::selectItemWithTitle(const QString& title)
{
    const int index = static_cast<int>(items.indexOf(title));
    // A title that is not in the list leaves the earlier selection as it was.
    if (index >= 0)
        selectedIndex = index;
}

QString FakePopUpButton::titleOfSelectedItem() const
{
    // Without a selection, or with an index past the end of the list, the answer is a null string.
    return selectedIndex >= 0 && selectedIndex < items.size() ? items.at(selectedIndex) : QString();
}

namespace {

// Setters write straight into the record, so a test can read the panel's settings after the panel
// is gone. The record is held by reference and must outlive the panel, while the script is the
// panel's own copy.
class ScriptedOpenPanel : public platform::OpenPanel {
public:
    ScriptedOpenPanel(OpenPanelScript script, OpenPanelRecord& record) : script_(std::move(script)), record_(record) {}
    void setCanChooseFiles(bool can) override { record_.canChooseFiles = can; }
    void setCanChooseDirectories(bool can) override { record_.canChooseDirectories = can; }
    void setAllowsMultipleSelection(bool allows) override { record_.allowsMultipleSelection = allows; }
    void setTitle(const QString& title) override { record_.title = title; }
    void setPrompt(const QString& prompt) override { record_.prompt = prompt; }
    void setDirectoryURL(const QString& folder) override { record_.directory = folder; }
    void setNameFilters(const QStringList& filters) override { record_.nameFilters = filters; }
    // Returns the scripted result at once; nothing is shown and no event loop runs.
    int runModal() override { return script_.result; }
    QStringList filenames() const override { return script_.filenames; }

private:
    OpenPanelScript script_;
    OpenPanelRecord& record_;
};

class ScriptedAlert : public platform::Alert {
public:
    explicit ScriptedAlert(int answer) : answer_(answer) {}
    int runModal() override { return answer_; }

private:
    int answer_;
};

} // namespace

int FakeApplication::runModalForWindow(platform::Window& window)
{
    modalWindows.append(&window);
    // Stands for the time the window is up: whatever the test does here happens inside the modal
    // call, before the caller gets control back.
    if (duringModal)
        duringModal();
    return 0;
}

std::unique_ptr<platform::OpenPanel> FakeApplication::openPanel()
{
    // With no answer queued, the panel acts as if the user had cancelled and chose nothing.
    OpenPanelScript script{platform::OpenPanel::kCancel, {}};
    if (!openPanelAnswers.empty()) {
        script = openPanelAnswers.front();
        openPanelAnswers.pop_front();
    }
    // A fresh record for each panel, made before the panel because the panel keeps a reference to
    // it. The container must therefore keep its elements in place as it grows.
    openPanels.emplace_back();
    return std::make_unique<ScriptedOpenPanel>(script, openPanels.back());
}

std::unique_ptr<platform::Alert> FakeApplication::alertWithMessageText(const QString& messageText,
                                                                      const QString& defaultButton,
                                                                      const QString& alternateButton,
                                                                      const QString& otherButton,
                                                                      const QString& informativeText)
{
    alerts.append({messageText, defaultButton, alternateButton, otherButton, informativeText});
    // An alert without a queued answer is taken as answered with the alternate button.
    int answer = platform::Alert::kAlternateReturn;
    if (!alertAnswers.empty()) {
        answer = alertAnswers.front();
        alertAnswers.pop_front();
    }
    return std::make_unique<ScriptedAlert>(answer);
}

QString FakeDraggingInfo::availableTypeFromArray(const QStringList& types) const
{
    // The caller's order decides: when the drag carries both kinds, the type listed first wins,
    // not the one set first on the fake.
    for (const QString& type : types) {
        if ((type == QLatin1String(platform::kFilenamesPboardType) && filenames)
            || (type == QLatin1String(platform::kFileListItemType) && fileListItem))
            return type;
    }
    return {};
}

QString FakeDraggingInfo::stringForType(const QString& type) const
{
    if (type == QLatin1String(platform::kFileListItemType) && fileListItem)
        return *fileListItem;
    return {};
}

std::optional<QStringList> FakeDraggingInfo::propertyListForType(const QString& type) const
{
    if (type == QLatin1String(platform::kFilenamesPboardType))
        return filenames;
    return std::nullopt;
}

WiredController::WiredController(bool awake)
    : controller(std::make_unique<LarkwaveAppDelegate>())
{
    LarkwaveAppDelegate& c = *controller;
    // Set before the roles are connected, so a reload asked for from then on can already count its
    // rows.
    tableView.dataSource = &c;
    // The controller is given the addresses of this object's own members, so the fakes must stay
    // in place for as long as it uses them.
    c.connectRoles({.tableView = &tableView,
                    .labelQuality = &labelQuality,
                    .cbbCbrVbr = &cbbCbrVbr,
                    .cbbQuality = &cbbQuality,
                    .cbbChannel = &cbbChannel,
                    .cbbSampleRate = &cbbSampleRate,
                    .editOutput = &editOutput,
                    .chkOpenDirectory = &chkOpenDirectory,
                    .winPrefer = &winPrefer,
                    .application = &application,
                    .workspace = &workspace});
    // Passing false leaves the delegate connected but not yet awake, so a test can prepare the
    // fakes and call awakeFromNib() itself.
    if (awake)
        c.awakeFromNib();
}

WiredController::~WiredController() = default;

// Puts the entry straight into the controller's list, without any file being read: the length is
// simply the one given. The reload afterwards keeps the table's row count in step with the list.
FileEntryPtr WiredController::addEntry(const QString& path, qint64 seconds)
{
    auto item = std::make_shared<ItemFile>();
    item->setNLength(seconds);
    auto entry = std::make_shared<FileEntry>(path, item);
    controller->arrayData.append(entry);
    tableView.reloadData();
    return entry;
}

QStringList WiredController::fileNames() const
{
    QStringList names;
    for (const FileEntryPtr& entry : controller->arrayData)
        names.append(entry->fileName());
    return names;
}

QStringList WiredController::statuses() const
{
    QStringList values;
    for (const FileEntryPtr& entry : controller->arrayData)
        values.append(entry->status().value_or(QStringLiteral("<absent>")));
    return values;
}

} // namespace test
