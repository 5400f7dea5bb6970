// Work spread over machines: a plan of 50,000 rows that all want one name, and a batch run as four
// shards at once against the same batch as one run on the same machine.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <cstdio>
#include <memory>

namespace {

// count empty files with audio names: a plan reads no audio, and a template with no tag to fill
// sends every one of them to the same name.
void makeEmptySources(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/track %1.wav").arg(i, 5, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
    }
}

int planLines(const QString& cli, const QStringList& arguments, double* seconds)
{
    int lines = 0;
    const bench::RunResult result = bench::run(cli, arguments, [&lines](const QByteArray&) {
        ++lines;
        return false;
    });
    *seconds = result.wallSeconds;
    return result.exitStatus == 0 ? lines : -1;
}

// Every file below folder by its path below it, with a digest of what it holds.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        files.insert(file.fileName().mid(folder.size() + 1), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

// The wall time of count processes of cli started together, each with its own arguments; -1 when
// one of them failed.
double runTogether(const QString& cli, const QList<QStringList>& argumentsOfEach)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer timer;
    timer.start();
    for (const QStringList& arguments : argumentsOfEach) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setStandardOutputFile(QProcess::nullDevice());
        processes.back()->start(cli, arguments);
    }
    bool allWell = true;
    for (const auto& process : processes)
        allWell = process->waitForFinished(-1) && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0
            && allWell;
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return allWell ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = bench::arg(argc, argv, "cli");
    const int names = bench::arg(argc, argv, "names", QStringLiteral("50000")).toInt();
    const int runs = bench::arg(argc, argv, "runs", QStringLiteral("3")).toInt();

    const QString root = bench::makeTemporaryFolder(QStringLiteral("machines"));
    bool whole = true;

    std::printf("generating %d empty sources in %s\n", names, qPrintable(root));
    std::fflush(stdout);
    makeEmptySources(root + QStringLiteral("/colliding"), names);
    std::vector<double> planSeconds;
    for (int r = 0; r < runs; ++r) {
        double seconds = 0;
        const int lines = planLines(cli,
                                    {QStringLiteral("--plan"), QStringLiteral("--layout"), QStringLiteral("{album}"),
                                     QStringLiteral("-o"), root + QStringLiteral("/out"),
                                     root + QStringLiteral("/colliding")},
                                    &seconds);
        whole = whole && lines == names;
        planSeconds.push_back(seconds);
        std::printf("machines: round %d: plan of %d names in %.3f s\n", r + 1, lines, seconds);
    }
    std::printf("plan %d colliding names %.3f s (median of %zu runs; every row its own number: %s)\n", names,
                bench::median(planSeconds), planSeconds.size(), whole ? "yes" : "NO");
    std::fflush(stdout);

    // The same batch as one run of 4 lanes and as 4 shards of one lane each, all at once on this
    // machine: what cutting a list up costs, each shard naming the whole list.
    const QString ffmpeg = bench::arg(argc, argv, "ffmpeg");
    const int batch = bench::arg(argc, argv, "shard-files", QStringLiteral("48")).toInt();
    const int seconds = 20;
    bool same = true;
    if (batch > 0 && !ffmpeg.isEmpty()) {
        const QString library = root + QStringLiteral("/library");
        const QStringList made = bench::makeSourceFiles(ffmpeg, library + QStringLiteral("/Album"), batch, seconds);
        std::printf("%lld sources of %d s in %s\n", static_cast<long long>(made.size()), seconds, qPrintable(library));
        std::fflush(stdout);
        const QStringList common{QStringLiteral("--layout"), QStringLiteral("tree"), QStringLiteral("--existing"),
                                 QStringLiteral("skip")};
        std::vector<double> oneRun;
        std::vector<double> shards;
        for (int r = 0; r < runs; ++r) {
            const QString one = root + QStringLiteral("/one-%1").arg(r);
            const QString shared = root + QStringLiteral("/shards-%1").arg(r);
            QList<QStringList> shardArguments;
            for (int k = 1; k <= 4; ++k)
                shardArguments << common + QStringList{QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--shard"),
                                                       QStringLiteral("%1/4").arg(k), QStringLiteral("-o"), shared, library};
            const QList<QStringList> oneArguments{common
                                                  + QStringList{QStringLiteral("-j"), QStringLiteral("4"), QStringLiteral("-o"), one, library}};
            // Turns swapped each round, so that neither side always meets a warm cache.
            double shardSeconds = 0;
            double oneSeconds = 0;
            if (r % 2 == 0) {
                oneSeconds = runTogether(cli, oneArguments);
                shardSeconds = runTogether(cli, shardArguments);
            } else {
                shardSeconds = runTogether(cli, shardArguments);
                oneSeconds = runTogether(cli, oneArguments);
            }
            const QMap<QString, QByteArray> ones = filesBelow(one);
            same = same && oneSeconds > 0 && shardSeconds > 0 && ones.size() == batch && filesBelow(shared) == ones;
            oneRun.push_back(oneSeconds);
            shards.push_back(shardSeconds);
            std::printf("machines: round %d: one run %.3f s, 4 shards %.3f s\n", r + 1, oneSeconds, shardSeconds);
            std::fflush(stdout);
            QDir(one).removeRecursively();
            QDir(shared).removeRecursively();
        }
        std::printf("4 shards vs one run (%d files of %d s; -j 4 against 4 shards of -j 1 at once) ratio %.3f "
                    "(shards %.3f s, one run %.3f s; the same files: %s)\n",
                    batch, seconds, bench::median(shards) / bench::median(oneRun), bench::median(shards),
                    bench::median(oneRun), same ? "yes" : "NO");
    }

    QDir(root).removeRecursively();
    return whole && same ? 0 : 1;
}
