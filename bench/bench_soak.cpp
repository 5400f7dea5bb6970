// Soak: larkwave-cli runs over 500 one-second files with the program engine (and 2,000 with the
// built-in one), their descriptors, threads and memory sampled every second, and nothing left
// behind when they end.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawn so that the run inherits this program's environment.
extern char** environ;

namespace {

struct Sample {
    bool converting = false; // taken after the run started, once every file was added
    double seconds = 0;
    long descriptors = 0;
    long threads = 0;
    long residentKiB = 0;
};

long countEntries(const QString& folder)
{
    // Open descriptors show up as links that may lead to pipes or sockets. QDir::System is what
    // lists those; without it the count would miss them.
    return static_cast<long>(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// From /proc/<pid>/status: "Threads:" and "VmRSS:" (in kB).
bool sample(pid_t pid, double seconds, Sample& out)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Starts from a fresh Sample, so no value from an earlier call survives. The caller fills in
    // converting.
    out = Sample{false, seconds, countEntries(QStringLiteral("/proc/%1/fd").arg(pid)), 0, 0};
    // The numbers after mid are the lengths of the labels. "VmRSS:   51200 kB" is cut to "51200
    // kB" and its first word gives 51200.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            out.threads = line.mid(8).trimmed().toLong();
        else if (line.startsWith("VmRSS:"))
            out.residentKiB = line.mid(6).trimmed().split(' ').first().toLong();
    }
    // A status without a thread count is not a usable sample, so it is refused.
    return out.threads > 0;
}

void print(const char* what, const Sample& s)
{
    std::printf("    %-6s at %6.1f s: %3ld descriptors, %3ld threads, %6.1f MiB resident\n", what, s.seconds,
                s.descriptors, s.threads, s.residentKiB / 1024.0);
}

void printPhase(const char* phase, const std::vector<Sample>& samples, bool converting)
{
    std::vector<Sample> in;
    for (const Sample& s : samples) {
        if (s.converting == converting)
            in.push_back(s);
    }
    std::printf("  %s: %zu samples\n", phase, in.size());
    // front and back below need at least one element.
    if (in.empty())
        return;
    // Each field has its own maximum, and these may come from different samples, so the line
    // printed for them has no time.
    Sample most{};
    for (const Sample& s : in) {
        most.descriptors = std::max(most.descriptors, s.descriptors);
        most.threads = std::max(most.threads, s.threads);
        most.residentKiB = std::max(most.residentKiB, s.residentKiB);
    }
    print("first", in.front());
    print("last", in.back());
    std::printf("    %-6s          %3ld descriptors, %3ld threads, %6.1f MiB resident\n", "max", most.descriptors,
                most.threads, most.residentKiB / 1024.0);
}

// What the run held as it began converting and as it ended: a row that keeps what it opened shows
// here as a rise with the number of rows.
void printRunEnds(const std::vector<Sample>& samples)
{
    // Samples are in order of time, so this is the earliest one taken while converting. A run too
    // short to have one prints nothing here.
    const auto first = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.converting; });
    if (first == samples.end())
        return;
    const Sample& last = samples.back();
    std::printf("  descriptors %ld at the start of the run, %ld at its end; threads %ld, %ld\n", first->descriptors,
                last.descriptors, first->threads, last.threads);
}

// Whether the run has begun: the first "status" event comes when every file has been added.
bool runHasStarted(QFile& events, QByteArray& seen)
{
    // readAll returns what was added since the last call. The text is collected in seen, so an
    // event cut in two by a read is still found at the next tick.
    seen += events.readAll();
    return seen.contains("\"event\":\"status\"");
}

// Processes still running whose command line names folder: an encoder that outlived the run.
QStringList processesNaming(const QString& folder)
{
    QStringList found;
    const QByteArray needle = QFile::encodeName(folder);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        entry.toInt(&isPid);
        // Process folders have numeric names; others in /proc, such as "sys" or "self", are passed
        // over.
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        // A process can end between the listing and this open, so a failure to open just means
        // there is nothing to report.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << entry;
    }
    return found;
}

bool cliHasOption(const QString& cli, const QByteArray& option)
{
    bool has = false;
    bench::run(cli, {QStringLiteral("--help")}, [&has, &option](const QByteArray& line) {
        // Once true it stays true, whatever the later lines of the help text hold.
        has = has || line.contains(option);
        return false;
    });
    return has;
}

QStringList oneSecondFiles(const QString& ffmpeg, const QString& folder, int files)
{
    std::printf("generating %d files of 1 s in %s\n", files, qPrintable(folder));
    std::fflush(stdout);
    QStringList sources;
    for (int i = 0; i < files; ++i) {
        const QString path = folder + QStringLiteral("/source-%1.wav").arg(i, 4, 10, QLatin1Char('0'));
        // The first file is generated and the others are copied from it, so ffmpeg's work does not
        // grow with the number of files.
        if (i == 0) {
            QDir().mkpath(folder);
            bench::makeMusicLikeFile(ffmpeg, path, 1);
        } else {
            QFile::copy(sources.first(), path);
        }
        sources << path;
    }
    return sources;
}

