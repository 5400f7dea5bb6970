// The window as loaded from its forms, on the real widgets: set-up, the settings controls, the
// output folder, the toolbar and menus, the preferences and help.
#include "GuiTestSupport.h"

#include "encoding/EncoderSettings.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>

namespace {

using test::WindowTest;

struct ActionCase {
    const char* name;
    const char* identifier;
    const char* shortcut;
    bool idle;
    bool converting;
};

// The toolbar's four items with their shortcuts, and whether each is enabled outside and during a run.
const ActionCase kToolbarActions[] = {
    {"actionAddFiles", "addfiles", "Ctrl+O", true, false},
    {"actionRemoveFiles", "removefile", "Del", true, false},
    {"actionStartConvert", "startconvert", "Ctrl+Return", true, false},
    {"actionStopConvert", "stopconvert", "Ctrl+.", false, true},
};

TEST_F(WindowTest, SetUpOnAnEmptyStoreShowsTheInitialChoices)
{
    EXPECT_EQ(mainWindow().windowTitle(), "Larkwave");
    EXPECT_FALSE(mainWindow().windowIcon().isNull());
    EXPECT_GE(mainWindow().minimumWidth(), 600);
    EXPECT_GE(mainWindow().minimumHeight(), 400);

    EXPECT_EQ(items("cbbCbrVbr"), QStringList({"CBR", "VBR"}));
    EXPECT_EQ(items("cbbQuality"), QStringList({"Highest", "High", "Middle", "Low"}));
    EXPECT_EQ(items("cbbChannel"), QStringList({"Auto", "1", "2"}));
    EXPECT_EQ(items("cbbSampleRate"), EncoderSettings::kSampleRates);
    EXPECT_EQ(selected("cbbCbrVbr"), "VBR");
    EXPECT_EQ(selected("cbbQuality"), "Highest");
    EXPECT_EQ(selected("cbbChannel"), "Auto");
    EXPECT_EQ(selected("cbbSampleRate"), "Auto");
    EXPECT_EQ(child<QLabel>("labelQuality").text(), "Quality");

    EXPECT_EQ(child<QLineEdit>("editOutput").text(), env.home() + "/Music/Larkwave");
    EXPECT_FALSE(child<QCheckBox>("chkOpenDirectory").isChecked());
    EXPECT_TRUE(controller().arrayData.isEmpty());

    const QTableView& table = child<QTableView>("tableView");
    EXPECT_EQ(table.model()->rowCount(), 0);
    EXPECT_TRUE(table.acceptDrops());
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::ExtendedSelection);
    QStringList headers;
    for (int column = 0; column < table.model()->columnCount(); ++column)
        headers.append(table.model()->headerData(column, Qt::Horizontal).toString());
    EXPECT_EQ(headers, QStringList({"Name", "Duration", "Status"}));

    const std::pair<const char*, const char*> others[] = {
        {"actionPreferences", "Ctrl+,"}, {"actionHelp", "F1"}, {"actionQuit", "Ctrl+Q"}};
    for (const auto& [name, keys] : others)
        EXPECT_EQ(child<QAction>(name).shortcut(), QKeySequence(QString::fromLatin1(keys))) << name;
}

TEST_F(WindowTest, StoredOutputFolderAndCheckBoxAreShownAtSetUp)
{
    const QString folder = env.root() + "/Rock & Roll \"live\"";
    {
        platform::UserDefaults defaults;
        defaults.setValue(folder, "OutputDir");
        defaults.setBool(true, "PromptOpenOutput");
        defaults.synchronize();
    }
    restart();
    EXPECT_EQ(child<QLineEdit>("editOutput").text(), folder);
    EXPECT_TRUE(child<QCheckBox>("chkOpenDirectory").isChecked());
}

TEST_F(WindowTest, EachModeRemembersItsOwnChoiceInThePopUps)
{
    choose("cbbCbrVbr", "CBR");
    EXPECT_EQ(items("cbbQuality"), EncoderSettings::kBitrates);
    EXPECT_EQ(selected("cbbQuality"), "256000");
    EXPECT_EQ(child<QLabel>("labelQuality").text(), "Bitrate");
    choose("cbbCbrVbr", "VBR");
    EXPECT_EQ(selected("cbbQuality"), "Highest");
    EXPECT_EQ(child<QLabel>("labelQuality").text(), "Quality");

    choose("cbbQuality", "Low");
    choose("cbbCbrVbr", "CBR");
    choose("cbbQuality", "128000");
    choose("cbbCbrVbr", "VBR");
    EXPECT_EQ(selected("cbbQuality"), "Low");
    choose("cbbCbrVbr", "CBR");
    EXPECT_EQ(selected("cbbQuality"), "128000");

    // Picking the mode that is shown already changes nothing.
    choose("cbbCbrVbr", "CBR");
    EXPECT_EQ(selected("cbbQuality"), "128000");
    EXPECT_EQ(child<QLabel>("labelQuality").text(), "Bitrate");
    EXPECT_FALSE(controller().isVBR());
    EXPECT_EQ(controller().curQuality(), "Low");
    EXPECT_EQ(controller().curBitrate(), "128000");
}

TEST_F(WindowTest, ChannelAndSampleRateFollowTheirPopUps)
{
    choose("cbbChannel", "2");
    choose("cbbSampleRate", "44100");
    EXPECT_EQ(controller().curChannel, "2");
    EXPECT_EQ(controller().curSampleRate, "44100");
    choose("cbbChannel", "Auto");
    EXPECT_EQ(controller().curChannel, "Auto");
}

