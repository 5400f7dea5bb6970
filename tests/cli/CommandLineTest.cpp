// larkwave-cli's option parsing: what each command line gives, and the message for each mistake.
#include "cli/CommandLine.h"
#include "cli/Plan.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Action = cli::CommandLine::Action;

// Cuts a command line at blanks and drops empty pieces, so a line written this way can hold
// neither an empty argument nor one with a blank in it. Cases that need those give a QStringList
// instead.
QStringList split(const char* line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// One accepted command line and the options it must give. Rows fill the fields by position and the
// trailing ones may be left out, so a new field belongs at the end, with a default.
struct RunCase {
    const char* name;
    const char* line;
    // Expected choices; nullptr means the default.
    const char* mode = nullptr;
    const char* quality = nullptr;
    // Bits per second as text, in the form the parser stores and not as typed: "-b 8k" must come
    // out as "8000".
    const char* bitrate = nullptr;
    const char* channels = nullptr;
    const char* sampleRate = nullptr;
    // Here nullptr expects no output folder at all, an empty optional, which is different from an
    // empty text.
    const char* output = nullptr;
    bool json = false;
    bool open = false;
    // Expected file names in order, cut at blanks by split() just like the line itself.
    const char* files = "a.wav";
};

// A nullptr before a later value keeps the default for that column. "-mCBR -b128k -c2 a.wav" lists
// "CBR", nullptr, "128000", "2": mode CBR, quality left at Highest, bitrate 128000, channels 2,
// and the sample rate, not listed, stays Auto. The first text becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
const RunCase kRunCases[] = {
    {"DefaultsAreVbrHighestAuto", "a.wav"},
    {"ValuesAreMatchedWithoutCase", "-m cbr -q low -c auto -r AUTO a.wav", "CBR", "Low", nullptr, "Auto", "Auto"},
    {"LongOptionsTakeTheNextArgument", "--mode CBR --bitrate 192000 a.wav", "CBR", nullptr, "192000"},
    {"LongOptionsTakeAnAttachedValue", "--mode=vbr --quality=middle --sample-rate=44100 a.wav", "VBR", "Middle",
     nullptr, nullptr, "44100"},
    {"ShortOptionsTakeAnAttachedValue", "-mCBR -b128k -c2 a.wav", "CBR", nullptr, "128000", "2"},
    {"BitrateInKilobits", "-b 8k a.wav", nullptr, nullptr, "8000"},
    {"BitrateWithCapitalK", "-b 320K a.wav", nullptr, nullptr, "320000"},
    {"BitrateInBits", "-b 16000 a.wav", nullptr, nullptr, "16000"},
    {"TheLastOfARepeatedOptionWins", "-m CBR -m VBR a.wav", "VBR"},
    {"OutputFolderKeptAsTyped", "-o mp3/out a.wav", nullptr, nullptr, nullptr, nullptr, nullptr, "mp3/out"},
    {"OutputFolderAttached", "--output=/srv/mp3 a.wav", nullptr, nullptr, nullptr, nullptr, nullptr, "/srv/mp3"},
    {"JsonAndOpenFlags", "--json --open a.wav", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true, true},
    {"FilesInTheOrderGiven", "b.wav a.wav c.flac", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false,
     false, "b.wav a.wav c.flac"},
    {"OptionsMayFollowFiles", "a.wav -m cbr b.wav", "CBR", nullptr, nullptr, nullptr, nullptr, nullptr, false, false,
     "a.wav b.wav"},
    {"DoubleDashEndsOptions", "-- -m.wav --json", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, false,
     "-m.wav --json"},
    {"ALoneDashIsAFile", "-", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, false, "-"},
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// RunCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.line;
}

class CommandLineRunTest : public ::testing::TestWithParam<RunCase> {};

// Parses the row's line and compares the options one by one. The expected texts are the exact
// titles from the option tables, so "-q low" must give "Low" and not the word as typed.
TEST_P(CommandLineRunTest, GivesTheTablesTitles)
{
    const RunCase& c = GetParam();
    const cli::CommandLine result = cli::parseCommandLine(split(c.line));
    // Stops here on a refused line and shows the parser's message, since comparing options after
    // that would only add noise.
    ASSERT_EQ(result.action, Action::Run) << result.error.toStdString();
    const cli::CliOptions& o = result.options;
    // Puts the default in for a column left at nullptr, so a changed default needs an edit only in
    // the calls below and not in the rows.
    auto orDefault = [](const char* expected, const char* fallback) {
        return QString::fromUtf8(expected ? expected : fallback);
    };
    EXPECT_EQ(o.mode, orDefault(c.mode, "VBR"));
    EXPECT_EQ(o.quality, orDefault(c.quality, "Highest"));
    EXPECT_EQ(o.bitrate, orDefault(c.bitrate, "256000"));
    EXPECT_EQ(o.channels, orDefault(c.channels, "Auto"));
    EXPECT_EQ(o.sampleRate, orDefault(c.sampleRate, "Auto"));
    // Both sides are optionals, so a row without an output folder fails if the parser gives any
    // text, even an empty one.
    EXPECT_EQ(o.outputDir, c.output ? std::optional<QString>(QString::fromUtf8(c.output)) : std::nullopt);
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.open, c.open);
    EXPECT_EQ(o.files, split(c.files));
}

