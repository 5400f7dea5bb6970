// The window as loaded from its forms, on the real widgets: set-up, the settings controls, the
// output folder, the toolbar and menus, the preferences and help.
#include "GuiTestSupport.h"

#include "desktop/AboutDialog.h"
#include "desktop/DesktopWorkspace.h"
#include "desktop/HelpWindow.h"
#include "desktop/NotAddedBar.h"
#include "desktop/PopUpLabels.h"
#include "desktop/PreferencesForm.h"
#include "desktop/WidgetsApplication.h"
#include "desktop/WindowState.h"
#include "encoding/engines/EncoderSettings.h"
#include "encoding/run/ConversionLanes.h"
#include "platform/Alert.h"
#include "platform/Processors.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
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
#include <QMessageBox>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QStandardPaths>
#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test::WindowTest;

// One expected row for a toolbar action. The name finds the QAction by its object name, the
// identifier is compared with its itemIdentifier property, and the shortcut is text that
// QKeySequence parses. The two flags are the enabled states the test picks between with its
// converting value.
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

// Every expectation here is a default: nothing has been stored and nothing chosen. items() and
// selected() give the table's values, such as "1" for a channel, while labels(), used further
// down, gives the words on screen, such as "Mono".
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
    EXPECT_TRUE(child<QLineEdit>("editOutput").isReadOnly());
    EXPECT_EQ(child<QLineEdit>("editOutput").palette().color(QPalette::Base), mainWindow().palette().color(QPalette::Window))
        << "drawn as a display, not as a field to type into";
    EXPECT_FALSE(child<QCheckBox>("chkOpenDirectory").isChecked());
    EXPECT_TRUE(controller().arrayData.isEmpty());

    const QTableView& table = child<QTableView>("tableView");
    EXPECT_EQ(table.model()->rowCount(), 0);
    EXPECT_TRUE(table.acceptDrops());
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::ExtendedSelection);
    QStringList headers;
    const QHeaderView& header = *table.horizontalHeader();
    // Walks the header by position on screen and turns each position into the model's column with
    // logicalIndex(). Reading the model's columns in their own order would test the model's order
    // instead of the one the user sees.
    for (int shown = 0; shown < header.count(); ++shown)
        headers.append(table.model()->headerData(header.logicalIndex(shown), Qt::Horizontal).toString());
    EXPECT_EQ(headers, QStringList({"Name", "Folder", "Duration", "Status", "MP3"})) << "as the header shows them";

    const std::pair<const char*, const char*> others[] = {
        {"actionPreferences", "Ctrl+,"}, {"actionHelp", "F1"}, {"actionQuit", "Ctrl+Q"}};
    for (const auto& [name, keys] : others)
        EXPECT_EQ(child<QAction>(name).shortcut(), QKeySequence(QString::fromLatin1(keys))) << name;
}

// The folder's name holds an ampersand, spaces and double quotes, so it also shows that such
// characters come through the store and the line edit unchanged.
TEST_F(WindowTest, StoredOutputFolderAndCheckBoxAreShownAtSetUp)
{
    const QString folder = env.root() + "/Rock & Roll \"live\"";
    {
        // The values are written and synchronised, and this object is gone, before restart() sets
        // up the window that has to read them.
        platform::UserDefaults defaults;
        defaults.setValue(folder, "OutputDir");
        defaults.setBool(true, "PromptOpenOutput");
        defaults.synchronize();
    }
    restart();
    EXPECT_EQ(child<QLineEdit>("editOutput").text(), folder);
    EXPECT_TRUE(child<QCheckBox>("chkOpenDirectory").isChecked());
}

// One pop-up, cbbQuality, serves both modes: it lists qualities under VBR and bitrates under CBR,
// and its label changes with it. Each mode's last choice has to survive while the other mode's
// list fills the pop-up.
TEST_F(WindowTest, EachModeRemembersItsOwnChoiceInThePopUps)
{
    choose("cbbCbrVbr", "CBR");
    EXPECT_EQ(items("cbbQuality"), EncoderSettings::kBitrates);
    EXPECT_EQ(selected("cbbQuality"), "256000");
    EXPECT_EQ(child<QLabel>("labelQuality").text(), "Bitrate");
    choose("cbbCbrVbr", "VBR");
    EXPECT_EQ(selected("cbbQuality"), "Highest");
    EXPECT_EQ(child<QLabel>("labelQuality").text(), "Quality");

    // Low is picked under VBR and 128000 under CBR, then each mode is visited again. Neither is
    // its mode's default (Highest and 256000), so a pop-up that fell back to the default on a
    // switch would be caught.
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
    // Both remembered values can be read whatever the mode: CBR is showing, and the controller
    // still answers Low for the quality beside 128000 for the bitrate.
    EXPECT_EQ(controller().curQuality(), EncoderSettings::Quality::Low);
    EXPECT_EQ(controller().curBitrate(), 128000);
}

