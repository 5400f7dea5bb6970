// Conversion: larkwave-cli on 16 files beside a bare loop of ffmpeg with the same argument vectors.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

struct Mode {
    const char* name;
    QStringList cliOptions;
    QStringList encoderOptions; // between the input and "-y"
};

void emptyFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = bench::arg(argc, argv, "cli");
    const QString ffmpeg = bench::arg(argc, argv, "ffmpeg");
    const int files = bench::arg(argc, argv, "files", QStringLiteral("16")).toInt();
    const int runs = bench::arg(argc, argv, "runs", QStringLiteral("3")).toInt();

    const QString root = bench::makeTemporaryFolder(QStringLiteral("convert"));
    const QStringList sources = bench::makeSourceFiles(ffmpeg, root, files);

    const Mode modes[] = {
        {"VBR Highest", {QStringLiteral("-m"), QStringLiteral("VBR"), QStringLiteral("-q"), QStringLiteral("Highest")},
         {QStringLiteral("-aq"), QStringLiteral("0")}},
        {"CBR 128000", {QStringLiteral("-m"), QStringLiteral("CBR"), QStringLiteral("-b"), QStringLiteral("128000")},
         {QStringLiteral("-b"), QStringLiteral("256000"), QStringLiteral("-ab"), QStringLiteral("128000")}},
    };

    const QString out = root + QStringLiteral("/out");
    for (const Mode& mode : modes) {
        std::vector<double> larkwaveWall, bareWall, ownCpuShare;
        for (int r = 0; r < runs; ++r) {
            auto runBare = [&] {
                emptyFolder(out);
                double wall = 0;
                for (const QString& source : sources) {
                    QStringList args{QStringLiteral("-i"), source, QStringLiteral("-acodec"), QStringLiteral("libmp3lame")};
                    args << mode.encoderOptions << QStringLiteral("-y")
                         << out + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral(".mp3");
                    wall += bench::run(ffmpeg, args).wallSeconds;
                }
                bareWall.push_back(wall);
            };
            auto runLarkwave = [&] {
                emptyFolder(out);
                QStringList args{QStringLiteral("--json"), QStringLiteral("-o"), out};
                args << mode.cliOptions << sources;
                const bench::RunResult result = bench::run(cli, args);
                if (result.exitStatus != 0)
                    std::fprintf(stderr, "larkwave-cli exited %d\n", result.exitStatus);
                larkwaveWall.push_back(result.wallSeconds);
                if (result.childrenCpuSeconds > 0)
                    ownCpuShare.push_back(100.0 * result.selfCpuSeconds / result.childrenCpuSeconds);
            };
            // Alternate which goes first, so neither always meets a warm or a cold cache.
            if (r % 2 == 0) {
                runBare();
                runLarkwave();
            } else {
                runLarkwave();
                runBare();
            }
        }
        const QByteArray label = QByteArray("convert ") + mode.name + " (" + QByteArray::number(files) + " files)";
        bench::printRatio(label.constData(), larkwaveWall, bareWall);
        std::printf("convert %s: Larkwave's own CPU time is %.2f %% of its children's (median)\n", mode.name,
                    bench::median(ownCpuShare));
        std::fflush(stdout);
    }
    QDir(root).removeRecursively();
    return 0;
}
