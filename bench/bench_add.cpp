// Adding: the time larkwave-cli spends probing 500 files beside a bare loop of mediainfo on them,
// asked exactly as Larkwave asks it; and whether the rows came in the order the files were given.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = bench::arg(argc, argv, "cli");
    const QString ffmpeg = bench::arg(argc, argv, "ffmpeg");
    const QString mediainfo = bench::arg(argc, argv, "mediainfo");
    const int files = bench::arg(argc, argv, "files", QStringLiteral("500")).toInt();
    const int runs = bench::arg(argc, argv, "runs", QStringLiteral("3")).toInt();

    const QString root = bench::makeTemporaryFolder(QStringLiteral("add"));
    const QStringList sources = bench::makeSourceFiles(ffmpeg, root, files);

    // Only the adding is timed: the encoder in this bundle does nothing and exits at once.
    const QString bundle = root + QStringLiteral("/resources/binary.bundle");
    QDir().mkpath(bundle);
    QFile::link(QFileInfo(mediainfo).absoluteFilePath(), bundle + QStringLiteral("/mediainfo"));
    // ffprobe stays out: it is asked only about files mediainfo cannot time, and these it can.
    QFile::link(QStringLiteral("/bin/true"), bundle + QStringLiteral("/ffmpeg"));
    const QStringList env{QStringLiteral("LARKWAVE_RESOURCES=") + root + QStringLiteral("/resources")};

    std::vector<double> larkwave, bare;
    bool inOrder = true;
    for (int r = 0; r < runs; ++r) {
        auto runBare = [&] {
            double wall = 0;
            for (const QString& source : sources)
                wall += bench::run(mediainfo, {QStringLiteral("--Full"), QStringLiteral("--Language=raw"), source},
                                   [](const QByteArray&) { return false; })
                            .wallSeconds;
            bare.push_back(wall);
        };
        auto runLarkwave = [&] {
            QStringList args{QStringLiteral("--json"), QStringLiteral("-o"), root + QStringLiteral("/out")};
            args << sources;
            qsizetype next = 0;
            const bench::RunResult result = bench::run(
                cli, args,
                [&](const QByteArray& line) {
                    const bool added = line.contains("\"event\":\"added\"");
                    if (added && !line.contains(QFile::encodeName(sources.value(next++)) + '"'))
                        inOrder = false;
                    return added || line.contains("\"event\":\"notAdded\"");
                },
                env);
            if (next != sources.size())
                inOrder = false;
            larkwave.push_back(result.lastMarkedLineSeconds);
        };
        if (r % 2 == 0) {
            runBare();
            runLarkwave();
        } else {
            runLarkwave();
            runBare();
        }
        QDir(root + QStringLiteral("/out")).removeRecursively();
    }
    const QByteArray label = "add (" + QByteArray::number(files) + " files)";
    bench::printRatio(label.constData(), larkwave, bare);
    std::printf("add: %d processors; every file added, in the order given: %s\n", QThread::idealThreadCount(),
                inOrder ? "yes" : "NO");
    QDir(root).removeRecursively();
    return 0;
}
