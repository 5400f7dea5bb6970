// larkwave-cli run as a user runs it: a separate process, its output read from pipes or a terminal.
#include "encoding/mirror/Provenance.h"
#include "encoding/mirror/SourceDigests.h"
#include "encoding/tags/Mp3Tag.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcesses.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// What one run left behind. The byte arrays are appended to, not assigned, so text read while the
// process still ran and text read after its end join up in order. The exit code stays -1 until
// collect() fills it.
struct CliResult {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;

    // Splitting gives one piece more than there are newlines, and mid() drops that last piece.
    // "a\nb\n" gives a and b; "a\nb" gives a alone, so a line without its newline is not taken for
    // a whole one.
    QList<QByteArray> outLines() const { return out.split('\n').mid(0, out.count('\n')); }
    // Reads standard output as one JSON object a line. A line that does not parse fails the test
    // and still adds an empty object, so the later events keep their positions in the list.
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> objects;
        for (const QByteArray& line : outLines()) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            objects.append(document.object());
        }
        return objects;
    }
};

// Used as the message on expectations about a run, so that a failure shows both streams and the
// exit code at once.
std::string show(const CliResult& r)
{
    return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out.toStdString() + "--- stderr\n"
        + r.err.toStdString();
}

// The statuses each row went through, in the order the events came.
QMap<int, QStringList> statusesByRow(const QList<QJsonObject>& events)
{
    QMap<int, QStringList> rows;
    for (const QJsonObject& event : events) {
        if (event.value("event").toString() == QLatin1String("status"))
            rows[event.value("row").toInt()].append(event.value("status").toString());
    }
    return rows;
}

// The events but those of one kind: what was added and not added, say, without the statuses of
// the rows that started converting meanwhile.
QList<QJsonObject> without(const QList<QJsonObject>& events, const char* kind)
{
    QList<QJsonObject> kept;
    for (const QJsonObject& event : events) {
        if (event.value("event").toString() != QLatin1String(kind))
            kept.append(event);
    }
    return kept;
}

// The base of the command-line tests: a private environment, fake tools steered through
// environment variables, and helpers that start larkwave-cli, wait for a moment in its output and
// gather the result. The fake ffmpeg records its pid and its arguments in files under the root,
// which the helpers and TearDown() read back.
class CliProcessTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    QList<qint64> encoderPids;

    QString in() const { return env.root() + QStringLiteral("/in"); }
    QString out() const { return env.root() + QStringLiteral("/out"); }
    QString pidsFile() const { return env.root() + QStringLiteral("/ffmpeg.pids"); }
    QString argvFile() const { return env.root() + QStringLiteral("/ffmpeg.argv"); }

    void SetUp() override
    {
        env.useFakeTools();
        // 3 minutes 45 seconds are 225 seconds, the duration the percentages in these tests rest
        // on: an encoder that reports 45 seconds stands at 20%, one that reports 90 seconds at
        // 40%.
        env.set("FAKE_MEDIAINFO_LINES", QStringLiteral("Duration/String : 3mn 45s"));
        // For names matching *.txt the probe answers nothing, which is how a test gets a file that
        // is reported with the reason noDuration.
        env.set("FAKE_MEDIAINFO_SILENT_FOR", QStringLiteral("*.txt"));
        env.set("FAKE_FFMPEG_PIDS", pidsFile());
        env.set("FAKE_FFMPEG_ARGV", argvFile());
        // The folder has to exist before startCli(), which makes it the working directory of the
        // process.
        QDir().mkpath(in());
    }

    void TearDown() override
    {
        // Nothing the run started may outlive it, whatever the test found.
        QFile pids(pidsFile());
        // No file means that no encoder was started in this test, or that the tools in use do not
        // record their pids, and then there is nothing to look for.
        if (pids.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : pids.readAll().split('\n')) {
                if (line.isEmpty())
                    continue;
                const qint64 pid = line.toLongLong();
                if (test::isProcessAlive(static_cast<pid_t>(pid))) {
                    // The failure is added before the kill: the test has to fail for the survivor,
                    // and the process still has to go so that it does not run on beside the tests
                    // that follow.
                    ADD_FAILURE() << "encoder " << pid << " outlived larkwave-cli";
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
                }
            }
        }
    }

    // The contents are the word "audio" and not sound. The fake tools answer by name, so this
    // serves tests that run with them; tests with the real tools make their sources with ffmpeg
    // instead.
    QString source(const QString& name) { return env.writeFile(in() + QLatin1Char('/') + name, "audio"); }

    // Each recorded run ends with an empty line, so counting double newlines counts the encoders
    // started. A missing file gives 0, which is the expected answer where no encoder may start.
    int encoderRuns() const
    {
        QFile argv(argvFile());
        if (!argv.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<int>(argv.readAll().count("\n\n"));
    }

    // The pids come in the order in which the encoders wrote them, so value(0) is the first
    // encoder. A file that is missing gives an empty list.
    QList<qint64> recordedPids() const
    {
        QList<qint64> pids;
        QFile file(pidsFile());
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    pids.append(line.toLongLong());
            }
        }
        return pids;
    }

    // Starts the program in the folder of sources, which is why tests can pass relative names. It
    // returns without waiting for the end, so a caller must go on to collect() or another wait.
    void startCli(QProcess& process, const QStringList& arguments)
    {
        process.setProgram(test::binaryPath(QStringLiteral("larkwave-cli")));
        process.setArguments(arguments);
        process.setWorkingDirectory(in());
        process.start();
        // ASSERT_TRUE leaves this helper alone, not the test that called it. The helper has to
        // return void for the macro to compile.
        ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
    }

    // Waits for the end and adds the rest of both streams to the result. Whatever a caller has
    // already read stays in front, so a result filled in two stages still reads as one run.
    static void collect(QProcess& process, CliResult& result)
    {
        // The minute is a limit and not a delay. After it, the process is reported as hung and
        // killed, and the second wait lets QProcess take in the exit status before it is read
        // below.
        if (!process.waitForFinished(60000)) {
            ADD_FAILURE() << "larkwave-cli hung";
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitCode();
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.out += process.readAllStandardOutput();
        result.err += process.readAllStandardError();
    }

    // The plain case: start, wait, return. An exit code other than 0 is no failure here, since
    // many tests expect one.
    CliResult run(const QStringList& arguments)
    {
        QProcess process;
        CliResult result;
        startCli(process, arguments);
        collect(process, result);
        return result;
    }

    // Runs until a line of standard output holds marker (or the run ends), then calls act.
    CliResult runUntil(const QStringList& arguments, const QByteArray& marker, const std::function<void(QProcess&)>& act)
    {
        return runUntil(arguments, QByteArrayList{marker}, act);
    }

    // Acts once the output holds every marker, in any order.
    CliResult runUntil(const QStringList& arguments, const QByteArrayList& markers,
                       const std::function<void(QProcess&)>& act)
    {
        // Polls standard output until all markers have been seen, acts once, and then waits for
        // the end as run() does. It acts on a run still under way, so a caller can send a signal
        // or open a gate at a known point.
        QProcess process;
        CliResult result;
        startCli(process, arguments);
        bool seen = false;
        // Bounded as collect() is, so that a run that never shows the marker fails rather than hangs.
        const QDeadlineTimer deadline(60000);
        while (!seen && process.state() == QProcess::Running && !deadline.hasExpired()) {
            // A tenth of a second bounds each wait, so the deadline and the process state are
            // looked at again even when nothing is printed. The markers are sought in all the
            // output so far, so one that arrives split over two reads is still found.
            process.waitForReadyRead(100);
            result.out += process.readAllStandardOutput();
            seen = std::all_of(markers.begin(), markers.end(),
                               [&](const QByteArray& marker) { return result.out.contains(marker); });
        }
        // If the markers never came, the action is left out, as there is no moment to act on, but
        // collect() still runs so that the process is not left behind.
        EXPECT_TRUE(seen) << "never saw " << markers.join(" and ").toStdString() << "\n" << show(result);
        if (seen)
            act(process);
        collect(process, result);
        return result;
    }
};

TEST_F(CliProcessTest, UsageErrorsExitTwoAndStartNothing)
{
    // The list goes from no arguments at all to an option whose value is missing. They share one
    // contract: exit code 2, nothing on standard output, and a single line on standard error that
    // begins with the program's name.
    const QStringList cases[] = {
        {},
        {"-m", "ABR", "a.wav"},
        {"-b", "100k", "a.wav"},
        {"--frobnicate", "a.wav"},
        {"-o"},
        {"--json", "--open"},
    };
    for (const QStringList& arguments : cases) {
        const CliResult r = run(arguments);
        EXPECT_EQ(r.exitCode, 2) << show(r);
        EXPECT_TRUE(r.out.isEmpty()) << show(r);
        EXPECT_TRUE(r.err.startsWith("larkwave-cli: ")) << show(r);
        // One newline means one line, so a help text printed after the message would fail here.
        EXPECT_EQ(r.err.count('\n'), 1) << show(r);
    }
    // Not even the controller was made: it would have created the default output folder.
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/Music/Larkwave")));
    EXPECT_FALSE(QFileInfo::exists(env.dataHome() + QStringLiteral("/Larkwave")));
}

TEST_F(CliProcessTest, HelpAndVersionGoToStandardOutput)
{
    const CliResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: larkwave-cli [OPTION]... FILE...")) << show(help);
    EXPECT_TRUE(help.err.isEmpty());
    const CliResult version = run({"-V"});
    EXPECT_EQ(version.exitCode, 0);
    // LARKWAVE_VERSION is joined to the literals when the test is compiled, so the test and the
    // program have to be built with the same definition.
    EXPECT_EQ(version.out, "larkwave-cli " LARKWAVE_VERSION "\n");
}

TEST_F(CliProcessTest, JsonEventsOfASmallRun)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString text = source(QStringLiteral("notes.txt"));
    const QString b = source(QStringLiteral("b \"q\".wav"));
    // 45 s and then 90 s of a 225 s file: 20% and 40%.
    env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("write\n"
                                                 "err size=1kB time=00:00:45.00 bitrate=1.0kbits/s speed=9x\\r\n"
                                                 "sleep 0.1\n"
                                                 "err size=2kB time=00:01:30.00 bitrate=1.0kbits/s speed=9x\\r\n"
                                                 "err size=3kB time=00:03:45.00 bitrate=1.0kbits/s speed=9x\\r"));
    // Four arguments make two rows: notes.txt has no duration and the second a.wav is already in
    // the list. The exit code is 1 because of the file not added, although both rows succeed.
    const CliResult r = run({"--json", "-o", out(), a, text, b, a});
    EXPECT_EQ(r.exitCode, 1) << show(r);
    EXPECT_TRUE(r.err.isEmpty()) << show(r);

    const QList<QJsonObject> events = r.events();
    // Status events may come between the adding events, as rows start converting while later files
    // are probed. Leaving them out gives a fixed order; the fourth event is then the one that ends
    // the run.
    const QList<QJsonObject> adding = without(events, "status");
    ASSERT_GE(adding.size(), 4) << show(r);
    EXPECT_EQ(adding.at(0), QJsonObject({{"event", "added"}, {"row", 0}, {"fileName", a}, {"fileTitle", "a.wav"},
                                         {"duration", 225}}));
    EXPECT_EQ(adding.at(1), QJsonObject({{"event", "notAdded"}, {"fileName", text}, {"reason", "noDuration"}}));
    EXPECT_EQ(adding.at(2), QJsonObject({{"event", "added"}, {"row", 1}, {"fileName", b},
                                         {"fileTitle", "b \"q\".wav"}, {"duration", 225}}));
    // Each row enters the run as soon as it is added, waiting its turn, before later files are.
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events.at(i).value("event").toString() != QLatin1String("added"))
            continue;
        const QJsonObject& added = events.at(i);
        // Asserted before the next event is read, since an added event in last place would leave
        // nothing at i + 1.
        ASSERT_LT(i + 1, events.size()) << show(r);
        EXPECT_EQ(events.at(i + 1), QJsonObject({{"event", "status"}, {"row", added.value("row")},
                                                 {"fileName", added.value("fileName")}, {"status", ""}}))
            << show(r);
    }

    // Waiting, the percentages, the end. Two reports read in one chunk show as the first alone.
    const QMap<int, QStringList> rows = statusesByRow(events);
    for (int row : {0, 1}) {
        QStringList statuses = rows.value(row);
        // Whether 40% and 100% are seen depends on how the encoder's reports fall into the chunks
        // read. Taking both out leaves a sequence that does not vary: waiting, 20%, Successful.
        statuses.removeAll(QStringLiteral("40%"));
        statuses.removeAll(QStringLiteral("100%"));
        EXPECT_EQ(statuses, QStringList({"", "20%", "Successful"})) << "row " << row;
    }
    // Row 1's percentages come only once row 0 has ended: one row at a time.
    qsizetype firstOfRow1 = -1;
    qsizetype endOfRow0 = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QJsonObject& e = events.at(i);
        if (e.value("row").toInt() == 1 && e.value("status").toString() == QLatin1String("20%"))
            firstOfRow1 = i;
        if (e.value("row").toInt() == 0 && e.value("status").toString() == QLatin1String("Successful"))
            endOfRow0 = i;
    }
    // Had row 1 never shown 20%, its index would still be -1 and the comparison would fail, so
    // this also checks that the percentage was seen.
    EXPECT_LT(endOfRow0, firstOfRow1);

    // The whole object is compared, so a new key in the finished event, or a reason on a
    // successful row, has to be entered here as well.
    EXPECT_EQ(events.last(),
              QJsonObject({{"event", "finished"},
                           {"outputDir", out()},
                           {"successful", 2},
                           {"skipped", 0},
                           {"tagsUpdated", 0},
                           {"moved", 0},
                           {"removed", 0},
                           {"failed", 0},
                           {"rows", QJsonArray({QJsonObject({{"fileName", a}, {"status", "Successful"}}),
                                                QJsonObject({{"fileName", b}, {"status", "Successful"}})})}}));
    // Two encoders for four arguments: neither the repeated file nor the text file started one.
    EXPECT_EQ(encoderRuns(), 2);
}

TEST_F(CliProcessTest, HumanOutputToAPipeIsALinePerRowAndASummary)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString b = source(QStringLiteral("b.wav"));
    // The name holds an escape character, followed by the rest of the sequence that clears a
    // terminal. Printed as it is, it would act on the user's screen, so the expected line has "?"
    // in its place.
    const QString c = source(QStringLiteral("c\x1b[2J.wav"));
    const QString text = source(QStringLiteral("notes.txt"));
    env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("write\nerr time=00:03:45.00 bitrate=1\\r"));
    // Sources matching this pattern follow FAKE_FFMPEG_SPECIAL, the others FAKE_FFMPEG_SCRIPT.
    // That lets one row fail in the middle of a run whose other rows succeed.
    env.set("FAKE_FFMPEG_SPECIAL_FOR", QStringLiteral("*/b.wav"));
    env.set("FAKE_FFMPEG_SPECIAL", QStringLiteral("err b.wav: Invalid data found\\n\nexit 1"));

    const CliResult r = run({"-o", out(), a, text, b, c});
    EXPECT_EQ(r.exitCode, 1) << show(r);
    const QByteArray shownC = (in() + QStringLiteral("/c?[2J.wav")).toUtf8();
    // The status is padded to twelve columns, so the paths line up: "Successful" takes two blanks
    // and "Failed" six. The file not added appears in the summary's count, while its own line goes
    // to standard error.
    EXPECT_EQ(r.out, "Successful  " + a.toUtf8() + "\n"
                     "Failed      " + b.toUtf8() + ": b.wav: Invalid data found\n"
                     "Successful  " + shownC + "\n"
                     "Finished: 2 Successful, 1 Failed, 1 not added; output folder: " + out().toUtf8() + "\n");
    EXPECT_EQ(r.err, "larkwave-cli: not added, its duration could not be read: " + text.toUtf8() + "\n");
    // Carriage returns belong to the live line, which is drawn on a terminal alone; in a pipe they
    // would end up in the reader's text.
    EXPECT_FALSE(r.out.contains('\r'));
    EXPECT_FALSE(r.out.contains('\x1b'));
}

TEST_F(CliProcessTest, AFailedRowSaysWhyOnItsLineAndInItsEvents)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString b = source(QStringLiteral("b.wav"));
    env.set("FAKE_FFMPEG_SPECIAL_FOR", QStringLiteral("*/a.wav"));
    // The encoder's line names one of its functions before the reason. The expected text is what
    // follows the colon, so the part that means nothing to a user has to be cut away.
    env.set("FAKE_FFMPEG_SPECIAL",
            QStringLiteral("err av_interleaved_write_frame(): No space left on device\\n\nexit 1"));

    const CliResult human = run({"-o", out(), a, b});
    EXPECT_EQ(human.exitCode, 1) << show(human);
    EXPECT_TRUE(human.outLines().contains(("Failed      " + a + ": No space left on device").toUtf8())) << show(human);
    EXPECT_TRUE(human.outLines().contains(("Successful  " + b).toUtf8())) << show(human);

    // This run writes to the folder the first one used, where b.mp3 already exists. That does not
    // disturb the checks, which look at statuses and reasons and not at names.
    const CliResult json = run({"--json", "-o", out(), a, b});
    QJsonObject failed;
    QJsonObject finished;
    for (const QJsonObject& event : json.events()) {
        if (event.value("status").toString() == QLatin1String("Failed"))
            failed = event;
        if (event.value("event").toString() == QLatin1String("finished"))
            finished = event;
    }
    EXPECT_EQ(failed.value("reason").toString(), "No space left on device") << show(json);
    const QJsonArray rows = finished.value("rows").toArray();
    ASSERT_EQ(rows.size(), 2) << show(json);
    EXPECT_EQ(rows.at(0).toObject().value("reason").toString(), "No space left on device");
    EXPECT_FALSE(rows.at(1).toObject().contains("reason")) << "a key only where there is something to say";
}

