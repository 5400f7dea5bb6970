// The encoder's messages: kept without progress reports, bounded, and read for a reason or a warning.
#include "encoding/engines/LineSplitter.h"
#include "encoding/run/EncoderMessages.h"

#include <gtest/gtest.h>

namespace {

// The messages as a run keeps them: the encoder's output through the line splitter.
class Messages {
public:
    // A chunk may end anywhere, even inside a word. The splitter keeps the unfinished piece and
    // hands on a line once its end has come.
    void append(const QByteArray& chunk)
    {
        splitter_.feed(chunk, [this](const QString& line) { kept_.addLine(line); });
    }
    // What is kept once the stream has ended here.
    const encoding::EncoderMessages& ended()
    {
        // The last line may lack an end, as when an encoder dies while writing. finish() hands it
        // on, since without that the words that explain a failure could be missing.
        splitter_.finish([this](const QString& line) { kept_.addLine(line); });
        return kept_;
    }
    // This and the two readers below it end the stream first, so they belong after the last
    // append().
    QStringList lines() { return ended().lines(); }
    QString mostTellingProblem() { return ended().mostTellingProblem(); }
    QString firstWriteError() { return ended().firstWriteError(); }

private:
    encoding::LineSplitter splitter_;
    encoding::EncoderMessages kept_;
};

using EncoderMessages = Messages;

// The text may stop in the middle of a line. The stream is left open, so a test can append the
// rest before it reads the messages.
Messages messagesOf(const QByteArray& text)
{
    Messages messages;
    messages.append(text);
    return messages;
}

// The banner has the word error in it, as part of --enable-error-resilience. The cases that start
// with it show that such a word in the encoder's own introduction is not taken for a reason.
const QByteArray kBanner = "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n"
                           "  built with gcc 12 (Debian 12.2.0-14+deb12u1)\n"
                           "  configuration: --prefix=/usr --enable-libmp3lame --enable-error-resilience\n";

// failureReason looks for a known system or format error first, wherever it stands, and cuts away
// the path or function in front of it. Failing that it takes the last line that tells of a
// problem, without its bracketed context and passing over "Conversion failed!", which says nothing
// new.
TEST(EncoderMessagesTest, TheMostTellingLineGivesTheReason)
{
    const struct {
        const char* name;
        QByteArray stderrText;
        const char* reason;
    } cases[] = {
        {"a missing source", kBanner + "/in/x.wav: No such file or directory\n", "No such file or directory"},
        {"a source that is not media", kBanner + "notmedia.wav: Invalid data found when processing input\n",
         "Invalid data found when processing input"},
        {"a full disk, whatever follows it",
         "Input #0, wav, from '/in/error.wav':\n  Duration: 00:00:03.00\n"
         "size=     512kB time=00:00:20.00 bitrate= 209.7kbits/s speed=40x\r"
         "av_interleaved_write_frame(): No space left on device\n"
         "[mp3 @ 0x55d0c3a1b2c0] Error writing trailer of /out/.a.mp3.part: No space left on device\n"
         "Conversion failed!\n",
         "No space left on device"},
        {"no known error: the last problem without its context",
         "[libmp3lame @ 0x5581] Unsupported sample rate 7000\nError initializing output stream 0:0 -- Error "
         "while opening encoder\nConversion failed!\n",
         "Error initializing output stream 0:0 -- Error while opening encoder"},
        {"nothing telling", kBanner + "Input #0, wav, from '/in/invalid.wav':\n", ""},
        {"progress only", "size=  1kB time=00:00:01.00 bitrate= 8.0kbits/s speed=1x\r", ""},
        {"a line in two chunks", "/in/x.wav: No such fi", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderMessages messages = messagesOf(c.stderrText);
        if (QByteArray(c.name) == "a line in two chunks")
            messages.append("le or directory\n");
        // Asked for after the second chunk has been added: lines() ends the stream, and the case
        // in two chunks would otherwise be read with half its sentence.
        EXPECT_EQ(encoding::failureReason(messages.lines()).toStdString(), c.reason);
    }
}

TEST(EncoderMessagesTest, ProgressReportsAreLeftOutAndLinesArriveInPieces)
{
    EncoderMessages messages;
    // The cut inside "Duration" has to vanish: the expected list has the word in one piece.
    messages.append("Input #0, wav, from 'a.wav':\n  Dura");
    // Progress lines end in a carriage return alone, so that has to count as a line end too.
    // Otherwise a report would run into the message that follows it and take it along when it is
    // left out.
    messages.append("tion: 00:00:03.00\nsize=       0kB time=00:00:00.00 bitrate=N/A speed=N/A    \r");
    // The carriage return and line feed after "missing" make one line end, as the expected list
    // has no empty line. The two bytes that are not UTF-8 each become a replacement character, and
    // the rest of their line is kept.
    messages.append("[mp3float @ 0x560d35e78a40] Header missing\r\nsize=  21kB time=00:00:02.66 bitrate=  63.6kbits/s "
                    "speed= 158x    \r\xff\xfe bad bytes\n");
    EXPECT_EQ(messages.lines(), QStringList({"Input #0, wav, from 'a.wav':", "  Duration: 00:00:03.00",
                                             "[mp3float @ 0x560d35e78a40] Header missing",
                                             QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd bad bytes")}));
    EXPECT_EQ(messages.mostTellingProblem(), "Header missing") << "the warning a successful row keeps";
}

TEST(EncoderMessagesTest, OnlyTheEndIsKeptAndTheFirstProblemIsNotForgotten)
{
    EncoderMessages messages;
    // The one real problem comes first, ahead of a thousand harmless lines, so it has to be
    // remembered apart from the lines that are kept.
    messages.append("Error while decoding stream #0:0: Invalid data found when processing input\n");
    for (int i = 0; i < 1000; ++i)
        messages.append(QByteArray("[mp3float @ 0x1] skipping line ") + QByteArray::number(i) + '\n');
    // No line end and 100000 characters: the length of a line needs a bound of its own, or one
    // endless line would fill the memory that the limit on their number is meant to save.
    messages.append(QByteArray(100000, 'x'));
    const QStringList lines = messages.lines();
    ASSERT_EQ(lines.size(), encoding::EncoderMessages::kMaxLines) << "the unfinished last line counts as one";
    // The last complete line stands just before the unfinished one, so it is the oldest lines that
    // make way.
    EXPECT_EQ(lines.at(lines.size() - 2), "[mp3float @ 0x1] skipping line 999");
    EXPECT_LE(lines.last().size(), encoding::EncoderMessages::kMaxLineLength);
    // The problem from the very start is still the one told, however many lines came after it.
    EXPECT_EQ(messages.mostTellingProblem(), "Error while decoding stream #0:0: Invalid data found when processing input");
}

// A write error is recognised by its cause, such as a full disk, a quota or a read-only file
// system, or by the step that failed, such as muxing or the trailer. It matters because it fails a
// row even when the encoder exits with 0, where a decoding error leaves a warning.
TEST(EncoderMessagesTest, WriteErrorsAreToldFromDecodingErrors)
{
    const struct {
        const char* line;
        bool writeError;
    } cases[] = {
        {"av_interleaved_write_frame(): No space left on device", true},
        {"[mp3 @ 0x55d0c3a1b2c0] Error writing trailer of /out/.a.mp3.part: No space left on device", true},
        {"Error closing file /out/.a.mp3.part: Disk quota exceeded", true},
        {"[mp3 @ 0x1] Error muxing a packet", true},
        {"/out/.a.mp3.part: Read-only file system", true},
        {"[mp3float @ 0x560d35e78a40] Header missing", false},
        {"Error while decoding stream #0:0: Invalid data found when processing input", false},
        {"/in/x.wav: No such file or directory", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoding::reportsWriteError(QString::fromUtf8(c.line)), c.writeError) << c.line;
    EncoderMessages messages;
    messages.append("[mp3float @ 0x5] Header missing\nav_interleaved_write_frame(): No space left on device\n");
    // The decoding problem came first and is passed over. The line is returned whole, with the
    // function's name in front, unlike the shortened text that failureReason gives.
    EXPECT_EQ(messages.firstWriteError().toStdString(), "av_interleaved_write_frame(): No space left on device");
}

TEST(EncoderMessagesTest, TagsAndNamesThatSoundLikeErrorsAreNoProblem)
{
    // File names and tags come from the user and may hold any words. "Fatal Error" in a path and
    // "Missing" in a title would look like problems to a plain search for such words.
    EncoderMessages messages = messagesOf("Input #0, mp3, from '/in/Fatal Error.mp3':\n"
                                                "  Metadata:\n    title           : Missing You\n"
                                                "Output #0, mp3, to '/out/.Fatal Error.mp3.part':\n"
                                                "Stream mapping:\n  Stream #0:0 -> #0:0 (mp3 (mp3float) -> mp3 (libmp3lame))\n"
                                                "Press [q] to stop, [?] for help\n");
    EXPECT_EQ(messages.mostTellingProblem().toStdString(), "");
    EXPECT_EQ(encoding::failureReason(messages.lines()).toStdString(), "");
}

// warningSentence maps the decoder's many wordings to one sentence about damage, and complaints
// about time stamps to another. A line it does not know comes back unchanged, so that no warning
// is lost.
TEST(EncoderMessagesTest, DamageTheDecoderPassedOverReadsAsASentence)
{
    const QString damaged = "The source has damaged frames; the MP3 may have a gap.";
    const QString jumps = "The source's timing jumps in places; the MP3 may have a gap or a short repeat.";
    // The lines that stay as they are include near misses: "Invalid data found in one frame"
    // begins like a known error and is still not taken for it. The bracketed context makes no
    // difference, as the first two lines show.
    const struct {
        const char* line;
        bool damage;
    } cases[] = {
        {"Header missing", true},
        {"[mp3float @ 0x55d0c0a1] Header missing", true},
        {"Packet corrupt (stream = 0, dts = 123456).", true},
        {"Error while decoding stream #0:0: Invalid data found when processing input", true},
        {"[flac @ 0x1] invalid residual", true},
        {"[flac @ 0x1] invalid subframe padding", true},
        {"[flac @ 0x1] decode_frame() failed", true},
        {"[mp3float @ 0x1] big_values too big", true},
        {"[mp3float @ 0x1] overread, skip -5 enddists: -3 -3", true},
        {"[aac @ 0x1] Input buffer exhausted before END element found", true},
        {"Invalid data found in one frame", false},
        {"Guessed Channel Layout for Input Stream #0.0 : mono", false},
        {"Some later warning the source was short", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(encoding::warningSentence(line), c.damage ? damaged : line) << c.line;
    }
    // Two lines, not three: the first is made of two adjacent literals. Both the muxer and the MP3
    // encoder complain when time stamps run backwards.
    for (const char* line : {"[mp3 @ 0x1] Application provided invalid, non monotonically increasing dts to muxer in "
                             "stream 0: 137135 >= 69167",
                             "[libmp3lame @ 0x2] Queue input is backward in time"})
        EXPECT_EQ(encoding::warningSentence(QString::fromUtf8(line)), jumps) << line;
}

// A damaged FLAC as ffmpeg reports it: the muxer's complaints about time stamps come first and
// in numbers, the decoder's words about the damage that caused them later.
TEST(EncoderMessagesTest, TheDecodersDamageTellsMoreThanTheComplaintsThatFollowIt)
{
    const QByteArray muxer = "[mp3 @ 0x55e2f16a1ec0] Application provided invalid, non monotonically increasing dts "
                             "to muxer in stream 0: 570287 >= 502319\n";
    // mostTellingProblem ranks what it hears: words about damage first, then other problems, then
    // complaints about time stamps, which still count when nothing else was said. Among several
    // lines about damage the first is given, here "invalid residual" and not the two that follow.
    const struct {
        const char* name;
        QByteArray stderrText;
        const char* problem;
    } cases[] = {
        {"a damaged FLAC",
         kBanner + "Input #0, flac, from '/in/damaged.flac':\n" + muxer + muxer
             + "size=     100kB time=00:00:10.00 bitrate= 81.9kbits/s speed=98x\r"
               "[flac @ 0x55e2f1641a40] invalid residual\n[flac @ 0x55e2f1641a40] decode_frame() failed\n"
               "Error while decoding stream #0:0: Invalid data found when processing input\n"
               "[libmp3lame @ 0x561e7b46d940] Queue input is backward in time\n",
         "invalid residual"},
        {"time stamps alone", kBanner + muxer, "Application provided invalid, non monotonically increasing dts to muxer in stream 0: 570287 >= 502319"},
        {"another problem before the encoder's complaint",
         "[libmp3lame @ 0x1] Queue input is backward in time\n[mp3 @ 0x2] Estimating duration from bitrate, unknown tag\n",
         "Estimating duration from bitrate, unknown tag"},
        {"damage the decoder names in its own words", "[flac @ 0x1] invalid subframe padding\n" + muxer,
         "invalid subframe padding"},
        {"nothing wrong", kBanner, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Messages object is a temporary and ended() returns a reference into it, so the text
        // is taken within this one expression, before the object goes.
        EXPECT_EQ(messagesOf(c.stderrText).ended().mostTellingProblem().toStdString(), c.problem);
    }
}

TEST(EncoderMessagesTest, CommonFailuresReadAsSentencesForPeople)
{
    // A codec that has a name is put into the sentence, as dst is, while "none" gets a wording
    // without one. Two different messages lead to "The file holds no audio.", and a reason without
    // a sentence of its own is shown as it is.
    const struct {
        const char* reason;
        const char* sentence;
    } cases[] = {
        {"Decoder (codec none) not found for input stream #0:0", "The file's audio is in a format ffmpeg cannot decode."},
        {"Decoder (codec dst) not found for input stream #0:1", "The file's audio is in a format (dst) this ffmpeg cannot decode."},
        {"No such file or directory", "The file is no longer there: it was moved, renamed or deleted after it was added."},
        {"No space left on device", "The disk the MP3 goes to is full."},
        {"Output file #0 does not contain any stream", "The file holds no audio."},
        {"Stream map '0:a' matches no streams.", "The file holds no audio."},
        {"Invalid data found when processing input", "The file is damaged, or holds nothing ffmpeg can read as audio."},
        {"Error initializing output stream 0:0 -- Error while opening encoder",
         "Error initializing output stream 0:0 -- Error while opening encoder"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoding::reasonSentence(QString::fromUtf8(c.reason)).toStdString(), c.sentence) << c.reason;
}

} // namespace
