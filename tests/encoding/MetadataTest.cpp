// Tags and covers carried into the MP3: the argument tables, the COMM rewrite, and real files made
// by ffmpeg, converted, then read back with ffprobe.
#include "encoding/Id3Comment.h"
#include "encoding/MetadataArguments.h"
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using encoding::Tags;

// Brackets keep the borders between arguments visible when one contains spaces: "-metadata" and
// "title=Naïve Song" print as [-metadata] [title=Naïve Song].
std::string show(const QStringList& list)
{
    return ("[" + list.join("] [") + "]").toStdString();
}

// Each case gives the tags as a source names them and the complete set expected for the MP3, so a
// tag that should have been dropped fails the comparison just as a missing one does.
TEST(Mp3Tags, FoldTotalsNameTheCommentAndDropWhatTheContainerKeptForItself)
{
    struct Case {
        const char* name;
        Tags source;
        Tags mp3;
    };
    // Totals fold into their number: track "3" with TRACKTOTAL "12" becomes "3/12", while a total
    // alone gives nothing. When two spellings mean the same tag the earlier one stays, so
    // ALBUMARTIST "A" beats "album artist" "B". The key "a=b" is dropped: ffmpeg takes key=value
    // and would split it at the first equals sign.
    const Case cases[] = {
        {"Vorbis comments, as ffprobe names them",
         {{"TITLE", "Naïve Song"}, {"ARTIST", "Björk"}, {"track", "3"}, {"TRACKTOTAL", "12"}, {"disc", "1"},
          {"DISCTOTAL", "2"}, {"comment", "a comment"}, {"album_artist", "Various"}, {"encoder", "Lavf59"}},
         {{"title", "Naïve Song"}, {"artist", "Björk"}, {"track", "3/12"}, {"disc", "1/2"}, {"comment", "a comment"},
          {"album_artist", "Various"}}},
        {"MP4's own keys",
         {{"major_brand", "M4A "}, {"minor_version", "512"}, {"compatible_brands", "M4A isom"}, {"title", "T"},
          {"creation_time", "2021-01-01"}, {"iTunSMPB", "00000000"}, {"track", "3/12"}},
         {{"title", "T"}, {"track", "3/12"}}},
        {"other spellings, the first one winning",
         {{"ALBUMARTIST", "A"}, {"album artist", "B"}, {"YEAR", "1999"}, {"TOTALTRACKS", "9"}, {"TRACKNUMBER", "4"},
          {"COMMENT", "c"}},
         {{"album_artist", "A"}, {"date", "1999"}, {"track", "4/9"}, {"comment", "c"}}},
        {"tags of no known meaning kept as they are",
         {{"MUSICBRAINZ_ALBUMID", "x-1"}, {"REPLAYGAIN_TRACK_GAIN", "-7.1 dB"}, {"a=b", "c"}},
         {{"MUSICBRAINZ_ALBUMID", "x-1"}, {"REPLAYGAIN_TRACK_GAIN", "-7.1 dB"}}},
        {"a total with no number", {{"TRACKTOTAL", "12"}}, {}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(encoding::mp3Tags(cs.source), cs.mp3);
    }
}

// Builds the shape ffprobe prints, without running it. The first argument is the inside of the
// streams array, the second the inside of the format's tags object; an empty string leaves either
// one empty but the JSON still valid.
QByteArray probeJson(const char* streams, const char* formatTags)
{
    return QByteArray("{\"streams\":[") + streams + "],\"format\":{\"format_name\":\"x\",\"tags\":{" + formatTags + "}}}";
}

// Pure table test from ffprobe's JSON to ffmpeg's arguments. The lists are compared whole, so the
// order of the arguments counts too.
TEST(MetadataArguments, MapTheAudioAndOneCoverAndSetEveryTag)
{
    struct Case {
        const char* name;
        QByteArray json;
        int version;
        QStringList arguments;
    };
    // Maps use ffprobe's stream index. In the first case the front cover at index 2 is preferred
    // to the back cover before it, giving 0:2; in the film, six channels beat two. "-map_metadata
    // -1" stops ffmpeg from copying the source's tags by itself, so each wanted one is then set by
    // name. Without a description there is nothing to map, and just the tag version remains.
    const Case cases[] = {
        {"a FLAC with its front cover second",
         probeJson(R"j({"index":0,"codec_type":"audio","channels":2},
                      {"index":1,"codec_type":"video","codec_name":"mjpeg","disposition":{"attached_pic":1},"tags":{"comment":"Cover (back)"}},
                      {"index":2,"codec_type":"video","codec_name":"mjpeg","disposition":{"attached_pic":1},"tags":{"comment":"Cover (front)"}})j",
                   R"j("TITLE":"Ab","track":"3","TRACKTOTAL":"12")j"),
         4,
         {"-map", "0:0", "-map", "0:2", "-c:v", "copy", "-metadata:s:v:0", "comment=Cover (front)", "-map_metadata",
          "-1", "-metadata", "title=Ab", "-metadata", "track=3/12", "-id3v2_version", "4"}},
        {"an M4A cover has no type: it is the front one",
         probeJson(R"j({"index":0,"codec_type":"audio","channels":2},
                      {"index":1,"codec_type":"video","codec_name":"png","disposition":{"attached_pic":1}})j",
                   R"j("major_brand":"M4A ","title":"T")j"),
         3,
         {"-map", "0:0", "-map", "0:1", "-c:v", "copy", "-metadata:s:v:0", "comment=Cover (front)", "-map_metadata",
          "-1", "-metadata", "title=T", "-id3v2_version", "3"}},
        {"a picture ID3 cannot hold as it is is stored as PNG",
         probeJson(R"j({"index":0,"codec_type":"audio","channels":2},
                      {"index":1,"codec_type":"video","codec_name":"h264","disposition":{"attached_pic":1}})j", ""),
         4,
         {"-map", "0:0", "-map", "0:1", "-c:v", "png", "-metadata:s:v:0", "comment=Cover (front)", "-map_metadata",
          "-1", "-id3v2_version", "4"}},
        {"Ogg keeps its tags on the stream",
         probeJson(R"j({"index":0,"codec_type":"audio","channels":1,"tags":{"encoder":"Lavc","ARTIST":"Ø"}})j", ""), 4,
         {"-map", "0:0", "-map_metadata", "-1", "-metadata", "artist=Ø", "-id3v2_version", "4"}},
        {"a film's pictures are not a cover; the fuller sound is the one encoded",
         probeJson(R"j({"index":0,"codec_type":"video","disposition":{"attached_pic":0}},
                      {"index":1,"codec_type":"audio","channels":2},
                      {"index":2,"codec_type":"audio","channels":6})j",
                   R"j("encoder":"Lavf")j"),
         4, {"-map", "0:2", "-map_metadata", "-1", "-id3v2_version", "4"}},
        {"ffprobe missing or failed", "", 3, {"-id3v2_version", "3"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // An empty or unreadable description must pass through the parser too, which is why the
        // last case feeds it an empty string instead of skipping it.
        const QStringList got = encoding::metadataArguments(encoding::parseSourceDescription(cs.json), cs.version);
        EXPECT_EQ(got, cs.arguments) << show(got);
    }
    // The text "3" selects ID3v2.3; the other values tried, and a setting that was never stored,
    // fall back to 4.
    EXPECT_EQ(encoding::id3v2VersionFromSetting(QStringLiteral("3")), 3);
    for (const char* other : {"4", "2", "", "three"})
        EXPECT_EQ(encoding::id3v2VersionFromSetting(QString::fromLatin1(other)), 4) << other;
    EXPECT_EQ(encoding::id3v2VersionFromSetting(std::nullopt), 4);
}

