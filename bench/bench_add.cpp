// Adding: the time larkwave-cli spends probing 500 files beside a bare loop of mediainfo on them,
// asked exactly as Larkwave asks it, and whether the rows came in the order the files were given;
// then 20,000 files with each engine beside xargs running mediainfo 16 at a time, and how soon the
// first of them starts converting.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <QElapsedTimer>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Many short files, each engine: from the start to the last file added, and to the first row's
// first status after the waiting one ("") it enters the run with (its first encode begun, or
// ended). The run is converted with -j 1, so that its encoding takes one processor from the
// adding at most, and ended once both are seen.
void addMany(const QString& cli, const QString& ffmpeg, const QString& mediainfo, const QString& root,
             const QStringList& env, int files, int runs)
{
    if (files <= 0)
        return;
    const QStringList sources = bench::makeLinkedFiles(ffmpeg, root + QStringLiteral("/many"), files, 1);
    const QString listPath = root + QStringLiteral("/many-list");
    {
        QByteArray list;
        for (const QString& source : sources)
            list += QFile::encodeName(source) + '\0';
        QFile file(listPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            std::exit(1);
    }
    const QString xargs = QStandardPaths::findExecutable(QStringLiteral("xargs"));
    struct Side {
        std::vector<double> added, firstEncode;
    };
    Side builtin, program;
    std::vector<double> batched, single;
    bool allAdded = true;
    const auto larkwave = [&](const QString& engine, Side& side) {
        QStringList args{QStringLiteral("--json"), QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--engine"),
                         engine, QStringLiteral("-o"), root + QStringLiteral("/out")};
        args << sources;
        qsizetype added = 0;
        double firstStatus = 0;
        QElapsedTimer clock;
        clock.start();
        const bench::RunResult result = bench::run(
            cli, args,
            [&](const QByteArray& line) {
                if (firstStatus == 0 && line.contains("\"event\":\"status\"") && !line.contains("\"status\":\"\""))
                    firstStatus = clock.nsecsElapsed() / 1e9;
                const bool counted = line.contains("\"event\":\"added\"") || line.contains("\"event\":\"notAdded\"");
                added += counted ? 1 : 0;
                return counted;
            },
            env, [&](const QByteArray&) { return added == sources.size() && firstStatus > 0; });
        allAdded = allAdded && added == sources.size();
        side.added.push_back(result.lastMarkedLineSeconds);
        side.firstEncode.push_back(firstStatus);
        QDir(root + QStringLiteral("/out")).removeRecursively();
    };
    const auto bare = [&](int perProcess, std::vector<double>& figures) {
        figures.push_back(bench::run(xargs,
                                     {QStringLiteral("-0"), QStringLiteral("-a"), listPath, QStringLiteral("-n"),
                                      QString::number(perProcess), QStringLiteral("-P"), QStringLiteral("16"), mediainfo,
                                      QStringLiteral("--Full"), QStringLiteral("--Language=raw")},
                                     [](const QByteArray&) { return false; })
                              .wallSeconds);
    };
    const std::vector<std::function<void()>> sides{
        [&] { larkwave(QStringLiteral("builtin"), builtin); },
        [&] { larkwave(QStringLiteral("ffmpeg"), program); },
        [&] { bare(25, batched); },
        [&] { bare(1, single); },
    };
    for (int r = 0; r < runs; ++r) {
        for (size_t i = 0; i < sides.size(); ++i)
            sides[(i + static_cast<size_t>(r)) % sides.size()]();
    }
    const QByteArray count = QByteArray::number(files);
    bench::printRatio(("add " + count + " files engine builtin, against xargs -n25 -P16 mediainfo,").constData(),
                      builtin.added, batched);
    bench::printRatio(("add " + count + " files engine ffmpeg, against xargs -n1 -P16 mediainfo,").constData(),
                      program.added, single);
    std::printf("first encode after adding starts (%d files) engine builtin: %.3f s, engine ffmpeg: %.3f s (medians)\n",
                files, bench::median(builtin.firstEncode), bench::median(program.firstEncode));
    std::printf("add %d files: every file added: %s\n", files, allAdded ? "yes" : "NO");
    std::fflush(stdout);
    QDir(root + QStringLiteral("/many")).removeRecursively();
}

} // namespace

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
    std::fflush(stdout);
    addMany(cli, ffmpeg, mediainfo, root, env, bench::arg(argc, argv, "many", QStringLiteral("20000")).toInt(), runs);
    QDir(root).removeRecursively();
    return 0;
}
