// The encoder's argument vector, the quality index and the choice of a free output name.
#include "app/LarkwaveAppDelegate.h"
#include "encoding/engines/FFmpegArguments.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The settings the pop-ups' titles stand for.
EncoderSettings settings(bool vbr, const char* quality, const char* bitrate, const char* channel, const char* rate)
{
    EncoderSettings s;
    s.isVBR = vbr;
    s.curQuality = EncoderSettings::qualityNamed(QString::fromUtf8(quality)).value();
    s.curBitrate = QString::fromUtf8(bitrate).toInt();
    s.curChannel = EncoderSettings::numberOfTitle(QString::fromUtf8(channel));
    s.curSampleRate = EncoderSettings::numberOfTitle(QString::fromUtf8(rate));
    return s;
}

TEST(FFmpegArgumentsTest, EveryTitleThePopUpsOfferStandsForOneValueAndBack)
{
    for (const QStringList* titles : {&EncoderSettings::kChannels, &EncoderSettings::kSampleRates, &EncoderSettings::kBitrates}) {
        for (const QString& title : *titles)
            EXPECT_EQ(EncoderSettings::numberTitle(EncoderSettings::numberOfTitle(title)), title);
    }
    for (const QString& name : EncoderSettings::qualityNames())
        EXPECT_EQ(EncoderSettings::qualityTitle(EncoderSettings::qualityNamed(name).value()), name);
    EXPECT_EQ(EncoderSettings::qualityNamed("highest"), std::nullopt) << "names are compared exactly";
}

TEST(FFmpegArgumentsTest, VectorHoldsTheChosenSettingsInTheirOrder)
{
    struct Case {
        const char* name;
        EncoderSettings settings;
        const char* source;
        const char* output;
        QStringList expected;
    };
    const Case cases[] = {
        {"the defaults keep a blank inside its argument",
         settings(true, "Highest", "256000", "Auto", "Auto"), "/in/Song One.wav", "/out/Song One.mp3",
         {"-i", "/in/Song One.wav", "-acodec", "libmp3lame", "-aq", "0", "-y", "/out/Song One.mp3"}},
        {"CBR with rate and channels gives fourteen arguments, -b 256000 before -ab",
         settings(false, "Highest", "128000", "2", "44100"), "/in/a.flac", "/out/a.mp3",
         {"-i", "/in/a.flac", "-acodec", "libmp3lame", "-ar", "44100", "-ac", "2", "-b", "256000", "-ab", "128000",
          "-y", "/out/a.mp3"}},
        {"CBR at 256000 carries the value twice",
         settings(false, "Low", "256000", "Auto", "Auto"), "/in/a.flac", "/out/a.mp3",
         {"-i", "/in/a.flac", "-acodec", "libmp3lame", "-b", "256000", "-ab", "256000", "-y", "/out/a.mp3"}},
        {"VBR Low with a rate and no channel count",
         settings(true, "Low", "256000", "Auto", "22050"), "/in/a.flac", "/out/a.mp3",
         {"-i", "/in/a.flac", "-acodec", "libmp3lame", "-ar", "22050", "-aq", "7", "-y", "/out/a.mp3"}},
        {"VBR Middle with one channel",
         settings(true, "Middle", "8000", "1", "Auto"), "/in/a.flac", "/out/a.mp3",
         {"-i", "/in/a.flac", "-acodec", "libmp3lame", "-ac", "1", "-aq", "4", "-y", "/out/a.mp3"}},
        {"a source that looks like an option stays one argument after -i",
         settings(true, "Highest", "8000", "Auto", "Auto"), "/in/-y; rm -rf *", "/out/x.mp3",
         {"-i", "/in/-y; rm -rf *", "-acodec", "libmp3lame", "-aq", "0", "-y", "/out/x.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::ffmpegArguments(QString::fromUtf8(c.source), c.settings, QString::fromUtf8(c.output)),
                  c.expected);
    }
}

TEST(FFmpegArgumentsTest, QualityNamesAreMatchedExactly)
{
    const std::pair<const char*, int> cases[] = {
        {"Highest", 0}, {"High", 2}, {"Middle", 4}, {"Low", 7}, {"highest", 0}, {"Medium", 0}, {"", 0}, {"Low ", 0},
    };
    for (const auto& [name, index] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(encoding::qualityIndex(QString::fromUtf8(name)), index);
    }
}

TEST(FFmpegArgumentsTest, OutputIsNamedAfterTheSourceWithItsLastExtensionReplaced)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/in/Song One.wav", "/out/Song One.mp3"},
        {"/in/live.set.flac", "/out/live.set.mp3"},
        {"/in/track", "/out/track.mp3"},
        {"/in.d/track", "/out/track.mp3"},
        {"/in/.hidden", "/out/.hidden.mp3"},
        {"/out/a.mp3", "/out/a.mp3"},
        {"/in/Ünïcødé.ogg", "/out/Ünïcødé.mp3"},
    };
    for (const auto& [source, candidate] : cases) {
        SCOPED_TRACE(source);
        EXPECT_EQ(encoding::outputCandidate("/out", QString::fromUtf8(source)), QString::fromUtf8(candidate));
    }
}

