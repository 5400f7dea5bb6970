// The two engines at -j 16: 400 files of 3 s and 16 of 60 s, beside the LAME program on the same
// WAVs (the encoder's own limit) and bare ffmpeg with the same vectors, with each one's processor
// time per file.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Measures Larkwave's engines against bare encoders under xargs, all with the same number of
// parallel jobs. For each set of generated WAVs, main() first asks larkwave-cli for its ffmpeg
// argument vectors and then lets EngineBench run the sides in rotating rounds. Each run empties
// the shared output folder first and appends its times to the Figures of its side. The medians of
// those are printed as ratios and as processor time per file.
constexpr int kJobs = 16;

// Leaves the folder present and empty even if it did not exist before. The encoders need it to be
// there, and files of an earlier run must not meet the next one.
void emptyFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

// One side's results, with one entry per round in each vector. runAlone stays empty for the xargs
// sides, which have no adding phase to leave out.
struct Figures {
    std::vector<double> wall;
    std::vector<double> runAlone; // Larkwave's: from its first status event, every file added
    std::vector<double> cpuPerFile;
};

// Holds the programs, the work folder and the number of rounds, all fixed at construction. The
// measuring methods are const and put their results in the Figures passed to them. They share one
// output folder and so must run one after another.
class EngineBench {
public:
    EngineBench(QString cli, QString ffmpeg, QString lame, QString root, int runs)
        : cli_(std::move(cli)), ffmpeg_(std::move(ffmpeg)), lame_(std::move(lame)), root_(std::move(root)), runs_(runs),
          xargs_(QStandardPaths::findExecutable(QStringLiteral("xargs")))
    {
    }

    QString out() const { return root_ + QStringLiteral("/out"); }

    // The program engine's vectors, from --plan --verbose with that engine; each written to the
    // row's partial file.
    QList<QStringList> planVectors(const QStringList& sources) const
    {
        emptyFolder(out());
        QList<QStringList> vectors;
        bench::run(cli_,
                   QStringList{QStringLiteral("--plan"), QStringLiteral("--verbose"), QStringLiteral("--engine"),
                               QStringLiteral("ffmpeg"), QStringLiteral("-o"), out()}
                       + kVbrHighest + sources,
                   [&vectors](const QByteArray& line) {
                       // The first word is the program, which xargs() receives separately, so only
                       // the arguments are kept. Lines without an encoder command give no words
                       // and are passed over.
                       const QStringList words = bench::recordEncoderCommand(line);
                       if (words.size() > 1)
                           vectors << words.mid(1);
                       // No line needs timing here; the callback is used only to collect the
                       // commands.
                       return false;
                   });
        return vectors;
    }