// The last argument names each test after its row instead of its index, as in
// Options/CommandLineRunTest.GivesTheTablesTitles/BitrateInKilobits, so one row can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Options, CommandLineRunTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One refused command line and what its message must say. The arguments are a list and not one
// text, because some cases need an empty argument, a leading blank or a newline inside an
// argument.
struct ErrorCase {
    const char* name;
    // Each element reaches the parser as one argument, as a shell would pass it on after removing
    // its own quotes.
    QStringList arguments;
    // Parts the one-line message must hold.
    QStringList mentions;
};

// Quotes inside a mention check that the value is repeated as typed: "100k" must come back as
// "100k" and not as 100000. Where control characters are typed, the mention holds their visible
// escapes, so a real newline in "-m" appears as a backslash and an n and the message stays on one
// line. A new option has to be added to the list in UnknownShortOption too, in the order the
// parser prints it.
const ErrorCase kErrorCases[] = {
    {"UnknownMode", {"-m", "ABR", "a.wav"}, {"ABR", "VBR or CBR"}},
    {"UnknownQuality", {"-q", "best", "a.wav"}, {"best", "Highest, High, Middle or Low"}},
    {"BitrateOutsideTheTable", {"-b", "100000", "a.wav"}, {"100000", "8000 16000", "320000", "128k"}},
    {"BitrateInKilobitsOutsideTheTable", {"-b", "100k", "a.wav"}, {"100k", "320000"}},
    {"BitrateWithLeadingZero", {"-b", "0128k", "a.wav"}, {"0128k"}},
    {"BitrateWithAUnitOnly", {"-b", "k", "a.wav"}, {"'k'"}},
    {"ChannelsOutsideTheTable", {"--channels", "3", "a.wav"}, {"'3'", "Auto, 1 or 2"}},
    {"SampleRateOutsideTheTable", {"-r", "96000", "a.wav"}, {"96000", "Auto, 8000", "44100 or 48000"}},
    {"SampleRateInKilohertzIsNotAccepted", {"-r", "44.1k", "a.wav"}, {"44.1k"}},
    {"ModeWithoutValue", {"a.wav", "-m"}, {"-m", "needs", "VBR or CBR"}},
    {"OutputWithoutValue", {"a.wav", "--output"}, {"--output", "needs a folder"}},
    {"EmptyOutput", {"-o", "", "a.wav"}, {"-o", "needs a folder"}},
    {"UnknownShortOption", {"-x", "a.wav"}, {"'-x'", "-m, -q, -b, -c, -r, -o, -j, --engine, --layout, --existing, --beside-source, --json, --open, --plan, --plan0, --verbose, --events, --shard, --summarize, --id3v2.3, --id3v2.4, --replaygain, --cover-max, --write-tag, --added-folder, --no-provenance, --prune, --row, -h, -V"}},
    {"UnknownLongOption", {"--loud", "a.wav"}, {"'--loud'", "--json"}},
    {"FlagWithAValue", {"--json=yes", "a.wav"}, {"--json", "takes no value"}},
    {"WriteTagWithOneFile", {"--write-tag", "a.flac"}, {"--write-tag takes two FILEs"}},
    {"WriteTagWithThreeFiles", {"--write-tag", "a.flac", "a.mp3", "b.mp3"}, {"--write-tag takes two FILEs"}},
    {"WriteTagInAPlan", {"--plan", "--write-tag", "a.flac", "a.mp3"}, {"no --plan"}},
    {"NoFile", {"-m", "cbr"}, {"no FILE", "larkwave-cli [OPTION]... FILE..."}},
    {"NothingAtAll", {}, {"no FILE"}},
    {"EmptyFile", {""}, {"empty FILE"}},
    {"TheFirstMistakeIsTheOneNamed", {"-m", "x", "-q", "y", "a.wav"}, {"mode 'x'"}},
    {"NoJobs", {"-j", "0", "a.wav"}, {"'0'", "-j", "a whole number from 1, or auto"}},
    {"JobsThatAreNoNumber", {"--jobs=many", "a.wav"}, {"'many'", "--jobs"}},
    {"NegativeJobs", {"-j-2", "a.wav"}, {"'-2'"}},
    {"JobsWithoutValue", {"a.wav", "--jobs"}, {"--jobs", "needs a number of files"}},
    {"UnknownEngine", {"--engine", "lame", "a.wav"}, {"engine 'lame'", "--engine", "ffmpeg or builtin"}},
    {"EngineWithBlanks", {"--engine= builtin", "a.wav"}, {"' builtin'"}},
    {"EngineWithoutValue", {"a.wav", "--engine"}, {"--engine", "needs an engine", "ffmpeg or builtin"}},
    {"EngineHasNoShortForm", {"-e", "builtin", "a.wav"}, {"'-e'"}},
    {"ControlCharactersInAValueAreShownAsEscapes", {"-m", "a\nb\x1b[2J\x7f", "a.wav"}, {"'a\\nb\\x1b[2J\\x7f'"}},
    {"ControlCharactersInAnOptionAreShownAsEscapes", {"--x\ty\r", "a.wav"}, {"'--x\\ty\\r'"}},
    {"TwoFormsOfAPlan", {"--plan", "--plan0", "a.wav"}, {"--plan0", "give one"}},
    {"VerboseWithoutAPlan", {"--verbose", "a.wav"}, {"--verbose", "--plan"}},
    {"ShardOfNothing", {"--shard", "0/3", "-o", "/out", "a.wav"}, {"'0/3'", "K/N"}},
    {"ShardPastItsCount", {"--shard=4/3", "-o", "/out", "a.wav"}, {"'4/3'"}},
    {"ShardWithoutCount", {"--shard", "2", "-o", "/out", "a.wav"}, {"'2'"}},
    {"ShardWithoutOutputFolder", {"--shard", "1/2", "a.wav"}, {"--shard needs --output"}},
    {"ShardOfAPlan", {"--shard", "1/2", "-o", "/out", "--plan", "a.wav"}, {"no --row or --plan"}},
    {"RowOfTwoFiles", {"--row", "--target", "/out/a.mp3", "a.wav", "b.wav"}, {"--row converts one FILE", "2 given"}},
    {"RowWithoutTarget", {"--row", "a.wav"}, {"--row needs --target"}},
    {"RowWithAnOutputFolder", {"--row", "--target", "/out/a.mp3", "-o", "/out", "a.wav"}, {"--output"}},
    {"RowWithARelativeTarget", {"--row", "--target", "out/a.mp3", "a.wav"}, {"'out/a.mp3'", "full path to an MP3"}},
    {"RowWithATargetThatIsNoMp3", {"--row", "--target", "/out/a.wav", "a.wav"}, {"'/out/a.wav'"}},
    {"TargetWithoutRow", {"--target", "/out/a.mp3", "a.wav"}, {"parts of a --row record"}},
    {"FromWithoutRow", {"--from", "/out/old.mp3", "a.wav"}, {"--from", "parts of a --row record"}},
    {"FromNotAFullPath", {"--row", "--target", "/out/a.mp3", "--from", "old.mp3", "a.wav"}, {"--from 'old.mp3' is not a full path"}},
    {"NegativeNumber", {"--row", "--target", "/out/a.mp3", "--number", "-1", "a.wav"}, {"--number", "whole number"}},
    {"AnEscapeNoRecordWrites", {"--row", "--escaped", "--target", "/out/a\\q.mp3", "a.wav"}, {"'/out/a\\q.mp3'", "--escaped"}},
    {"AnEscapeOfAPrintableCharacter", {"--row", "--escaped", "--target", "/out/a.mp3", "\\x41.wav"}, {"'\\x41.wav'"}},
    {"SummaryOfEventsAsJson", {"--summarize", "--json", "a.json"}, {"--summarize reads event files"}},
    {"TwoTagVersions", {"--id3v2.3", "--id3v2.4", "a.wav"}, {"give one"}},
};

