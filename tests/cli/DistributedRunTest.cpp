// A batch spread over runners and hosts as people run it: plan records through sh, GNU parallel and
// friends, shards of one list, a worker with settings of its own, and one summary over them all;
// every way held to what one local run writes.
#include "support/ChildProcesses.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <vector>
#include <sys/stat.h>

// Kept out of the unnamed namespace for googletest's lookup, and inline so that another source of
// the same program may hold the same definition, provided the two stay identical.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

struct Ran {
    // Stays -1 unless the process ended normally, so a crash or a kill cannot be mistaken for an
    // expected status of 0 or 1.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

std::string show(const Ran& r)
{
    return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out.toStdString() + "--- stderr\n"
        + r.err.toStdString();
}

// Every file below folder, hidden ones too, by its path below it, with what it holds.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    // A QMap keeps its keys sorted, so two folders compare equal whatever order the directory
    // iterator visits them in.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // The extra 1 drops the slash: below /t/out-local, the file /t/out-local/A/01.mp3 becomes
        // A/01.mp3. The folder must therefore come without a trailing slash. A file that cannot be
        // opened is entered as "?", so it stays in the list and does not pass for an empty one.
        files.insert(path.mid(folder.size() + 1), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
    }
    return files;
}

QStringList namesOf(const QMap<QString, QByteArray>& files)
{
    return files.keys();
}

// Sources go below in() and each way of converting them gets its own sibling folder from out().
// The tests convert once with a plain local run into out-local, then compare the other folders
// with it by name and byte through filesBelow().
class DistributedRunTest : public ::testing::Test {
protected:
    test::TestEnvironment env;

    QString in() const { return env.root() + QStringLiteral("/in"); }
    QString out(const QString& name) const { return env.root() + QStringLiteral("/out-") + name; }
    QString cli() const { return test::binaryPath(QStringLiteral("larkwave-cli")); }

    void SetUp() override
    {
        env.useRealTools();
        QDir().mkpath(in());
    }

