// How many files a run converts at once, from the stored setting and the processors.
#include "encoding/run/ConversionLanes.h"
#include "platform/Processors.h"
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(ConversionLanesTest, TheNumberIsRunAsAskedAndOnlyZeroFollowsTheProcessors)
{
    // A whole number above zero is taken as it stands, past the processors too: 17 on 15 gives 17.
    // Zero gives the processors, but at least 1 when their count is 0. An absent setting, a
    // negative number, a fraction, a word or empty text gives 1, and spaces around a number are
    // ignored.
    const struct {
        std::optional<QString> stored;
        int processors;
        int expected;
    } cases[] = {
        {std::nullopt, 16, 1},  {QString("1"), 16, 1}, {QString("4"), 16, 4},  {QString("0"), 16, 16},
        {QString("64"), 16, 64}, {QString("-3"), 16, 1}, {QString("two"), 16, 1}, {QString("2.5"), 16, 1},
        {QString(""), 16, 1},    {QString(" 3 "), 16, 3}, {QString("0"), 1, 1},    {QString("8"), 0, 8},    {QString("17"), 15, 17}, {QString("0"), 0, 1},
    };
    for (const auto& c : cases) {
        // An absent setting is shown by a word of its own, so that a failure tells it from the
        // empty string, which is a case too.
        SCOPED_TRACE(c.stored.value_or("<absent>").toStdString() + " on " + std::to_string(c.processors));
        EXPECT_EQ(encoding::conversionsAtOnce(encoding::conversionsWanted(c.stored), c.processors), c.expected);
    }
}

TEST(ConversionLanesTest, TheControllerReadsTheSettingAndAnOverrideWinsWithoutBeingStored)
{
    test::TestEnvironment env;
    test::WiredController c(false);
    EXPECT_EQ(c->simultaneousConversions(), 1) << "the default";
    c->changeSettings([](app::Settings& settings) { settings.simultaneousConversions = 0; });
    EXPECT_EQ(c->simultaneousConversions(), platform::processorCount());
    c->changeSettingsForThisProcess([](app::Settings& settings) { settings.simultaneousConversions = 1; });
    EXPECT_EQ(c->simultaneousConversions(), 1);
    // The store still holds the 0 written by changeSettings: the 1 in force for this process was
    // not saved over it.
    EXPECT_EQ(platform::UserDefaults().stringForKey(app::Settings::kSimultaneousConversionsKey), QString("0"));
    // A number past the processors (larkwave-cli -j 16 on 15) is run as asked.
    c->changeSettingsForThisProcess(
        [](app::Settings& settings) { settings.simultaneousConversions = platform::processorCount() + 1; });
    EXPECT_EQ(c->simultaneousConversions(), platform::processorCount() + 1);
}

} // namespace