// The label functions change only values they recognise. 44100 becomes "44.1 kHz" and 8000 becomes
// "8 kHz", without trailing zeros, while "Auto", a negative rate and the wrongly cased "highest"
// come back as they went in. qualityLabel also takes a bitrate, as the same pop-up shows both
// kinds.
TEST(PopUpLabels, TableValuesReadAsPeoplesWords)
{
    const struct {
        QString (*label)(const QString&);
        const char* title;
        const char* shown;
    } cases[] = {
        {desktop::bitrateLabel, "256000", "256 kbps"}, {desktop::bitrateLabel, "8000", "8 kbps"},
        {desktop::bitrateLabel, "Highest", "Highest"}, {desktop::sampleRateLabel, "44100", "44.1 kHz"},
        {desktop::sampleRateLabel, "11025", "11.025 kHz"}, {desktop::sampleRateLabel, "22050", "22.05 kHz"},
        {desktop::sampleRateLabel, "8000", "8 kHz"},   {desktop::sampleRateLabel, "Auto", "Auto"},
        {desktop::sampleRateLabel, "-44100", "-44100"}, {desktop::channelLabel, "1", "Mono"},
        {desktop::channelLabel, "2", "Stereo"},         {desktop::channelLabel, "Auto", "Auto"},
        {desktop::qualityLabel, "Highest", "Highest (about 245 kbps)"},
        {desktop::qualityLabel, "High", "High (about 190 kbps)"},
        {desktop::qualityLabel, "Middle", "Middle (about 165 kbps)"},
        {desktop::qualityLabel, "Low", "Low (about 100 kbps)"},
        {desktop::qualityLabel, "highest", "highest"}, {desktop::qualityLabel, "320000", "320 kbps"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.label(QLatin1String(c.title)), QLatin1String(c.shown)) << c.title;
}

TEST_F(WindowTest, PopUpsShowPeoplesWordsWhileTheControllerReadsTheTableValues)
{
    EXPECT_EQ(labels("cbbChannel"), QStringList({"Auto", "Mono", "Stereo"}));
    EXPECT_EQ(labels("cbbSampleRate").mid(0, 2), QStringList({"Auto", "8 kHz"}));
    // Position 0 is "Auto", so position 7 is the seventh rate. value() gives an empty string when
    // the list is too short, so a missing entry shows up as a failed comparison and not as an
    // out-of-range access.
    EXPECT_EQ(labels("cbbSampleRate").value(7), "44.1 kHz");
    EXPECT_EQ(labels("cbbQuality"), QStringList({"Highest (about 245 kbps)", "High (about 190 kbps)",
                                                 "Middle (about 165 kbps)", "Low (about 100 kbps)"}));
    choose("cbbQuality", "Middle");
    EXPECT_EQ(controller().curQuality(), EncoderSettings::Quality::Middle) << "the controller reads the table's value";

    // Switching the mode refills the pop-up, and its visible text must be the label of the
    // remembered bitrate, "256 kbps", while choose() goes on picking by the table's value,
    // "128000".
    choose("cbbCbrVbr", "CBR");
    EXPECT_EQ(child<QComboBox>("cbbQuality").currentText(), "256 kbps");
    choose("cbbQuality", "128000");
    choose("cbbChannel", "1");
    choose("cbbSampleRate", "44100");
    EXPECT_EQ(controller().curBitrate(), 128000);
    EXPECT_EQ(controller().curChannel(), 1);
    EXPECT_EQ(controller().curSampleRate(), 44100);
    EXPECT_EQ(child<QComboBox>("cbbSampleRate").currentText(), "44.1 kHz");
}

TEST_F(WindowTest, TabAndShiftTabLeaveTheList)
{
    // The rows go straight into the controller's array, past the code that adds files, so the
    // table has to be told with reloadData() before it has a row to make current.
    controller().arrayData.append(std::make_shared<FileEntry>("/music/a.wav", std::make_shared<ItemFile>()));
    controller().arrayData.append(std::make_shared<FileEntry>("/music/b.wav", std::make_shared<ItemFile>()));
    layout->tableView().reloadData();
    QTableView& table = child<QTableView>("tableView");
    mainWindow().activateWindow();

    // Qt reports Shift+Tab as a key of its own, Key_Backtab with the Shift modifier, and not as
    // Key_Tab with Shift.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Backtab, Qt::ShiftModifier}}) {
        // The focus and the current row are set again on each pass, because the key before has
        // moved the focus away. The current row must still be the first one afterwards: a table
        // that used Tab to go from cell to cell would have changed it.
        table.setFocus();
        table.setCurrentIndex(table.model()->index(0, 0));
        ASSERT_TRUE(table.hasFocus());
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        // sendEvent() delivers the key before it returns, so the focus can be checked on the next
        // line without running the event loop.
        QApplication::sendEvent(&table, &press);
        EXPECT_FALSE(table.hasFocus()) << "key " << key;
        EXPECT_EQ(table.currentIndex(), table.model()->index(0, 0)) << "the key did not move within the list";
    }
    // The loop only shows that the focus leaves the table. This further Tab pins down where it
    // goes, which depends on the tab order of the window.
    table.setFocus();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(&table, &tab);
    EXPECT_EQ(QApplication::focusWidget(), &child<QComboBox>("cbbCbrVbr")) << "the next control is the mode";
}

