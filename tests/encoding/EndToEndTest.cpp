// Whole runs with the real ffmpeg on generated tones, the results checked with the real mediainfo:
// each with both engines, the ffmpeg program and the built-in one, which must give the same rows.
#include "encoding/run/EncoderMessages.h"
#include "support/ChildProcesses.h"
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using ::testing::IsEmpty;

// Fixture shared by both kinds of test here: it owns a controller wired to fake views but running
// the real tools, records what the table shows, and supplies the helpers that make sources and
// read results back.
class EndToEndBase : public ::testing::Test {
protected:
    test::TestEnvironment env;
    // Optional so that construction can wait until the real tools are in place, and so that
    // TearDown can destroy the controller before it looks for leftover processes.
    std::optional<test::WiredController> c;
    QString out;
    // One snapshot of the rows' statuses for each table reload, oldest first; the outer index is
    // the reload, the inner one the row.
    QList<QStringList> shown;

    void SetUp() override
    {
        env.useRealTools();
        c.emplace();
        out = (*c)->outputDir();
        c->tableView.onReload = [this] { shown.append(c->statuses()); };
    }

    void TearDown() override
    {
        // The controller must be gone before the check, which then covers what outlives it: an
        // encoder still running at this point fails the test.
        c.reset();
        EXPECT_THAT(test::childProcesses(), IsEmpty());
    }

    LarkwaveAppDelegate& controller() { return **c; }

