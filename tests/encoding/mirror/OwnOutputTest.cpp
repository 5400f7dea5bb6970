// Whose file an MP3 is and whether it is up to date, as its provenance says against the source now;
// and the output folder's index, read from real files, with what a prune may remove.
#include "encoding/mirror/OutputIndex.h"
#include "encoding/mirror/SourceCheck.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/tags/Mp3Tag.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using encoding::ExistingOutput;
using encoding::FileFacts;
using encoding::NameDecision;
using encoding::NameState;
using encoding::Provenance;
using encoding::ProvenanceRead;

// Checks how an MP3 is tied to its source by the provenance in its tag, and what follows for its
// name, its place and its removal. The fixture builds a SourceCheck from given facts and digests,
// and derives matching provenance from such a check, so that a test changes one thing at a time.
// The middle tests go from the freshness of one MP3 to the decision on a name and then to a
// reservation. The last one writes tagged files, scans them into an index, takes entries from it
// and prunes the orphans.
const QString kAudio = QStringLiteral("flac-md5:") + QString(32, QLatin1Char('a'));
const QString kOtherAudio = QStringLiteral("flac-md5:") + QString(32, QLatin1Char('b'));
// Lower-case hex digits at full length, because the index test writes these digests into real tags
// and reads them back through the strict record reader.
const encoding::RecordedSettings kSettings{QString(64, QLatin1Char('1')), QString(64, QLatin1Char('2'))};
// Size, modification time and change time, the times in nanoseconds and a tenth of a second apart.
// The file SetUp() writes has only five bytes, so these values come from the argument and not from
// the disk.
const FileFacts kFacts{1000, 1700000000123456789, 1700000000223456789};

class OwnOutputTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    QString source; // the row's, on disk
    QString elsewhere; // another source's, on disk
    QString gone; // a source that is gone, from the row's folder

    void SetUp() override
    {
        // Both files have to be on disk: an MP3 whose recorded source still exists belongs to that
        // source and is passed over, while one whose source is gone may be adopted.
        source = env.writeFile(env.root() + "/Library/Album/01.flac", "audio");
        elsewhere = env.writeFile(env.root() + "/Library/Other/01.flac", "audio");
        // Only the path is made, never the file. Its being absent is what makes this source a gone
        // one.
        gone = env.root() + "/Library/Old Name/01.flac";
    }

    // The row's source now: as recorded unless changed, its digests as given.
    encoding::SourceCheck check(const FileFacts& facts = kFacts, const QString& audio = kAudio,
                                const QString& title = QStringLiteral("Title"))
    {
        encoding::SourceCheck made({source, env.root() + "/Library"}, kSettings, facts);
        // Setting the digest beforehand keeps the check from reading the source, whose content is
        // plain text and no audio.
        made.setAudioDigest(audio);
        encoding::SourceTags tags;
        tags.readable = true;
        tags.properties[QStringLiteral("TITLE")] = {title};
        made.setTags(tags);
        return made;
    }

    // What an MP3 made from path records, with the source as check() gives it unchanged.
    Provenance recorded(const QString& path)
    {
        encoding::SourceCheck now = check();
        // There is a value to take here only because check() has set both the audio digest and the
        // tags; without an audio digest no provenance is made.
        Provenance p = *now.provenance();
        p.sourcePath = path;
        // The path must lie in the Library folder. For the gone source this leaves "Old
        // Name/01.flac". A test that needs a source from another folder has to correct both fields
        // itself.
        p.belowFolder = path.mid(env.root().size() + QStringLiteral("/Library/").size());
        return p;
    }

    // The state of a name that a file with whole provenance already holds. partialTaken stands for
    // another run at work on the same name.
    static NameState file(const Provenance& provenance, bool partialTaken = false)
    {
        return {NameState::At::File, 0, false, partialTaken, {ProvenanceRead::Kind::Found, provenance}};
    }
};

