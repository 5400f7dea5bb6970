// Fuzzing larkwave-cli's command line: argument vectors of any strings, read as main reads them.
#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "FuzzCheck.h"

#include <QFile>

namespace {

using Action = cli::CommandLine::Action;

// Fields are compared one by one, so a new option needs its own term here; otherwise two readings
// could differ in it and the check would still pass.
bool sameResult(const cli::CommandLine& a, const cli::CommandLine& b)
{
    const cli::CliOptions& x = a.options;
    const cli::CliOptions& y = b.options;
    return a.action == b.action && a.error == b.error && x.mode == y.mode && x.quality == y.quality
        && x.bitrate == y.bitrate && x.channels == y.channels && x.sampleRate == y.sampleRate
        && x.outputDir == y.outputDir && x.jobs == y.jobs && x.json == y.json && x.open == y.open
        && x.plan == y.plan && x.id3v23 == y.id3v23 && x.files == y.files;
}

// An option's value is an argument of its own or the end of one ("--output=DIR", "-oDIR").
bool isWithin(const QString& value, const QStringList& arguments)
{
    // The value "/tmp" is found at the end of "--output=/tmp", "-o/tmp" and "/tmp" alike. An empty
    // value matches the end of every argument, so the caller has to rule it out first.
    for (const QString& argument : arguments) {
        if (argument.endsWith(value))
            return true;
    }
    return false;
}

// These rules hold for Action::Run alone; the other actions never get here.
void checkRun(const cli::CommandLine& result, const QStringList& arguments)
{
    const cli::CliOptions& options = result.options;
    FUZZ_CHECK(result.error.isEmpty(), "a run carries no error");
    FUZZ_CHECK(options.mode == EncoderSettings::kVBR || options.mode == EncoderSettings::kCBR, "the mode is VBR or CBR");
    FUZZ_CHECK(EncoderSettings::qualityNames().contains(options.quality), "the quality is one of the names");
    FUZZ_CHECK(EncoderSettings::kBitrates.contains(options.bitrate), "the bitrate is one of the table's");
    FUZZ_CHECK(EncoderSettings::kChannels.contains(options.channels), "the channels are one of the table's");
    FUZZ_CHECK(EncoderSettings::kSampleRates.contains(options.sampleRate), "the sample rate is one of the table's");
    // An unset number passes, since it means the line gave none; only a negative one breaks the
    // rule.
    FUZZ_CHECK(!options.jobs || *options.jobs >= 0, "files at once are a number from 1, or 0 for one per processor");
    FUZZ_CHECK(!options.files.isEmpty(), "a run has files");
    for (const QString& file : options.files)
        FUZZ_CHECK(!file.isEmpty() && arguments.contains(file), "each file is an argument as given");
    // The emptiness test comes first because isWithin accepts an empty value as soon as there is
    // one argument.
    if (options.outputDir)
        FUZZ_CHECK(!options.outputDir->isEmpty() && isWithin(*options.outputDir, arguments),
                   "the output folder is one given");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One argument per zero byte, decoded as main decodes argv.
    QStringList arguments;
    // Two zero bytes in a row, or one at the end, give an empty argument: "a", zero, "b", zero
    // becomes "a", "b" and "".
    for (const QByteArray& argument : fuzz::bytes(data, size).split('\0'))
        arguments.append(QFile::decodeName(argument));
    // Splitting no bytes still gives one empty argument, so the list is cleared to stand for a
    // command line with no arguments.
    if (size == 0)
        arguments.clear();

    const cli::CommandLine result = cli::parseCommandLine(arguments);
    // A second reading of the same list would differ if the parser kept anything from the first.
    FUZZ_CHECK(sameResult(result, cli::parseCommandLine(arguments)), "reading a line twice gives one result");
    switch (result.action) {
    case Action::Run:
        checkRun(result, arguments);
        break;
    case Action::UsageError:
        // main prints it as one line and exits with the usage status.
        FUZZ_CHECK(!result.error.isEmpty() && !result.error.contains(QLatin1Char('\n')), "a usage error is one line");
        FUZZ_CHECK(cli::kExitUsage == 2, "a usage error exits 2");
        break;
    case Action::Help:
    case Action::Version:
        break;
    }

    // Help wins over anything that follows it, and version over anything but help.
    FUZZ_CHECK(cli::parseCommandLine(QStringList{QStringLiteral("--help")} + arguments).action == Action::Help,
               "--help first always shows help");
    // The fuzzed arguments may hold a help option of their own after -V, which is why both actions
    // are accepted here while --help first allows only one.
    const Action versionFirst = cli::parseCommandLine(QStringList{QStringLiteral("-V")} + arguments).action;
    FUZZ_CHECK(versionFirst == Action::Version || versionFirst == Action::Help, "-V first shows the version or help");
    return 0;
}