// Joins with single blanks for reading only: an empty argument shows as nothing but an extra
// blank.
void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.arguments.join(QLatin1Char(' ')).toStdString();
}

class CommandLineErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Checks the outcome, then the single line, then each expected part. The parts may stand anywhere
// in the message and in any order, so its wording can change around them.
TEST_P(CommandLineErrorTest, IsAOneLineMessageNamingWhatIsAllowed)
{
    const ErrorCase& c = GetParam();
    const cli::CommandLine result = cli::parseCommandLine(c.arguments);
    ASSERT_EQ(result.action, Action::UsageError);
    EXPECT_FALSE(result.error.contains(QLatin1Char('\n'))) << result.error.toStdString();
    // A missing part doesn't end the loop, so one run reports all parts that are lacking.
    for (const QString& part : c.mentions)
        EXPECT_TRUE(result.error.contains(part)) << result.error.toStdString() << " lacks " << part.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Mistakes, CommandLineErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The number of jobs has three states: not given is an empty optional, "auto" in any case is 0,
// and a number stands for itself. A typed 0 is refused (see NoJobs), so 0 in the options can only
// come from "auto".
TEST(CommandLineTest, JobsAreANumberOrAutoAndPlanIsAFlag)
{
    const struct {
        QStringList arguments;
        std::optional<int> jobs;
        bool plan;
    } cases[] = {
        {{"a.wav"}, std::nullopt, false},
        {{"-j", "4", "a.wav"}, 4, false},
        {{"-j16", "a.wav"}, 16, false},
        {{"--jobs=AUTO", "a.wav"}, 0, false},
        {{"--jobs", "auto", "--plan", "a.wav"}, 0, true},
        {{"--plan", "a.wav"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // The cases share one test, so this puts the failing command line into the report.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const cli::CommandLine result = cli::parseCommandLine(c.arguments);
        // A failure here ends the whole test, and the cases after it don't run.
        ASSERT_EQ(result.action, Action::Run) << result.error.toStdString();
        EXPECT_EQ(result.options.jobs, c.jobs);
        EXPECT_EQ(result.options.plan, c.plan);
    }
}

// Checks the escaping on its own first, as a round trip, and then through the parser with a full
// record. A name must survive whatever it holds, because a record has to fit on one line.
TEST(CommandLineTest, ARecordsNamesReadBackWhateverTheyHold)
{
    // The backslash cases are the tricky ones: a name that really contains a backslash followed by
    // n, or by x41, must come back as those characters and not as a newline or an A. The blank
    // after \x1b is needed in the C++ text, since the d and e of "del" would otherwise be read as
    // further hex digits.
    const QString names[] = {"/in/plain.flac", "/in/two\nlines.flac", "/in/back\\slash\\n.flac",
                             "/in/tab\tcr\resc\x1b del\x7f.flac", "/in/\\x41 ünï.flac", ""};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString escaped = cli::escapedPath(name);
        // With no control character left in it, an escaped name can't break a record into two
        // lines.
        EXPECT_FALSE(cli::holdsControl(escaped));
        EXPECT_EQ(cli::unescapedPath(escaped), name);
    }
    // Fixes the exact form and not just the round trip: the newline becomes \n, the single
    // backslash is doubled, and the escape character becomes \x1b.
    EXPECT_EQ(cli::escapedPath("a\nb\\c\x1b"), "a\\nb\\\\c\\x1b");

    // A record as a plan writes it: every setting written out, its names escaped.
    const cli::CommandLine record = cli::parseCommandLine(
        {"--row", "--escaped", "-m", "CBR", "-b", "128000", "-c", "2", "-r", "44100", "--id3v2.3", "--engine", "builtin",
         "--existing", "skip", "--target", "/out/A\\nB/two\\nlines.mp3", "--number", "3", "--added-folder", "/in",
         "--events", "/ev/000002.json", "--", "/in/A\\nB/two\\nlines.flac"});
    ASSERT_EQ(record.action, Action::Run) << record.error.toStdString();
    const cli::CliOptions& o = record.options;
    EXPECT_TRUE(o.row);
    // "--escaped" turns the two typed characters \n back into a real newline, in the target here
    // and in the file name below.
    EXPECT_EQ(o.target, "/out/A\nB/two\nlines.mp3");
    EXPECT_EQ(o.number, 3);
    EXPECT_EQ(o.addedFolder, "/in");
    EXPECT_EQ(o.events, "/ev/000002.json");
    // The file is given after "--", which ends the options, and is unescaped all the same.
    EXPECT_EQ(o.files, QStringList{"/in/A\nB/two\nlines.flac"});
    EXPECT_EQ(o.mode, "CBR");
    EXPECT_EQ(o.bitrate, "128000");
    EXPECT_TRUE(o.id3v23);
    EXPECT_EQ(o.existing, "skip");

    const cli::CommandLine shard = cli::parseCommandLine({"--shard", "3/7", "-o", "/out", "--events", "s3.json", "in"});
    ASSERT_EQ(shard.action, Action::Run) << shard.error.toStdString();
    // Has to be an ASSERT, because the next lines dereference the optional and that is undefined
    // when it is empty.
    ASSERT_TRUE(shard.options.shard);
    // Shards count from 1 up to and including the count: 3/7 is the third of seven, while 0/3 and
    // 4/3 are refused in the table of mistakes.
    EXPECT_EQ(shard.options.shard->index, 3);
    EXPECT_EQ(shard.options.shard->count, 7);
    const cli::CommandLine summary = cli::parseCommandLine({"--summarize", "a.json", "b.json"});
    ASSERT_EQ(summary.action, Action::Run) << summary.error.toStdString();
    // In this mode the file list holds the event files to read, in the order given.
    EXPECT_EQ(summary.options.files, QStringList({"a.json", "b.json"}));
}

// The typed name "ffmpeg" maps to EngineChoice::Program, and "builtin" to Builtin. Without the
// option the value stays empty, so a caller can tell "not given" from either choice. When the
// option is repeated the last one counts, as the final case shows.
TEST(CommandLineTest, TheEngineIsFfmpegOrBuiltinInAnyCase)
{
    using encoding::EngineChoice;
    const struct {
        QStringList arguments;
        std::optional<EngineChoice> engine;
    } cases[] = {
        {{"a.wav"}, std::nullopt},
        {{"--engine", "builtin", "a.wav"}, EngineChoice::Builtin},
        {{"--engine=BuiltIn", "a.wav"}, EngineChoice::Builtin},
        {{"--engine", "ffmpeg", "--plan", "a.wav"}, EngineChoice::Program},
        {{"--engine=builtin", "--engine=FFmpeg", "a.wav"}, EngineChoice::Program},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const cli::CommandLine result = cli::parseCommandLine(c.arguments);
        ASSERT_EQ(result.action, Action::Run) << result.error.toStdString();
        EXPECT_EQ(result.options.engine, c.engine);
    }
}

// Covers options that are checked while parsing: first the values they give, then the start of the
// message for each mistake.
TEST(CommandLineTest, LayoutAndExistingRuleAreCheckedAsTheyAreRead)
{
    const struct {
        QStringList arguments;
        // A layout is kept as typed, so "TREE" stays in capitals.
        std::optional<QString> layout;
        // The rule for existing files is stored in lower case, unlike the layout: "Skip" must come
        // out as "skip".
        std::optional<QString> existing;
        bool beside;
    } cases[] = {
        {{"a.wav"}, std::nullopt, std::nullopt, false},
        {{"--layout", "TREE", "--existing=Skip", "a.wav"}, "TREE", "skip", false},
        {{"--layout={albumartist}/{album}/{track:02} {title}", "a.wav"}, "{albumartist}/{album}/{track:02} {title}",
         std::nullopt, false},
        {{"--beside-source", "--existing", "replace", "a.wav"}, std::nullopt, "replace", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const cli::CommandLine result = cli::parseCommandLine(c.arguments);
        ASSERT_EQ(result.action, Action::Run) << result.error.toStdString();
        EXPECT_EQ(result.options.layout, c.layout);
        EXPECT_EQ(result.options.existing, c.existing);
        EXPECT_EQ(result.options.besideSource, c.beside);
    }
    // The mode is matched without regard to case, as "Album" shows.
    EXPECT_EQ(cli::parseCommandLine({"--replaygain", "Album", "a.wav"}).options.replayGain, encoding::ReplayGainMode::Album);
    EXPECT_EQ(cli::parseCommandLine({"a.wav"}).options.replayGain, std::nullopt) << "the stored setting";
    EXPECT_EQ(cli::parseCommandLine({"--cover-max=500", "a.wav"}).options.coverMax, 500);
    // A layout that isn't a known word is read as a template, which is why "tre" is refused for
    // naming no field. A value that starts with a dash, such as "-5", is still taken as the value
    // of the option before it and not as an option.
    const struct {
        QStringList arguments;
        // Only the start of the message, so an entry may stop early: the one for "-5" leaves out
        // the allowed range.
        const char* error;
    } mistakes[] = {
        {{"--layout", "{albumartst}/{title}", "a.wav"},
         "invalid layout '{albumartst}/{title}' for '--layout': unknown field {albumartst}"},
        {{"--layout", "tre", "a.wav"}, "invalid layout 'tre' for '--layout': the template names no field"},
        {{"--layout=", "a.wav"}, "option '--layout' needs a layout"},
        {{"--existing", "overwrite", "a.wav"}, "invalid rule 'overwrite' for '--existing'; allowed: number, skip or replace"},
        {{"--replaygain", "loud", "a.wav"}, "invalid mode 'loud' for '--replaygain'; allowed: off, keep, track or album"},
        {{"--replaygain=", "a.wav"}, "option '--replaygain' needs a mode: off, keep, track or album"},
        {{"--cover-max", "big", "a.wav"}, "invalid size 'big' for '--cover-max'; allowed: 0 (every picture as it is) to 10000 pixels"},
        {{"--cover-max", "-5", "a.wav"}, "invalid size '-5' for '--cover-max'"},
        {{"--beside-source", "-o", "/out", "a.wav"}, "'--beside-source' and '--output' name two places"},
        {{"--beside-source=yes", "a.wav"}, "option '--beside-source' takes no value"},
    };
    for (const auto& c : mistakes) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const cli::CommandLine result = cli::parseCommandLine(c.arguments);
        // Not an ASSERT, so the remaining mistakes are still checked after a failure.
        EXPECT_EQ(result.action, Action::UsageError);
        EXPECT_TRUE(result.error.startsWith(QLatin1String(c.error))) << result.error.toStdString();
    }
}

// Asking for help or the version succeeds wherever it stands among the options: after a bad value,
// as in "-m ABR -h", or before an unknown option, as in "--version --bogus".
TEST(CommandLineTest, HelpAndVersionWinOverMistakesAndMissingFiles)
{
    EXPECT_EQ(cli::parseCommandLine({"--help"}).action, Action::Help);
    EXPECT_EQ(cli::parseCommandLine({"-m", "ABR", "-h"}).action, Action::Help);
    EXPECT_EQ(cli::parseCommandLine({"-V"}).action, Action::Version);
    EXPECT_EQ(cli::parseCommandLine({"--version", "--bogus"}).action, Action::Version);
    // Short flags may be joined in one argument, and the first one decides: h comes before V, so
    // this is help.
    EXPECT_EQ(cli::parseCommandLine({"-hV"}).action, Action::Help);
    // After "--" they are file names like any other.
    EXPECT_EQ(cli::parseCommandLine({"--", "--help"}).action, Action::Run);
}

// Looks for fragments and not the full text, so the help can be reworded as long as the options,
// the JSON keys and the exit code 130 stay in it.
TEST(CommandLineTest, HelpShowsTheWholeInterface)
{
    const QString help = cli::helpText();
    for (const char* part : {"larkwave-cli [OPTION]... FILE...", "-m, --mode MODE", "-q, --quality NAME",
                             "-b, --bitrate BPS", "also written as 128k", "-c, --channels N", "-r, --sample-rate HZ",
                             "-o, --output DIR", "-j, --jobs N", "--engine NAME", "--layout LAYOUT",
                             "--existing RULE", "--beside-source", "{track:02}", "\"skipped\"", "--json", "--open", "--plan", "-h, --help",
                             "-V, --version", "\"reason\"", "\"warning\"",
                             "\"event\":\"finished\"", "130"})
        EXPECT_TRUE(help.contains(QLatin1String(part))) << part;
    // The version macro has to be a string literal, because it is joined to the text before it at
    // compile time. More text may follow the version.
    EXPECT_TRUE(cli::versionText().startsWith(QLatin1String("larkwave-cli " LARKWAVE_VERSION)));
}

// Reads both documents from the source tree and compares their option blocks with the help, line
// by line. A change to the help's option block therefore needs the same change in the manual and
// the readme.
TEST(CommandLineTest, TheManualAndTheReadmeShowTheOptionsAsHelpDoes)
{
    // As a list of lines, contains() below matches a whole line, so a different indent or a
    // cut-off line counts as missing.
    const QStringList help = cli::helpText().split(QLatin1Char('\n'));
    for (const char* document : {"/resources/help/index.html", "/README.md"}) {
        // The path starts at the source folder given by the build, so the test doesn't depend on
        // the folder it is run from.
        QFile file(QStringLiteral(LARKWAVE_SOURCE_DIR) + QLatin1String(document));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << document;
        const QString text = QString::fromUtf8(file.readAll());
        // The block that follows the usage line, up to the end of its preformatted text.
        const qsizetype start = text.indexOf(QLatin1String("larkwave-cli [OPTION]... FILE...\n  -m"));
        // Without this, a start of -1 would carry on into the cutting below. The search text
        // includes the first option line, so a usage line standing alone elsewhere in the document
        // isn't taken for the block.
        ASSERT_GE(start, 0) << document;
        // The manual ends its block with a closing tag and the readme with a code fence, so the
        // end is whichever comes first after the start. The fence is searched with its newline,
        // which keeps an empty last line out of the block.
        qsizetype end = text.indexOf(QLatin1String("</pre>"), start);
        const qsizetype fence = text.indexOf(QLatin1String("\n```"), start);
        if (end < 0 || (fence >= 0 && fence < end))
            end = fence;
        // Drops the usage line and keeps the lines after it. The text is compared raw, without
        // decoding HTML entities.
        const QStringList lines = text.mid(start, end - start).split(QLatin1Char('\n')).mid(1);
        // The loop below only finds lines that the help lacks. The fixed count catches the other
        // direction, a line missing from a document, and must be changed when the block grows or
        // shrinks.
        EXPECT_EQ(lines.size(), 68) << document;
        for (const QString& line : lines)
            EXPECT_TRUE(help.contains(line)) << document << ": " << line.toStdString();
    }
}

} // namespace

namespace {

// Checks the quoted form of chosen words first, and then lets a real shell read all of them back.
TEST(PlanTest, AWordIsQuotedOnlyWhenAShellWouldReadItOtherwise)
{
    // The first word holds only characters a shell takes literally. The others bring an empty
    // word, blanks, a quote, expansions and patterns, control characters and text beyond ASCII.
    // The checks below pick words by position, so a new one belongs at the end.
    const QString words[] = {
        "/in/plain-name_1.2,x+y=z@host:%", "", "Song One.wav", "it's", "$HOME `id` \"x\" \\ *?[a]", "line\nbreak",
        "tab\tand 'quote'", "esc\x1b[2J", QString::fromUtf8("Ünïcødé 🎵"),
    };
    QStringList quoted;
    for (const QString& word : words)
        quoted << cli::shellQuoted(word);
    EXPECT_EQ(quoted.first(), words[0]) << "nothing to quote";
    // An empty word needs its quotes, or it would vanish from the command.
    EXPECT_EQ(quoted.at(1), "''");
    // Nothing can be escaped inside single quotes, so the text closes them, adds an escaped quote
    // and opens them again: 'it' then \' then 's'.
    EXPECT_EQ(quoted.at(3), "'it'\\''s'");
    EXPECT_EQ(quoted.at(5), "'line\nbreak'") << "a newline stays inside its quotes";
    // A word ending in a dollar sign would trip this check even when quoted correctly, since a$ in
    // single quotes also ends in a dollar and a quote.
    for (const QString& q : quoted)
        EXPECT_FALSE(q.contains(QLatin1String("$'"))) << "no quoting that only bash, zsh and ksh read";

    // dash, the plainest POSIX shell (Debian's /bin/sh), reads them back as they were.
    QProcess shell;
    // The shell's printf ends each word with a NUL, which no argument can contain, so words with
    // newlines still come apart correctly. The double quotes around $w keep the shell from
    // splitting or expanding the word a second time.
    shell.start(QStringLiteral("dash"), {"-c", "for w in " + quoted.join(' ') + "; do printf '%s\\0' \"$w\"; done"});
    // Also fails when dash isn't installed, because a process that never started can't finish.
    ASSERT_TRUE(shell.waitForFinished());
    const QList<QByteArray> back = shell.readAllStandardOutput().split('\0');
    // The NUL after the last word leaves one empty piece at the end, so nine words give ten
    // pieces. A word that the shell split in two would raise the count, and checking it first
    // keeps the indexes below in range.
    ASSERT_EQ(back.size(), std::size(words) + 1);
    for (size_t i = 0; i < std::size(words); ++i)
        EXPECT_EQ(QString::fromUtf8(back.at(static_cast<qsizetype>(i))), words[i]);
}

} // namespace
