// The window shell: the toolbar rule, the preferences loop, closing, help.
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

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
    const Case cases[] = {
        {"addfiles", true, false},   {"removefile", true, false}, {"startconvert", true, false},
        {"stopconvert", false, true}, {"preferences", true, true}, {"AddFiles", true, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.identifier);
        test::FakeToolbarItem item(cs.identifier);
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
    EXPECT_EQ(c.application.exitStatus, 0);
}

TEST_F(WindowShellTest, HelpOpensTheShippedManualUnlessAnotherPageIsSet)
{
    c->OnOnlinehelp();
    ASSERT_EQ(c.workspace.openedUrls.size(), 1);
    EXPECT_EQ(c.workspace.openedUrls[0], QUrl::fromLocalFile(env.resources() + "/help/index.html"));

    c->userDefaults().setValue("https://larkwave.example/support", "SupportPage");
    c->OnOnlinehelp();
    EXPECT_EQ(c.workspace.openedUrls.value(1), QUrl("https://larkwave.example/support"));
}

} // namespace