// Covers the whole round trip: closing the window saves its size and column widths, and the next
// set-up applies them. Column 0 stretches to fill what the others leave, so only columns 1 to 4
// have a width of their own to remember.
TEST_F(WindowTest, TheWindowsSizeAndColumnWidthsComeBackAfterARestart)
{
    QHeaderView& header = *child<QTableView>("tableView").horizontalHeader();
    EXPECT_EQ(header.sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(header.sectionResizeMode(1), QHeaderView::Interactive);
    EXPECT_EQ(header.sectionResizeMode(2), QHeaderView::Interactive);

    // Within the test screen, so it comes back whole; the columns leave the name its quarter.
    mainWindow().resize(730, 490);
    // Four unequal widths, so that two swapped columns would be noticed. They add up to 492, which
    // leaves about 238 of the window's 730 pixels to the name column, above the quarter of about
    // 183 it is meant to keep.
    const QList<int> widths{123, 141, 97, 131};
    for (int column = 1; column <= 4; ++column)
        header.resizeSection(column, widths.at(column - 1));
    // Lets the resize and layout events be handled first, so that closing saves the settled sizes.
    test::drainEvents();
    mainWindow().close();
    // Closing the main window ends the application's loop, which would also end every loop this
    // process runs later; one pass of the application's own loop sets that right.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    restart();
    EXPECT_EQ(mainWindow().size(), QSize(730, 490));
    // The header is looked up again because restart() sets up a new window; the reference taken at
    // the top belongs to the one before.
    QHeaderView& again = *child<QTableView>("tableView").horizontalHeader();
    for (int column = 1; column <= 4; ++column)
        EXPECT_EQ(again.sectionSize(column), widths.at(column - 1)) << column;
}

// Parsing takes all or nothing. The second argument is how many widths are expected, and one width
// too few or too many, a word, a negative number or a huge one gives an empty list, so a caller
// never gets half a layout. Spaces around a number are accepted.
TEST(WindowState, OnlyPlausibleColumnWidthsAreTaken)
{
    const struct {
        const char* stored;
        QList<int> widths;
    } cases[] = {
        {"90,160", {90, 160}}, {" 90 , 160", {90, 160}}, {"90", {}},     {"90,160,200", {}},
        {"90,abc", {}},        {"90,-5", {}},            {"90,99999", {}}, {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::parseColumnWidths(QLatin1String(c.stored), 2), c.widths) << c.stored;
    // The written form has no spaces and is one that parseColumnWidths() accepts, so what is saved
    // can be read back.
    EXPECT_EQ(desktop::formatColumnWidths({90, 160}), "90,160");
}

TEST_F(WindowTest, ADamagedStoreLeavesTheDefaultLayout)
{
    // The width is taken from the window set up on an empty store and used as the yardstick later,
    // so the test does not depend on a fixed number of pixels.
    const int status = child<QTableView>("tableView").horizontalHeader()->sectionSize(2);
    {
        platform::UserDefaults defaults;
        defaults.setValue("not base64 geometry at all", "WindowGeometry");
        // Starts with a readable number on purpose: the 12 must not be applied on its own when the
        // text after it makes no sense.
        defaults.setValue("12,nonsense", "ColumnWidths");
        defaults.synchronize();
    }
    restart();
    // The expected size goes through firstSize() because the screen the tests run on may be
    // smaller than 860 by 560, and the default then shrinks too.
    EXPECT_EQ(mainWindow().size(), desktop::firstSize(QSize(860, 560), mainWindow().screen()->availableGeometry().size()));
    EXPECT_EQ(child<QTableView>("tableView").horizontalHeader()->sectionSize(2), status) << "as an empty store gives";
}

// Each axis is fitted by itself, first the size and then the place. A length greater than the
// screen's becomes nine tenths of it: 1720 on a screen 800 wide gives 720. A window that would
// stick out is moved just far enough: 800 wide on a 1600 screen, x goes from 2500 to 800.
TEST(WindowState, TheWindowFitsTheScreenItIsOn)
{
    const struct {
        const char* name;
        QRect window;
        QRect available;
        QRect fitted;
    } cases[] = {
        {"fits already", {100, 50, 800, 500}, {0, 0, 1600, 1000}, {100, 50, 800, 500}},
        {"too large: given a first start's room", {40, 30, 1720, 1120}, {0, 0, 800, 500}, {40, 30, 720, 450}},
        {"off to the right (a monitor gone)", {2500, 200, 800, 500}, {0, 0, 1600, 1000}, {800, 200, 800, 500}},
        {"above and left of it", {-300, -80, 800, 500}, {0, 28, 1600, 972}, {0, 28, 800, 500}},
        {"on a second screen", {1700, 100, 600, 400}, {1600, 0, 1280, 1024}, {1700, 100, 600, 400}},
        {"wider only", {10, 10, 2000, 400}, {0, 0, 1600, 1000}, {10, 10, 1440, 400}},
        {"as large as it", {0, 0, 1600, 1000}, {0, 0, 1600, 1000}, {0, 0, 1600, 1000}},
    };
    // The available area need not start at zero. In one case it begins at y 28, and the window is
    // pushed down to 28; in another it begins at x 1600, and a window at 1700 stays where it is. A
    // length equal to the screen's counts as fitting and is not shrunk.
    for (const auto& c : cases)
        EXPECT_EQ(desktop::fittedOnScreen(c.window, c.available), c.fitted) << c.name;

    EXPECT_EQ(desktop::firstSize({860, 560}, {1920, 1080}), QSize(860, 560)) << "room enough";
    // The same nine tenths apply to a first start: 800 gives 720 and 500 gives 450. With enough
    // room the wanted size is returned unchanged.
    EXPECT_EQ(desktop::firstSize({860, 560}, {800, 500}), QSize(720, 450)) << "1600×1000 at a scale of 2";
}

TEST_F(WindowTest, ARememberedPlaceOffTheScreensIsBroughtBackOntoOne)
{
    // Saved on a larger monitor, to the right of this one, that is no longer there.
    mainWindow().setGeometry(2400, 1500, 1300, 950);
    platform::UserDefaults store;
    // Saves through the function itself and does not close the window, so the application's loop
    // is not ended and needs no putting right as in the size test.
    desktop::saveWindowState(mainWindow(), *child<QTableView>("tableView").horizontalHeader(), store);
    restart();
    const QRect available = mainWindow().screen()->availableGeometry();
    // The frame includes the title bar and borders a window manager adds. Checking only the inner
    // geometry would accept a window whose title bar lies off the screen and cannot be grabbed.
    const QRect frame = mainWindow().frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                           << frame.height() << " on " << available.width() << "x" << available.height();
    // Shrinking a window to fit must still respect its minimum width.
    EXPECT_GE(mainWindow().width(), mainWindow().minimumWidth());
}

// Two functions in a row: conversionsWanted() reads the stored text, and simultaneousChoice()
// turns the result into a place in the pop-up for a machine with 8 processors. 0 is the automatic
// choice, 9 is held down to 8, and an absent, empty, negative or unreadable value gives 1.
TEST(PreferencesForm, TheStoredCountReadsAsThePopUpOffersIt)
{
    const struct {
        std::optional<QString> stored;
        int choice;
    } cases[] = {
        {std::nullopt, 1}, {"1", 1}, {"3", 3}, {"0", 0}, {"8", 8}, {"9", 8}, {"-2", 1}, {"two", 1}, {"", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::simultaneousChoice(encoding::conversionsWanted(c.stored), 8), c.choice)
            << c.stored.value_or("(absent)").toStdString();
}

// The pop-ups and boxes have no OK step: each choice must be in the store as soon as it is made,
// so the store is read through a fresh UserDefaults after every one.
TEST_F(WindowTest, PreferencesStoreTheEngineSettingsAtOnce)
{
    QComboBox& simultaneous = child<QComboBox>("cbbSimultaneous");
    QCheckBox& id3v23 = child<QCheckBox>("chkID3v23");
    const int processors = platform::processorCount();
    // One entry more than there are processors, because the automatic choice takes position 0.
    // Position n therefore stands for n conversions, on whatever machine the test runs.
    ASSERT_EQ(simultaneous.count(), processors + 1);
    EXPECT_EQ(simultaneous.itemText(0), "One per processor") << "the automatic choice first";
    EXPECT_EQ(simultaneous.itemText(1), "1");
    EXPECT_EQ(simultaneous.itemText(processors), QString::number(processors));
    EXPECT_EQ(simultaneous.currentText(), "1") << "an empty store";
    EXPECT_FALSE(id3v23.isChecked());
    EXPECT_EQ(id3v23.text(), "&Write ID3v2.3 tags (for older players)");
    QComboBox& encoder = child<QComboBox>("cbbEncoder");
    ASSERT_EQ(encoder.count(), 2);
    EXPECT_EQ(encoder.itemText(0), "A program for each file (safer)");
    EXPECT_EQ(encoder.itemText(1), "Built in (faster for many short files)");
    EXPECT_EQ(encoder.currentIndex(), 0) << "the program is the default";

    simultaneous.setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it to act as one.
    emit simultaneous.activated(0);
    EXPECT_EQ(platform::UserDefaults().stringForKey("SimultaneousConversions"), "0");
    id3v23.click();
    EXPECT_EQ(platform::UserDefaults().stringForKey("ID3v2Version"), "3");
    encoder.setCurrentIndex(1);
    emit encoder.activated(1);
    EXPECT_EQ(platform::UserDefaults().stringForKey("Encoder"), "builtin");
    restart();
    EXPECT_EQ(child<QComboBox>("cbbEncoder").currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>("cbbSimultaneous").currentText(), "One per processor");
    EXPECT_TRUE(child<QCheckBox>("chkID3v23").isChecked());
    // Clearing the box writes "4" and does not remove the key, so the store then names the version
    // outright.
    child<QCheckBox>("chkID3v23").click();
    EXPECT_EQ(platform::UserDefaults().stringForKey("ID3v2Version"), "4");
}

// Two ways of storing are tested: the pop-up stores at each choice, while the spin box waits for
// typing to be finished, as the digits of 500 pass through 5 and 50 on the way.
TEST_F(WindowTest, PreferencesStoreTheReplayGainAndTheLargestCover)
{
    QComboBox& replayGain = child<QComboBox>("cbbReplayGain");
    QSpinBox& coverMax = child<QSpinBox>("spinCoverMax");
    ASSERT_EQ(replayGain.count(), 4);
    EXPECT_EQ(replayGain.itemText(0), "Off: only the source's levels");
    EXPECT_EQ(replayGain.itemText(3), "Measure every track and album");
    EXPECT_EQ(replayGain.currentText(), "Keep the source's, measure the others") << "an empty store";
    EXPECT_EQ(coverMax.value(), 0);
    EXPECT_EQ(coverMax.text(), "Any size") << "0 leaves every picture as it is";

    replayGain.setCurrentIndex(3);
    emit replayGain.activated(3);
    EXPECT_EQ(platform::UserDefaults().stringForKey("ReplayGain"), "album");
    // Typed as a person types it: nothing is stored before the size is whole.
    coverMax.setFocus();
    // With everything selected, the first digit replaces the "Any size" text shown for 0.
    coverMax.selectAll();
    // Sends one key to the spin box. The text matters as much as the key code, since the editor
    // inserts the event's text; Return is sent without any and only ends the entry.
    const auto press = [&coverMax](Qt::Key key, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&coverMax, &event);
    };
    press(Qt::Key_5, "5");
    press(Qt::Key_0, "0");
    press(Qt::Key_0, "0");
    EXPECT_EQ(coverMax.text(), "500 pixels");
    // The key must be absent altogether, not "0": an unfinished number leaves no trace in the
    // store.
    EXPECT_EQ(platform::UserDefaults().stringForKey("CoverMaxSize"), std::nullopt) << "not at each digit";
    press(Qt::Key_Return);
    EXPECT_EQ(platform::UserDefaults().stringForKey("CoverMaxSize"), "500");
    // A step is 100 pixels here, so 500 becomes 600. It is whole as soon as it is made, and needs
    // no Return.
    coverMax.stepUp();
    EXPECT_EQ(platform::UserDefaults().stringForKey("CoverMaxSize"), "600") << "a step is stored at once";

    restart();
    EXPECT_EQ(child<QComboBox>("cbbReplayGain").currentText(), "Measure every track and album");
    EXPECT_EQ(child<QSpinBox>("spinCoverMax").text(), "600 pixels");
    EXPECT_EQ(controller().replayGainMode(), encoding::ReplayGainMode::Album);
    EXPECT_EQ(controller().coverMaxSize(), 600);
    // Goes back to the "Any size" value from code, without a key press. It is stored as "0", so
    // the key stays in the store.
    child<QSpinBox>("spinCoverMax").setValue(0);
    EXPECT_EQ(platform::UserDefaults().stringForKey("CoverMaxSize"), "0");
}

// Follows the output settings through their three effects: what the store holds, what the preview
// under the template says, and what is shown after a restart. Until a row is added near the end,
// the preview describes a built-in example track.
TEST_F(WindowTest, PreferencesStoreTheOutputSettingsAndPreviewARowsPath)
{
    // This local name hides the fixture's layout member, which is why the end of the test has to
    // write this->layout.
    QComboBox& layout = child<QComboBox>("cbbOutputLayout");
    QLineEdit& pattern = child<QLineEdit>("editOutputTemplate");
    QLabel& preview = child<QLabel>("labelLayoutPreview");
    QComboBox& existing = child<QComboBox>("cbbExistingOutput");
    QCheckBox& beside = child<QCheckBox>("chkBesideSource");
    const QString out = env.home() + "/Music/Larkwave";
    // Hides the fixture's choose(), which takes an object name and a table value. This one takes
    // the box and a position, and emits activated() as a user's choice would.
    const auto choose = [](QComboBox& box, int index) {
        box.setCurrentIndex(index);
        emit box.activated(index);
    };
    EXPECT_EQ(layout.currentText(), "All in the output folder") << "an empty store";
    EXPECT_FALSE(pattern.isEnabled());
    EXPECT_EQ(existing.currentText(), "Keep it, number the new file");
    EXPECT_FALSE(beside.isChecked());
    EXPECT_EQ(preview.text(), "For example: " + out + "/01 Human Behaviour.mp3");

    choose(layout, 2);
    EXPECT_TRUE(pattern.isEnabled());
    EXPECT_EQ(platform::UserDefaults().stringForKey("OutputLayout"), "{albumartist}/{album}/[{disc}-]{track:02} {title}");
    // Shows the template at work: {track:02} pads track 1 to "01", and the part in square brackets
    // disappears, dash included, because the example track gives no disc number.
    EXPECT_EQ(preview.text(), "For example: " + out + "/Björk/Debut/01 Human Behaviour.mp3");
    pattern.setText("{albm}/{title}");
    // setText() emits only textChanged(), so textEdited(), the signal for typing, is sent by hand
    // here, and editingFinished() likewise where the test wants the field to be left.
    emit pattern.textEdited(pattern.text());
    EXPECT_TRUE(preview.text().startsWith("Not used: {albm} is not a field. The fields: {title} {artist}"))
        << preview.text().toStdString();
    EXPECT_EQ(platform::UserDefaults().stringForKey("OutputLayout"), "{albumartist}/{album}/[{disc}-]{track:02} {title}")
        << "a template that cannot be used is not stored";
    pattern.setText("{year}/{title}");
    emit pattern.textEdited(pattern.text());
    emit pattern.editingFinished();
    EXPECT_EQ(platform::UserDefaults().stringForKey("OutputLayout"), "{year}/{title}");
    choose(existing, 1);
    EXPECT_EQ(platform::UserDefaults().stringForKey("ExistingOutput"), "skip");
    beside.click();
    EXPECT_EQ(platform::UserDefaults().stringForKey("OutputBesideSource"), "true");
    // Beside the source, the template still applies, but below the source's own folder and not the
    // output folder: {year}/{title} gives "1993/Human Behaviour.mp3" after the folder of the
    // example file.
    EXPECT_EQ(preview.text(), "For example: /Music/FLAC/Björk/Debut/1993/Human Behaviour.mp3");

    restart();
    EXPECT_EQ(child<QComboBox>("cbbOutputLayout").currentText(), "Folders and names from the tags");
    EXPECT_EQ(child<QLineEdit>("editOutputTemplate").text(), "{year}/{title}");
    EXPECT_EQ(child<QComboBox>("cbbExistingOutput").currentText(), "Skip the file when up to date");
    EXPECT_TRUE(child<QCheckBox>("chkBesideSource").isChecked());

    // The first row of the list is the one shown, in its place below the folder it came through.
    child<QCheckBox>("chkBesideSource").click();
    // This layout repeats the source's folders below the folder it was added through. With /m/FLAC
    // as that folder, /m/FLAC/Sia/1000 Forms/… keeps "Sia/1000 Forms" under the output folder.
    choose(child<QComboBox>("cbbOutputLayout"), 1);
    controller().arrayData.append(std::make_shared<FileEntry>("/m/FLAC/Sia/1000 Forms/03 Fire: Meet.flac",
                                                              std::make_shared<ItemFile>(), "/m/FLAC"));
    QDialog& preferences = this->layout->preferencesWindow();
    // Shown only after the row was added, so the preview is worked out with a row in the list. The
    // file need not exist, since this layout uses only its path, and the colon in its name turns
    // into an underscore.
    preferences.show();
    EXPECT_EQ(child<QLabel>("labelLayoutPreview").text(), "For example: " + out + "/Sia/1000 Forms/03 Fire_ Meet.mp3");
    preferences.hide();
}

// A template's preview reads the first row's tags on a thread of its own: the window goes on
// while they come, and a source that never answers (a pipe no one writes, as a file on a stalled
// network share) leaves the preview saying so, read again only once it has answered.
TEST_F(WindowTest, ThePreviewReadsTheFirstRowsTagsWithoutHoldingTheWindow)
{
    {
        // A short time limit, stored before restart() so that the new controller takes it up.
        // Without it the test would sit through the usual limit each time the stalled row is read.
        platform::UserDefaults defaults;
        defaults.setValue("1", "ProbeTimeout");
        defaults.synchronize();
    }
    restart();
    const QString in = env.root() + "/in";
    const QString out = env.home() + "/Music/Larkwave";
    QDir().mkpath(in);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // Makes a real one-second FLAC file with an artist and a title, since a template's preview
    // needs tags that can truly be read from the file.
    ffmpeg.start(test::realToolPath("ffmpeg"), {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=1",
                                                "-metadata", "ARTIST=Sia", "-metadata", "TITLE=Fire", in + "/tagged.flac"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
    // Puts a row at a given place in the list. Place 0 makes it the first row, which is the one
    // the preview reads. The file's folder is passed as the one it came through.
    const auto addRow = [this, &in](const QString& path, qsizetype at) {
        controller().arrayData.insert(at, std::make_shared<FileEntry>(path, std::make_shared<ItemFile>(), in));
    };
    addRow(in + "/tagged.flac", 0);
    controller().changeSettings([](app::Settings& settings) { settings.outputLayout = {encoding::OutputLayout::Kind::Template, "{artist}/{title}"}; });
    QDialog& preferences = layout->preferencesWindow();
    QLineEdit& pattern = child<QLineEdit>("editOutputTemplate");
    const QLabel& preview = child<QLabel>("labelLayoutPreview");
    const auto type = [&pattern](const QString& text) {
        pattern.setText(text);
        emit pattern.textEdited(text);
    };
    preferences.show();
    // The path comes only after the tags were read on the other thread, so the test waits for it
    // and does not compare at once.
    ASSERT_TRUE(test::waitUntil([&] { return preview.text() == "For example: " + out + "/Sia/Fire.mp3"; }))
        << preview.text().toStdString();

    const QString stalled = in + "/stalled.flac";
    // Opening a pipe to read blocks until someone opens it to write, and nobody does, so the read
    // of this row's tags stays stuck for as long as the test wants.
    ASSERT_EQ(::mkfifo(QFile::encodeName(stalled).constData(), 0600), 0);
    addRow(stalled, 0);
    // The two fields are swapped, so a new path would be "/Fire/Sia.mp3". Seeing the old
    // "/Sia/Fire.mp3" right after the edit shows that the preview kept its last text and did not
    // wait.
    type("{title}/{artist}");
    EXPECT_EQ(preview.text(), "For example: " + out + "/Sia/Fire.mp3") << "the last path stays while the new one is read";
    const QString reading = "For example: reading the tags of stalled.flac…";
    const QString notRead = "No example: the tags of stalled.flac did not come in time.";
    // Either text is accepted, because the "reading" line may come and go between two looks of
    // waitUntil(). The wait after this one insists on the final text.
    ASSERT_TRUE(test::waitUntil([&] { return preview.text() == reading || preview.text() == notRead; }))
        << preview.text().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return preview.text() == notRead; })) << preview.text().toStdString();
    // Asked again while that read still waits, the preview knows the answer.
    type("{artist}/{title}");
    ASSERT_TRUE(test::waitUntil([&] { return preview.text() == notRead; })) << preview.text().toStdString();
    // With that read still hanging, another first row is read on a thread of its own.
    controller().arrayData.removeFirst();
    type("{title}/{artist}");
    // The line break is part of the expectation: the template has been typed but not yet used, so
    // a second line follows the example path.
    ASSERT_TRUE(test::waitUntil([&] { return preview.text().startsWith("For example: " + out + "/Fire/Sia.mp3\n"); }))
        << preview.text().toStdString();

    // Writers come and go until no read waits on the pipe.
    for (int round = 0; round < 100; ++round) {
        // Opening a pipe to write with O_NONBLOCK fails when nobody has it open for reading, so a
        // negative result means no read is left. When it succeeds, it releases the blocked reader,
        // and the close that follows gives that reader the end of the file.
        const int writer = ::open(QFile::encodeName(stalled).constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            break;
        ::close(writer);
        // Gives the released read time to finish before the next look. With 100 rounds of 20
        // milliseconds the clean-up takes at most about two seconds of sleep.
        QThread::msleep(20);
    }
    preferences.hide();
}

// The main window must follow a setting changed in the preferences: the note appears and the
// folder field is greyed while files go beside their sources, and both go back when the box is
// cleared.
TEST_F(WindowTest, TheWindowSaysWhenTheOutputFolderIsNotUsed)
{
    EXPECT_TRUE(child<QLabel>("labelWhereFilesGo").isHidden());
    EXPECT_TRUE(child<QLineEdit>("editOutput").isEnabled());
    for (const bool beside : {true, false}) {
        // The handler has to be in place before the action is triggered, because trigger() returns
        // only when the modal dialog has been closed, and it is the handler that closes it.
        test::onNextModal<QDialog>([](QDialog& preferences) {
            preferences.findChild<QCheckBox*>("chkBesideSource")->click();
            preferences.close();
        });
        child<QAction>("actionPreferences").trigger();
        EXPECT_EQ(controller().outputBesideSource(), beside);
        EXPECT_EQ(child<QLabel>("labelWhereFilesGo").isVisible(), beside);
        EXPECT_EQ(child<QLineEdit>("editOutput").isEnabled(), !beside) << "shown as the folder that applies, or not";
    }
    EXPECT_EQ(child<QLabel>("labelWhereFilesGo").text(), "Not used: each MP3 goes beside its source");
}

// What a template typed comes to in the store: only a whole, usable one, and only once it is
// used (the field left, or the window closed); the note below it says what is in force meanwhile.
TEST_F(WindowTest, ATemplateIsStoredOnlyWhenItIsWholeAndUsed)
{
    // What the user does after typing: goes on typing, leaves the field, or closes the window.
    // Only the last two may store the template.
    enum class Then { Nothing, LeaveTheField, CloseTheWindow };
    const QString before = "{album}/{title}";
    const struct {
        const char* typed;
        Then then;
        const char* stored;
        const char* note; // the preview's first words, then its second line
    } cases[] = {
        {"{artist} x {tit", Then::Nothing, "{album}/{title}", "Not used yet: {tit needs its closing }.\nIn use: {album}/{title}"},
        {"{artist} x {tit", Then::LeaveTheField, "{album}/{title}", "Not used yet: {tit needs its closing }."},
        {"{artist} x {tit", Then::CloseTheWindow, "{album}/{title}", nullptr},
        {"{artist} x {tit}", Then::LeaveTheField, "{album}/{title}", "Not used: {tit} is not a field."},
        {"{artist} x ", Then::Nothing, "{album}/{title}", "Used once you leave the template or close this window."},
        {"{artist} x {title}", Then::LeaveTheField, "{artist} x {title}", "For example: "},
        {"{artist} x {title}", Then::CloseTheWindow, "{artist} x {title}", nullptr},
        {"no field", Then::CloseTheWindow, "{album}/{title}", nullptr},
    };
    QDialog& preferences = layout->preferencesWindow();
    QLineEdit& pattern = child<QLineEdit>("editOutputTemplate");
    const QLabel& preview = child<QLabel>("labelLayoutPreview");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " then " + std::to_string(static_cast<int>(c.then)));
        // Each case starts from the same template in force, since an earlier one may have stored
        // "{artist} x {title}". It is set before show(), and the field must then show it.
        controller().changeSettings([&](app::Settings& settings) { settings.outputLayout = {encoding::OutputLayout::Kind::Template, before}; });
        preferences.show();
        ASSERT_EQ(pattern.text(), before) << "the template in force is the one shown";
        pattern.setText(QString::fromUtf8(c.typed));
        emit pattern.textEdited(pattern.text());
        if (c.then == Then::LeaveTheField)
            emit pattern.editingFinished();
        // The cases that close the window have no note to check, as the preview is no longer on
        // screen by then.
        if (c.note) {
            const QString note = QString::fromUtf8(c.note);
            // The note may be the whole text, its beginning or its last line: "Not used yet: …"
            // opens the text, while "Used once you leave the template…" comes after the example
            // path.
            EXPECT_TRUE(preview.text().startsWith(note) || preview.text().endsWith(note)) << preview.text().toStdString();
        }
        // Looked at while the window is still open: only leaving the field may have changed the
        // template by now, so the closing cases must still show the old one.
        EXPECT_EQ(controller().outputLayout().pattern, c.then == Then::LeaveTheField ? QString::fromUtf8(c.stored) : before)
            << "nothing typed is stored before it is used";
        preferences.hide();
        if (c.then == Then::Nothing)
            continue; // the window closing uses what was typed
        // Hiding the window uses what was typed if it can be used. "{artist} x {title}" replaces
        // the old template, while the unclosed "{tit" and the text with no field at all leave
        // "{album}/{title}" in the store.
        EXPECT_EQ(platform::UserDefaults().stringForKey("OutputLayout").value_or(""), QString::fromUtf8(c.stored));
        EXPECT_EQ(controller().outputLayout().pattern, QString::fromUtf8(c.stored)) << "what a run takes";
    }
}

