// The bash completion of larkwave-cli, run by bash with bash-completion as a shell runs it, held
// to the program's own tables and help so the two cannot drift apart.
#include "cli/CommandLine.h"
#include "encoding/engines/EncoderSettings.h"
#include "encoding/engines/EngineChoice.h"
#include "platform/Processors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Stands in the global namespace, beside QString, so that googletest finds it by
// argument-dependent lookup and a failed comparison shows the quoted text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString kScript = QStringLiteral(LARKWAVE_SOURCE_DIR "/resources/completion/larkwave-cli");
const QString kBashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");

// Runs bash in folder with COMP_WORDS set to words (the last one being completed) and returns
// COMPREPLY, or the output of script when one is given instead.
QStringList complete(const QStringList& words, const QString& folder = QDir::tempPath(),
                     const QString& script = {})
{
    // Bash sees the two scripts as $1 and $2, and the shift leaves just the words. For
    // larkwave-cli and --sa, COMP_CWORD becomes 1, COMP_LINE "larkwave-cli --sa" and COMP_POINT
    // its length, 17, so the cursor stands at the end of the line.
    QString body = QStringLiteral("source \"$1\"; source \"$2\"; shift 2; COMP_WORDS=(\"$@\"); "
                                  "COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}; ");
    body += script.isEmpty() ? QStringLiteral("_larkwave_cli; printf '%s\\n' \"${COMPREPLY[@]}\"") : script;
    QProcess bash;
    bash.setWorkingDirectory(folder);
    // The second "bash" fills $0. The words travel as arguments instead of being pasted into the
    // script text, so they need no quoting and an empty last word still counts as a word.
    bash.start(QStringLiteral("bash"),
               QStringList{QStringLiteral("-c"), body, QStringLiteral("bash"), kBashCompletion, kScript} + words);
    if (!bash.waitForFinished(20000) || bash.exitCode() != 0) {
        ADD_FAILURE() << "bash failed: " << bash.readAllStandardError().toStdString();
        return {};
    }
    // With an empty COMPREPLY printf still writes one bare newline, which SkipEmptyParts drops.
    // The reply is sorted because bash's order is not under test; expected lists have to be sorted
    // as well.
    QStringList reply = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    reply.sort();
    return reply;
}

QStringList sorted(QStringList values)
{
    values.sort();
    return values;
}

QStringList startingWith(const QStringList& values, const QString& prefix)
{
    QStringList matching;
    for (const QString& value : values) {
        if (value.startsWith(prefix))
            matching << value;
    }
    return sorted(matching);
}

// Every option spelled in the option lines of --help: "  -m, --mode MODE", "      --json".
QStringList helpOptions()
{
    QStringList options;
    // The short option and its comma are optional: "  -m, --mode MODE" captures -m and --mode,
    // while in "      --json" the spaces after the first two fall to " *" and the first group
    // stays unset.
    static const QRegularExpression line(QStringLiteral("^ {2}(-\\w)?(?:, )? *(--[\\w.-]+)"));
    for (const QString& text : cli::helpText().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        if (match.hasCaptured(1))
            options << match.captured(1);
        options << match.captured(2);
    }
    return sorted(options);
}

TEST(CompletionTest, IsRegisteredForTheProgram)
{
    const QStringList shown = complete({QStringLiteral("larkwave-cli"), QString()}, QDir::tempPath(),
                                       QStringLiteral("complete -p larkwave-cli"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("complete -F _larkwave_cli larkwave-cli")});
}

TEST(CompletionTest, OffersEveryOptionOfTheHelp)
{
    const QStringList options = helpOptions();
    // Guards the pattern in helpOptions(): if the layout of the help changed and lines stopped
    // matching, the list would shrink and the comparison below would mean little.
    ASSERT_GT(options.size(), 10);
    EXPECT_EQ(complete({QStringLiteral("larkwave-cli"), QStringLiteral("-")}), options)
        << "resources/completion/larkwave-cli and --help name different options";
    EXPECT_EQ(complete({QStringLiteral("larkwave-cli"), QStringLiteral("--sa")}), QStringList{QStringLiteral("--sample-rate")});
}

