// The settings controls through fakes of the pop-ups, fields and dialogs.
#include "encoding/engines/EncoderSettings.h"
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Drives the settings handlers of the controller through fake controls and scripted dialogs, then
// compares what the controls show with what the controller returns. A fake holds no handler, so
// each test first puts the user's choice into the control and then calls the matching handler
// itself. The environment is declared before the controller because it must be in place when the
// controller is constructed, and it is destroyed after it. Replacing the controller within one
// environment plays a program restart: a setting that survives must have come from the store.
class SettingsControlsTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    std::unique_ptr<test::WiredController> c = std::make_unique<test::WiredController>();

    // The handler takes no argument, so the title has to be selected before the call. The double
    // dereference goes through the unique_ptr and then through WiredController's own operator* to
    // the controller.
    void pick(test::FakePopUpButton& popUp, const QString& title, void (LarkwaveAppDelegate::*handler)())
    {
        popUp.selectItemWithTitle(title);
        ((**c).*handler)();
    }
    void pickMode(const QString& mode) { pick(c->cbbCbrVbr, mode, &LarkwaveAppDelegate::SelectCbrVbr); }
    void pickQuality(const QString& q) { pick(c->cbbQuality, q, &LarkwaveAppDelegate::SelectQuality); }
    // The new controller is built before the assignment destroys the old one, so it can read only
    // what the old one stored while running, not what a destructor might write. The fakes are new
    // as well and carry nothing over.
    void restart() { c = std::make_unique<test::WiredController>(); }
};

TEST_F(SettingsControlsTest, WindowSetUpFillsThePopUpsAndShowsTheStoredSettings)
{
    // Here (*c)-> reaches the controller through the overloaded operator, while c-> reaches the
    // fakes around it.
    EXPECT_TRUE((*c)->arrayData.isEmpty());
    EXPECT_EQ(c->tableView.draggedTypes, QStringList{"text/uri-list"});
    EXPECT_TRUE(c->tableView.multipleSelection);
    EXPECT_EQ(c->cbbCbrVbr.items, QStringList({"CBR", "VBR"}));
    EXPECT_EQ(c->cbbQuality.items, QStringList({"Highest", "High", "Middle", "Low"}));
    EXPECT_EQ(c->cbbChannel.items, QStringList({"Auto", "1", "2"}));
    EXPECT_EQ(c->cbbSampleRate.items, EncoderSettings::kSampleRates);
    EXPECT_EQ(c->cbbCbrVbr.titleOfSelectedItem(), "VBR");
    EXPECT_EQ(c->cbbQuality.titleOfSelectedItem(), "Highest");
    EXPECT_EQ(c->cbbChannel.titleOfSelectedItem(), "Auto");
    EXPECT_EQ(c->cbbSampleRate.titleOfSelectedItem(), "Auto");
    EXPECT_TRUE((*c)->isVBR());
    EXPECT_EQ((*c)->curQuality(), EncoderSettings::Quality::Highest);
    EXPECT_EQ((*c)->curBitrate(), 256000);
    EXPECT_EQ((*c)->curChannel(), EncoderSettings::kAutoValue);
    EXPECT_EQ((*c)->curSampleRate(), EncoderSettings::kAutoValue);
    EXPECT_EQ(c->chkOpenDirectory.value, 0) << "empty store";
    EXPECT_EQ(c->editOutput.text, env.home() + "/Music/Larkwave");
}

TEST_F(SettingsControlsTest, OutputFolderChoiceIsShownKeptAndStoredOnlyWhenConfirmed)
{
    const QString before = (*c)->outputDir();
    // The answers are used in order: a Cancel that still names a folder, then an OK that names
    // none. Neither may change the setting.
    c->application.openPanelAnswers = {{platform::OpenPanel::kCancel, {env.root() + "/x"}},
                                       {platform::OpenPanel::kOK, {}}};
    (*c)->SetOutputDir();
    (*c)->SetOutputDir();
    EXPECT_EQ((*c)->outputDir(), before);
    EXPECT_EQ(c->editOutput.text, before);

    // The first of the two panels recorded above, the cancelled one.
    const test::OpenPanelRecord& panel = c->application.openPanels.front();
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.title, "Output Directory");
    EXPECT_EQ(panel.prompt, "Select");
    EXPECT_EQ(panel.directory, before) << "the chooser starts in the current folder";

    // The blank and both kinds of quotes must come back unchanged from the store after the restart
    // below.
    const QString chosen = env.root() + "/My \"Music\" 'mp3'";
    c->application.openPanelAnswers = {{platform::OpenPanel::kOK, {chosen}}};
    (*c)->SetOutputDir();
    EXPECT_EQ((*c)->outputDir(), chosen);
    EXPECT_EQ(c->editOutput.text, chosen);

    restart();
    EXPECT_EQ((*c)->outputDir(), chosen);
    EXPECT_EQ(c->editOutput.text, chosen);
}