TEST_F(WindowTest, TheToolbarsIconsAreLarkwavesOwnInTheVariantForTheColours)
{
    // The add icon's list lines run through (4,5) of its 24-pixel square: dark strokes on a
    // light scheme, light ones on a dark scheme.
    const auto strokeLightness = [this] {
        // Asks the action for its icon afresh on each call, so the pixel belongs to the icon
        // chosen for the palette set just before. A missing image gives -1.
        const QImage image = child<QAction>("actionAddFiles").icon().pixmap(24, 24).toImage();
        return image.isNull() ? -1 : image.pixelColor(5, 5).lightness();
    };
    for (const char* name : {"actionAddFiles", "actionRemoveFiles", "actionStartConvert", "actionStopConvert"})
        EXPECT_FALSE(child<QAction>(name).icon().pixmap(24, 24).isNull()) << name;

    QPalette light = mainWindow().palette();
    light.setColor(QPalette::Window, Qt::white);
    mainWindow().setPalette(light);
    EXPECT_LT(strokeLightness(), 100);
    // Needed beside the upper limit: the -1 for a missing image is also below 100 and would pass
    // as a dark stroke.
    EXPECT_GE(strokeLightness(), 0);

    QPalette dark = mainWindow().palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    mainWindow().setPalette(dark);
    EXPECT_GT(strokeLightness(), 180);
}

