// larkwave-cli's entry: the options first, then a QCoreApplication and a queued start of the run.
#include "cli/CliSession.h"
#include "cli/CommandLine.h"
#include "cli/HumanReport.h"
#include "cli/JsonReport.h"
#include "platform/SignalWatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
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
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    const cli::CommandLine commandLine = cli::parseCommandLine(arguments);
    switch (commandLine.action) {
    case cli::CommandLine::Action::Help:
        print(stdout, cli::helpText());
        return cli::kExitSuccess;
    case cli::CommandLine::Action::Version:
        print(stdout, cli::versionText());
        return cli::kExitSuccess;
    case cli::CommandLine::Action::UsageError:
        print(stderr, QStringLiteral("larkwave-cli: ") + commandLine.error + QLatin1Char('\n'));
        return cli::kExitUsage;
    case cli::CommandLine::Action::Run:
        break;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Larkwave"));

    if (commandLine.options.plan) {
        cli::HumanReport quiet(stdout, stderr, false);
        cli::CliSession session(commandLine.options, quiet, stderr);
        return session.plan(stdout);
    }

    std::unique_ptr<cli::RunReport> report;
    if (commandLine.options.json)
        report = std::make_unique<cli::JsonReport>(stdout);
    else
        report = std::make_unique<cli::HumanReport>(stdout, stderr, wantsLiveDisplay());

    cli::CliSession session(commandLine.options, *report, stderr);
    const platform::SignalWatcher watcher(platform::SignalWatcher::terminalSignals(),
                                          [&session](int) { session.requestStop(); },
                                          [&session](int) { session.endAtOnce(); });
    QTimer::singleShot(0, &app, [&session] { session.start(); });
    return app.exec();
}