TEST_F(WindowTest, OutputFolderChooserChangesNothingUntilConfirmed)
{
    QLineEdit& field = child<QLineEdit>("editOutput");
    const QString before = field.text();
    QString title;
    QString prompt;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    test::onNextModal<QFileDialog>([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        prompt = dialog.labelText(QFileDialog::Accept);
        mode = dialog.fileMode();
        dialog.reject();
    });
    child<QPushButton>("btnChooseOutput").click();
    EXPECT_EQ(title, "Output Directory");
    EXPECT_EQ(prompt, "Select");
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_EQ(field.text(), before);
    EXPECT_EQ(controller().outputDir(), before);

    const QString chosen = env.root() + "/My 'mp3' \"files\"";
    QDir().mkpath(chosen);
    test::onNextModal<QFileDialog>([&](QFileDialog& dialog) {
        dialog.setDirectory(chosen);
        static_cast<QDialog&>(dialog).accept();
    });
    child<QPushButton>("btnChooseOutput").click();
    EXPECT_EQ(field.text(), chosen);
    EXPECT_EQ(controller().outputDir(), chosen);

    restart();
    EXPECT_EQ(child<QLineEdit>("editOutput").text(), chosen);
    EXPECT_EQ(controller().outputDir(), chosen);
}

TEST_F(WindowTest, CheckBoxSurvivesANewControllerButEncodingChoicesDoNot)
{
    child<QCheckBox>("chkOpenDirectory").click();
    choose("cbbCbrVbr", "CBR");
    choose("cbbChannel", "1");
    restart();
    EXPECT_TRUE(child<QCheckBox>("chkOpenDirectory").isChecked());
    EXPECT_EQ(selected("cbbCbrVbr"), "VBR");
    EXPECT_EQ(selected("cbbChannel"), "Auto");
    EXPECT_EQ(controller().curBitrate(), "256000");

    child<QCheckBox>("chkOpenDirectory").click();
    restart();
    EXPECT_FALSE(child<QCheckBox>("chkOpenDirectory").isChecked());
}

TEST_F(WindowTest, ToolbarAndMenusFollowTheRunStateWhenTheLoopWaits)
{
    const QToolBar& toolbar = child<QToolBar>("mainToolBar");
    QList<QAction*> menuActions;
    for (QAction* menu : child<QMenuBar>("menuBar").actions()) {
        if (menu->menu())
            menuActions += menu->menu()->actions();
    }

    for (const ActionCase& action : kToolbarActions) {
        QAction& shared = child<QAction>(action.name);
        EXPECT_EQ(shared.property("itemIdentifier").toString(), action.identifier);
        EXPECT_EQ(shared.shortcut(), QKeySequence(QString::fromLatin1(action.shortcut))) << action.name;
        EXPECT_TRUE(toolbar.actions().contains(&shared)) << action.name;
        EXPECT_TRUE(menuActions.contains(&shared)) << action.name << " is in a menu as the same action";
    }

    for (const bool converting : {true, false, true, false}) {
        controller().setIsConverting(converting);
        test::spinEventLoop();
        for (const ActionCase& action : kToolbarActions) {
            EXPECT_EQ(child<QAction>(action.name).isEnabled(), converting ? action.converting : action.idle)
                << action.name << (converting ? " during a run" : " outside a run");
        }
    }
    // Rows and selection play no part.
    EXPECT_TRUE(child<QAction>("actionRemoveFiles").isEnabled());
}

TEST_F(WindowTest, AnActionStillEnabledFromBeforeARunStartedSendsNothing)
{
    // The run began after the last revalidation, as when two key presses are handled in one go.
    controller().setIsConverting(true);
    ASSERT_TRUE(child<QAction>("actionAddFiles").isEnabled());
    bool dialogShown = false;
    test::onNextModalWidget([&](QWidget& modal) {
        dialogShown = true;
        modal.close();
        return true;
    });
    child<QAction>("actionAddFiles").trigger();
    test::drainEvents();
    EXPECT_FALSE(dialogShown);
    EXPECT_FALSE(child<QAction>("actionAddFiles").isEnabled()) << "revalidated after the action";
    controller().setIsConverting(false);
}

TEST_F(WindowTest, PreferencesRunModallyAndCloseEveryWay)
{
    QDialog& preferences = layout->preferencesWindow();
    EXPECT_FALSE(preferences.isVisible());

    // The Close button, then Escape, then the window's own close: each ends the modal loop.
    const std::function<void(QDialog&)> closers[] = {
        [](QDialog& dialog) { dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click(); },
        [](QDialog& dialog) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &escape);
        },
        [](QDialog& dialog) { dialog.close(); },
    };
    for (const auto& close : closers) {
        bool wasModal = false;
        test::onNextModal<QDialog>([&](QDialog& dialog) {
            wasModal = &dialog == &preferences && dialog.isVisible();
            close(dialog);
        });
        child<QAction>("actionPreferences").trigger();
        EXPECT_TRUE(wasModal);
        EXPECT_FALSE(preferences.isVisible());
        EXPECT_TRUE(mainWindow().isVisible()) << "the program goes on";
    }
}

TEST_F(WindowTest, HelpOpensTheShippedManual)
{
    test::UrlCatcher opened;
    child<QAction>("actionHelp").trigger();
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(env.resources() + "/help/index.html"));
}

TEST(HelpPage, ShipsWithTheBuildAndDocumentsTheShortcuts)
{
    QFile page(QStringLiteral(LARKWAVE_TEST_BUNDLE "/../help/index.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString text = QString::fromUtf8(page.readAll());
    for (const char* mention : {"Keyboard shortcuts", "<kbd>F1</kbd>", "larkwave-cli", "--json", "SupportPage"})
        EXPECT_TRUE(text.contains(QLatin1String(mention))) << mention;
}

} // namespace
