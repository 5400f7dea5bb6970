// Opening through xdg-open, started with an argument vector and left to run on its own: a file
// browser it starts may outlive larkwave-cli, and whether it opened is not waited for.
#include "cli/TerminalWorkspace.h"

#include "cli/HumanReport.h"

#include <QFileInfo>
#include <QProcess>

namespace cli {

bool TerminalWorkspace::start(const QString& target, const QString& shown)
{
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({target});
    // Whatever it prints must not mix into larkwave-cli's own output, which may be JSON for a script.
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    if (opener.startDetached())
        return true;
    const QByteArray message = "larkwave-cli: could not start xdg-open to open " + printable(shown).toUtf8() + '\n';
    std::fputs(message.constData(), err_);
    std::fflush(err_);
    return false;
}

bool TerminalWorkspace::openFile(const QString& path)
{
    // An absolute path never begins with "-", so xdg-open cannot take it for an option.
    return start(QFileInfo(path).absoluteFilePath(), path);
}

bool TerminalWorkspace::openURL(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    return start(url.toString(QUrl::FullyEncoded), url.toDisplayString());
}

} // namespace cli
