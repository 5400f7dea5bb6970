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

namespace {

// The deepest folder that holds every file of paths; "/" when they share no more, empty for none.
QString sharedFolder(const QStringList& paths)
{
    QStringList shared;
    bool first = true;
    for (const QString& path : paths) {
        QStringList folders = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!folders.isEmpty())
            folders.removeLast(); // the file's own name
        if (first) {
            shared = folders;
            first = false;
            continue;
        }
        qsizetype same = 0;
        while (same < shared.size() && same < folders.size() && shared.at(same) == folders.at(same))
            ++same;
        shared = shared.mid(0, same);
    }
    if (first)
        return {};
    return QLatin1Char('/') + shared.join(QLatin1Char('/'));
}

} // namespace

QString runFolder(const QStringList& outputs, const QStringList& sources, bool besideSource, const QString& outputDir)
{
    if (!outputs.isEmpty()) {
        const QString shared = sharedFolder(outputs);
        // Files that share only the root are best shown where the first of them is.
        return shared != QLatin1String("/") ? shared : QFileInfo(outputs.first()).absolutePath();
    }
    if (besideSource && !sources.isEmpty()) {
        const QString shared = sharedFolder(sources);
        return shared != QLatin1String("/") ? shared : QFileInfo(sources.first()).absolutePath();
    }
    return outputDir;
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
