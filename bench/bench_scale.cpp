// Scale: 10,000 rows added through the controller with a scripted probe, peak memory, and the
// removal of 5,000 selected rows.
#include "BenchSupport.h"

#include "app/LarkwaveAppDelegate.h"
#include "platform/ListView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <cstdio>
#include <sys/resource.h>

namespace {

// A table without a window: it keeps the selection in a set and ignores drag types and the
// multiple selection setting. source has to be set before the controller can ask for a reload,
// because reloadData goes through it without a check.
class BenchListView : public platform::ListView {
public:
    LarkwaveAppDelegate* source = nullptr;
    int rows = 0;
    QSet<int> selected;
    int numberOfRows() const override { return rows; }
    bool isRowSelected(int row) const override { return selected.contains(row); }
    void deselectAll() override { selected.clear(); }
    void reloadData() override { rows = source->numberOfRowsInTableView(*this); }
    void registerForDraggedTypes(const QStringList&) override {}
    void setAllowsMultipleSelection(bool) override {}
};

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so a later reading
// includes the earlier one. RUSAGE_SELF leaves out child processes such as the probe script.
long peakKiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = bench::arg(argc, argv, "rows", QStringLiteral("10000")).toInt();

    const QString root = bench::makeTemporaryFolder(QStringLiteral("scale"));
    const QString bundle = root + QStringLiteral("/resources/binary.bundle");
    QDir().mkpath(bundle);
    QFile probe(bundle + QStringLiteral("/mediainfo"));
    probe.open(QIODevice::WriteOnly);
    probe.write("#!/bin/sh\necho 'General'\necho 'Duration/String : 3mn 45s'\n");
    // Must be closed before it is run, since Linux refuses to execute a file that is still open
    // for writing.
    probe.close();
    probe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the controller is constructed, so that whatever reads these variables from then
    // on is pointed at the temporary folder and not at the user's own data.
    qputenv("LARKWAVE_RESOURCES", (root + QStringLiteral("/resources")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());

    const long before = peakKiB();
    LarkwaveAppDelegate controller;
    BenchListView view;
    view.source = &controller;
    controller.connectRoles({.tableView = &view});

    // Empty files: the scripted probe answers for each, but a path with nothing there is not added.
    QStringList paths;
    for (int i = 0; i < rows; ++i) {
        const QString album = root + QStringLiteral("/music/album %1").arg(i / 12);
        // Twelve tracks share a folder, so it is made at the first of them: track 24 creates album
        // 2, and tracks 25 to 35 reuse it.
        if (i % 12 == 0)
            QDir().mkpath(album);
        paths << album + QStringLiteral("/track %1.flac").arg(i);
        QFile(paths.last()).open(QIODevice::WriteOnly);
    }

    QElapsedTimer clock;
    clock.start();
    controller.AddSourceFiles(paths, false);
    const double addSeconds = clock.nsecsElapsed() / 1e9;
    std::printf("scale: %lld rows added in %.2f s (%.2f ms a row, the scripted probe included)\n",
                static_cast<long long>(controller.arrayData.size()), addSeconds, 1000 * addSeconds / rows);
    std::printf("scale: peak memory %.1f MiB (%.1f MiB before the controller)\n", peakKiB() / 1024.0, before / 1024.0);

    // Selecting the even rows scatters the removal over the whole list instead of taking out one
    // block.
    for (int i = 0; i < view.rows; i += 2)
        view.selected.insert(i);
    clock.restart();
    controller.RemoveFiles();
    std::printf("scale: removing %d selected rows took %.3f ms; %lld rows left\n", rows / 2,
                clock.nsecsElapsed() / 1e6, static_cast<long long>(controller.arrayData.size()));
    QDir(root).removeRecursively();
    return 0;
}
