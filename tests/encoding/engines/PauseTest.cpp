// A row paused and resumed, with each engine and the real ffmpeg: nothing is encoded while it is
// paused, and the file comes out byte for byte as it does without the pause.
#include "encoding/engines/BuiltinEngine.h"
#include "encoding/engines/FFmpegProgramEngine.h"
#include "encoding/engines/EngineChoice.h"
#include "support/ChildProcesses.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using encoding::EngineChoice;

// Counts what the engine reports, from the lane's thread; pauses it at its first report when asked.
class Events : public encoding::EngineEvents {
public:
    std::atomic<int> reports{0};
    std::atomic<bool> pauseAtFirstReport{false};
    encoding::Engine* engine = nullptr;

    void progress(float) override
    {
        if (reports++ == 0 && pauseAtFirstReport)
            engine->setPaused(true);
    }
    void message(const QString&) override {}
};

class PauseTest : public ::testing::TestWithParam<EngineChoice> {
protected:
    test::TestEnvironment env;
    QString source;

    void SetUp() override
    {
        env.useRealTools();
        // Long enough that the encode is still going when the program's first report comes.
        source = env.root() + "/in/long.wav";
        QDir().mkpath(env.root() + "/in");
        QProcess ffmpeg;
        ffmpeg.start(test::realToolPath("ffmpeg"), {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                                    "sine=frequency=440:duration=300", "-ac", "2", "-ar", "44100", "-y",
                                                    source});
        ASSERT_TRUE(ffmpeg.waitForFinished(120000));
        ASSERT_EQ(ffmpeg.exitCode(), 0);
    }

    void TearDown() override { EXPECT_THAT(test::childProcesses(), ::testing::IsEmpty()); }

    std::unique_ptr<encoding::Engine> makeEngine() const
    {
        if (GetParam() == EngineChoice::Builtin)
            return std::make_unique<encoding::BuiltinEngine>();
        return std::make_unique<encoding::FFmpegProgramEngine>(env.bundle() + "/ffmpeg");
    }

    encoding::EngineJob jobWriting(const QString& name) const
    {
        encoding::EngineJob job;
        job.sourcePath = source;
        job.targetPath = env.root() + "/out/" + name;
        QDir().mkpath(env.root() + "/out");
        QFile(job.targetPath).open(QIODevice::WriteOnly);
        job.durationSeconds = 300;
        return job;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_P(PauseTest, NothingIsEncodedWhilePausedAndTheFileComesOutTheSame)
{
    const encoding::EngineJob plain = jobWriting("plain.mp3");
    Events plainEvents;
    ASSERT_EQ(makeEngine()->encode(plain, plainEvents).how, encoding::Ending::How::Exited);

    // Paused mid-row, at its first report of progress, and again before it begins.
    for (const bool beforeItBegins : {false, true}) {
        SCOPED_TRACE(beforeItBegins ? "paused before it began" : "paused at its first report");
        const encoding::EngineJob paused = jobWriting(beforeItBegins ? "early.mp3" : "paused.mp3");
        const std::unique_ptr<encoding::Engine> engine = makeEngine();
        Events events;
        events.engine = engine.get();
        events.pauseAtFirstReport = !beforeItBegins;
        if (beforeItBegins)
            engine->setPaused(true);
        auto ending = std::async(std::launch::async, [&] { return engine->encode(paused, events); });
        ASSERT_TRUE(test::waitUntil([&] { return beforeItBegins ? engine->isRunning() : events.reports > 0; }));

        // What was on its way when the pause came has arrived by now; then nothing moves.
        std::this_thread::sleep_for(400ms);
        const int reports = events.reports;
        const qint64 written = QFileInfo(paused.targetPath).size();
        std::this_thread::sleep_for(800ms);
        EXPECT_EQ(events.reports, reports) << "progress while paused";
        EXPECT_EQ(QFileInfo(paused.targetPath).size(), written) << "written while paused";
        EXPECT_EQ(ending.wait_for(0s), std::future_status::timeout) << "ended while paused";

        engine->setPaused(false);
        ASSERT_EQ(ending.wait_for(120s), std::future_status::ready);
        EXPECT_EQ(ending.get().how, encoding::Ending::How::Exited);
        EXPECT_GT(events.reports, reports) << "it went on";
        const QByteArray expected = contents(plain.targetPath);
        ASSERT_GT(expected.size(), 100000);
        EXPECT_TRUE(contents(paused.targetPath) == expected) << "not the file an unpaused row writes";
    }
}

TEST_P(PauseTest, AStopEndsAPausedRowWithinItsGrace)
{
    const encoding::EngineJob job = jobWriting("stopped.mp3");
    const std::unique_ptr<encoding::Engine> engine = makeEngine();
    Events events;
    events.engine = engine.get();
    events.pauseAtFirstReport = true;
    auto ending = std::async(std::launch::async, [&] { return engine->encode(job, events); });
    ASSERT_TRUE(test::waitUntil([&] { return events.reports > 0; }));
    std::this_thread::sleep_for(200ms);
    // A SIGTERM held back by the pause until the grace ran out would end it only by the kill.
    engine->requestStop(60s);
    ASSERT_EQ(ending.wait_for(30s), std::future_status::ready) << "the paused encoder did not heed the stop";
    EXPECT_TRUE(ending.get().stopped);
}

INSTANTIATE_TEST_SUITE_P(Engines, PauseTest, ::testing::Values(EngineChoice::Program, EngineChoice::Builtin),
                         [](const ::testing::TestParamInfo<EngineChoice>& info) {
                             return encoding::engineName(info.param).toStdString();
                         });

} // namespace