    // xargs -P 16 running program over commands (each the same number of words).
    void xargs(const QString& program, const QList<QStringList>& commands, Figures& figures) const
    {
        emptyFolder(out());
        // Each word ends in a NUL byte, matching xargs -0, so blanks and quotes in file names need
        // no escaping. The commands follow each other without a separator; only the word count
        // given to -n tells them apart.
        QByteArray list;
        for (const QStringList& command : commands) {
            for (const QString& word : command)
                list += QFile::encodeName(word) + '\0';
        }
        const QString listPath = root_ + QStringLiteral("/commands");
        QFile file(listPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            std::exit(1);
        // QFile buffers what is written, so the file is closed before xargs reads it; otherwise
        // the end of the list could be missing.
        file.close();
        // commands must not be empty, since the first one sets the word count. With 16 commands of
        // 12 words, -n 12 cuts the 192 words back into the same 16; a command of another length
        // would shift all that follow.
        const bench::RunResult result = bench::run(
            xargs_, {QStringLiteral("-0"), QStringLiteral("-a"), listPath, QStringLiteral("-n"),
                     QString::number(commands.first().size()), QStringLiteral("-P"), QString::number(kJobs), program});
        figures.wall.push_back(result.wallSeconds);
        // The encoders are children that xargs waits for, so their time is in childrenCpuSeconds.
        // The little that xargs uses itself is left out.
        figures.cpuPerFile.push_back(result.childrenCpuSeconds / static_cast<double>(commands.size()));
    }

    void larkwave(const QString& engine, const QStringList& sources, Figures& figures) const
    {
        emptyFolder(out());
        const QStringList args = QStringList{QStringLiteral("--json"), QStringLiteral("-o"), out(), QStringLiteral("-j"),
                                             QString::number(kJobs), QStringLiteral("--engine"), engine}
            + kVbrHighest + sources;
        // Marks the status events, so firstMarkedLineSeconds is the moment the first of them
        // arrives.
        const bench::RunResult result =
            bench::run(cli_, args, [](const QByteArray& line) { return line.contains("\"event\":\"status\""); });
        if (result.exitStatus != 0)
            std::fprintf(stderr, "larkwave-cli exited %d\n", result.exitStatus);
        figures.wall.push_back(result.wallSeconds);
        // With 10.0 s in all and the first status event at 2.5 s, 7.5 s count as the run alone.
        figures.runAlone.push_back(result.wallSeconds - result.firstMarkedLineSeconds);
        // The built-in engine's work is the process's own; the program's, its children's. The
        // probes that time the files when they are added are children in both.
        figures.cpuPerFile.push_back((result.selfCpuSeconds + result.childrenCpuSeconds)
                                     / static_cast<double>(sources.size()));
    }

    // Rounds of each side in turn, the order changing every round so that none always meets a
    // warm or a cold cache.
    void rounds(const std::vector<std::function<void()>>& sides) const
    {
        // Round r starts with side r modulo the number of sides. With four sides, round 0 runs 0,
        // 1, 2, 3 and round 1 runs 1, 2, 3, 0; with two sides the order simply alternates.
        for (int r = 0; r < runs_; ++r) {
            for (size_t i = 0; i < sides.size(); ++i)
                sides[(i + static_cast<size_t>(r)) % sides.size()]();
        }
    }

    const QStringList kVbrHighest{QStringLiteral("-m"), QStringLiteral("VBR"), QStringLiteral("-q"), QStringLiteral("Highest")};
    const QString cli_, ffmpeg_, lame_, root_;
    const int runs_;
    const QString xargs_;
};

// The figures are in seconds, so 0.0421 prints as 42.1 ms. The fixed width of the name lines the
// numbers up below each other.
void printCpu(const char* what, const Figures& figures)
{
    std::printf("  %-28s %7.1f ms of processor per file (median)\n", what, 1000 * bench::median(figures.cpuPerFile));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString cli = bench::arg(argc, argv, "cli");
    const QString ffmpeg = bench::arg(argc, argv, "ffmpeg");
    // Without --lame the program is looked up on PATH. An empty result is caught below, before any
    // audio is generated.
    const QString lame = bench::arg(argc, argv, "lame", QStandardPaths::findExecutable(QStringLiteral("lame")));
    const int shortFiles = bench::arg(argc, argv, "files", QStringLiteral("400")).toInt();
    const int runs = bench::arg(argc, argv, "runs", QStringLiteral("3")).toInt();
    if (lame.isEmpty()) {
        std::fprintf(stderr, "bench_engines needs the lame program (scripts/install-deps bench installs it)\n");
        return 1;
    }

    const QString root = bench::makeTemporaryFolder(QStringLiteral("engines"));
    // This object has the namespace's name. bench::printRatio and the like still work below,
    // because a name before "::" is looked up among namespaces and types only, while bench.rounds
    // means the object.
    const EngineBench bench(cli, ffmpeg, lame, root, runs);

    // Many short files: sound effects, samples, voice memos.
    {
        const QStringList sources = bench::makeSourceFiles(ffmpeg, root + QStringLiteral("/short"), shortFiles, 3);
        const QList<QStringList> vectors = bench.planVectors(sources);
        // One vector per source is required; with fewer or more, the bare side would encode other
        // work than Larkwave and the ratios would mean nothing.
        if (vectors.size() != sources.size()) {
            std::fprintf(stderr, "larkwave-cli --plan gave %lld commands for %lld files\n",
                         static_cast<long long>(vectors.size()), static_cast<long long>(sources.size()));
            return 1;
        }
        // Each command has four words, which keeps the equal length that xargs() needs.
        // source-0007.wav is written to source-0007.mp3 in the output folder, which xargs()
        // recreates before the encoders start.
        QList<QStringList> lameCommands;
        for (const QString& source : sources)
            lameCommands << QStringList{QStringLiteral("-V0"), QStringLiteral("--quiet"), source,
                                        bench.out() + QLatin1Char('/') + QFileInfo(source).completeBaseName()
                                            + QStringLiteral(".mp3")};
        // The lambdas hold these by reference, so each round adds to the same four sets, and they
        // are complete once rounds() returns.
        Figures builtin, program, bareFfmpeg, bareLame;
        bench.rounds({[&] { bench.larkwave(QStringLiteral("builtin"), sources, builtin); },
                      [&] { bench.larkwave(QStringLiteral("ffmpeg"), sources, program); },
                      [&] { bench.xargs(ffmpeg, vectors, bareFfmpeg); },
                      [&] { bench.xargs(lame, lameCommands, bareLame); }});
        const QByteArray label =
            "convert short (" + QByteArray::number(shortFiles) + " files of 3 s) jobs 16 engine builtin";
        bench::printRatio((label + ", against xargs -P16 lame -V0,").constData(), builtin.wall, bareLame.wall);
        bench::printRatio((label + ", against xargs -P16 ffmpeg,").constData(), builtin.wall, bareFfmpeg.wall);
        // Only Larkwave's side leaves something out here: its time from the first status event
        // stands against the whole wall time of the lame run.
        bench::printRatio((label + ", adding left out, against xargs -P16 lame -V0,").constData(), builtin.runAlone,
                          bareLame.wall);
        const QByteArray programLabel =
            "convert short (" + QByteArray::number(shortFiles) + " files of 3 s) jobs 16 engine ffmpeg";
        bench::printRatio((programLabel + ", against xargs -P16 ffmpeg,").constData(), program.wall, bareFfmpeg.wall);
        std::printf("convert short: processor time per file\n");
        printCpu("larkwave-cli engine builtin", builtin);
        printCpu("larkwave-cli engine ffmpeg", program);
        printCpu("xargs ffmpeg", bareFfmpeg);
        printCpu("xargs lame -V0", bareLame);
        std::fflush(stdout);
        // The short files are no longer needed, so their room is freed before the long ones are
        // generated.
        QDir(root + QStringLiteral("/short")).removeRecursively();
    }

    // Long files: the encoder's own work is nearly all of it.
    {
        // The length is left at the default of 60 s. Sixteen files match the sixteen jobs, so all
        // of them can be encoded at once.
        const QStringList sources = bench::makeSourceFiles(ffmpeg, root + QStringLiteral("/long"), 16);
        const QList<QStringList> vectors = bench.planVectors(sources);
        Figures builtin, bareFfmpeg;
        bench.rounds({[&] { bench.larkwave(QStringLiteral("builtin"), sources, builtin); },
                      [&] { bench.xargs(ffmpeg, vectors, bareFfmpeg); }});
        bench::printRatio("convert VBR Highest (16 files of 60 s) jobs 16 engine builtin, against xargs -P16 ffmpeg,",
                          builtin.wall, bareFfmpeg.wall);
        std::printf("convert long: processor time per file\n");
        printCpu("larkwave-cli engine builtin", builtin);
        printCpu("xargs ffmpeg", bareFfmpeg);
        std::fflush(stdout);
    }
    // Takes the long files, the output folder and the command list with it, since all of them lie
    // under root.
    QDir(root).removeRecursively();
    return 0;
}
