// The settings store: its file, its two kinds of value, and writes that reach the disk at once.
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Writes one text and one boolean through a first store, reads the file itself while that store
// still exists, then reads both values back through a second store. The inner block ends the first
// store before the second is made, so the values can't come from the same object.
TEST(UserDefaultsTest, ValuesAreWrittenToTheIniFileAtOnceAndReadBackByANewStore)
{
    test::TestEnvironment env;
    // Blanks, quotes, a dollar sign, a semicolon and backticks would be lost or cut off by an INI
    // file written without quoting or escaping.
    const QString path = env.root() + "/out dir/\"quoted\" $HOME; `x`";
    {
        platform::UserDefaults defaults;
        // A key never written reads as no text at all, or as false.
        EXPECT_EQ(defaults.stringForKey("OutputDir"), std::nullopt);
        EXPECT_FALSE(defaults.boolForKey("PromptOpenOutput"));
        defaults.setValue(path, "OutputDir");
        defaults.setBool(true, "PromptOpenOutput");
        EXPECT_TRUE(defaults.synchronize());

        QFile file(env.configHome() + "/Larkwave/Larkwave.conf");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "written before the store goes away";
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("OutputDir=")) << text.constData();
        EXPECT_TRUE(text.contains("PromptOpenOutput=true")) << text.constData();
    }
    platform::UserDefaults again;
    EXPECT_EQ(again.stringForKey("OutputDir"), path);
    EXPECT_TRUE(again.boolForKey("PromptOpenOutput"));
    EXPECT_EQ(platform::UserDefaults::storePath(), env.configHome() + "/Larkwave/Larkwave.conf");
}

} // namespace