    // A tone of seconds in path below in(), tagged with its title.
    QString tone(const QString& path, int seconds = 1, const QString& rate = QStringLiteral("8000"))
    {
        const QString file = in() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        // The path may also climb out of in(): "../shared/flac/A/01.flac" lands in shared/flac
        // beside it. The title comes from the file name, so sources with different names get
        // different tags, and the extension picks the format.
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")),
                     {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=440:duration=%1:sample_rate=%2").arg(seconds).arg(rate),
                      "-metadata", "title=" + QFileInfo(path).completeBaseName(), "-metadata", "album=Odd", file});
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method has to
        // return the path.
        EXPECT_TRUE(ffmpeg.waitForFinished(60000)) << "ffmpeg hung";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAll().toStdString();
        return file;
    }

    // The default environment is read anew at each call, so variables a test has set in its own
    // process beforehand reach the program.
    Ran run(const QString& program, const QStringList& arguments, const QString& standardInput = {},
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(env.root());
        // Without a file the program reads the null device, so one that asks for input meets the
        // end of it at once instead of waiting for the test's terminal.
        if (!standardInput.isEmpty())
            process.setStandardInputFile(standardInput);
        else
            process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, arguments);
        Ran ran;
        if (!process.waitForStarted() || !process.waitForFinished(300000)) {
            ADD_FAILURE() << program.toStdString() << " did not run to its end";
            // The second wait reaps the killed process before QProcess is destroyed. A killed
            // process counts as a crash, so the status below becomes -1.
            process.kill();
            process.waitForFinished();
        }
        ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ran.out = process.readAllStandardOutput();
        ran.err = process.readAllStandardError();
        return ran;
    }

    Ran larkwave(const QStringList& arguments) { return run(cli(), arguments); }
    // A script for /bin/sh (dash), run in the test's folder.
    Ran sh(const QString& script, const QString& standardInput = {})
    {
        return run(QStringLiteral("/bin/sh"), {"-c", script}, standardInput);
    }

    QString save(const QString& name, const QByteArray& contents)
    {
        // Files land in env.root(), which is also the working folder of run(), so scripts can name
        // them without a path, as in "sh plan-sh".
        return env.writeFile(env.root() + QLatin1Char('/') + name, contents);
    }

    // What a name's code would have left had a runner run it: the files it names, anywhere.
    QStringList sideEffects() const
    {
        QStringList found;
        // The pattern is anchored at the start of the name. Sources and MP3s that merely contain
        // PWNED do not match, but a file that a name's command created, such as PWNED-too, does.
        QDirIterator it(env.root(), {"PWNED*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    static bool decodesCleanly(const QString& path)
    {
        QProcess ffmpeg;
        // Decodes the whole file and throws the sound away. ffmpeg can report damaged frames and
        // still exit with 0, so at this log level an empty error output is required too.
        ffmpeg.start(test::realToolPath(QStringLiteral("ffmpeg")), {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && ffmpeg.readAllStandardError().isEmpty();
    }
};

// A TCP port on the loopback address that nothing listens on now.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The zeroed port asks the kernel to choose one; getsockname then reads it back in network
    // byte order, hence ntohs. The socket is closed before returning so that a daemon can bind the
    // port itself.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : -1;
}

// Ends a daemon the test started: SIGTERM, then SIGKILL if it will not go.
void endDaemon(QProcess& daemon)
{
    // Covers a daemon that was never started because a constructor gave up early, as well as one
    // that has already ended.
    if (daemon.state() == QProcess::NotRunning)
        return;
    daemon.terminate();
    if (!daemon.waitForFinished(20000)) {
        // SIGKILL cannot be ignored, and the wait after it reaps the process before its QProcess
        // goes away.
        daemon.kill();
        daemon.waitForFinished();
    }
}

// An SSH server on the loopback address for the length of a test, in a mount namespace of its
// own (where it gets the privilege-separation folder it wants without touching the system's), so
// that GNU parallel reaches "other hosts" as it would over a network. Empty ssh() when this
// machine will not start one (not root, no unshare, no sshd): the tests then use parallel's own
// ":", this machine without SSH.
class LoopbackSsh {
public:
    // Each step that fails returns early and leaves ssh_ empty, which the tests read as "no
    // server". The object is still fully constructed then, so the destructor ends whatever was
    // started.
    explicit LoopbackSsh(const QString& folder)
    {
        const QString sshd = QStringLiteral("/usr/sbin/sshd");
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (::geteuid() != 0 || !QFileInfo::exists(sshd) || unshare.isEmpty())
            return;
        QDir().mkpath(folder);
        // Two key pairs: "host" identifies the server and "client" logs in. Both are made anew in
        // the test's folder, so the user's own keys are not involved.
        for (const char* key : {"host", "client"}) {
            QProcess keygen;
            keygen.start(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", folder + "/" + key});
            if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
                return;
        }
        const int port = freePort();
        if (port <= 0)
            return;
        // The client's public key is the one entry in the file the server checks logins against.
        QFile::copy(folder + "/client.pub", folder + "/authorized");
        QFile config(folder + "/sshd_config");
        if (!config.open(QIODevice::WriteOnly))
            return;
        // Listening on two loopback addresses at one port lets GNU parallel count two hosts while
        // one sshd serves both. StrictModes is off because sshd would otherwise judge the owner
        // and mode of the folders above the authorized file.
        config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nListenAddress 127.0.0.2\nHostKey %2/host\n"
                                    "AuthorizedKeysFile %2/authorized\n"
                                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                                    "StrictModes no\nPidFile none\n")
                         .arg(port)
                         .arg(folder)
                         .toUtf8());
        config.close();
        server_.setProcessChannelMode(QProcess::MergedChannels);
        // The tmpfs hides /run only inside the new mount namespace. unshare and the shell each
        // replace themselves by exec, and -D keeps sshd in the foreground, so the process that
        // endDaemon() signals is sshd itself.
        server_.start(unshare, {"--mount", "/bin/sh", "-c",
                                "mount -t tmpfs tmpfs /run && mkdir /run/sshd && exec " + sshd + " -D -e -f " + folder
                                    + "/sshd_config"});
        if (!server_.waitForStarted())
            return;
        // The host key is new each time, so it is accepted unseen and remembered in /dev/null, not
        // in the user's known hosts. BatchMode makes ssh fail where it would otherwise wait for an
        // answer.
        const QString ssh = QStringLiteral("ssh -p %1 -i %2/client -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                                           "-o BatchMode=yes -o LogLevel=ERROR")
                                .arg(port)
                                .arg(folder);
        // A started process is not yet a listening one, so this logs in and runs "true" until that
        // works. ssh_ is set only afterwards, with the very command that was tried.
        const bool answers = test::waitUntil(
            [&] {
                QProcess probe;
                probe.start(QStringLiteral("/bin/sh"), {"-c", ssh + " 127.0.0.1 true"});
                return probe.waitForFinished(10000) && probe.exitCode() == 0;
            },
            std::chrono::seconds(30));
        if (answers)
            ssh_ = ssh;
    }

    ~LoopbackSsh() { endDaemon(server_); }

    // The ssh command that reaches the server, at 127.0.0.1 and at 127.0.0.2: two hosts.
    const QString& ssh() const { return ssh_; }

private:
    QProcess server_;
    QString ssh_;
};

// A Slurm cluster of one node, this machine, for the length of a test: munged with a key of its
// own on a socket in folder, slurmctld and slurmd on free loopback ports, every state and spool
// folder in folder, so that nothing of the system's is read or written. The node claims 16
// processors whatever the machine has (config_overrides), so that an array asking for 8 per task
// runs as it would on a cluster. Empty conf() when this machine will not run one (not root, or
// Slurm and munge are not installed).
class LoopbackSlurm {
public:
    // As in LoopbackSsh, an early return leaves conf_ empty and the destructor ends the daemons
    // that did start.
    explicit LoopbackSlurm(const QString& folder)
    {
        for (const char* program : {"/usr/sbin/munged", "/usr/sbin/mungekey", "/usr/sbin/slurmctld", "/usr/sbin/slurmd",
                                    "/usr/bin/sbatch", "/usr/bin/squeue", "/usr/bin/sinfo"}) {
            if (!QFileInfo(QLatin1String(program)).isExecutable())
                return;
        }
        if (::geteuid() != 0)
            return;
        // The configuration below names these as the state and spool folders, so they are made
        // before the daemons start.
        for (const char* sub : {"state", "spool"})
            QDir().mkpath(folder + "/" + sub);
        // munged wants every folder up to its socket open to all.
        QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeGroup | QFile::ExeOther);
        QProcess keygen;
        keygen.start(QStringLiteral("/usr/sbin/mungekey"), {"-c", "-k", folder + "/munge.key"});
        if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
            return;
        // The zeroed array and the size less one keep the name terminated even if gethostname cuts
        // it.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0)
            return;
        // Keeps the part before the first dot, so node7.lan becomes node7: slurmd finds its own
        // entry in the configuration by the short host name.
        const QString host = QString::fromLocal8Bit(name).section(QLatin1Char('.'), 0, 0);
        const int controllerPort = freePort();
        const int nodePort = freePort();
        // freePort() closes its socket before returning, so two calls in a row can yield the same
        // number.
        if (controllerPort <= 0 || nodePort <= 0 || controllerPort == nodePort)
            return;
        const QString conf = folder + "/slurm.conf";
        QFile config(conf);
        if (!config.open(QIODevice::WriteOnly))
            return;
        // %1 is the host, used for controller, node and partition alike, and %4 the folder. With
        // 16 processors claimed, processors as the counted resource and 8 per task, two tasks of
        // an array fit side by side.
        config.write(QStringLiteral("ClusterName=larkwave\nSlurmctldHost=%1(127.0.0.1)\nSlurmUser=root\nSlurmdUser=root\n"
                                    "SlurmctldPort=%2\nSlurmdPort=%3\nAuthType=auth/munge\nAuthInfo=socket=%4/munge.socket\n"
                                    "CredType=cred/munge\nStateSaveLocation=%4/state\nSlurmdSpoolDir=%4/spool\n"
                                    "SlurmctldPidFile=%4/slurmctld.pid\nSlurmdPidFile=%4/slurmd.pid\n"
                                    "SlurmctldLogFile=%4/slurmctld.log\nSlurmdLogFile=%4/slurmd.log\n"
                                    "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\nMpiDefault=none\n"
                                    "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
                                    "SchedulerType=sched/builtin\nSelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\n"
                                    "SlurmdParameters=config_overrides\nReturnToService=2\n"
                                    "NodeName=%1 NodeAddr=127.0.0.1 CPUs=16 RealMemory=1000 State=UNKNOWN\n"
                                    "PartitionName=all Nodes=%1 Default=YES MaxTime=INFINITE State=UP\n")
                         .arg(host)
                         .arg(controllerPort)
                         .arg(nodePort)
                         .arg(folder)
                         .toUtf8());
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SLURM_CONF"), conf);
        // Output goes to a file named after the program, such as slurmd.out, so a talkative daemon
        // never fills a pipe that nobody reads. A true result means launched, not ready.
        const auto start = [&](QProcess& daemon, const QString& program, const QStringList& arguments) {
            daemon.setProcessEnvironment(environment);
            daemon.setProcessChannelMode(QProcess::MergedChannels);
            daemon.setStandardOutputFile(folder + "/" + QFileInfo(program).fileName() + ".out");
            daemon.start(program, arguments);
            return daemon.waitForStarted();
        };
        // The order matters: slurmctld and slurmd authenticate through munged, so its socket must
        // exist before they start. The chain of || stops at the first step that fails.
        if (!start(munged_, QStringLiteral("/usr/sbin/munged"),
                   {"-F", "-f", "--key-file=" + folder + "/munge.key", "--socket=" + folder + "/munge.socket",
                    "--pid-file=" + folder + "/munged.pid", "--log-file=" + folder + "/munged.log",
                    "--seed-file=" + folder + "/munged.seed"})
            || !test::waitUntil([&] { return QFileInfo::exists(folder + "/munge.socket"); }, std::chrono::seconds(30))
            || !start(controller_, QStringLiteral("/usr/sbin/slurmctld"), {"-D", "-f", conf})
            || !start(node_, QStringLiteral("/usr/sbin/slurmd"), {"-D", "-f", conf}))
            return;
        // There is one node in one partition, so sinfo prints a single state. Anything but "idle"
        // means that the node has not registered yet or cannot take jobs.
        const bool idle = test::waitUntil(
            [&] {
                QProcess sinfo;
                sinfo.setProcessEnvironment(environment);
                sinfo.start(QStringLiteral("/usr/bin/sinfo"), {"-h", "-o", "%t"});
                return sinfo.waitForFinished(10000) && sinfo.readAllStandardOutput().trimmed() == "idle";
            },
            std::chrono::seconds(60));
        if (idle)
            conf_ = conf;
    }

    ~LoopbackSlurm()
    {
        // Ended in the reverse of the starting order, so munged is still there while the two Slurm
        // daemons shut down.
        endDaemon(node_);
        endDaemon(controller_);
        endDaemon(munged_);
    }

    // The SLURM_CONF that sbatch and squeue use to reach this cluster.
    const QString& conf() const { return conf_; }

private:
    QProcess munged_;
    QProcess controller_;
    QProcess node_;
    QString conf_;
};

TEST_F(DistributedRunTest, OddNamesRunByEveryRunnerWriteWhatALocalRunWritesAndRunNoCodeFromAName)
{
    // Between them the names hold quotes, a newline, command substitutions, a leading dash,
    // backslashes, a tab and multi-byte letters. The last is near the usual limit of 255 bytes:
    // its MP3 has 239, and a partial file with a leading dot and .part would have 245.
    const QStringList names{
        "it's \"quoted\".flac",
        "evil\n$(id -un >>PWNED).flac",
        "-leading dash.flac",
        "$(touch PWNED-too) `touch PWNED-three`; echo.flac",
        "Björk — Jóga ünï 日本.flac",
        "back\\slash\\n and a tab\there.flac",
        QString(235, QLatin1Char('x')) + ".flac", // 240 bytes with its extension
    };
    QStringList sources;
    for (const QString& name : names)
        sources << tone("Odd/" + name);
    // Ends with -o on purpose: whatever list is appended must begin with the output folder.
    const QStringList options{"--existing", "skip", "-o"};

    const Ran local = larkwave(options + QStringList{out("local"), in() + "/Odd"});
    ASSERT_EQ(local.exitCode, 0) << show(local);
    // The yardstick for each runner below. The size check makes sure that it holds one MP3 per
    // name and no leftovers before anything is compared with it.
    const QMap<QString, QByteArray> written = filesBelow(out("local"));
    ASSERT_EQ(written.size(), names.size()) << namesOf(written).join(" | ").toStdString();

    const Ran lines = larkwave(QStringList{"--plan"} + options + QStringList{out("plan"), in() + "/Odd"});
    ASSERT_EQ(lines.exitCode, 0) << show(lines);
    // One of the seven names contains a newline, so seven line ends show that it was written in an
    // escaped form. Runners that read line by line depend on that.
    EXPECT_EQ(lines.out.count('\n'), names.size()) << "a record never spans two lines\n" << show(lines);
    const QString plan = save("plan", lines.out);
    const Ran nul = larkwave(QStringList{"--plan0"} + options + QStringList{out("plan"), in() + "/Odd"});
    ASSERT_EQ(nul.exitCode, 0) << show(nul);
    EXPECT_EQ(nul.out.count('\0'), names.size()) << show(nul);
    const QString plan0 = save("plan0", nul.out);

    // Each runner writes into a folder of its own: the records name out-plan, which each copy
    // of the plan points elsewhere.
    const auto planFor = [&](const QString& file, const QString& runner) {
        QFile original(file);
        EXPECT_TRUE(original.open(QIODevice::ReadOnly));
        QByteArray text = original.readAll();
        // The records are plain text, so exchanging the folder's path is enough to redirect them.
        // The copy is saved as plan-sh or plan0-xargs0, the names that the scripts in the table
        // read.
        text.replace(out("plan").toUtf8(), out(runner).toUtf8());
        return save(QFileInfo(file).fileName() + "-" + runner, text);
    };
    // The runner's name is also the suffix of its output folder and of its plan copy, so it has to
    // agree with the file named in script. nul picks the plan with NUL-ended records.
    struct Runner {
        const char* runner;
        QString script;
        bool nul;
    };
    // xargs hands each record whole to its own sh -c. The read loop needs IFS= and -r to keep
    // leading spaces and backslashes. The sed loop fetches record i by its line number, from 1 to
    // 7 here, as a job array would.
    const Runner runners[] = {
        {"sh", "sh plan-sh", false},
        {"dash-from-stdin", "dash < plan-dash-from-stdin", false},
        {"parallel", "parallel -S : < plan-parallel", false},
        {"parallel0", "parallel -0 -S : < plan0-parallel0", true},
        {"xargs0", "xargs -0 -n 1 sh -c < plan0-xargs0", true},
        {"while-read", "while IFS= read -r record; do eval \"$record\"; done < plan-while-read", false},
        {"sed", "n=$(wc -l < plan-sed); i=1; while [ $i -le $n ]; do eval \"$(sed -n ${i}p plan-sed)\"; i=$((i + 1)); done",
         false},
    };
    // And the NUL-ended records over SSH, to two hosts, where the machine lets the test start a server.
    const LoopbackSsh ssh(env.root() + "/ssh");
    std::vector<Runner> all(std::begin(runners), std::end(runners));
    // The quotes make the ssh command a single argument of parallel. The --env options carry the
    // test's own folders over, since a login on the host would start with the account's.
    if (!ssh.ssh().isEmpty())
        all.push_back({"parallel0-ssh", "parallel -0 --ssh '" + ssh.ssh() + "' -S 127.0.0.1,127.0.0.2 --env HOME --env XDG_CONFIG_HOME "
                                        "--env XDG_DATA_HOME --env XDG_RUNTIME_DIR < plan0-parallel0-ssh", true});
    for (const Runner& r : all) {
        SCOPED_TRACE(r.runner);
        planFor(r.nul ? plan0 : plan, QLatin1String(r.runner));
        const Ran ran = sh(r.script);
        EXPECT_EQ(ran.exitCode, 0) << show(ran);
        const QMap<QString, QByteArray> theirs = filesBelow(out(QLatin1String(r.runner)));
        EXPECT_EQ(namesOf(theirs), namesOf(written)) << "no file missing, none left beside them";
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole MP3 files; the check
        // of the names above already shows which file is missing or extra.
        EXPECT_TRUE(theirs == written) << "the same bytes: the same audio and the same tags";
    }
    EXPECT_EQ(sideEffects(), QStringList{}) << "a name's code ran";
}

TEST_F(DistributedRunTest, ARecordCutShortLeavesNoFinalNameAndIsPlannedAgain)
{
    // An hour of audio, a few seconds' encode: still at work whenever the test acts.
    const QString source = tone(QStringLiteral("Album/long.flac"), 3600);
    const QString mp3 = out("cut") + "/long.mp3";
    // A stand-in for ffmpeg that encodes with the real one, then stays, as if the record were
    // killed between the encoder's end and the tag.
    const QString encoded = env.root() + "/encoded";
    // Passes its arguments to the real ffmpeg and hands on a failure. After success it creates the
    // marker file and sleeps for ten minutes, so the caller sees an encoder that has not returned
    // yet although the audio is complete.
    const QString wrapper = env.writeFile(env.root() + "/ffmpeg-then-wait",
                                          "#!/bin/sh\n'" + test::realToolPath("ffmpeg").toUtf8() + "' \"$@\" || exit $?\n: >'"
                                              + encoded.toUtf8() + "'\nexec sleep 600\n");
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const struct {
        const char* moment;
        bool afterEncode;
    } moments[] = {{"while the encoder writes", false}, {"after the encoder, before the tag", true}};
    for (const auto& m : moments) {
        SCOPED_TRACE(m.moment);
        QDir(out("cut")).removeRecursively();
        // A marker left from an earlier round would make the wait below succeed at once, before
        // the encoder has run.
        QFile::remove(encoded);
        if (m.afterEncode)
            env.linkTool("ffmpeg", wrapper);
        else
            env.useRealTool("ffmpeg");
        const Ran plan = larkwave({"--plan", "--existing", "skip", "-o", out("cut"), source});
        ASSERT_EQ(plan.exitCode, 0) << show(plan);
        ASSERT_EQ(plan.out.count('\n'), 1);

        QProcess record;
        record.setWorkingDirectory(env.root());
        // exec puts the record's own program in place of the shell, so kill() below hits that
        // program and not a parent shell.
        record.start("/bin/sh", {"-c", QStringLiteral("exec ") + QString::fromUtf8(plan.out.trimmed())});
        ASSERT_TRUE(record.waitForStarted());
        // Expected beside the final file, hidden by its leading dot. Once it has bytes in it, the
        // encoder is known to be writing.
        const QString partial = out("cut") + "/.long.mp3.part";
        const bool caught = test::waitUntil(
            [&] { return m.afterEncode ? QFileInfo::exists(encoded) : QFileInfo(partial).size() > 0; },
            std::chrono::seconds(120));
        // Killed before the result of the wait is checked, so a failed check does not leave the
        // record running. SIGKILL gives it no chance to tidy up, as when a host goes down.
        record.kill();
        ASSERT_TRUE(record.waitForFinished(60000));
        ASSERT_TRUE(caught) << "never caught the record at that moment";
        EXPECT_FALSE(QFileInfo::exists(mp3)) << "a half-made MP3 never carries the final name";

        env.useRealTool("ffmpeg");
        const Ran again = larkwave({"--plan", "--existing", "skip", "-o", out("cut"), source});
        ASSERT_EQ(again.exitCode, 0) << show(again);
        // Identical output also shows that the partial file did not count as an existing result:
        // under "skip" that would have left the source out of the plan or changed it.
        EXPECT_EQ(again.out, plan.out) << "the same record, planned again";
        const Ran rerun = sh(QString::fromUtf8(again.out));
        EXPECT_EQ(rerun.exitCode, 0) << show(rerun);
        // filesBelow() lists hidden files too, so a remaining .long.mp3.part would show up here.
        EXPECT_EQ(namesOf(filesBelow(out("cut"))), QStringList{"long.mp3"}) << "the leftover partial file taken back";
        EXPECT_TRUE(decodesCleanly(mp3));
    }
}

TEST_F(DistributedRunTest, ARecordRunTwiceAtOnceOrAgainLaterLeavesOneWholeMp3)
{
    // Ten minutes of audio make the encode long enough for two processes started one right after
    // the other to overlap.
    const QString source = tone(QStringLiteral("Album/track.flac"), 600);
    const Ran local = larkwave({"-o", out("local"), source});
    ASSERT_EQ(local.exitCode, 0) << show(local);
    const QMap<QString, QByteArray> written = filesBelow(out("local"));

    for (const char* rule : {"skip", "number", "replace"}) {
        SCOPED_TRACE(rule);
        QDir(out("twice")).removeRecursively();
        const Ran plan = larkwave({"--plan", "--existing", rule, "-o", out("twice"), source});
        ASSERT_EQ(plan.exitCode, 0) << show(plan);
        // Planned once, before either process starts, so both run the same record against a folder
        // that does not exist yet.
        const QString record = QString::fromUtf8(plan.out.trimmed());
        QProcess first;
        QProcess second;
        for (QProcess* process : {&first, &second}) {
            process->setWorkingDirectory(env.root());
            process->start("/bin/sh", {"-c", record});
            ASSERT_TRUE(process->waitForStarted());
        }
        // Both must exit with 0: the one that comes second has to treat the other's finished file
        // as no error.
        for (QProcess* process : {&first, &second}) {
            ASSERT_TRUE(process->waitForFinished(300000));
            EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardOutput().toStdString()
                                              << process->readAllStandardError().toStdString();
        }
        // Also rules out a second copy under "number": a file such as "track (1).mp3" would make
        // the two maps differ.
        EXPECT_TRUE(filesBelow(out("twice")) == written) << namesOf(filesBelow(out("twice"))).join(" | ").toStdString();
        // A retry long after, of a record that did its work.
        if (QLatin1String(rule) != QLatin1String("number")) {
            // Run for "skip" and "replace", the two rules under which a late repeat is expected to
            // leave the folder as it was.
            const Ran later = sh(record);
            EXPECT_EQ(later.exitCode, 0) << show(later);
            EXPECT_TRUE(filesBelow(out("twice")) == written) << namesOf(filesBelow(out("twice"))).join(" | ").toStdString();
        }
    }
}

// A fenced block of README.md: the one whose first line starts with firstLine, each of its
// commands (comments left out).
QStringList readmeCommands(const QString& firstLine)
{
    QFile readme(QStringLiteral(LARKWAVE_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    // firstLine must follow the opening fence directly. A block that is not found gives an empty
    // list, which the callers' size check turns into a failure.
    const qsizetype start = text.indexOf(QStringLiteral("```sh\n") + firstLine);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(QStringLiteral("\n```"), start + 6);
    QStringList commands;
    // 6 is the length of the opening fence with its newline. With start at 100 and end at 250 the
    // text is 144 characters from 106. Each line counts as a command, so one continued by a
    // backslash would come apart.
    for (const QString& line : text.mid(start + 6, end - start - 6).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('#')) && !line.trimmed().isEmpty())
            commands << line;
    }
    return commands;
}

TEST_F(DistributedRunTest, TheReadmesParallelRecipeRunsAsWrittenRetriesAndResumesWhatFailed)
{
    const QStringList recipe = readmeCommands(QStringLiteral("larkwave-cli --plan0 "));
    // The commands are used by position: plan, first run, summary of the failure, resumed run,
    // final summary. A line added to the README's recipe means renumbering them here.
    ASSERT_EQ(recipe.size(), 5) << recipe.join('\n').toStdString();
    const LoopbackSsh ssh(env.root() + "/ssh");
    // Two hosts of two lanes each; over SSH when this machine lets the test start a server.
    // The hosts' login shells are given the test's own home and settings, so as to leave the
    // machine's alone; the records need none of them.
    const QString hosts = ssh.ssh().isEmpty() ? QStringLiteral("4/:")
                                              : "'" + ssh.ssh() + "' -S 2/127.0.0.1,2/127.0.0.2";
    const QString keepHome = QStringLiteral(" --env HOME --env XDG_CONFIG_HOME --env XDG_DATA_HOME --env XDG_RUNTIME_DIR");
    const QString shared = env.root() + "/shared";
    QStringList commands;
    for (QString command : recipe) {
        command.replace(QStringLiteral("/shared"), shared);
        // Depends on the README's exact host list. Without SSH it becomes "-S 4/:", four lanes on
        // this machine; with it, two lanes on each loopback address, so four again.
        command.replace(QStringLiteral("-S 2/host-a,2/host-b"), (ssh.ssh().isEmpty() ? "-S " : "--ssh ") + hosts + keepHome);
        commands << command;
    }
    for (const char* track : {"A/01.flac", "A/02.flac", "B/01.flac"})
        tone(QStringLiteral("../shared/flac/") + QLatin1String(track));
    const Ran local = larkwave({"--layout", "tree", "-o", out("local"), shared + "/flac"});
    ASSERT_EQ(local.exitCode, 0) << show(local);
    // Album B cannot be written at first: a file stands where its folder goes.
    env.writeFile(shared + "/mp3/B", "in the way");
    // The recipe calls larkwave-cli by its bare name, so the folder of the tested binary goes to
    // the front of the search path.
    env.set("PATH", QFileInfo(cli()).absolutePath() + ":" + qEnvironmentVariable("PATH"));

    const Ran plan = sh(commands.at(0));
    ASSERT_EQ(plan.exitCode, 0) << show(plan);
    const Ran first = sh(commands.at(1));
    // parallel exits with the number of jobs that failed, here the single record of album B,
    // however often it was retried.
    EXPECT_EQ(first.exitCode, 1) << "one record failed, on every try\n" << show(first);
    const Ran failed = sh(commands.at(2));
    EXPECT_EQ(failed.exitCode, 1) << show(failed);
    EXPECT_TRUE(failed.out.contains("Failed      " + shared.toUtf8() + "/flac/B/01.flac: cannot create the output file"))
        << show(failed);
    EXPECT_TRUE(failed.out.contains("Finished: 2 Successful, 1 Failed")) << show(failed);

    QFile::remove(shared + "/mp3/B");
    const Ran resumed = sh(commands.at(3));
    EXPECT_EQ(resumed.exitCode, 0) << show(resumed);
    // The way was cleared just before. A count of 3 would mean that the resumed run had started
    // over instead of picking out the failed record.
    EXPECT_EQ(resumed.out.count("Successful  "), 1) << "only the record that had failed ran again\n" << show(resumed);
    const Ran summary = sh(commands.at(4));
    EXPECT_EQ(summary.exitCode, 0) << show(summary);
    // Counts the two records from the first run together with the resumed one, and the old failure
    // of B no longer appears.
    EXPECT_TRUE(summary.out.startsWith("Finished: 3 Successful, 0 Failed; output folder: " + shared.toUtf8() + "/mp3"))
        << show(summary);
    EXPECT_TRUE(filesBelow(shared + "/mp3") == filesBelow(out("local")))
        << namesOf(filesBelow(shared + "/mp3")).join(" | ").toStdString();
}

TEST_F(DistributedRunTest, TheReadmesSlurmArrayRunsAsWrittenOverSharesAndRunsNoCodeFromAName)
{
    const QStringList recipe = readmeCommands(QStringLiteral("sbatch --array=1-16 "));
    ASSERT_EQ(recipe.size(), 2) << recipe.join('\n').toStdString();
    QFile readme(QStringLiteral(LARKWAVE_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // This and the size of the recipe are checked before the skip below, so they hold on machines
    // without Slurm too.
    EXPECT_TRUE(readme.readAll().contains("`MaxArraySize`"));
    const LoopbackSlurm slurm(env.root() + "/slurm");
    if (slurm.conf().isEmpty())
        GTEST_SKIP() << "this machine runs no Slurm cluster of its own (root, slurmctld, slurmd and munge needed)";

    const QString shared = env.root() + "/shared";
    // Four tracks for an array of sixteen tasks: the summary must come to 4 whatever the tasks
    // left without a track report. Two of the names carry commands that would create PWNED files
    // if a shell ever ran them.
    for (const char* track : {"A/01.flac", "A/02.flac", "B/evil\n$(id -un >>PWNED).flac", "B/it's `touch PWNED-too`.flac"})
        tone(QStringLiteral("../shared/flac/") + QString::fromUtf8(track));
    const Ran local = larkwave({"--layout", "tree", "-o", out("local"), shared + "/flac"});
    ASSERT_EQ(local.exitCode, 0) << show(local);
    env.set("PATH", QFileInfo(cli()).absolutePath() + ":" + qEnvironmentVariable("PATH"));
    // Set before submitting: sbatch and squeue find the cluster through it, and sbatch by default
    // hands the submitter's environment, PATH included, on to the tasks.
    env.set("SLURM_CONF", slurm.conf());
    QStringList commands;
    for (QString command : recipe)
        commands << command.replace(QStringLiteral("/shared"), shared);

    const Ran submitted = sh(commands.at(0));
    ASSERT_EQ(submitted.exitCode, 0) << show(submitted);
    EXPECT_TRUE(submitted.out.startsWith("Submitted batch job ")) << show(submitted);
    // sbatch returns once the job is queued, so the end is seen from an empty queue. The exit
    // status is checked as well, since a squeue that fails could also print nothing.
    const bool ended = test::waitUntil(
        [&] {
            const Ran queue = run(QStringLiteral("/usr/bin/squeue"), {"-h"});
            return queue.exitCode == 0 && queue.out.trimmed().isEmpty();
        },
        std::chrono::seconds(600));
    ASSERT_TRUE(ended) << "the array never ended";
    const Ran summary = sh(commands.at(1));
    EXPECT_EQ(summary.exitCode, 0) << show(summary);
    EXPECT_TRUE(summary.out.startsWith("Finished: 4 Successful, 0 Failed; output folder: " + shared.toUtf8() + "/mp3"))
        << show(summary);
    EXPECT_TRUE(filesBelow(shared + "/mp3") == filesBelow(out("local")))
        << namesOf(filesBelow(shared + "/mp3")).join(" | ").toStdString();
    EXPECT_EQ(sideEffects(), QStringList{}) << "a name's code ran";
}

struct ShardCase {
    const char* name;
    int count;
    bool atOnce; // every shard started before any has ended; else one after another
};

void PrintTo(const ShardCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test beside the one from the fixture.
class DistributedShardTest : public DistributedRunTest, public ::testing::WithParamInterface<ShardCase> {};

TEST_P(DistributedShardTest, SharesAreDisjointCoverTheListAndWriteWhatOneRunWrites)
{
    // Two albums whose tracks share names, a name that collides across them under a flat layout,
    // and more tracks than the most shards.
    for (const char* album : {"A", "B"}) {
        // Two albums of four give eight tracks, one more than the seven shards of the largest
        // case. The width of 2 with a zero fill turns 1 into 01.
        for (int track = 1; track <= 4; ++track)
            tone(QStringLiteral("Library/%1/%2.flac").arg(QLatin1String(album)).arg(track, 2, 10, QLatin1Char('0')));
    }
    const QStringList options{"--existing", "skip", "-j", "2"};
    const QString library = in() + "/Library";
    const Ran local = larkwave(options + QStringList{"-o", out("local"), library});
    ASSERT_EQ(local.exitCode, 0) << show(local);
    const QMap<QString, QByteArray> written = filesBelow(out("local"));
    ASSERT_EQ(written.size(), 8);
    // A/01 and B/01 both ask for 01.mp3 in one folder, so one of them gets a number. Shards must
    // settle on the same numbers although each converts just a part of the list.
    EXPECT_TRUE(written.contains("01 (1).mp3")) << namesOf(written).join(" | ").toStdString();

    const ShardCase& c = GetParam();
    // QProcess can be neither copied nor moved, so the vector holds pointers. The processes stay
    // where they are when it grows, which keeps the plain pointers in shards valid.
    std::vector<std::unique_ptr<QProcess>> owned;
    QList<QProcess*> shards;
    for (int k = 1; k <= c.count; ++k) {
        owned.push_back(std::make_unique<QProcess>());
        QProcess* shard = owned.back().get();
        shards << shard;
        shard->setWorkingDirectory(env.root());
        // Shards count from 1, as in 1/2 and 2/2. Each is given the whole library and the shared
        // output folder, but an events file of its own.
        shard->start(cli(), options + QStringList{"--shard", QStringLiteral("%1/%2").arg(k).arg(c.count), "--events",
                                                  env.root() + QStringLiteral("/events/shard-%1.json").arg(k), "-o",
                                                  out("shards"), library});
        ASSERT_TRUE(shard->waitForStarted());
        if (!c.atOnce)
            ASSERT_TRUE(shard->waitForFinished(300000));
    }
    for (QProcess* shard : shards) {
        // waitForFinished() returns false for a process that has already ended, as in the
        // one-after-another case, so the state is asked first.
        EXPECT_TRUE(shard->state() == QProcess::NotRunning || shard->waitForFinished(300000));
        EXPECT_EQ(shard->exitCode(), 0) << shard->readAllStandardError().toStdString();
    }
    EXPECT_EQ(namesOf(filesBelow(out("shards"))), namesOf(written));
    EXPECT_TRUE(filesBelow(out("shards")) == written) << "the same names for the same sources";

    // Every source in exactly one share.
    QStringList converted;
    for (int k = 1; k <= c.count; ++k) {
        QFile events(env.root() + QStringLiteral("/events/shard-%1.json").arg(k));
        ASSERT_TRUE(events.open(QIODevice::ReadOnly));
        for (const QByteArray& line : events.readAll().split('\n')) {
            // The empty piece after the last newline parses to an empty object, which has no event
            // name and is passed over.
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value("event").toString() == QLatin1String("added"))
                converted << event.value("fileName").toString();
        }
    }
    // Both counts are needed: if one source were lost and another converted twice, there would
    // still be 8 entries here but just 7 once duplicates are removed.
    EXPECT_EQ(converted.size(), 8) << converted.join(" | ").toStdString();
    converted.removeDuplicates();
    EXPECT_EQ(converted.size(), 8) << "no source in two shares";
}

INSTANTIATE_TEST_SUITE_P(Shards, DistributedShardTest,
                         ::testing::Values(ShardCase{"OneOfOne", 1, false}, ShardCase{"TwoAtOnce", 2, true},
                                           ShardCase{"SevenOneAfterAnother", 7, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DistributedRunTest, AWorkerWhoseStoredSettingsDifferWritesWhatThePlannerAsked)
{
    const QString source = tone(QStringLiteral("Library/A/01.flac"), 2);
    const QStringList asked{"-m", "cbr", "-b", "128k", "--layout", "tree", "--existing", "skip"};
    const Ran local = larkwave(asked + QStringList{"-o", out("local"), in() + "/Library"});
    ASSERT_EQ(local.exitCode, 0) << show(local);
    const QMap<QString, QByteArray> written = filesBelow(out("local"));
    ASSERT_EQ(namesOf(written), QStringList{"A/01.mp3"});

    // The worker's own choices, every one different from the planner's.
    const QString workerConfig = env.root() + "/worker-config";
    // The file sits where the program looks below XDG_CONFIG_HOME. ID3v2Version and Encoder have
    // no counterpart among the options in asked, so these are the settings that could slip into
    // the result unnoticed.
    env.writeFile(workerConfig + "/Larkwave/Larkwave.conf",
                  "[General]\nID3v2Version=3\nEncoder=builtin\nExistingOutput=number\nOutputLayout=flat\n"
                  "OutputBesideSource=true\nSimultaneousConversions=4\nOutputDir=/nowhere\n");
    // Handed to the two worker runs alone; the local run and the planner keep the test's own
    // settings.
    QProcessEnvironment worker = QProcessEnvironment::systemEnvironment();
    worker.insert("XDG_CONFIG_HOME", workerConfig);

    const Ran plan = larkwave(QStringList{"--plan"} + asked + QStringList{"-o", out("record"), in() + "/Library"});
    ASSERT_EQ(plan.exitCode, 0) << show(plan);
    const Ran record = run("/bin/sh", {"-c", QString::fromUtf8(plan.out)}, {}, worker);
    EXPECT_EQ(record.exitCode, 0) << show(record);
    // Equal bytes mean that the record carried what the planner had settled, including choices it
    // never got as an option.
    EXPECT_TRUE(filesBelow(out("record")) == written) << namesOf(filesBelow(out("record"))).join(" | ").toStdString();

    // Here the worker plans for itself, with a single share that is the whole list, and still has
    // to ignore its stored settings.
    const Ran shard = run(cli(), asked + QStringList{"--shard", "1/1", "-o", out("shard"), in() + "/Library"}, {}, worker);
    EXPECT_EQ(shard.exitCode, 0) << show(shard);
    EXPECT_TRUE(filesBelow(out("shard")) == written) << namesOf(filesBelow(out("shard"))).join(" | ").toStdString();
}

TEST_F(DistributedRunTest, OneSummaryOverTheShardsNamesEveryFailureAndWarningAndExitsAsTheRunWould)
{
    tone(QStringLiteral("Library/A/01.flac"));
    tone(QStringLiteral("Library/A/02.flac"));
    tone(QStringLiteral("Library/B/01.flac"));
    // Two minutes at a constant bitrate, cut after a third: converted, with a warning.
    const QString full = env.root() + "/full.mp3";
    // Made directly and not by tone(), because the cut below needs a constant bitrate, where bytes
    // are proportional to time.
    QProcess ffmpeg;
    ffmpeg.start(test::realToolPath("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                "sine=duration=120:sample_rate=44100", "-c:a", "libmp3lame", "-b:a",
                                                "128k", full});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    QFile whole(full);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // 405/1200 of 120 seconds is 40.5 seconds, which the warning below shows as 0:40 of 2:00.
    // Multiplying first keeps the integer division from giving 0.
    const QString cut = env.writeFile(in() + "/Library/C/cut.mp3", bytes.left(bytes.size() * 405 / 1200));
    // Album B cannot be written: a file stands where its folder would go.
    env.writeFile(out("shards") + "/B", "in the way");

    QStringList events;
    // Reads events by reference at index k - 1, so the path of shard k must be in the list before
    // the call.
    const auto shard = [&](int k) {
        return larkwave({"--layout", "tree", "--existing", "skip", "--shard", QStringLiteral("%1/2").arg(k), "--events",
                         events.at(k - 1), "-o", out("shards"), in() + "/Library"});
    };
    for (int k = 1; k <= 2; ++k) {
        events << env.root() + QStringLiteral("/events/shard-%1.json").arg(k);
        // The status is not looked at here: the shard that holds album B is meant to fail, and the
        // summary is what gets checked.
        shard(k);
    }
    const Ran summary = larkwave(QStringList{"--summarize"} + events);
    EXPECT_EQ(summary.exitCode, 1) << show(summary);
    const QList<QByteArray> lines = summary.out.split('\n');
    EXPECT_TRUE(lines.contains("Failed      " + in().toUtf8() + "/Library/B/01.flac: cannot create the output file: Not a directory"))
        << show(summary);
    EXPECT_TRUE(lines.contains("Successful  " + cut.toUtf8() + ": the source ended at 0:40 of 2:00")) << show(summary);
    EXPECT_TRUE(lines.contains("Finished: 3 Successful, 1 Failed; output folder: " + out("shards").toUtf8()))
        << show(summary);
    // Four pieces: the failure, the warning, the summary line and the empty one after the final
    // newline. The two tracks that converted without remark get no line.
    EXPECT_EQ(lines.size(), 4) << "one line for each failure and warning, then the summary\n" << show(summary);

    // Once the way is clear, the failed share again: its new events replace the old.
    QFile::remove(out("shards") + "/B");
    // Only the first share runs again. It converts B/01 and skips the track it had already
    // written; with the two successes still on record from the second share, that makes 3
    // successful and 1 skipped.
    const Ran retried = shard(1);
    EXPECT_EQ(retried.exitCode, 0) << show(retried);
    const Ran after = larkwave(QStringList{"--summarize"} + events);
    EXPECT_EQ(after.exitCode, 0) << show(after);
    EXPECT_TRUE(after.out.endsWith("Finished: 3 Successful, 0 Failed, 1 Skipped; output folder: "
                                   + out("shards").toUtf8() + "\n"))
        << show(after);
}

} // namespace
