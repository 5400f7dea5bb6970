// Adding: the time larkwave-cli spends probing 500 files beside a bare loop of mediainfo on them.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    QFile::link(QStringLiteral("/bin/true"), bundle + QStringLiteral("/ffmpeg"));
    const QStringList env{QStringLiteral("LARKWAVE_RESOURCES=") + root + QStringLiteral("/resources")};

    std::vector<double> larkwave, bare;
    for (int r = 0; r < runs; ++r) {
        auto runBare = [&] {
            double wall = 0;
            for (const QString& source : sources)
                wall += bench::run(mediainfo, {QStringLiteral("--Language=raw"), source}, [](const QByteArray&) { return false; }).wallSeconds;
            bare.push_back(wall);
        };
        auto runLarkwave = [&] {
            QStringList args{QStringLiteral("--json"), QStringLiteral("-o"), root + QStringLiteral("/out")};
            args << sources;
            const bench::RunResult result = bench::run(
                cli, args,
                [](const QByteArray& line) {
                    return line.contains("\"event\":\"added\"") || line.contains("\"event\":\"notAdded\"");
                },
                env);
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
    QDir(root).removeRecursively();
    return 0;
}
