// Conversion: larkwave-cli on 16 files beside bare ffmpeg with the same argument vectors, one at a
// time (a loop) and several at once (xargs -P); and on 400 short files, where what Larkwave does
// per file besides the encoder counts most.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace {

struct Mode {
    const char* name;
    QStringList cliOptions;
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
        {"VBR Highest", {QStringLiteral("-m"), QStringLiteral("VBR"), QStringLiteral("-q"), QStringLiteral("Highest")}},
        {"CBR 128000", {QStringLiteral("-m"), QStringLiteral("CBR"), QStringLiteral("-b"), QStringLiteral("128000")}},
    };

    const QString out = root + QStringLiteral("/out");
    const QString xargs = QStandardPaths::findExecutable(QStringLiteral("xargs"));
    // Larkwave beside the bare encoder on sources, at each of jobsList; label names the files.
    auto compare = [&](const Mode& mode, const QStringList& sources, const QByteArray& label,
                       const std::vector<int>& jobsList) {
        // The vectors Larkwave gives its encoders, from its own --plan --verbose: the same stream
        // choices and the same partial files (a run then renames each, which costs a rename, and
        // writes the tag first).
        emptyFolder(out);
        QList<QStringList> vectors;
        QStringList planArgs{QStringLiteral("--plan"), QStringLiteral("--verbose"), QStringLiteral("-o"), out};
        planArgs << mode.cliOptions << sources;
        bench::run(cli, planArgs, [&vectors](const QByteArray& line) {
            const QStringList words = bench::recordEncoderCommand(line);
            if (words.size() > 1)
                vectors << words.mid(1);
            return false;
        });
        if (vectors.size() != sources.size()) {
            std::fprintf(stderr, "larkwave-cli --plan gave %lld commands for %lld files\n",
                         static_cast<long long>(vectors.size()), static_cast<long long>(sources.size()));
            std::exit(1);
        }
        // One file at a time: a loop of ffmpeg; N at a time: xargs -P N over the same vectors.
        auto runBare = [&](int jobs) {
            emptyFolder(out);
            if (jobs == 1) {
                double wall = 0;
                for (const QStringList& vector : vectors)
                    wall += bench::run(ffmpeg, vector).wallSeconds;
                return wall;
            }
            QByteArray list;
            for (const QStringList& vector : vectors) {
                for (const QString& a : vector)
                    list += a.toLocal8Bit() + '\0';
            }
            const QString listPath = root + QStringLiteral("/vectors");
            QFile file(listPath);
            if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
                std::exit(1);
            file.close();
            // Every row's vector has the same length: the sources are alike.
            const QString perCommand = QString::number(vectors.first().size());
            return bench::run(xargs, {QStringLiteral("-0"), QStringLiteral("-a"), listPath, QStringLiteral("-n"),
                                      perCommand, QStringLiteral("-P"), QString::number(jobs), ffmpeg})
                .wallSeconds;
        };
        // The run's own part: from the first status event (the run starts once every file is added)
        // to the end.
        auto runLarkwave = [&](int jobs, std::vector<double>& ownCpuShare, std::vector<double>& runAlone) {
            emptyFolder(out);
            QStringList args{QStringLiteral("--json"), QStringLiteral("-o"), out, QStringLiteral("-j"), QString::number(jobs)};
            args << mode.cliOptions << sources;
            const bench::RunResult result = bench::run(
                cli, args, [](const QByteArray& line) { return line.contains("\"event\":\"status\""); });
            runAlone.push_back(result.wallSeconds - result.firstMarkedLineSeconds);
            if (result.exitStatus != 0)
                std::fprintf(stderr, "larkwave-cli exited %d\n", result.exitStatus);
            if (result.childrenCpuSeconds > 0)
                ownCpuShare.push_back(100.0 * result.selfCpuSeconds / result.childrenCpuSeconds);
            return result.wallSeconds;
        };

        std::vector<double> sequentialWall;
        for (const int jobs : jobsList) {
            std::vector<double> larkwaveWall, bareWall, ownCpuShare, runAlone;
            for (int r = 0; r < runs; ++r) {
                // Alternate which goes first, so neither always meets a warm or a cold cache.
                if (r % 2 == 0) {
                    bareWall.push_back(runBare(jobs));
                    larkwaveWall.push_back(runLarkwave(jobs, ownCpuShare, runAlone));
                } else {
                    larkwaveWall.push_back(runLarkwave(jobs, ownCpuShare, runAlone));
                    bareWall.push_back(runBare(jobs));
                }
            }
            QByteArray line = label;
            if (jobs > 1)
                line += " jobs " + QByteArray::number(jobs);
            bench::printRatio(line.constData(), larkwaveWall, bareWall);
            bench::printRatio((line + ", adding left out,").constData(), runAlone, bareWall);
            if (jobs != 4)
                std::printf("%s: Larkwave's own CPU time is %.2f %% of its children's (median)\n", line.constData(),
                            bench::median(ownCpuShare));
            if (jobs == 1)
                sequentialWall = larkwaveWall;
            else if (jobs == 16 && !sequentialWall.empty())
                std::printf("%s: larkwave-cli -j 16 is %.2f times as fast as -j 1 (medians)\n", label.constData(),
                            bench::median(sequentialWall) / bench::median(larkwaveWall));
            std::fflush(stdout);
        }
    };

    // --jobs=16,4 takes only those lines; the speed-up of -j 16 is told when 1 comes before it.
    std::vector<int> jobsList;
    for (const QString& jobs : bench::arg(argc, argv, "jobs", QStringLiteral("1,16,4")).split(QLatin1Char(',')))
        jobsList.push_back(jobs.toInt());
    for (const Mode& mode : modes)
        compare(mode, sources, QByteArray("convert ") + mode.name + " (" + QByteArray::number(files) + " files)", jobsList);

    // Short files: each file's own costs (starting the tools, reading the tags, writing the tag)
    // weigh against three seconds of encoding instead of sixty.
    const int shortFiles = bench::arg(argc, argv, "short-files", QStringLiteral("400")).toInt();
    const QString shortRoot = root + QStringLiteral("/short");
    QDir().mkpath(shortRoot);
    const QStringList shortSources = bench::makeSourceFiles(ffmpeg, shortRoot, shortFiles, 3);
    compare(modes[0], shortSources, QByteArray("convert short (") + QByteArray::number(shortFiles) + " files of 3 s)", {16});
    QDir(root).removeRecursively();
    return 0;
}
