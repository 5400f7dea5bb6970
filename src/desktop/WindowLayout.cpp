// Loads the two windows from their forms and connects them to the controller.
#include "desktop/WindowLayout.h"

#include "app/LarkwaveAppDelegate.h"
#include "desktop/AboutDialog.h"
#include "desktop/ActionToolbarItem.h"
#include "desktop/AddingFilesProgress.h"
#include "desktop/ComboPopUpButton.h"
#include "desktop/DesktopWorkspace.h"
#include "desktop/MainWindow.h"
#include "desktop/NotAddedBar.h"
#include "desktop/OutputLayoutForm.h"
#include "desktop/PopUpLabels.h"
#include "desktop/PreferencesForm.h"
#include "desktop/RowCommands.h"
#include "desktop/RunProgressView.h"
#include "desktop/TableListView.h"
#include "desktop/WidgetCheckBox.h"
#include "desktop/WidgetsApplication.h"
#include "desktop/WidgetTextField.h"
#include "desktop/WidgetWindow.h"
#include "desktop/WindowState.h"
#include "desktop/ScreenBound.h"
#include "desktop/WholeLabels.h"
#include "platform/Processors.h"
#include "platform/UserDefaults.h"

#include "ui_MainWindow.h"
#include "ui_Preferences.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <utility>

