// The window shell: toolbar enabling, the modal preferences window, closing and help.
#include "app/LarkwaveAppDelegate.h"

#include "platform/Application.h"
#include "platform/Folders.h"
#include "platform/ToolbarItem.h"
#include "platform/Window.h"
#include "platform/Workspace.h"

#include <QFileInfo>
#include <QUrl>

bool LarkwaveAppDelegate::validateToolbarItem(const platform::ToolbarItem& item) const
{
    switch (platform::toolbarCommandOf(item.itemIdentifier())) {
    case platform::ToolbarCommand::AddFiles:
    case platform::ToolbarCommand::RemoveFile:
    case platform::ToolbarCommand::StartConvert:
        return !isConverting();
    case platform::ToolbarCommand::StopConvert:
        return isConverting();
    case platform::ToolbarCommand::Other:
        break;
    }
    return true;
}

void LarkwaveAppDelegate::OnPreferences()
{
    application->runModalForWindow(*winPrefer);
}

bool LarkwaveAppDelegate::windowShouldClose(platform::Window& window)
{
    if (&window == winPrefer) {
        application->stopModal();
        return true;
    }
    // Closing the main window ends Larkwave. An encoder still running would go on writing a file
    // nobody will see finished, so the run is ended for good: its encoders are stopped and their
    // partial output removed by their lanes, which the program's end waits for, the window gone.
    AbortConversion();
    application->exit(0);
    return true;
}

namespace {

QUrl bundledManual()
{
    return QUrl::fromLocalFile(platform::resourcePath() + QStringLiteral("/help/index.html"));
}

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

QUrl LarkwaveAppDelegate::supportPage() const
{
    const QString stored = settings().supportPage;
    if (!stored.isEmpty())
        return QUrl::fromUserInput(stored);
    return bundledManual();
}

void LarkwaveAppDelegate::OnOnlinehelp()
{
    // A page on this machine is shown in Larkwave's own help window, which needs no browser.
    const QUrl page = supportPage();
    if (page.isLocalFile()) {
        if (QFileInfo(page.toLocalFile()).isFile())
            application->showHelp(page, {});
        else
            application->showHelp(bundledManual(), QStringLiteral("The help page %1 was not found. This is the manual that comes with Larkwave.")
                                                       .arg(page.toLocalFile()));
        return;
    }
    // Only web addresses go to the desktop's opener: any other scheme could start whatever
    // program claims it.
    if (!isWebAddress(page)) {
        application->showHelp(bundledManual(), QStringLiteral("The help address %1 is not a web address. This is the manual that comes with Larkwave.")
                                                   .arg(page.toDisplayString()));
        return;
    }
    workspace->openURLAsync(page, [this, page](bool opened) {
        if (!opened) {
            application->showHelp(bundledManual(), QStringLiteral("Larkwave could not open %1: no web browser answered. This is the manual that comes with Larkwave.")
                                                       .arg(page.toDisplayString()));
        }
    });
}