// What a shell makes of a record: its words, a comment after them left out.
QStringList shellWordsOf(const QString& command)
{
    // The shell itself does the parsing: "set --" turns the words into positional parameters,
    // dropping a trailing comment, and printf puts each on a line. Empty words are lost in the
    // split, and a word holding a newline would come back as two, so the callers use names without
    // either.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {"-c", QStringLiteral("set -- %1\nprintf '%s\\n' \"$@\"").arg(command)});
    EXPECT_TRUE(shell.waitForFinished());
    return QString::fromUtf8(shell.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST_F(CliProcessTest, PlanPrintsEachRowsRecordShellQuotedAndTouchesNothing)
{
    QDir().mkpath(in() + QStringLiteral("/x"));
    const QString a = source(QStringLiteral("a.wav"));
    const QString quoted = source(QStringLiteral("it's \"a\" $HOME;.wav"));
    const QString other = source(QStringLiteral("x/a.flac"));
    env.writeFile(out() + QStringLiteral("/a.mp3"), "an earlier result");

    // a.wav is given twice and is planned once, so three lines are expected for four arguments.
    const CliResult r = run({"--plan", "-o", out(), "-m", "cbr", "-b", "128k", a, quoted, other, a});
    EXPECT_EQ(r.exitCode, 0) << show(r);
    const QList<QByteArray> lines = r.outLines();
    ASSERT_EQ(lines.size(), 3) << show(r);
    const QString ffmpeg = env.bundle() + QStringLiteral("/ffmpeg");
    // The target is the plain name, even where it is taken; the number the row is to use goes
    // beside it in --number. So the first and third rows share one target text.
    const QString targets[] = {out() + "/a.mp3", out() + "/it's \"a\" $HOME;.mp3", out() + "/a.mp3"};
    // a.mp3 already exists, so a.wav gets 1. x/a.flac wants the same name, finds both the file and
    // the number planned before it taken, and gets 2. The quoted name is free and needs none.
    const QStringList numbers[] = {{"--number", "1"}, {}, {"--number", "2"}};
    // An encoder writes to a hidden name, the final name with a dot before it and .part after it,
    // and here the number is already part of that name.
    const QString partials[] = {out() + "/.a (1).mp3.part", out() + "/.it's \"a\" $HOME;.mp3.part",
                                out() + "/.a (2).mp3.part"};
    const QString sources[] = {a, quoted, other};
    for (int i = 0; i < 3; ++i) {
        // The whole row in one command, with every setting written out; nothing a host stored counts.
        EXPECT_EQ(shellWordsOf(QString::fromUtf8(lines.at(i))),
                  QStringList({test::binaryPath("larkwave-cli"), "--row", "-m", "CBR", "-b", "128000", "-c", "Auto", "-r",
                               "Auto", "--id3v2.4", "--replaygain", "keep", "--cover-max", "0", "--engine", "ffmpeg", "--existing", "number",
                               "--target", targets[i]})
                      + numbers[i] + QStringList({"--", sources[i]}));
    }
    EXPECT_EQ(encoderRuns(), 0);
    // Hidden files are listed too, so a partial file or a reserved name left by the plan would
    // show beside the earlier result.
    EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"a.mp3"});
    // Nor the folders a run would make before it starts.
    const CliResult elsewhere = run({"--plan", a});
    EXPECT_EQ(elsewhere.exitCode, 0) << show(elsewhere);
    EXPECT_TRUE(elsewhere.out.contains((env.home() + "/Music/Larkwave/a.mp3").toUtf8())) << show(elsewhere);
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/Music/Larkwave")));
    EXPECT_FALSE(QFileInfo::exists(env.dataHome() + QStringLiteral("/Larkwave")));

    // For a person who reads the plan: each record's encoder command after it, as a comment.
    const CliResult verbose = run({"--plan", "--verbose", "-o", out(), "-m", "cbr", "-b", "128k", a, quoted, other, a});
    EXPECT_EQ(verbose.exitCode, 0) << show(verbose);
    ASSERT_EQ(verbose.outLines().size(), 3) << show(verbose);
    for (int i = 0; i < 3; ++i) {
        // None of the names in this test holds a "#", so the first one on a line starts the
        // comment. The halves are compared after trimming, because a blank stands between the
        // record and the comment.
        const QList<QByteArray> halves = verbose.outLines().at(i).split('#');
        ASSERT_GE(halves.size(), 2) << show(verbose);
        EXPECT_EQ(halves.first().trimmed(), lines.at(i).trimmed()) << "the same record";
        // The offset is taken from the untrimmed half, plus one for the "#" itself. What is left
        // is a command of its own and goes through the same shell parsing, which shows that its
        // quoting holds as well.
        EXPECT_EQ(shellWordsOf(QString::fromUtf8(verbose.outLines().at(i).mid(halves.first().size() + 1))),
                  QStringList({ffmpeg, "-i", sources[i], "-acodec", "libmp3lame", "-b", "256000", "-ab", "128000", "-y",
                               "-vn", "-map_metadata", "-1", "-id3v2_version", "0", "-f", "mp3", partials[i]}));
    }
    // The engine is the record's too.
    const CliResult builtin = run({"--plan", "--verbose", "--engine", "builtin", "-o", out(), a});
    EXPECT_TRUE(builtin.out.contains(" --engine builtin ")) << show(builtin);
    // The built-in engine starts no program, so the comment describes it through the ffmpeg
    // command it corresponds to.
    EXPECT_TRUE(builtin.out.contains("# built-in engine, as " + ffmpeg.toUtf8() + " -i ")) << show(builtin);
}

TEST_F(CliProcessTest, RelativePathsAndTheOutputFolderAreForThisRunOnly)
{
    source(QStringLiteral("a.wav"));
    QDir().mkpath(in() + QStringLiteral("/sub"));
    source(QStringLiteral("sub/b.wav"));
    const QString stored = env.root() + QStringLiteral("/stored");
    {
        // The scope ends this store before the program starts, and synchronize() has the value on
        // disk by then, since the program is another process and reads the file.
        platform::UserDefaults defaults;
        defaults.setValue(stored, QStringLiteral("OutputDir"));
        defaults.synchronize();
    }

    // Joined to the working folder and otherwise as typed: "./" and ".." stay.
    const CliResult r = run({"--json", "-o", "../new/mp3", "a.wav", "./sub/../sub/b.wav"});
    EXPECT_EQ(r.exitCode, 0) << show(r);
    const QList<QJsonObject> events = without(r.events(), "status");
    ASSERT_GE(events.size(), 2) << show(r);
    EXPECT_EQ(events.at(0).value("fileName").toString(), in() + QStringLiteral("/a.wav"));
    EXPECT_EQ(events.at(1).value("fileName").toString(), in() + QStringLiteral("/./sub/../sub/b.wav"));
    const QString made = in() + QStringLiteral("/../new/mp3");
    EXPECT_EQ(events.last().value("outputDir").toString(), made);
    EXPECT_TRUE(QFileInfo::exists(made + QStringLiteral("/a.mp3")));
    EXPECT_TRUE(QFileInfo::exists(made + QStringLiteral("/b.mp3")));

    // Read after the first run has ended, so an -o that had been saved would be found here. The
    // run without -o below then shows the stored folder in use.
    EXPECT_EQ(platform::UserDefaults().stringForKey(QStringLiteral("OutputDir")), stored);
    const CliResult again = run({"--json", "a.wav"});
    EXPECT_EQ(again.exitCode, 0) << show(again);
    EXPECT_EQ(again.events().last().value("outputDir").toString(), stored);
    EXPECT_TRUE(QFileInfo::exists(stored + QStringLiteral("/a.mp3")));
}

TEST_F(CliProcessTest, AnOutputFolderThatCannotBeMadeIsSaidBeforeAnythingStarts)
{
    const QString a = source(QStringLiteral("a.wav"));
    // A regular file in the place of a parent folder makes the creation fail even for root, which
    // a folder without write permission would not.
    const QString blocker = env.writeFile(env.root() + QStringLiteral("/a-file"), "not a folder");
    const CliResult r = run({"-o", blocker + QStringLiteral("/mp3"), a});
    // The code is 1 and not 2: the arguments were well formed, and it is the folder they name that
    // cannot be made.
    EXPECT_EQ(r.exitCode, 1) << show(r);
    EXPECT_TRUE(r.err.contains("output folder " + blocker.toUtf8() + "/mp3")) << show(r);
    EXPECT_EQ(encoderRuns(), 0);
}

TEST_F(CliProcessTest, AStoredOutputFolderUnderTildeIsUsedAndAnEmptyOrRelativeOneIsSaidAndIgnored)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString file = env.writeFile(env.root() + QStringLiteral("/a-file"), "not a folder");
    struct Case {
        const char* name;
        QString stored;
        QString folder; // empty when the run is refused
        const char* said;
    };
    // Each case gives what is stored, the folder the MP3s should go to and a piece of the message.
    // An empty folder stands for a refused run, and an empty message for a run that says nothing
    // about the setting.
    const Case cases[] = {
        {"under home", "~/mp3", env.home() + "/mp3", ""},
        {"empty", "", env.home() + "/Music/Larkwave", "the stored OutputDir \"\" is not a full path; using "},
        {"relative", "mp3", env.home() + "/Music/Larkwave", "the stored OutputDir \"mp3\" is not a full path; using "},
        {"a file", file, "", "is a file, not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            platform::UserDefaults defaults;
            defaults.setValue(c.stored, QStringLiteral("OutputDir"));
            defaults.synchronize();
        }
        const CliResult r = run({"--json", a});
        // The conversion to QByteArray makes this a test of the text; the member is a pointer, and
        // an empty literal is not a null one.
        if (QByteArray(c.said).isEmpty())
            EXPECT_FALSE(r.err.contains("OutputDir")) << show(r);
        else
            EXPECT_EQ(r.err.count(c.said), 1) << "said once " << show(r);
        if (c.folder.isEmpty()) {
            EXPECT_EQ(r.exitCode, 1) << show(r);
            const QList<QJsonObject> events = r.events();
            // A refusal is the single event of such a run: no file is added before it, and no
            // finished event follows it.
            ASSERT_EQ(events.size(), 1) << "refused before any file was added " << show(r);
            EXPECT_EQ(events.at(0).value("event").toString(), QLatin1String("refused"));
            EXPECT_TRUE(events.at(0).value("reason").toString().contains(QLatin1String(c.said))) << show(r);
        } else {
            EXPECT_EQ(r.exitCode, 0) << show(r);
            EXPECT_EQ(r.events().last().value("outputDir").toString(), c.folder);
            EXPECT_TRUE(QFileInfo::exists(c.folder + QStringLiteral("/a.mp3")));
        }
    }
    // The program works in this folder, so a "~" taken for an ordinary name would have made a
    // folder here.
    EXPECT_FALSE(QFileInfo::exists(in() + QStringLiteral("/~")));
}

TEST_F(CliProcessTest, OpenAnswersYesAndTheFolderGoesToXdgOpen)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString opened = env.root() + QStringLiteral("/opened");
    const QString bin = env.root() + QStringLiteral("/bin");
    // This xdg-open writes its arguments to a file, one a line, and appends, so a second call
    // would add a line and not hide the first.
    env.writeFile(bin + QStringLiteral("/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"$FAKE_XDG_OPEN_ARGV\"\n");
    QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Placed ahead of the rest of PATH, so this script is found before an installed xdg-open,
    // while the shell tools it needs are still found behind it.
    env.set("PATH", bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    env.set("FAKE_XDG_OPEN_ARGV", opened);
    {
        // The window's "open without asking" is the window's: only --open opens here.
        platform::UserDefaults defaults;
        defaults.setBool(true, QStringLiteral("PromptOpenOutput"));
        defaults.synchronize();
    }

    // The run without --open goes first. Both share the one record, so the single line expected at
    // the end also says that this run opened nothing, despite the stored setting.
    const CliResult no = run({"-o", out(), a});
    EXPECT_EQ(no.exitCode, 0) << show(no);
    const CliResult yes = run({"--open", "-o", out(), a});
    EXPECT_EQ(yes.exitCode, 0) << show(yes);
    // xdg-open is left to run on its own, so it may finish after larkwave-cli.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(opened).size() > 0; }));
    QFile record(opened);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), out().toUtf8() + "\n") << "opened once, for --open only";
}

// The name becomes the end of the test's name in the report, where gtest allows letters, digits
// and underscores alone, hence HangUp in one word.
struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the fixture with a parameter, so one test body runs once for every signal in the list at
// the end.
class CliSignalTest : public CliProcessTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliSignalTest, StopsTheRunThenSummarisesAndExits130)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString b = source(QStringLiteral("b.wav"));
    // The encoder reports 45 of 225 seconds, which is 20%, and then sleeps for a minute. The row
    // is therefore still under way when the signal comes, and ends early because it is stopped.
    env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("write\non-term 255\nerr time=00:00:45.00 bitrate=1\\r\nsleep 60"));

    // The signal once the second file is added too: the first row starts while it is still added.
    const QByteArrayList markers{"\"status\":\"20%\"", "\"fileTitle\":\"b.wav\""};
    // The signal goes to larkwave-cli alone and not to its process group, so an encoder that ends
    // was ended by larkwave-cli.
    const CliResult r = runUntil({"--json", "-o", out(), a, b}, markers, [&](QProcess& process) {
        ::kill(static_cast<pid_t>(process.processId()), GetParam().signal);
    });
    // 130 is 128 + 2, the shell's code for an interrupt, and here it stands for all four signals:
    // a run ended by SIGTERM gives 130 too, not 143.
    EXPECT_EQ(r.exitCode, 130) << show(r);
    EXPECT_FALSE(r.crashed);
    const QList<QJsonObject> events = r.events();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(statusesByRow(events).value(0), QStringList({"", "20%", "Failed"}));
    // Row 1 was added and entered the run waiting. Having no later status shows that stopping row
    // 0 did not let it start.
    EXPECT_EQ(statusesByRow(events).value(1), QStringList({""}));
    const QJsonObject finished = events.last();
    EXPECT_EQ(finished.value("event").toString(), QLatin1String("finished"));
    EXPECT_EQ(finished.value("failed").toInt(), 1);
    EXPECT_EQ(finished.value("rows").toArray().at(1).toObject().value("status").toString(), QString(""));
    // The stopped row's partial file is gone and the next row never started.
    EXPECT_FALSE(QFileInfo::exists(out() + QStringLiteral("/a.mp3")));
    EXPECT_EQ(encoderRuns(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           // The terminal or SSH session went away; the reader of our output did.
                                           SignalCase{"HangUp", SIGHUP}, SignalCase{"BrokenPipe", SIGPIPE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProcessTest, TheFirstRowConvertsBeforeTheLastFileIsAdded)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString b = source(QStringLiteral("b.wav"));
    const QString last = source(QStringLiteral("last.wav"));
    // The probe of the last file answers only once the test lets it.
    const QString gate = env.root() + QStringLiteral("/gate");
    env.set("FAKE_MEDIAINFO_GATE_FOR", QStringLiteral("*/last.wav"));
    env.set("FAKE_MEDIAINFO_GATE", gate);

    // One lane, so that the first row to end is the first one started.
    const CliResult r = runUntil({"--json", "-j", "1", "-o", out(), a, b, last}, "\"status\":\"Successful\"",
                                 [&](QProcess&) { env.writeFile(gate); });
    EXPECT_EQ(r.exitCode, 0) << show(r);
    const QList<QJsonObject> events = r.events();
    qsizetype firstEnd = -1;
    qsizetype lastAdded = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QJsonObject& e = events.at(i);
        // The first success is kept and later ones are passed over, while the other index belongs
        // to the one file whose probe was held back.
        if (firstEnd < 0 && e.value("status").toString() == QLatin1String("Successful"))
            firstEnd = i;
        if (e.value("event").toString() == QLatin1String("added") && e.value("fileName").toString() == last)
            lastAdded = i;
    }
    ASSERT_GE(firstEnd, 0) << show(r);
    ASSERT_GE(lastAdded, 0) << show(r);
    EXPECT_LT(firstEnd, lastAdded) << "a row was converted while the last file was still being added\n" << show(r);
    EXPECT_EQ(events.at(firstEnd).value("row").toInt(), 0) << "rows start in list order";
    EXPECT_EQ(events.last().value("successful").toInt(), 3) << show(r);
    EXPECT_EQ(encoderRuns(), 3);
}

TEST_F(CliProcessTest, WhereANameOrAnAlbumsGainNeedsTheWholeListEveryFileIsAddedBeforeAnyConverts)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString b = source(QStringLiteral("b.wav"));
    const QString c = source(QStringLiteral("c.wav"));
    const QStringList cases[] = {
        // Whether an album has a second disc is known only once every track is in.
        {"--layout", "{album}/[{disc}-]{title}"},
        // An album's gain is measured over all its tracks.
        {"--replaygain", "album"},
    };
    for (const QStringList& options : cases) {
        SCOPED_TRACE(options.join(' ').toStdString());
        // Emptied for each case, so the second does not meet the names that the first one wrote.
        QDir(out()).removeRecursively();
        const CliResult r = run(QStringList{"--json", "-o", out()} + options + QStringList{a, b, c});
        const QList<QJsonObject> events = r.events();
        ASSERT_FALSE(events.isEmpty()) << show(r);
        EXPECT_EQ(events.last().value("event").toString(), QLatin1String("finished")) << show(r);
        qsizetype lastAdded = -1;
        qsizetype firstStatus = -1;
        for (qsizetype i = 0; i < events.size(); ++i) {
            const QString kind = events.at(i).value("event").toString();
            if (kind == QLatin1String("added"))
                lastAdded = i;
            if (kind == QLatin1String("status") && firstStatus < 0)
                firstStatus = i;
        }
        // Three added events in places 0 to 2 and the first status in place 3 leave no status
        // between two files. In an ordinary run each added event is followed at once by the
        // waiting status of its row.
        ASSERT_EQ(lastAdded, 2) << show(r);
        EXPECT_EQ(firstStatus, 3) << show(r);
    }
}