namespace desktop {

namespace {

using Command = void (LarkwaveAppDelegate::*)();

// Long enough to be read once, short enough not to stand in for the list's own summary.
constexpr int kPassingMessageMilliseconds = 10000;

// What each toolbar item sends, by the command its identifier names.
Command commandFor(platform::ToolbarCommand command)
{
    switch (command) {
    case platform::ToolbarCommand::AddFiles:
        return &LarkwaveAppDelegate::LoadFiles;
    case platform::ToolbarCommand::RemoveFile:
        return &LarkwaveAppDelegate::RemoveFiles;
    case platform::ToolbarCommand::StartConvert:
        return &LarkwaveAppDelegate::StartConvert;
    case platform::ToolbarCommand::StopConvert:
        return &LarkwaveAppDelegate::StopConvert;
    case platform::ToolbarCommand::Other:
        break;
    }
    return nullptr;
}

} // namespace

WindowLayout::WindowLayout()
    : mainWindow_(std::make_unique<MainWindow>()),
      preferences_(std::make_unique<QDialog>(mainWindow_.get())),
      preferencesUi_(std::make_unique<Ui::Preferences>()),
      controller_(std::make_unique<LarkwaveAppDelegate>())
{
    preferencesUi_->setupUi(preferences_.get());
    scrollWhenTallerThanTheScreen(*preferences_);
    Ui::MainWindow& ui = mainWindow_->ui();
    LarkwaveAppDelegate& c = *controller_;

    const QIcon icon = QIcon::fromTheme(QStringLiteral("larkwave"), QIcon(QStringLiteral(":/larkwave/larkwave.svg")));
    mainWindow_->setWindowIcon(icon);
    preferences_->setWindowIcon(icon);

    tableView_ = std::make_unique<TableListView>(*ui.tableView, c);
    labelQuality_ = std::make_unique<WidgetTextField>(*ui.labelQuality);
    cbbCbrVbr_ = std::make_unique<ComboPopUpButton>(*ui.cbbCbrVbr);
    cbbQuality_ = std::make_unique<ComboPopUpButton>(*ui.cbbQuality, qualityLabel);
    cbbChannel_ = std::make_unique<ComboPopUpButton>(*ui.cbbChannel, channelLabel);
    cbbSampleRate_ = std::make_unique<ComboPopUpButton>(*ui.cbbSampleRate, sampleRateLabel);
    editOutput_ = std::make_unique<WidgetTextField>(*ui.editOutput);
    chkOpenDirectory_ = std::make_unique<WidgetCheckBox>(*preferencesUi_->chkOpenDirectory);
    window_ = std::make_unique<WidgetWindow>(*mainWindow_, c);
    winPrefer_ = std::make_unique<WidgetWindow>(*preferences_, c);
    application_ = std::make_unique<WidgetsApplication>(mainWindow_.get());
    workspace_ = std::make_unique<DesktopWorkspace>();
    addingFiles_ = std::make_unique<AddingFilesProgress>(mainWindow_.get());
    notAddedBar_ = new NotAddedBar(ui.centralWidget);
    ui.centralLayout->insertWidget(ui.centralLayout->indexOf(ui.tableView), notAddedBar_);

    tableView_->droppedDuringRun = [this](const QStringList& paths) { queueUntilTheRunEnds(paths); };
    c.connectRoles({.tableView = tableView_.get(),
                    .labelQuality = labelQuality_.get(),
                    .cbbCbrVbr = cbbCbrVbr_.get(),
                    .cbbQuality = cbbQuality_.get(),
                    .cbbChannel = cbbChannel_.get(),
                    .cbbSampleRate = cbbSampleRate_.get(),
                    .editOutput = editOutput_.get(),
                    .chkOpenDirectory = chkOpenDirectory_.get(),
                    .winPrefer = winPrefer_.get(),
                    .application = application_.get(),
                    .workspace = workspace_.get()});
    c.setRunObserver(this);
    c.setAddingProgress([progress = addingFiles_.get()](qsizetype done, qsizetype total, const QString& path) {
        return progress->update(done, total, path);
    });
    // Cancel answers while a probe runs, not only when the next file's turn comes.
    addingFiles_->onCancel = [&c] { c.cancelAdding(); };
    c.setAddingFinished([this](const intake::AddingResult& result) {
        // The actions were disabled while the batch owned the list.
        revalidateToolbar();
        notAddedBar_->showResult(result, addingFiles_->takeCancelledOf());
        // An album's covers and logs are no news: a word in the status bar, for a while.
        if (const QString companions = intake::companionsSummary(result); !companions.isEmpty())
            mainWindow_->statusBar()->showMessage(companions, kPassingMessageMilliseconds);
        if (!handedWhileAdding_.isEmpty()) {
            // After this batch's own call has returned, so the next one is not nested in it.
            QTimer::singleShot(0, this, [this] {
                for (const QStringList& paths : std::exchange(handedWhileAdding_, {}))
                    openHandedFiles(paths);
            });
        }
    });

    // activated, not currentIndexChanged: only the user's choice counts, never the controller
    // refilling a pop-up.
    connect(ui.cbbCbrVbr, &QComboBox::activated, this, [&c] { c.SelectCbrVbr(); });
    connect(ui.cbbQuality, &QComboBox::activated, this, [&c] { c.SelectQuality(); });
    connect(ui.cbbChannel, &QComboBox::activated, this, [&c] { c.SelectChannel(); });
    connect(ui.cbbSampleRate, &QComboBox::activated, this, [&c] { c.SelectSampleRate(); });
    connect(ui.btnChooseOutput, &QPushButton::clicked, this, [&c] { c.SetOutputDir(); });
    connect(preferencesUi_->chkOpenDirectory, &QCheckBox::clicked, this, [&c] { c.CheckOpenOutput(); });
    connect(ui.actionPreferences, &QAction::triggered, this, [this, &c] {
        c.OnPreferences();
        showWhereFilesGo();
    });
    connect(ui.actionHelp, &QAction::triggered, this, [&c] { c.OnOnlinehelp(); });
    connect(ui.actionPauseConvert, &QAction::triggered, this, [this, &c] {
        if (c.isPaused())
            c.ResumeConvert();
        else
            c.PauseConvert();
        revalidateToolbar();
        runProgress_->refresh();
    });
    connect(ui.actionAbout, &QAction::triggered, this, &WindowLayout::showAbout);
    connect(ui.actionQuit, &QAction::triggered, mainWindow_.get(), &QWidget::close);

    ui.actionStartConvert->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    for (QAction* action : ui.mainToolBar->actions()) {
        if (!action->property(ActionToolbarItem::kIdentifierProperty).toString().isEmpty())
            connectToolbarAction(*action);
    }

    preferencesForm_ = new PreferencesForm(*preferencesUi_->cbbSimultaneous, *preferencesUi_->chkID3v23,
                                           c, platform::processorCount(), this);
    bindEncoderChoice(*preferencesUi_->cbbEncoder, c, *preferencesForm_);
    bindTagChoices(*preferencesUi_->cbbReplayGain, *preferencesUi_->spinCoverMax, c, *preferencesForm_);
    outputLayoutForm_ = new OutputLayoutForm(c, *preferencesUi_->cbbOutputLayout, *preferencesUi_->editOutputTemplate,
                                             *preferencesUi_->labelLayoutPreview, *preferencesUi_->cbbExistingOutput,
                                             *preferencesUi_->chkBesideSource, *preferencesUi_->chkPruneOrphans, this);

    // The field is never typed into; it shows the folder, which Choose… changes. Drawn on the
    // window's colour, it reads as the display it is, and its text can still be selected and copied.
    QPalette outputPalette = ui.editOutput->palette();
    outputPalette.setColor(QPalette::Base, outputPalette.color(QPalette::Window));
    ui.editOutput->setPalette(outputPalette);

    c.awakeFromNib();
    revalidateToolbar();
    showWhereFilesGo();
    keepLabelsWhole(*mainWindow_);
    keepLabelsWhole(*preferences_);

    runProgress_ = new RunProgressView(c, *mainWindow_, *ui.tableView, this);
    rowCommands_ = new RowCommands(c, *ui.tableView, *ui.actionShowOutputFile, *ui.actionShowEncoderOutput,
                                   *ui.actionRemoveFiles, *workspace_, *application_, this);
    // The window's own memory, which no run reads: kept in the store beside the settings.
    restoreWindowState(*mainWindow_, *ui.tableView->horizontalHeader(), platform::UserDefaults());
    connect(mainWindow_.get(), &MainWindow::closing, this, [this] {
        platform::UserDefaults store;
        saveWindowState(*mainWindow_, *mainWindow_->ui().tableView->horizontalHeader(), store);
    });

    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &WindowLayout::revalidateToolbar);
}