TEST_F(OwnOutputTest, AFileIsTheRowsOnlyWhenItsProvenanceNamesTheSourceAndItsFreshnessSaysWhatToDo)
{
    Provenance own = recorded(source);
    Provenance otherSettings = own;
    otherSettings.audioSettingsDigest = QString(64, QLatin1Char('9'));
    Provenance otherTagSettings = own;
    otherTagSettings.tagSettingsDigest = QString(64, QLatin1Char('9'));
    // A single nanosecond is enough to count as touched, and from then on the digests decide.
    const FileFacts touched{kFacts.size, kFacts.modifiedNs + 1, kFacts.changedNs + 1};
    // A tagger that keeps the modification time: only the change time moves.
    const FileFacts timeKept{kFacts.size + 20, kFacts.modifiedNs, kFacts.changedNs + 5};
    // A file with no provenance at all, as distinct from the damaged one below. Under replace the
    // first may be overwritten, the second may not.
    const NameState stranger{NameState::At::File, 0, false, false, {}};
    const NameState damaged{NameState::At::File, 0, false, false, {ProvenanceRead::Kind::Damaged, {}}};

    // Whose file it is comes first: another source's gives Next under either rule, even while
    // another run is busy with it. For the row's own file unchanged facts settle the source's
    // side, and changed facts lead to the digests. With timeKept and the title "Fixed" the audio
    // digest is equal and the tag digest is not, hence Retag, or Busy when the partial file is
    // taken. Other audio gives Replace.
    const struct {
        const char* name;
        ExistingOutput rule;
        NameState state;
        FileFacts facts;
        QString audio;
        QString title;
        NameDecision decision;
    } cases[] = {
        {"its own, unchanged", ExistingOutput::Skip, file(own), kFacts, kAudio, "Title", NameDecision::Skip},
        {"touched, the same audio and tags", ExistingOutput::Skip, file(own), touched, kAudio, "Title", NameDecision::Skip},
        {"touched, other audio", ExistingOutput::Skip, file(own), touched, kOtherAudio, "Title", NameDecision::Replace},
        {"a tag fixed, the time kept", ExistingOutput::Skip, file(own), timeKept, kAudio, "Fixed", NameDecision::Retag},
        {"another quality", ExistingOutput::Skip, file(otherSettings), kFacts, kAudio, "Title", NameDecision::Replace},
        {"another ID3 version", ExistingOutput::Skip, file(otherTagSettings), kFacts, kAudio, "Title", NameDecision::Retag},
        {"its own, another run rewriting it", ExistingOutput::Skip, file(own, true), timeKept, kAudio, "Fixed",
         NameDecision::Busy},
        {"another source's: never the row's", ExistingOutput::Skip, file(recorded(elsewhere)), kFacts, kAudio, "Title",
         NameDecision::Next},
        {"another source's, under replace", ExistingOutput::Replace, file(recorded(elsewhere)), kFacts, kAudio, "Title",
         NameDecision::Next},
        {"another source's with another run at work on it", ExistingOutput::Skip, file(recorded(elsewhere), true), kFacts,
         kAudio, "Title", NameDecision::Next},
        {"a gone source's of the same audio: moved here", ExistingOutput::Skip, file(recorded(gone)), kFacts, kAudio,
         "Title", NameDecision::Adopt},
        {"a gone source's of other audio", ExistingOutput::Skip, file(recorded(gone)), kFacts, kOtherAudio, "Title",
         NameDecision::Next},
        {"a gone source's under replace: encoded again", ExistingOutput::Replace, file(recorded(gone)), kFacts, kAudio,
         "Title", NameDecision::Replace},
        {"its own under replace", ExistingOutput::Replace, file(own), kFacts, kAudio, "Title", NameDecision::Replace},
        {"its own under number", ExistingOutput::Number, file(own), kFacts, kAudio, "Title", NameDecision::Next},
        {"damaged provenance: a stranger's, never replaced", ExistingOutput::Replace, damaged, kFacts, kAudio, "Title",
         NameDecision::Next},
        {"no provenance, under replace: as before", ExistingOutput::Replace, stranger, kFacts, kAudio, "Title",
         NameDecision::Replace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, because a check keeps what it has found out about its source.
        encoding::SourceCheck now = check(c.facts, c.audio, c.title);
        EXPECT_EQ(decideName(c.rule, c.state, now), c.decision);
    }
}

TEST_F(OwnOutputTest, DigestsAreReadThroughTheRowsBoundOnlyWhenTheFactsChangedAndOneNotBackDecidesNothing)
{
    const Provenance own = recorded(source);
    encoding::SourceTags tags;
    tags.readable = true;
    tags.properties[QStringLiteral("TITLE")] = {QStringLiteral("Title")};
    int reads = 0;

    // Unchanged: what a re-tag records is the recorded audio's digest, and nothing is read.
    encoding::SourceCheck unchanged({source, env.root() + "/Library"}, kSettings, kFacts);
    unchanged.setTags(tags);
    // The bound is handed the read as a function and says whether it came back. This one runs it
    // at once and counts it, so a count of 0 proves that no read was asked for.
    unchanged.setBound([&reads](const std::function<void()>& read) {
        ++reads;
        read();
        return true;
    });
    EXPECT_EQ(unchanged.freshnessOf(own), encoding::Freshness::Current);
    ASSERT_TRUE(unchanged.provenance().has_value());
    // No audio digest was set on this check. It has taken the recorded one over in freshnessOf(),
    // which is why that call has to come before provenance().
    EXPECT_EQ(unchanged.provenance()->audioDigest, kAudio);
    EXPECT_EQ(reads, 0);

    // Touched, and the read of its audio never comes back: its MP3 is not taken for up to date,
    // and no record is made without its audio.
    encoding::SourceCheck touched({source, env.root() + "/Library"}, kSettings,
                                  FileFacts{kFacts.size, kFacts.modifiedNs + 1, kFacts.changedNs + 1});
    touched.setTags(tags);
    // Stands for a read that does not return in time: the function is not run and the answer is
    // false.
    touched.setBound([&reads](const std::function<void()>&) {
        ++reads;
        return false;
    });
    EXPECT_EQ(touched.freshnessOf(own), encoding::Freshness::AudioStale);
    EXPECT_TRUE(touched.digestLeftBehind());
    EXPECT_FALSE(touched.provenance().has_value());
    // The audio is unknown, so it cannot be shown to equal the gone source's, and the MP3 is not
    // adopted.
    EXPECT_FALSE(touched.isMovedFrom(recorded(gone), true));
    // The first check added nothing to the count. Of the calls on this one only freshnessOf()
    // asked; the others use the failure it left.
    EXPECT_EQ(reads, 1) << "asked once, then known to be unreadable";
}

TEST_F(OwnOutputTest, TheRowsMp3ElsewhereIsMovedToAFreeNameUnlessItsAudioIsStale)
{
    const encoding::OutputChoice free{env.root() + "/out/Album/01.mp3", NameDecision::Write};
    // The last field says whether the MP3 comes from a moved source: false for the row's own path,
    // true for the gone one below.
    const encoding::Elsewhere own{env.root() + "/out/Old/01.mp3", recorded(source), false};
    const encoding::Elsewhere moved{env.root() + "/out/Old Name/01.mp3", recorded(gone), true};
    const auto decided = [&](ExistingOutput rule, const encoding::Elsewhere& found, const QString& audio,
                             const QString& title) {
        // An edit moves the file's times; then the digests say what changed.
        const bool edited = audio != kAudio || title != QLatin1String("Title");
        encoding::SourceCheck now = check(edited ? FileFacts{kFacts.size, kFacts.modifiedNs + 1, kFacts.changedNs + 1} : kFacts,
                                          audio, title);
        // The last argument stands in for a search of the index and gives the MP3 under test each
        // time.
        return encoding::decidedReservation(env.root() + "/out/Album", "01", rule, free, now, [&] {
            return std::optional<encoding::Elsewhere>(found);
        });
    };
    encoding::Reservation r = decided(ExistingOutput::Skip, own, kAudio, "Title");
    EXPECT_EQ(r.movedFrom, own.path) << "a template's fields changed";
    // The tags and the source's path are as recorded, so moving the file is enough and its tag can
    // stay as it is.
    EXPECT_FALSE(r.retag);
    r = decided(ExistingOutput::Skip, own, kAudio, "New Title");
    EXPECT_EQ(r.movedFrom, own.path);
    EXPECT_TRUE(r.retag);
    r = decided(ExistingOutput::Skip, moved, kAudio, "Title");
    EXPECT_EQ(r.movedFrom, moved.path);
    EXPECT_TRUE(r.retag && r.adopted) << "its provenance names the old path";
    r = decided(ExistingOutput::Skip, own, kOtherAudio, "Title");
    // The two fields exclude each other here: movedFrom keeps the old MP3 by moving it, supersedes
    // names one to be replaced by a new encode.
    EXPECT_TRUE(r.movedFrom.isEmpty());
    EXPECT_EQ(r.supersedes, own.path) << "encoded anew; the old one goes once the new one is there";
    r = decided(ExistingOutput::Replace, own, kAudio, "Title");
    // Replace encodes again although the old MP3 is current, so it is superseded and not moved.
    EXPECT_EQ(r.supersedes, own.path);
    r = decided(ExistingOutput::Number, own, kAudio, "Title");
    EXPECT_TRUE(r.movedFrom.isEmpty() && r.supersedes.isEmpty()) << "number keeps every file";
}

// An MP3 with the given provenance (or none), as Larkwave would tag it.
QString mp3(test::TestEnvironment& env, const QString& path, const std::optional<Provenance>& provenance)
{
    // The file must exist before it is tagged. Four bytes of frame header and 413 zeros make a
    // body of 417 bytes; the length is given because the text alone would not say where the zeros
    // begin.
    env.writeFile(path, QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(413, '\0'));
    EXPECT_TRUE(encoding::writeMp3Tag(path, {}, 4, nullptr, provenance));
    return path;
}

TEST_F(OwnOutputTest, TheIndexFindsOwnAndMovedMp3sAndPrunesOnlyOrphansOfTheFoldersGiven)
{
    const QString out = env.root() + "/out";
    mp3(env, out + "/Album/01.mp3", recorded(source));
    mp3(env, out + "/Old Name/01.mp3", recorded(gone));
    // Its source is gone like the other's, but it lies outside the Library and records no added
    // folder, so no folder given to orphans() can match it.
    Provenance outside = recorded(gone);
    outside.sourcePath = env.root() + "/Not Added/01.flac";
    outside.belowFolder.clear();
    mp3(env, out + "/Outside/01.mp3", outside);
    mp3(env, out + "/Stranger/01.mp3", std::nullopt);
    // One digit takes the place of another, so the sizes in the tag still hold and only the
    // record's version is wrong.
    env.writeFile(out + "/Damaged/01.mp3",
                  encoding::renderId3Tag({}, 4, recorded(gone)).replace("\"larkwave\":1", "\"larkwave\":7"));
    env.writeFile(out + "/Album/.02.mp3.part", "a partial file is no MP3");

    encoding::OutputIndex index;
    index.scan(out);
    ASSERT_TRUE(index.isComplete());
    // The files in Album, Old Name and Outside. Stranger has no provenance and Damaged none that
    // can be read.
    EXPECT_EQ(index.size(), 3) << "only MP3s with whole provenance; no partial file";
    encoding::SourceCheck now = check();
    const std::optional<encoding::Elsewhere> found = index.find(now);
    ASSERT_TRUE(found);
    // Two entries fit this source, and the one that names its path goes before the one that only
    // has its audio.
    EXPECT_EQ(found->path, out + "/Album/01.mp3");
    EXPECT_FALSE(found->moved);
    EXPECT_TRUE(index.take(found->path));
    EXPECT_FALSE(index.take(found->path)) << "given once";
    const std::optional<encoding::Elsewhere> next = index.find(now);
    ASSERT_TRUE(next) << "the gone source's of the same audio, from the same folder";
    EXPECT_EQ(next->path, out + "/Old Name/01.mp3");
    EXPECT_TRUE(next->moved);

    // The orphans of the folders given, that are there: not the one from a folder not added.
    const QList<encoding::OutputIndex::Entry> orphans = index.orphans({env.root() + "/Library", env.root() + "/Nowhere"});
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(orphans.first().path, out + "/Old Name/01.mp3");
    // The dry run must name the same file as the real one below, so that its list can be relied on
    // as a preview.
    EXPECT_EQ(encoding::pruneOrphans(orphans, out, true).removed, QStringList{out + "/Old Name/01.mp3"});
    EXPECT_TRUE(QFile::exists(out + "/Old Name/01.mp3")) << "a dry run removes nothing";
    EXPECT_EQ(encoding::pruneOrphans(orphans, out, false).removed, QStringList{out + "/Old Name/01.mp3"});
    EXPECT_FALSE(QFileInfo::exists(out + "/Old Name")) << "the folder it left empty goes";
    // After the real prune the file with a living source, the one from a folder not given and the
    // two without readable provenance are all still there.
    for (const char* kept : {"/Album/01.mp3", "/Outside/01.mp3", "/Stranger/01.mp3", "/Damaged/01.mp3"})
        EXPECT_TRUE(QFile::exists(out + kept)) << kept;
    EXPECT_TRUE(QFileInfo(out).isDir()) << "the output folder itself stays";

    // A taken MP3 is no orphan; one made anew in an orphan's place since the scan stays.
    mp3(env, out + "/Again/01.mp3", recorded(gone));
    // A second index, since the first one still holds the scan from before the prune.
    encoding::OutputIndex again;
    again.scan(out);
    const QList<encoding::OutputIndex::Entry> later = again.orphans({env.root() + "/Library"});
    ASSERT_EQ(later.size(), 1);
    // The path in the list stays the same, but the file there now names a source that exists.
    // Prune has to look at the file again and not go by the scan alone.
    mp3(env, out + "/Again/01.mp3", recorded(source));
    EXPECT_TRUE(encoding::pruneOrphans(later, out, false).removed.isEmpty());
    EXPECT_TRUE(QFile::exists(out + "/Again/01.mp3"));
}

} // namespace