TEST_F(CliProcessTest, ASignalWhileFilesAreAddedStopsTheAddingAndTheRowsAlreadyConverting)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString b = source(QStringLiteral("b.wav"));
    const QString c = source(QStringLiteral("c.wav"));
    // a.wav is added and converts while the probe of b.wav waits for the test, which signals then.
    const QString probes = env.root() + QStringLiteral("/probe.pids");
    env.set("FAKE_MEDIAINFO_GATE_FOR", QStringLiteral("*/b.wav"));
    // Nothing in this test makes the gate file, so the probe of b.wav waits until it is killed.
    // Its pid goes to the file that the action below watches.
    env.set("FAKE_MEDIAINFO_GATE", env.root() + QStringLiteral("/gate"));
    env.set("FAKE_MEDIAINFO_PIDS", probes);
    env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("write\non-term 255\nerr time=00:00:45.00 bitrate=1\\r\nsleep 60"));

    const CliResult r = runUntil({"--json", "-o", out(), a, b, c}, "\"status\":\"20%\"", [&](QProcess& process) {
        // Seeing 20% on the first row does not yet mean that the second probe is running, so the
        // signal waits for that as well. A failed assertion returns from the lambda before the
        // signal is sent.
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(probes).size() > 0; })) << "b.wav's probe never started";
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    });
    EXPECT_EQ(r.exitCode, 130) << show(r);
    const QList<QJsonObject> events = r.events();
    ASSERT_FALSE(events.isEmpty()) << show(r);
    // b.wav's probe is killed and c.wav never comes; the row under way is stopped as a run's are.
    for (const QJsonObject& event : events) {
        EXPECT_NE(event.value("fileName").toString(), b) << show(r);
        EXPECT_NE(event.value("fileName").toString(), c) << show(r);
    }
    EXPECT_EQ(statusesByRow(events).value(0), QStringList({"", "20%", "Failed"})) << show(r);
    const QJsonObject finished = events.last();
    EXPECT_EQ(finished.value("event").toString(), QLatin1String("finished"));
    EXPECT_EQ(finished.value("failed").toInt(), 1) << show(r);
    // The summary holds the rows that were added, so the file whose probe was cut short and the
    // one after it are absent and are not listed as failed.
    EXPECT_EQ(finished.value("rows").toArray().size(), 1) << show(r);
    EXPECT_FALSE(QFileInfo::exists(out() + QStringLiteral("/a.mp3")));
    EXPECT_EQ(encoderRuns(), 1);
    QFile record(probes);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // The record is read as one number, which works because the file holds the pid of the one
    // probe that was held back.
    const pid_t probe = static_cast<pid_t>(record.readAll().trimmed().toLongLong());
    EXPECT_TRUE(test::waitUntil([&] { return !test::isProcessAlive(probe); })) << "the probe outlived larkwave-cli";
}

TEST_F(CliProcessTest, ASecondInterruptEndsAtOnceWithTheEncoder)
{
    const QString a = source(QStringLiteral("a.wav"));
    // An encoder that will not stop for SIGTERM: the first interrupt would wait out its grace.
    env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("ignore-term\nwrite\nerr time=00:00:45.00 bitrate=1\\r\nhang"));

    QProcess process;
    CliResult result;
    startCli(process, {"-o", out(), a});
    const pid_t cli = static_cast<pid_t>(process.processId());
    // Its output file shows it has got past setting SIGTERM aside.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(out() + QStringLiteral("/.a.mp3.part")).size() > 0; }));
    ::kill(cli, SIGINT);
    // The word "stopping" shows that the first interrupt has been handled. Sent back to back, the
    // two could merge into one, because a second SIGINT is not queued while the first is pending.
    while (!result.err.contains("stopping") && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        result.err += process.readAllStandardError();
    }
    ::kill(cli, SIGINT);
    collect(process, result);

    EXPECT_EQ(result.exitCode, 130) << show(result);
    EXPECT_TRUE(result.err.contains("ended at once")) << show(result);
    EXPECT_FALSE(result.out.contains("Interrupted")) << "no summary: it did not wait for the run to end";
    // The pid comes from the encoder's own record, since it can no longer be looked up as a child
    // once larkwave-cli has ended.
    const qint64 encoder = recordedPids().value(0);
    EXPECT_TRUE(test::waitUntil([&] { return !test::isProcessAlive(static_cast<pid_t>(encoder)); }, std::chrono::seconds(10)));
    // The encoder had no chance to clean up after itself, so the hidden file's absence is the work
    // of larkwave-cli on its way out.
    EXPECT_FALSE(QFileInfo::exists(out() + QStringLiteral("/.a.mp3.part"))) << "the killed row's unfinished file is removed";
    EXPECT_FALSE(QFileInfo::exists(out() + QStringLiteral("/a.mp3")));
}

TEST_F(CliProcessTest, OnATerminalTheLiveLineIsRedrawnInPlaceWithinItsWidth)
{
    const QString a = source(QStringLiteral("a track with a title far too long for a narrow terminal.wav"));
    const QString b = source(QStringLiteral("b.wav"));
    // The second source reports 45, 90 and 225 seconds of 225, so it passes through 20% and 40% on
    // its way to the end.
    env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("write\nerr time=00:00:45.00 bitrate=1\\r\nerr time=00:01:30.00 bitrate=1\\r\n"
                                                 "err time=00:03:45.00 bitrate=1\\r"));
    // The first row starts while the files are still added, when the live line says only that:
    // its encoder, once it has said where it is, waits until the line shows the row.
    const QString gate = env.root() + QStringLiteral("/gate");
    // The first source gets a script that pauses in the middle. It reports one second, waits for
    // the gate, and then goes through the same three positions.
    env.set("FAKE_FFMPEG_SPECIAL_FOR", QStringLiteral("*/a track*"));
    env.set("FAKE_FFMPEG_SPECIAL", QStringLiteral("write\nerr time=00:00:01.00 bitrate=1\\r\nwait-for %1\nerr time=00:00:45.00 bitrate=1\\r\n"
                                                  "err time=00:01:30.00 bitrate=1\\r\nerr time=00:03:45.00 bitrate=1\\r")
                                       .arg(gate));
    env.set("TERM", QStringLiteral("xterm"));

    int master = -1;
    int slave = -1;
    winsize size{};
    // Fifty columns are fewer than the path and the long title need, so the live line has to be
    // cut to fit. The size is given to the terminal as it is created, before the program can ask
    // for it.
    size.ws_col = 50;
    size.ws_row = 24;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);

    QProcess process;
    // Runs in the child between fork and exec, so it limits itself to one plain system call.
    // Standard output becomes the terminal, while standard error stays a pipe that the test reads
    // through QProcess. The parent closes its copy of the terminal side after the start and keeps
    // the master.
    process.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
    startCli(process, {"-o", out(), a, b});
    ::close(slave);
    QByteArray screen;
    // The master side was made non-blocking, so read() returns -1 when there is nothing more and
    // the loop ends; it ends likewise once the program has closed its side. Without that, a quiet
    // moment would hold up the test.
    auto drain = [&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
            screen.append(buffer, got);
    };
    // The 50 milliseconds set the pace of the polling. The terminal is emptied on each turn
    // because its buffer is small: a program that filled it would block while writing and never
    // finish.
    while (!process.waitForFinished(50)) {
        drain();
        // The gate opens once the live line shows the first of two rows with a percentage, 1/2
        // followed by blanks and digits. Until then the first encoder waits, so the row cannot end
        // before the line has been drawn for it.
        if (QString::fromUtf8(screen).contains(QRegularExpression(QStringLiteral("1/2 +\\d+%"))) && !QFileInfo::exists(gate))
            env.writeFile(gate);
    }
    // Once more after the end, for what was written between the last turn of the loop and the
    // exit.
    drain();
    ::close(master);
    EXPECT_EQ(process.exitCode(), 0) << screen.toStdString() << process.readAllStandardError().toStdString();

    EXPECT_FALSE(screen.contains('\x1b'));
    // The program writes a newline, and the terminal's output processing turns it into a carriage
    // return and a newline.
    EXPECT_TRUE(screen.contains("Successful  " + b.toUtf8() + "\r\n")) << screen.toStdString();
    EXPECT_TRUE(screen.contains("Finished: 2 Successful, 0 Failed; output folder: " + out().toUtf8()));
    EXPECT_TRUE(screen.contains("20%")) << screen.toStdString();
    // Every redraw of the live line starts with a carriage return and stays narrower than the terminal.
    bool sawLiveTitle = false;
    for (const QByteArray& line : screen.split('\n')) {
        for (const QByteArray& draw : line.split('\r')) {
            // The closing bracket sets the live line apart: its running counts stand in brackets,
            // while in the final summary Failed is followed by a semicolon.
            if (draw.contains("Successful)") || draw.contains("Failed)")) {
                // The length is counted in characters after decoding, not in bytes, since the sign
                // that marks the cut takes three bytes in UTF-8 and one column on the screen.
                EXPECT_LT(QString::fromUtf8(draw).trimmed().size(), 50) << draw.toStdString();
                sawLiveTitle = sawLiveTitle || draw.contains("…");
            }
        }
    }
    EXPECT_TRUE(sawLiveTitle) << "the long title is cut to fit: " << screen.toStdString();
}

// One set of options and what mediainfo should say of the result. The first four fields are
// compared as one text; the bitrate is left null for variable-bitrate cases, where there is no
// single figure to expect.
struct EncodingCase {
    const char* name;
    QStringList options;
    const char* expected; // format|bitrate mode|channels|sample rate
    const char* bitrate = nullptr; // for a constant bitrate
};

void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs with the real ffmpeg and mediainfo.
class CliRealToolsTest : public CliProcessTest {
protected:
    void SetUp() override
    {
        // The base sets up the folders, the variables and the fake tools, so it has to run first;
        // the call after it then puts the real tools in their place.
        CliProcessTest::SetUp();
        env.useRealTools();
    }

    // Makes a source with ffmpeg's own generator, so no sample files are needed. The extension
    // picks the format and -y overwrites, so calling it again with the same name and another
    // frequency gives that source new audio.
    QString tone(const QString& name, const QString& source = QStringLiteral("sine=frequency=440:duration=4:sample_rate=44100"))
    {
        const QString path = in() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                     {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2", path});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000)) << "ffmpeg hung";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
        return path;
    }

    // An hour of audio, small and quick to make: an encoder given it is still at work whenever
    // the test acts.
    QString longSource() { return tone(QStringLiteral("long.flac"), QStringLiteral("sine=duration=3600:sample_rate=8000")); }

    // Whether ffmpeg decodes the whole file without a word of complaint.
    static bool decodesCleanly(const QString& path)
    {
        // Decodes everything and throws the sound away. The exit code alone is not enough, as
        // ffmpeg can report damaged frames and carry on to a normal end, so an empty error stream
        // is asked for too.
        QProcess ffmpeg;
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                     {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && ffmpeg.readAllStandardError().isEmpty();
    }

    // Starts larkwave-cli on a long source and returns its encoder's pid once it writes.
    pid_t startWritingEncoder(QProcess& process, const QStringList& extra = {})
    {
        const QString source = longSource();
        startCli(process, extra + QStringList{"-o", out(), source});
        const QString partial = out() + QStringLiteral("/.long.mp3.part");
        // A partial file with something in it shows that the encoder is really at work, not merely
        // started, so a signal sent after this returns meets a conversion under way.
        EXPECT_TRUE(test::waitUntil([&] { return QFileInfo(partial).size() > 0; }, std::chrono::seconds(60)))
            << "the encoder never wrote";
        const QList<pid_t> encoders = test::childrenOf(static_cast<pid_t>(process.processId()));
        // The source is the only one in the run, so a single child is expected. Without any child
        // the result is -1, which is why callers assert a pid above 0 before they use it.
        EXPECT_EQ(encoders.size(), 1);
        return encoders.value(0, -1);
    }

    // Includes hidden files, so a partial file left behind is seen as well. It looks at the top of
    // the output folder and not below it.
    QStringList everything() const
    {
        return QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Gives six fields joined by "|": format, bitrate mode, channels, sample rate, duration in
    // milliseconds and bitrate. Callers pick them by position, so section 4 is the duration.
    static QString describe(const QString& path)
    {
        QProcess mediainfo;
        mediainfo.start(test::realToolPath(QStringLiteral("mediainfo")),
                        {"--Inform=Audio;%Format%|%BitRate_Mode%|%Channel(s)%|%SamplingRate%|%Duration%|%BitRate%", path});
        EXPECT_TRUE(mediainfo.waitForFinished(60000));
        return QString::fromUtf8(mediainfo.readAllStandardOutput()).trimmed();
    }
};

class CliEndToEndTest : public CliRealToolsTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(CliEndToEndTest, ConvertsAGeneratedToneWithTheRealTools)
{
    tone(QStringLiteral("tone.wav"));
    QStringList arguments = GetParam().options;
    // Both names are relative, so the result is expected in an mp3 folder beside the tone, in the
    // working directory of the program.
    arguments << "-o" << "mp3" << "tone.wav";
    const CliResult r = run(arguments);
    EXPECT_EQ(r.exitCode, 0) << show(r);
    EXPECT_EQ(r.outLines().value(0), "Successful  " + in().toUtf8() + "/tone.wav") << show(r);

    const QStringList fields = describe(in() + QStringLiteral("/mp3/tone.mp3")).split(QLatin1Char('|'));
    ASSERT_EQ(fields.size(), 6) << fields.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(fields.mid(0, 4).join(QLatin1Char('|')), QLatin1String(GetParam().expected));
    // The tone lasts four seconds. An MP3 is made of whole frames and the encoder adds some
    // padding, so the length is compared within a tenth of a second.
    EXPECT_NEAR(fields.at(4).toDouble(), 4000, 100);
    if (GetParam().bitrate) {
        EXPECT_EQ(fields.at(5), QLatin1String(GetParam().bitrate));
    }
}

// The first two settings come twice, once for each engine, with the same expected fields, so the
// engines are held to the same result.
INSTANTIATE_TEST_SUITE_P(
    Encodings, CliEndToEndTest,
    ::testing::Values(EncodingCase{"VbrDefaults", {}, "MPEG Audio|VBR|2|44100"},
                      EncodingCase{"CbrMonoLowRate", {"-m", "cbr", "-b", "128k", "-c", "1", "-r", "22050"},
                                   "MPEG Audio|CBR|1|22050", "128000"},
                      EncodingCase{"VbrLowQualityStereo", {"--quality=low", "--channels=2", "--sample-rate=32000"},
                                   "MPEG Audio|VBR|2|32000"},
                      EncodingCase{"VbrDefaultsBuiltIn", {"--engine=builtin"}, "MPEG Audio|VBR|2|44100"},
                      EncodingCase{"CbrMonoLowRateBuiltIn", {"--engine", "builtin", "-m", "cbr", "-b", "128k", "-c", "1",
                                                             "-r", "22050"},
                                   "MPEG Audio|CBR|1|22050", "128000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliRealToolsTest, TwoRunsAtOnceIntoOneFolderEndWithEveryOutputDistinctAndWhole)
{
    // Six sources of one base name: each run converts three at once, both runs together.
    const QString first = tone(QStringLiteral("p/01.wav"), QStringLiteral("sine=frequency=440:duration=3"));
    QStringList runs[2];
    // The sources lie in folders a to f under the name 01.wav. Even numbers go to the first run
    // and odd ones to the second, so each run has three files that all want the name 01.mp3,
    // within the run and across the two.
    for (int i = 0; i < 6; ++i) {
        const QString folder = in() + QStringLiteral("/%1").arg(QChar('a' + i));
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::copy(first, folder + QStringLiteral("/01.wav")));
        runs[i % 2] << folder + QStringLiteral("/01.wav");
    }
    QProcess one;
    QProcess two;
    // Both runs are started before either is waited for; collecting the first one here would have
    // them follow each other and never compete for a name.
    startCli(one, QStringList{"-j", "3", "-o", out()} + runs[0]);
    startCli(two, QStringList{"-j", "3", "-o", out()} + runs[1]);
    CliResult resultOne;
    CliResult resultTwo;
    collect(one, resultOne);
    collect(two, resultTwo);
    EXPECT_EQ(resultOne.exitCode, 0) << show(resultOne);
    EXPECT_EQ(resultTwo.exitCode, 0) << show(resultTwo);

    // Six files make the plain name and the numbers 1 to 5 without a gap. Sorted by name, "01
    // (1).mp3" comes before "01.mp3", because a blank sorts before a dot.
    EXPECT_EQ(everything(), QStringList({"01 (1).mp3", "01 (2).mp3", "01 (3).mp3", "01 (4).mp3", "01 (5).mp3",
                                         "01.mp3"}))
        << "no name taken twice, no partial file left";
    for (const QString& name : everything()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(decodesCleanly(out() + QLatin1Char('/') + name));
        EXPECT_NEAR(describe(out() + QLatin1Char('/') + name).section(QLatin1Char('|'), 4, 4).toDouble(), 3000, 100);
    }
}

TEST_F(CliRealToolsTest, AtFourAtOnceEveryRunWritesTheNamesThePlanGives)
{
    // One base name in several containers, each source as many seconds long as its place in the list.
    const QStringList names{"x.wav", "x.flac", "x.ogg", "y.wav", "x.mp4"};
    QStringList sources;
    for (int i = 0; i < names.size(); ++i)
        sources << tone(names.at(i), QStringLiteral("sine=frequency=440:duration=%1").arg(i + 1));
    // With four lanes the order in which rows end can change from run to run, so several attempts
    // give a name that depended on it a chance to show. Each has its own folder, so no name is
    // taken when it begins.
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        const QString folder = out() + QStringLiteral("/run%1").arg(attempt);
        const CliResult plan = run(QStringList{"--plan", "--verbose", "-o", folder} + sources);
        ASSERT_EQ(plan.exitCode, 0) << show(plan);
        QStringList planned;
        for (const QByteArray& line : plan.outLines()) {
            // The encoder's partial file, last in the comment, is the name the row renames it to.
            const QString partial = shellWordsOf(QString::fromUtf8(line.mid(line.indexOf('#') + 1))).last();
            // The partial file .x (1).mp3.part loses its leading dot and the five characters of
            // .part, which leaves x (1).mp3, the name the row should end with.
            const QString name = QFileInfo(partial).fileName();
            planned << folder + QLatin1Char('/') + name.mid(1).chopped(QStringLiteral(".part").size());
        }
        ASSERT_EQ(planned, QStringList({folder + "/x.mp3", folder + "/x (1).mp3", folder + "/x (2).mp3",
                                        folder + "/y.mp3", folder + "/x (3).mp3"}));

        const CliResult r = run(QStringList{"-j", "4", "-o", folder} + sources);
        ASSERT_EQ(r.exitCode, 0) << show(r);
        for (int i = 0; i < planned.size(); ++i) {
            SCOPED_TRACE(planned.at(i).toStdString());
            // The result planned for the third source should last 3000 milliseconds. A name given
            // to the wrong row would differ by at least a second, ten times the tolerance.
            EXPECT_NEAR(describe(planned.at(i)).section(QLatin1Char('|'), 4, 4).toDouble(), 1000 * (i + 1), 100)
                << "the file under this name is not from the source the plan gave it";
        }
    }
}

// Each engine over a hundred rows under a low descriptor limit (a desktop's is 1,024; Qt and GLib
// take a few dozen at start): what a finished row keeps is data, not its encoder's descriptors.
class CliDescriptorTest : public CliRealToolsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliDescriptorTest, AHundredRowsUnderALowDescriptorLimitAllConvert)
{
    constexpr int kRows = 100;
    const QString one = tone(QStringLiteral("one.wav"), QStringLiteral("sine=duration=1:sample_rate=8000"));
    const QString folder = in() + QStringLiteral("/many");
    QDir().mkpath(folder);
    // Hard links give a hundred names for one short file, so the rows are separate sources to the
    // program without a hundred copies on disk.
    for (int i = 0; i < kRows; ++i)
        ASSERT_EQ(::link(QFile::encodeName(one), QFile::encodeName(folder + QStringLiteral("/t%1.wav").arg(i))), 0);
    QProcess process;
    // Lowers the soft limit to 128 in the child alone, leaving the test process as it was. One
    // descriptor kept for each finished row would pass it before the hundredth, as the libraries
    // and four lanes need some too.
    process.setChildProcessModifier([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 128;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    startCli(process, {"-j", "4", "--engine", GetParam(), "-o", out(), folder});
    CliResult r;
    collect(process, r);
    EXPECT_EQ(r.exitCode, 0) << show(r);
    // The lines are counted besides the exit code, so all hundred rows have to be reported, and
    // the files are then counted in the folder.
    EXPECT_EQ(r.out.count("Successful  "), kRows) << show(r);
    EXPECT_EQ(everything().size(), kRows);
}

INSTANTIATE_TEST_SUITE_P(Engines, CliDescriptorTest, ::testing::Values("ffmpeg", "builtin"),
                         [](const auto& info) { return std::string(info.param); });

class CliEndingTest : public CliRealToolsTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliEndingTest, ASignalStopsTheRealEncoderAndRemovesItsPartialFile)
{
    QProcess process;
    const pid_t encoder = startWritingEncoder(process);
    // A result of -1 means no encoder was found; going on would look up a process that never was.
    ASSERT_GT(encoder, 0);
    ::kill(static_cast<pid_t>(process.processId()), GetParam().signal);
    CliResult result;
    collect(process, result);
    EXPECT_EQ(result.exitCode, 130) << show(result);
    // The row reads "stopped" and not a message from the encoder, though the encoder ended by a
    // signal and may have printed something of its own.
    EXPECT_TRUE(result.outLines().contains(("Failed      " + in() + "/long.flac: stopped").toUtf8())) << show(result);
    EXPECT_FALSE(test::isProcessAlive(encoder));
    EXPECT_EQ(everything(), QStringList());
}

class CliPauseTest : public CliRealToolsTest, public ::testing::WithParamInterface<const char*> {};

// Ctrl-Z holds the encoders, which sit in groups of their own that the terminal's SIGTSTP never
// reaches, and stops larkwave-cli as a shell expects; fg or bg lets it all go on.
TEST_P(CliPauseTest, CtrlZHoldsTheEncoderAndContinueLetsItGoOn)
{
    QProcess process;
    startCli(process, {"--json", "--engine", GetParam(), "-o", out(), longSource()});
    const pid_t cli = static_cast<pid_t>(process.processId());
    const QString partial = out() + QStringLiteral("/.long.mp3.part");
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(partial).size() > 0; }, std::chrono::seconds(60)));
    // For the built-in engine this list is empty, so the loops over it do nothing and the size of
    // the partial file is what shows the pause. For ffmpeg both are checked.
    const QList<pid_t> encoders = test::childrenOf(cli);

    ::kill(cli, SIGTSTP);
    // Waits for the program to be stopped, as SIGTSTP is handled after kill() has returned. The
    // encoder is looked at next, with a longer limit of its own.
    ASSERT_TRUE(test::waitUntil([&] { return test::isProcessStopped(cli); })) << "larkwave-cli did not stop";
    for (const pid_t encoder : encoders) {
        EXPECT_TRUE(test::waitUntil([&] { return test::isProcessStopped(encoder); }, std::chrono::seconds(10)))
            << "the encoder goes on while larkwave-cli is stopped";
    }
    // The size is taken once everything has stopped and again 700 milliseconds later. A running
    // encoder would have written on in that time.
    const qint64 held = QFileInfo(partial).size();
    QThread::msleep(700);
    EXPECT_EQ(QFileInfo(partial).size(), held) << "written while paused";

    ::kill(cli, SIGCONT);
    // Growth beyond the held size is the proof that work went on, for either engine; that the
    // processes are no longer stopped is checked after it.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(partial).size() > held; }, std::chrono::seconds(30)))
        << "nothing written after fg";
    for (const pid_t encoder : encoders) {
        EXPECT_TRUE(test::waitUntil([&] { return !test::isProcessStopped(encoder); }, std::chrono::seconds(10)))
            << "the encoder is still held";
    }
    ::kill(cli, SIGTERM);
    CliResult result;
    collect(process, result);
    EXPECT_EQ(result.exitCode, 130) << show(result);
    const QList<QByteArray> lines = result.outLines();
    // Whole lines are compared, so these events carry no other keys. indexOf gives -1 for a
    // missing line, so the second check fails both when resumed never came and when it came before
    // paused.
    const qsizetype paused = lines.indexOf(R"({"event":"paused"})");
    EXPECT_GE(paused, 0) << show(result);
    EXPECT_GT(lines.indexOf(R"({"event":"resumed"})"), paused) << show(result);
}

INSTANTIATE_TEST_SUITE_P(Engines, CliPauseTest, ::testing::Values("ffmpeg", "builtin"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Signals, CliEndingTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The built-in engine has no process to signal: the run's stop reaches it between two frames.
TEST_F(CliRealToolsTest, ASignalStopsTheBuiltInEngineAndRemovesItsPartialFile)
{
    QProcess process;
    startCli(process, {"--engine", "builtin", "-o", out(), longSource()});
    const QString partial = out() + QStringLiteral("/.long.mp3.part");
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(partial).size() > 0; }, std::chrono::seconds(60)))
        << "the engine never wrote";
    // Shows that the conversion happens inside larkwave-cli. Had an encoder been started instead,
    // the test would pass for the wrong reason.
    EXPECT_TRUE(test::childrenOf(static_cast<pid_t>(process.processId())).isEmpty())
        << "no encoder process";
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    CliResult result;
    collect(process, result);
    EXPECT_EQ(result.exitCode, 130) << show(result);
    EXPECT_TRUE(result.outLines().contains(("Failed      " + in() + "/long.flac: stopped").toUtf8())) << show(result);
    EXPECT_EQ(everything(), QStringList());
}

