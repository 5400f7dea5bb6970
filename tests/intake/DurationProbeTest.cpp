// The duration probe: reading a duration line, and running the scripted mediainfo on odd paths and reports.
#include "app/LarkwaveAppDelegate.h"
#include "intake/DurationProbe.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(ParseDurationLine, ReadsEachUnitsNumber)
{
    struct Case {
        const char* line;
        qint64 seconds;
    };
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
    const QByteArray line("Duration/String : 3mn\0 45s", 26);
    EXPECT_EQ(intake::parseDurationLine(line), 180);
}

TEST(DurationLines, KeepsLinesWithTheLabelAndAColonInOrder)
{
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

class DurationProbeTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    std::unique_ptr<LarkwaveAppDelegate> controller;

    void SetUp() override
    {
        env.useFakeTool(QStringLiteral("mediainfo"));
        controller = std::make_unique<LarkwaveAppDelegate>();
    }

    QString scratch() const { return env.dataHome() + QStringLiteral("/Larkwave/tmp/mediainfo"); }
    QByteArray scratchContents() const
    {
        QFile file(scratch());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    void report(const QByteArray& lines) { env.set("FAKE_MEDIAINFO_LINES", QString::fromUtf8(lines)); }
    std::optional<qint64> probe(const QString& path = QStringLiteral("/m/a.wav"))
    {
        return controller->ProbeDuration(path);
    }
};

TEST_F(DurationProbeTest, OnlyTheFirstDurationLineCounts)
{
    report("General\nDuration/String : 1h 2mn\nAudio\nDuration/String : 3mn 45s");
    EXPECT_EQ(probe(), 3720);
    EXPECT_EQ(scratchContents(), "Duration/String : 1h 2mn\nDuration/String : 3mn 45s\n");
}

TEST_F(DurationProbeTest, ExitStatusAndStandardErrorAreIgnored)
{
    report("Duration/String : 3mn 45s");
    env.set("FAKE_MEDIAINFO_STDERR", QStringLiteral("Duration/String : 1h 2mn"));
    env.set("FAKE_MEDIAINFO_EXIT", QStringLiteral("3"));
    EXPECT_EQ(probe(), 225);
    EXPECT_EQ(scratchContents(), "Duration/String : 3mn 45s\n");
}

TEST_F(DurationProbeTest, APathReachesTheToolAsOneArgumentWhateverItHolds)
{
    const QString marker = env.root() + QStringLiteral("/shell-ran");
    const QString path = env.root() + QStringLiteral("/My Music/a \"quoted\" 'song' $HOME; `touch ")
                         + marker + QStringLiteral("` $(touch ") + marker + QStringLiteral(") & | > *.wav");
    const QString argv = env.root() + QStringLiteral("/argv");
    env.set("FAKE_MEDIAINFO_ARGV", argv);
    report("Duration/String : 45s 120ms");

    EXPECT_EQ(probe(path), 45);

    QFile recorded(argv);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()), QStringLiteral("--Language=raw\n") + path + QLatin1Char('\n'));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(DurationProbeTest, OnlyTheFirst1023BytesOfTheLineAreRead)
{
    // "1h 2mn" then blanks, then " 3s" placed so that its "s" is the 1023rd byte or the 1024th.
    const auto lineWithSecondsAt = [](qsizetype unitIndex) {
        QByteArray line = "Duration/String : 1h 2mn";
        line += QByteArray(unitIndex - line.size() - 2, ' ');
        line += " 3s";
        return line;
    };
    struct Case {
        const char* name;
        qsizetype unitIndex;
        qint64 seconds;
    };
    const Case cases[] = {
        {"the seconds unit is the last byte read", intake::kDurationLineMax - 1, 3723},
        {"the seconds unit is the first byte left out", intake::kDurationLineMax, 3720},
        {"the seconds are far past the limit", 5000, 3720},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const QByteArray line = lineWithSecondsAt(cs.unitIndex);
        ASSERT_EQ(line.indexOf('s', 20), cs.unitIndex);
        report(line);
        EXPECT_EQ(probe(), cs.seconds);
    }
}

TEST_F(DurationProbeTest, AReportWithoutADurationLineFails)
{
    report("General\nComplete name : /m/a.txt\nFileSize/String : 1.19 KiB");
    EXPECT_EQ(probe(), std::nullopt);
    EXPECT_EQ(scratchContents(), "");

    env.set("FAKE_MEDIAINFO_LINES", std::nullopt);
    EXPECT_EQ(probe(), std::nullopt) << "no output at all";
}

TEST_F(DurationProbeTest, AMissingToolFailsAndLeavesTheScratchFileEmpty)
{
    env.writeFile(scratch(), "Duration/String : 3mn 45s\n");
    controller->setMediainfoBin(env.bundle() + QStringLiteral("/no-such-tool"));
    EXPECT_EQ(probe(), std::nullopt);
    EXPECT_EQ(scratchContents(), "");
}

TEST_F(DurationProbeTest, TheScratchFileHoldsTheLastProbesLines)
{
    report("Duration/String : 1h 2mn\nDuration/String : 1h 2mn\nDuration/String : 1h 2mn");
    EXPECT_EQ(probe(), 3720);
    report("Duration/String : 45s 120ms");
    EXPECT_EQ(probe(), 45);
    EXPECT_EQ(scratchContents(), "Duration/String : 45s 120ms\n");
    EXPECT_EQ(QDir(env.dataHome() + QStringLiteral("/Larkwave/tmp")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"mediainfo"})
        << "no half-written files left beside it";
}

TEST_F(DurationProbeTest, ALinkPlantedAtTheScratchPathIsReplacedNotWrittenThrough)
{
    const QString victim = env.writeFile(env.root() + QStringLiteral("/precious"), "keep me\n");
    QFile::remove(scratch());
    ASSERT_TRUE(QFile::link(victim, scratch()));
    report("Duration/String : 3mn 45s");

    EXPECT_EQ(probe(), 225);

    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me\n");
    EXPECT_FALSE(QFileInfo(scratch()).isSymLink());
    EXPECT_EQ(scratchContents(), "Duration/String : 3mn 45s\n");
}

TEST_F(DurationProbeTest, WithoutTheScratchFolderTheProbeFailsAndMakesNoFolder)
{
    const QString folder = env.dataHome() + QStringLiteral("/Larkwave/tmp");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    report("Duration/String : 3mn 45s");
    EXPECT_EQ(probe(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(DurationProbeTest, TheScratchPathFollowsTheDataFolderOfTheMoment)
{
    const QString otherData = env.root() + QStringLiteral("/other-data");
    ASSERT_TRUE(QDir().mkpath(otherData + QStringLiteral("/Larkwave/tmp")));
    env.set("XDG_DATA_HOME", otherData);
    report("Duration/String : 3mn 45s");
    EXPECT_EQ(probe(), 225);
    QFile moved(otherData + QStringLiteral("/Larkwave/tmp/mediainfo"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "Duration/String : 3mn 45s\n");
}

} // namespace
