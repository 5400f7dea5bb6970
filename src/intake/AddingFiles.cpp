// Adding source files: the open dialog, drops onto the list view, the command line, one batch at a time.
#include "intake/AddingFiles.h"

#include "app/LarkwaveAppDelegate.h"
#include "platform/Application.h"
#include "platform/ListView.h"
#include "platform/OpenPanel.h"

#include <algorithm>

namespace intake {

QStringList commandLinePaths(const QStringList& arguments, const QString& workingDirectory)
{
    const QString folder = workingDirectory.endsWith(QLatin1Char('/')) ? workingDirectory
                                                                        : workingDirectory + QLatin1Char('/');
    QStringList paths;
    paths.reserve(arguments.size());
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        paths.append(argument.startsWith(QLatin1Char('/')) ? argument : folder + argument);
    }
    return paths;
}

} // namespace intake

void LarkwaveAppDelegate::LoadFiles()
{
    const std::unique_ptr<platform::OpenPanel> panel = application->openPanel();
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(false);
    panel->setAllowsMultipleSelection(true);
    panel->setTitle(QStringLiteral("Load files"));
    panel->setPrompt(QStringLiteral("Add"));
    if (panel->runModal() != platform::OpenPanel::kOK)
        return;
    AddSourceFiles(panel->filenames(), false);
}

void LarkwaveAppDelegate::AddSourceFiles(const QStringList& paths, bool bStopOnFailure)
{
    const qsizetype total = paths.size();
    for (qsizetype done = 0; done < total; ++done) {
        const QString& path = paths.at(done);
        if (addingProgress && !addingProgress(done, total, path))
            break;
        // Entries added earlier in this batch count too, so a path given twice is added once.
        if (isFileinList(path))
            continue;

        auto item = std::make_shared<ItemFile>();
        item->setStrFileName(path);
        const std::optional<qint64> duration = ProbeDuration(path);
        if (!duration) {
            if (bStopOnFailure)
                break;
            continue;
        }
        item->setNLength(*duration);
        arrayData.append(std::make_shared<FileEntry>(path, std::move(item)));
    }
    if (addingProgress && total > 0)
        addingProgress(total, total, QString());
    if (tableView)
        tableView->reloadData();
}

platform::DragOperation LarkwaveAppDelegate::validateDrop(platform::ListView&, const platform::DraggingInfo&, int,
                                                          platform::DropOperation operation)
{
    // New rows always go to the end, so only a drop between rows is offered; a run in progress is
    // refused later, on release.
    return operation == platform::DropOperation::Above ? platform::DragOperation::Move
                                                       : platform::DragOperation::None;
}

bool LarkwaveAppDelegate::acceptDrop(platform::ListView&, const platform::DraggingInfo& info, int,
                                     platform::DropOperation)
{
    // The conversion worker walks the list without a lock while a run is under way.
    if (isConverting())
        return false;

    const QString filenamesType = QLatin1String(platform::kFilenamesPboardType);
    const QString fileListItemType = QLatin1String(platform::kFileListItemType);
    if (info.availableTypeFromArray({filenamesType, fileListItemType}).isNull())
        return true;
    // Rows dragged within the list itself: nothing to add.
    if (!info.stringForType(fileListItemType).isNull())
        return true;
    std::optional<QStringList> paths = info.propertyListForType(filenamesType);
    if (!paths)
        return true;

    // Stable, so paths that differ only in letter case keep the order they were dragged in.
    std::stable_sort(paths->begin(), paths->end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    AddSourceFiles(*paths, true);
    return true;
}