TEST_F(CliRealToolsTest, KilledOutrightItLeavesNoEncoderAndNoFinalNameThatDoesNotDecode)
{
    QProcess process;
    const pid_t encoder = startWritingEncoder(process, {"-j", "2"});
    ASSERT_GT(encoder, 0);
    // QProcess::kill() sends SIGKILL, which cannot be caught, so larkwave-cli has no chance to
    // stop its encoder or remove a file. What is left shows what holds without its help.
    process.kill();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_TRUE(test::waitUntil([&] { return !test::isProcessAlive(encoder); }, std::chrono::seconds(10)))
        << "the kernel ends the encoder with larkwave-cli";
    // An unfinished conversion lies under the hidden name until it is complete, so the final name
    // long.mp3 does not exist at this point.
    EXPECT_EQ(everything(), QStringList{".long.mp3.part"}) << "only the hidden partial file is left";
}

// Real mediainfo and ffprobe on files ffmpeg makes; the encoder stays the scripted one.
class CliAddingTest : public CliProcessTest {
protected:
    void SetUp() override
    {
        // The base installs the fake tools, and the two that read durations are then replaced.
        // With the scripted encoder the rows end quickly, so these tests spend their time on
        // adding files.
        CliProcessTest::SetUp();
        env.useRealTool(QStringLiteral("mediainfo"));
        env.useRealTool(QStringLiteral("ffprobe"));
    }

    // Like tone(), but the caller gives all of ffmpeg's input and codec options; the path goes
    // last, as ffmpeg takes options before the output they belong to.
    QString make(const QString& name, const QStringList& arguments)
    {
        const QString path = in() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                     QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments + QStringList{path});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000)) << "ffmpeg hung";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
        return path;
    }

    // Eight-bit mono at 8000 samples a second is 8000 bytes a second, so these files stay small
    // and still have the exact length that was asked for.
    QString silence(const QString& name, int seconds)
    {
        return make(name, {"-f", "lavfi", "-i", "anullsrc=sample_rate=8000:channel_layout=mono", "-t",
                           QString::number(seconds), "-c:a", "pcm_u8"});
    }
};

TEST_F(CliAddingTest, TwoProcessesAddingAtOnceEachReadTheirOwnDurations)
{
    QStringList first;
    QStringList second;
    // The file n.wav lasts n seconds. Odd numbers go to the first process and even ones to the
    // second, so a duration taken from the other process, or from a neighbouring file, would not
    // match the file's own name.
    for (int n = 1; n <= 16; ++n)
        (n % 2 ? first : second).append(silence(QStringLiteral("%1.wav").arg(n), n));

    QProcess one;
    QProcess two;
    startCli(one, QStringList{"--json", "-o", out()} + first);
    startCli(two, QStringList{"--json", "-o", out()} + second);
    CliResult r1;
    CliResult r2;
    collect(one, r1);
    collect(two, r2);
    for (const CliResult* r : {&r1, &r2}) {
        EXPECT_EQ(r->exitCode, 0) << show(*r);
        int added = 0;
        for (const QJsonObject& event : r->events()) {
            if (event.value("event").toString() != QLatin1String("added"))
                continue;
            ++added;
            // The expected duration is read back from the name, 7.wav giving 7, so no separate
            // table is needed.
            const int seconds = QFileInfo(event.value("fileName").toString()).baseName().toInt();
            EXPECT_EQ(event.value("duration").toInt(), seconds) << event.value("fileName").toString().toStdString();
        }
        EXPECT_EQ(added, 8) << show(*r);
    }
}

TEST_F(CliAddingTest, AFolderAddsItsAudioIncludingAnMp3WithoutAFrameTableAndCountsTheRest)
{
    const QString album = in() + QStringLiteral("/Album");
    const QString wav = silence(QStringLiteral("Album/01.wav"), 2);
    // With -write_xing 0 the file has no frame table at its start, and its length can be learned
    // only by going through it. The result is expected to be exactly 30 seconds.
    const QString mp3 = make(QStringLiteral("Album/CD2/02.mp3"), {"-f", "lavfi", "-i", "sine=duration=30:sample_rate=8000",
                                                                   "-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"});
    env.writeFile(album + QStringLiteral("/notes.txt"), "not audio\n");
    env.writeFile(album + QStringLiteral("/.hidden.wav"), "not probed\n");

    const CliResult r = run({"--json", "-o", out(), QStringLiteral("Album")});
    // notes.txt came with the folder and does not spoil the exit code. The same kind of file given
    // by name does, as the run with four arguments shows.
    EXPECT_EQ(r.exitCode, 0) << "a folder's notes are no fault of the run " << show(r);
    const QList<QJsonObject> events = without(r.events(), "status");
    ASSERT_GE(events.size(), 3) << show(r);
    EXPECT_EQ(events.at(0).value("fileName").toString(), wav);
    EXPECT_EQ(events.at(0).value("duration").toInt(), 2);
    EXPECT_EQ(events.at(1).value("fileName").toString(), mp3);
    EXPECT_EQ(events.at(1).value("duration").toInt(), 30) << "timed by ffprobe's packets";
    // The count is 1, for notes.txt. The hidden WAV is neither added nor counted, so it was passed
    // over before the files were told apart.
    EXPECT_EQ(events.at(2), QJsonObject({{"event", "skipped"}, {"folder", album}, {"count", 1}}));
    EXPECT_EQ(events.last().value("successful").toInt(), 2) << show(r);
}

// The settings store larkwave-cli reads, written before it starts.
void storeSetting(const QString& key, const QString& value)
{
    // setValue() takes the value first and the key second, the reverse of this helper's own
    // parameters.
    platform::UserDefaults defaults;
    defaults.setValue(value, key);
    defaults.synchronize();
}

TEST_F(CliAddingTest, APipeADeviceOrAMissingFileGivenItselfIsRefusedBeforeAnyToolOpensIt)
{
    // Were the pipe opened, its probe would sit there until this limit, and say so.
    storeSetting(QStringLiteral("ProbeTimeout"), QStringLiteral("5"));
    const QString fifo = in() + QStringLiteral("/fifo.wav");
    // A pipe without a writer: opening it to read would block. It lies under a .wav name, so the
    // name gives no reason to refuse it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString gone = in() + QStringLiteral("/gone.wav");
    const QString wav = silence(QStringLiteral("a.wav"), 1);

    // The good file comes last, so its row also shows that the three refusals before it did not
    // end the run. The reasons differ: a missing file carries the system's error text, the other
    // two are not regular files.
    const CliResult r = run({"--json", "-o", out(), fifo, "/dev/zero", gone, wav});
    EXPECT_EQ(r.exitCode, 1) << show(r);
    const QList<QJsonObject> events = r.events();
    ASSERT_GE(events.size(), 4) << show(r);
    EXPECT_EQ(events.at(0), QJsonObject({{"event", "notAdded"}, {"fileName", fifo}, {"reason", "notRegularFile"}}));
    EXPECT_EQ(events.at(1), QJsonObject({{"event", "notAdded"}, {"fileName", "/dev/zero"}, {"reason", "notRegularFile"}}));
    EXPECT_EQ(events.at(2), QJsonObject({{"event", "notAdded"}, {"fileName", gone}, {"reason", "cannotOpen"},
                                         {"error", "No such file or directory"}}));
    EXPECT_EQ(events.at(3).value("fileName").toString(), wav);
    EXPECT_EQ(events.last().value("successful").toInt(), 1) << show(r);

    const CliResult human = run({"-o", out(), fifo, gone});
    EXPECT_EQ(human.err, "larkwave-cli: not added, not a regular file: " + fifo.toUtf8()
                             + "\nlarkwave-cli: not added, it cannot be opened (No such file or directory): "
                             + gone.toUtf8() + "\n");
}

TEST_F(CliAddingTest, AFoldersDamagedTracksAreNamedAndOnlyWhatIsNotAudioOrVideoIsCounted)
{
    const QString album = in() + QStringLiteral("/Album");
    const QString good = silence(QStringLiteral("Album/01.wav"), 2);
    const QString text = env.writeFile(album + QStringLiteral("/02.wav"), "not a sound at all\n");
    const QString empty = env.writeFile(album + QStringLiteral("/03.flac"));
    // Noise with no byte that could start an MPEG frame, so that no tool finds one by chance.
    QByteArray noise(20000, '\0');
    // A fixed seed makes the same bytes in every run. The mask 0x7f clears the top bit, so the
    // byte 0xff, with which an MPEG frame begins, cannot occur.
    quint32 seed = 20;
    for (char& byte : noise) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>((seed >> 24) & 0x7f);
    }
    const QString noisy = env.writeFile(album + QStringLiteral("/04.mp3"), noise);
    env.writeFile(album + QStringLiteral("/cover.jpg"), QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11));
    env.writeFile(album + QStringLiteral("/notes.txt"), "Recorded live\n");
    env.writeFile(album + QStringLiteral("/album.m3u"), "#EXTM3U\n01.wav\n");
    // Root reads any folder, so the unreadable one is tried only where it can be made.
    const bool canLock = ::geteuid() != 0;
    const QString locked = album + QStringLiteral("/Locked");
    if (canLock) {
        env.writeFile(locked + QStringLiteral("/05.wav"), "audio");
        // The permissions are put back right after the run, so that the folder can be entered and
        // removed when the environment goes.
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
    }

    const CliResult r = run({"--json", "-o", out(), album});
    if (canLock)
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(r.exitCode, 1) << "three tracks were lost " << show(r);
    // The tracks that could not be read are named one by one although their contents are no more
    // audio than the notes are; by their extensions they belong to the album. The picture, the
    // text and the playlist make the count of 3.
    QList<QJsonObject> expected{
        {{"event", "added"}, {"row", 0}, {"fileName", good}, {"fileTitle", "01.wav"}, {"duration", 2}},
        {{"event", "notAdded"}, {"fileName", text}, {"reason", "noDuration"}},
        {{"event", "notAdded"}, {"fileName", empty}, {"reason", "noDuration"}},
        {{"event", "notAdded"}, {"fileName", noisy}, {"reason", "noDuration"}},
    };
    if (canLock)
        expected.append({{"event", "notAdded"}, {"fileName", locked}, {"reason", "cannotOpen"}, {"error", "Permission denied"}});
    expected.append({{"event", "skipped"}, {"folder", album}, {"count", 3}});
    const QList<QJsonObject> events = without(r.events(), "status");
    // Strictly more than the expected events, because the finished event follows them.
    ASSERT_GT(events.size(), expected.size()) << show(r);
    EXPECT_EQ(events.mid(0, expected.size()), expected) << show(r);
    EXPECT_EQ(events.last().value("successful").toInt(), 1) << show(r);
}

