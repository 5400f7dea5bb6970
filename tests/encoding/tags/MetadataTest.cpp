// Tags and covers carried into the MP3: what is kept, the stream encoded, the bitrate MP3 allows,
// and real sources tagged with mutagen, converted with the real tools, read back with mutagen.
#include "encoding/engines/FFmpegArguments.h"
#include "encoding/engines/SourceStreams.h"
#include "encoding/engines/EngineChoice.h"
#include "encoding/loudness/LoudnessMeter.h"
#include "encoding/tags/Mp3Tag.h"
#include "encoding/tags/ReplayGain.h"
#include "encoding/tags/SourceTags.h"
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

using Properties = QMap<QString, QStringList>;

// Chains the two steps in the order shown: withTotalsFolded merges the totals into the numbers,
// then mp3Properties drops what must not travel. "3" with a TRACKTOTAL of "12" gives "3/12"; "4/9"
// keeps its own total although TOTALTRACKS says 10; " 2 " with TOTALDISCS "3" is trimmed to "2/3".
// Whole maps are compared, so a key left over, such as a TRACKTOTAL that was folded but not
// removed, fails as surely as a missing one.
TEST(SourceProperties, TotalsAreFoldedAndWhatDescribesTheOldFileIsLeftOut)
{
    struct Case {
        const char* name;
        Properties source;
        Properties mp3;
    };
    const Case cases[] = {
        {"Vorbis totals",
         {{"TRACKNUMBER", {"3"}}, {"TRACKTOTAL", {"12"}}, {"DISCNUMBER", {"1"}}, {"DISCTOTAL", {"2"}}},
         {{"TRACKNUMBER", {"3/12"}}, {"DISCNUMBER", {"1/2"}}}},
        {"other spellings of the totals, and a number that has its own",
         {{"TRACKNUMBER", {"4/9"}}, {"TOTALTRACKS", {"10"}}, {"DISCNUMBER", {" 2 "}}, {"TOTALDISCS", {"3"}}},
         {{"TRACKNUMBER", {"4/9"}}, {"DISCNUMBER", {"2/3"}}}},
        {"a total with no number", {{"TRACKTOTAL", {"12"}}}, {}},
        {"a cue sheet, gapless notes and the old encoder",
         {{"CUESHEET", {"FILE \"a.flac\" WAVE"}}, {"COMMENT:ITUNSMPB", {"00000000 00000840"}}, {"ENCODER", {"Lavf59"}},
          {"ENCODEDBY", {"x"}}, {"ENCODING", {"LAME"}}, {"TITLE", {"T"}}},
         {{"TITLE", {"T"}}}},
        {"several values kept apart, empty ones dropped",
         {{"ARTIST", {"A", "", "B"}}, {"GENRE", {""}}, {"MUSICBRAINZ_ALBUMID", {"x-1"}}},
         {{"ARTIST", {"A", "B"}}, {"MUSICBRAINZ_ALBUMID", {"x-1"}}}},
        {"a damaged name holding a zero, which would end it as another field's",
         {{"TITLE", {"T"}}, {QStringLiteral("TITLE") + QChar(0) + QStringLiteral("x"), {"U"}}},
         {{"TITLE", {"T"}}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(encoding::mp3Properties(encoding::withTotalsFolded(cs.source)), cs.mp3);
    }
}

// The order of preference is the stream marked default, then the channel count, then the earlier
// place. The first number in each AudioStream is the stream's index in the file, not its place in
// the list: marking index 2 gives "0:2". With a single stream, or none, no -map is expected and
// ffmpeg picks for itself.
TEST(StreamChoice, TheDefaultStreamThenTheMostChannels)
{
    using encoding::AudioStream;
    struct Case {
        const char* name;
        QList<AudioStream> audio;
        QStringList arguments; // before the tag switches
    };
    const Case cases[] = {
        {"one stream: ffmpeg's own choice", {{1, 2, 44100, false}}, {"-vn"}},
        {"a 5.1 stream beside the default stereo one", {{1, 6, 48000, false}, {2, 2, 48000, true}},
         {"-vn", "-map", "0:2"}},
        {"none marked: the most channels", {{0, 2, 48000, false}, {1, 6, 48000, false}}, {"-vn", "-map", "0:1"}},
        {"both marked: the most channels, the first among equals",
         {{0, 2, 48000, true}, {1, 6, 48000, true}, {2, 6, 48000, true}}, {"-vn", "-map", "0:1"}},
        {"no audio stream, or a source that cannot be read", {}, {"-vn"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        encoding::SourceStreams streams{true, cs.audio};
        // These follow whichever stream was chosen. -map_metadata -1 stops ffmpeg copying the
        // source's tags and -id3v2_version 0 stops it writing an ID3v2 tag, so the only tag in the
        // MP3 is the one written afterwards. Were one of them lost, the file could carry ffmpeg's
        // tag beside ours.
        const QStringList switches{"-map_metadata", "-1", "-id3v2_version", "0"};
        EXPECT_EQ(encoding::streamArguments(encoding::streamToEncode(streams)), cs.arguments + switches);
    }
}

// MP3's bitrates depend on the sample rate. At 32, 44.1 and 48 kHz they run from 32 to 320 kb/s,
// so 8 is raised to 32; at 22050 and 24000 Hz the top is 160, so 320 is lowered to it while 160 at
// 24000 Hz passes without a word.
TEST(BitrateWarning, SaysWhenMp3HasNoSuchBitrateAtTheSampleRate)
{
    struct Case {
        const char* bitrate;
        const char* sampleRate;
        // Counts only where the sample rate is "Auto": the row with 22050 here and 320000 asked
        // must warn about 22050 Hz. Zero stands for a rate that could not be found out, and then
        // no warning is given.
        int sourceRate;
        const char* warning;
    };
    const Case cases[] = {
        {"320000", "22050", 44100, "encoded at 160 kb/s: MP3 at 22050 Hz has no 320 kb/s"},
        {"128000", "11025", 44100, "encoded at 64 kb/s: MP3 at 11025 Hz has no 128 kb/s"},
        {"8000", "44100", 44100, "encoded at 32 kb/s: MP3 at 44100 Hz has no 8 kb/s"},
        {"320000", "Auto", 22050, "encoded at 160 kb/s: MP3 at 22050 Hz has no 320 kb/s"},
        {"320000", "Auto", 96000, ""}, // encoded at 48 kHz
        {"144000", "Auto", 0, ""},     // the source's rate unknown: nothing is claimed
        {"160000", "24000", 48000, ""},
        {"256000", "Auto", 44100, ""},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.bitrate) + " at " + cs.sampleRate);
        EncoderSettings settings;
        settings.isVBR = false;
        settings.curBitrate = QString::fromLatin1(cs.bitrate).toInt();
        // The title goes through the same conversion for "Auto" as for a number, so one table
        // holds both kinds of row.
        settings.curSampleRate = EncoderSettings::numberOfTitle(QString::fromLatin1(cs.sampleRate));
        const encoding::SourceStreams streams{true, {{0, 2, cs.sourceRate, true}}};
        EXPECT_EQ(encoding::bitrateWarning(settings, streams), QString::fromUtf8(cs.warning));
        // The same settings with only the VBR switch turned: the fixed bitrate is still stored in
        // them, and it must not cause a warning once it is out of use.
        settings.isVBR = true;
        EXPECT_EQ(encoding::bitrateWarning(settings, streams), QString()) << "VBR chooses its own";
    }
}

// mutagen, the tagging library Quod Libet, Picard and beets stand on, both tags sources and reads
// the MP3s back.
const char* const kMutagen = R"py(
import base64, json, sys
from mutagen import File
from mutagen.flac import FLAC, Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
from mutagen import id3

def tag(path, wanted):
    tags, pictures = wanted["tags"], wanted["pictures"]
    def flac_picture(p):
        pic = Picture(); pic.type = p["type"]; pic.desc = p["desc"]; pic.mime = p["mime"]
        pic.data = open(p["path"], "rb").read()
        return pic
    if path.endswith(".flac") or path.endswith(".ogg"):
        f = FLAC(path) if path.endswith(".flac") else OggVorbis(path)
        for k, v in tags.items():
            f[k] = v
        if path.endswith(".flac"):
            for p in pictures:
                f.add_picture(flac_picture(p))
        elif pictures:
            f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(flac_picture(p).write()).decode() for p in pictures]
        f.save()
    elif path.endswith(".m4a"):
        f = MP4(path)
        names = {"TITLE": "\xa9nam", "ARTIST": "\xa9ART", "LYRICS": "\xa9lyr", "ALBUM": "\xa9alb"}
        free = {"MUSICBRAINZ_TRACKID": "MusicBrainz Track Id", "MUSICBRAINZ_ALBUMID": "MusicBrainz Album Id",
                "ISRC": "ISRC", "LABEL": "LABEL"}
        for k, v in tags.items():
            if k in names:
                f[names[k]] = v
            elif k in free:
                f["----:com.apple.iTunes:" + free[k]] = [MP4FreeForm(x.encode()) for x in v]
        f["trkn"] = [(3, 12)]
        f["covr"] = [MP4Cover(open(p["path"], "rb").read(),
                              MP4Cover.FORMAT_PNG if p["mime"] == "image/png" else MP4Cover.FORMAT_JPEG)
                     for p in pictures]
        f.save()
    elif path.endswith(".mp3"):
        f = id3.ID3()
        frames = {"TITLE": id3.TIT2, "ARTIST": id3.TPE1, "ALBUM": id3.TALB, "ISRC": id3.TSRC, "LABEL": id3.TPUB}
        for k, v in tags.items():
            if k in frames:
                f.add(frames[k](encoding=3, text=v))
            elif k == "LYRICS":
                f.add(id3.USLT(encoding=3, lang="eng", desc="", text=v[0]))
            elif k == "MUSICBRAINZ_TRACKID":
                f.add(id3.UFID(owner="http://musicbrainz.org", data=v[0].encode()))
            elif k == "MUSICBRAINZ_ALBUMID":
                f.add(id3.TXXX(encoding=3, desc="MusicBrainz Album Id", text=v))
            elif k == "CUESHEET":
                f.add(id3.TXXX(encoding=3, desc="CUESHEET", text=v))
            elif k == "TRACKNUMBER":
                total = tags.get("TRACKTOTAL")
                f.add(id3.TRCK(encoding=3, text=[v[0] + ("/" + total[0] if total else "")]))
        for p in pictures:
            f.add(id3.APIC(encoding=3, mime=p["mime"], type=p["type"], desc=p["desc"], data=open(p["path"], "rb").read()))
        f.save(path, v2_version=4)

def read(path):
    f = File(path)
    out = {"channels": f.info.channels, "frames": {}}
    if f.tags is not None:
        out["version"] = "%d.%d" % f.tags.version[:2]
        for key, frame in f.tags.items():
            entry = {}
            if isinstance(frame, id3.APIC):
                entry = {"type": int(frame.type), "mime": frame.mime, "desc": frame.desc,
                         "data": base64.b64encode(frame.data).decode()}
            elif isinstance(frame, id3.UFID):
                entry = {"data": frame.data.decode()}
            elif isinstance(frame, id3.USLT):
                entry = {"text": [frame.text], "lang": frame.lang}
            elif isinstance(frame, id3.COMM):
                entry = {"text": [str(t) for t in frame.text], "lang": frame.lang}
            elif hasattr(frame, "text"):
                entry = {"text": [str(t) for t in frame.text]}
            out["frames"][key] = entry
        out["pictures"] = [{"desc": p.desc, "data": base64.b64encode(p.data).decode()} for p in f.tags.getall("APIC")]
    print(json.dumps(out))

if sys.argv[1] == "tag":
    tag(sys.argv[2], json.loads(sys.argv[3]))
else:
    read(sys.argv[2])
)py";

