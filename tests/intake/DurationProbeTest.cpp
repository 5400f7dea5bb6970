// The duration probe: reading a duration line, and running the scripted mediainfo on odd paths and reports.
#include "app/LarkwaveAppDelegate.h"
#include "intake/DurationProbe.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Checks how a media file's length is read, first in plain functions that turn report or packet
// text into seconds, then in whole probes through the app's controller. The probe tests share a
// fixture whose scripted mediainfo answers from environment variables, so a test calls report()
// before probe() and then compares the seconds returned with the lines left in the scratch file.
// That file is a by-product: the tests show that failing to write it does not change the length.
// The last tests cover the steps around a probe: whether a path may be handed to a tool, whether a
// file counts as media, and how long a tool may run.
TEST(ParseDurationLine, ReadsEachUnitsNumber)
{
    struct Case {
        const char* line;
        qint64 seconds;
    };
    // The units are summed as whole seconds: 1h 2mn 3s is 3600 + 120 + 3 = 3723. Milliseconds add
    // nothing, so 45s 120ms stays 45, and a number with no unit after it counts as zero.
    const Case cases[] = {
        {"Duration/String : 3mn 45s", 225},
        {"Duration/String : 1h 2mn", 3720},
        {"Duration/String : 45s 120ms", 45},
        {"Duration/String : 45", 0},
        {"Duration/String : 500ms", 0},
        {"Duration/String : 10h 0mn", 36000},
        {"Duration/String : 1h 2mn 3s", 3723},
        {"Duration/String : 2h", 7200},
        {"Duration/String : 1mn 500ms", 60},
        {"Duration/String                  : 3mn 45s\n", 225},
        {"Duration/String : 3mn 45s\r\n", 225},
        // No blank before the unit leaves no number to read.
        {"Duration/String:45s", 0},
        {"Duration/String:2h", 0},
        // Numbers past 32 bits are held at the range's ends, then multiplied without overflow.
        {"Duration/String : 99999999999s", 2147483647},
        {"Duration/String : 2147483648h", 2147483647LL * 3600},
        {"Duration/String : 2147483647h 2147483647mn 2147483647s", 2147483647LL * 3661},
        {"Duration/String : -99999999999mn", -2147483648LL * 60},
        {"Duration/String : +7s", 7},
        {"", 0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.line);
        EXPECT_EQ(intake::parseDurationLine(QByteArrayView(cs.line)), cs.seconds);
    }
}

TEST(ParseDurationLine, StopsAtAZeroByte)
{
    // The length is given because the literal holds a zero byte: 26 bytes take in the " 45s" after
    // it, while a plain C string would end at "3mn". The result must be 3 * 60 = 180, not 225.
    const QByteArray line("Duration/String : 3mn\0 45s", 26);
    EXPECT_EQ(intake::parseDurationLine(line), 180);
}

TEST(DurationLines, KeepsLinesWithTheLabelAndAColonInOrder)
{
    // Each near miss breaks one part of the match, and the exact text of the result shows that the
    // kept lines stay in report order. The last line has no newline in the report but gains one in
    // the result.
    const QByteArray report = "General\n"
                              "Duration : 9s\n"                 // not the label
                              "Duration/String 9s\n"            // no colon
                              "duration/string : 9s\n"          // wrong case
                              "Duration/String : 1h 2mn\n"
                              "Audio\n"
                              "Duration/String : 3mn 45s";      // last line, no newline
    EXPECT_EQ(intake::durationLines(report), "Duration/String : 1h 2mn\nDuration/String : 3mn 45s\n");
    EXPECT_EQ(intake::durationLines("General\nFormat : Wave\n"), "");
}

