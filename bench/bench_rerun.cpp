// A re-run over a library already converted: a tree of 2,000 short files converted once with
// --layout tree --existing skip, then the same command again, when every output is up to date.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

// files copies of one second of a tone, as FLAC, spread over artist/album folders of 10 tracks.
QStringList makeTree(const QString& ffmpeg, const QString& folder, int files)
{
    std::printf("generating %d files of 1 s (a tone, FLAC) in %s\n", files, qPrintable(folder));
    std::fflush(stdout);
    // Only this file is encoded; the tree is filled with copies of it. It lies outside Library,
    // the folder that is converted.
    const QString first = folder + QStringLiteral("/first.flac");
    QProcess tone;
    tone.start(ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=1"), first});
    // -1 waits without a limit, where the default would give up after 30 seconds. The copies below
    // need the finished file.
    tone.waitForFinished(-1);
    QStringList sources;
    for (int i = 0; i < files; ++i) {
        // Ten tracks make an album and ten albums an artist: i = 1234 goes to Artist 12, Album 3,
        // as 05.flac.
        const QString album = folder + QStringLiteral("/Library/Artist %1/Album %2").arg(i / 100).arg(i / 10 % 10);
        QDir().mkpath(album);
        const QString path = album + QStringLiteral("/%1.flac").arg(i % 10 + 1, 2, 10, QLatin1Char('0'));
        QFile::copy(first, path);
        sources << path;
    }
    QFile::remove(first);
    return sources;
}

int outputCount(const QString& folder)
{
    int count = 0;
    // The outputs lie in nested folders under the tree layout, so the count has to descend into
    // them.
    QDirIterator it(folder, {QStringLiteral("*.mp3")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // next moves the iterator on; without it hasNext would stay true and the loop would not
        // end.
        it.next();
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = bench::arg(argc, argv, "cli");
    const QString ffmpeg = bench::arg(argc, argv, "ffmpeg");
    const int files = bench::arg(argc, argv, "files", QStringLiteral("2000")).toInt();
    const int runs = bench::arg(argc, argv, "runs", QStringLiteral("3")).toInt();

    const QString root = bench::makeTemporaryFolder(QStringLiteral("rerun"));
    // The returned list is not needed, since the command line names the Library folder as a whole.
    makeTree(ffmpeg, root, files);
    const QString out = root + QStringLiteral("/out");
    const QStringList arguments{QStringLiteral("--layout"), QStringLiteral("tree"), QStringLiteral("--existing"),
                                QStringLiteral("skip"), QStringLiteral("-j"), QStringLiteral("auto"),
                                QStringLiteral("-o"), out, root + QStringLiteral("/Library")};
    // Both runs' standard output is read and dropped, as a script that keeps only the status would.
    const auto quiet = [](const QByteArray&) { return false; };

    std::vector<double> rerun, first;
    bool whole = true;
    for (int r = 0; r < runs; ++r) {
        // Without the old outputs, the first run of each round has every file to convert.
        QDir(out).removeRecursively();
        const bench::RunResult converted = bench::run(cli, arguments, quiet);
        // Counted between the two runs, so it shows what the first one wrote by itself.
        const int written = outputCount(out);
        const bench::RunResult again = bench::run(cli, arguments, quiet);
        // One bad round keeps whole false for good. Both runs must exit with 0, and the number of
        // outputs must equal files after each of them.
        whole = whole && converted.exitStatus == 0 && again.exitStatus == 0 && written == files
                && outputCount(out) == files;
        first.push_back(converted.wallSeconds);
        rerun.push_back(again.wallSeconds);
        std::printf("rerun: round %d: first run %.3f s, re-run %.3f s (its processes' CPU %.3f s)\n", r + 1,
                    converted.wallSeconds, again.wallSeconds, again.childrenCpuSeconds);
    }
    // 0.5 s against 50 s gives 0.01. The ratio is only printed beside its goal and does not affect
    // the exit status.
    const double ratio = bench::median(first) > 0 ? bench::median(rerun) / bench::median(first) : 0;
    std::printf("rerun (%d files up to date) ratio %.4f (re-run median %.3f s, first run median %.3f s, %zu runs "
                "each; goal <= 0.02)\n",
                files, ratio, bench::median(rerun), bench::median(first), rerun.size());
    std::printf("rerun: every file converted once and left alone the second time: %s\n", whole ? "yes" : "NO");
    QDir(root).removeRecursively();
    // A script can rely on the status: 0 means every round passed the checks on exit codes and
    // output counts.
    return whole ? 0 : 1;
}