// A key, the text that comes with it, and the value the alert must return when that key ends it.
struct KeyAnswer {
    Qt::Key key;
    const char* text;
    int answer;
};

// The alert must be usable from the keyboard alone: Return and Y give the default answer, Escape
// and N the alternate one. The same pass measures the text, as the box is only on screen while
// runModal() is waiting.
TEST_F(WindowTest, TheEndOfRunQuestionAnswersToTheKeysAndKeepsItsLineWhole)
{
    const KeyAnswer cases[] = {
        {Qt::Key_Return, "\r", platform::Alert::kDefaultReturn},
        {Qt::Key_Y, "y", platform::Alert::kDefaultReturn},
        {Qt::Key_Escape, "\x1b", platform::Alert::kAlternateReturn},
        {Qt::Key_N, "n", platform::Alert::kAlternateReturn},
    };
    for (const KeyAnswer& c : cases) {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<platform::Alert> alert = layout->application().alertWithMessageText(
            "Conversion finished!", "Yes", "No", QString(), "Conversion finished! Open the output folder?");
        bool fits = false;
        test::onNextModal<QMessageBox>([&](QMessageBox& box) {
            // This is the object name Qt gives the label inside its message box. If it is not
            // found, fits stays false and the test fails, so a renamed label cannot pass
            // unnoticed.
            const QLabel* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel");
            if (informative)
                fits = informative->fontMetrics().horizontalAdvance(informative->text()) <= informative->contentsRect().width();
            // Keys go to the box's button that has the focus, as a person's would. The box's own
            // record of it, not the application's: the window system may not have made the box
            // active yet, and a key sent to the main window would leave the question unanswered.
            QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
            QApplication::sendEvent(target, &press);
        });
        // runModal() blocks until the handler's key has closed the box, so fits has its value by
        // the time it is checked below.
        EXPECT_EQ(alert->runModal(), c.answer);
        EXPECT_TRUE(fits) << "the informative text wraps";
    }
}