// Runs one soak; true when the run converted every file and left nothing behind.
bool soak(const QString& cli, const QStringList& sources, const QString& out, const QStringList& jobOptions,
          const char* label)
{
    // The soaks share one output folder, so it is emptied first; otherwise the counts at the end
    // would include files of an earlier run.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    std::vector<QByteArray> storage{QFile::encodeName(cli), "--json", "-o", QFile::encodeName(out)};
    for (const QString& option : jobOptions)
        storage.push_back(option.toUtf8());
    for (const QString& source : sources)
        storage.push_back(QFile::encodeName(source));
    // These pointers lead into storage, which must therefore be complete before this loop and stay
    // untouched until the spawn. The null added last marks the end of the list.
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Events go to a file, so the run never waits on a reader.
    const QByteArray events = QFile::encodeName(out + QStringLiteral("/../events.jsonl"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC drops the events of the soak before, whose "status" event would otherwise make this
    // run look started from the first tick. The file lies beside the output folder, so it is not
    // counted as something left behind.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, events.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so that value and not errno goes to strerror.
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(spawned));
        return false;
    }

    std::vector<Sample> samples;
    QFile eventsFile(QFile::decodeName(events));
    eventsFile.open(QIODevice::ReadOnly);
    QByteArray eventsSeen;
    bool converting = false;
    for (int tick = 0;; ++tick) {
        // Zeroed because waitid with WNOHANG also returns 0 when the process is still running;
        // si_pid then stays 0 and the comparison fails.
        siginfo_t info{};
        // WNOWAIT: an exited process stays a zombie until it is reaped below, so its pid is not reused.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Once the start has been seen, the short circuit stops the reading of the events file.
        converting = converting || runHasStarted(eventsFile, eventsSeen);
        Sample s;
        // Tick 0 comes right after the spawn and is left out, so the first sample is taken at
        // about one second.
        if (tick > 0 && sample(pid, seconds, s)) {
            s.converting = converting;
            samples.push_back(s);
        }
        // Sleeps until a fixed point counted from the start, so the time spent on sampling does
        // not add up to a drift.
        std::this_thread::sleep_until(start + std::chrono::seconds(tick + 1));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit is noticed at a tick, so the time is coarse: a run that ends at 12.3 s is seen at
    // about 13 s.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const int files = static_cast<int>(sources.size());
    // Death by a signal is shown the way a shell does it, as 128 plus the signal number: SIGKILL,
    // 9, prints 137.
    std::printf("soak %s: %d files of 1 s in %.1f s, exit %d, %zu samples\n", label, files, wall,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), samples.size());
    bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    printPhase("adding", samples, false);
    printPhase("converting", samples, true);
    printRunEnds(samples);

    const QStringList mp3s = QDir(out).entryList({QStringLiteral("*.mp3")}, QDir::Files);
    // Picks names that begin with a dot or end in ".part". The listing of MP3s above does not ask
    // for hidden files, so ".x.mp3" counts here and not as an output.
    const QStringList hidden = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(
        QRegularExpression(QStringLiteral("^\\.|\\.part$")));
    // Comes after waitpid because the run itself has the output folder among its arguments and
    // would be found while alive.
    const QStringList encoders = processesNaming(out);
    std::printf("  left behind: %lld encoders, %lld partial or hidden files; %lld of %d outputs written\n",
                static_cast<long long>(encoders.size()), static_cast<long long>(hidden.size()),
                static_cast<long long>(mp3s.size()), files);
    std::fflush(stdout);
    // The leftovers have been counted by now, so ending them keeps them from disturbing the next
    // soak without changing this one's result.
    for (const QString& p : encoders)
        ::kill(p.toInt(), SIGKILL);
    return clean && encoders.isEmpty() && hidden.isEmpty() && mp3s.size() == files;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = bench::arg(argc, argv, "cli");
    const QString ffmpeg = bench::arg(argc, argv, "ffmpeg");
    const int files = bench::arg(argc, argv, "files", QStringLiteral("500")).toInt();
    const int builtinFiles = bench::arg(argc, argv, "builtin-files", QStringLiteral("2000")).toInt();

    const QString root = bench::makeTemporaryFolder(QStringLiteral("soak"));
    bool clean = true;
    const QString out = root + QStringLiteral("/out");
    {
        // This block keeps the first set of sources apart from the built-in engine's set, which
        // uses the same folder name.
        const QStringList sources = oneSecondFiles(ffmpeg, root + QStringLiteral("/in"), files);
        // The program engine named, so that a stored "Encoder" cannot change which engine soaks.
        const QStringList program = cliHasOption(cli, "--engine")
            ? QStringList{QStringLiteral("--engine"), QStringLiteral("ffmpeg")}
            : QStringList{};
        if (cliHasOption(cli, "--jobs")) {
            // soak stands on the left of && so that it runs even when an earlier one has failed;
            // the result still stays false.
            clean = soak(cli, sources, out, QStringList{QStringLiteral("-j"), QStringLiteral("1")} + program,
                         "-j 1 --engine ffmpeg")
                && clean;
            clean = soak(cli, sources, out, QStringList{QStringLiteral("-j"), QStringLiteral("auto")} + program,
                         "-j auto --engine ffmpeg")
                && clean;
        } else {
            clean = soak(cli, sources, out, {}, "one file at a time") && clean;
        }
        // The next set reuses this folder and QFile::copy does not overwrite, so the old sources
        // have to go first.
        QDir(root + QStringLiteral("/in")).removeRecursively();
    }
    // Many more rows in one process: what the libraries keep between rows would show here.
    if (cliHasOption(cli, "--engine")) {
        const QStringList sources = oneSecondFiles(ffmpeg, root + QStringLiteral("/in"), builtinFiles);
        clean = soak(cli, sources, out,
                     {QStringLiteral("-j"), QStringLiteral("auto"), QStringLiteral("--engine"), QStringLiteral("builtin")},
                     "-j auto --engine builtin")
            && clean;
    }
    QDir(root).removeRecursively();
    if (!clean)
        std::fprintf(stderr, "soak: the run failed or left something behind\n");
    return clean ? 0 : 1;
}
