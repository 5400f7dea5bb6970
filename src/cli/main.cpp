// larkwave-cli's entry: the options first, then a QCoreApplication and a queued start of the run.
#include "cli/CliSession.h"
#include "cli/CommandLine.h"
#include "cli/EventLog.h"
#include "cli/EventSummary.h"
#include "cli/HumanReport.h"
#include "cli/JsonReport.h"
#include "cli/Plan.h"
#include "intake/AddingFiles.h"
#include "platform/SignalWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

void print(std::FILE* stream, const QString& text)
{
    cli::writeWhole(stream, text.toUtf8());
}

// Help and version: printed, or exit 1 when standard output could not take them.
int printOut(const QString& text, bool standardOutputOpen)
{
    if (standardOutputOpen && cli::writeWhole(stdout, text.toUtf8()))
        return cli::kExitSuccess;
    print(stderr, QStringLiteral("larkwave-cli: cannot write to standard output\n"));
    return cli::kExitSomeFailed;
}

// A descriptor 0, 1 or 2 we were started without would be handed to the next file opened, and
// the events meant for standard output would go into it: each is held on /dev/null instead.
// False when standard output was one of them, so that what is lost can be said.
bool holdStandardStreams()
{
    bool outputOpen = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            outputOpen = false;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return outputOpen;
}

// A live display only where someone watches a terminal that can take a carriage return.
bool wantsLiveDisplay()
{
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && !(term && std::strcmp(term, "dumb") == 0);
}

} // namespace

int main(int argc, char* argv[])
{
    const bool standardOutputOpen = holdStandardStreams();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    const cli::CommandLine commandLine = cli::parseCommandLine(arguments);
    switch (commandLine.action) {
    case cli::CommandLine::Action::Help:
        return printOut(cli::helpText(), standardOutputOpen);
    case cli::CommandLine::Action::Version:
        return printOut(cli::versionText(), standardOutputOpen);
    case cli::CommandLine::Action::UsageError:
        print(stderr, QStringLiteral("larkwave-cli: ") + commandLine.error + QLatin1Char('\n'));
        return cli::kExitUsage;
    case cli::CommandLine::Action::Run:
        break;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Larkwave"));

    if (commandLine.options.writeTag)
        return cli::writeTagStep(commandLine.options, stderr);
    if (commandLine.options.summarize)
        return cli::summarizeEvents(commandLine.options.files, stdout, stderr);
    if (commandLine.options.plan || commandLine.options.planNul) {
        cli::HumanReport quiet(stdout, stderr, false);
        if (!standardOutputOpen)
            quiet.noteOutputError(EBADF);
        cli::CliSession session(commandLine.options, quiet, stderr);
        return session.plan(stdout);
    }

    std::unique_ptr<cli::RunReport> report;
    if (commandLine.options.json)
        report = std::make_unique<cli::JsonReport>(stdout);
    else
        report = std::make_unique<cli::HumanReport>(stdout, stderr, wantsLiveDisplay());
    if (!standardOutputOpen)
        report->noteOutputError(EBADF);

    // The events a record or a shard leaves for a summary over every host's.
    std::unique_ptr<cli::EventLog> events;
    std::unique_ptr<cli::TeeReport> both;
    if (const std::optional<QString>& path = commandLine.options.events) {
        const QString file = intake::commandLinePaths({*path}, QDir::currentPath()).value(0);
        QString error;
        events = cli::EventLog::open(file, &error);
        if (!events) {
            print(stderr, QStringLiteral("larkwave-cli: cannot write the events to %1: %2\n").arg(cli::printable(file), error));
            return cli::kExitSomeFailed;
        }
        both = std::make_unique<cli::TeeReport>(*report, events->report());
    }

    int status = 0;
    {
        cli::CliSession session(commandLine.options, both ? static_cast<cli::RunReport&>(*both) : *report, stderr);
        const platform::SignalWatcher watcher(platform::SignalWatcher::terminalSignals(),
                                              [&session](int signal) { session.requestStop(signal); },
                                              [&session](int) { session.endAtOnce(); },
                                              [&session](int signal) { session.jobControl(signal); });
        QTimer::singleShot(0, &app, [&session] { session.start(); });
        status = app.exec();
    }
    if (events && events->error() != 0) {
        print(stderr, QStringLiteral("larkwave-cli: some of the events could not be written to %1: %2\n")
                          .arg(cli::printable(*commandLine.options.events), intake::errorText(events->error())));
        if (status == cli::kExitSuccess)
            status = cli::kExitSomeFailed;
    }
    return status;
}