TEST_F(WindowTest, ChannelAndSampleRateFollowTheirPopUps)
{
    choose("cbbChannel", "2");
    choose("cbbSampleRate", "44100");
    EXPECT_EQ(controller().curChannel(), 2);
    EXPECT_EQ(controller().curSampleRate(), 44100);
    choose("cbbChannel", "Auto");
    EXPECT_EQ(controller().curChannel(), EncoderSettings::kAutoValue);
}

// Goes through the chooser twice, first cancelled and then accepted. The field and the controller
// must agree each time, and only the accepted folder may be there after a restart.
TEST_F(WindowTest, OutputFolderChooserChangesNothingUntilConfirmed)
{
    QLineEdit& field = child<QLineEdit>("editOutput");
    const QString before = field.text();
    QString title;
    QString prompt;
    // Starts as a mode other than the expected one, so the check for Directory fails if the
    // handler never ran.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString startsIn;
    // The folder is created first so that the chooser can open in it; the default output folder
    // need not exist yet.
    QDir().mkpath(before);
    test::onNextModal<QFileDialog>([&](QFileDialog& dialog) {
        startsIn = dialog.directory().absolutePath();
        title = dialog.windowTitle();
        prompt = dialog.labelText(QFileDialog::Accept);
        mode = dialog.fileMode();
        dialog.reject();
    });
    child<QPushButton>("btnChooseOutput").click();
    EXPECT_EQ(title, "Output Directory");
    EXPECT_EQ(prompt, "Select");
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_EQ(startsIn, before);
    EXPECT_EQ(field.text(), before);
    EXPECT_EQ(controller().outputDir(), before);

    const QString chosen = env.root() + "/My 'mp3' \"files\"";
    QDir().mkpath(chosen);
    test::onNextModal<QFileDialog>([&](QFileDialog& dialog) {
        dialog.setDirectory(chosen);
        // QFileDialog makes accept() protected while QDialog has it public. The call is virtual,
        // so going through the base class still runs the file dialog's own version.
        static_cast<QDialog&>(dialog).accept();
    });
    child<QPushButton>("btnChooseOutput").click();
    EXPECT_EQ(field.text(), chosen);
    EXPECT_EQ(controller().outputDir(), chosen);

    restart();
    EXPECT_EQ(child<QLineEdit>("editOutput").text(), chosen);
    EXPECT_EQ(controller().outputDir(), chosen);
}

// Draws the line between what is stored and what lasts only as long as the controller: the check
// box comes back both ticked and cleared, while mode, channel and bitrate return to their
// defaults.
TEST_F(WindowTest, CheckBoxSurvivesANewControllerButEncodingChoicesDoNot)
{
    child<QCheckBox>("chkOpenDirectory").click();
    choose("cbbCbrVbr", "CBR");
    choose("cbbChannel", "1");
    restart();
    EXPECT_TRUE(child<QCheckBox>("chkOpenDirectory").isChecked());
    EXPECT_EQ(selected("cbbCbrVbr"), "VBR");
    EXPECT_EQ(selected("cbbChannel"), "Auto");
    EXPECT_EQ(controller().curBitrate(), 256000);

    child<QCheckBox>("chkOpenDirectory").click();
    restart();
    EXPECT_FALSE(child<QCheckBox>("chkOpenDirectory").isChecked());
}