struct ValueCase {
    const char* name;
    const char* option;
    const char* typed;
    QStringList allowed;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompletionValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CompletionValueTest, OffersTheValuesTheProgramAccepts)
{
    const ValueCase& c = GetParam();
    const QString option = QString::fromUtf8(c.option);
    const QString typed = QString::fromUtf8(c.typed);
    const QStringList expected = startingWith(c.allowed, typed);
    // Without this, a typed prefix that matches nothing in the table would expect an empty list,
    // and an empty COMPREPLY would pass.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(complete({QStringLiteral("larkwave-cli"), option, typed}), expected) << "after " << c.option;
    // Here option and value form one word, such as --bitrate=1, and the reply must still be the
    // bare values without the option in front.
    if (option.startsWith(QLatin1String("--"))) {
        EXPECT_EQ(complete({QStringLiteral("larkwave-cli"), option + QLatin1Char('=') + typed}), expected)
            << "after " << c.option << "=";
    }
}

QStringList jobValues()
{
    // On a machine with 4 processors this gives auto, 1, 2, 3, 4, so the expected list follows the
    // machine that runs the test.
    QStringList values{QStringLiteral("auto")};
    for (int n = 1; n <= platform::processorCount(); ++n)
        values << QString::number(n);
    return values;
}

// Rows built from EncoderSettings follow a change of those tables by themselves. The layout,
// existing-file and ReplayGain values are spelled out here and must be edited when the program's
// change.
const ValueCase kValueCases[] = {
    {"Modes", "-m", "", EncoderSettings::kModes},
    {"ModesLong", "--mode", "", EncoderSettings::kModes},
    {"QualitiesStartingWithH", "--quality", "H", EncoderSettings::qualityNames()},
    {"Bitrates", "-b", "", EncoderSettings::kBitrates},
    {"BitratesStartingWith1", "--bitrate", "1", EncoderSettings::kBitrates},
    {"Channels", "-c", "", EncoderSettings::kChannels},
    {"SampleRates", "--sample-rate", "", EncoderSettings::kSampleRates},
    {"SampleRatesStartingWith2", "-r", "2", EncoderSettings::kSampleRates},
    {"JobsUpToTheProcessors", "-j", "", jobValues()},
    {"JobsAuto", "--jobs", "a", jobValues()},
    {"Engines", "--engine", "", {encoding::kProgramEngineName, encoding::kBuiltinEngineName}},
    {"Layouts", "--layout", "", {"flat", "tree"}},
    {"ExistingRules", "--existing", "", {"number", "skip", "replace"}},
    {"ReplayGainModes", "--replaygain", "", {"off", "keep", "track", "album"}},
};

// Each row's name becomes the test's suffix, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Values, CompletionValueTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompletionTest, OffersFoldersAfterOutputAndFilesOtherwise)
{
    // One folder and two files with different first letters, so each completion below has exactly
    // one right answer.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("albums")));
    for (const char* name : {"song.wav", "-dash.flac"}) {
        QFile file(dir.path() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString cli = QStringLiteral("larkwave-cli");
    EXPECT_EQ(complete({cli, QStringLiteral("-o"), QString()}, dir.path()), QStringList{QStringLiteral("albums")});
    EXPECT_EQ(complete({cli, QStringLiteral("--output"), QString()}, dir.path()), QStringList{QStringLiteral("albums")});
    // CBR is taken as the value of -m, which leaves "s" as a plain word to be completed with file
    // names.
    EXPECT_EQ(complete({cli, QStringLiteral("-m"), QStringLiteral("CBR"), QStringLiteral("s")}, dir.path()),
              QStringList{QStringLiteral("song.wav")});
    EXPECT_EQ(complete({cli, QStringLiteral("--"), QStringLiteral("-")}, dir.path()),
              QStringList{QStringLiteral("-dash.flac")})
        << "after -- a word that starts with a dash is a file";
}

} // namespace
