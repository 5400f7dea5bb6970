// Reading a percentage from the encoder's progress report, and what the read handlers ask for next.
#include "encoding/ProgressReader.h"
#include "platform/Task.h"
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The tests first give text straight to progressPercent, leadingNumber and decodeChunk, which turn
// a chunk of encoder output into a percentage. They then call the controller's read handlers by
// hand while a real child process, running or ended, stands as its ffmpegTask. A handler's
// decision to read on shows as a background read on that task, so a new task is launched for each
// case. A percentage reaches the row only through the event loop, so the status tests drain events
// before they look.
TEST(ProgressReaderTest, PercentageFollowsTheSinglePrecisionSteps)
{
    struct Case {
        const char* name;
        const char* text;
        qint64 duration;
        // No value means that no percentage can be read, which differs from 0: a report at the
        // very start gives 0.
        std::optional<int> percent;
    };
    // The fraction is cut off, not rounded: 83.45 s of 200 is 41.7 and reads 41. The steps run in
    // float, elapsed / duration first and then times 100. 53/100 is stored just below 0.53 and its
    // product stays below 53, so 52 comes out, while the product for 29/100 rounds up to exactly
    // 29. In the same way 210 s of 200 gives 104, not 105.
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
    const struct {
        const char* text;
        float value;
    } cases[] = {{"12", 12.0f}, {" 7", 7.0f}, {"1.", 1.0f},  {".5", 0.5f}, {"-3", -3.0f}, {"+4", 4.0f},
                 {"4x", 4.0f},  {"x4", 0.0f}, {"", 0.0f},    {"-", 0.0f},  {"1e2", 100.0f}, {"9e", 9.0f},
                 {"1.5", 1.5f}, {"1,5", 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Exact comparison of floats is fine here because each expected value, 0.5 and 1.5
        // included, has an exact binary form.
        EXPECT_EQ(encoding::leadingNumber(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(ProgressReaderTest, ChunksThatAreNotUtf8AreUndecodable)
{
    EXPECT_EQ(encoding::decodeChunk("time=00:00:01.00 \r"), QString("time=00:00:01.00 \r"));
    // An empty chunk decodes to an empty string, not to nullopt, so the end of a stream stays
    // distinct from bytes that are no text.
    EXPECT_EQ(encoding::decodeChunk(QByteArray()), QString());
    EXPECT_EQ(encoding::decodeChunk("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(encoding::decodeChunk("time=00:00:01.00 \xff\r"), std::nullopt);
    // 0xC3 opens a two-byte character. When a chunk ends there, the whole chunk is undecodable,
    // the readable text before it included.
    EXPECT_EQ(encoding::decodeChunk("cut in half \xc3"), std::nullopt);
}

// The handlers on a controller whose current row is a real process, running or ended.
class ReadHandlerTest : public ::testing::Test {
protected:
    // Declared before the controller, so it is destroyed after it.
    test::TestEnvironment env;
    test::WiredController c;
    FileEntryPtr entry;
    // Holds each launched process until TearDown, since ffmpegTask is replaced by the next call of
    // encoder().
    QList<std::shared_ptr<platform::Task>> tasks;

    void SetUp() override
    {
        entry = c.addEntry(env.writeFile(env.root() + "/in/a.wav"), 200);
        c->currentDic = entry;
        c->setCurItem(entry->item());
    }

    void TearDown() override
    {
        for (const std::shared_ptr<platform::Task>& task : tasks) {
            // A process told to hang would outlive the test without the kill, and the wait makes
            // sure it is gone before the next test starts.
            task->kill();
            task->waitUntilExit();
        }
    }

    // A new encoder for the row, with no read asked for yet: still running, or already ended.
    platform::Task& encoder(bool running)
    {
        auto task = std::make_shared<platform::Task>();
        tasks.append(task);
        // The script has to be chosen before launch, because the child takes its environment when
        // it starts.
        env.set("FAKE_FFMPEG_SCRIPT", QString(running ? "hang" : "exit 0"));
        task->setLaunchPath(test::fakeToolPath("ffmpeg"));
        task->setArguments({"-i", entry->fileName(), "-y", env.root() + "/a.mp3"});
        EXPECT_TRUE(task->launch());
        // Without this wait the process might still be running when the handler is called, and the
        // cases for an ended encoder would depend on timing.
        if (!running)
            task->waitUntilExit();
        EXPECT_EQ(task->isRunning(), running);
        c->ffmpegTask.set(task);
        return *task;
    }
};

TEST_F(ReadHandlerTest, StandardErrorIsReadOnWhileTheEncoderRunsAndAfterwardsOnlyWhileChunksHoldText)
{
    struct Case {
        const char* name;
        QByteArray chunk;
        bool running;
        bool readsOn;
    };
    // While the encoder runs, even an empty or undecodable chunk leads to another read. Once it
    // has ended, only a chunk that decodes to some text does, since more output may still lie in
    // the pipe.
    const Case cases[] = {
        {"undecodable while running", "\xff\xfe not text", true, true},
        {"end of stream while running", "", true, true},
        {"a report while running", "size= 1kB time=00:01:23.45 bitrate=1\r", true, true},
        {"a report after the end", "time=00:00:20.00 x\r", false, true},
        {"other text after the end", "\n", false, true},
        {"undecodable after the end", "\xff", false, false},
        {"end of stream after the end", "", false, false},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        platform::Task& task = encoder(cs.running);
        c->readError(cs.chunk);
        EXPECT_EQ(task.isReadingInBackground(platform::Task::Stream::Error), cs.readsOn);
        EXPECT_FALSE(task.isReadingInBackground(platform::Task::Stream::Output));
    }
}

TEST_F(ReadHandlerTest, StandardOutputIsDiscardedAndEndsAtTheFirstEmptyOrUndecodableChunk)
{
    const std::pair<QByteArray, bool> cases[] = {
        {"time=00:00:20.00 x\r", true}, {"anything", true}, {"\xff", false}, {"", false}};
    for (const auto& [chunk, readsOn] : cases) {
        SCOPED_TRACE(chunk.toStdString());
        platform::Task& task = encoder(true);
        // The encoder is still running in each case, so it is the chunk alone that ends the
        // reading here, unlike on standard error.
        c->readOutputC(chunk);
        EXPECT_EQ(task.isReadingInBackground(platform::Task::Stream::Output), readsOn);
        EXPECT_FALSE(task.isReadingInBackground(platform::Task::Stream::Error));
    }
    // Any update the handler had posted would run now. Without the drain the status would be unset
    // simply because nothing had been delivered yet.
    test::drainEvents();
    EXPECT_EQ(entry->status(), std::nullopt) << "standard output never shows a percentage";
}

TEST_F(ReadHandlerTest, AReportSetsTheCurrentRowsStatusThroughTheUiThread)
{
    encoder(true);
    // SetUp may already have caused reloads, so the test counts from here.
    const int reloads = c.tableView.reloads;
    // 50 s of the row's 200 s is 25%.
    c->readError("time=00:00:50.00 x\r");
    EXPECT_EQ(entry->status(), std::nullopt) << "nothing is written before the UI thread runs";
    test::drainEvents();
    EXPECT_EQ(entry->status(), QString("25%"));
    EXPECT_EQ(c.tableView.reloads, reloads + 1);

    // Chunks that hold no usable report leave it as it is.
    for (const QByteArray& chunk : {QByteArray("\xff time=00:01:00.00 x"), QByteArray("time=00:01:40.00"),
                                   QByteArray("frame=1 fps=0.0"), QByteArray()})
        c->readError(chunk);
    // Taken as reports, the first chunk would show 30% and the second 50%. The byte 0xff makes the
    // first undecodable, and no blank follows the time in the second.
    test::drainEvents();
    EXPECT_EQ(entry->status(), QString("25%"));
    EXPECT_EQ(c.tableView.reloads, reloads + 1);
}

} // namespace
