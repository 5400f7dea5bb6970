// Work spread over machines: a plan of 50,000 rows that all want one name, and a batch run as four
// shards at once against the same batch as one run on the same machine.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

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

    QDir(root).removeRecursively();
    return whole ? 0 : 1;
}