TEST_F(SettingsControlsTest, TheOutputFolderCannotChangeDuringARun)
{
    const QString before = (*c)->outputDir();
    // A confirmed folder is queued although no panel should open. With an empty queue a panel
    // would answer Cancel, and the folder would stay the same even if the run were ignored.
    c->application.openPanelAnswers = {{platform::OpenPanel::kOK, {env.root() + "/elsewhere"}}};
    (*c)->setIsConverting(true);
    (*c)->SetOutputDir();
    (*c)->setIsConverting(false);
    EXPECT_TRUE(c->application.openPanels.empty()) << "no chooser during a run";
    EXPECT_EQ((*c)->outputDir(), before);
    // The key must be absent altogether, so not even the unchanged folder may have been written.
    EXPECT_EQ(platform::UserDefaults().stringForKey("OutputDir"), std::nullopt);
}

TEST_F(SettingsControlsTest, CheckBoxStateSurvivesARestartButEncodingChoicesDoNot)
{
    c->chkOpenDirectory.value = 1;
    (*c)->CheckOpenOutput();
    pickMode("CBR");
    // The mode has to be CBR first: in VBR mode the pop-up offers Highest to Low, not bitrates.
    pickQuality("64000");
    restart();
    EXPECT_EQ(c->chkOpenDirectory.value, 1);
    EXPECT_TRUE((*c)->isVBR());
    // Back to the bitrate of VBR with Highest, not the 64000 picked before the restart.
    EXPECT_EQ((*c)->curBitrate(), 256000);

    // A new fake also starts at 0, but the stored 1 has just been seen to set it, so a 0 after
    // this restart shows that clearing the box was stored too.
    c->chkOpenDirectory.value = 0;
    (*c)->CheckOpenOutput();
    restart();
    EXPECT_EQ(c->chkOpenDirectory.value, 0);
}

TEST_F(SettingsControlsTest, TheCheckBoxDecidesWhetherTheEndOfARunAsksOrOpensTheFolder)
{
    const struct {
        const char* name;
        bool ticked;
        // Empty for the ticked rows, where no question is expected and so no answer is queued.
        std::optional<int> answer;
        bool folderOpens;
        bool asked;
        // Whether opening was attempted, not whether it worked: with folderOpens false and the
        // answer Yes, the folder is still handed to the workspace, and a notice follows.
        bool opened;
        bool notice;
    } cases[] = {
        {"unticked: asked, Yes opens", false, platform::Alert::kDefaultReturn, true, true, true, false},
        {"unticked: asked, No leaves it", false, platform::Alert::kAlternateReturn, true, true, false, false},
        {"ticked: opened without a question", true, std::nullopt, true, false, true, false},
        {"Yes to a folder nothing opens says so", false, platform::Alert::kDefaultReturn, false, true, true, true},
        {"ticked, and nothing opens it: said too", true, std::nullopt, false, false, true, true},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        restart();
        c->application.alerts.clear();
        c->application.notices.clear();
        c->workspace.openedFiles.clear();
        c->workspace.opens = cs.folderOpens;
        // Set in every row, because the restart brings back the state stored by the row before.
        c->chkOpenDirectory.value = cs.ticked ? 1 : 0;
        (*c)->CheckOpenOutput();
        if (cs.answer)
            c->application.alertAnswers = {*cs.answer};

        (*c)->OfferOutputFolder();
        // An assertion rather than an expectation, since the lines below index the first alert; a
        // failure ends the whole test, including the remaining rows.
        ASSERT_EQ(c->application.alerts.size(), cs.asked ? 1 : 0);
        if (cs.asked) {
            EXPECT_EQ(c->application.alerts[0].messageText, "Conversion finished!");
            EXPECT_EQ(c->application.alerts[0].informativeText, "Conversion finished! Open the output folder?");
            EXPECT_EQ(c->application.alerts[0].defaultButton, "Yes");
            EXPECT_EQ(c->application.alerts[0].alternateButton, "No");
        }
        EXPECT_EQ(c->workspace.openedFiles, cs.opened ? QStringList{(*c)->outputDir()} : QStringList{});
        ASSERT_EQ(c->application.notices.size(), cs.notice ? 1 : 0);
        if (cs.notice) {
            EXPECT_EQ(c->application.notices[0].messageText, "The output folder could not be opened.");
            EXPECT_TRUE(c->application.notices[0].informativeText.contains((*c)->outputDir()));
        }
    }
}

} // namespace
