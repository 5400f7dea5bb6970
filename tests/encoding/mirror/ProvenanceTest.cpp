// The provenance an MP3 carries: its record read strictly, its frame in the tag, and the digests
// of real sources made by ffmpeg and retagged by mutagen.
#include "encoding/tags/Mp3Tag.h"
#include "encoding/mirror/Provenance.h"
#include "encoding/mirror/SourceDigests.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

namespace {

using encoding::Provenance;
using encoding::ProvenanceRead;

// Checks the provenance record from its JSON text up to real audio files. A complete sample record
// is the basis: tests write and read it back, spoil one key at a time, and wrap it by hand in ID3
// frames and tags. Then come the digests of settings and tags, which must change with what affects
// the MP3 and with nothing else. The last tests let ffmpeg make short files and mutagen retag
// them, to show that the audio's digest follows the sound and the file facts follow the clock.
Provenance sample()
{
    Provenance p;
    p.sourcePath = QStringLiteral("/music/FLAC/Björk/Debut/01 Human Behaviour.flac");
    p.belowFolder = QStringLiteral("Björk/Debut/01 Human Behaviour.flac");
    p.size = 31234567;
    p.modifiedNs = 1734567890123456789;
    p.changedNs = 1734567891987654321;
    p.audioDigest = QStringLiteral("flac-md5:") + QString(32, QLatin1Char('a'));
    p.tagDigest = QString(64, QLatin1Char('1'));
    p.audioSettingsDigest = QString(64, QLatin1Char('2'));
    p.tagSettingsDigest = QString(64, QLatin1Char('3'));
    return p;
}

// Gives the sample's JSON with one change made by the caller. The other keys stay valid, so a
// record that is refused is refused for that change alone.
QByteArray edited(const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject object = QJsonDocument::fromJson(encoding::provenanceData(sample())).object();
    edit(object);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(ProvenanceRecord, ReadsBackWhatWasWrittenToTheNanosecond)
{
    const Provenance p = sample();
    // The times need all their digits: 1734567890123456789 is far above 2^53, up to which a double
    // holds each whole number, so a JSON number could lose the last ones. The record keeps its
    // sizes and times as text.
    EXPECT_EQ(encoding::provenanceFromData(encoding::provenanceData(p)), p);
    // The source with the part in belowFolder, and the slash before it, taken off its end.
    EXPECT_EQ(p.addedFolder(), "/music/FLAC");

    Provenance alone = p;
    alone.belowFolder.clear();
    // One and a half seconds before the epoch; a time may be negative, while a size may not.
    alone.modifiedNs = -1500000000; // before 1970
    alone.audioDigest = QStringLiteral("packets:") + QString(64, QLatin1Char('f'));
    EXPECT_EQ(encoding::provenanceFromData(encoding::provenanceData(alone)), alone);
    // Without belowFolder there is nothing to take off, so no added folder is known.
    EXPECT_EQ(alone.addedFolder(), QString());
}

TEST(ProvenanceRecord, AnythingButAWholeRecordOfThisVersionIsNone)
{
    const QByteArray whole = encoding::provenanceData(sample());
    struct Case {
        const char* name;
        QByteArray data;
    };
    // Each record is wrong in one way and must give no value rather than a partial one. The source
    // with a zero states its length, 15, because the text would otherwise end after "/music/a". A
    // below that covers the whole source would leave no added folder before it.
    // 99999999999999999999 is beyond the largest signed 64-bit number, about 9.2 * 10^18, and must
    // not wrap or be clamped.
    const Case cases[] = {
        {"empty", {}},
        {"truncated", whole.left(whole.size() - 5)},
        {"not an object", "[1,2]"},
        {"another version", edited([](QJsonObject& o) { o["larkwave"] = 2; })},
        {"no version", edited([](QJsonObject& o) { o.remove("larkwave"); })},
        {"a relative source", edited([](QJsonObject& o) { o["source"] = "music/a.flac"; })},
        {"an empty source", edited([](QJsonObject& o) { o["source"] = ""; })},
        {"a source with ..", edited([](QJsonObject& o) { o["source"] = "/music/../etc/a.flac"; })},
        {"a source with a zero", edited([](QJsonObject& o) { o["source"] = QString::fromUtf8("/music/a\0b.flac", 15); })},
        {"a lone surrogate", edited([](QJsonObject& o) { o["source"] = QString("/a") + QChar(0xd800); })},
        {"below that is not the source's end", edited([](QJsonObject& o) { o["below"] = "Other/01.flac"; })},
        {"below that is absolute", edited([](QJsonObject& o) { o["below"] = "/Debut/01 Human Behaviour.flac"; })},
        {"below that is the whole source", edited([](QJsonObject& o) { o["below"] = "music/FLAC/Björk/Debut/01 Human Behaviour.flac"; })},
        {"a size as a JSON number", edited([](QJsonObject& o) { o["size"] = 31234567; })},
        {"a negative size", edited([](QJsonObject& o) { o["size"] = "-1"; })},
        {"a time that is not a number", edited([](QJsonObject& o) { o["modified"] = "12a"; })},
        {"a time past 64 bits", edited([](QJsonObject& o) { o["changed"] = "99999999999999999999"; })},
        {"no time", edited([](QJsonObject& o) { o.remove("changed"); })},
        {"an unknown audio digest", edited([](QJsonObject& o) { o["audio"] = "crc:1234"; })},
        {"a short MD5", edited([](QJsonObject& o) { o["audio"] = "flac-md5:abc"; })},
        {"upper-case hex", edited([](QJsonObject& o) { o["tags"] = QString(64, QLatin1Char('A')); })},
        {"no settings digest", edited([](QJsonObject& o) { o.remove("audioSettings"); })},
    };
    for (const Case& cs : cases)
        EXPECT_EQ(encoding::provenanceFromData(cs.data), std::nullopt) << cs.name;
    EXPECT_NE(encoding::provenanceFromData(edited([](QJsonObject& o) { o["later"] = "a key added later"; })), std::nullopt)
        << "keys of its own version it does not know are passed over";
}

QByteArray privFrame(const QByteArray& owner, const QByteArray& data)
{
    // An ID3v2.4 frame: its id, a syncsafe size, two flag bytes, then the owner and its zero.
    const QByteArray body = owner + '\0' + data;
    QByteArray frame("PRIV");
    // Seven bits go into each of four bytes, the highest first, so that the top bit stays clear. A
    // body of 200 bytes gives 0, 0, 1, 72, as 1 * 128 + 72 = 200.
    for (int shift = 21; shift >= 0; shift -= 7)
        frame += char((body.size() >> shift) & 0x7f);
    return frame + QByteArray(2, '\0') + body;
}

QByteArray tagOf(const QByteArray& frames)
{
    // The length is stated because the bytes contain zeros, which would end the text early. With
    // the four size bytes the header has ten bytes, and the size counts only the frames after it.
    QByteArray tag("ID3\x04\x00\x00", 6);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += char((frames.size() >> shift) & 0x7f);
    return tag + frames;
}

TEST(ProvenanceFrame, IsTheTagsFirstFrameAndOnlyAWholeOneOfOursCounts)
{
    encoding::SourceTags tags;
    tags.properties[QStringLiteral("TITLE")] = {QStringLiteral("Human Behaviour")};
    tags.pictures.append({3, QStringLiteral("image/png"), {}, QByteArray("\x89PNG-not-really", 15)});
    // The two versions write frame sizes differently, syncsafe in 2.4 and plain in 2.3, so both
    // have to be written and read back.
    for (const int version : {3, 4}) {
        const QByteArray tag = encoding::renderId3Tag(tags, version, sample());
        // The tag's header is ten bytes long, so the first frame's id is at 10. The picture is
        // there to show that the provenance goes before it.
        EXPECT_EQ(tag.mid(10, 4), "PRIV") << "read from the start of the file without the pictures";
        const ProvenanceRead read = encoding::provenanceInTag(tag);
        EXPECT_EQ(read.kind, ProvenanceRead::Kind::Found) << version;
        EXPECT_EQ(read.provenance, sample());
        // Tags written without provenance read as None, not as Damaged.
        EXPECT_EQ(encoding::provenanceInTag(encoding::renderId3Tag(tags, version)).kind, ProvenanceRead::Kind::None);
    }

    const QByteArray good = encoding::provenanceData(sample());
    struct Case {
        const char* name;
        QByteArray tag;
        ProvenanceRead::Kind kind;
    };
    // The owner decides whether a frame is looked at, and then its data must be whole: the first
    // 40 bytes of the record are cut JSON and count as damaged. Two frames of ours are damaged
    // even though each is good, since nothing says which one holds. A frame of another owner does
    // not hide ours behind it.
    const Case cases[] = {
        {"no tag", "not an ID3 tag", ProvenanceRead::Kind::None},
        {"another owner's frame", tagOf(privFrame("www.example.com", good)), ProvenanceRead::Kind::None},
        {"ours", tagOf(privFrame(encoding::kProvenanceOwner, good)), ProvenanceRead::Kind::Found},
        {"ours, damaged", tagOf(privFrame(encoding::kProvenanceOwner, good.left(40))), ProvenanceRead::Kind::Damaged},
        {"ours twice", tagOf(privFrame(encoding::kProvenanceOwner, good) + privFrame(encoding::kProvenanceOwner, good)),
         ProvenanceRead::Kind::Damaged},
        {"ours after another's", tagOf(privFrame("www.example.com", "x") + privFrame(encoding::kProvenanceOwner, good)),
         ProvenanceRead::Kind::Found},
    };
    for (const Case& cs : cases)
        EXPECT_EQ(encoding::provenanceInTag(cs.tag).kind, cs.kind) << cs.name;
}

TEST(SettingsDigests, ChangeWithWhatTheEncoderIsGivenAndNothingElse)
{
    // The defaults encode with a variable bitrate, and each comparison in this test starts from
    // them.
    const EncoderSettings vbr;
    EncoderSettings other = vbr;
    other.curBitrate = 128000;
    EXPECT_EQ(encoding::audioSettingsDigest(other), encoding::audioSettingsDigest(vbr)) << "VBR does not use the bitrate";

    // Applies one change to a fresh copy of the defaults, so that changes do not add up from one
    // call to the next.
    const auto changed = [&](const std::function<void(EncoderSettings&)>& change) {
        EncoderSettings settings = vbr;
        change(settings);
        return encoding::audioSettingsDigest(settings) != encoding::audioSettingsDigest(vbr);
    };
    EXPECT_TRUE(changed([](EncoderSettings& s) { s.curQuality = EncoderSettings::Quality::High; }));
    EXPECT_TRUE(changed([](EncoderSettings& s) { s.curChannel = 1; }));
    EXPECT_TRUE(changed([](EncoderSettings& s) { s.curSampleRate = 44100; }));
    EXPECT_TRUE(changed([](EncoderSettings& s) { s.isVBR = false; }));
    EncoderSettings cbr = vbr;
    cbr.isVBR = false;
    EncoderSettings cbrOther = cbr;
    cbrOther.curQuality = EncoderSettings::Quality::Low;
    EXPECT_EQ(encoding::audioSettingsDigest(cbrOther), encoding::audioSettingsDigest(cbr)) << "CBR does not use the quality";
    // The quality is already Low here and made no difference, so a new digest can only come from
    // the bitrate.
    cbrOther.curBitrate = 128000;
    EXPECT_NE(encoding::audioSettingsDigest(cbrOther), encoding::audioSettingsDigest(cbr));

    EXPECT_NE(encoding::tagSettingsDigest({3}), encoding::tagSettingsDigest({4}));
    EXPECT_EQ(encoding::tagSettingsDigest({4}), encoding::tagSettingsDigest({2})) << "anything but 3 is ID3v2.4";
}

TEST(TagDigest, CountsWhatGoesIntoTheMp3)
{
    encoding::SourceTags tags;
    tags.properties[QStringLiteral("TITLE")] = {QStringLiteral("A")};
    tags.properties[QStringLiteral("ARTIST")] = {QStringLiteral("B"), QStringLiteral("C")};
    const QString digest = encoding::tagDigest(tags);

    encoding::SourceTags same = tags;
    // A cue sheet and a total without a track number do not reach the MP3. If they counted,
    // editing them would have MP3s retagged with no change in them.
    same.properties[QStringLiteral("CUESHEET")] = {QStringLiteral("FILE \"a.flac\" WAVE")};
    same.properties[QStringLiteral("TRACKTOTAL")] = {QStringLiteral("12")}; // with no number, nothing to fold it into
    EXPECT_EQ(encoding::tagDigest(same), digest) << "what is left out of the MP3 does not count";

    // Joining B and C into BC must count, so the digest has to keep the border between values and
    // cannot just run them together. Their order counts as well.
    const std::function<void(encoding::SourceTags&)> changes[] = {
        [](encoding::SourceTags& t) { t.properties[QStringLiteral("TITLE")] = {QStringLiteral("A2")}; },
        [](encoding::SourceTags& t) { t.properties[QStringLiteral("ARTIST")] = {QStringLiteral("BC")}; },
        [](encoding::SourceTags& t) { t.properties[QStringLiteral("ARTIST")] = {QStringLiteral("C"), QStringLiteral("B")}; },
        [](encoding::SourceTags& t) { t.pictures.append({3, QStringLiteral("image/jpeg"), {}, "\xff\xd8\xff"}); },
    };
    for (const auto& change : changes) {
        encoding::SourceTags changed = tags;
        change(changed);
        EXPECT_NE(encoding::tagDigest(changed), digest);
    }
    encoding::SourceTags cover = tags;
    cover.pictures.append({3, QStringLiteral("image/jpeg"), {}, "\xff\xd8\xff"});
    encoding::SourceTags backCover = cover;
    // The same bytes with another picture type, from front cover to back cover: the type is part
    // of what is written, so it is part of the digest.
    backCover.pictures.first().type = 4;
    EXPECT_NE(encoding::tagDigest(backCover), encoding::tagDigest(cover));
}

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // False both when two minutes have passed and when the program could not be started. The check
    // does not end the function, so the exit code and the error text below are still reported.
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << "\n"
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Retags a file with mutagen, which rewrites only the tags.
const char* const kRetag = R"py(
import sys
from mutagen import File
from mutagen.id3 import ID3, TIT2
path, title = sys.argv[1], sys.argv[2]
if path.endswith(".mp3"):
    tags = ID3(path); tags.add(TIT2(encoding=3, text=[title])); tags.save(v1=2)
else:
    f = File(path)
    if f.tags is None:
        f.add_tags()
    if path.endswith(".m4a"):
        f.tags["\xa9nam"] = [title]
    elif path.endswith(".wav"):
        f.tags.add(TIT2(encoding=3, text=[title]))
    else:
        f.tags["TITLE"] = [title]
    f.save()
)py";

// Makes real audio files in a folder of the test's own and retags them with a different program,
// so that the digests are not tested against the code's own way of writing tags.
class SourceDigestTest : public ::testing::Test {
protected:
    test::TestEnvironment env;

