// Reading a percentage from the encoder's progress report, the lines it comes in, and the engine that reads them.
#include "encoding/engines/FFmpegProgramEngine.h"
#include "encoding/engines/LineSplitter.h"
#include "encoding/engines/ProgressReader.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

namespace {

// Checks the path from the raw bytes ffmpeg reports to a percentage, from the innermost step
// outwards. The pure functions that read a time, a number and a chunk of bytes come first, then
// the splitter that joins pieces into lines, then the engine run against a scripted fake ffmpeg.
// The splitter tests cut their input at each byte position, because a pipe may break a report or a
// character anywhere. The engine tests share a fixture that hands the fake its script and records
// what the engine tells.
TEST(ProgressReaderTest, PercentageFollowsTheSinglePrecisionSteps)
{
    struct Case {
        const char* name;
        const char* text;
        qint64 duration;
        std::optional<int> percent;
    };
    // The expected numbers are seconds / duration * 100 in floats, cut to a whole number. 53 / 100
    // is held as about 0.52999997, times 100 gives 52.999996, and so 52; 29 / 100 happens to round
    // back up to 29. For 1:02:03 the fields give 3600 + 120 + 3 = 3723 seconds, the whole
    // duration. The value needs eight characters and a blank after it, and a duration of 0 gives
    // no result, even with nothing elapsed.
    const Case cases[] = {
        {"a typical report", "size=  512kB time=00:01:23.45 bitrate= 50.5kbits/s\r", 200, 41},
        {"29 of 100 seconds", "time=00:00:29.00 bitrate", 100, 29},
        {"53 of 100 seconds: division before multiplication", "time=00:00:53.00 bitrate", 100, 52},
        {"past the end, not clamped", "time=00:03:30.00 bitrate", 200, 104},
        {"nothing elapsed", "time=00:00:00.00 bitrate", 37, 0},
        {"hours count", "time=01:00:00.00 x", 7200, 50},
        {"the first of two reports", "time=00:00:10.00 x\rsize= 1kB time=00:00:90.00 x\r", 100, 10},
        {"no blank after the time value", "size= 1kB time=00:00:10.00", 100, std::nullopt},
        {"no time= at all", "Stream #0:0: Audio: mp3, 44100 Hz\n", 100, std::nullopt},
        {"time= is case-sensitive", "Time=00:00:10.00 x", 100, std::nullopt},
        {"a time value shorter than eight characters", "time=N/A bitrate=N/A", 100, std::nullopt},
        {"a zero duration shows nothing", "time=00:00:10.00 x", 0, std::nullopt},
        {"a zero duration with nothing elapsed", "time=00:00:00.00 x", 0, std::nullopt},
        {"fields that are not numbers read as 0", "time=xx:yy:07.50 x", 100, 7},
        {"leading white space in a field is skipped", "time=\t1:02:03 x", 3723, 100},
        {"a negative field counts", "time=-1:00:00.00 x", 3600, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::progressPercent(QString::fromUtf8(c.text), c.duration), c.percent);
    }
}

TEST(ProgressReaderTest, FieldsAreReadAsTheNumberTheyBeginWith)
{
    // As much of the beginning as forms a number counts, and 0 stands for none. 9e is 9 because
    // its exponent has no digits, and 1,5 is 1 because only a point begins the decimals.
    const struct {
        const char* text;
        float value;
    } cases[] = {{"12", 12.0f}, {" 7", 7.0f}, {"1.", 1.0f},  {".5", 0.5f}, {"-3", -3.0f}, {"+4", 4.0f},
                 {"4x", 4.0f},  {"x4", 0.0f}, {"", 0.0f},    {"-", 0.0f},  {"1e2", 100.0f}, {"9e", 9.0f},
                 {"1.5", 1.5f}, {"1,5", 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encoding::leadingNumber(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(ProgressReaderTest, ChunksThatAreNotUtf8AreUndecodable)
{
    EXPECT_EQ(encoding::decodeChunk("time=00:00:01.00 \r"), QString("time=00:00:01.00 \r"));
    EXPECT_EQ(encoding::decodeChunk(QByteArray()), QString());
    EXPECT_EQ(encoding::decodeChunk("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    // No value is a different answer from the empty text that an empty chunk gives. The next case
    // is a valid lead byte whose second byte has not come, so a chunk cut inside a character
    // cannot be decoded on its own.
    EXPECT_EQ(encoding::decodeChunk("time=00:00:01.00 \xff\r"), std::nullopt);
    EXPECT_EQ(encoding::decodeChunk("cut in half \xc3"), std::nullopt);
}

// Feeds text to a splitter in the given pieces and gives back what came out.
QStringList splitInto(const QList<QByteArray>& pieces, bool finish = true)
{
    encoding::LineSplitter splitter;
    QStringList lines;
    const auto collect = [&](const QString& line) { lines.append(line); };
    // One splitter takes all the pieces in order, so that what it holds back from one piece can
    // join the next.
    for (const QByteArray& piece : pieces)
        splitter.feed(piece, collect);
    // Without this call a last line that has no break stays in the splitter, which is what the
    // tests passing false look at.
    if (finish)
        splitter.finish(collect);
    return lines;
}

TEST(LineSplitterTest, AReportCutAtAnyByteStillGivesItsPercentage)
{
    struct Case {
        const char* name;
        QByteArray text;
        qint64 duration;
        int percent;
    };
    const Case cases[] = {
        {"a report ended by a bare CR", "size=  512kB time=00:01:23.45 bitrate= 50.5kbits/s speed=9x\r", 200, 41},
        {"after a message line, and a character of two bytes",
         "[mp3 @ 0x5] Caf\xc3\xa9 tag\nsize= 1kB time=00:00:50.00 bitrate=1.0kbits/s\r", 100, 50},
        {"a character of four bytes before the time", "\xf0\x9f\x8e\xb5 size= 1kB time=00:00:30.00 bitrate=1\n", 60, 50},
    };
    for (const Case& c : cases) {
        // Both ends are included, so the first and the last round feed an empty piece beside the
        // whole text.
        for (qsizetype cut = 0; cut <= c.text.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at byte " + std::to_string(cut));
            const QStringList lines = splitInto({c.text.left(cut), c.text.mid(cut)});
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(encoding::progressPercent(lines.last(), c.duration), c.percent);
            // Puts the input together again: the lines joined by LF, plus the break that ended the
            // last one. This holds only while the inner breaks of a case are LF, and it also shows
            // that finish() adds no empty line after a final break.
            EXPECT_EQ(lines.join(QLatin1Char('\n')).toUtf8() + c.text.back(), c.text) << "every character whole";
        }
    }
}

TEST(LineSplitterTest, ABadByteCostsOnlyItselfAndTheReportOnItsLineStillCounts)
{
    struct Case {
        const char* name;
        QByteArray text;
        const char* line; // as the splitter gives it, U+FFFD for each bad byte
    };
    const Case cases[] = {
        {"a stray byte before the report", "\xff size= 1kB time=00:00:30.00 bitrate=1\r",
         "\xef\xbf\xbd size= 1kB time=00:00:30.00 bitrate=1"},
        {"a lead byte with nothing to follow it, right before the time", "size= 1kB \xc3time=00:00:30.00 bitrate=1\r",
         "size= 1kB \xef\xbf\xbdtime=00:00:30.00 bitrate=1"},
        {"a character of four bytes cut short", "\xf0\x9f\x8e size= 1kB time=00:00:30.00 bitrate=1\n",
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd size= 1kB time=00:00:30.00 bitrate=1"},
        {"a bad byte after the time", "size= 1kB time=00:00:30.00 bitrate=\xfe\xfe\r",
         "size= 1kB time=00:00:30.00 bitrate=\xef\xbf\xbd\xef\xbf\xbd"},
        {"a surrogate's encoding in the middle", "[mp3 @ 0x5] \xed\xa0\x80 size= 1kB time=00:00:30.00 x\r",
         "[mp3 @ 0x5] \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd size= 1kB time=00:00:30.00 x"},
    };
    for (const Case& c : cases) {
        for (qsizetype cut = 0; cut <= c.text.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at byte " + std::to_string(cut));
            const QStringList lines = splitInto({c.text.left(cut), c.text.mid(cut)});
            // Wherever the cut falls, even inside the damaged character, the line must neither be
            // split nor dropped.
            ASSERT_EQ(lines.size(), 1);
            EXPECT_EQ(lines.first(), QString::fromUtf8(c.line));
            // 30 of 60 seconds. The replaced bytes may touch the time= without hiding it.
            EXPECT_EQ(encoding::progressPercent(lines.first(), 60), 50);
        }
    }
}

TEST(LineSplitterTest, LinesEndAtEitherBreakAndTheUnfinishedEndWaits)
{
    // CR and LF each end a line by themselves, so CR LF gives an empty line between a and b.
    EXPECT_EQ(splitInto({"a\r\nb\rc\n"}), QStringList({"a", "", "b", "c"}));
    EXPECT_EQ(splitInto({"one", " line", " in three"}, false), QStringList()) << "nothing before its end";
    EXPECT_EQ(splitInto({"one", " line", " in three"}), QStringList({"one line in three"})) << "the end of the stream ends it";
    EXPECT_EQ(splitInto({"bad \xff byte\n"}), QStringList({QString::fromUtf8("bad \xef\xbf\xbd byte")}));
    EXPECT_EQ(splitInto({"cut \xc3", "\xa9\n"}), QStringList({QString::fromUtf8("cut \xc3\xa9")}));
    // The line is three times the limit and comes in a single piece. What is past the limit is
    // dropped up to the break, and the line after it starts afresh.
    const QStringList endless = splitInto({QByteArray(3 * encoding::LineSplitter::kMaxLineBytes, 'x'), "\nnext\n"});
    ASSERT_EQ(endless.size(), 2);
    EXPECT_EQ(endless.first().size(), encoding::LineSplitter::kMaxLineBytes) << "a line that never ends keeps its beginning";
    EXPECT_EQ(endless.last(), "next");
}

// What the engine told, in order.
struct RecordedEvents : encoding::EngineEvents {
    // The underscore keeps the list apart from the method progress(), as a class cannot use one
    // name for both.
    QList<float> progress_;
    QStringList messages;
    void progress(float seconds) override { progress_.append(seconds); }
    void message(const QString& line) override { messages.append(line); }
};

// Runs the engine on a fake ffmpeg. The members are initialized in the order they are declared,
// and source and job are built from env, so env has to stay first and job last.
class FFmpegProgramEngineTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    QString source = env.writeFile(env.root() + "/in/a.wav");
    encoding::EngineJob job{source, env.root() + "/.a.mp3.part", EncoderSettings{}, 100, {}};

    encoding::Ending encode(const QString& script, RecordedEvents& events)
    {
        // Set before the engine starts the fake, which takes its commands from here.
        env.set("FAKE_FFMPEG_SCRIPT", script);
        encoding::FFmpegProgramEngine engine(test::fakeToolPath("ffmpeg"));
        return engine.encode(job, events);
    }
};

TEST_F(FFmpegProgramEngineTest, ReportsCutBetweenWritesAreReadWholeAndMessagesApart)
{
    RecordedEvents events;
    // Real line feeds separate the commands, while the doubled backslashes reach the fake as
    // escapes for the bytes it writes. The pauses make separate writes, which cut a two-byte
    // character and then the word time=.
    const encoding::Ending ending =
        encode("err [mp3 @ 0x5] Header \\xc3\nsleep 0.2\nerr \\xa9 missing\\nsize= 1kB ti\nsleep 0.2\n"
               "err me=00:00:50.00 bitrate=1\\r\nwrite\nerr last words",
               events);
    EXPECT_EQ(ending, (encoding::Ending{encoding::Ending::How::Exited, 0, 0, {}, false}));
    // A report's line goes to progress() as seconds and not to message() as well.
    EXPECT_EQ(events.progress_, QList<float>({50.0f}));
    EXPECT_EQ(events.messages, QStringList({QString::fromUtf8("[mp3 @ 0x5] Header \xc3\xa9 missing"), "last words"}))
        << "a character cut between two writes, and the unfinished last line at the end";
    EXPECT_TRUE(QFileInfo::exists(job.targetPath));
}

TEST_F(FFmpegProgramEngineTest, AStrayByteBeforeAReportLeavesItsProgress)
{
    RecordedEvents events;
    encode("err \\xff size= 1kB time=00:00:20.00 bitrate=1\\r\nerr Caf\\xe9 \\xc3time=00:00:40.00 bitrate=1\\r\nwrite",
           events);
    EXPECT_EQ(events.progress_, QList<float>({20.0f, 40.0f}));
    // The second report has other text before its time, yet the line still counts as a report and
    // not as a message.
    EXPECT_TRUE(events.messages.isEmpty());
}

TEST_F(FFmpegProgramEngineTest, EachWayOfEndingIsOneValue)
{
    RecordedEvents events;
    // The second field holds the exit status or, for a crash, the signal's number; the first field
    // says which of the two it is.
    EXPECT_EQ(encode("exit 3", events), (encoding::Ending{encoding::Ending::How::Exited, 3, 0, {}, false}));
    EXPECT_EQ(encode("crash SEGV", events), (encoding::Ending{encoding::Ending::How::Signalled, SIGSEGV, 0, {}, false}));

    // The third field is the system's error, here ENOENT for a program that does not exist.
    encoding::FFmpegProgramEngine missing(env.root() + "/no such ffmpeg");
    EXPECT_EQ(missing.encode(job, events), (encoding::Ending{encoding::Ending::How::NotStarted, 0, ENOENT, {}, false}));

    encoding::FFmpegProgramEngine stoppedFirst(test::fakeToolPath("ffmpeg"));
    // The stop comes before encode() and must be remembered. Error 0 and the true at the end tell
    // this ending from a program that could not be started.
    stoppedFirst.requestStop(std::chrono::seconds(5));
    EXPECT_EQ(stoppedFirst.encode(job, events), (encoding::Ending{encoding::Ending::How::NotStarted, 0, 0, {}, true}))
        << "an engine stopped before it began never begins";
}

} // namespace