// Seven bits to a byte, highest first, with the top bit clear: 300 becomes 0, 0, 2, 44, since 2 *
// 128 + 44 = 300. Sizes must stay below 2^28, as higher bits are masked away.
QByteArray synchsafe(quint32 size)
{
    const char bytes[] = {char((size >> 21) & 0x7f), char((size >> 14) & 0x7f), char((size >> 7) & 0x7f), char(size & 0x7f)};
    return QByteArray(bytes, 4);
}

// An ordinary big-endian number with eight bits to a byte: 300 becomes 0, 0, 1, 44. It differs
// from the synchsafe form from 128 upwards.
QByteArray plainSize(quint32 size)
{
    const char bytes[] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    return QByteArray(bytes, 4);
}

// The ten-byte header is "ID3", the major version, a zero revision, the flags and a size. That
// size is synchsafe in both versions and counts frames and padding but not the header: 13 bytes of
// frames with 20 of padding store 33 in a tag of 43 bytes.
QByteArray tag(int version, const QByteArray& frames, int padding = 0, char flags = 0)
{
    return QByteArray("ID3") + char(version) + '\0' + flags + synchsafe(frames.size() + padding) + frames
        + QByteArray(padding, '\0');
}

// Version 4 writes the frame's size synchsafe, version 3 as a plain number. The size counts the
// body alone; the identifier, the size itself and two zero flag bytes add ten more, so a 3-byte
// body makes a 13-byte frame.
QByteArray frame(int version, const char* id, const QByteArray& body)
{
    return QByteArray(id) + (version == 4 ? synchsafe(body.size()) : plainSize(body.size())) + QByteArray(2, '\0') + body;
}

