// --plan over a folder of 100,000 files: the most memory larkwave-cli holds while it prints a line for each.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = bench::arg(argc, argv, "cli");
    const QString ffmpeg = bench::arg(argc, argv, "ffmpeg");
    const int files = bench::arg(argc, argv, "files", QStringLiteral("100000")).toInt();

    const QString root = bench::makeTemporaryFolder(QStringLiteral("plan"));
    const QString folder = root + QStringLiteral("/sources");
    bench::makeLinkedFiles(ffmpeg, folder, files, 1);
    // The callback below adds to this count and keeps no text, so the list of lines never has to
    // be held here.
    qsizetype lines = 0;
    const bench::RunResult result = bench::run(
        cli, {QStringLiteral("--plan"), QStringLiteral("-o"), root + QStringLiteral("/out"), folder},
        [&lines](const QByteArray&) {
            ++lines;
            return false;
        });
    // The peak is given in KiB, so dividing by 1024 turns 51200 into the 50.0 MiB printed.
    std::printf("plan %d files peak MiB %.1f (%lld lines in %.1f s, exit status %d)\n", files,
                static_cast<double>(result.peakResidentKiB) / 1024.0, static_cast<long long>(lines), result.wallSeconds,
                result.exitStatus);
    QDir(root).removeRecursively();
    // One line of output for each source is the pass mark: with 100000 files, 99999 lines give
    // status 1.
    return lines == files ? 0 : 1;
}
