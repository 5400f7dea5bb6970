// Shared pieces of the benchmarks: running a program with exact CPU accounting, medians, test audio.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

namespace bench {

struct RunResult {
    int exitStatus = -1;
    double wallSeconds = 0;
    // CPU of the process itself, and of the children it waited for (the encoders), in seconds.
    double selfCpuSeconds = 0;
    double childrenCpuSeconds = 0;
    // Seconds from the start to the first and to the last standard-output line that onLine accepted.
    double firstMarkedLineSeconds = 0;
    double lastMarkedLineSeconds = 0;
    // The most memory the process itself held at once (its maximum resident set), in KiB.
    long peakResidentKiB = 0;
};

// Starts program with arguments (no shell) and waits for it. Each standard-output line goes to
// onLine, if given; a line for which it returns true is timed. CPU times are read from the
// exited process before it is reaped, so they are the process's own and its children's exactly.
// A line for which endAfter returns true gets the process a SIGTERM (once), and the rest of its
// output is still read to the end.
RunResult run(const QString& program, const QStringList& arguments,
              const std::function<bool(const QByteArray&)>& onLine = {},
              const QStringList& extraEnvironment = {},
              const std::function<bool(const QByteArray&)>& endAfter = {});

double median(std::vector<double> values);

// 60 s of pink noise with a tone over it, 44.1 kHz stereo: the encoder works on it as on music.
void makeMusicLikeFile(const QString& ffmpeg, const QString& path, int seconds = 60);

// count files of that audio, seconds long, in folder (made when missing): one generated, the rest
// copies of it, so every file costs the encoder and the probe the same.
QStringList makeSourceFiles(const QString& ffmpeg, const QString& folder, int count, int seconds = 60);

// count names in folder (made when missing) for files of that audio, seconds long: hard links to
// a few copies, so that tens of thousands of files take the room of a few and the page cache
// holds them all.
QStringList makeLinkedFiles(const QString& ffmpeg, const QString& folder, int count, int seconds);

QString makeTemporaryFolder(const QString& name);

// The encoder's command of one line of --plan as a shell reads it: words split at blanks, '...'
// quoting anything, and \' outside quotes a quote itself; the line's tag step after "&&" is
// Larkwave's own work, which the bare side does not do.
QStringList shellWords(const QString& line);

// The encoder's command that a record of `--plan --verbose` shows in its comment, as shellWords
// reads it: the program, then its arguments. Empty for a line without one.
QStringList recordEncoderCommand(const QByteArray& line);

QString arg(int argc, char** argv, const char* name, const QString& fallback = {});

void printRatio(const char* what, const std::vector<double>& larkwave, const std::vector<double>& bare,
                const char* unit = "s");

} // namespace bench