// The cases build a tag in memory and state the exact bytes wanted back, or nullopt where the tag
// is not to be rewritten.
TEST(WithCommentFrames, TurnsTheCommentTxxxIntoCommAndLeavesTheRest)
{
    const QByteArray title = frame(4, "TIT2", QByteArray("\3Ab", 3));
    // The first byte names the text encoding, 3 for UTF-8, and a zero ends the description. The
    // length is given because the bytes contain that zero, at which QByteArray would otherwise
    // stop: 1 + 7 + 1 + 5 = 14.
    const QByteArray utf8 = QByteArray("\3comment\0\xc3\xa9t\xc3\xa9", 14);
    // Encoding 1 is UTF-16, with a byte order mark before each string and two zero bytes to end
    // the description. The literal is split after \xfe because the c that follows is a hex digit
    // and would be read as part of the escape.
    const QByteArray utf16 = QByteArray("\1\xff\xfe" "c\0o\0m\0m\0e\0n\0t\0\0\0\xff\xfeh\0i\0", 25);
    // A TXXX frame with another description, which has to come through unchanged beside the
    // comment.
    const QByteArray other = frame(4, "TXXX", QByteArray("\3MOOD\0calm", 10));
    struct Case {
        const char* name;
        QByteArray tag;
        std::optional<QByteArray> rewritten;
    };
    // A COMM body is the encoding byte, a three-letter language, an empty description and the
    // text. For UTF-8 that is 1 + 3 + 1 + 5 = 10 bytes in place of 14, so the frame and tag sizes
    // both shrink by four while the 20 bytes of padding stay. In UTF-16 even the empty description
    // keeps its byte order mark. The cut tag lacks three of the bytes its header promises.
    const Case cases[] = {
        {"ID3v2.4, UTF-8, padding kept", tag(4, title + frame(4, "TXXX", utf8) + other, 20),
         tag(4, title + frame(4, "COMM", QByteArray("\3XXX\0\xc3\xa9t\xc3\xa9", 10)) + other, 20)},
        {"ID3v2.3, UTF-16", tag(3, frame(3, "TXXX", utf16)),
         tag(3, frame(3, "COMM", QByteArray("\1XXX\xff\xfe\0\0\xff\xfeh\0i\0", 14)))},
        {"no comment", tag(4, title + other), std::nullopt},
        {"unsynchronised", tag(4, frame(4, "TXXX", utf8), 0, char(0x80)), std::nullopt},
        {"cut short", tag(4, frame(4, "TXXX", utf8)).chopped(3), std::nullopt},
        {"no tag", QByteArray("\xff\xfb\x90\x64", 4), std::nullopt},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(encoding::withCommentFrames(cs.tag), cs.rewritten);
    }
}