TEST_F(WindowTest, ToolbarAndMenusFollowTheRunStateWhenTheLoopWaits)
{
    const QToolBar& toolbar = child<QToolBar>("mainToolBar");
    // Gathers the actions of every top-level menu, to check that toolbar and menu hold the very
    // same QAction. Sharing it means that one enabled state and one shortcut serve both places.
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

    // Goes through the run state twice, so that an item which changes over once but never comes
    // back would be noticed.
    for (const bool converting : {true, false, true, false}) {
        controller().setIsConverting(converting);
        // Changing the run state does not itself update the actions; that happens when the event
        // loop gets to wait, so the loop has to run before the states are read.
        test::spinEventLoop();
        for (const ActionCase& action : kToolbarActions) {
            EXPECT_EQ(child<QAction>(action.name).isEnabled(), converting ? action.converting : action.idle)
                << action.name << (converting ? " during a run" : " outside a run");
        }
        EXPECT_EQ(child<QPushButton>("btnChooseOutput").isEnabled(), !converting) << "Choose… follows the pop-ups";
    }
    // Rows and selection play no part.
    EXPECT_TRUE(child<QAction>("actionRemoveFiles").isEnabled());
}

// Enabled states lag behind the run state until the loop waits, so an action can still be
// triggered in between. The check at the time of triggering is what keeps the file dialog away
// during a run.
TEST_F(WindowTest, AnActionStillEnabledFromBeforeARunStartedSendsNothing)
{
    // The run began after the last revalidation, as when two key presses are handled in one go.
    controller().setIsConverting(true);
    // Confirms the situation under test: the run has begun and the action still looks enabled.
    // Without that, a trigger() that does nothing would prove nothing.
    ASSERT_TRUE(child<QAction>("actionAddFiles").isEnabled());
    bool dialogShown = false;
    // Should a dialog appear after all, it is noted and closed, so the test fails on the flag and
    // does not hang in a modal loop.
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
        bool roomForTitle = false;
        test::onNextModal<QDialog>([&](QDialog& dialog) {
            // Compares addresses, so the dialog that opens must be the one preferencesWindow()
            // returns, on each of the three rounds. Closing it therefore only hides it, and it can
            // be opened again.
            wasModal = &dialog == &preferences && dialog.isVisible();
            // A window manager's buttons and margins take some 200 pixels of the title bar.
            roomForTitle = dialog.width() >= dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 200;
            close(dialog);
        });
        child<QAction>("actionPreferences").trigger();
        EXPECT_TRUE(wasModal);
        EXPECT_TRUE(roomForTitle) << "the title would be cut";
        EXPECT_FALSE(preferences.isVisible());
        EXPECT_TRUE(mainWindow().isVisible()) << "the program goes on";
    }
}

TEST_F(WindowTest, F1ShowsTheManualInLarkwavesOwnHelpWindow)
{
    test::installManual(env);
    // Collects the addresses the program would hand to the desktop to open. An empty list means
    // that the manual was shown without one.
    test::UrlCatcher opened;
    child<QAction>("actionHelp").trigger();
    EXPECT_TRUE(opened.urls.isEmpty()) << "no browser is needed";
    desktop::HelpWindow* help = layout->application().helpWindow();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), "Larkwave Help");
    EXPECT_EQ(help->browser().source(), QUrl::fromLocalFile(env.resources() + "/help/index.html"));
    EXPECT_TRUE(help->browser().toPlainText().contains("Keyboard shortcuts")) << "the manual is drawn";
    EXPECT_TRUE(help->notice().isEmpty());

    // A second F1 brings the same window forward.
    help->close();
    child<QAction>("actionHelp").trigger();
    // The same pointer after closing and asking again: the window is kept when closed and shown
    // once more, not built a second time.
    EXPECT_EQ(layout->application().helpWindow(), help);
    EXPECT_TRUE(help->isVisible());
}

TEST_F(WindowTest, AWebSupportPageGoesToTheOpenerAndFallsBackToTheManualWithAWord)
{
    test::installManual(env);
    controller().changeSettings([](app::Settings& settings) { settings.supportPage = "https://larkwave.example/support"; });

    // Real programs stand in for an opener that succeeds and one with no browser to hand to.
    layout->workspace().setOpener(QStandardPaths::findExecutable("true"));
    child<QAction>("actionHelp").trigger();
    // There is no event to wait for when nothing should happen, so the loop simply runs for a
    // while, giving a mistaken fallback time to show the help window.
    test::spinEventLoop(200);
    EXPECT_FALSE(layout->application().helpWindow());

    layout->workspace().setOpener(QStandardPaths::findExecutable("false"));
    child<QAction>("actionHelp").trigger();
    // The failure is known only once the opener has exited, which is after trigger() returns, so
    // the help window has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return layout->application().helpWindow(); }));
    desktop::HelpWindow& help = *layout->application().helpWindow();
    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(help.browser().source(), QUrl::fromLocalFile(env.resources() + "/help/index.html"));
    EXPECT_TRUE(help.notice().contains("could not open https://larkwave.example/support")) << help.notice().toStdString();
}

TEST_F(WindowTest, AboutNamesTheVersionLicenceAndTheToolsInUse)
{
    desktop::AboutDialog* about = nullptr;
    child<QAction>("actionAbout").trigger();
    // The dialog opens before its tool lines are filled in, so the test looks for it and reads
    // both lines until each has its version text.
    ASSERT_TRUE(test::waitUntil([&] {
        about = mainWindow().findChild<desktop::AboutDialog*>();
        return about && about->ffmpegLine().contains("ffmpeg version") && about->mediainfoLine().contains("MediaInfoLib");
    })) << (about ? (about->ffmpegLine() + " / " + about->mediainfoLine()).toStdString() : "no dialog");
    EXPECT_TRUE(about->findChild<QLabel*>("aboutLicence")->text().contains(LARKWAVE_LICENSE));
    EXPECT_TRUE(about->ffmpegLine().contains(test::realToolPath("ffmpeg"))) << "the program that runs, not the bundle's link";
    about->close();
}