TEST(ReportSeconds, TakesTheContainersMillisecondsElseTheDurationText)
{
    struct Case {
        const char* name;
        const char* report;
        // Empty means that no length could be told, which differs from zero: a Duration of 499 ms
        // is a known length that rounds to 0.
        std::optional<qint64> seconds;
    };
    // The plain Duration field is in milliseconds and is preferred because the text form drops
    // detail: 3725000 gives 3725, where "1h 2mn" would give 3720. Container and stream may differ
    // slightly, as 120023 and 120024 do, but 336480 against 84120 is four times as long and gives
    // no answer.
    const Case cases[] = {
        {"an hour keeps its seconds", "General\nDuration : 3725000\nDuration/String : 1h 2mn\n", 3725},
        {"to the nearest second, up", "General\nDuration : 3724998\nDuration/String : 1h 2mn\n", 3725},
        {"to the nearest second, down", "General\nDuration : 225499.999\nDuration/String : 3mn 45s\n", 225},
        {"half a second is rounded up", "General\nDuration : 225500\n", 226},
        {"under half a second", "General\nDuration : 499\n", 0},
        {"only the first section's field counts",
         "General\nFormat : Wave\n\nAudio\nDuration : 9000\nDuration/String : 3mn 45s\n", 225},
        {"a field that is no number falls back to the text", "General\nDuration : soon\nDuration/String : 45s\n", 45},
        {"the text alone, as before", "Duration/String : 1h 2mn\n", 3720},
        {"container and stream agree closely", "General\nDuration : 120023\n\nAudio\nDuration : 120024\n", 120},
        // mediainfo's guesses for a VBR MP3 with no table of frames: believe neither.
        {"container and stream far apart", "General\nDuration : 336480\n\nAudio\nDuration : 84120\n", std::nullopt},
        {"no duration at all", "General\nFormat : JPEG\n\nImage\nWidth : 5\n", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(intake::reportSeconds(cs.report), cs.seconds);
    }
    // An Audio or Video section is what counts, also when it is numbered, as in "Video #1". An
    // Image section does not, so a picture is not taken for media.
    EXPECT_TRUE(intake::reportHasMediaStream("General\nFormat : MPEG Audio\n\nAudio\nFormat : MPEG Audio\n"));
    EXPECT_TRUE(intake::reportHasMediaStream("General\n\nVideo #1\nFormat : AVC\n"));
    EXPECT_FALSE(intake::reportHasMediaStream("General\nFormat : JPEG\n\nImage\nFormat : JPEG\n"));
}

TEST(PacketScanSeconds, IsTheEndOfTheLastPacketFromTheFirst)
{
    struct Case {
        const char* name;
        const char* lines;
        std::optional<qint64> seconds;
    };
    // The span runs from the first packet's start to the last one's end, and its fraction is
    // dropped: 10100.0 + 1.0 - 10000.5 = 100.5 gives 100. This differs from reportSeconds, which
    // rounds to the nearest second. A length of N/A counts as nothing, so 59.99 gives 59, and a
    // span too large for a clock gives no result instead of a bad conversion.
    const Case cases[] = {
        {"packets from zero", "0.000000,0.026122\n119.980408,0.026122\n120.006531,0.026122\n", 120},
        {"a clock that starts late", "10000.5,0.5\n10100.0,1.0\n", 100},
        {"a packet without a length", "0.0,N/A\n59.99,N/A\n", 59},
        {"times that are not numbers are left out", "N/A,0.02\n0.0,0.02\n3.0,0.02\n", 3},
        {"no packets", "", std::nullopt},
        {"a span past any clock gives no length", "0.0,0.02\n5e23,0.02\n", std::nullopt},
        {"an endless time gives no length", "0.0,0.02\ninf,0.02\n", std::nullopt},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(intake::packetScanSeconds(cs.lines), cs.seconds);
    }
}

class DurationProbeTest : public ::testing::Test {
protected:
    // Declared before the controller so that it is destroyed after it: members go in reverse
    // order, and the controller works inside this environment until its end.
    test::TestEnvironment env;
    std::unique_ptr<LarkwaveAppDelegate> controller;

    void SetUp() override
    {
        // The scripted tool is put in place before the controller exists, so building the
        // controller cannot meet a real mediainfo.
        env.useFakeTool(QStringLiteral("mediainfo"));
        controller = std::make_unique<LarkwaveAppDelegate>();
    }

    // Worked out anew on each call, because the data folder belongs to the environment of the test
    // that is running.
    QString scratch() const { return env.dataHome() + QStringLiteral("/Larkwave/tmp/mediainfo"); }
    QByteArray scratchContents() const
    {
        QFile file(scratch());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    void report(const QByteArray& lines) { env.set("FAKE_MEDIAINFO_LINES", QString::fromUtf8(lines)); }
    // A file that exists (under the test's folder unless the path is a full one), so that the
    // tool is asked about it.
    std::optional<qint64> probe(const QString& name = QStringLiteral("a.wav"))
    {
        // The contents "audio" do not matter, as the scripted tool answers with what report() set.
        // The file only has to exist.
        const QString path = name.startsWith(QLatin1Char('/')) ? name : env.root() + QStringLiteral("/m/") + name;
        return controller->ProbeDuration(env.writeFile(path, "audio"));
    }
};

TEST_F(DurationProbeTest, OnlyTheFirstDurationLineCounts)
{
    // The two lines carry different lengths, so the 3720 can come only from the first: the second
    // alone would give 225, and both together 3945.
    report("General\nDuration/String : 1h 2mn\nAudio\nDuration/String : 3mn 45s");
    EXPECT_EQ(probe(), 3720);
    EXPECT_EQ(scratchContents(), "Duration/String : 1h 2mn\nDuration/String : 3mn 45s\n");
}

TEST_F(DurationProbeTest, ExitStatusAndStandardErrorAreIgnored)
{
    report("Duration/String : 3mn 45s");
    // Standard error carries a well-formed line of another length. If the two streams were mixed,
    // the result could be 3720 or the scratch file would hold a second line.
    env.set("FAKE_MEDIAINFO_STDERR", QStringLiteral("Duration/String : 1h 2mn"));
    env.set("FAKE_MEDIAINFO_EXIT", QStringLiteral("3"));
    EXPECT_EQ(probe(), 225);
    EXPECT_EQ(scratchContents(), "Duration/String : 3mn 45s\n");
}

TEST_F(DurationProbeTest, APathReachesTheToolAsOneArgumentWhateverItHolds)
{
    // Both the backticks and the $( ) in the file name would create this file if a shell ever read
    // the path, so its absence at the end shows that none did.
    const QString marker = env.root() + QStringLiteral("/shell-ran");
    const QString path = env.root() + QStringLiteral("/My Music/a \"quoted\" 'song' $HOME; `touch ")
                         + marker + QStringLiteral("` $(touch ") + marker + QStringLiteral(") & | > *.wav");
    const QString argv = env.root() + QStringLiteral("/argv");
    env.set("FAKE_MEDIAINFO_ARGV", argv);
    report("Duration/String : 45s 120ms");

    EXPECT_EQ(probe(path), 45);

    QFile recorded(argv);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // The tool records one argument to a line, and the path holds no newline. Three lines with the
    // path whole on the third therefore mean that it was neither split nor unquoted on the way.
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()), QStringLiteral("--Full\n--Language=raw\n") + path + QLatin1Char('\n'));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(DurationProbeTest, OnlyTheFirst1023BytesOfTheLineAreRead)
{
    // "1h 2mn" then blanks, then " 3s" placed so that its "s" is the 1023rd byte or the 1024th.
    const auto lineWithSecondsAt = [](qsizetype unitIndex) {
        QByteArray line = "Duration/String : 1h 2mn";
        // The fixed text is 24 bytes long, and the 2 taken off leave room for the blank and the
        // "3". For a unit at index 1022 that makes 996 blanks, so the "s" lands at 24 + 996 + 2 =
        // 1022.
        line += QByteArray(unitIndex - line.size() - 2, ' ');
        line += " 3s";
        return line;
    };
    struct Case {
        const char* name;
        qsizetype unitIndex;
        qint64 seconds;
    };
    // In the second case the "3" is still read but its unit is cut off, and a number without a
    // unit adds nothing: 3600 + 120 = 3720. One byte earlier the unit is read too, which gives
    // 3723.
    const Case cases[] = {
        {"the seconds unit is the last byte read", intake::kDurationLineMax - 1, 3723},
        {"the seconds unit is the first byte left out", intake::kDurationLineMax, 3720},
        {"the seconds are far past the limit", 5000, 3720},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const QByteArray line = lineWithSecondsAt(cs.unitIndex);
        // Guards the helper's arithmetic, since a misplaced unit would make the cases below test
        // some other limit.
        ASSERT_EQ(line.indexOf('s', 20), cs.unitIndex);
        report(line);
        EXPECT_EQ(probe(), cs.seconds);
    }
}

TEST_F(DurationProbeTest, AReportWithoutADurationLineFails)
{
    // "FileSize/String" shares the ending of the wanted label, so this also shows that "/String"
    // alone does not make a duration line.
    report("General\nComplete name : /m/a.txt\nFileSize/String : 1.19 KiB");
    EXPECT_EQ(probe(), std::nullopt);
    // A failed probe still writes the scratch file, with no lines in it.
    EXPECT_EQ(scratchContents(), "");

    env.set("FAKE_MEDIAINFO_LINES", std::nullopt);
    EXPECT_EQ(probe(), std::nullopt) << "no output at all";
}

TEST_F(DurationProbeTest, AMissingToolFailsAndLeavesTheScratchFileEmpty)
{
    // An old line that would read as 225 is planted first, so a probe that took its answer from
    // the file instead of from this run would show itself.
    env.writeFile(scratch(), "Duration/String : 3mn 45s\n");
    controller->setMediainfoBin(env.bundle() + QStringLiteral("/no-such-tool"));
    EXPECT_EQ(probe(), std::nullopt);
    EXPECT_EQ(scratchContents(), "");
}

TEST_F(DurationProbeTest, TheScratchFileHoldsTheLastProbesLines)
{
    // The first result is three lines long and the second only one, so writing over the old file
    // without shortening it would leave old lines at the end.
    report("Duration/String : 1h 2mn\nDuration/String : 1h 2mn\nDuration/String : 1h 2mn");
    EXPECT_EQ(probe(), 3720);
    report("Duration/String : 45s 120ms");
    EXPECT_EQ(probe(), 45);
    EXPECT_EQ(scratchContents(), "Duration/String : 45s 120ms\n");
    // Hidden files are listed too, because a temporary file with a leading dot would otherwise go
    // unseen.
    EXPECT_EQ(QDir(env.dataHome() + QStringLiteral("/Larkwave/tmp")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"mediainfo"})
        << "no half-written files left beside it";
}

TEST_F(DurationProbeTest, ALinkPlantedAtTheScratchPathIsReplacedNotWrittenThrough)
{
    const QString victim = env.writeFile(env.root() + QStringLiteral("/precious"), "keep me\n");
    // QFile::link does not replace an existing name, so whatever stands at the scratch path is
    // cleared first.
    QFile::remove(scratch());
    ASSERT_TRUE(QFile::link(victim, scratch()));
    report("Duration/String : 3mn 45s");

    EXPECT_EQ(probe(), 225);

    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me\n");
    // The link itself has given way to an ordinary file. Writing through it would have left the
    // link in place and changed the file it points to.
    EXPECT_FALSE(QFileInfo(scratch()).isSymLink());
    EXPECT_EQ(scratchContents(), "Duration/String : 3mn 45s\n");
}

TEST_F(DurationProbeTest, AScratchFolderThatCannotBeWrittenRefusesNothing)
{
    const QString folder = env.dataHome() + QStringLiteral("/Larkwave/tmp");
    report("Duration/String : 3mn 45s");
    // The length must come from the tool's output and not from reading the scratch file back,
    // because here there is nowhere to write one.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(probe(), 225) << "missing";
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the probe makes no folder";

    // A file in the folder's place stops even root from writing there, unlike a mode of 0500.
    env.writeFile(folder, "in the way\n");
    EXPECT_EQ(probe(), 225) << "unwritable";
}

TEST_F(DurationProbeTest, TheScratchPathFollowsTheDataFolderOfTheMoment)
{
    const QString otherData = env.root() + QStringLiteral("/other-data");
    // The folder has to be made here, since the probe makes none and would leave no file to look
    // at.
    ASSERT_TRUE(QDir().mkpath(otherData + QStringLiteral("/Larkwave/tmp")));
    // The variable changes after SetUp has built the controller, so a scratch path remembered from
    // construction would send the lines to the old folder.
    env.set("XDG_DATA_HOME", otherData);
    report("Duration/String : 3mn 45s");
    EXPECT_EQ(probe(), 225);
    QFile moved(otherData + QStringLiteral("/Larkwave/tmp/mediainfo"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "Duration/String : 3mn 45s\n");
}

TEST_F(DurationProbeTest, ANameThatIsNotUtf8IsToldApartWithoutAskingTheTool)
{
    const QString argv = env.root() + QStringLiteral("/argv");
    env.set("FAKE_MEDIAINFO_ARGV", argv);
    report("Duration/String : 3mn 45s");
    // The bytes "caf\xe9.wav" exist on disk; decoded as UTF-8 the name has lost its e-acute.
    const QByteArray latin1 = QFile::encodeName(env.root()) + "/caf\xe9.wav";
    // The file is made through the system call because a QString cannot carry the lone byte. If
    // open fails it returns -1, and close then fails as well, so the one check covers both.
    ASSERT_EQ(::close(::open(latin1.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
    const QString decoded = QFile::decodeName(latin1);
    ASSERT_TRUE(decoded.contains(QChar::ReplacementCharacter));

    // probeFile is called directly because ProbeDuration returns only the seconds, which would
    // look the same for any failure.
    const intake::ProbeOutcome outcome = intake::probeFile(controller->probeTools(), decoded);
    EXPECT_TRUE(outcome.nameNotUtf8);
    EXPECT_EQ(outcome.seconds, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(argv)) << "the tool is not asked about a name that does not reach the file";

    // This name holds the replacement character in earnest and its encoded form does reach the
    // file. The character alone is therefore not enough to call a name broken.
    const QString replacement = env.writeFile(env.root() + QStringLiteral("/\uFFFD.wav"));
    EXPECT_FALSE(intake::probeFile(controller->probeTools(), replacement).nameNotUtf8)
        << "a name that truly holds U+FFFD is probed like any other";
}

TEST(SourceCheckTest, OnlyARegularFileThatOpensIsHandedToATool)
{
    test::TestEnvironment env;
    const QString file = env.writeFile(env.root() + QStringLiteral("/a.wav"), "audio");
    const QString fifo = env.root() + QStringLiteral("/fifo.wav");
    // Opening a pipe to read normally waits for a writer, and none ever comes here. A check that
    // opened first and asked about the type afterwards could hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = env.root() + QStringLiteral("/link.wav");
    ASSERT_TRUE(QFile::link(file, link));
    const QString dangling = env.root() + QStringLiteral("/dangling.wav");
    ASSERT_TRUE(QFile::link(env.root() + QStringLiteral("/nowhere"), dangling));
    struct Case {
        const char* name;
        QString path;
        // An errno value, or 0 when the path can be looked at. A pipe or a device gives 0 here and
        // is told apart by the second field, so a caller has to look at both.
        int error;
        bool notRegular;
    };
    // Links are judged by what they lead to, so a link to a file passes and a link to nothing
    // gives the ENOENT of a missing file. A path that goes on below a plain file gives ENOTDIR.
    const Case cases[] = {
        {"a file", file, 0, false},
        {"a link to one", link, 0, false},
        {"a pipe, never opened", fifo, 0, true},
        {"a device", QStringLiteral("/dev/null"), 0, true},
        {"gone", env.root() + QStringLiteral("/gone.wav"), ENOENT, false},
        {"a link to nothing", dangling, ENOENT, false},
        {"below a file", file + QStringLiteral("/x.wav"), ENOTDIR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const intake::SourceCheck check = intake::checkSource(c.path);
        EXPECT_EQ(check.error, c.error);
        EXPECT_EQ(check.notRegularFile, c.notRegular);
    }
    // Permissions do not hold back root, whom the tests may run as.
    if (::geteuid() != 0) {
        const QString locked = env.writeFile(env.root() + QStringLiteral("/locked.wav"), "audio");
        // Leaves the owner with write permission alone, so the file can be found but not opened
        // for reading.
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        EXPECT_EQ(intake::checkSource(locked).error, EACCES);
    }
}

TEST(SourceCheckTest, MediaIsKnownByItsNameOrItsContentAndPlaylistsAreNot)
{
    test::TestEnvironment env;
    // The length is spelled out because the header has zero bytes in it, and a plain C string
    // would end at the first of them.
    QByteArray wave("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0", 44);
    struct Case {
        const char* name;
        QByteArray contents;
        bool media;
    };
    // A known audio or video ending is enough, even on an empty file or one holding text. "track"
    // has no ending, so its contents decide. The cue sheet names a WAVE file and still does not
    // count.
    const Case cases[] = {
        {"01.wav", "text, not sound\n", true},
        {"03.flac", "", true},
        {"04.mp3", QByteArray(4096, '\x5a'), true},
        {"film.mkv", "", true},
        {"talk.opus", "", true},
        {"track", wave, true},
        {"cover.jpg", "\xff\xd8\xff\xe0", false},
        {"notes.txt", "Recorded live\n", false},
        {"album.cue", "FILE \"01.wav\" WAVE\n", false},
        {"album.m3u", "#EXTM3U\n01.wav\n", false},
        {"album.pls", "[playlist]\n", false},
        {"rip.log", "Exact Audio Copy\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.writeFile(env.root() + QStringLiteral("/Album/") + QLatin1String(c.name), c.contents);
        EXPECT_EQ(intake::looksLikeMedia(path), c.media);
    }
}

TEST(ProbeTimeoutTest, TheStoredSecondsOrTwenty)
{
    using std::chrono::milliseconds;
    struct Case {
        std::optional<QString> stored;
        milliseconds limit;
    };
    // The setting is a number of seconds, with blanks around it allowed: " 0.5 " gives 500 ms.
    // Zero, negative, unreadable, nan and enormous values fall back to 20000 ms, so no stored text
    // can leave a probe without a usable limit.
    const Case cases[] = {
        {std::nullopt, milliseconds(20000)}, {QStringLiteral("5"), milliseconds(5000)},
        {QStringLiteral(" 0.5 "), milliseconds(500)}, {QStringLiteral("0"), milliseconds(20000)},
        {QStringLiteral("-3"), milliseconds(20000)}, {QStringLiteral("soon"), milliseconds(20000)},
        {QStringLiteral("nan"), milliseconds(20000)}, {QStringLiteral("1e300"), milliseconds(20000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(intake::probeTimeoutFromSetting(c.stored), c.limit);
    }
}

} // namespace
