// Process running with /proc accounting, medians and generated audio for the benchmarks.
#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the benchmarks' programs and measures them, makes their test audio, reads their options and
// prints their ratios. The core is run(), which spawns a program, passes its output line by line
// to the caller's callbacks and gathers times, CPU use and exit status in a RunResult. The audio
// makers use run() to start ffmpeg, generate one file and then copy or link it under further
// names. Callers collect one figure per run in a vector, which printRatio() reduces to medians.
extern char** environ;

namespace bench {
namespace {

// Copies the parent's variables and then appends the extra NAME=value entries. The copies own
// their bytes, so the caller can hand out pointers to them for as long as the vector lives.
std::vector<QByteArray> environmentWith(const QStringList& extra)
{
    std::vector<QByteArray> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const QString& entry : extra)
        env.push_back(entry.toLocal8Bit());
    return env;
}

// Fields 14 to 17 of /proc/<pid>/stat: utime, stime, cutime, cstime in clock ticks.
void readCpu(pid_t pid, RunResult& result)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = stat.readAll();
    // The program name in field 2 stands in parentheses and may itself hold blanks or parentheses,
    // so the split starts after the last ")" and the blank behind it.
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is field 3 (state), so field N is fields[N - 3].
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // Field 14 is fields[11] and field 17 is fields[14], so at least 15 entries are needed. With
    // 100 ticks a second, a utime of 250 and an stime of 50 make 3.0 s. When the text is too
    // short, the figures stay 0.
    if (fields.size() > 14) {
        result.selfCpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / tick;
        result.childrenCpuSeconds = (fields[13].toDouble() + fields[14].toDouble()) / tick;
    }
}

} // namespace

RunResult run(const QString& program, const QStringList& arguments,
              const std::function<bool(const QByteArray&)>& onLine, const QStringList& extraEnvironment,
              const std::function<bool(const QByteArray&)>& endAfter)
{
    RunResult result;
    // argv and envp hold bare pointers into argStorage and envStorage, so both vectors must be
    // complete before the pointers are taken and must outlive the spawn.
    std::vector<QByteArray> argStorage{program.toLocal8Bit()};
    for (const QString& a : arguments)
        argStorage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage = environmentWith(extraEnvironment);
    std::vector<char*> envp;
    for (QByteArray& e : envStorage)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    // Both ends close on exec, so the child keeps only the copy that dup2 makes as its standard
    // output. If this fails, exitStatus stays -1, as it does when the spawn fails.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program has to be a path. It returns the error number
    // itself, which is why strerror gets spawned and not errno. The parent then closes its write
    // end, since read() would otherwise never see the end of the output.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(spawned));
        return result;
    }

    // Holds what has been read but not yet ended by a newline. A read may stop in the middle of a
    // line or bring several, so the inner loop takes out whole lines and leaves the rest for the
    // next read.
    QByteArray pending;
    bool ended = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, n);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            if (onLine && onLine(line)) {
                result.lastMarkedLineSeconds = clock.nsecsElapsed() / 1e9;
                // Zero stands for no marked line so far, so the first time is set once while the
                // last one moves on with each accepted line.
                if (result.firstMarkedLineSeconds == 0)
                    result.firstMarkedLineSeconds = result.lastMarkedLineSeconds;
            }
            // endAfter sees the line after onLine has, so it can decide on state that onLine has
            // just updated.
            if (!ended && endAfter && endAfter(line)) {
                ::kill(pid, SIGTERM);
                ended = true;
            }
        }
    }
    ::close(out[0]);

    // WNOWAIT leaves the exited process unreaped, which keeps its /proc entry readable for
    // readCpu(). The wall time is taken before that reading, so the accounting does not count
    // towards it. wait4() must come last, because it reaps the process and the entry goes with it.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    result.wallSeconds = clock.nsecsElapsed() / 1e9;
    readCpu(pid, result);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    result.peakResidentKiB = usage.ru_maxrss;
    // A process ended by a signal gets 128 plus the signal's number, as in a shell: SIGTERM, 15,
    // gives 143.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Takes a copy because sorting reorders it. For 3, 1, 2 the result is 2; for 4, 1, 3, 2 it is the
// mean of the middle two, 2.5. No values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void makeMusicLikeFile(const QString& ffmpeg, const QString& path, int seconds)
{
    const QString d = QString::number(seconds);
    const RunResult r = run(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                     QStringLiteral("anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:duration=") + d,
                                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=") + d,
                                     QStringLiteral("-filter_complex"),
                                     QStringLiteral("[0:a][1:a]amix=inputs=2:duration=shortest,aformat=channel_layouts=stereo"),
                                     QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), path});
    // run() sends the program's standard error to /dev/null, so this message is the one the user
    // sees. The benchmark ends here because nothing can be measured without the audio.
    if (r.exitStatus != 0) {
        std::fprintf(stderr, "could not generate %s\n", qPrintable(path));
        std::exit(1);
    }
}