// Runs a program to its end and returns its standard output. GoogleTest's ASSERT macros need a
// function that returns void, so the checks here are EXPECTs: a tool that fails or takes longer
// than 120 seconds marks the test as failed, yet the caller still gets whatever output there was
// and carries on.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    // The message is built only when the check fails, and it is then that standard error is read,
    // so a failing ffmpeg or Python run shows its own complaint beside the arguments it was given.
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << arguments.join(' ').toStdString() << "\n"
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// With python3 -c the script's sys.argv[0] is "-c", so the first of these arguments arrives as
// sys.argv[1], the "tag" or "read" the script branches on, and the path as sys.argv[2].
QByteArray mutagen(const QStringList& arguments)
{
    // Debian's own Python, which has Debian's mutagen.
    return runTool(QStringLiteral("/usr/bin/python3"), QStringList{"-c", kMutagen} + arguments);
}

// The script prints one JSON object: channels, tag version, the frames under mutagen's keys, and
// the pictures as a list. If the script failed there is nothing to parse and the object is empty,
// so later lookups give empty values and the comparisons report it.
QJsonObject readBack(const QString& mp3)
{
    return QJsonDocument::fromJson(mutagen({"read", mp3})).object();
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// ffprobeStarts leans on this: before the first start there is no log, and the count is then 0.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Real sources made by ffmpeg and tagged by mutagen, converted by Larkwave with the real tools.
class MetadataEndToEndTest : public ::testing::Test {
protected:
    // Declared before the controller on purpose of lifetime: members are destroyed in reverse
    // order, so the controller goes first and the folders and tools it works with outlast it.
    test::TestEnvironment env;
    // Optional because it must not be built together with the fixture: SetUp has to switch to the
    // real tools and put the ffprobe wrapper in place first, and only then constructs it.
    std::optional<test::WiredController> c;
    QString front;
    QString back;

    void SetUp() override
    {
        env.useRealTools();
        // ffprobe is still there for the packet scan of an MP3 mediainfo cannot time, and says
        // each time it is started.
        env.writeFile(env.bundle() + "/ffprobe", QStringLiteral("#!/bin/sh\necho started >> '%1/ffprobe.log'\nexec '%2' \"$@\"\n")
                                                      .arg(env.root(), test::realToolPath("ffprobe"))
                                                      .toUtf8());
        // The wrapper is a shell script started like a program, so it needs the execute bit. It
        // adds one line to the log and then hands its arguments unchanged to the real ffprobe
        // through exec, which keeps the output and exit code those of the real tool.
        QFile::setPermissions(env.bundle() + "/ffprobe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        c.emplace();
        // One JPEG of 320x240 and one PNG of 64x48. They differ in format, size and bytes, so a
        // test that compares bytes notices when the two are swapped. Both lie directly in the "in"
        // folder, beside the sources made there.
        front = make("front.jpg", {"-f", "lavfi", "-i", "testsrc=size=320x240:duration=1", "-frames:v", "1"});
        back = make("back.png", {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1", "-frames:v", "1"});
    }

    // One line in the log is one start through the wrapper. Tools the tests run themselves by
    // realToolPath go past the wrapper and are not counted, so this tells only how often the
    // program under test reached for ffprobe.
    int ffprobeStarts() const { return fileBytes(env.root() + "/ffprobe.log").count('\n'); }

    // Lets ffmpeg write a file under the "in" folder, with the format taken from the name's
    // extension unless the arguments say otherwise. Only "in" itself is created, so a name such as
    // "Album/1.flac" needs its folder made beforehand.
    QString make(const QString& name, const QStringList& arguments)
    {
        const QString path = env.root() + "/in/" + name;
        QDir().mkpath(env.root() + "/in");
        // ffmpeg applies options to the file named after them, so the path has to come last. -y
        // lets a test make the same name twice, as the one that edits a tag after adding the file
        // does; without it the second call would fail, since -nostdin leaves nobody to answer the
        // question.
        runTool(test::realToolPath("ffmpeg"), QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments + QStringList{path});
        return path;
    }

    // A second of tone in the format the name says, tagged by mutagen with tags and pictures.
    QString tagged(const QString& name, const QJsonObject& tags, const QJsonArray& pictures)
    {
        const QString path = make(name, {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=44100", "-ac", "2"});
        // Each picture entry carries the path of its image, not the image, because the whole
        // object travels as one command-line argument; the script opens the paths itself.
        const QJsonObject wanted{{"tags", tags}, {"pictures", pictures}};
        mutagen({"tag", path, QString::fromUtf8(QJsonDocument(wanted).toJson(QJsonDocument::Compact))});
        return path;
    }

    // Runs the rows now in the list and waits up to 120 seconds for the alert that ends the run.
    // An ASSERT that fails here leaves this method only, not the test that called it, so the
    // checks after the call still run and may fail as a consequence.
    void convertAll()
    {
        // An alert is the sign that the run is over. Tests that convert several times would
        // otherwise find the alert of the run before, stop waiting at once and read files that are
        // still being written.
        c->application.alerts.clear();
        (*c)->StartConvert();
        ASSERT_TRUE(test::waitUntil([&] { return !c->application.alerts.isEmpty(); }, std::chrono::seconds(120)));
        // Every row must have ended as successful. A warning does not count against that: the
        // tests for an unavailable bitrate and for an unusable cover pass through here and look at
        // the row's warning afterwards.
        ASSERT_EQ(c->statuses(), QStringList(c->statuses().size(), RowStatus::kSuccessful));
    }

    QString output(int row) { return (*c)->arrayData.at(row)->outputPath(); }
};

// The keys are mutagen's: the frame's name, then its description and, for some frames, the
// language. "USLT::eng" is thus a lyrics frame with an empty description in English. A missing
// frame gives an empty list, so a comparison with the expected list fails without any separate
// check.
QStringList texts(const QJsonObject& frames, const char* key)
{
    QStringList list;
    for (const QJsonValue& value : frames.value(key).toObject().value("text").toArray())
        list << value.toString();
    return list;
}

// The same tags start out in four containers, each with its own way of storing them, and must
// arrive as the same ID3v2.4 frames. What a format cannot hold is the only difference allowed
// between the rows.
TEST_F(MetadataEndToEndTest, TagsAndEveryPictureReachTheFramesPlayersAndTaggersRead)
{
    // The script does not store all of these in each file: for M4A it writes track 3 of 12
    // whatever is asked and passes over the cue sheet. Where the cue sheet is stored, it is there
    // to be dropped, which the loop over the frame keys checks.
    const QJsonObject tags{{"TITLE", QJsonArray{"Naïve Song"}},
                           {"ARTIST", QJsonArray{"Björk", "Thom"}},
                           {"LYRICS", QJsonArray{"la la\nlaa"}},
                           {"TRACKNUMBER", QJsonArray{"3"}},
                           {"TRACKTOTAL", QJsonArray{"12"}},
                           {"MUSICBRAINZ_TRACKID", QJsonArray{"0d5c5d6e-0000-4a6b-8d4f-recording"}},
                           {"MUSICBRAINZ_ALBUMID", QJsonArray{"9f1c2b3a-0000-4c2d-9e8f-release"}},
                           {"ISRC", QJsonArray{"GBAYE0601498"}},
                           {"LABEL", QJsonArray{"Läbel"}},
                           {"CUESHEET", QJsonArray{"FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO"}}};
    const QJsonArray covers{QJsonObject{{"type", 3}, {"desc", "front of the sleeve"}, {"mime", "image/jpeg"}, {"path", front}},
                            QJsonObject{{"type", 4}, {"desc", ""}, {"mime", "image/png"}, {"path", back}}};
    struct Source {
        QString path;
        bool typedPictures; // MP4 keeps no picture type or description: one front cover
    };
    // The order matters, since row n of the list is compared with entry n here. The M4A gets only
    // the first cover, in line with the single picture expected of it further down.
    const Source sources[] = {
        {tagged("a.flac", tags, covers), true},
        {tagged("b.ogg", tags, covers), true},
        {tagged("c.m4a", tags, QJsonArray{covers.at(0)}), false},
        {tagged("d.mp3", tags, covers), true},
    };
    for (const Source& source : sources)
        (*c)->AddSourceFiles({source.path}, false);
    // Stops the test if a source was refused, because the loop below reads four rows by index.
    ASSERT_EQ((*c)->arrayData.size(), 4);
    convertAll();
    EXPECT_EQ(ffprobeStarts(), 0) << "no ffprobe for an ordinary row";

    for (int row = 0; row < 4; ++row) {
        const Source& source = sources[row];
        SCOPED_TRACE(source.path.toStdString());
        const QJsonObject mp3 = readBack(output(row));
        const QJsonObject frames = mp3.value("frames").toObject();
        EXPECT_EQ(mp3.value("version").toString(), "2.4");
        EXPECT_EQ(texts(frames, "TIT2"), QStringList{"Naïve Song"});
        EXPECT_EQ(texts(frames, "TPE1"), (QStringList{"Björk", "Thom"})) << "two values, not one joined string";
        EXPECT_EQ(texts(frames, "USLT::eng"), QStringList{"la la\nlaa"});
        EXPECT_EQ(texts(frames, "TRCK"), QStringList{"3/12"});
        EXPECT_EQ(frames.value("UFID:http://musicbrainz.org").toObject().value("data").toString(),
                  "0d5c5d6e-0000-4a6b-8d4f-recording");
        EXPECT_EQ(texts(frames, "TXXX:MusicBrainz Album Id"), QStringList{"9f1c2b3a-0000-4c2d-9e8f-release"});
        EXPECT_EQ(texts(frames, "TSRC"), QStringList{"GBAYE0601498"});
        EXPECT_EQ(texts(frames, "TPUB"), QStringList{"Läbel"});
        // Looks for user-defined text frames that should not be there. "TXXX:CUESHEET", for
        // instance, is neither the album id nor a track ReplayGain value and fails; an album
        // ReplayGain frame would fail too, as only the track's values are expected.
        for (const QString& key : frames.keys()) {
            // The track's ReplayGain is measured: the source has none.
            EXPECT_FALSE(key.startsWith("TXXX:") && key != "TXXX:MusicBrainz Album Id"
                         && !key.startsWith("TXXX:REPLAYGAIN_TRACK_"))
                << key.toStdString();
            EXPECT_NE(key, "TSSE") << "the old encoder's name is not carried";
        }

        // Every picture, byte for byte, with its type and description.
        QList<QJsonObject> pictures;
        for (const QString& key : frames.keys()) {
            if (key.startsWith("APIC"))
                pictures << frames.value(key).toObject();
        }
        const int expected = source.typedPictures ? 2 : 1;
        ASSERT_EQ(pictures.size(), expected);
        // The keys of a QJsonObject come sorted, so "APIC:" (the back, with no description) stands
        // before "APIC:front of the sleeve". Sorting by type puts the front cover, type 3, at
        // index 0 and the back, type 4, at index 1, where the checks expect them.
        std::sort(pictures.begin(), pictures.end(),
                  [](const QJsonObject& a, const QJsonObject& b) { return a.value("type").toInt() < b.value("type").toInt(); });
        EXPECT_EQ(pictures.at(0).value("type").toInt(), 3);
        EXPECT_EQ(pictures.at(0).value("mime").toString(), "image/jpeg");
        // Compared with the image file itself and not with what mutagen stored in the source, so a
        // picture that was decoded and encoded again on the way would show.
        EXPECT_EQ(QByteArray::fromBase64(pictures.at(0).value("data").toString().toLatin1()), fileBytes(front));
        EXPECT_EQ(pictures.at(0).value("desc").toString(), source.typedPictures ? "front of the sleeve" : "");
        if (source.typedPictures) {
            EXPECT_EQ(pictures.at(1).value("type").toInt(), 4);
            EXPECT_EQ(pictures.at(1).value("mime").toString(), "image/png");
            EXPECT_EQ(pictures.at(1).value("desc").toString(), "");
            EXPECT_EQ(QByteArray::fromBase64(pictures.at(1).value("data").toString().toLatin1()), fileBytes(back));
        }
    }
}

// Calls readSourceTags directly, without a conversion, on formats tagged by ffmpeg. The
// distinction it guards is between a file that was read and has no tags, where readable is true
// and the values are empty, and one that could not be read at all, where readable is false.
TEST_F(MetadataEndToEndTest, EachFormatsTagsAreRead)
{
    struct Case {
        const char* name;
        QStringList encoding; // after the tone, before the tags
    };
    // ffmpeg's AIFF writer stores an ID3v2 tag only when told to, hence the switch on that row. A
    // raw AC-3 stream has no place for tags, so the same -metadata arguments leave nothing in it
    // to find.
    const Case cases[] = {
        {"b.opus", {"-c:a", "libopus"}},
        {"c.aiff", {"-write_id3v2", "1"}},
        {"d.wv", {"-c:a", "wavpack"}},
        {"e.wma", {"-c:a", "wmav2"}},
        {"f.tta", {"-c:a", "tta"}},
        {"g.mka", {"-c:a", "flac"}},
        {"h.ac3", {"-c:a", "ac3"}}, // no tags at all, and nothing TagLib knows
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const bool tagged = QString::fromLatin1(cs.name) != "h.ac3";
        const QString path = make(cs.name, QStringList{"-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000"} + cs.encoding
                                               + QStringList{"-metadata", "title=Ünïcode", "-metadata", "artist=Ärtist",
                                                             "-metadata", "album=Albüm"});
        const encoding::SourceTags tags = encoding::readSourceTags(path);
        EXPECT_TRUE(tags.readable);
        EXPECT_EQ(tags.value("TITLE"), tagged ? "Ünïcode" : "");
        EXPECT_EQ(tags.value("ARTIST"), tagged ? "Ärtist" : "");
        EXPECT_EQ(tags.value("ALBUM"), tagged ? "Albüm" : "");
    }
    // A name that promises FLAC over other content, and a path with no file behind it: both must
    // come back as unreadable, unlike the AC-3 file above with its empty but readable tags.
    EXPECT_FALSE(encoding::readSourceTags(env.writeFile(env.root() + "/in/x.flac", "not a FLAC file")).readable);
    EXPECT_FALSE(encoding::readSourceTags(env.root() + "/in/missing.ogg").readable);
}

// Three things in turn: how ID3v2.3 holds several values, that tagging leaves the encoder's bytes
// alone, and that a setting for this process wins over the stored one. The second run writes the
// same row again, so the bytes of the first are taken before it starts.
TEST_F(MetadataEndToEndTest, Id3v23JoinsSeveralValuesWithASlashAndTheAudioIsTheEncodersByteForByte)
{
    const QJsonObject tags{{"TITLE", QJsonArray{"Älter"}}, {"ARTIST", QJsonArray{"A", "B"}}, {"TRACKNUMBER", QJsonArray{"2"}},
                           {"MOOD", QJsonArray{"calm"}}};
    const QString flac = tagged("a.flac", tags, QJsonArray{});
    (*c)->AddSourceFiles({flac}, false);
    (*c)->changeSettings([](app::Settings& settings) { settings.id3v2Version = 3; });
    convertAll();
    const QJsonObject mp3 = readBack(output(0));
    EXPECT_EQ(mp3.value("version").toString(), "2.3");
    const QJsonObject frames = mp3.value("frames").toObject();
    EXPECT_EQ(texts(frames, "TPE1"), QStringList{"A/B"});
    EXPECT_EQ(texts(frames, "TIT2"), QStringList{"Älter"});
    EXPECT_EQ(texts(frames, "TXXX:MOOD"), QStringList{"calm"}) << "ID3v2.3 has no TMOO";

    // What follows the tag is what ffmpeg wrote with its own tag switched off: the LAME header
    // with the encoder delay and padding that gapless players read is untouched.
    const QByteArray ours = fileBytes(output(0));
    const QString bare = env.root() + "/bare.mp3";
    // Encodes the same source by hand for comparison. The stream arguments come from the same
    // functions the program uses, and the codec and quality have to match those of the run: with
    // another quality value the bytes would differ for a reason that has nothing to do with the
    // tag.
    runTool(test::realToolPath("ffmpeg"), QStringList{"-nostdin", "-loglevel", "error", "-i", flac, "-acodec", "libmp3lame", "-aq",
                                                      "0", "-y"} + encoding::streamArguments(encoding::streamToEncode(encoding::readSourceStreams(flac)))
                                              + QStringList{"-f", "mp3", bare});
    const QByteArray audio = fileBytes(bare);
    ASSERT_FALSE(audio.startsWith("ID3")) << "ffmpeg wrote no tag of its own";
    // An ID3v2 tag opens with a ten-byte header that holds the length of what follows, so ten
    // bytes are enough to find its end. A length field of 1000 means a tag of 1010 bytes, header
    // included, and the audio begins at offset 1010.
    EXPECT_EQ(ours.mid(encoding::id3TagSize(ours.left(10))), audio);
    EXPECT_TRUE(audio.left(2048).contains("LAME") || audio.left(2048).contains("Lavc")) << "the encoder's header is there";

    (*c)->changeSettings([](app::Settings& settings) { settings.id3v2Version = 4; });
    (*c)->changeSettingsForThisProcess([](app::Settings& settings) { settings.id3v2Version = 3; });
    convertAll();
    EXPECT_EQ(readBack(output(0)).value("version").toString(), "2.3") << "the run's choice, not the stored one";
}

TEST_F(MetadataEndToEndTest, AFilmTakesItsDefaultStereoStreamAndItsTagsFromTheContainer)
{
    // The 5.1 stream first, the stereo one marked as the one to play.
    // In a folder of its own: the fixture's front.jpg would be its folder's cover.
    QDir().mkpath(env.root() + "/in/Film");
    // The -map options set the order in the output: the 300 Hz tone becomes audio stream 0 with
    // six channels, the 500 Hz tone audio stream 1 with two, and the test picture the video. The
    // -ac:a:N and -disposition:a:N switches count by that output order, so moving a -map changes
    // which stream they apply to.
    const QString film = make("Film/film.mkv", {"-f", "lavfi", "-i", "sine=duration=1:frequency=300", "-f", "lavfi", "-i",
                                           "sine=duration=1:frequency=500", "-f", "lavfi", "-i",
                                           "testsrc=size=160x120:duration=1", "-map", "0:a", "-map", "1:a", "-map", "2:v",
                                           "-ac:a:0", "6", "-ac:a:1", "2", "-c:a", "flac", "-c:v", "mpeg4",
                                           "-disposition:a:0", "0", "-disposition:a:1", "default", "-metadata",
                                           "title=Film", "-metadata", "ARTIST=Director"});
    const encoding::SourceTags tags = encoding::readSourceTags(film);
    EXPECT_TRUE(tags.readable);
    EXPECT_EQ(tags.value("TITLE"), "Film");
    // ffmpeg writes an ENCODER entry when it makes a Matroska file, so this file has one although
    // the command above asked only for a title and an artist.
    EXPECT_FALSE(tags.properties.contains("ENCODER")) << "Matroska's own keys are the container's";

    (*c)->AddSourceFiles({film}, false);
    convertAll();
    const QJsonObject mp3 = readBack(output(0));
    EXPECT_EQ(mp3.value("channels").toInt(), 2);
    const QJsonObject frames = mp3.value("frames").toObject();
    EXPECT_EQ(texts(frames, "TIT2"), QStringList{"Film"});
    EXPECT_EQ(texts(frames, "TPE1"), QStringList{"Director"});
    for (const QString& key : frames.keys())
        EXPECT_FALSE(key.startsWith("APIC")) << "a film's pictures are not a cover";
}

// Compares the two ways to the same MP3: a run in the program, and the command line that
// larkwave-cli prints with --plan and a shell then executes. Everything mutagen reports is
// compared at once: channels, version, frames and pictures.
TEST_F(MetadataEndToEndTest, APlanLineWritesTheFileARunWrites)
{
    const QJsonObject tags{{"TITLE", QJsonArray{"Planned"}}, {"ARTIST", QJsonArray{"A", "B"}},
                           {"COMMENT", QJsonArray{"a comment"}}, {"LYRICS", QJsonArray{"words"}}};
    // The apostrophe and the space in the name are part of the test. The planned line goes through
    // /bin/sh, where an unquoted apostrophe would open a string and a space would split the path
    // in two.
    const QString flac = tagged("it's a.flac", tags,
                                QJsonArray{QJsonObject{{"type", 3}, {"desc", "f"}, {"mime", "image/jpeg"}, {"path", front}}});
    (*c)->AddSourceFiles({flac}, false);
    convertAll();
    const QJsonObject run = readBack(output(0));

    const QString planned = env.root() + "/planned";
    QDir().mkpath(planned);
    QProcess cli;
    cli.start(test::binaryPath("larkwave-cli"), {"--plan", "-o", planned, flac});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QString line = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
    ASSERT_EQ(cli.exitCode(), 0) << line.toStdString();
    // Checked before the line is handed to the shell, so output that is not a row command stops
    // the test here instead of being executed.
    ASSERT_TRUE(line.contains(" --row ")) << line.toStdString();
    runTool(QStringLiteral("/bin/sh"), {"-c", line});
    const QJsonObject plan = readBack(planned + "/it's a.mp3");
    EXPECT_EQ(plan, run);
    EXPECT_EQ(texts(plan.value("frames").toObject(), "COMM::eng"), QStringList{"a comment"}) << "Picard reads a COMM in eng as the plain comment";
    EXPECT_EQ(ffprobeStarts(), 0);
}

TEST_F(MetadataEndToEndTest, ACbrBitrateMp3LacksAtTheSampleRateIsAWarning)
{
    const QString wav = make("a.wav", {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=44100", "-metadata", "title=Low"});
    (*c)->AddSourceFiles({wav}, false);
    (*c)->setIsVBR(false);
    (*c)->setCurBitrate(320000);
    (*c)->setCurSampleRate(22050);
    convertAll();
    // 320 kb/s was asked and 22050 Hz set, where MP3 ends at 160. The row has already passed
    // convertAll as successful, so the warning stands beside a finished file and does not replace
    // it.
    EXPECT_EQ((*c)->arrayData.at(0)->rowStatus()->warning(), "encoded at 160 kb/s: MP3 at 22050 Hz has no 320 kb/s");
    EXPECT_EQ(texts(readBack(output(0)).value("frames").toObject(), "TIT2"), QStringList{"Low"}) << "from WAV INFO";
}

TEST_F(MetadataEndToEndTest, TagsEditedAfterAddingAreTheOnesWritten)
{
    // The tags are read when the row starts, so one fixed in another program before Start is kept.
    const QStringList tone{"-f", "lavfi", "-i", "sine=duration=1:sample_rate=8000"};
    const QString wav = make("a.wav", tone + QStringList{"-metadata", "title=Draft"});
    (*c)->AddSourceFiles({wav}, false);
    ASSERT_EQ((*c)->arrayData.size(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a later modification time
    // Overwrites the file under the path that is already in the list. The row was added while the
    // title was "Draft", so a title remembered from that moment would end up in the MP3 and fail
    // the check below.
    make("a.wav", tone + QStringList{"-metadata", "title=Final Title"});
    convertAll();
    EXPECT_EQ(texts(readBack(output(0)).value("frames").toObject(), "TIT2"), QStringList{"Final Title"});
}

TEST_F(MetadataEndToEndTest, AVbrMp3WithoutAFrameTableIsAddedWithItsLengthAndConverted)
{
    // mediainfo gives no length for it; ffprobe's packets do, so its progress can reach the end.
    const QString mp3 = make("noxing.mp3", {"-f", "lavfi", "-i", "sine=duration=20:sample_rate=8000", "-c:a", "libmp3lame",
                                            "-q:a", "4", "-write_xing", "0"});
    (*c)->AddSourceFiles({mp3}, false);
    ASSERT_EQ((*c)->arrayData.size(), 1);
    // The length has to be known as soon as the row is added, before any conversion. -write_xing 0
    // left out the header that would state the number of frames, so here it takes a pass over the
    // packets, counted by the wrapper as one start.
    EXPECT_EQ((*c)->arrayData.at(0)->item()->nLength(), 20);
    EXPECT_EQ(ffprobeStarts(), 1) << "the one packet scan";
    convertAll();
    // mediainfo gives the duration in milliseconds, hence the division by 1000 below. At 8000 Hz
    // an MP3 frame holds 576 samples, or 72 ms, so the half second allowed is about seven frames.
    const QByteArray lengths = runTool(test::realToolPath("mediainfo"), {"--Inform=General;%Duration%", output(0)});
    // Whole, give or take the encoder's padding of a few frames.
    EXPECT_NEAR(lengths.trimmed().toDouble() / 1000.0, 20.0, 0.5);
}

// Turns a gain frame's text into a number: "-3.00 dB" loses its last three characters and becomes
// -3.0. The unit is checked first, since cutting three characters from a text without it would
// take digits away.
double gainOf(const QJsonObject& frames, const char* key)
{
    const QString text = texts(frames, key).value(0);
    EXPECT_TRUE(text.endsWith(" dB")) << key << ": " << text.toStdString();
    return text.chopped(3).toDouble();
}

// What libebur128 makes of the source itself, decoded as it is.
std::optional<encoding::Loudness> sourceLoudness(const QStringList& paths, std::vector<std::unique_ptr<encoding::LoudnessMeter>>& meters)
{
    QList<const encoding::LoudnessMeter*> all;
    for (const QString& path : paths) {
        // The caller's vector owns the meters and the list holds plain pointers to them. As each
        // meter sits behind its own unique_ptr, its address stays the same when the vector grows,
        // within this call and in later calls that add to the same vector.
        meters.push_back(std::make_unique<encoding::LoudnessMeter>());
        EXPECT_TRUE(encoding::measureFile(path, *meters.back()));
        all << meters.back().get();
    }
    return encoding::LoudnessMeter::together(all);
}

TEST_F(MetadataEndToEndTest, ReplayGainIsMeasuredForEachTrackAndTheAlbumAndTheEnginesFramesStayTheSame)
{
    QDir().mkpath(env.root() + "/in/Album");
    // Two tones of known levels, 14 dB apart, and a third track of the album elsewhere.
    const QString quiet = make("Album/1.flac", {"-f", "lavfi", "-i", "sine=frequency=1000:duration=6", "-af", "volume=-20dB",
                                                "-ac", "2", "-metadata", "album=A", "-metadata", "title=quiet"});
    const QString loud = make("Album/2.flac", {"-f", "lavfi", "-i", "sine=frequency=1000:duration=6", "-af", "volume=-6dB",
                                               "-ac", "2", "-metadata", "album=A", "-metadata", "title=loud"});
    // It bears the same album name as the other two but lies in another folder. It must not be
    // counted into their album, and its own album gain has to equal its track gain.
    const QString alone = make("single.flac", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-metadata", "album=A"});
    std::vector<std::unique_ptr<encoding::LoudnessMeter>> meters;
    const std::optional<encoding::Loudness> quietLevel = sourceLoudness({quiet}, meters);
    const std::optional<encoding::Loudness> loudLevel = sourceLoudness({loud}, meters);
    const std::optional<encoding::Loudness> aloneLevel = sourceLoudness({alone}, meters);
    // Both tracks measured as one programme, which is not the average of their two levels. The
    // loudness standard leaves out blocks more than 10 LU below the mean: two equal halves 14 dB
    // apart have a mean about 2.8 dB below the loud one, the gate lies about 12.8 below it, and
    // the quiet track at 14 below falls out. The album's level is therefore close to the loud
    // track's.
    const std::optional<encoding::Loudness> albumLevel = sourceLoudness({quiet, loud}, meters);
    ASSERT_TRUE(quietLevel && loudLevel && aloneLevel && albumLevel);
    // Tests the yardstick before it is used: the two tones differ only in volume, -20 dB against
    // -6 dB, so their measured levels must lie 14 apart.
    EXPECT_NEAR(loudLevel->lufs - quietLevel->lufs, 14.0, 0.05);

    (*c)->AddSourceFiles({quiet, loud, alone}, false);
    ASSERT_EQ((*c)->arrayData.size(), 3);
    (*c)->changeSettingsForThisProcess([](app::Settings& settings) { settings.replayGain = encoding::ReplayGainMode::Album; });
    QList<QByteArray> firstEngineAudio;
    // The same three rows are converted once by each engine. The gains are checked afresh in each
    // pass, while the audio of the first pass is kept to be compared with that of the second.
    for (const encoding::EngineChoice engine : {encoding::EngineChoice::Builtin, encoding::EngineChoice::Program}) {
        SCOPED_TRACE(engine == encoding::EngineChoice::Builtin ? "built-in engine" : "program engine");
        (*c)->changeSettingsForThisProcess([engine](app::Settings& settings) { settings.engine = engine; });
        convertAll();
        const QJsonObject first = readBack(output(0)).value("frames").toObject();
        const QJsonObject second = readBack(output(1)).value("frames").toObject();
        const QJsonObject third = readBack(output(2)).value("frames").toObject();
        // The gain is what brings a track to -18 LUFS, the reference level of ReplayGain 2. A
        // track measured at -24 gets +6 dB, one at -10 gets -8 dB. The tolerance of 0.1 leaves
        // room for the rounding of the written text and small differences in measuring.
        EXPECT_NEAR(gainOf(first, "TXXX:REPLAYGAIN_TRACK_GAIN"), -18.0 - quietLevel->lufs, 0.1);
        EXPECT_NEAR(gainOf(second, "TXXX:REPLAYGAIN_TRACK_GAIN"), -18.0 - loudLevel->lufs, 0.1);
        EXPECT_NEAR(gainOf(third, "TXXX:REPLAYGAIN_TRACK_GAIN"), -18.0 - aloneLevel->lufs, 0.1);
        EXPECT_NEAR(gainOf(first, "TXXX:REPLAYGAIN_ALBUM_GAIN"), -18.0 - albumLevel->lufs, 0.1);
        EXPECT_EQ(texts(first, "TXXX:REPLAYGAIN_ALBUM_GAIN"), texts(second, "TXXX:REPLAYGAIN_ALBUM_GAIN"));
        EXPECT_NEAR(gainOf(third, "TXXX:REPLAYGAIN_ALBUM_GAIN"), -18.0 - aloneLevel->lufs, 0.1)
            << "another folder, another album";
        EXPECT_NEAR(texts(second, "TXXX:REPLAYGAIN_TRACK_PEAK").value(0).toDouble(), loudLevel->peak, 0.01);
        // An album's peak is the highest among its tracks, here the loud one's, so the first
        // file's album peak must read exactly like the second file's track peak.
        EXPECT_EQ(texts(first, "TXXX:REPLAYGAIN_ALBUM_PEAK"), texts(second, "TXXX:REPLAYGAIN_TRACK_PEAK"));
        EXPECT_EQ(texts(first, "TIT2"), QStringList{"quiet"}) << "the rest of the tag as it was";

        QList<QByteArray> audio;
        for (int row = 0; row < 3; ++row) {
            const QByteArray bytes = fileBytes(output(row));
            // The tag is cut off first so that only what the encoder produced is compared between
            // the two engines.
            audio << bytes.mid(encoding::id3TagSize(bytes.left(10)));
        }
        if (firstEngineAudio.isEmpty())
            firstEngineAudio = audio;
        else
            EXPECT_TRUE(audio == firstEngineAudio) << "the MPEG frames, LAME header included, are the other engine's";
    }
}

// Follows an MP3 from a second thread while ffmpeg is still writing it. The result has to agree
// with a measurement of the finished file, and a writer that gives up must end the following with
// a reason instead of leaving it waiting for more.
TEST_F(MetadataEndToEndTest, AnMp3MeasuredWhileTheEncoderWritesItMeasuresAsTheFinishedFile)
{
    const QString source = make("noise.flac", {"-f", "lavfi", "-i", "anoisesrc=color=pink:duration=6:amplitude=0.3", "-ac", "2"});
    struct Case {
        const char* name;
        bool abandoned; // the encoder is ended midway, as a stop ends it
    };
    const Case cases[] = {{"the encoder finishes", false}, {"the encoder is stopped", true}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // The file is created empty beforehand, so the follower finds something to open even if it
        // starts before ffmpeg has written its first bytes.
        const QString mp3 = env.writeFile(env.root() + "/out/growing.mp3", {});
        // The real encoder, held to a few times the audio's pace so that the file grows while it is read.
        QProcess encoder;
        // At four times the audio's pace, six seconds of noise take about a second and a half. The
        // half second waited in the stopped case therefore ends while the encoder is still at
        // work.
        encoder.start(test::realToolPath("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-readrate", "4", "-i", source,
                                                     "-acodec", "libmp3lame", "-aq", "2", mp3});
        ASSERT_TRUE(encoder.waitForStarted());
        // Written by this thread and read by the follower through its callback while both run,
        // hence atomic.
        std::atomic<encoding::Writing> writing{encoding::Writing::Going};
        encoding::LoudnessMeter meter;
        bool measured = false;
        QString why;
        // The lambda works on this loop's variables by reference. measured and why are ordinary
        // variables, so they may be read only after join. Between here and the join there must be
        // no ASSERT: it would return from the test and destroy a thread that is still joinable,
        // which ends the whole process.
        std::thread follower([&] { measured = encoding::measureGrowingFile(mp3, meter, [&] { return writing.load(); }, &why); });
        if (cs.abandoned) {
            encoder.waitForFinished(500);
            encoder.kill();
        }
        // Needed in the stopped case as well: kill only asks for the end, and this waits until the
        // process is really gone.
        encoder.waitForFinished(120000);
        // Set only after the encoder has exited. Done tells the follower that no more bytes will
        // come, so saying it earlier could make it stop before the last frames and measure too
        // little.
        writing = cs.abandoned ? encoding::Writing::Abandoned : encoding::Writing::Done;
        follower.join();
        if (cs.abandoned) {
            EXPECT_FALSE(measured);
            EXPECT_EQ(why, "the encoder gave up");
            continue;
        }
        ASSERT_TRUE(measured) << why.toStdString();
        encoding::LoudnessMeter finished;
        ASSERT_TRUE(encoding::measureFile(mp3, finished));
        ASSERT_TRUE(meter.result() && finished.result());
        EXPECT_NEAR(meter.result()->lufs, finished.result()->lufs, 0.01);
        EXPECT_NEAR(meter.result()->peak, finished.result()->peak, 0.001);
    }
    // Nothing written and the writer done: no MP3 to measure.
    encoding::LoudnessMeter meter;
    // The callback says Done from the first call, so the follower has nothing to wait for and must
    // give up on the empty file instead of reporting a loudness.
    EXPECT_FALSE(encoding::measureGrowingFile(env.writeFile(env.root() + "/out/empty.mp3", {}), meter,
                                              [] { return encoding::Writing::Done; }));
}

// The first file brings ReplayGain values and the second has none; each mode is then checked for
// what it carries, measures or leaves out. Keep and Off both carry the first file's values and
// differ only in the second, which Keep measures and Off leaves without.
TEST_F(MetadataEndToEndTest, KeepCarriesTheSourcesReplayGainAndMeasuresOnlyATrackWithout)
{
    const QJsonObject gained{{"REPLAYGAIN_TRACK_GAIN", QJsonArray{"-3.00 dB"}}, {"REPLAYGAIN_TRACK_PEAK", QJsonArray{"0.500000"}},
                             {"REPLAYGAIN_ALBUM_GAIN", QJsonArray{"-4.00 dB"}}, {"ALBUM", QJsonArray{"A"}}};
    const QString withValues = tagged("a.flac", gained, QJsonArray{});
    const QString without = tagged("b.flac", QJsonObject{{"ALBUM", QJsonArray{"A"}}}, QJsonArray{});
    (*c)->AddSourceFiles({withValues, without}, false);
    struct Case {
        encoding::ReplayGainMode mode;
        bool keptFirst;     // the first file's own values carried
        bool measuredSecond; // the second file measured
        bool album;         // album values measured
    };
    // The modes run in this order on the same two rows, and the last one matters after the loop:
    // the planned file is compared with what the Album run left for the second row, so the final
    // case has to be one that measures it.
    const Case cases[] = {
        {encoding::ReplayGainMode::Keep, true, true, false},
        {encoding::ReplayGainMode::Off, true, false, false},
        {encoding::ReplayGainMode::Track, false, true, false},
        {encoding::ReplayGainMode::Album, false, true, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(encoding::replayGainModeText(cs.mode).toStdString());
        (*c)->changeSettingsForThisProcess([&cs](app::Settings& settings) { settings.replayGain = cs.mode; });
        convertAll();
        const QJsonObject first = readBack(output(0)).value("frames").toObject();
        const QJsonObject second = readBack(output(1)).value("frames").toObject();
        if (cs.keptFirst) {
            EXPECT_EQ(texts(first, "TXXX:REPLAYGAIN_TRACK_GAIN"), QStringList{"-3.00 dB"});
            EXPECT_EQ(texts(first, "TXXX:REPLAYGAIN_ALBUM_GAIN"), QStringList{"-4.00 dB"});
        } else {
            // In the Track and Album modes the source's values must give way to measured ones. Its
            // album gain must go too: with Track no album frame may remain, since an old album
            // value beside a new track value would come from two different measurements.
            EXPECT_NE(texts(first, "TXXX:REPLAYGAIN_TRACK_GAIN"), QStringList{"-3.00 dB"});
            EXPECT_NE(texts(first, "TXXX:REPLAYGAIN_TRACK_PEAK"), QStringList{"0.500000"});
            EXPECT_EQ(first.contains("TXXX:REPLAYGAIN_ALBUM_GAIN"), cs.album);
        }
        EXPECT_EQ(second.contains("TXXX:REPLAYGAIN_TRACK_GAIN"), cs.measuredSecond);
        EXPECT_EQ(second.contains("TXXX:REPLAYGAIN_ALBUM_GAIN"), cs.album);
    }

    // A plan's record measures its own track.
    const QString planned = env.root() + "/planned";
    QDir().mkpath(planned);
    QProcess cli;
    // Album is asked for, but the printed line is expected to say track: it stands for one row on
    // its own, and an album's value needs the other tracks as well.
    cli.start(test::binaryPath("larkwave-cli"), {"--plan", "--replaygain", "album", "-o", planned, without});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QString line = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
    EXPECT_TRUE(line.contains(" --replaygain track ")) << line.toStdString();
    runTool(QStringLiteral("/bin/sh"), {"-c", line});
    const QJsonObject plan = readBack(planned + "/b.mp3").value("frames").toObject();
    EXPECT_EQ(texts(plan, "TXXX:REPLAYGAIN_TRACK_GAIN"), texts(readBack(output(1)).value("frames").toObject(),
                                                                "TXXX:REPLAYGAIN_TRACK_GAIN"));
}

// Collects the picture frames by prefix, as mutagen's key also contains the description. They come
// in the alphabetical order of the keys, not in the file's order; where the order itself is
// tested, the "pictures" list of readBack has to be used.
QList<QJsonObject> picturesOf(const QJsonObject& frames)
{
    QList<QJsonObject> pictures;
    for (const QString& key : frames.keys()) {
        if (key.startsWith("APIC"))
            pictures << frames.value(key).toObject();
    }
    return pictures;
}

// Four rows, one for each outcome: a folder cover taken, a picture of the source's own preferred,
// a cover file that is not an image, and one whose stated size is far too large. The last two must
// still convert, only without a picture and with a warning.
TEST_F(MetadataEndToEndTest, AFolderCoverIsTheFrontCoverOfASourceWithoutAPictureAndABadOneAWarning)
{
    QDir().mkpath(env.root() + "/in/Album");
    QDir().mkpath(env.root() + "/in/Bad");
    QDir().mkpath(env.root() + "/in/Bomb");
    // Upper and lower case are mixed in the name so that the search has to ignore case. The two
    // candidates made next are 32x32 instead of 64x64, so the bytes in the MP3 tell which file was
    // chosen.
    const QString cover = make("Album/Cover.JPG", {"-f", "lavfi", "-i", "testsrc=size=64x64:duration=1", "-frames:v", "1",
                                                   "-f", "mjpeg"});
    // Lower in the order: cover before folder, .jpg before .png.
    make("Album/folder.jpg", {"-f", "lavfi", "-i", "testsrc=size=32x32:duration=1", "-frames:v", "1"});
    make("Album/cover.png", {"-f", "lavfi", "-i", "testsrc=size=32x32:duration=1", "-frames:v", "1"});
    const QString bare = tagged("Album/a.flac", QJsonObject{{"TITLE", QJsonArray{"bare"}}}, QJsonArray{});
    // Its only picture is a back cover, type 4. The folder's front cover is still not added:
    // having any picture of its own is enough to keep the folder's out.
    const QString own = tagged("Album/b.flac", QJsonObject{{"TITLE", QJsonArray{"own"}}},
                               QJsonArray{QJsonObject{{"type", 4}, {"desc", ""}, {"mime", "image/png"}, {"path", back}}});
    env.writeFile(env.root() + "/in/Bad/cover.jpg", "this is no picture");
    const QString badRow = tagged("Bad/c.flac", QJsonObject{}, QJsonArray{});
    // A small PNG whose header claims 100000 x 100000 pixels: forty gigabytes, were it decoded.
    QByteArray bomb = fileBytes(make("Bomb/front.png", {"-f", "lavfi", "-i", "testsrc=size=16x16:duration=1", "-frames:v", "1"}));
    // The offsets below are right only for a PNG: 8 bytes of signature, 4 of chunk length and 4 of
    // chunk name put the width at byte 16 and the height at byte 20.
    ASSERT_TRUE(bomb.startsWith("\x89PNG"));
    // Writes the same four bytes into width and height, the highest first as PNG stores them: 00
    // 01 86 a0 is 65536 + 34464 = 100000.
    for (const int offset : {16, 20}) {
        bomb[offset] = 0;
        bomb[offset + 1] = 0x01;
        bomb[offset + 2] = static_cast<char>(0x86);
        bomb[offset + 3] = static_cast<char>(0xa0);
    }
    env.writeFile(env.root() + "/in/Bomb/front.png", bomb);
    const QString bombRow = tagged("Bomb/d.flac", QJsonObject{}, QJsonArray{});

    (*c)->AddSourceFiles({bare, own, badRow, bombRow}, false);
    ASSERT_EQ((*c)->arrayData.size(), 4);
    convertAll();
    const QList<QJsonObject> bareFrames = picturesOf(readBack(output(0)).value("frames").toObject());
    // Exactly one picture, although three files in the folder would do as a cover. The check also
    // protects the at(0) calls below it.
    ASSERT_EQ(bareFrames.size(), 1);
    EXPECT_EQ(bareFrames.at(0).value("type").toInt(), 3);
    EXPECT_EQ(bareFrames.at(0).value("mime").toString(), "image/jpeg");
    EXPECT_EQ(QByteArray::fromBase64(bareFrames.at(0).value("data").toString().toLatin1()), fileBytes(cover))
        << "Cover.JPG, byte for byte";
    const QList<QJsonObject> ownFrames = picturesOf(readBack(output(1)).value("frames").toObject());
    ASSERT_EQ(ownFrames.size(), 1) << "a source's own picture is all it gets";
    EXPECT_EQ(ownFrames.at(0).value("type").toInt(), 4);
    EXPECT_TRUE((*c)->arrayData.at(1)->rowStatus()->warnings.isEmpty());

    for (const int row : {2, 3}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(picturesOf(readBack(output(row)).value("frames").toObject()).isEmpty());
        const QString warning = (*c)->arrayData.at(row)->rowStatus()->warning();
        EXPECT_TRUE(warning.startsWith("the cover file ")) << warning.toStdString();
        EXPECT_TRUE(warning.contains(" is left out: ")) << warning.toStdString();
    }
}

// With a limit of 500, three pictures show the three outcomes: 3000x3000 shrinks to 500x500 and
// turns from PNG to JPEG, 1200x600 shrinks to 500x250 because the longer side sets the scale (600
// x 500 / 1200), and 320x240 keeps its bytes.
TEST_F(MetadataEndToEndTest, APictureLargerThanTheCoverSizeIsScaledDownAsAJpegAndASmallerOneStaysAsItIs)
{
    const QString large = make("large.png", {"-f", "lavfi", "-i", "testsrc=size=3000x3000:duration=1", "-frames:v", "1"});
    const QString wide = make("wide.jpg", {"-f", "lavfi", "-i", "testsrc=size=1200x600:duration=1", "-frames:v", "1"});
    const QString source = tagged("a.flac", QJsonObject{{"TITLE", QJsonArray{"big"}}},
                                  QJsonArray{QJsonObject{{"type", 3}, {"desc", "front"}, {"mime", "image/png"}, {"path", large}},
                                             QJsonObject{{"type", 4}, {"desc", "wide"}, {"mime", "image/jpeg"}, {"path", wide}},
                                             QJsonObject{{"type", 5}, {"desc", "small"}, {"mime", "image/jpeg"}, {"path", front}}});
    (*c)->AddSourceFiles({source}, false);
    (*c)->changeSettingsForThisProcess([](app::Settings& settings) { settings.coverMaxSize = 500; });
    convertAll();
    // Finds the pictures by description, since their order in the tag is not what is tested. The
    // three descriptions differ, so a map of three entries also proves that none was lost or
    // merged.
    QMap<QString, QJsonObject> byDescription;
    for (const QJsonObject& picture : picturesOf(readBack(output(0)).value("frames").toObject()))
        byDescription.insert(picture.value("desc").toString(), picture);
    ASSERT_EQ(byDescription.size(), 3);
    // Writes a picture to a file and has the real ffprobe describe it, giving text such as
    // "mjpeg,500,250". Format and size are thus read from the image data itself and not from what
    // the tag says about it.
    const auto size = [&](const QJsonObject& picture) {
        const QString path = env.root() + "/picture-" + picture.value("desc").toString();
        env.writeFile(path, QByteArray::fromBase64(picture.value("data").toString().toLatin1()));
        return QString::fromUtf8(runTool(test::realToolPath("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,width,height",
                                                                         "-of", "csv=p=0", path}))
            .trimmed();
    };
    EXPECT_EQ(size(byDescription.value("front")), "mjpeg,500,500");
    EXPECT_EQ(byDescription.value("front").value("mime").toString(), "image/jpeg");
    EXPECT_EQ(byDescription.value("front").value("type").toInt(), 3);
    EXPECT_EQ(size(byDescription.value("wide")), "mjpeg,500,250") << "the shape kept";
    EXPECT_EQ(QByteArray::fromBase64(byDescription.value("small").value("data").toString().toLatin1()), fileBytes(front))
        << "320 x 240 is small enough as it is";
    EXPECT_LT(QByteArray::fromBase64(byDescription.value("front").value("data").toString().toLatin1()).size(), 200 * 1024);
}

// The atoms and attributes Picard writes in M4A and WMA files, as mutagen (its library) writes them:
// in a WMA file the first value of an attribute goes into the extended content description and the
// others into the metadata library, which ffmpeg's file has before it.
const char* const kPicardStyle = R"py(
import struct, sys
from mutagen.mp4 import MP4, MP4Cover
from mutagen.asf import ASF, ASFByteArrayAttribute
pictures = [open(path, "rb").read() for path in sys.argv[3:]]
if sys.argv[1] == "m4a":
    f = MP4(sys.argv[2])
    f["\xa9ART"] = ["A1", "A2"]; f["cpil"] = True
    f["----:com.apple.iTunes:ARTISTS"] = [b"A1", b"A2"]
    f["----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN"] = [b"-6.52 dB"]
    f["----:com.apple.iTunes:originalyear"] = [b"1999"]
    f["----:com.apple.iTunes:MusicBrainz Disc Id"] = [b"disc-id"]
    f["covr"] = [MP4Cover(p, MP4Cover.FORMAT_PNG if p.startswith(b"\x89PNG") else MP4Cover.FORMAT_JPEG) for p in pictures]
    f.save()
else:
    f = ASF(sys.argv[2])
    f["Author"] = ["A1", "A2"]; f["WM/ARTISTS"] = ["A1", "A2"]
    f["WM/IsCompilation"] = ["1"]; f["REPLAYGAIN_TRACK_GAIN"] = ["-6.52 dB"]
    f["WM/OriginalReleaseTime"] = ["1999-05-01"]; f["WM/OriginalReleaseYear"] = ["1999"]
    f["MusicBrainz/Disc Id"] = ["disc-id"]
    def picture(kind, description, data):
        mime = "image/png" if data.startswith(b"\x89PNG") else "image/jpeg"
        return ASFByteArrayAttribute(struct.pack("<bi", kind, len(data)) + mime.encode("utf-16-le") + b"\0\0"
                                     + description.encode("utf-16-le") + b"\0\0" + data)
    f["WM/Picture"] = [picture(kind, description, data)
                       for kind, description, data in zip([3, 4, 6], ["front", "back", "media"], pictures)]
    f.save()
)py";

TEST_F(MetadataEndToEndTest, PicardsM4aAtomsAndWmaAttributesAreReadAsTheirTagsInTheirOrder)
{
    struct Case {
        const char* name;
        QStringList encoding;
        const char* kind;
        // An MP4 cover has no description, so all three would arrive with an empty one. ID3v2
        // allows only one picture frame for each description, which is why the second and third
        // are expected as "(1)" and "(2)".
        QStringList descriptions; // of the pictures in the MP3, in order; MP4 keeps none
    };
    const Case cases[] = {
        {"a.m4a", {"-c:a", "aac"}, "m4a", {"", "(1)", "(2)"}},
        {"b.wma", {"-c:a", "wmav2"}, "wma", {"front", "back", "media"}},
    };
    const QString media = make("media.jpg", {"-f", "lavfi", "-i", "testsrc=size=32x32:duration=1", "-frames:v", "1"});
    // The pictures by their digests, which say on a failure which one stands where.
    const auto digest = [](const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex(); };
    // The order in which the script is given the images. It is the expected order twice over: for
    // the pictures read from the source, and for those written to the MP3.
    const QList<QByteArray> pictures{digest(fileBytes(front)), digest(fileBytes(back)), digest(fileBytes(media))};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const QString path = make(cs.name, QStringList{"-f", "lavfi", "-i", "sine=duration=1"} + cs.encoding);
        // After -c and the script these become sys.argv[1] for the kind, sys.argv[2] for the file
        // to tag, and the remaining three for the pictures. The conversion comes later, so the
        // file must be complete at this point.
        runTool(QStringLiteral("/usr/bin/python3"), {"-c", kPicardStyle, cs.kind, path, front, back, media});
        const encoding::SourceTags tags = encoding::readSourceTags(path);
        EXPECT_EQ(tags.properties.value("ARTIST"), (QStringList{"A1", "A2"})) << "the second artist too";
        EXPECT_EQ(tags.properties.value("ARTISTS"), (QStringList{"A1", "A2"})) << "in the order written";
        EXPECT_EQ(tags.properties.value("REPLAYGAIN_TRACK_GAIN"), QStringList{"-6.52 dB"});
        EXPECT_EQ(tags.properties.value("ORIGINALYEAR"), QStringList{"1999"});
        EXPECT_EQ(tags.properties.value("COMPILATION"), QStringList{"1"});
        EXPECT_EQ(tags.properties.value("MUSICBRAINZ_DISCID"), QStringList{"disc-id"});
        // Only the WMA branch of the script writes a full original release date; the M4A branch
        // stores just the year, so there is nothing to compare for it.
        if (QString::fromLatin1(cs.kind) == "wma") {
            EXPECT_EQ(tags.properties.value("ORIGINALDATE"), QStringList{"1999-05-01"});
        }
        QList<QByteArray> read;
        for (const encoding::SourcePicture& picture : tags.pictures)
            read << digest(picture.data);
        EXPECT_EQ(read, pictures) << "every picture, in the order written";

        // Into the MP3 under Picard's names, so that Picard and players read them again.
        (*c)->arrayData.clear();
        (*c)->AddSourceFiles({path}, false);
        (*c)->changeSettingsForThisProcess([](app::Settings& settings) { settings.replayGain = encoding::ReplayGainMode::Keep; });
        convertAll();
        const QJsonObject mp3 = readBack(output(0));
        const QJsonObject frames = mp3.value("frames").toObject();
        EXPECT_EQ(texts(frames, "TXXX:REPLAYGAIN_TRACK_GAIN"), QStringList{"-6.52 dB"}) << "kept, not measured";
        EXPECT_EQ(texts(frames, "TXXX:originalyear"), QStringList{"1999"});
        EXPECT_EQ(texts(frames, "TXXX:MusicBrainz Disc Id"), QStringList{"disc-id"});
        EXPECT_EQ(texts(frames, "TCMP"), QStringList{"1"});
        EXPECT_EQ(texts(frames, "TPE1"), (QStringList{"A1", "A2"}));
        EXPECT_EQ(texts(frames, "TXXX:ARTISTS"), (QStringList{"A1", "A2"}));
        QStringList descriptions;
        QList<QByteArray> written;
        // Uses the list and not the frames object, whose sorted keys would put "back" before
        // "front" and hide a wrong order.
        for (const QJsonValue& picture : mp3.value("pictures").toArray()) {
            descriptions << picture.toObject().value("desc").toString();
            written << digest(QByteArray::fromBase64(picture.toObject().value("data").toString().toLatin1()));
        }
        EXPECT_EQ(descriptions, cs.descriptions);
        EXPECT_EQ(written, pictures);
    }
}

// Failure must leave the MP3 as it was and say why. The two kinds of error are told apart by how
// the message begins: the file could not be read, or the tag could not be written.
TEST(WriteMp3Tag, AFileThatCannotBeReplacedIsLeftAsItWas)
{
    test::TestEnvironment env;
    const QString folder = env.root() + "/ro";
    const QString mp3 = env.writeFile(folder + "/a.mp3", "\xff\xfb\x90\x64 audio");
    // On Unix, creating or replacing a file needs write permission on its folder, not on the file.
    // Taking that away makes the replacement fail while the MP3 itself stays readable.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    encoding::SourceTags tags;
    tags.properties.insert("TITLE", {"T"});
    QString error;
    EXPECT_FALSE(encoding::writeMp3Tag(env.root() + "/missing.mp3", tags, 4, &error));
    EXPECT_TRUE(error.startsWith("cannot read the MP3: ")) << error.toStdString();
    EXPECT_FALSE(encoding::writeMp3Tag(folder, tags, 4, &error)) << "a folder";
    // Root writes into a read-only folder all the same.
    if (::geteuid() != 0) {
        EXPECT_FALSE(encoding::writeMp3Tag(mp3, tags, 4, &error));
        EXPECT_TRUE(error.startsWith("cannot write the tag: ")) << error.toStdString();
        EXPECT_EQ(fileBytes(mp3), QByteArray("\xff\xfb\x90\x64 audio"));
    }
    // Gives the write permission back, without which the file could not be deleted when the test's
    // folder is cleared away.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

namespace {

// Writes the tag through an open descriptor into the file itself, so the audio has to shift within
// it. Depending on what stood in front before, it moves towards the end or towards the start, and
// the result must be the new tag followed by the audio and nothing else.
TEST(WriteMp3Tag, InPlaceTheAudioMovesAlongWhateverTheOldTagsSize)
{
    test::TestEnvironment env;
    encoding::SourceTags tags;
    tags.properties.insert("TITLE", {"T"});
    const QByteArray tag = encoding::renderId3Tag(tags, 4);
    // Longer than what is moved at a time, and of no repeating pattern, so that a piece moved
    // twice or to the wrong place shows.
    QByteArray audio(3 * 1024 * 1024 + 12345, '\0');
    // Each byte is taken from bits 13 to 20 of the index times a large odd number. The result is
    // the same on each run, so a failure can be repeated, and neighbouring stretches do not look
    // alike.
    for (qsizetype i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<char>((i * 2654435761u) >> 13);
    // A comment of 20000 characters makes a tag of more than 20000 bytes, much longer than the one
    // for a single title. Replacing it moves the audio towards the start of the file.
    encoding::SourceTags big;
    big.properties.insert("COMMENT", {QString(20000, 'c')});
    const struct {
        const char* name;
        QByteArray before; // the tags the encoder's file starts with
    } cases[] = {
        {"no tag at all", {}},
        {"a smaller tag", encoding::renderId3Tag({}, 3)},
        {"a larger tag", encoding::renderId3Tag(big, 4)},
        {"two tags, one after the other", encoding::renderId3Tag(big, 3) + encoding::renderId3Tag(tags, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.writeFile(env.root() + "/partial", c.before + audio);
        QFile file(path);
        // ReadWrite opens the file without emptying it, which the test depends on: the old tags
        // and the audio must still be there when the descriptor is handed over.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QString error;
        ASSERT_TRUE(encoding::writeMp3TagInPlace(file.handle(), tags, 4, &error)) << error.toStdString();
        file.close();
        const QByteArray after = fileBytes(path);
        EXPECT_EQ(after.left(tag.size()), tag);
        // Compares all that follows the tag up to the end of the file. Bytes left over at the end,
        // where the file was longer before, would make it fail. The comparison sits inside
        // EXPECT_TRUE, so a failure does not print some three million bytes.
        EXPECT_TRUE(after.mid(tag.size()) == audio) << "the audio, byte for byte, and nothing after it";
    }
}

} // namespace