TEST_F(CliProcessTest, AProbePastItsTimeIsKilledAndItsFileNotAdded)
{
    // Half a second, so the stalled probe runs out of time soon, while the fake probe of a.wav
    // answers at once and stays within it.
    storeSetting(QStringLiteral("ProbeTimeout"), QStringLiteral("0.5"));
    const QString pids = env.root() + QStringLiteral("/probe.pids");
    env.set("FAKE_MEDIAINFO_HANG_FOR", QStringLiteral("*/stalled.wav"));
    env.set("FAKE_MEDIAINFO_PIDS", pids);
    const QString stalled = source(QStringLiteral("stalled.wav"));
    const QString a = source(QStringLiteral("a.wav"));

    const CliResult r = run({"-o", out(), stalled, a});
    EXPECT_EQ(r.exitCode, 1) << show(r);
    EXPECT_EQ(r.err, "larkwave-cli: not added, timed out reading it: " + stalled.toUtf8() + "\n") << show(r);
    // The stalled file comes first in the arguments, so this row shows that adding went on after
    // its probe was given up.
    EXPECT_TRUE(r.outLines().contains(("Successful  " + a).toUtf8())) << show(r);
    QFile record(pids);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const pid_t probe = static_cast<pid_t>(record.readAll().trimmed().toLongLong());
    EXPECT_TRUE(test::waitUntil([&] { return !test::isProcessAlive(probe); })) << "the probe outlived its time";
}

class CliBlockedProbeTest : public CliProcessTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliBlockedProbeTest, OneSignalEndsAddingWhileAProbeBlocksAndNoProbeIsLeft)
{
    // No time limit to speak of: only the signal can end this wait.
    storeSetting(QStringLiteral("ProbeTimeout"), QStringLiteral("3600"));
    const QString pids = env.root() + QStringLiteral("/probe.pids");
    env.set("FAKE_MEDIAINFO_HANG_FOR", QStringLiteral("*/stalled.wav"));
    env.set("FAKE_MEDIAINFO_PIDS", pids);
    const QString a = source(QStringLiteral("a.wav"));
    const QString stalled = source(QStringLiteral("stalled.wav"));

    QProcess process;
    CliResult result;
    startCli(process, {"--json", "-o", out(), a, stalled});
    // A pid in the file means that the probe is running and blocked, so the signal cannot come too
    // early, before there is a wait to break off.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(pids).size() > 0; })) << "the probe never started";
    ::kill(static_cast<pid_t>(process.processId()), GetParam().signal);
    // The minute allowed here is far less than the hour the probe may take, so a signal that did
    // not end the wait would be reported as a hang.
    collect(process, result);

    EXPECT_EQ(result.exitCode, 130) << show(result);
    const QList<QJsonObject> events = result.events();
    ASSERT_FALSE(events.isEmpty()) << show(result);
    EXPECT_EQ(events.last().value("event").toString(), QLatin1String("finished")) << show(result);
    for (const QJsonObject& event : events)
        EXPECT_NE(event.value("fileName").toString(), stalled) << "nothing is said of the file it gave up on";
    // An upper limit and not an exact count, because the signal may come before or after the
    // encoder of a.wav has started.
    EXPECT_LE(encoderRuns(), 1) << "a.wav's alone, which started as soon as it was added";
    QFile record(pids);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const pid_t probe = static_cast<pid_t>(record.readAll().trimmed().toLongLong());
    EXPECT_TRUE(test::waitUntil([&] { return !test::isProcessAlive(probe); })) << "the probe outlived larkwave-cli";
}