// Real sources made by ffmpeg, converted by Larkwave with the real tools, read back with ffprobe.
class MetadataEndToEndTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    // Built in SetUp once the tools are in place. Being declared after env, it is destroyed first,
    // while the environment is still there.
    std::optional<test::WiredController> c;

    void SetUp() override
    {
        env.useRealTools();
        // ffprobe is requested by name, in addition to the tools set up by the call above; these
        // tests use it to read the results back.
        env.useRealTool(QStringLiteral("ffprobe"));
        c.emplace();
    }

    // Returns the output byte for byte, untrimmed, because picture() passes image data through
    // here.
    static QByteArray run(const QString& tool, const QStringList& arguments)
    {
        QProcess process;
        process.start(test::realToolPath(tool), arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << tool.toStdString();
        // The streamed text is evaluated when the check fails, so standard error is read just in
        // that case.
        EXPECT_EQ(process.exitCode(), 0) << tool.toStdString() << " " << show(arguments)
                                         << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    // The caller's arguments go between the common options and the output path, so inputs, maps
    // and codecs all apply to this one file. Its suffix picks the container, and -y allows a
    // source to be replaced under the same name.
    QString make(const QString& name, const QStringList& arguments)
    {
        const QString path = env.root() + "/in/" + name;
        QDir().mkpath(env.root() + "/in");
        run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments + QStringList{path});
        return path;
    }

    // Output that is not JSON gives an empty object, so the lookups that follow yield empty values
    // and fail their comparisons.
    static QJsonObject describe(const QString& path)
    {
        return QJsonDocument::fromJson(run("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path}))
            .object();
    }

    // The picture stream is copied to standard output without decoding, so the result can be
    // compared byte for byte with the original image.
    static QByteArray picture(const QString& path)
    {
        return run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "image2pipe", "-"});
    }

    QString converted(const FileEntryPtr& entry) const { return entry->outputPath(); }

    // An ASSERT here leaves this helper and not the test that called it. Before a second run the
    // alerts must be cleared, or the wait ends on the old one.
    void convertAll()
    {
        (*c)->StartConvert();
        ASSERT_TRUE(test::waitUntil([&] { return !c->application.alerts.isEmpty(); }, std::chrono::seconds(120)));
        // The expected list repeats the success text once per row, so one failed row shows up
        // together with the statuses of the others.
        ASSERT_EQ(c->statuses(), QStringList(c->statuses().size(), FileEntry::kSuccessful));
    }
};

