// A re-run over a library already converted: a tree of 2,000 short files converted once with
// --layout tree --existing skip, then the same command again, when every output is up to date;
// then again once every source's tags have changed (each MP3's tag written again, nothing
// encoded), and once a tenth of the sources are gone, with --prune.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

// files copies of one second of a tone, as FLAC, spread over artist/album folders of 10 tracks.
QStringList makeTree(const QString& ffmpeg, const QString& folder, int files)
{
    std::printf("generating %d files of 1 s (a tone, FLAC) in %s\n", files, qPrintable(folder));
    std::fflush(stdout);
    // The tone is encoded once, outside Library, and then copied. The sources are real copies and
    // not hard links because retagAll rewrites them one by one, and linked files would share each
    // change.
    const QString first = folder + QStringLiteral("/first.flac");
    QProcess tone;
    tone.start(ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=1"), first});
    tone.waitForFinished(-1);
    QStringList sources;
    for (int i = 0; i < files; ++i) {
        // The index is split into digits: file 1234 becomes Artist 12, Album 3, track 05.flac. An
        // artist thus has up to 10 albums and 100 tracks.
        const QString album = folder + QStringLiteral("/Library/Artist %1/Album %2").arg(i / 100).arg(i / 10 % 10);
        QDir().mkpath(album);
        const QString path = album + QStringLiteral("/%1.flac").arg(i % 10 + 1, 2, 10, QLatin1Char('0'));
        // QFile::copy does not overwrite, so main has to remove the Library of the round before
        // ahead of calling this.
        QFile::copy(first, path);
        sources << path;
    }
    QFile::remove(first);
    return sources;
}

// Every source's title changed by mutagen in one process, as a tagger run over the library would.
bool retagAll(const QStringList& sources, int round)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nfrom mutagen.flac import FLAC\nfor path in sys.stdin.read().split('\\0'):\n"
                                 "    if path:\n        f = FLAC(path); f['TITLE'] = ['Title %1']; f.save()\n")
                      .arg(round)});
    python.waitForStarted(-1);
    // The paths go through standard input because thousands of them could exceed the limit on a
    // command line. NUL separates them, as it cannot occur in a path.
    python.write(sources.join(QChar(0)).toUtf8());
    // The script reads its input to the end before it starts, so without this close it would wait
    // for more and the unlimited wait below would not return.
    python.closeWriteChannel();
    python.waitForFinished(-1);
    // The exit code has a meaning only after a normal exit, so a crash is ruled out first.
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// Searches subfolders as well, since the tree layout does not put the outputs directly in the
// folder.
int outputCount(const QString& folder)
{
    int count = 0;
    QDirIterator it(folder, {QStringLiteral("*.mp3")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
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
    QStringList sources;
    const QString out = root + QStringLiteral("/out");
    // The first run, the re-run and the run after retagging share this one list, so what differs
    // between them is the state of the library and not the command.
    const QStringList arguments{QStringLiteral("--layout"), QStringLiteral("tree"), QStringLiteral("--existing"),
                                QStringLiteral("skip"), QStringLiteral("-j"), QStringLiteral("auto"),
                                QStringLiteral("-o"), out, root + QStringLiteral("/Library")};
    // Both runs' standard output is read and dropped, as a script that keeps only the status would.
    const auto quiet = [](const QByteArray&) { return false; };

    // A tenth of the library, whole albums, gone before the prune.
    const int gone = files / 10;
    // The new option goes in ahead of the last argument, which keeps the library path at the end
    // of the command.
    const QStringList pruned = arguments.mid(0, arguments.size() - 1) + QStringList{QStringLiteral("--prune"), arguments.last()};
    const QByteArray tagsUpdated = "Tags updated";

    std::vector<double> rerun, first, retag, prune;
    bool whole = true;
    bool retagged = true;
    bool removed = true;
    for (int r = 0; r < runs; ++r) {
        // The round before has changed tags and deleted sources, so both trees are built anew;
        // otherwise the first run would not be a full conversion.
        QDir(out).removeRecursively();
        QDir(root + QStringLiteral("/Library")).removeRecursively();
        sources = makeTree(ffmpeg, root, files);
        const bench::RunResult converted = bench::run(cli, arguments, quiet);
        // Counted before the re-run starts, so that files the first run missed cannot be made up
        // for by the second.
        const int written = outputCount(out);
        const bench::RunResult again = bench::run(cli, arguments, quiet);
        whole = whole && converted.exitStatus == 0 && again.exitStatus == 0 && written == files
                && outputCount(out) == files;
        first.push_back(converted.wallSeconds);
        rerun.push_back(again.wallSeconds);
        std::printf("rerun: round %d: first run %.3f s, re-run %.3f s (its processes' CPU %.3f s)\n", r + 1,
                    converted.wallSeconds, again.wallSeconds, again.childrenCpuSeconds);

        if (!retagAll(sources, r)) {
            std::printf("rerun: mutagen could not retag the sources\n");
            retagged = false;
            // Leaving here means this round has times in first and rerun but none in retag and
            // prune, which is why the summary below prints each vector's own size and checks retag
            // for being empty.
            break;
        }
        int updated = 0;
        const bench::RunResult tags = bench::run(cli, arguments, [&](const QByteArray& line) {
            updated += line.startsWith(tagsUpdated) ? 1 : 0;
            return false;
        });
        // Needs one matching row for each source and an unchanged number of outputs, so a file
        // that was skipped fails the check.
        retagged = retagged && tags.exitStatus == 0 && updated == files && outputCount(out) == files;
        retag.push_back(tags.wallSeconds);
        std::printf("rerun: round %d: every source's tags changed: %.3f s, %d rows Tags updated (its processes' CPU "
                    "%.3f s)\n",
                    r + 1, tags.wallSeconds, updated, tags.childrenCpuSeconds);

        // sources is in the order of creation, so with 2000 files the first 200 go, which are all
        // of Artist 0 and Artist 1. The prune must then leave 1800 outputs.
        for (int i = 0; i < gone; ++i)
            QFile::remove(sources.at(i));
        const bench::RunResult orphans = bench::run(cli, pruned, quiet);
        removed = removed && orphans.exitStatus == 0 && outputCount(out) == files - gone;
        prune.push_back(orphans.wallSeconds);
        std::printf("rerun: round %d: %d sources gone, --prune: %.3f s, %d MP3s left\n", r + 1, gone,
                    orphans.wallSeconds, outputCount(out));
    }
    const double ratio = bench::median(first) > 0 ? bench::median(rerun) / bench::median(first) : 0;
    // A re-run of 0.5 s after a first run of 25 s gives 0.0200, exactly the goal.
    std::printf("rerun (%d files up to date) ratio %.4f (re-run median %.3f s, first run median %.3f s, %zu runs "
                "each; goal <= 0.02)\n",
                files, ratio, bench::median(rerun), bench::median(first), rerun.size());
    std::printf("rerun: every file converted once and left alone the second time: %s\n", whole ? "yes" : "NO");
    if (!retag.empty()) {
        std::printf("retag (%d files, tags changed) ratio %.4f (retag median %.3f s, first run median %.3f s, %zu runs "
                    "each; goal <= 0.05)\n",
                    files, bench::median(retag) / std::max(bench::median(first), 1e-9), bench::median(retag),
                    bench::median(first), retag.size());
        // Compared with the re-run and not the first run, because a prune also goes over a
        // converted library and the ratio then shows what the removal adds. The lower bound of
        // 1e-9 keeps the division away from zero.
        std::printf("prune (%d outputs, %d orphans) ratio %.4f to the re-run (prune median %.3f s, re-run median %.3f s, "
                    "%zu runs each)\n",
                    files, gone, bench::median(prune) / std::max(bench::median(rerun), 1e-9), bench::median(prune),
                    bench::median(rerun), prune.size());
    }
    std::printf("rerun: every MP3's tag written again without an encoder: %s; every orphan removed and no other: %s\n",
                retagged ? "yes" : "NO", removed ? "yes" : "NO");
    // The status joins the three checks; the ratios and their goals are only printed.
    whole = whole && retagged && removed;
    QDir(root).removeRecursively();
    return whole ? 0 : 1;
}
