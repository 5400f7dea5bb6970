// The window shell: the toolbar rule, the preferences loop, closing, help.
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Checks how the controller answers window-level requests: which toolbar items are enabled, what
// closing the main window does, and where help is shown. Fakes record the outcome, so no real
// window, browser or exit is involved. The controller is held by value here, so c-> calls the
// controller and c. reads the fakes.
class WindowShellTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    test::WiredController c;
};

TEST_F(WindowShellTest, ToolbarItemsFollowTheRunState)
{
    struct Case {
        const char* identifier;
        bool idle;
        bool converting;
    };
    // The last row differs from the first only in its capitals, yet stays enabled during a run:
    // identifiers are compared with case, and an unknown one is enabled in both states.
    const Case cases[] = {
        {"addfiles", true, false},   {"removefile", true, false}, {"startconvert", true, false},
        {"stopconvert", false, true}, {"preferences", true, true}, {"AddFiles", true, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.identifier);
        test::FakeToolbarItem item(cs.identifier);
        // The row before left the controller converting, so the idle state is set anew.
        c->setIsConverting(false);
        EXPECT_EQ(c->validateToolbarItem(item), cs.idle);
        c->setIsConverting(true);
        EXPECT_EQ(c->validateToolbarItem(item), cs.converting);
    }
    c->setIsConverting(false);
}

TEST_F(WindowShellTest, ClosingTheMainWindowEndsWithStatusZero)
{
    c->windowShouldClose(c.mainWindow);
    // The status is an optional that stays empty until exit is called, so a missing call fails
    // here as well.
    EXPECT_EQ(c.application.exitStatus, 0);
}

TEST_F(WindowShellTest, HelpShowsTheManualInItsOwnWindowAndWebPagesInTheBrowser)
{
    const QUrl manual = QUrl::fromLocalFile(env.resources() + "/help/index.html");
    env.writeFile(env.resources() + "/help/index.html", "<h1>Larkwave</h1>");
    const QString otherPage = env.writeFile(env.root() + "/pages/help.html", "<h1>Ours</h1>");
    const struct {
        const char* name;
        std::optional<QString> supportPage;
        // True also in two rows where the browser must not be asked, the missing page and the
        // mailto address, so that an empty list there cannot be put down to a failing browser.
        bool browserOpens;
        // Attempts, including failed ones: the web page no browser takes is listed here and then
        // replaced by the manual.
        QList<QUrl> toBrowser;
        std::optional<QUrl> helpPage; // shown in the help window
        const char* notice;           // a part of the notice above it; "" for none
    } cases[] = {
        {"by default the manual, without a browser", std::nullopt, false, {}, manual, ""},
        {"a local page of the user's own", otherPage, false, {}, QUrl::fromLocalFile(otherPage), ""},
        {"a missing local page falls back", env.root() + "/pages/gone.html", true, {}, manual, "gone.html was not found"},
        {"a web page goes to the browser", "https://larkwave.example/support", true,
         {QUrl("https://larkwave.example/support")}, std::nullopt, ""},
        {"a web page no browser takes falls back with a word", "https://larkwave.example/support", false,
         {QUrl("https://larkwave.example/support")}, manual, "could not open https://larkwave.example/support"},
        {"another scheme never reaches the opener", "mailto:help@larkwave.example", true, {}, manual,
         "is not a web address"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        c.application.helpShown.clear();
        c.workspace.openedUrls.clear();
        c.workspace.opens = cs.browserOpens;
        // An absent page becomes a null string, which also clears the page set by the row before.
        c->changeSettingsForThisProcess(
            [&cs](app::Settings& settings) { settings.supportPage = cs.supportPage.value_or(QString()); });
        c->OnOnlinehelp();
        EXPECT_EQ(c.workspace.openedUrls, cs.toBrowser);
        if (!cs.helpPage) {
            EXPECT_TRUE(c.application.helpShown.isEmpty());
            continue;
        }
        ASSERT_EQ(c.application.helpShown.size(), 1);
        EXPECT_EQ(c.application.helpShown[0].page, *cs.helpPage);
        // Tests the first character, which is the terminator for "". The empty case needs its own
        // branch because every string contains the empty one, so contains would pass for any
        // notice.
        if (*cs.notice)
            EXPECT_TRUE(c.application.helpShown[0].notice.contains(QLatin1String(cs.notice)))
                << c.application.helpShown[0].notice.toStdString();
        else
            EXPECT_TRUE(c.application.helpShown[0].notice.isEmpty());
    }
}

} // namespace