INSTANTIATE_TEST_SUITE_P(Signals, CliBlockedProbeTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cases cross two things: with or without a naming template, and whether a signal or the time
// limit ends the wait for the stalled source.
struct StalledSourceCase {
    const char* name;
    QStringList layout;
    bool interrupted; // else the time limit ends the read
};

void PrintTo(const StalledSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliStalledSourceTest : public CliProcessTest, public ::testing::WithParamInterface<StalledSourceCase> {};

TEST_P(CliStalledSourceTest, ARunGivesUpOnASourceThatStalls)
{
    const StalledSourceCase& c = GetParam();
    // An hour where the signal is under test, so that the limit cannot be what ends the read; one
    // second where it is the limit that counts.
    storeSetting(QStringLiteral("ProbeTimeout"), c.interrupted ? QStringLiteral("3600") : QStringLiteral("1"));
    const QString gate = env.root() + QStringLiteral("/gate");
    env.set("FAKE_FFMPEG_SPECIAL_FOR", QStringLiteral("*/a.flac"));
    // Nine of 225 seconds are 4%, the status the loop below waits for. The encoder then holds at
    // the gate, which keeps row 0 busy while the second source is exchanged.
    env.set("FAKE_FFMPEG_SPECIAL", QStringLiteral("err size= 1kB time=00:00:09.00 bitrate=1\\r\nwait-for %1\nwrite").arg(gate));
    const QString a = source(QStringLiteral("a.flac"));
    const QString b = source(QStringLiteral("b.flac"));
    const QString c3 = source(QStringLiteral("c.flac"));

    QProcess process;
    CliResult result;
    // One lane, so the second row cannot open its source while the first is under way, and the
    // file can be replaced in that time.
    startCli(process, QStringList{"--json", "-j", "1", "-o", out()} + c.layout + QStringList{a, b, c3});
    // The second source becomes a pipe with no writer while the first is encoded, after it was
    // added: the first row starts as soon as it is added, perhaps before the others are.
    while ((!result.out.contains("\"status\":\"4%\"") || result.out.count("\"event\":\"added\"") < 3)
           && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        result.out += process.readAllStandardOutput();
    }
    // The path keeps its name and becomes a pipe. It passed the checks when it was added as a
    // regular file, so the stall is met when its row is run and not when it is added.
    ASSERT_TRUE(QFile::remove(b));
    ASSERT_EQ(::mkfifo(QFile::encodeName(b).constData(), 0600), 0);
    // Creating the gate lets the first row finish, and the lane moves on to the pipe, so it has to
    // come after the exchange above.
    QFile(gate).open(QIODevice::WriteOnly);
    const qint64 pid = process.processId();
    if (c.interrupted) {
        // Without this wait the signal might reach the first row, which is to end as Successful.
        // The program being blocked on opening a pipe shows that the second row has begun.
        ASSERT_TRUE(test::waitUntil([&] { return test::waitsToOpenAPipe(static_cast<pid_t>(pid)); })) << "the second row never read its source";
        ::kill(static_cast<pid_t>(pid), SIGINT);
    }
    collect(process, result);

    const QMap<int, QStringList> statuses = statusesByRow(result.events());
    // A row with no event reads as "-", so that a run that ended early is shown, not asserted on.
    const auto last = [&](int row) { return statuses.value(row, {QStringLiteral("-")}).constLast(); };
    EXPECT_EQ(last(0), "Successful") << show(result);
    EXPECT_EQ(last(1), "Failed") << show(result);
    QString reason;
    for (const QJsonObject& event : result.events()) {
        // Events without a row also read as row 0 or with an empty status, so both the number and
        // the status are asked for before the reason is taken.
        if (event.value("row").toInt() == 1 && event.value("status").toString() == QLatin1String("Failed"))
            reason = event.value("reason").toString();
    }
    if (c.interrupted) {
        EXPECT_EQ(result.exitCode, 130) << "one signal ends the run\n" << show(result);
        EXPECT_EQ(reason, "stopped");
        EXPECT_EQ(last(2), "") << "the row after it never starts\n" << show(result);
    } else {
        EXPECT_EQ(result.exitCode, 1) << show(result);
        EXPECT_EQ(reason, "timed out reading it");
        EXPECT_EQ(last(2), "Successful") << "the run goes on\n" << show(result);
    }
    // When interrupted, the first row alone used an encoder; otherwise the first and third did.
    // The stalled row has none in either case.
    EXPECT_EQ(encoderRuns(), c.interrupted ? 1 : 2) << "no encoder for the stalled source";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CliStalledSourceTest,
    ::testing::Values(StalledSourceCase{"TemplateInterrupted", {"--layout", "{artist}/{album}/{title}"}, true},
                      StalledSourceCase{"TemplateTimedOut", {"--layout", "{artist}/{album}/{title}"}, false},
                      StalledSourceCase{"FlatInterrupted", {}, true},
                      StalledSourceCase{"FlatTimedOut", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProcessTest, APlanOpensFoldersAsARunDoesAndRefusesWhatARunWouldRefuseUnread)
{
    const QString album = in() + QStringLiteral("/Album");
    const QString first = source(QStringLiteral("Album/01.wav"));
    const QString second = source(QStringLiteral("Album/CD2/02.flac"));
    env.writeFile(album + QStringLiteral("/cover.jpg"), QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11));
    env.writeFile(album + QStringLiteral("/notes.txt"), "Recorded live\n");
    env.writeFile(album + QStringLiteral("/.hidden.wav"), "audio");
    const QString fifo = in() + QStringLiteral("/fifo.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const CliResult r = run({"--plan", "-o", out(), QStringLiteral("Album"), fifo});
    // The code is 1 because of the pipe, which was given by name. The two files skipped inside the
    // folder would not have changed it.
    EXPECT_EQ(r.exitCode, 1) << show(r);
    const QList<QByteArray> lines = r.outLines();
    ASSERT_EQ(lines.size(), 2) << show(r);
    // A record names the folder its file was added through, besides the file itself, so the row
    // keeps that knowledge when the line is run alone.
    EXPECT_TRUE(lines.at(0).endsWith(" --added-folder " + album.toUtf8() + " -- " + first.toUtf8())) << show(r);
    EXPECT_TRUE(lines.at(1).endsWith(" --added-folder " + album.toUtf8() + " -- " + second.toUtf8())) << show(r);
    // The two files counted are the picture and the notes. The hidden WAV is missing from the
    // number, just as in a real run.
    EXPECT_EQ(r.err, "larkwave-cli: not added, not a regular file: " + fifo.toUtf8()
                         + "\nlarkwave-cli: skipped 2 files that are not audio or video in " + album.toUtf8() + "\n");
    EXPECT_FALSE(QFileInfo::exists(out()));
}

// A way of losing standard output, and whether the MP3 is still expected. The last member is true
// unless a case says otherwise, and a plan does, as it converts nothing.
struct LostOutputCase {
    const char* name;
    QStringList options;
    bool closed; // standard output closed, else /dev/full
    const char* error;
    bool converts = true;
};

void PrintTo(const LostOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliLostOutputTest : public CliProcessTest, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(CliLostOutputTest, OutputThatCouldNotBeWrittenIsSaidAndExitsOneWhileTheConversionGoesOn)
{
    const QString a = source(QStringLiteral("a.wav"));
    QProcess process;
    // startCli() is not used, because standard output has to be set up first. Writing to /dev/full
    // fails with "No space left on device", and writing to a closed descriptor with "Bad file
    // descriptor", which is where the expected texts come from.
    if (GetParam().closed)
        process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    else
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.setProgram(test::binaryPath(QStringLiteral("larkwave-cli")));
    process.setArguments(GetParam().options + QStringList{"-o", out(), a});
    process.start();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    // The whole of standard error is compared, so the loss has to be reported once, however many
    // lines were lost.
    EXPECT_EQ(err, QByteArray("larkwave-cli: some of the output could not be written to standard output: ")
                       + GetParam().error + "\n");
    EXPECT_EQ(QFileInfo::exists(out() + QStringLiteral("/a.mp3")), GetParam().converts) << "the conversion itself went on";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CliLostOutputTest,
    ::testing::Values(LostOutputCase{"JsonToAFullDisk", {"--json"}, false, "No space left on device"},
                      LostOutputCase{"LinesToAFullDisk", {}, false, "No space left on device"},
                      LostOutputCase{"JsonWithTheDescriptorClosed", {"--json"}, true, "Bad file descriptor"},
                      LostOutputCase{"APlanToAFullDisk", {"--plan"}, false, "No space left on device", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliRealToolsTest, APlanWithOddNamesRunByDashFromItsStandardInputWritesEveryFile)
{
    // Each name tries another part of the quoting: a newline, a tab with an escape character, both
    // kinds of quotes with a dollar sign. The last is plain, and would be missing if an earlier
    // command had disturbed the ones after it.
    const QStringList names{"one.wav", "two\nlines.wav", "tab\tand esc\x1b.wav", "it's \"three\" $HOME.wav", "five.wav"};
    for (const QString& name : names)
        tone(name, QStringLiteral("sine=frequency=440:duration=1:sample_rate=8000"));
    const CliResult plan = run(QStringList{"--plan", "-o", out()} + names);
    ASSERT_EQ(plan.exitCode, 0) << show(plan);
    const QString planFile = env.root() + QStringLiteral("/plan");
    // Written as the raw bytes the program printed, since decoding them on the way could change
    // the odd names.
    env.writeFile(planFile, plan.out);
    QDir().mkpath(out());

    // The shell reads the plan from its standard input, which every ffmpeg of the plan shares:
    // one that read it would eat the commands after its own.
    QProcess dash;
    dash.setStandardInputFile(planFile);
    dash.setProcessChannelMode(QProcess::MergedChannels);
    dash.start(QStringLiteral("dash"), QStringList{});
    ASSERT_TRUE(dash.waitForFinished(120000));
    EXPECT_EQ(dash.exitCode(), 0) << dash.readAll().toStdString();
    QStringList expected;
    // The results keep the newline, the tab and the escape character in their names. Replacing
    // them is for display; the files are named as their sources are.
    for (const QString& name : names)
        expected << QString(name).replace(QStringLiteral(".wav"), QStringLiteral(".mp3"));
    expected.sort();
    EXPECT_EQ(everything(), expected);
    for (const QString& name : expected)
        EXPECT_TRUE(decodesCleanly(out() + QLatin1Char('/') + name)) << name.toStdString();
}

TEST_F(CliRealToolsTest, ASourceThatEndsShortOfItsDurationConvertsWithAWarning)
{
    // Two minutes at a constant bitrate, whose frame table says two minutes, cut after a third and
    // a little: the tools time it from the table, the encoder finds forty seconds of sound (and
    // reports whole seconds).
    const QString full = env.root() + QStringLiteral("/full.mp3");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=120:sample_rate=44100",
                  "-c:a", "libmp3lame", "-b:a", "128k", full});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
    QFile whole(full);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // 405/1200 of the bytes are 33.75% of the file. At a constant bitrate that is about 40.5 of
    // the 120 seconds, so the warning reads 0:40 and not the next whole second.
    const QString cut = env.writeFile(in() + QStringLiteral("/cut.mp3"), bytes.left(bytes.size() * 405 / 1200));
    const QString intact = env.writeFile(in() + QStringLiteral("/intact.mp3"), bytes);

    const CliResult r = run({"--json", "-o", out(), cut, intact});
    EXPECT_EQ(r.exitCode, 0) << "still a success " << show(r);
    const QList<QJsonObject> events = r.events();
    ASSERT_FALSE(events.isEmpty()) << show(r);
    // The cut file is still listed with 120 seconds, the figure from its frame table. The gap
    // between that and what the encoder finds is what brings up the warning.
    EXPECT_EQ(events.at(0).value("duration").toInt(), 120) << show(r);
    const QJsonArray rows = events.last().value("rows").toArray();
    ASSERT_EQ(rows.size(), 2) << show(r);
    EXPECT_EQ(rows.at(0).toObject(), QJsonObject({{"fileName", cut}, {"status", "Successful"},
                                                  {"warning", "the source ended at 0:40 of 2:00"}}));
    // The intact copy has no warning key, so an ordinary difference between the table and the
    // encoder's last report does not count as a source that ended early.
    EXPECT_EQ(rows.at(1).toObject(), QJsonObject({{"fileName", intact}, {"status", "Successful"}}));

    const CliResult human = run({"-o", out(), cut});
    EXPECT_TRUE(human.outLines().contains(("Successful  " + cut + ": the source ended at 0:40 of 2:00").toUtf8()))
        << show(human);
}

} // namespace

namespace {

// A library kept as MP3s: trees, re-runs that skip what is up to date, files replaced.
class CliCollectionTest : public CliRealToolsTest {
protected:
    QString outFile(const QString& name) const { return out() + QLatin1Char('/') + name; }

    // Lists all files below the output folder by their relative path, hidden ones too, sorted so
    // that lists can be compared. The added 1 drops the slash after the folder's name.
    QStringList outputs() const
    {
        QStringList files;
        QDirIterator it(out(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(out().size() + 1);
        files.sort();
        return files;
    }

    // Every tool in the bundle becomes one that notes it was started and fails.
    QString toolsThatTell()
    {
        // The tools write to this file when started, so a test that expects none of them asks
        // whether the file exists. Each also exits with 1, so a run that relied on one would not
        // pass as a success.
        const QString started = env.root() + QStringLiteral("/started");
        const QString script = env.writeFile(env.root() + QStringLiteral("/tell"),
                                             "#!/bin/sh\necho \"$0\" >>'" + started.toUtf8() + "'\nexit 1\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* tool : {"ffmpeg", "mediainfo", "ffprobe"})
            env.linkTool(QLatin1String(tool), script);
        return started;
    }

    static void setModified(const QString& path, const QDateTime& time)
    {
        // Setting a file's time goes through an open file in Qt. Opening for reading and writing
        // leaves the contents alone, where opening for writing alone would empty them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A missing file gives a text of its own, so it is not mistaken for an empty one in a
        // comparison or a failure message.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
};

TEST_F(CliCollectionTest, ATreeKeepsItsPlacesAndARerunSkipsWhatIsUpToDateStartingNothing)
{
    // Two albums with equal track names, and a file given by itself.
    const QString first = tone(QStringLiteral("Library/Björk/Debut/01.wav"));
    ASSERT_TRUE(QDir().mkpath(in() + "/Library/Björk/Post"));
    ASSERT_TRUE(QFile::copy(first, in() + "/Library/Björk/Post/01.wav"));
    tone(QStringLiteral("single.wav"));
    // The tree begins below the folder that was given, so "Library" is not part of the names, and
    // a file given by itself lands at the top. The two 01.mp3 stay apart by their folders and need
    // no numbers.
    const QStringList tree{"Björk/Debut/01.mp3", "Björk/Post/01.mp3", "single.mp3"};

    const CliResult converted = run({"--layout", "tree", "-o", out(), "Library", "single.wav"});
    EXPECT_EQ(converted.exitCode, 0) << show(converted);
    EXPECT_EQ(outputs(), tree);

    // The times after the first run serve both ways: the skipping run must leave them equal, the
    // replacing run must make them later.
    QMap<QString, QDateTime> written;
    for (const QString& name : tree)
        written[name] = QFileInfo(outFile(name)).lastModified();
    const QString started = toolsThatTell();
    // Every tool in the bundle now fails, so this run can only succeed if it settles the three
    // rows without a probe or an encoder.
    const CliResult rerun = run({"--layout", "tree", "--existing", "skip", "--json", "-o", out(), "Library", "single.wav"});
    EXPECT_EQ(rerun.exitCode, 0) << show(rerun);
    EXPECT_FALSE(QFileInfo::exists(started)) << "no tool was started: " << contents(started).toStdString();
    const QJsonObject finished = rerun.events().value(rerun.events().size() - 1);
    EXPECT_EQ(finished.value("skipped").toInt(), 3) << show(rerun);
    EXPECT_EQ(finished.value("successful").toInt(), 0);
    for (const QJsonValue& row : finished.value("rows").toArray()) {
        EXPECT_EQ(row.toObject().value("status").toString(), "Skipped");
        EXPECT_EQ(row.toObject().value("reason").toString(), "already converted");
    }
    EXPECT_EQ(outputs(), tree);
    for (const QString& name : tree)
        EXPECT_EQ(QFileInfo(outFile(name)).lastModified(), written[name]) << "untouched: " << name.toStdString();

    // One source edited since: converted again in place of its old output, the rest skipped.
    env.useRealTools();
    env.useRealTool(QStringLiteral("ffprobe"));
    // Written anew with another frequency, so the source has both a later time and different
    // audio, and a skip on either ground would be wrong.
    tone(QStringLiteral("Library/Björk/Post/01.wav"), QStringLiteral("sine=frequency=660:duration=4:sample_rate=44100"));
    const CliResult newer = run({"--layout", "tree", "--existing", "skip", "-o", out(), "Library", "single.wav"});
    EXPECT_EQ(newer.exitCode, 0) << show(newer);
    EXPECT_TRUE(newer.outLines().contains(("Successful  " + in() + "/Library/Björk/Post/01.wav").toUtf8())) << show(newer);
    EXPECT_TRUE(newer.out.contains("Finished: 1 Successful, 0 Failed, 2 Skipped")) << show(newer);
    // The list of names is unchanged, so the new conversion took the place of its old file and did
    // not become 01 (1).mp3.
    EXPECT_EQ(outputs(), tree) << "no second file";
    EXPECT_TRUE(decodesCleanly(outFile("Björk/Post/01.mp3")));

    const CliResult replaced = run({"--layout", "tree", "--existing", "replace", "-o", out(), "Library", "single.wav"});
    EXPECT_EQ(replaced.exitCode, 0) << show(replaced);
    EXPECT_TRUE(replaced.out.contains("Finished: 3 Successful, 0 Failed")) << show(replaced);
    EXPECT_EQ(outputs(), tree) << "no numbered copies";
    for (const QString& name : tree)
        EXPECT_GT(QFileInfo(outFile(name)).lastModified(), written[name]) << "written again: " << name.toStdString();
}

TEST_F(CliCollectionTest, AStoppedReplaceLeavesTheOldFileAsItWas)
{
    ASSERT_TRUE(QDir().mkpath(out()));
    env.writeFile(outFile("long.mp3"), "the old conversion");
    QProcess process;
    // The helper returns while the hidden partial file is growing, so the signal comes before the
    // new file could take the old one's place.
    const pid_t encoder = startWritingEncoder(process, {"--existing", "replace"});
    ASSERT_GT(encoder, 0);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    CliResult result;
    collect(process, result);
    EXPECT_EQ(result.exitCode, 130) << show(result);
    EXPECT_EQ(outputs(), QStringList{"long.mp3"}) << "the partial file removed, nothing numbered";
    EXPECT_EQ(contents(outFile("long.mp3")), "the old conversion");
}

TEST_F(CliCollectionTest, APlanWritesTheTreeARunWritesAndLeavesOutWhatWouldBeSkipped)
{
    tone(QStringLiteral("Library/A/Album/01.wav"));
    tone(QStringLiteral("Library/B/Album/01.wav"));
    // This text is no MP3 and was written after the source, and the file still counts as up to
    // date for a run that skips. That is why its row is missing from the plan.
    env.writeFile(outFile("A/Album/01.mp3"), "up to date");

    const CliResult plan = run({"--plan", "--layout", "tree", "--existing", "skip", "-o", out(), "Library"});
    EXPECT_EQ(plan.exitCode, 0) << show(plan);
    const QList<QByteArray> lines = plan.outLines();
    ASSERT_EQ(lines.size(), 1) << show(plan);
    EXPECT_TRUE(lines.at(0).contains(" --target " + out().toUtf8() + "/B/Album/01.mp3 ")) << show(plan);
    EXPECT_EQ(outputs(), QStringList{"A/Album/01.mp3"}) << "the plan itself makes nothing";

    QProcess shell;
    // The record is run as it was printed. Its target lies in a folder that does not exist yet, so
    // it also has to make that folder, as a run would.
    shell.start(QStringLiteral("/bin/sh"), {"-c", QString::fromUtf8(lines.at(0))});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(outputs(), QStringList({"A/Album/01.mp3", "B/Album/01.mp3"}));
    EXPECT_TRUE(decodesCleanly(outFile("B/Album/01.mp3")));
}

TEST_F(CliCollectionTest, ATemplateNamesTheFilesFromTheirTagsSafelyAndFallsBackWithoutThem)
{
    // Two albums whose files have equal names, tags in several scripts, a title with "/" and ":".
    const auto tagged = [&](const QString& name, const QStringList& tags) {
        const QString path = in() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QStringList arguments{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1"};
        for (const QString& tag : tags)
            arguments << "-metadata" << tag;
        QProcess ffmpeg;
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")), arguments << path);
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    };
    // The tags cover the cases one by one: a track given as 1/11 becomes 01, a missing album
    // artist is filled from the artist, and the last file has no tags at all.
    tagged("Library/a/01.flac", {"ALBUMARTIST=Björk", "ARTIST=Björk", "ALBUM=Debut", "TITLE=Human Behaviour",
                                 "TRACKNUMBER=1/11"});
    tagged("Library/b/01.flac", {"ARTIST=坂本龍一", "ALBUM=async", "TITLE=andata: 1/2", "TRACKNUMBER=3"});
    tagged("Library/c/01.flac", {});

    const CliResult r = run({"--layout", "{albumartist}/{album}/{track:02} {title}", "-o", out(), "Library"});
    EXPECT_EQ(r.exitCode, 0) << show(r);
    // The slash and the colon of "andata: 1/2" each become an underscore, or the slash would have
    // split the name into a folder and a file. The file without tags goes under the two Unknown
    // folders.
    EXPECT_EQ(outputs(), QStringList({"Björk/Debut/01 Human Behaviour.mp3", "Unknown Artist/Unknown Album/01.mp3",
                                      "坂本龍一/async/03 andata_ 1_2.mp3"}));
    EXPECT_TRUE(decodesCleanly(outFile("坂本龍一/async/03 andata_ 1_2.mp3")));
}

TEST_F(CliCollectionTest, DiscsAreNamedOnlyForAlbumsOfSeveralAndACompilationIsVariousArtists)
{
    const auto tagged = [&](const QString& name, const QStringList& tags) {
        const QString path = in() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QStringList arguments{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1"};
        for (const QString& tag : tags)
            arguments << "-metadata" << tag;
        QProcess ffmpeg;
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")), arguments << path);
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    };
    // Two discs in folders of their own, neither saying how many there are.
    tagged("Library/Set/CD1/01.flac", {"ARTIST=A", "ALBUM=Set", "DISCNUMBER=1", "TRACKNUMBER=1", "TITLE=Intro"});
    tagged("Library/Set/CD2/01.flac", {"ARTIST=A", "ALBUM=Set", "DISCNUMBER=2", "TRACKNUMBER=1", "TITLE=Intro"});
    tagged("Library/One/01.flac", {"ARTIST=B", "ALBUM=One", "DISCNUMBER=1", "TRACKNUMBER=1", "TITLE=Intro"});
    tagged("Library/Hits/01.flac", {"ARTIST=C", "ALBUM=Hits", "COMPILATION=1", "TRACKNUMBER=4", "TITLE=Song"});
    tagged("Library/Hits/02.flac", {"ARTIST=D", "ALBUM=Hits", "COMPILATION=1", "TRACKNUMBER=5", "TITLE=Other"});

    // The part in square brackets appears only where the disc matters. One has DISCNUMBER=1 as
    // well, but no second disc, so its track is named without it, while the two discs of Set get
    // 1- and 2-.
    const QString layout = QStringLiteral("{albumartist}/{album}/[{disc}-]{track:02} {title}");
    const QStringList expected{"A/Set/1-01 Intro.mp3", "A/Set/2-01 Intro.mp3", "B/One/01 Intro.mp3",
                               "Various Artists/Hits/04 Song.mp3", "Various Artists/Hits/05 Other.mp3"};
    // A plan has to come to the same names, so it too must know all the tracks before it can print
    // the first one.
    const CliResult plan = run({"--plan", "--layout", layout, "-o", out(), "Library"});
    ASSERT_EQ(plan.exitCode, 0) << show(plan);
    for (const QString& name : expected)
        EXPECT_TRUE(plan.out.contains(name.toUtf8())) << name.toStdString() << "\n" << plan.out.toStdString();

    const CliResult r = run({"--layout", layout, "-j", "2", "-o", out(), "Library"});
    EXPECT_EQ(r.exitCode, 0) << show(r);
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(outputs(), sorted);
}

} // namespace

namespace {

// What a folder's watchers (music servers, taggers, sync tools) are told of its files.
class FolderWatch {
public:
    // Non-blocking, so that changes() can read until nothing is left and return, where a blocking
    // descriptor would wait for an event that a passing test never has.
    explicit FolderWatch(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(fd_, 0);
        // The watch covers the files directly in the folder, not those in folders below it, so the
        // tests keep their sources at one level.
        EXPECT_GE(::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB),
                  0);
    }
    ~FolderWatch() { ::close(fd_); }
    // The object owns its descriptor and closes it once; a copy would close the same number a
    // second time, when it may belong to something else.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // "CLOSE_WRITE a.flac" and the like, for what happened since the watch began.
    QStringList changes() const
    {
        QStringList seen;
        // The buffer is read as inotify_event records, so it needs their alignment, which a plain
        // array of char does not promise.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return seen;
            // Records differ in length: a fixed part, then len bytes for the name. One read may
            // bring several, so the position moves by both parts together until all n bytes are
            // used.
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = QString::fromUtf8(event->len ? event->name : "");
                // The kinds are bits in one mask, so they are tested one after another and a
                // record with two of them gives two entries.
                if (event->mask & IN_CLOSE_WRITE)
                    seen << "CLOSE_WRITE " + name;
                if (event->mask & IN_MODIFY)
                    seen << "MODIFY " + name;
                if (event->mask & IN_ATTRIB)
                    seen << "ATTRIB " + name;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
};

class CliSourceTest : public CliCollectionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliSourceTest, SourcesAreOnlyReadEvenWhenTheirTagsNameTheOutput)
{
    // A template reads the tags twice: for the name and for the tag.
    const QString flac = tone(QStringLiteral("Album/01.flac"));
    const QString wav = tone(QStringLiteral("Album/02.wav"));
    const QString mp3 = tone(QStringLiteral("Album/03.mp3"));
    // Made read-only before the watch begins, since changing the mode would itself be reported as
    // ATTRIB. For an ordinary user it also makes an attempt to open a source for writing fail.
    for (const QString& path : {flac, wav, mp3})
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const FolderWatch watch(in() + QStringLiteral("/Album"));

    const CliResult r = run({"--engine", GetParam(), "--layout", "{album}/{name}", "-o", out(), "Album"});
    EXPECT_EQ(r.exitCode, 0) << "a source that may not be written converts " << show(r);
    // None of the sources has an album tag, so {album} gives "Unknown Album" and {name} the name
    // of the source, and the three do not collide.
    EXPECT_EQ(outputs(), QStringList({"Unknown Album/01.mp3", "Unknown Album/02.mp3", "Unknown Album/03.mp3"}));
    EXPECT_EQ(watch.changes(), QStringList()) << "no source was opened for writing";
}

INSTANTIATE_TEST_SUITE_P(Engines, CliSourceTest, ::testing::Values("ffmpeg", "builtin"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace

namespace {

// Runs cut short by a kill -9 and runs that overlap, over a small library kept as a tree.
class CliResumeTest : public CliCollectionTest {
protected:
    // Ten minutes a track, a second or so to encode: long enough to be caught at work.
    const QStringList tracks{"A/01.flac", "A/02.flac", "B/01.flac", "B/02.flac"};
    // In the same order as the tracks and already sorted, so it can be compared directly with
    // outputs().
    const QStringList tree{"A/01.mp3", "A/02.mp3", "B/01.mp3", "B/02.mp3"};

    void SetUp() override
    {
        CliCollectionTest::SetUp();
        const QString first = tone(QStringLiteral("Library/") + tracks.first(),
                                   QStringLiteral("sine=duration=600:sample_rate=8000"));
        // Encoding the long tone once and copying it keeps the set-up short. The four tracks
        // therefore hold the same sound and differ only in their paths.
        for (const QString& track : tracks.mid(1)) {
            QDir().mkpath(QFileInfo(in() + "/Library/" + track).absolutePath());
            ASSERT_TRUE(QFile::copy(first, in() + "/Library/" + track));
        }
    }

    // The same options serve the run that is killed and the one that follows, so the second has
    // nothing but the files in the folder to learn from.
    QStringList skipRun() const { return {"--layout", "tree", "--existing", "skip", "--json", "-o", out(), "Library"}; }

    // The files below the output folder: finished ones, and partial ones with something in them.
    int finished() const { return static_cast<int>(outputs().filter(QRegularExpression("(^|/)[^.][^/]*\\.mp3$")).size()); }
    // Empty partial files are left out, as one may exist before its encoder has written. With a
    // size above 0, the conversion is known to be under way.
    int writing() const
    {
        int count = 0;
        for (const QString& name : outputs())
            count += name.endsWith(".part") && QFileInfo(outFile(name)).size() > 0 ? 1 : 0;
        return count;
    }

    void expectEveryTrackOnceAndWhole()
    {
        EXPECT_EQ(outputs(), tree) << "every track under its own plain name, nothing hidden left";
        for (const QString& name : tree) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(decodesCleanly(outFile(name)));
            // Ten minutes are 600000 milliseconds, and a second's tolerance is far less than what
            // a file cut off in mid-work would lack.
            EXPECT_NEAR(describe(outFile(name)).section(QLatin1Char('|'), 4, 4).toDouble(), 600000, 1000);
        }
    }

    // Counts rows in the last event, which is the finished event of a completed run. With no
    // events at all it gives 0, since value() then returns an empty object.
    static int count(const CliResult& r, const char* status)
    {
        int n = 0;
        for (const QJsonValue& row : r.events().value(r.events().size() - 1).value("rows").toArray())
            n += row.toObject().value("status").toString() == QLatin1String(status) ? 1 : 0;
        return n;
    }
};

TEST_F(CliResumeTest, ARunKilledAtAnyMomentIsTakenUpByTheNextWithNothingLeftBehind)
{
    // A moment is described by what lies in the output folder: how many tracks are finished and
    // how many partial files have something in them. The number of lanes decides whether two can
    // be written at once.
    const struct {
        const char* moment;
        const char* jobs;
        int finishedBefore;
        int writingAtOnce;
    } moments[] = {
        {"while the first track is written", "1", 0, 1},
        {"after the first track, while the second is written", "1", 1, 1},
        {"while two tracks are written at once", "2", 0, 2},
        // One lane: two lanes write the last two tracks side by side and end them together.
        {"with one track left to write", "1", 3, 1},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.moment);
        QDir(out()).removeRecursively();
        QProcess killed;
        startCli(killed, QStringList{"-j", m.jobs} + skipRun());
        // The result is kept and not asserted yet, so that the run is killed and gone in any case
        // before the test can stop.
        const bool caught = test::waitUntil(
            [&] { return finished() >= m.finishedBefore && writing() >= m.writingAtOnce; }, std::chrono::seconds(120));
        killed.kill();
        killed.waitForFinished(60000);
        ASSERT_EQ(killed.state(), QProcess::NotRunning);
        ASSERT_TRUE(caught) << "never caught the run at that moment: " << outputs().join(' ').toStdString();

        const CliResult rerun = run(skipRun());
        EXPECT_EQ(rerun.exitCode, 0) << show(rerun);
        // How many rows were skipped depends on how far the killed run had come by then, so the
        // sum is checked: all four tracks are either finished from before or converted now.
        EXPECT_EQ(count(rerun, "Successful") + count(rerun, "Skipped"), 4) << show(rerun);
        expectEveryTrackOnceAndWhole();
    }
}

TEST_F(CliResumeTest, TwoSkipRunsAtOnceWriteEachTrackOnce)
{
    QProcess first;
    startCli(first, skipRun());
    // The second run starts when the first is writing a track, so it is sure to meet one that is
    // neither missing nor finished.
    ASSERT_TRUE(test::waitUntil([&] { return writing() >= 1; }, std::chrono::seconds(120)));
    QProcess second;
    startCli(second, skipRun());
    CliResult one;
    CliResult two;
    collect(first, one);
    collect(second, two);
    EXPECT_EQ(one.exitCode, 0) << show(one);
    EXPECT_EQ(two.exitCode, 0) << show(two);
    // Which run converts which track depends on timing. Taken together they must come to four
    // conversions and four skips, as two runs over four tracks have eight rows.
    EXPECT_EQ(count(one, "Successful") + count(two, "Successful"), 4)
        << "each track converted by one run, skipped by the other\n" << show(one) << show(two);
    EXPECT_EQ(count(one, "Skipped") + count(two, "Skipped"), 4);
    expectEveryTrackOnceAndWhole();
}

// A mirror brought up to date run after run: each MP3's provenance says whose it is and what it
// was made from.
class CliMirrorTest : public CliCollectionTest {
protected:
    // ffmpeg becomes a tool that notes it was started and fails; mediainfo stays, to add files.
    QString encoderThatTells()
    {
        const QString started = env.root() + QStringLiteral("/encoders");
        const QString script = env.writeFile(env.root() + QStringLiteral("/tell-ffmpeg"),
                                             "#!/bin/sh\necho \"$0\" >>'" + started.toUtf8() + "'\nexit 1\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.linkTool(QStringLiteral("ffmpeg"), script);
        return started;
    }

    // Tags a source with mutagen, as a tagger would; with keepTime, its modification time is set
    // back as Picard's "preserve timestamps" does.
    void tag(const QString& path, const QJsonObject& tags, bool keepTime = false)
    {
        // Read before mutagen saves the file, because saving sets a new time. With keepTime the
        // old one is put back, and a tag change can then no longer be told from the time.
        const QDateTime before = QFileInfo(path).lastModified();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {"-c",
                      "import json, sys\nfrom mutagen.flac import FLAC\nf = FLAC(sys.argv[1])\n"
                      "for k, v in json.loads(sys.argv[2]).items(): f[k] = v\nf.save()\n",
                      path, QString::fromUtf8(QJsonDocument(tags).toJson(QJsonDocument::Compact))});
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        if (keepTime)
            setModified(path, before);
    }

    static encoding::Provenance provenanceOf(const QString& mp3)
    {
        const encoding::ProvenanceRead read = encoding::readProvenance(mp3);
        EXPECT_EQ(read.kind, encoding::ProvenanceRead::Kind::Found) << mp3.toStdString();
        return read.provenance;
    }

    // What follows the MP3's tag: the encoder's frames.
    static QByteArray audioOf(const QString& mp3)
    {
        const QByteArray bytes = contents(mp3);
        // The first ten bytes are the ID3v2 header, which holds the tag's length, so they are
        // enough to find where the audio begins.
        return bytes.mid(encoding::id3TagSize(bytes.left(10)));
    }

    // A frame's first text, as mutagen reads it: "TIT2", "TXXX:REPLAYGAIN_TRACK_GAIN".
    static QString frameOf(const QString& mp3, const QString& frame)
    {
        // Read with mutagen and not with the program's own reader, so a tag written wrongly and
        // read back by the same mistake would not pass. A frame that is absent gives an empty
        // text.
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {"-c", "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                            "print(t[sys.argv[2]].text[0] if sys.argv[2] in t else '')",
                      mp3, frame});
        EXPECT_TRUE(python.waitForFinished(60000));
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    }

    // The statuses of the last event, in row order. Comparing the whole list also checks how many
    // rows the run had.
    static QStringList statuses(const CliResult& r)
    {
        QStringList all;
        for (const QJsonValue& row : r.events().value(r.events().size() - 1).value("rows").toArray())
            all << row.toObject().value("status").toString();
        return all;
    }
};

TEST_F(CliMirrorTest, TwoDiscsWhoseTracksShareANameKeepTheirOwnFilesRunAfterRun)
{
    const struct {
        const char* layout;
        QStringList files; // disc 1's, then disc 2's
    } layouts[] = {
        {"flat", {"01 Intro.mp3", "01 Intro (1).mp3"}},
        {"{album}/{title}", {"Album/Intro.mp3", "Album/Intro (1).mp3"}},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.layout);
        QDir(out()).removeRecursively();
        QDir(in()).removeRecursively();
        const QString disc1 = tone(QStringLiteral("CD1/01 Intro.flac"));
        // Another frequency gives disc 2 audio of its own. Name, title and album are the same on
        // both discs, so the source path and the audio are what tell them apart.
        const QString disc2 = tone(QStringLiteral("CD2/01 Intro.flac"), QStringLiteral("sine=frequency=660:duration=4"));
        for (const QString& disc : {disc1, disc2})
            tag(disc, {{"ALBUM", "Album"}, {"TITLE", "Intro"}});
        const QStringList mirror{"--existing", "skip", "--layout", QString::fromLatin1(l.layout), "--json", "-o", out()};
        const CliResult first = run(mirror + QStringList{"CD1", "CD2"});
        ASSERT_EQ(first.exitCode, 0) << show(first);
        QStringList files = l.files;
        files.sort();
        ASSERT_EQ(outputs(), files);
        const QString one = outFile(l.files.at(0));
        const QString two = outFile(l.files.at(1));
        EXPECT_EQ(provenanceOf(one).sourcePath, disc1);
        EXPECT_EQ(provenanceOf(two).sourcePath, disc2);
        // Kept to show at the end that the runs over disc 2 never wrote to disc 1's file, which
        // carries the plain name that disc 2 would also want.
        const QByteArray disc1Mp3 = contents(one);

        // Disc 2 touched, then run alone: its own file is found under its numbered name.
        setModified(disc2, QDateTime::currentDateTime().addSecs(60));
        const CliResult touched = run(mirror + QStringList{"CD2"});
        // The source is now newer than its MP3, yet the row is skipped: its audio and tags are the
        // same, so a later time alone does not lead to a new conversion.
        EXPECT_EQ(statuses(touched), QStringList{"Skipped"}) << show(touched);
        EXPECT_EQ(outputs(), files);

        // Disc 2 made anew: converted again under its own name; disc 1 never touched.
        tone(QStringLiteral("CD2/01 Intro.flac"), QStringLiteral("sine=frequency=880:duration=4"));
        tag(disc2, {{"ALBUM", "Album"}, {"TITLE", "Intro"}});
        const CliResult changed = run(mirror + QStringList{"CD2"});
        EXPECT_EQ(statuses(changed), QStringList{"Successful"}) << show(changed);
        EXPECT_EQ(outputs(), files) << "no third file";
        EXPECT_EQ(contents(one), disc1Mp3) << "disc 1 intact";
        // The digest stored in the MP3 equals that of the new source, so the file was really made
        // from it and is not the old one with its time moved on.
        EXPECT_EQ(provenanceOf(two).audioDigest, encoding::audioDigest(disc2));
    }
}

TEST_F(CliMirrorTest, ARenamedAlbumIsMovedAndTagsFixedWithOrWithoutTheirTimeKeptAreWrittenInPlaceNeitherEncoded)
{
    tone(QStringLiteral("Library/Album/01.flac"));
    tone(QStringLiteral("Library/Album/02.flac"), QStringLiteral("sine=frequency=550:duration=4"));
    const QStringList mirror{"--existing", "skip", "--layout", "tree", "--json", "-o", out(), "Library"};
    ASSERT_EQ(run(mirror).exitCode, 0);
    const QByteArray audio = audioOf(outFile("Album/01.mp3"));

    // The sources themselves are unchanged and only their folder has a new name, so the MP3s have
    // to be recognised by what their provenance says of the audio.
    ASSERT_TRUE(QDir(in() + "/Library").rename("Album", "Album Renamed"));
    const CliResult plan = run(QStringList{"--plan"} + mirror);
    ASSERT_EQ(plan.outLines().size(), 2) << show(plan);
    for (const QByteArray& line : plan.outLines())
        EXPECT_TRUE(line.contains(" --from " + outFile("Album/0").toUtf8())) << "its record moves it too: " << line.toStdString();
    // Installed after the plan and before the real run. ffmpeg alone is replaced, because adding
    // files under their new paths still needs their durations.
    const QString encoders = encoderThatTells();
    const CliResult renamed = run(mirror);
    EXPECT_EQ(renamed.exitCode, 0) << show(renamed);
    EXPECT_EQ(statuses(renamed), (QStringList{"Moved", "Moved"})) << show(renamed);
    EXPECT_EQ(renamed.events().last().value("moved").toInt(), 2);
    EXPECT_EQ(outputs(), (QStringList{"Album Renamed/01.mp3", "Album Renamed/02.mp3"})) << "the old folder went";
    EXPECT_EQ(provenanceOf(outFile("Album Renamed/01.mp3")).sourcePath, in() + "/Library/Album Renamed/01.flac");
    // The bytes after the tag are compared, since the tag itself had to change: it now names the
    // new source path.
    EXPECT_EQ(audioOf(outFile("Album Renamed/01.mp3")), audio) << "moved, not encoded";
    EXPECT_FALSE(QFileInfo::exists(encoders)) << "no encoder started";

    // A tag fixed, the file's time set back, and another fixed as taggers mostly do: nothing at
    // all is started, not even a probe.
    const QString gain = frameOf(outFile("Album Renamed/01.mp3"), "TXXX:REPLAYGAIN_TRACK_GAIN");
    EXPECT_FALSE(gain.isEmpty()) << "measured when it was encoded";
    tag(in() + "/Library/Album Renamed/01.flac", {{"TITLE", "Fixed Title"}}, true);
    // This one keeps the new time that saving gave it. Between the two files, both ways a tag
    // change can reach a mirror are covered: with a changed time and without.
    tag(in() + "/Library/Album Renamed/02.flac", {{"TITLE", "Second Fixed"}});
    const QString started = toolsThatTell();
    const CliResult fixed = run(mirror);
    EXPECT_EQ(fixed.exitCode, 0) << show(fixed);
    EXPECT_EQ(statuses(fixed), (QStringList{"Tags updated", "Tags updated"})) << show(fixed);
    EXPECT_EQ(fixed.events().last().value("tagsUpdated").toInt(), 2);
    EXPECT_EQ(frameOf(outFile("Album Renamed/01.mp3"), "TIT2"), "Fixed Title");
    EXPECT_EQ(frameOf(outFile("Album Renamed/02.mp3"), "TIT2"), "Second Fixed");
    EXPECT_EQ(frameOf(outFile("Album Renamed/01.mp3"), "TXXX:REPLAYGAIN_TRACK_GAIN"), gain)
        << "the gain of the audio it still has";
    // A new title may change the size of the tag, and audioOf() begins after the tag whatever its
    // size, so equal bytes mean the frames were not touched.
    EXPECT_EQ(audioOf(outFile("Album Renamed/01.mp3")), audio) << "the audio byte for byte";
    EXPECT_EQ(outputs(), (QStringList{"Album Renamed/01.mp3", "Album Renamed/02.mp3"}));
    EXPECT_FALSE(QFileInfo::exists(started)) << contents(started).toStdString();
}

TEST_F(CliMirrorTest, APlansRecordsAndShardsMoveAndReplaceTheRowsOwnMp3sAsALocalRunDoes)
{
    const QString one = tone(QStringLiteral("Library/Album/01.flac"));
    const QString two = tone(QStringLiteral("Library/Album/02.flac"), QStringLiteral("sine=frequency=550:duration=4"));
    const QString three = tone(QStringLiteral("Library/Album/03.flac"), QStringLiteral("sine=frequency=660:duration=4"));
    tag(one, {{"ALBUM", "Album"}, {"TITLE", "One"}});
    tag(two, {{"ALBUM", "Album"}, {"TITLE", "Two"}});
    tag(three, {{"ALBUM", "Album"}, {"TITLE", "Three"}});
    const auto mirror = [](const QString& folder) {
        return QStringList{"--existing", "skip", "--layout", "{album}/{title}", "--json", "-o", folder, "Library"};
    };
    ASSERT_EQ(run(mirror(out())).exitCode, 0);
    const auto filesIn = [](const QString& folder) {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path.mid(folder.size() + 1), contents(path));
        }
        return files;
    };
    // cp -a keeps the times, so the plan, the shards and the local run all start from the same
    // mirror and can be compared at the end.
    for (const char* copy : {"-plan", "-shards"}) {
        QProcess cp;
        cp.start(QStringLiteral("cp"), {"-a", out(), out() + QLatin1String(copy)});
        ASSERT_TRUE(cp.waitForFinished(60000) && cp.exitCode() == 0);
    }
    // One's album retagged: its MP3 moves to the new album's folder, its tag written again. Two
    // made anew under another title: a new MP3, after which its old one goes. Three as it was.
    tag(one, {{"ALBUM", "Album Two"}});
    // tone() overwrites the file and its tags with new audio, so the album has to be tagged again
    // on the next line, this time with another title.
    tone(QStringLiteral("Library/Album/02.flac"), QStringLiteral("sine=frequency=880:duration=4"));
    tag(two, {{"ALBUM", "Album"}, {"TITLE", "Two Again"}});

    const CliResult plan = run(QStringList{"--plan"} + mirror(out() + "-plan"));
    ASSERT_EQ(plan.exitCode, 0) << show(plan);
    // Two records for three sources: Three needs nothing done and is left out. In both, --from
    // names the MP3 that the row already has, by its old name.
    ASSERT_EQ(plan.outLines().size(), 2) << show(plan);
    EXPECT_TRUE(plan.outLines().at(0).contains(" --from " + out().toUtf8() + "-plan/Album/One.mp3 ")) << show(plan);
    EXPECT_TRUE(plan.outLines().at(1).contains(" --from " + out().toUtf8() + "-plan/Album/Two.mp3 ")) << show(plan);
    // The two halves of the work go into the same folder one after the other. Each has to settle
    // its own rows without undoing or repeating the other's.
    for (int k = 1; k <= 2; ++k) {
        const CliResult shard = run(QStringList{"--shard", QStringLiteral("%1/2").arg(k)} + mirror(out() + "-shards"));
        EXPECT_EQ(shard.exitCode, 0) << show(shard);
    }
    QProcess records;
    // The plan runs in the folder it was made in. The same process object is started again further
    // down, once the first run has ended.
    records.setWorkingDirectory(in());
    records.start(QStringLiteral("/bin/sh"), {"-c", QString::fromUtf8(plan.out)});
    ASSERT_TRUE(records.waitForFinished(120000));
    EXPECT_EQ(records.exitCode(), 0) << records.readAllStandardOutput().toStdString() << records.readAllStandardError().toStdString();
    EXPECT_TRUE(records.readAllStandardOutput().startsWith("Moved       " + one.toUtf8() + "\n"));

    const CliResult local = run(mirror(out()));
    EXPECT_EQ(statuses(local), (QStringList{"Moved", "Successful", "Skipped"})) << show(local);
    const QMap<QString, QByteArray> written = filesIn(out());
    // A blank sorts before a slash, which is why "Album Two/" comes ahead of "Album/". Neither of
    // the old names is in the list, so they went.
    EXPECT_EQ(written.keys(), (QStringList{"Album Two/One.mp3", "Album/Three.mp3", "Album/Two Again.mp3"}));
    EXPECT_EQ(provenanceOf(outFile("Album Two/One.mp3")).sourcePath, one);
    for (const char* other : {"-plan", "-shards"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(filesIn(out() + QLatin1String(other)).keys(), written.keys());
        // Compares the full contents, tags included, of every file. The maps are compared inside
        // EXPECT_TRUE, so a difference prints the note and not the bytes of several MP3s.
        EXPECT_TRUE(filesIn(out() + QLatin1String(other)) == written) << "the same audio and tags";
    }
    // The same records again, later: each finds its MP3 in place, and nothing changes.
    records.start(QStringLiteral("/bin/sh"), {"-c", QString::fromUtf8(plan.out)});
    ASSERT_TRUE(records.waitForFinished(120000));
    EXPECT_EQ(records.exitCode(), 0);
    EXPECT_TRUE(filesIn(out() + "-plan") == written);
}

TEST_F(CliMirrorTest, AnotherQualityEncodesAgainInPlace)
{
    tone(QStringLiteral("Library/01.flac"));
    const QStringList mirror{"--existing", "skip", "--layout", "tree", "--json", "-o", out(), "Library"};
    // The source stays the same throughout this test and only the options change, so whatever is
    // encoded again is encoded because of the settings.
    ASSERT_EQ(run(mirror + QStringList{"-q", "Highest"}).exitCode, 0);
    const encoding::Provenance v0 = provenanceOf(outFile("01.mp3"));
    const CliResult v2 = run(mirror + QStringList{"-q", "High"});
    EXPECT_EQ(statuses(v2), QStringList{"Successful"}) << show(v2);
    EXPECT_EQ(outputs(), QStringList{"01.mp3"});
    EXPECT_NE(provenanceOf(outFile("01.mp3")).audioSettingsDigest, v0.audioSettingsDigest);
    // The same quality a second time is skipped, which shows that the settings of the latest
    // conversion were stored and not those of the first.
    EXPECT_EQ(statuses(run(mirror + QStringList{"-q", "High"})), QStringList{"Skipped"});
    EXPECT_EQ(statuses(run(mirror + QStringList{"-m", "CBR", "-b", "128k"})), QStringList{"Successful"});
}

TEST_F(CliMirrorTest, PruneRemovesOnlyMp3sWhoseSourceIsGoneAndAPlanOnlySaysSo)
{
    tone(QStringLiteral("Library/Kept/01.flac"));
    tone(QStringLiteral("Library/Gone/01.flac"), QStringLiteral("sine=frequency=550:duration=4"));
    const QStringList mirror{"--existing", "skip", "--layout", "tree", "-o", out(), "Library"};
    ASSERT_EQ(run(mirror).exitCode, 0);
    // Another tool's MP3, and one of ours whose provenance is damaged: strangers' files.
    QDir().mkpath(out() + "/Other");
    QProcess ffmpeg;
    ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                 {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=1", outFile("Other/x.mp3")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    QByteArray damaged = contents(outFile("Gone/01.mp3"));
    // Both texts have the same length, so the sizes written in the tag still fit and only the
    // provenance becomes unreadable. The copy names the same lost source as Gone/01.mp3, and must
    // survive all the same.
    damaged.replace("\"larkwave\":1", "\"larkwave\":9");
    env.writeFile(outFile("Damaged/01.mp3"), damaged);
    ASSERT_TRUE(QDir(in() + "/Library/Gone").removeRecursively());
    const QStringList before = outputs();

    const CliResult plan = run(QStringList{"--plan", "--prune"} + mirror);
    EXPECT_EQ(plan.exitCode, 0) << show(plan);
    // A plan shows a removal as a plain shell command, and this is its only line, because the kept
    // track needs no conversion.
    EXPECT_EQ(plan.outLines(), QList<QByteArray>{"rm -f -- " + outFile("Gone/01.mp3").toUtf8()}) << show(plan);
    EXPECT_EQ(outputs(), before) << "a dry run removes nothing";

    const CliResult pruned = run(QStringList{"--prune", "--json"} + mirror);
    EXPECT_EQ(pruned.exitCode, 0) << show(pruned);
    const QList<QJsonObject> events = pruned.events();
    EXPECT_TRUE(events.contains(QJsonObject({{"event", "removed"}, {"path", outFile("Gone/01.mp3")}}))) << show(pruned);
    EXPECT_EQ(events.last().value("removed").toInt(), 1);
    // Gone/ was left empty and is not expected to stay, while the files whose origin cannot be
    // shown are still there.
    EXPECT_EQ(outputs(), (QStringList{"Damaged/01.mp3", "Kept/01.mp3", "Other/x.mp3"})) << "the folder it emptied went";

    // Pruning together with --existing number is refused as a usage error, hence code 2 and not 1.
    const CliResult usage = run(QStringList{"--prune", "--existing", "number", "-o", out(), "Library"});
    EXPECT_EQ(usage.exitCode, 2) << show(usage);
}

} // namespace

namespace {

// larkwave-cli --write-tag SOURCE MP3 with the real tools, into what a plan or a hand may give it.
class CliWriteTagTest : public CliCollectionTest {
protected:
    // A second of tone in any container, tagged with the title given.
    QString make(const QString& name, const QString& title, const QStringList& codec = {})
    {
        const QString path = in() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                     QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1:sample_rate=8000",
                                 "-metadata", "title=" + title}
                         + codec + QStringList{path});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
        return path;
    }
    // The old title makes it visible whether the tag was rewritten: each success turns "Old" into
    // "New". The audio is the same for every file made here, so one model serves to compare them
    // all.
    QString mp3(const QString& name) { return make(name, "Old", {"-c:a", "libmp3lame", "-id3v2_version", "3"}); }

    static QString titleOf(const QString& path)
    {
        QProcess ffprobe;
        ffprobe.start(test::realToolPath(QStringLiteral("ffprobe")),
                      {"-v", "error", "-show_entries", "format_tags=title", "-of", "default=nw=1:nk=1", path});
        EXPECT_TRUE(ffprobe.waitForFinished(60000));
        return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
    }

    // What follows the tag, which the tag step never changes.
    static QByteArray audioOf(const QString& path)
    {
        const QByteArray bytes = contents(path);
        return bytes.mid(encoding::id3TagSize(bytes.left(10)));
    }

    // larkwave-cli as a user who is held to the files' permissions: root is, once it has given up
    // overriding them.
    CliResult writeTag(const QString& source, const QString& target, bool heldToPermissions = false)
    {
        QProcess process;
        QStringList arguments{"--write-tag", source, target};
        // For root, read and write permissions do not count. setpriv takes the two capabilities
        // behind that out of the bounding set, and the program it then starts cannot regain them.
        // An ordinary user is held to the permissions already.
        if (heldToPermissions && ::geteuid() == 0) {
            process.setProgram(QStringLiteral("setpriv"));
            arguments = QStringList{"--bounding-set=-dac_override,-dac_read_search", "--", test::binaryPath("larkwave-cli")}
                + arguments;
        } else {
            // No working directory is set here, so callers give full paths.
            process.setProgram(test::binaryPath(QStringLiteral("larkwave-cli")));
        }
        process.setArguments(arguments);
        process.start();
        CliResult result;
        EXPECT_TRUE(process.waitForStarted());
        collect(process, result);
        return result;
    }

    QStringList hiddenIn(const QString& folder) const
    {
        // QDir::System brings in pipes, devices and broken links, so more than an ordinary hidden
        // file would be noticed beside the target.
        return QDir(folder).entryList(QStringList{".*"}, QDir::Files | QDir::Hidden | QDir::System);
    }
};

TEST_F(CliWriteTagTest, OnlyARegularFileHoldingMpegAudioIsWrittenAndItStaysTheFileItWas)
{
    const QString source = make("source.flac", "New");
    const QString mp3Audio = audioOf(mp3("model.mp3"));
    // The target is a function because the folder t is emptied before each case: the file has to
    // be made afterwards, and only for the case that needs it.
    const struct {
        const char* name;
        std::function<QString()> target; // the path given; what it leads to is checked
        bool written;
    } cases[] = {
        {"an MP3", [&] { return mp3("t/a.mp3"); }, true},
        {"a link to an MP3, which stays a link", [&] {
             const QString file = mp3("t/real.mp3");
             EXPECT_TRUE(QFile::link(file, in() + "/t/link.mp3"));
             return in() + "/t/link.mp3";
         }, true},
        {"a second name of an MP3, which stays one", [&] {
             const QString file = mp3("t/first.mp3");
             EXPECT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(in() + "/t/second.mp3").constData()), 0);
             return in() + "/t/second.mp3";
         }, true},
        {"an MP3 of another user's, mode 0640", [&] {
             const QString file = mp3("t/theirs.mp3");
             EXPECT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
             if (::geteuid() == 0)
                 EXPECT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
             return file;
         }, true},
        {"a WAV", [&] { return make("t/a.wav", "Old"); }, false},
        {"a FLAC", [&] { return make("t/a.flac", "Old"); }, false},
        {"a text file", [&] { return env.writeFile(in() + "/t/notes.mp3", "ID3 not a tag\nnor audio\n"); }, false},
        {"a pipe", [&] {
             QDir().mkpath(in() + "/t");
             EXPECT_EQ(::mkfifo(QFile::encodeName(in() + "/t/fifo.mp3").constData(), 0600), 0);
             return in() + "/t/fifo.mp3";
         }, false},
        {"a folder", [&] {
             QDir().mkpath(in() + "/t/folder.mp3");
             return in() + "/t/folder.mp3";
         }, false},
        {"a device", [&] {
             QDir().mkpath(in() + "/t");
             const QString device = in() + "/t/null.mp3";
             // Made where it can be; /dev/null itself would be lost to a step that replaced it.
             if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 return QStringLiteral("/dev/null");
             return device;
         }, false},
        {"nothing at all", [&] { return in() + "/t/missing.mp3"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(in() + "/t").removeRecursively();
        const QString target = c.target();
        const QFileInfo before(target);
        // Contents are read for regular files alone, as reading the pipe would block. A link
        // counts as the file it leads to.
        const QByteArray bytes = before.isFile() ? contents(target) : QByteArray();
        // lstat() looks at the link and not at what it points to, so a link replaced by a regular
        // file would show as a changed mode below.
        struct stat was {};
        ::lstat(QFile::encodeName(target).constData(), &was);

        const CliResult r = writeTag(source, target);
        struct stat now {};
        ::lstat(QFile::encodeName(target).constData(), &now);
        EXPECT_EQ(now.st_mode, was.st_mode) << "of the same kind, with the same mode";
        EXPECT_EQ(now.st_uid, was.st_uid);
        EXPECT_EQ(now.st_gid, was.st_gid);
        if (c.written) {
            EXPECT_EQ(r.exitCode, 0) << show(r);
            EXPECT_EQ(titleOf(target), "New");
            EXPECT_EQ(audioOf(target), mp3Audio) << "the audio byte for byte";
            // Applies to the file with two names. The same inode number means it was written in
            // place; a new file renamed over this name would have left the other name with the old
            // tag.
            if (was.st_nlink > 1)
                EXPECT_EQ(now.st_ino, was.st_ino) << "both names lead to the new tag";
            // The link is still a link, so the file it led to before the run is asked for its
            // title as well.
            if (S_ISLNK(was.st_mode))
                EXPECT_EQ(titleOf(before.symLinkTarget()), "New");
        } else {
            EXPECT_EQ(r.exitCode, 1) << show(r);
            EXPECT_TRUE(r.err.startsWith("larkwave-cli: " + target.toUtf8() + ": ")) << show(r);
            EXPECT_EQ(r.err.count('\n'), 1) << show(r);
            if (before.isFile())
                EXPECT_EQ(contents(target), bytes) << "left as it was";
        }
        EXPECT_EQ(hiddenIn(in() + "/t"), QStringList()) << "nothing left beside it";
    }

    // A file its owner keeps read-only is not rewritten, though the folder would let a rename do it.
    const QString readOnly = mp3("kept.mp3");
    const QByteArray kept = contents(readOnly);
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // With root's override taken away the attempt has to fail at the file's own mode, although the
    // folder would allow replacing the file.
    const CliResult refused = writeTag(source, readOnly, true);
    EXPECT_EQ(refused.exitCode, 1) << show(refused);
    EXPECT_TRUE(refused.err.contains(": cannot write the tag: Permission denied")) << show(refused);
    EXPECT_EQ(contents(readOnly), kept);
}

TEST_F(CliWriteTagTest, ASourceWhoseTagsCannotBeReadLeavesTheMp3AsItWas)
{
    const QString target = mp3("a.mp3");
    const QByteArray kept = contents(target);
    const QString locked = make("locked.flac", "New");
    // Write permission without read permission, so that opening it for its tags is refused. The
    // runs below are held to permissions so that this is true for root too.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::WriteOwner));
    QDir().mkpath(in() + "/folder.flac");
    // The message has to name the source and not the MP3, as the fault lies there. The target is
    // compared after every case, since an unreadable source must not be taken for one with empty
    // tags.
    const struct {
        const char* name;
        QString source;
        const char* said;
    } cases[] = {
        {"a mistyped name", in() + "/mistyped.flac", "cannot read its tags: No such file or directory"},
        {"a folder", in() + "/folder.flac", "cannot read its tags: not a regular file"},
        {"a file that is not audio", env.writeFile(in() + "/notes.flac", "liner notes\n"),
         "cannot read its tags: not an audio file Larkwave can read"},
        {"a file that may not be read", locked, "cannot read its tags: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = writeTag(c.source, target, true);
        EXPECT_EQ(r.exitCode, 1) << show(r);
        EXPECT_TRUE(r.err.endsWith("larkwave-cli: " + c.source.toUtf8() + ": " + c.said + "\n")) << show(r);
        EXPECT_EQ(contents(target), kept) << "the MP3's own tags kept";
    }
}

} // namespace

namespace {

// A name of bytes bytes of UTF-8 ending in extension, of one repeated character.
QString nameOfBytes(int bytes, QChar c, const QString& extension)
{
    // For 255 bytes, a three-byte character and ".flac", 250 bytes are left: 83 characters take
    // 249 of them, one "x" fills the last, and the extension makes 255.
    const int each = static_cast<int>(QString(c).toUtf8().size());
    const int room = bytes - static_cast<int>(extension.toUtf8().size());
    // What one character cannot fill is made up in ASCII.
    return QString(room / each, c) + QString(room % each, QLatin1Char('x')) + extension;
}

TEST_F(CliWriteTagTest, NamesUpTo255BytesGoThroughEveryStep)
{
    const QChar cjk(0x97f3); // 音, three bytes
    const QString source = make("source.flac", "New");
    // 255 bytes is the longest name the usual Linux file systems take. The hidden name of a
    // partial file needs six more, a dot and .part, so the longest names leave it no room as they
    // stand.
    for (const int bytes : {237, 238, 249, 255}) {
        for (const QChar c : {QChar('a'), cjk}) {
            SCOPED_TRACE(std::to_string(bytes) + (c == cjk ? " bytes of CJK" : " bytes of ASCII"));
            QDir(out()).removeRecursively();
            // Through a run: the source's name, and a title that names the file under a template.
            const QString named = make("long/" + nameOfBytes(bytes, c, ".flac"), nameOfBytes(bytes, c, QString()));
            const CliResult flat = run({"--json", "-o", out(), named});
            EXPECT_EQ(flat.exitCode, 0) << show(flat);
            // The title has the full number of bytes and .mp3 comes on top, so at 255 the name has
            // to be shortened. This run writes into a folder inside the first one's, so outputs()
            // lists both results.
            const CliResult titled = run({"--json", "--layout", "{title}", "-o", out() + "/titled", named});
            EXPECT_EQ(titled.exitCode, 0) << show(titled);
            for (const CliResult* r : {&flat, &titled}) {
                const QJsonArray rows = r->events().value(r->events().size() - 1).value("rows").toArray();
                EXPECT_EQ(rows.at(0).toObject().value("status").toString(), "Successful") << show(*r);
            }
            const QStringList written = outputs();
            ASSERT_EQ(written.size(), 2) << written.join(' ').toStdString();
            for (const QString& name : written) {
                EXPECT_LE(QFileInfo(name).fileName().toUtf8().size(), 255);
                // The tag carries the whole title even where the file's name had to be cut.
                EXPECT_EQ(titleOf(outFile(name)), nameOfBytes(bytes, c, QString()));
            }
            QDir(in() + "/long").removeRecursively();

            // Through --write-tag, into an MP3 whose name has every byte a name can have.
            const QString target = mp3("long/" + nameOfBytes(bytes, c, ".mp3"));
            const CliResult tagged = writeTag(source, target);
            EXPECT_EQ(tagged.exitCode, 0) << show(tagged);
            EXPECT_EQ(titleOf(target), "New");
            EXPECT_EQ(hiddenIn(in() + "/long"), QStringList());
            QDir(in() + "/long").removeRecursively();
        }
    }
}

} // namespace

namespace {

TEST_F(CliCollectionTest, AFolderIsWalkedWithoutTheMp3sItsOwnRunsWroteIntoIt)
{
    // In all three cases the MP3s end up within the folder that is given as the source, so a
    // second run walks over what the first one wrote.
    const struct {
        const char* name;
        QStringList where; // the options that say where the MP3s go
        QStringList after; // what the folder holds once the first run is over
    } cases[] = {
        {"an output folder inside it", {"-o", "src/mp3"}, {"a/x.flac", "mp3/a/x.mp3", "mp3/y.mp3", "y.wav"}},
        {"the folder itself as the output folder", {"-o", "src"}, {"a/x.flac", "a/x.mp3", "y.mp3", "y.wav"}},
        {"each MP3 beside its source", {"--beside-source"}, {"a/x.flac", "a/x.mp3", "y.mp3", "y.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(in() + "/src").removeRecursively();
        tone("src/a/x.flac", QStringLiteral("sine=duration=1:sample_rate=8000"));
        tone("src/y.wav", QStringLiteral("sine=duration=1:sample_rate=8000"));
        const QStringList arguments = c.where + QStringList{"--layout", "tree", "--existing", "skip", "--json", "src"};
        // Five characters are dropped after the input folder's path, the length of "/src/", which
        // leaves names such as a/x.flac.
        const auto held = [&] {
            QStringList files;
            QDirIterator it(in() + "/src", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next().mid(in().size() + 5);
            files.sort();
            return files;
        };
        // The first run converts both sources and the later two skip them. The third is there
        // because an MP3 mistaken for a source could also show up a run later, as a copy of a
        // copy.
        for (int runs = 1; runs <= 3; ++runs) {
            SCOPED_TRACE(runs);
            const CliResult r = run(arguments);
            EXPECT_EQ(r.exitCode, 0) << show(r);
            const QJsonObject finished = r.events().value(r.events().size() - 1);
            EXPECT_EQ(finished.value("rows").toArray().size(), 2) << "the two sources, no MP3 of their own " << show(r);
            EXPECT_EQ(finished.value("skipped").toInt(), runs == 1 ? 0 : 2) << show(r);
            EXPECT_EQ(held(), c.after);
        }
        const CliResult plan = run(c.where + QStringList{"--plan", "--layout", "tree", "--existing", "skip", "src"});
        EXPECT_EQ(plan.exitCode, 0) << show(plan);
        // With both rows up to date a plan has no records, so it prints nothing at all and still
        // exits with 0.
        EXPECT_TRUE(plan.out.isEmpty()) << "nothing left to convert " << show(plan);
    }
}

} // namespace

namespace {

// A FAT card mounted through FUSE, as a phone's or a player's is: no modes to set, no links, no
// writes past the end of a file. Made where FUSE can be used (root, /dev/fuse), else not at all.
class FatCard {
public:
    explicit FatCard(const QString& root) : image_(root + "/card.img"), mountPoint_(root + "/card")
    {
        // Each step that cannot be done returns early and leaves mounted_ false. Nothing fails
        // here; the test asks mounted() and skips itself.
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
            return;
        QDir().mkpath(mountPoint_);
        QFile image(image_);
        // resize() gives the image its 32 MiB without writing them, and closing it first lets
        // mkfs.fat work on a finished file.
        if (!image.open(QIODevice::WriteOnly) || !image.resize(32 * 1024 * 1024))
            return;
        image.close();
        if (QProcess::execute(QStringLiteral("/usr/sbin/mkfs.fat"), {"-F", "16", image_}) != 0)
            return;
        // fusefat goes into the background once the card is mounted.
        if (QProcess::execute(QStringLiteral("fusefat"), {"-o", "rw+", image_, mountPoint_}) != 0)
            return;
        // The command returns before the mount is certain to be there, so the system's own list is
        // polled. The blanks around the path make sure that a whole field is matched and not the
        // start of a longer path.
        mounted_ = test::waitUntil([&] {
            QFile mounts(QStringLiteral("/proc/self/mounts"));
            return mounts.open(QIODevice::ReadOnly) && mounts.readAll().contains(" " + QFile::encodeName(mountPoint_) + " ");
        });
    }
    ~FatCard()
    {
        // Unmounts only what was mounted. The card is made inside a test, after the fixture's
        // environment, and so is destroyed before it, while the mount point still exists.
        if (mounted_)
            QProcess::execute(QStringLiteral("fusermount"), {"-u", mountPoint_});
    }
    FatCard(const FatCard&) = delete;
    FatCard& operator=(const FatCard&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return mountPoint_; }

private:
    QString image_;
    QString mountPoint_;
    bool mounted_ = false;
};

TEST_F(CliWriteTagTest, OntoAFatCardThatKeepsNoModesEveryStepSucceeds)
{
    const FatCard card(env.root());
    if (!card.mounted())
        GTEST_SKIP() << "FUSE and fusefat are needed to mount a FAT card";
    const QString source = make("a.flac", "Card");
    // Each engine writes to a folder of its own on the card, which the run has to create there, so
    // neither finds the other's a.mp3.
    for (const char* engine : {"ffmpeg", "builtin"}) {
        SCOPED_TRACE(engine);
        const QString folder = card.path() + "/" + engine;
        const CliResult r = run({"--engine", engine, "-o", folder, source});
        EXPECT_EQ(r.exitCode, 0) << show(r);
        EXPECT_TRUE(decodesCleanly(folder + "/a.mp3"));
        EXPECT_EQ(titleOf(folder + "/a.mp3"), "Card");
        // The MP3 already has this title, so the step is checked by its exit code, by the file
        // still decoding, and by no hidden file being left on the card.
        const CliResult tagged = writeTag(source, folder + "/a.mp3");
        EXPECT_EQ(tagged.exitCode, 0) << show(tagged);
        EXPECT_TRUE(decodesCleanly(folder + "/a.mp3"));
        EXPECT_EQ(hiddenIn(folder), QStringList()) << "nothing left beside it";
    }
}

} // namespace