QStringList makeSourceFiles(const QString& ffmpeg, const QString& folder, int count, int seconds)
{
    std::printf("generating %d files of %d s (pink noise and a tone, 44.1 kHz stereo) in %s\n", count, seconds,
                qPrintable(folder));
    std::fflush(stdout);
    QDir().mkpath(folder);
    QStringList sources;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/source-%1.wav").arg(i, 4, 10, QLatin1Char('0'));
        if (i == 0)
            makeMusicLikeFile(ffmpeg, path, seconds);
        else
            QFile::copy(sources.first(), path);
        sources << path;
    }
    return sources;
}

// Quoted and escaped pieces join the word they touch, so 'it'\''s' becomes it's. inWord is kept
// apart from word so that '' still yields an empty word, while several blanks in a row yield none.
QStringList shellWords(const QString& line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Tested only between words, so "&&" inside quotes or within a word does not end the
        // command.
        if (!inWord && line.mid(i, 3) == QLatin1String("&& "))
            return words;
        if (c == QLatin1Char('\'')) {
            const qsizetype close = line.indexOf(QLatin1Char('\''), i + 1);
            word += line.mid(i + 1, close - i - 1);
            i = close;
            inWord = true;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += line.at(++i);
            inWord = true;
        } else if (c == QLatin1Char(' ')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

QStringList makeLinkedFiles(const QString& ffmpeg, const QString& folder, int count, int seconds)
{
    std::printf("generating one file of %d s under %d names (hard links) in %s\n", seconds, count, qPrintable(folder));
    std::fflush(stdout);
    QDir().mkpath(folder);
    QStringList sources;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/source-%1.wav").arg(i, 6, 10, QLatin1Char('0'));
        // A file system takes some tens of thousands of names for one file: a copy every so often.
        constexpr int kNamesPerFile = 10000;
        // Index i in sources is always the file numbered i, which the link target relies on. For i
        // = 12345 the remainder is 2345, so the name links to sources[10000], the copy made at the
        // start of that block.
        if (i == 0)
            makeMusicLikeFile(ffmpeg, path, seconds);
        else if (i % kNamesPerFile == 0)
            QFile::copy(sources.first(), path);
        else if (::link(QFile::encodeName(sources.at(i - i % kNamesPerFile)).constData(), QFile::encodeName(path).constData()) != 0) {
            std::fprintf(stderr, "could not link %s\n", qPrintable(path));
            std::exit(1);
        }
        sources << path;
    }
    return sources;
}

QString makeTemporaryFolder(const QString& name)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/larkwave-bench-") + name + QStringLiteral("-XXXXXX"));
    // Without this the folder would be deleted when dir goes out of scope at the return. Removing
    // it is left to the caller.
    dir.setAutoRemove(false);
    return dir.path();
}

QStringList recordEncoderCommand(const QByteArray& line)
{
    // The marker is four characters long, two blanks, "#" and a blank, and comment + 4 skips it.
    const qsizetype comment = line.indexOf("  # ");
    if (comment < 0)
        return {};
    return shellWords(QString::fromUtf8(line.mid(comment + 4)));
}

QString arg(int argc, char** argv, const char* name, const QString& fallback)
{
    // Only the form --name=value is recognised, and the first match wins. Since "=" is part of the
    // prefix, a longer option that begins with the same name does not match, and "--name=" gives
    // an empty string, not the fallback.
    const QByteArray prefix = QByteArray("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.constData(), static_cast<size_t>(prefix.size())) == 0)
            return QString::fromLocal8Bit(argv[i] + prefix.size());
    }
    return fallback;
}

void printRatio(const char* what, const std::vector<double>& larkwave, const std::vector<double>& bare,
                const char* unit)
{
    // For times, a ratio below 1 means Larkwave was faster: medians of 1.5 and 2.0 print 0.7500. A
    // bare median of 0 prints a ratio of 0 instead of dividing by it. The run count is taken from
    // the Larkwave side.
    const double l = median(larkwave);
    const double b = median(bare);
    std::printf("%s ratio %.4f (Larkwave median %.3f %s, bare median %.3f %s, %zu runs each)\n", what,
                b > 0 ? l / b : 0.0, l, unit, b, unit, larkwave.size());
    std::fflush(stdout);
}

} // namespace bench
