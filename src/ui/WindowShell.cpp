// The window shell: toolbar enabling, the modal preferences window, closing and help.
#include "app/LarkwaveAppDelegate.h"

#include "platform/Application.h"
#include "platform/Folders.h"
#include "platform/ToolbarItem.h"
#include "platform/Window.h"
#include "platform/Workspace.h"

#include <QUrl>

bool LarkwaveAppDelegate::validateToolbarItem(const platform::ToolbarItem& item) const
{
    const QString identifier = item.itemIdentifier();
    if (identifier == QLatin1String("addfiles") || identifier == QLatin1String("removefile")
        || identifier == QLatin1String("startconvert"))
        return !isConverting();
    if (identifier == QLatin1String("stopconvert"))
        return isConverting();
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
    // nobody will see finished, so the run is ended for good, the current encoder stopped and its
    // partial output removed first.
    AbortConversion();
    application->exit(0);
    return true;
}

QUrl LarkwaveAppDelegate::supportPage() const
{
    const std::optional<QString> stored = defaults_.stringForKey(kSupportPageKey);
    if (stored && !stored->isEmpty())
        return QUrl::fromUserInput(*stored);
    return QUrl::fromLocalFile(platform::resourcePath() + QStringLiteral("/help/index.html"));
}

void LarkwaveAppDelegate::OnOnlinehelp()
{
    workspace->openURL(supportPage());
}