// The Ogg, Opus and M4A sources are made from the tagged FLAC, so one set of tags starts out in
// several containers and has to arrive in the MP3s under the same names.
TEST_F(MetadataEndToEndTest, TagsAndTheCoverTravelIntoTheMp3AsTheyWere)
{
    const QString cover = make("cover.jpg", {"-f", "lavfi", "-i", "testsrc=size=320x240:duration=1", "-frames:v", "1"});
    const QStringList tags{"-metadata", "TITLE=Naïve Song", "-metadata", "ARTIST=Björk", "-metadata", "TRACKNUMBER=3",
                           "-metadata", "TRACKTOTAL=12", "-metadata", "DISCNUMBER=1", "-metadata", "DISCTOTAL=2",
                           "-metadata", "COMMENT=a comment"};
    const QStringList tone{"-f", "lavfi", "-i", "sine=duration=1:sample_rate=22050"};
    // Input 0 is the tone and input 1 the image. The attached_pic disposition is what marks the
    // stream as a cover and not as a film's picture.
    const QString flac = make("a.flac", tone + QStringList{"-i", cover, "-map", "0:a", "-map", "1:v", "-c:a", "flac",
                                                           "-c:v", "copy", "-disposition:v", "attached_pic",
                                                           "-metadata:s:v", "comment=Cover (front)"} + tags);
    // Just the audio is mapped, so this file has the tags but no cover, and its MP3 must have a
    // single stream.
    const QString ogg = make("b.ogg", QStringList{"-i", flac, "-map", "0:a", "-c:a", "libvorbis"});
    const QString opus = make("c.opus", QStringList{"-i", flac, "-map", "0:a", "-c:a", "libopus"});
    // The track is given again as "3/12", number and total in one value, which is the form this
    // row is expected to keep.
    const QString m4a = make("d.m4a", QStringList{"-i", flac, "-map", "0:a", "-map", "0:v", "-c:a", "aac", "-c:v", "copy",
                                                  "-disposition:v", "attached_pic", "-metadata", "track=3/12"});
    // Its video stream is not marked as an attached picture, so it must not turn up as a cover in
    // the MP3.
    const QString film = make("e.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:duration=1", "-f", "lavfi", "-i",
                                        "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "-metadata", "title=Film"});
    (*c)->AddSourceFiles({flac, ogg, opus, m4a, film}, false);
    ASSERT_EQ((*c)->arrayData.size(), 5);
    convertAll();

    struct Expected {
        const char* name;
        bool cover;
        QStringList tags; // key=value, as ffprobe reads them
    };
    // The source's separate numbers and totals are expected folded: TRACKNUMBER=3 and
    // TRACKTOTAL=12 as track=3/12, and the disc likewise. The M4A's list names no disc, so none is
    // checked there.
    const QStringList full{"title=Naïve Song", "artist=Björk", "track=3/12", "disc=1/2", "comment=a comment"};
    const Expected expected[] = {
        {"FLAC", true, full},
        {"Ogg Vorbis", false, full},
        {"Opus", false, full},
        {"M4A", true, {"title=Naïve Song", "artist=Björk", "track=3/12", "comment=a comment"}},
        {"MP4 with H.264", false, {"title=Film"}},
    };
    // Row and expectation are matched by position, so expected[] must keep the order in which the
    // sources were added.
    for (int row = 0; row < 5; ++row) {
        const Expected& e = expected[row];
        SCOPED_TRACE(e.name);
        const QString mp3 = converted((*c)->arrayData.at(row));
        const QJsonObject description = describe(mp3);
        const QJsonObject format = description.value("format").toObject().value("tags").toObject();
        for (const QString& pair : e.tags) {
            // The key ends at the first equals sign and the value is everything after it, so a
            // value may contain more of them.
            const QString key = pair.section('=', 0, 0);
            EXPECT_EQ(format.value(key).toString().toStdString(), pair.section('=', 1).toStdString()) << key.toStdString();
        }
        for (const char* junk : {"major_brand", "minor_version", "compatible_brands", "TRACKTOTAL", "DISCTOTAL"})
            EXPECT_FALSE(format.contains(junk)) << junk;

        QFile file(mp3);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The frame names are searched for in these first 4096 bytes, not in the whole file, where
        // encoded audio could contain the same letters by chance.
        const QByteArray head = file.read(4096);
        // The fourth byte is the major version: with nothing stored and no override, the tag is
        // ID3v2.4.
        EXPECT_EQ(head.left(4), QByteArray("ID3\4"));
        // The frame must be there exactly when a comment is expected; the film has none, so a COMM
        // frame in its MP3 is an error too.
        EXPECT_EQ(head.contains("COMM"), e.tags.contains("comment=a comment"));
        EXPECT_FALSE(head.contains("TXXX")) << "every tag went to a frame of its own";

        const QJsonArray streams = description.value("streams").toArray();
        ASSERT_EQ(streams.size(), e.cover ? 2 : 1) << "one audio stream, and the cover if any";
        if (e.cover) {
            // The audio is mapped first, so the cover is stream 1.
            const QJsonObject pictureStream = streams.at(1).toObject();
            EXPECT_EQ(pictureStream.value("codec_name").toString(), "mjpeg") << "not encoded afresh";
            EXPECT_EQ(pictureStream.value("tags").toObject().value("comment").toString(), "Cover (front)");
            QFile original(cover);
            ASSERT_TRUE(original.open(QIODevice::ReadOnly));
            // Equal bytes show that the JPEG was copied at every step, into the FLAC or M4A and
            // from there into the MP3.
            EXPECT_EQ(picture(mp3), original.readAll()) << "the cover's bytes are the source's";
        }
    }
}

// The same row is converted twice: first with 3 stored and no override, then with 4 stored and an
// override of 3. Both must write version 3, the second because the override wins.
TEST_F(MetadataEndToEndTest, TheStoredSettingAndTheRunsOverrideWriteId3v23)
{
    const QString wav = make("a.wav", {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=8000", "-metadata",
                                       "title=Älter", "-metadata", "track=2/9"});
    // Reads the "ID3" mark and the major version byte. A file that cannot be opened gives an empty
    // array, which fails the comparison.
    const auto version = [&](const FileEntryPtr& entry) {
        QFile file(converted(entry));
        return file.open(QIODevice::ReadOnly) ? file.read(4) : QByteArray();
    };
    (*c)->AddSourceFiles({wav}, false);
    (*c)->userDefaults().setValue(QStringLiteral("3"), LarkwaveAppDelegate::kID3v2VersionKey);
    convertAll();
    EXPECT_EQ(version((*c)->arrayData.at(0)), QByteArray("ID3\3"));
    const QJsonObject tags = describe(converted((*c)->arrayData.at(0))).value("format").toObject().value("tags").toObject();
    EXPECT_EQ(tags.value("title").toString().toStdString(), "Älter");
    EXPECT_EQ(tags.value("track").toString(), "2/9");

    (*c)->userDefaults().setValue(QStringLiteral("4"), LarkwaveAppDelegate::kID3v2VersionKey);
    (*c)->id3v2VersionOverride = 3;
    // The first run's alert would otherwise satisfy the wait inside convertAll() before the second
    // run had finished.
    c->application.alerts.clear();
    convertAll();
    EXPECT_EQ(version((*c)->arrayData.at(0)), QByteArray("ID3\3")) << "the run's choice, not the stored one";
}

TEST_F(MetadataEndToEndTest, TagsEditedAfterAddingAreTheOnesWritten)
{
    // The first rows are described while they are added; a file changed since then is described
    // again, so a tag fixed in another program before Start is not lost.
    const QStringList tone{"-f", "lavfi", "-i", "sine=duration=1:sample_rate=8000"};
    const QString wav = make("a.wav", tone + QStringList{"-metadata", "title=Draft"});
    (*c)->AddSourceFiles({wav}, false);
    ASSERT_EQ((*c)->arrayData.size(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a later modification time
    // Same path, new title: the row added above now points to a file that no longer matches what
    // was read when it was added.
    make("a.wav", tone + QStringList{"-metadata", "title=Final Title"});
    convertAll();
    const QJsonObject tags = describe(converted((*c)->arrayData.at(0))).value("format").toObject().value("tags").toObject();
    EXPECT_EQ(tags.value("title").toString().toStdString(), "Final Title");
}

TEST_F(MetadataEndToEndTest, AVbrMp3WithoutAFrameTableIsAddedWithItsLengthAndConverted)
{
    // mediainfo gives no length for it; ffprobe's packets do, so its progress can reach the end.
    const QString mp3 = make("noxing.mp3", {"-f", "lavfi", "-i", "sine=duration=20:sample_rate=8000", "-c:a", "libmp3lame",
                                            "-q:a", "4", "-write_xing", "0"});
    (*c)->AddSourceFiles({mp3}, false);
    ASSERT_EQ((*c)->arrayData.size(), 1);
    // The row's length is in whole seconds and must be right before any conversion, as it is set
    // while the file is added.
    EXPECT_EQ((*c)->arrayData.at(0)->item()->nLength(), 20);
    convertAll();
    const QJsonObject format = describe(converted((*c)->arrayData.at(0))).value("format").toObject();
    // Whole, give or take the encoder's padding of a few frames.
    EXPECT_NEAR(format.value("duration").toString().toDouble(), 20.0, 0.5);
}

} // namespace
