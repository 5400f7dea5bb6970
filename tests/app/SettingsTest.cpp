// The settings as values: what each stored text reads as, and what a change writes back.
#include "app/Settings.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using encoding::OutputLayout;

// Each store in a folder of its own: QSettings keeps what it read by file name, and a file
// rewritten to the same size within the same second could be taken for the one before.
app::Settings readFrom(test::TestEnvironment& env, const QByteArray& ini)
{
    // The counter lives as long as the process, so the numbers go on rising from test to test: the
    // first store made is config1, the next config2, whichever test asks for it.
    static int stores = 0;
    env.set("XDG_CONFIG_HOME", env.root() + QStringLiteral("/config%1").arg(++stores));
    // The text goes under [General], the group where QSettings keeps keys that name no group, so a
    // case need only give bare Key=value lines. The variable above is set first because the
    // store's path depends on the configuration folder in force.
    env.writeFile(platform::UserDefaults::storePath(), "[General]\n" + ini);
    return app::Settings::read(platform::UserDefaults());
}

TEST(SettingsTest, EachStoredTextReadsAsItsValue)
{
    test::TestEnvironment env;
    const app::Settings defaults;
    EXPECT_EQ(readFrom(env, ""), defaults) << "an empty store gives the defaults";
    EXPECT_EQ(defaults.id3v2Version, 4);
    EXPECT_EQ(defaults.probeTimeout, 20s);

    // A case pairs stored lines with a predicate over the settings read, so it can look at one
    // field and leave the others alone. Text that is not accepted is expected to fall back:
    // ID3v2Version=2 reads as 4, ProbeTimeout=-1 as 20 seconds.
    const struct {
        const char* ini;
        std::function<bool(const app::Settings&)> holds;
    } cases[] = {
        {"OutputDir=~/Music\n", [](const app::Settings& s) { return s.outputDir == QString("~/Music"); }},
        {"PromptOpenOutput=true\n", [](const app::Settings& s) { return s.promptOpenOutput; }},
        {"SimultaneousConversions= 3 \n", [](const app::Settings& s) { return s.simultaneousConversions == 3; }},
        {"SimultaneousConversions=two\n", [](const app::Settings& s) { return !s.simultaneousConversions; }},
        {"ID3v2Version=3\n", [](const app::Settings& s) { return s.id3v2Version == 3; }},
        {"ID3v2Version=\" 3\"\n", [](const app::Settings& s) { return s.id3v2Version == 3; }},
        {"ID3v2Version=2\n", [](const app::Settings& s) { return s.id3v2Version == 4; }},
        {"ID3v2Version=three\n", [](const app::Settings& s) { return s.id3v2Version == 4; }},
        {"Encoder=BuiltIn\n", [](const app::Settings& s) { return s.engine == encoding::EngineChoice::Builtin; }},
        {"Encoder=lame\n", [](const app::Settings& s) { return s.engine == encoding::EngineChoice::Program; }},
        {"OutputLayout=tree\n", [](const app::Settings& s) { return s.outputLayout.kind == OutputLayout::Kind::Tree; }},
        {"OutputLayout={artist}/{title}\n",
         [](const app::Settings& s) { return s.outputLayout == OutputLayout{OutputLayout::Kind::Template, "{artist}/{title}"}; }},
        {"OutputLayout={albumartst}/{title}\n", [](const app::Settings& s) { return s.outputLayout == OutputLayout{}; }},
        {"ExistingOutput=skip\n", [](const app::Settings& s) { return s.existingOutput == encoding::ExistingOutput::Skip; }},
        {"ExistingOutput=overwrite\n", [](const app::Settings& s) { return s.existingOutput == encoding::ExistingOutput::Number; }},
        {"OutputBesideSource=TRUE\n", [](const app::Settings& s) { return s.outputBesideSource; }},
        {"OutputBesideSource=yes\n", [](const app::Settings& s) { return !s.outputBesideSource; }},
        {"ProbeTimeout=0.3\n", [](const app::Settings& s) { return s.probeTimeout == 300ms; }},
        {"ProbeTimeout=-1\n", [](const app::Settings& s) { return s.probeTimeout == 20s; }},
        {"SupportPage=https://larkwave.example/\n", [](const app::Settings& s) { return s.supportPage == "https://larkwave.example/"; }},
        {"LastSourceFolder=/music\n", [](const app::Settings& s) { return s.lastSourceFolder == QString("/music"); }},
        {"", [](const app::Settings& s) { return s.writeProvenance && !s.pruneOrphans; }},
        {"WriteProvenance=False\n", [](const app::Settings& s) { return !s.writeProvenance; }},
        {"WriteProvenance=no\n", [](const app::Settings& s) { return s.writeProvenance; }},
        {"PruneOrphans=true\n", [](const app::Settings& s) { return s.pruneOrphans; }},
        {"PruneOrphans=1\n", [](const app::Settings& s) { return !s.pruneOrphans; }},
    };
    // Since readFrom makes a new store for every case, a key stored by one case cannot show up in
    // the next. The ini text is the failure message, as the predicates all look alike in a report.
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds(readFrom(env, c.ini))) << c.ini;
}

TEST(SettingsTest, AChangeWritesOnlyWhatChangedAndEverythingReadsBackAsWritten)
{
    test::TestEnvironment env;
    // A template that cannot be used reads as flat, but stays stored while another setting changes.
    const app::Settings before = readFrom(env, "OutputLayout={albumartst}/{title}\nProbeTimeout=0.25\n");
    // Both copies hold the layout as it was read, flat, so write() sees no difference there and
    // must leave the stored template text alone. Comparing against the store's text instead would
    // replace it.
    app::Settings after = before;
    after.id3v2Version = 3;
    {
        // The scope closes the writing store before another is opened to read, so the checks below
        // go through the file and not through values held in memory.
        platform::UserDefaults store;
        after.write(store, before);
    }
    const platform::UserDefaults reread;
    EXPECT_EQ(reread.stringForKey(app::Settings::kOutputLayoutKey), QString("{albumartst}/{title}"));
    EXPECT_EQ(reread.stringForKey(app::Settings::kID3v2VersionKey), QString("3"));
    EXPECT_EQ(reread.stringForKey(app::Settings::kEncoderKey), std::nullopt) << "an unchanged default is not written";

    // Setting fields away from their defaults is what gives the round trip its force: a field that
    // write() or read() left out would come back as the default and break the equality below.
    app::Settings every;
    every.outputDir = QString("/out");
    every.promptOpenOutput = true;
    every.supportPage = "file:///help.html";
    every.simultaneousConversions = 0;
    every.id3v2Version = 3;
    every.lastSourceFolder = QString("/in");
    every.engine = encoding::EngineChoice::Builtin;
    every.outputLayout = {OutputLayout::Kind::Template, "{album}/{track:02} {title}"};
    every.existingOutput = encoding::ExistingOutput::Replace;
    every.outputBesideSource = true;
    every.writeProvenance = false;
    every.pruneOrphans = true;
    // The store counts in seconds, as 0.3 reading as 300ms shows, so this value is 1234.567
    // seconds and comes back equal only if all three decimals are kept.
    every.probeTimeout = 1234567ms;
    {
        platform::UserDefaults store;
        // With nullopt there are no earlier settings to compare with, unlike the first half of the
        // test, where write() was given the settings it started from.
        every.write(store, std::nullopt);
    }
    EXPECT_EQ(app::Settings::read(platform::UserDefaults()), every);
}

} // namespace
