// ReplayGain's cost: 48 FLAC files of 240 s in four album folders, converted with -j auto and
// --replaygain album, against the same run with --replaygain off, for each engine.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Sets the number of album folders and also the stride with which makeAlbums deals tracks out to
// them. The volume there is worked out from the album index, so a larger value would push the
// later albums above 0 dB.
constexpr int kAlbums = 4;

// The machine's load average over the last minute, as /proc/loadavg gives it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // The fields are split by spaces and the first is the one-minute figure: "0.42 0.35 0.30 1/512
    // 9000" gives "0.42". A question mark stands in when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0)
                                          : QStringLiteral("?");
}

// files names in kAlbums folders, each album's tracks hard links to one FLAC file tagged with
// its album, so that the page cache holds them all.
QStringList makeAlbums(const QString& ffmpeg, const QString& root, int files, int seconds)
{
    std::printf("generating %d FLAC files of %d s (pink noise and a tone, 44.1 kHz stereo) in %d albums in %s\n", files,
                seconds, kAlbums, qPrintable(root));
    std::fflush(stdout);
    // The wav is the common input of the album encodes and lies outside Library, so the measured
    // runs, which are given Library, do not meet it.
    const QString wav = root + QStringLiteral("/music.wav");
    bench::makeMusicLikeFile(ffmpeg, wav, seconds);
    QStringList sources;
    // Indexes 0 to 3 give volume changes of -3, -2, -1 and 0 dB, so the last album keeps the level
    // of the wav.
    for (int album = 0; album < kAlbums; ++album) {
        const QString folder = root + QStringLiteral("/Library/Album %1").arg(album + 1);
        QDir().mkpath(folder);
        const QString first = folder + QStringLiteral("/01.flac");
        // Each album a little louder than the one before, as albums are.
        const bench::RunResult made = bench::run(
            ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav,
                     QStringLiteral("-af"), QStringLiteral("volume=%1dB").arg(album - 3),
                     QStringLiteral("-metadata"), QStringLiteral("album=Album %1").arg(album + 1),
                     QStringLiteral("-metadata"), QStringLiteral("artist=Artist"), first});
        if (made.exitStatus != 0) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(first));
            std::exit(1);
        }
        // Deals files out in turn, so the albums differ by at most one track and add up to files:
        // 48 gives 12 each, while 6 gives 2, 2, 1 and 1.
        for (int track = 0; track * kAlbums + album < files; ++track) {
            const QString path = folder + QStringLiteral("/%1.flac").arg(track + 1, 2, 10, QLatin1Char('0'));
            // Track 0 is the file ffmpeg has just written as 01.flac, so the link is skipped for
            // it. Hard links need one file system, which holds here because both paths lie in the
            // same folder.
            if (track > 0 && ::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0) {
                std::fprintf(stderr, "could not link %s\n", qPrintable(path));
                std::exit(1);
            }
            sources << path;
        }
    }
    QFile::remove(wav);
    return sources;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = bench::arg(argc, argv, "cli");
    const QString ffmpeg = bench::arg(argc, argv, "ffmpeg");
    const int files = bench::arg(argc, argv, "files", QStringLiteral("48")).toInt();
    const int seconds = bench::arg(argc, argv, "seconds", QStringLiteral("240")).toInt();
    const int runs = bench::arg(argc, argv, "runs", QStringLiteral("3")).toInt();
    const QString jobs = bench::arg(argc, argv, "jobs", QStringLiteral("auto"));

    const QString root = bench::makeTemporaryFolder(QStringLiteral("replaygain"));
    makeAlbums(ffmpeg, root, files, seconds);
    const QString out = root + QStringLiteral("/out");
    const auto quiet = [](const QByteArray&) { return false; };
    bool whole = true;
    std::printf("replaygain: load average %s when the runs began\n", qPrintable(loadAverage()));
    for (const char* engine : {"builtin", "ffmpeg"}) {
        std::vector<double> measured, off, measuredCpu, offCpu;
        // Does one timed run and appends its figures to the vectors of its mode. The output folder
        // is removed first, so that no run starts with files left by the one before.
        const auto once = [&](const char* mode, std::vector<double>& wall, std::vector<double>& cpu) {
            QDir(out).removeRecursively();
            const bench::RunResult result =
                bench::run(cli,
                           {QStringLiteral("--engine"), QString::fromLatin1(engine), QStringLiteral("--replaygain"),
                            QString::fromLatin1(mode), QStringLiteral("-j"), jobs, QStringLiteral("--layout"),
                            QStringLiteral("tree"), QStringLiteral("-o"), out, root + QStringLiteral("/Library")},
                           quiet);
            whole = whole && result.exitStatus == 0;
            wall.push_back(result.wallSeconds);
            // Work may be done in the process itself or in its children, so both are added before
            // dividing: 96 s over 48 files is 2 s a file.
            cpu.push_back((result.selfCpuSeconds + result.childrenCpuSeconds) / files);
        };
        // With 3 runs, album goes first in rounds 0 and 2 and off goes first in round 1.
        for (int r = 0; r < runs; ++r) {
            // Taking turns, the order swapped each round.
            if (r % 2 == 0) {
                once("album", measured, measuredCpu);
                once("off", off, offCpu);
            } else {
                once("off", off, offCpu);
                once("album", measured, measuredCpu);
            }
        }
        const QByteArray what = QStringLiteral("replaygain album (%1 x %2 s FLAC) engine %3 jobs %4, against --replaygain off,")
                                    .arg(files)
                                    .arg(seconds)
                                    .arg(QString::fromLatin1(engine), jobs)
                                    .toUtf8();
        const double album = bench::median(measured);
        const double bare = bench::median(off);
        // A median of 22 s against 20 s prints 1.1000, right at the goal; a median of zero for off
        // prints 0 instead of dividing by it.
        std::printf("%s ratio %.4f (album median %.3f s, off median %.3f s, %zu runs each; goal <= 1.10)\n",
                    what.constData(), bare > 0 ? album / bare : 0.0, album, bare, measured.size());
        std::printf("replaygain engine %s: processor time per file %.3f s with album, %.3f s off (medians)\n", engine,
                    bench::median(measuredCpu), bench::median(offCpu));
        std::fflush(stdout);
    }
    std::printf("replaygain: load average %s when the runs ended; every run converted every file: %s\n",
                qPrintable(loadAverage()), whole ? "yes" : "NO");
    QDir(root).removeRecursively();
    // The goal is printed for the reader and does not affect the status, which depends on the exit
    // statuses gathered in whole.
    return whole ? 0 : 1;
}