    // Failures are recorded with EXPECT, which does not end the test, so a caller can still get an
    // empty or partial string back. The output is trimmed because mediainfo's line is split into
    // fields and a trailing newline would stick to the last one.
    static QString run(const QString& tool, const QStringList& arguments)
    {
        QProcess process;
        // The tool's complaints go to the test's own error stream, where they can be read, and
        // stay out of the output that is returned and parsed.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(test::realToolPath(tool), arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << tool.toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << tool.toStdString() << " " << arguments.join(' ').toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The suffix of the name picks the container, and -y lets a test make the same name again. The
    // sine source has one channel, so -ac 2 is what makes the result stereo.
    QString tone(const QString& name, int seconds)
    {
        const QString path = env.root() + "/in/" + name;
        QDir().mkpath(env.root() + "/in");
        run("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                       QString("sine=frequency=440:duration=%1").arg(seconds), "-ac", "2", "-ar", "44100", "-y", path});
        return path;
    }

    struct AudioFacts {
        QString format, mode, channels, rate;
        int milliseconds = 0;
        QString bitrate;
    };
    // The template joins six values with bars, and the split relies on that order. value() gives
    // an empty string for a missing field, so a short answer fails the size check and the later
    // comparisons instead of crashing.
    static AudioFacts audio(const QString& path)
    {
        const QStringList fields =
            run("mediainfo", {"--Inform=Audio;%Format%|%BitRate_Mode%|%Channel(s)%|%SamplingRate%|%Duration%|%BitRate%",
                              path})
                .split('|');
        EXPECT_EQ(fields.size(), 6) << fields.join('|').toStdString();
        AudioFacts facts;
        facts.format = fields.value(0);
        facts.mode = fields.value(1);
        facts.channels = fields.value(2);
        facts.rate = fields.value(3);
        // Read as a double because a duration may carry a fraction: "3030.5" becomes 3030, where
        // toInt() would give 0.
        facts.milliseconds = static_cast<int>(fields.value(4).toDouble());
        facts.bitrate = fields.value(5);
        return facts;
    }

    // The alert marks the end of a run. It stays in the list, so a test that converts twice must
    // clear the alerts first or this returns at once.
    bool waitForQuestion() { return test::waitUntil([&] { return !c->application.alerts.isEmpty(); }, std::chrono::seconds(120)); }

    void choose(test::FakePopUpButton& popUp, const QString& title) { popUp.selectItemWithTitle(title); }
};

class EndToEndTest : public EndToEndBase, public ::testing::WithParamInterface<encoding::EngineChoice> {
protected:
    void SetUp() override
    {
        EndToEndBase::SetUp();
        // This comes after the base SetUp, since the controller does not exist before it.
        controller().changeSettingsForThisProcess([](app::Settings& settings) { settings.engine = GetParam(); });
    }
};

TEST_P(EndToEndTest, AToneConvertedWithTheDefaultsIsVariableBitrateStereo)
{
    const FileEntryPtr entry = c->addEntry(tone("tone.wav", 3), 3);
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(entry->status(), QString("Successful"));

    QStringList percentages;
    for (const QStringList& statuses : shown) {
        // Repeated reloads with the same text count once: "10%", "10%", "40%" leaves "10%" and
        // "40%". Statuses that are not percentages are skipped.
        if (statuses.value(0).endsWith('%') && (percentages.isEmpty() || percentages.last() != statuses.value(0)))
            percentages.append(statuses.value(0));
    }
    EXPECT_THAT(percentages, ::testing::Not(IsEmpty())) << "ffmpeg's reports show as percentages";

    const AudioFacts facts = audio(out + "/tone.mp3");
    EXPECT_EQ(facts.format, "MPEG Audio");
    EXPECT_EQ(facts.mode, "VBR");
    EXPECT_EQ(facts.channels, "2");
    EXPECT_EQ(facts.rate, "44100");
    // An MP3 holds whole frames of 1152 samples, about 26 ms at 44100 Hz, plus encoder padding, so
    // the length is allowed to be off by a few frames: 2850 to 3150 ms.
    EXPECT_NEAR(facts.milliseconds, 3000, 150);
}

TEST_P(EndToEndTest, AToneConvertedAtAConstantBitrateMonoAt22050)
{
    // Each choice is followed by its handler, and all four come before StartConvert, so that the
    // run sees the new settings.
    choose(c->cbbCbrVbr, "CBR");
    controller().SelectCbrVbr();
    choose(c->cbbQuality, "128000");
    controller().SelectQuality();
    choose(c->cbbChannel, "1");
    controller().SelectChannel();
    choose(c->cbbSampleRate, "22050");
    controller().SelectSampleRate();

    const FileEntryPtr entry = c->addEntry(tone("tone.wav", 3), 3);
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(entry->status(), QString("Successful"));

    const AudioFacts facts = audio(out + "/tone.mp3");
    EXPECT_EQ(facts.format, "MPEG Audio");
    EXPECT_EQ(facts.mode, "CBR");
    EXPECT_EQ(facts.bitrate, "128000") << "-ab sets the bitrate, not the -b 256000 before it";
    EXPECT_EQ(facts.channels, "1");
    EXPECT_EQ(facts.rate, "22050");
    EXPECT_NEAR(facts.milliseconds, 3000, 150);
}

TEST_P(EndToEndTest, AStopInTheMiddleOfALongFileLeavesNoMp3)
{
    // Hours of audio from one short tone: a concat list that ffmpeg recognises by its content.
    const QString piece = tone("piece.wav", 10);
    // The list lies beside piece.wav because its entries are relative names, resolved from the
    // list's own folder.
    const QString list = env.root() + "/in/long.ffconcat";
    QByteArray text = "ffconcat version 1.0\n";
    for (int i = 0; i < 2000; ++i)
        text += "file piece.wav\n";
    env.writeFile(list, text);
    // 2000 entries of 10 seconds make 20000 seconds, more than five hours, so the encoder is still
    // busy when the stop arrives. The same figure is given as the row's length.
    const FileEntryPtr entry = c->addEntry(list, 20000);
    const FileEntryPtr after = c->addEntry(piece, 10);

    controller().StartConvert();
    // A percentage proves that encoding has begun; stopping earlier would test a different case.
    // The status is optional, hence the empty fallback.
    ASSERT_TRUE(test::waitUntil([&] { return entry->status().value_or("").endsWith('%'); }, std::chrono::seconds(60)));
    ASSERT_TRUE(QFile::exists(out + "/.long.mp3.part")) << "the encoder is writing";
    controller().StopConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(entry->status(), QString("Failed"));
    // The row behind the stopped one keeps its empty status: the stop ends the whole run, not just
    // the current file.
    EXPECT_EQ(after->status(), QString(""));
    // Hidden files must be listed too, since the partial file's name starts with a dot and would
    // otherwise go unnoticed.
    EXPECT_THAT(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), IsEmpty());
}

TEST_P(EndToEndTest, AMissingSourceFailsWithTheSystemsWordsAndTheNextRowRuns)
{
    const FileEntryPtr gone = c->addEntry(env.root() + "/in/gone.wav", 3);
    const FileEntryPtr entry = c->addEntry(tone("tone.wav", 1), 1);
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    // The whole row status is compared, so the reason has to match as well as the failure.
    EXPECT_EQ(gone->rowStatus(), RowStatus::failed("No such file or directory"));
    EXPECT_EQ(entry->status(), QString("Successful"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"tone.mp3"});
}

TEST_P(EndToEndTest, ADamagedSourceSucceedsWithTheDecodersWordsAsAWarning)
{
    // A tone in FLAC with a stretch of its frames overwritten: the decoder skips what it cannot
    // read, says so, and the rest is encoded.
    const QString source = env.root() + "/in/damaged.flac";
    run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", tone("tone.wav", 3), "-y", source});
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The damage starts at the middle, leaving the header at the front readable, and keeps the
    // file's size. It needs at least 8000 bytes to fit. The pattern runs through all 256 byte
    // values; at i = 100, for instance, 700 & 0xff gives 188.
    for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 4000; ++i)
        bytes[i] = static_cast<char>((i * 7) & 0xff);
    // readAll() left the position at the end, where a write would append a second copy.
    file.seek(0);
    file.write(bytes);
    file.close();

