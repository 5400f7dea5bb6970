// The encoder's argument vector and the quality index.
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
    // value() throws for a name that is no quality, so a misspelt title in a table fails the test
    // instead of passing as some default.
    s.curQuality = EncoderSettings::qualityNamed(QString::fromUtf8(quality)).value();
    s.curBitrate = QString::fromUtf8(bitrate).toInt();
    // "Auto" goes through the same call as the numbers, and the vectors below show that it adds no
    // -ac or -ar.
    s.curChannel = EncoderSettings::numberOfTitle(QString::fromUtf8(channel));
    s.curSampleRate = EncoderSettings::numberOfTitle(QString::fromUtf8(rate));
    return s;
}

// Goes from title to value and back. If two titles shared a value, the way back could return only
// one of them and the other would fail.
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
    // -ar comes before -ac, and "Auto" leaves either out. VBR then adds -aq with the quality's
    // index and ignores the bitrate; CBR adds -b and -ab and ignores the quality. -b is 256000
    // whatever bitrate was chosen, and only -ab carries the choice, so 128000 gives "-b 256000 -ab
    // 128000".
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
        // The lists are compared element by element, so order counts, and a path with blanks must
        // arrive as one argument.
        EXPECT_EQ(encoding::ffmpegArguments(QString::fromUtf8(c.source), c.settings, QString::fromUtf8(c.output)),
                  c.expected);
    }
}

// Any name that isn't an exact match gives 0, the index of Highest. "Low " with its trailing blank
// gives 0, not 7, whereas EncoderSettings::qualityNamed returns no value for a name such as
// "highest".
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

TEST(FFmpegArgumentsTest, TheProgramEnginesCommandIsMadeFromTheJobAlone)
{
    encoding::EngineJob job;
    job.sourcePath = "/in/a.mkv";
    job.targetPath = "/out/.a.mp3.part";
    job.settings = settings(false, "Low", "128000", "1", "22050");
    // ffmpeg picks the format from the file's extension, and ".part" names none, so "-f mp3" has
    // to be there. The streamIndex hasn't been set yet, so no -map appears.
    EXPECT_EQ(encoding::encoderCommand("/bin/ffmpeg", job),
              (encoding::EncoderCommand{"/bin/ffmpeg",
                                        {"-i", "/in/a.mkv", "-acodec", "libmp3lame", "-ar", "22050", "-ac", "1", "-b",
                                         "256000", "-ab", "128000", "-y", "-vn", "-map_metadata", "-1",
                                         "-id3v2_version", "0", "-f", "mp3", "/out/.a.mp3.part"}}))
        << "the stream is ffmpeg's choice, the tag is written once the encoder has succeeded, and the format is named";

    // The same job goes on with its source path kept. Index 2 turns into "-map 0:2", stream 2 of
    // the first input, and the default settings give VBR at quality 0.
    job.streamIndex = 2;
    job.targetPath = "/out/a.mp3";
    job.settings = EncoderSettings{};
    EXPECT_EQ(encoding::encoderCommand("ffmpeg", job).arguments,
              QStringList({"-i", "/in/a.mkv", "-acodec", "libmp3lame", "-aq", "0", "-y", "-vn", "-map", "0:2",
                           "-map_metadata", "-1", "-id3v2_version", "0", "/out/a.mp3"}))
        << "a name that says .mp3 needs no -f";

    LarkwaveAppDelegate controller(LarkwaveAppDelegate::Folders::LeaveAlone);
    // The controller's own method has to agree with qualityIndex, which also gives 4 for "Middle".
    EXPECT_EQ(controller.TransformAudioQuality("Middle"), 4);
}

} // namespace