TEST(AboutDialog, ReadsTheToolsVersionLines)
{
    const struct {
        const char* output;
        const char* version;
    } cases[] = {
        {"ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\nbuilt with gcc 12\n",
         "ffmpeg version 5.1.6-0+deb12u1"},
        {"ffmpeg version n7.0\n", "ffmpeg version n7.0"},
        {"MediaInfo Command line, \nMediaInfoLib - v23.04\n", "MediaInfoLib v23.04"},
        {"", ""},
        {"command not found\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::toolVersion(c.output), QLatin1String(c.version)) << c.output;
}

// Reads the page as a plain file, without a window, so it checks the text that is shipped and not
// how it is drawn.
TEST(HelpPage, ShipsWithTheBuildAndDocumentsTheShortcuts)
{
    QFile page(QStringLiteral(LARKWAVE_TEST_BUNDLE "/../help/index.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString text = QString::fromUtf8(page.readAll());
    for (const char* mention : {"Keyboard shortcuts", "<kbd>F1</kbd>", "larkwave-cli", "--json", "SupportPage"})
        EXPECT_TRUE(text.contains(QLatin1String(mention))) << mention;
}

// Contrast of two colours as the web's accessibility guidelines reckon it: 4.5 or more reads.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        // Undoes the sRGB encoding of one channel between 0 and 1, so that the weighted sum below
        // adds amounts of light and not stored colour values.
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    // The lighter colour goes on top whatever the order of the arguments, so the result is at
    // least 1. Black and white give 1.05 / 0.05 = 21, and two equal colours give 1.
    return la > lb ? la / lb : lb / la;
}

// A dark scheme as some desktop themes give it, tooltips left pale yellow.
QPalette darkPalette()
{
    QPalette dark;
    // The tooltip pair is the trap in this scheme: #eeeeee text on #ffffdc has a contrast of only
    // about 1.1, so a note that took both colours from the tooltip roles would fail the reading
    // test.
    const std::pair<QPalette::ColorRole, const char*> roles[] = {
        {QPalette::Window, "#2b2b2b"},      {QPalette::WindowText, "#eeeeee"}, {QPalette::Base, "#1e1e1e"},
        {QPalette::AlternateBase, "#323232"}, {QPalette::Text, "#eeeeee"},     {QPalette::Button, "#353535"},
        {QPalette::ButtonText, "#eeeeee"},  {QPalette::Highlight, "#3584e4"},  {QPalette::HighlightedText, "#ffffff"},
        {QPalette::ToolTipBase, "#ffffdc"}, {QPalette::ToolTipText, "#eeeeee"}, {QPalette::Link, "#78aeed"},
        {QPalette::Mid, "#555555"},         {QPalette::PlaceholderText, "#9a9a9a"},
    };
    for (const auto& [role, colour] : roles)
        dark.setColor(role, QColor(QLatin1String(colour)));
    return dark;
}

// The palette is held as a function and not as a value because the table is set up before main()
// runs, when there is no QApplication to ask for a style.
struct SchemeCase {
    const char* name;
    QPalette (*palette)();
};
const SchemeCase kSchemes[] = {
    {"light", [] { return QApplication::style()->standardPalette(); }},
    {"dark", darkPalette},
};

TEST_F(WindowTest, TheManualAndTheNotAddedBarReadUnderLightAndDarkSchemes)
{
    test::installManual(env);
    env.writeFile(env.root() + "/notes.txt", "not audio\n");
    // The palette is changed for the whole application, so it is kept here and put back at the
    // end; otherwise later tests in the same process would run under the dark scheme.
    const QPalette original = QApplication::palette();
    for (const SchemeCase& scheme : kSchemes) {
        QApplication::setPalette(scheme.palette());
        child<QAction>("actionHelp").trigger();
        desktop::HelpWindow& help = *layout->application().helpWindow();
        test::drainEvents();
        const QTextBrowser& browser = help.browser();
        int fragments = 0;
        for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.text().trimmed().isEmpty())
                    continue;
                const QTextCharFormat format = fragment.charFormat();
                // Works out the colours as they are drawn: the fragment's own text colour if it
                // has one, else the palette's. The ground is the palette's base, replaced by the
                // block's background and then by the fragment's, so the innermost one set wins.
                const QColor text = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                                       : browser.palette().color(QPalette::Text);
                QColor ground = browser.palette().color(QPalette::Base);
                if (block.blockFormat().hasProperty(QTextFormat::BackgroundBrush))
                    ground = block.blockFormat().background().color();
                if (format.hasProperty(QTextFormat::BackgroundBrush))
                    ground = format.background().color();
                ++fragments;
                EXPECT_GE(contrast(text, ground), 4.5)
                    << scheme.name << ": \"" << fragment.text().left(40).toStdString() << "\" is " << text.name().toStdString()
                    << " on " << ground.name().toStdString();
            }
        }
        // Guards the loop itself: with a page that failed to load, there would be no fragments and
        // so no failed contrast.
        EXPECT_GT(fragments, 100) << scheme.name;
        help.close();

        // A text file is refused as a source, which is what brings up the bar to be measured.
        controller().AddSourceFiles({env.root() + "/notes.txt"}, false);
        const desktop::NotAddedBar& bar = layout->notAddedBar();
        ASSERT_FALSE(bar.isHidden()) << scheme.name;
        const QColor note = desktop::noteColour(bar.palette());
        const auto* toggle = bar.findChild<QToolButton*>("notAddedToggle");
        const auto* summary = bar.findChild<QLabel*>("notAddedSummary");
        // Uses the widget's own foreground role, as a button and a label may draw their text in
        // different palette colours, and compares it with the note's colour behind it.
        EXPECT_GE(contrast(toggle->palette().color(toggle->foregroundRole()), note), 4.5) << scheme.name << ": Show Names";
        EXPECT_GE(contrast(summary->palette().color(summary->foregroundRole()), note), 4.5) << scheme.name;
        EXPECT_NE(note, bar.palette().color(QPalette::Window)) << scheme.name << ": the note stands out from the window";
    }
    QApplication::setPalette(original);
}

// The manual as the help window lays it out: code in a fixed-pitch face, every paragraph of a list
// item in line with its item, and no line running past the window.
TEST_F(WindowTest, TheManualReadsWellInItsHelpWindow)
{
    test::installManual(env);
    child<QAction>("actionHelp").trigger();
    desktop::HelpWindow& help = *layout->application().helpWindow();
    test::drainEvents();
    const QTextBrowser& browser = help.browser();
    const QTextDocument& document = *browser.document();
    QAbstractTextDocumentLayout& laidOut = *document.documentLayout();

    int code = 0;
    QTextBlock lastItem;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.fontFamilies().toStringList().contains("monospace") && !format.fontFixedPitch())
                continue;
            ++code;
            // What the reader sees of a fixed-pitch face: a narrow letter as wide as a broad one.
            // Qt's own flag is false for some monospaced faces (Noto Sans Mono).
            const QFontMetricsF metrics(format.font());
            EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
                << "\"" << it.fragment().text().left(40).toStdString() << "\" is set in " << QFontInfo(format.font()).family().toStdString();
        }
        // Line positions are relative to their block, so the block's own x is added below to get
        // places in the document that can be compared with each other and with the text width.
        const QRectF box = laidOut.blockBoundingRect(block);
        QTextLayout& lines = *block.layout();
        for (int line = 0; line < lines.lineCount(); ++line) {
            // naturalTextWidth() is the width the text really takes, which exceeds the line when a
            // long word cannot be broken. The one pixel over allows for rounding.
            EXPECT_LE(box.x() + lines.lineAt(line).x() + lines.lineAt(line).naturalTextWidth(), document.textWidth() + 1)
                << "runs past the window: " << block.text().left(60).toStdString();
        }
        // Remembers the latest list item, so that an indented paragraph without a bullet can be
        // compared with the item before it. Both need at least one laid-out line, or there is no x
        // to compare.
        if (block.textList()) {
            lastItem = block;
        } else if (block.blockFormat().indent() > 0 && lastItem.isValid() && lines.lineCount() > 0
                   && lastItem.layout()->lineCount() > 0) {
            // Text inside a list item, after a list of its own.
            EXPECT_GE(box.x() + lines.lineAt(0).x(),
                      laidOut.blockBoundingRect(lastItem).x() + lastItem.layout()->lineAt(0).x() - 40)
                << "outdented: " << block.text().left(60).toStdString();
        }
    }
    EXPECT_GT(code, 20) << "the options and examples are code";
    // A maximum of 0 means there is nothing to scroll to sideways, which also covers content such
    // as tables that the line check might not show.
    EXPECT_EQ(browser.horizontalScrollBar()->maximum(), 0);
}

} // namespace