    const FileEntryPtr entry = c->addEntry(source, 3);
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(entry->status(), QString("Successful"));
    EXPECT_FALSE(entry->rowStatus().value_or(RowStatus{}).warnings.isEmpty()) << "the damage shows on the row";
    // The program's demuxer drops the frames it cannot read, and only the time stamps tell; the
    // libraries' decoder names the damage. Either way the row says it in words for people.
    // The damage comes last, after any word of the source ending short.
    const QStringList warnings = entry->rowStatus().value_or(RowStatus{}).warnings;
    const QString damage = warnings.value(warnings.size() - 1);
    // A result that differs from the raw message shows that the message was recognised and put
    // into a sentence.
    EXPECT_NE(encoding::warningSentence(damage), damage) << warnings.join(" | ").toStdString();
    EXPECT_EQ(audio(out + "/damaged.mp3").format, "MPEG Audio");
}

// The engines differ only in where the encoding runs: through the whole run, reservation, tag step
// and naming included, their MP3s hold the same MPEG frames.
TEST_F(EndToEndBase, BothEnginesWriteTheSameAudioThroughTheRun)
{
    const QString source = env.root() + "/in/tagged.flac";
    run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", tone("tone.wav", 2), "-metadata", "title=Naïve Song",
                   "-metadata", "artist=Björk", "-metadata", "track=3/12", "-y", source});
    // Indexed by whether the engine is the built-in one: 0 holds the program's MP3, 1 the built-in
    // engine's.
    QByteArray files[2];
    for (const encoding::EngineChoice engine : {encoding::EngineChoice::Program, encoding::EngineChoice::Builtin}) {
        SCOPED_TRACE(encoding::engineName(engine).toStdString());
        // Both rounds share one controller, so what the first leaves behind has to go. An old
        // alert would end the second wait before its run had finished.
        c->application.alerts.clear();
        controller().changeSettingsForThisProcess([engine](app::Settings& settings) { settings.engine = engine; });
        const FileEntryPtr entry = c->addEntry(source, 2);
        controller().StartConvert();
        ASSERT_TRUE(waitForQuestion());
        ASSERT_EQ(entry->status(), QString("Successful"));
        QFile file(controller().arrayData.first()->outputPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        files[engine == encoding::EngineChoice::Builtin] = file.readAll();
        // With the first MP3 removed and the rows cleared, the second round finds the output
        // folder as the first did, and first() is again the row just added.
        ASSERT_TRUE(QFile::remove(file.fileName()));
        controller().arrayData.clear();
    }
    EXPECT_TRUE(files[0].startsWith("ID3")) << "the program's row is tagged";
    // Without the ID3v2 tag at the start: a syncsafe size after the ten-byte header.
    const auto frames = [](const QByteArray& bytes) {
        if (!bytes.startsWith("ID3") || bytes.size() < 10)
            return bytes;
        const auto b = [&](int i) { return static_cast<qsizetype>(static_cast<unsigned char>(bytes.at(i))); };
        // Each size byte carries seven bits, and the size leaves out the header. Bytes 0, 0, 2, 1
        // mean 2 * 128 + 1 = 257, so the audio starts at 267.
        return bytes.mid(10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)));
    };
    // Compared inside EXPECT_TRUE, so a mismatch prints the two sizes and not the contents of both
    // MP3s.
    EXPECT_TRUE(frames(files[1]) == frames(files[0])) << "sizes " << files[1].size() << " and " << files[0].size();
}

INSTANTIATE_TEST_SUITE_P(Engines, EndToEndTest,
                         ::testing::Values(encoding::EngineChoice::Program, encoding::EngineChoice::Builtin),
                         [](const ::testing::TestParamInfo<encoding::EngineChoice>& info) {
                             // The name becomes part of the test's name, so each engine's must be
                             // unique and made of letters, digits and underscores.
                             return encoding::engineName(info.param).toStdString();
                         });

} // namespace
