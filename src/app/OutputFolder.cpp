// Output folder rules: a stored value read once at start-up, the folder checked when a run starts.
#include "app/OutputFolder.h"

#include "app/LarkwaveAppDelegate.h"
#include "platform/Application.h"
#include "platform/Folders.h"

#include <QFileInfo>

#include <unistd.h>

namespace app {

QString expandOutputDir(const QString& stored, const QString& home)
{
    if (stored == QLatin1String("~") || stored.startsWith(QLatin1String("~/"))) {
        if (home.isEmpty())
            return {};
        return home + stored.mid(1);
    }
    // A relative folder would follow whatever folder Larkwave happened to be started in.
    return stored.startsWith(QLatin1Char('/')) ? stored : QString();
}

QString outputDirProblem(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("The output folder %1 is a file, not a folder.").arg(folder);
    if (!info.exists() && !platform::createFolder(folder))
        return QStringLiteral("The output folder %1 cannot be created.").arg(folder);
    // access() asks the system itself, so a read-only mount or an ACL counts as well as the mode.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The output folder %1 cannot be written to.").arg(folder);
    return {};
}

} // namespace app

bool LarkwaveAppDelegate::outputDirUsable()
{
    const QString problem = app::outputDirProblem(outputDir());
    if (problem.isEmpty())
        return true;
    // Every row would fail for the same reason; better to say it once, before any row starts.
    if (application)
        application->showNotice(QStringLiteral("Cannot start the conversion"),
                                problem + QStringLiteral(" Choose another output folder."));
    return false;
}