    QString make(const QString& name, const QString& tone, const QStringList& extra = {})
    {
        const QString path = env.root() + QStringLiteral("/in/") + name;
        QDir().mkpath(env.root() + QStringLiteral("/in"));
        // The tone is generated by ffmpeg, so no sample file is needed. The extra arguments stand
        // between the input and the output path, where ffmpeg takes them as options for the
        // output; the encoder is chosen there.
        run(test::realToolPath(QStringLiteral("ffmpeg")),
            QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", tone, "-ac", "2"} + extra + QStringList{path});
        return path;
    }
    void retag(const QString& path, const QString& title)
    {
        // With -c Python puts the script's own arguments from argv[1] on, which is where it takes
        // the path and the title.
        run(QStringLiteral("/usr/bin/python3"), {"-c", kRetag, path, title});
    }
};

TEST_F(SourceDigestTest, TheAudiosDigestIgnoresTheTagsAndFollowsTheAudio)
{
    struct Case {
        const char* name;
        const char* kind;
        QStringList extra;
    };
    // FLAC stores an MD5 of its samples in its header, and that is used; for the other formats the
    // digest is made from the packets. The prefix in the digest says which of the two it is.
    const Case cases[] = {
        {"a.flac", "flac-md5:", {}},
        {"b.wav", "packets:", {}},
        {"c.mp3", "packets:", {"-c:a", "libmp3lame"}},
        {"d.ogg", "packets:", {"-c:a", "libvorbis"}},
        {"e.m4a", "packets:", {"-c:a", "aac"}},
        {"f.opus", "packets:", {"-c:a", "libopus"}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const QString name = QString::fromLatin1(cs.name);
        const QString path = make(name, QStringLiteral("sine=frequency=440:duration=2"), cs.extra);
        const QString digest = encoding::audioDigest(path);
        EXPECT_TRUE(digest.startsWith(QLatin1String(cs.kind))) << digest.toStdString();
        // A longer tag can shift the position of the audio in the file, so a digest that depended
        // on offsets or on the whole file would change here.
        retag(path, QStringLiteral("A title long enough to move the audio along in the file"));
        EXPECT_EQ(encoding::audioDigest(path), digest) << "new tags, the same audio";
        // The same format and encoder options with 660 Hz in place of 440, so only the sound is
        // different.
        const QString other = make(QStringLiteral("other-") + name, QStringLiteral("sine=frequency=660:duration=2"), cs.extra);
        EXPECT_NE(encoding::audioDigest(other), digest) << "other audio";
    }
    // Content that is not audio and a file that is not there both give an empty digest, which
    // callers must not take for one that can be compared.
    EXPECT_EQ(encoding::audioDigest(env.writeFile(env.root() + "/in/text.flac", "not audio at all")), QString());
    EXPECT_EQ(encoding::audioDigest(env.root() + "/in/gone.flac"), QString());
    const QString wav = make(QStringLiteral("stopped.wav"), QStringLiteral("sine=duration=1"));
    // The file is a good one, so the empty result can only come from the callback that asks to
    // stop.
    EXPECT_EQ(encoding::audioDigest(wav, [] { return true; }), QString()) << "a stop gives nothing";
}

TEST_F(SourceDigestTest, AFlacWithoutItsMd5IsReadByItsPackets)
{
    const QString path = make(QStringLiteral("a.flac"), QStringLiteral("sine=duration=1"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // "fLaC", the block's four-byte header, then STREAMINFO, whose MD5 is its last 16 bytes.
    ASSERT_TRUE(file.seek(4 + 4 + 18));
    // In FLAC an MD5 of zeros means that none was recorded. Taken as a digest, it would make all
    // such files look like the same audio.
    file.write(QByteArray(16, '\0'));
    // Closing writes out what is buffered, so that the digest below reads the changed header.
    file.close();
    const QString digest = encoding::audioDigest(path);
    EXPECT_TRUE(digest.startsWith(QLatin1String("packets:"))) << digest.toStdString();
    // A second read must give the same digest, or an untouched file would look like one with other
    // audio.
    EXPECT_EQ(encoding::audioDigest(path), digest);
}

TEST_F(SourceDigestTest, FileFactsHaveTheTimesToTheNanosecondAndTheChangeTimeMovesOnItsOwn)
{
    const QString path = env.writeFile(env.root() + "/in/a.flac", "0123456789");
    // A tagger that keeps the file's time: the content and the change time move, the
    // modification time is set back.
    run(QStringLiteral("touch"), {"-d", "2001-02-03 04:05:06.123456789", path});
    const std::optional<encoding::FileFacts> before = encoding::fileFacts(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 10);
    // The remainder is the part below a second. Comparing only this keeps the time zone, in which
    // touch reads the date, out of the test.
    EXPECT_EQ(before->modifiedNs % 1000000000, 123456789);
    // File systems may stamp changes by a coarse clock; without a pause both touches could get the
    // same change time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run(QStringLiteral("touch"), {"-d", "2001-02-03 04:05:06.123456789", path});
    const std::optional<encoding::FileFacts> after = encoding::fileFacts(path);
    ASSERT_TRUE(after);
    // The second touch set the same date again, so by the modification time alone the file would
    // seem untouched.
    EXPECT_EQ(after->modifiedNs, before->modifiedNs);
    EXPECT_NE(after->changedNs, before->changedNs);
    // A file that is not there has no facts at all, rather than facts with zeros.
    EXPECT_EQ(encoding::fileFacts(env.root() + "/in/gone.flac"), std::nullopt);
}

} // namespace