TEST(FFmpegArgumentsTest, ATakenNameGetsTheFirstFreeCounter)
{
    struct Case {
        const char* name;
        QStringList taken;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"a free name is kept", {}, "/out/a.mp3", "/out/a.mp3"},
        {"the counter starts at one", {"/out/a.mp3"}, "/out/a.mp3", "/out/a (1).mp3"},
        {"taken counters are passed over",
         {"/out/Song One.mp3", "/out/Song One (1).mp3"}, "/out/Song One.mp3", "/out/Song One (2).mp3"},
        {"gaps are filled", {"/out/a.mp3", "/out/a (2).mp3"}, "/out/a.mp3", "/out/a (1).mp3"},
        {"candidates are formed from the path, not from the last candidate",
         {"/out/a.mp3", "/out/a (1).mp3", "/out/a (2).mp3", "/out/a (1) (1).mp3"}, "/out/a.mp3", "/out/a (3).mp3"},
        {"only the last extension is split off", {"/out/live.set.mp3"}, "/out/live.set.mp3", "/out/live.set (1).mp3"},
        {"a dot in a folder name is no extension", {"/out.d/a"}, "/out.d/a", "/out.d/a (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<QString> taken(c.taken.begin(), c.taken.end());
        EXPECT_EQ(encoding::firstFreeName(QString::fromUtf8(c.path), [&](const QString& p) { return taken.contains(p); }),
                  QString::fromUtf8(c.expected));
    }
}

TEST(FFmpegArgumentsTest, FilesFoldersAndLinksOnDiskCountAsTaken)
{
    test::TestEnvironment env;
    const QString out = env.root() + "/out";
    QDir().mkpath(out + "/a.mp3");
    env.writeFile(out + "/b.mp3");
    QFile::link(out + "/nowhere", out + "/c.mp3");
    EXPECT_EQ(encoding::firstFreeName(out + "/a.mp3"), out + "/a (1).mp3") << "a folder";
    EXPECT_EQ(encoding::firstFreeName(out + "/b.mp3"), out + "/b (1).mp3") << "a file";
    EXPECT_EQ(encoding::firstFreeName(out + "/c.mp3"), out + "/c (1).mp3") << "a link that leads nowhere";
    EXPECT_EQ(encoding::firstFreeName(out + "/d.mp3"), out + "/d.mp3");
}

TEST(FFmpegArgumentsTest, TheProgramEnginesCommandIsMadeFromTheJobAlone)
{
    encoding::EngineJob job;
    job.sourcePath = "/in/a.mkv";
    job.targetPath = "/out/.a.mp3.part";
    job.settings = settings(false, "Low", "128000", "1", "22050");
    EXPECT_EQ(encoding::encoderCommand("/bin/ffmpeg", job),
              (encoding::EncoderCommand{"/bin/ffmpeg",
                                        {"-i", "/in/a.mkv", "-acodec", "libmp3lame", "-ar", "22050", "-ac", "1", "-b",
                                         "256000", "-ab", "128000", "-y", "-vn", "-map_metadata", "-1",
                                         "-id3v2_version", "0", "-f", "mp3", "/out/.a.mp3.part"}}))
        << "the stream is ffmpeg's choice, the tag is written once the encoder has succeeded, and the format is named";

    job.streamIndex = 2;
    job.targetPath = "/out/a.mp3";
    job.settings = EncoderSettings{};
    EXPECT_EQ(encoding::encoderCommand("ffmpeg", job).arguments,
              QStringList({"-i", "/in/a.mkv", "-acodec", "libmp3lame", "-aq", "0", "-y", "-vn", "-map", "0:2",
                           "-map_metadata", "-1", "-id3v2_version", "0", "/out/a.mp3"}))
        << "a name that says .mp3 needs no -f";

    LarkwaveAppDelegate controller(LarkwaveAppDelegate::Folders::LeaveAlone);
    EXPECT_EQ(controller.TransformAudioQuality("Middle"), 4);
}

} // namespace