WindowLayout::~WindowLayout()
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        disconnect(dispatcher, nullptr, this, nullptr);
    controller_->setRunObserver(nullptr);
    controller_->AbortConversion();
    controller_->waitForWorker();
    // Openers still running answer nobody once the controller that asked is gone.
    workspace_.reset();
    // The controller goes before the roles and widgets it points to; the view, which would still
    // ask for cells while it is torn down, lets go of the list first.
    tableView_->view().setModel(nullptr);
    // Hidden while the controller is there: hiding the preferences hands the chosen layout to it.
    if (preferences_)
        preferences_->hide();
    controller_.reset();
}

void WindowLayout::connectToolbarAction(QAction& action)
{
    toolbarItems_.push_back(std::make_unique<ActionToolbarItem>(action));
    const ActionToolbarItem* item = toolbarItems_.back().get();
    const Command command = commandFor(platform::toolbarCommandOf(item->itemIdentifier()));
    connect(&action, &QAction::triggered, this, [this, item, command] {
        // Two key presses can be handled before the loop next waits, with the action still
        // enabled from before the first; the rule is asked again so the second cannot slip past.
        if (command && !controller_->isAdding() && controller_->validateToolbarItem(*item))
            (controller_.get()->*command)();
        revalidateToolbar();
    });
}

void WindowLayout::rowChanged(int, const RowStatus&)
{
    // The list view redraws the row itself, and the progress follows the model.
}

void WindowLayout::runEnded(const encoding::RunSummary&)
{
    // Start and the settings come back before the question is shown over the window, and the
    // run's outcome stands in the status bar while it is asked, no passing message over it.
    mainWindow_->statusBar()->clearMessage();
    revalidateToolbar();
}

void WindowLayout::showWhereFilesGo()
{
    // Beside their sources, the files never see the output folder: the window says so rather
    // than show a folder as if it applied.
    Ui::MainWindow& ui = mainWindow_->ui();
    const bool beside = controller_->outputBesideSource();
    ui.editOutput->setEnabled(!beside);
    ui.labelWhereFilesGo->setVisible(beside);
}

void WindowLayout::revalidateToolbar()
{
    // While a batch is added the list is the batch's: no command touches it until it ends.
    for (const auto& item : toolbarItems_)
        item->action().setEnabled(!controller_->isAdding() && controller_->validateToolbarItem(*item));
    // The output folder stays as it was for the whole of a run, as the pop-ups do.
    mainWindow_->ui().btnChooseOutput->setEnabled(!controller_->isConverting());
    // Pause has no place in the toolbar's rule, which enables any other command always: it follows
    // the run itself, and says Resume while the run is held.
    mainWindow_->ui().actionPauseConvert->setEnabled(controller_->isConverting());
    mainWindow_->showPaused(controller_->isPaused());
    if (runProgress_)
        runProgress_->noticeRunState();
    addWhatWaitedForTheRun();
}

void WindowLayout::openHandedFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (controller_->isConverting()) {
        queueUntilTheRunEnds(paths);
        return;
    }
    if (controller_->isAdding()) {
        handedWhileAdding_.append(paths);
        return;
    }
    QStringList sorted = paths;
    intake::sortPaths(sorted);
    controller_->AddSourceFiles(sorted, true);
}

void WindowLayout::queueUntilTheRunEnds(const QStringList& paths)
{
    // The run reads the list without a lock: the files join it once the run is over.
    waitingForTheRun_.append(paths);
    const QString count = paths.size() == 1 ? tr("1 file will be added when the conversion ends.")
                                            : tr("%1 files will be added when the conversion ends.").arg(paths.size());
    application_->showNotice(count, paths.size() == 1 ? tr("A conversion is under way; the file joins the list once it has ended.")
                                                      : tr("A conversion is under way; the files join the list once it has ended."));
}

void WindowLayout::addWhatWaitedForTheRun()
{
    // Once the end-of-run question is answered: the outcome it stands beside stays until then.
    const QWidget* modal = QApplication::activeModalWidget();
    if (waitingForTheRun_.isEmpty() || controller_->isConverting() || controller_->isAdding()
        || (modal && modal->windowModality() == Qt::ApplicationModal))
        return;
    QStringList paths;
    for (const QStringList& batch : std::exchange(waitingForTheRun_, {}))
        paths += batch;
    intake::sortPaths(paths);
    QTimer::singleShot(0, this, [this, paths] { openHandedFiles(paths); });
}

void WindowLayout::comeToFront()
{
    if (mainWindow_->isMinimized())
        mainWindow_->showNormal();
    else
        mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void WindowLayout::showAbout()
{
    auto* about = new AboutDialog(controller_->ffmpegBin(), controller_->mediainfoBin(), mainWindow_.get());
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

} // namespace desktop
