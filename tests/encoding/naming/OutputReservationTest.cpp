// Output names reserved by hidden partial files, shortened to fit, and finished without replacing anything.
#include "encoding/naming/OutputReservation.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace encoding;

// A name counts as taken in two ways, by the file itself or by the hidden partial file that
// reserves it, and firstFreeOutput learns of either through the one callback it is given.
TEST(OutputReservationTest, ANameIsTakenByItselfOrItsPartialFile)
{
    // The partial file stays in the output's own folder: a dot goes before the file name, not
    // before the path, and .part comes after the full name with its extension.
    EXPECT_EQ(partialPath("/out/Song One (2).mp3"), "/out/.Song One (2).mp3.part");
    // The three entries cover both ways: a.mp3 is there itself, while a (1).mp3 and b.mp3 are held
    // by nothing but their partial files.
    const QSet<QString> taken{"/out/a.mp3", "/out/.a (1).mp3.part", "/out/.b.mp3.part"};
    auto isTaken = [&](const QString& path) { return taken.contains(path) || taken.contains(partialPath(path)); };
    // Traced: a.mp3 is in the set, a (1).mp3 is held by .a (1).mp3.part, and a (2).mp3 is the
    // first to be found under neither name.
    EXPECT_EQ(firstFreeOutput("/out", "a", isTaken), "/out/a (2).mp3");
    // With b.mp3 itself absent, a search that asked about finished files alone would hand out
    // b.mp3, the name another row is writing to.
    EXPECT_EQ(firstFreeOutput("/out", "b", isTaken), "/out/b (1).mp3");
    EXPECT_EQ(firstFreeOutput("/out", "c", isTaken), "/out/c.mp3");
}

// The limit is counted in UTF-8 bytes and applied to the longest name the output will have, its
// partial one. The dot and .mp3.part take 10 bytes, so with a limit of 255 the base and its
// counter share 245.
TEST(OutputReservationTest, ALongBaseNameIsCutAtACharacterBoundarySoBothNamesFit)
{
    // What each base is cut to: 245 letters; 240 letters beside the 5 bytes of " (12)"; 122
    // two-byte characters (244 bytes); 60 four-byte ones (240 bytes, of the 241 left by " (3)");
    // 81 three-byte ones, as 82 would make 82 * 3 + 10 = 256 bytes.
    const struct {
        const char* name;
        QString base;
        QString suffix;
    } cases[] = {
        {"ASCII", QString(300, 'a'), ""},
        {"with a counter", QString(300, 'a'), " (12)"},
        {"two-byte characters", QString(200, QChar(0x00e9)), ""},
        {"four-byte characters", QString::fromUtf8("\xf0\x9f\x8e\xb5").repeated(80), " (3)"},
        {"three-byte characters, one over", QString(82, QChar(0x4e00)), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = fittedBase(c.base, c.suffix);
        // The partial name is rebuilt here by hand, so the length is checked on the bytes the file
        // system would get, not on a count of QChars.
        const QByteArray partial = ("." + fitted + c.suffix + ".mp3.part").toUtf8();
        EXPECT_LE(partial.size(), kNameMax);
        // At most three bytes may go unused, the case where one byte is lacking for a four-byte
        // character. A larger gap would mean that more was cut than the limit asks for.
        EXPECT_GT(partial.size(), kNameMax - 4) << "no more is cut than a character";
        // Shortening takes from the end and nowhere else, so the start of a long title stays
        // readable.
        EXPECT_TRUE(c.base.startsWith(fitted));
        // A four-byte character is two QChars in a QString. A cut between them leaves half a pair,
        // which does not survive the way to UTF-8 and back.
        EXPECT_EQ(QString::fromUtf8(fitted.toUtf8()), fitted) << "whole characters only";
    }
    // A base that fits comes back as it was, without the suffix: the caller adds that itself, and
    // fittedBase merely leaves room for it.
    EXPECT_EQ(fittedBase("short", " (1)"), "short");
}

TEST(OutputReservationTest, ATagsTemporaryFileHasAHiddenNameThatFitsAndIsItsMp3sAlone)
{
    EXPECT_EQ(temporaryTagPath("/out/Song.mp3"), "/out/.Song.mp3.tag");
    // 251 letters, a digit and .mp3 make 256 bytes before the dot and .tag are added, and the
    // digit that tells the two names apart stands at the far end, where a cut falls.
    const QString longer = QString(251, QChar('a'));
    const QString first = temporaryTagPath("/out/" + longer + "1.mp3");
    const QString second = temporaryTagPath("/out/" + longer + "2.mp3");
    // 83 characters of three bytes and .mp3 are 253 bytes, which fit as an MP3's name, but the 5
    // bytes of the dot and .tag bring them to 258.
    const QString cjk = temporaryTagPath("/out/" + QString(83, QChar(0x97f3)) + ".mp3");
    for (const QString& path : {first, second, cjk}) {
        // Drops the five characters of "/out/", since the limit holds for a file name and not for
        // its path.
        const QString name = path.mid(5);
        EXPECT_LE(name.toUtf8().size(), kNameMax) << name.toStdString();
        EXPECT_TRUE(name.startsWith('.') && name.endsWith(".tag")) << name.toStdString();
    }
    // A plain cut would give both MP3s the same temporary file, and two tag writers at work at
    // once would write into each other's.
    EXPECT_NE(first, second) << "names alike up to their cut still differ";
}

TEST(OutputReservationTest, ACutThatEndsOnTheBasesOwnCounterStillGivesEachNumberANameOfItsOwn)
{
    // Cut to fit, the base ends in " (1)": its first numbered name would be the same name again.
    const QString base = QString(241, 'a') + " (1)" + QString(50, 'b');
    // 241 letters and " (1)" are exactly the 245 bytes a base may have. Numbered 1, the base is
    // cut to 241 letters to make room for " (1)", which spells this same name once more.
    const QString first = "/out/" + QString(241, 'a') + " (1).mp3";
    QStringList offered;
    // Refuses the first name offered and accepts the second, whatever it is, so the search has to
    // come up with a different name on its next try.
    const QString output = firstFreeOutput("/out", base, [&](const QString& name) {
        offered << name;
        return offered.size() == 1;
    });
    EXPECT_EQ(offered.first(), first);
    // One letter more is given up, 240 instead of 241, which makes number 1 a name of its own.
    // Without that, a search by number would ask about one name twice and two numbers would stand
    // for one file.
    EXPECT_EQ(output, "/out/" + QString(240, 'a') + " (1).mp3");
}

// chooseOutput can learn what earlier rows took from a callback or from a NameBook. The book is
// there to spare looks at the disk and must not change a choice, so both ways are run side by side
// and compared row by row.
TEST(OutputReservationTest, RowsSentToOneNameAreNumberedInTurnLookingAtEachNameOnce)
{
    // On disk: a (1).mp3 a stranger's file, a (3).mp3 a folder, a (5).mp3 being written by a live
    // run. Rows of each base, interleaved, the later ones past the end of what is on disk; a base
    // cut to fit whose cut ends on its own counter.
    const QString cut = QString(241, 'c') + " (1)" + QString(50, 'd');
    const QMap<QString, NameState> disk{{"/out/a (1).mp3", {NameState::At::File, 10, false, false}},
                                        {"/out/a (3).mp3", {NameState::At::Other, 0, false, false}},
                                        {"/out/a (5).mp3", {NameState::At::Nothing, 0, false, true}}};
    // The rules treat a name in use differently, so the book has to agree with the plain search
    // under each of them.
    for (const ExistingOutput rule : {ExistingOutput::Number, ExistingOutput::Skip, ExistingOutput::Replace}) {
        SCOPED_TRACE(existingOutputText(rule).toStdString());
        QSet<QString> given;
        NameBook book;
        // A name missing from the map yields a default NameState, which stands for nothing on
        // disk.
        const auto stateOf = [&](const QString& name) { return disk.value(name); };
        // The facts of the source are handed in, as this test makes no file at that path. One
        // check serves the rows of a whole pass.
        encoding::SourceCheck check({"/in/a.flac", {}}, {}, encoding::FileFacts{1, 1000000000, 0});
        // Eight rows ask for a. Of the names up to a (5).mp3 three are occupied on disk, so when
        // those are passed over three are free and the other rows have to go beyond 5.
        const QStringList bases{"a", "b", "a", cut, "a", cut, "a", "a", "b", "a", "a", "a"};
        for (const QString& base : bases) {
            const OutputChoice plain = chooseOutput(
                "/out", base, rule, check, [&](const QString& name) { return given.contains(name); }, stateOf);
            // No callback is passed here: the book alone has to know which names earlier rows were
            // given.
            const OutputChoice booked = chooseOutput("/out", base, rule, check, nullptr, stateOf, &book);
            EXPECT_EQ(booked.outputPath, plain.outputPath) << base.left(8).toStdString();
            EXPECT_EQ(booked.decision, plain.decision);
            // The number has to lead back to the same path, for a base that was cut as well,
            // because a plan keeps the folder, base and number of a row and builds the name from
            // them.
            EXPECT_EQ(numberedOutput("/out", base, booked.number), booked.outputPath);
            // Both records are brought up to date after the two choices. Were one updated between
            // them, the second choice would see this row's own name as taken.
            given.insert(plain.outputPath);
            book.claim(booked.outputPath);
        }
    }

    // Many rows to one name: each row looks at one name on disk, its own.
    NameBook book;
    int looks = 0;
    encoding::SourceCheck check({"/in/x.flac", {}}, {}, std::nullopt);
    // Starting each row's search at the plain name would cost 1 + 2 + ... + 3000 = 4501500 looks.
    // The book lets a row go straight to the number after the last one claimed.
    for (int row = 0; row < 3000; ++row) {
        const OutputChoice choice = chooseOutput("/out", "x", ExistingOutput::Number, check, nullptr, [&](const QString&) {
            ++looks;
            return NameState{};
        }, &book);
        // Number 0 is the plain name, so row n gets number n. The assertion ends the test at the
        // first wrong number, before thousands of failures like it are printed.
        ASSERT_EQ(choice.number, row);
        book.claim(choice.outputPath);
    }
    EXPECT_EQ(looks, 3000);
}

// A row's name reserved as a run reserves it under number, the rule that keeps every file there.
Reservation reserveNumbered(const QString& folder, const QString& base)
{
    // The source lies in a folder beside the output folder, so the output cannot be the source
    // itself. Most callers never create it: under this rule a name can be reserved without the
    // source being there.
    SourceCheck source({folder + "/../in/" + base + ".flac", {}}, {});
    // The callback says that no other row was given the name, which leaves the decision to what is
    // on disk.
    return reserveTarget(folder, base, ExistingOutput::Number, source, [](const QString&) { return false; });
}

// Gives each test a real, empty output folder inside a temporary environment, because reservations
// are made of files and their claims and cannot be tried on paths alone.
class OutputOnDiskTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    // Built from env, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    QString out = env.root() + "/out";
    void SetUp() override { QDir().mkpath(out); }
    QStringList everything() const
    {
        // Hidden files are listed because partial and tag files start with a dot. Folders are left
        // out, and sorting by name lets a test compare the list as a whole.
        return QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(OutputOnDiskTest, AReservationCreatesThePartialFileAndTheNextOneMovesOn)
{
    // The reservation is kept in a variable while the second is made, since it carries the claim
    // on the name. A partial file that nobody holds would be taken for a leftover and its name
    // given out again.
    const Reservation first = reserveNumbered(out, "a");
    const Reservation second = reserveNumbered(out, "a");
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.outputPath, out + "/a.mp3");
    EXPECT_EQ(second.outputPath, out + "/a (1).mp3");
    // Two partial files and no MP3: a reservation creates the hidden file alone, and the output's
    // own name appears when the file is placed.
    EXPECT_EQ(everything(), QStringList({".a (1).mp3.part", ".a.mp3.part"}));

    // 400 characters of two bytes are 800 bytes, far more than one file name may hold.
    const Reservation long_ = reserveNumbered(out, QString(400, QChar(0x00e9)));
    EXPECT_EQ(long_.error, 0) << "a long name is shortened, not refused";
    EXPECT_TRUE(QFileInfo::exists(long_.partialPath));

    env.writeFile(env.root() + "/file", "not a folder");
    // The folder would have to be made beneath a plain file, which the system refuses with
    // ENOTDIR. The error comes back in the reservation, and the empty output path shows that no
    // name was taken.
    const Reservation nowhere = reserveNumbered(env.root() + "/file/out", "a");
    EXPECT_EQ(nowhere.error, ENOTDIR);
    EXPECT_TRUE(nowhere.outputPath.isEmpty());
}

// A reservation keeps other runs away but cannot stop a program that knows nothing of partial
// files. placeOutput therefore has to settle the name again when the file is finished, and a
// caller must use the path it returns, not the reserved one.
TEST_F(OutputOnDiskTest, AFinishedFileNeverReplacesOneThatAppearedMeanwhile)
{
    const Reservation reserved = reserveNumbered(out, "a");
    env.writeFile(reserved.partialPath, "new");
    // The other file appears after the reservation and before the placement, the gap in which a
    // plain rename would overwrite it.
    env.writeFile(out + "/a.mp3", "someone else's");
    const Placement placed = placeOutput(reserved);
    EXPECT_EQ(placed.error, 0);
    EXPECT_EQ(placed.outputPath, out + "/a (1).mp3");
    // The partial file is gone: it became a (1).mp3 and was not copied there.
    EXPECT_EQ(everything(), QStringList({"a (1).mp3", "a.mp3"}));
    QFile kept(out + "/a.mp3");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "someone else's");

    const Reservation plain = reserveNumbered(out, "b");
    // With nothing in the way the reserved name is kept. The partial file is still empty here, and
    // placing it does not depend on what it holds.
    EXPECT_EQ(placeOutput(plain).outputPath, out + "/b.mp3");
    EXPECT_EQ(everything(), QStringList({"a (1).mp3", "a.mp3", "b.mp3"}));
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as a marker, so a test that expects an empty file does
    // not pass on a missing one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void setModified(const QString& path, qint64 secondsAgo)
{
    QFile file(path);
    // Qt sets a file's times through an open file, and ReadWrite opens it without emptying it. A
    // failed assertion here leaves this helper, not the test that called it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

TEST_F(OutputOnDiskTest, ATargetsFoldersAreMadeAndTheRuleDecidesWhatIsWritten)
{
    const QString source = env.writeFile(env.root() + "/in/a.flac", "flac");
    // Made 100 seconds old, so that the MP3 placed a moment later is newer than its source and
    // counts as up to date under Skip.
    setModified(source, 100);
    const auto none = [](const QString&) { return false; };
    // The source is looked at as each row starts.
    const auto reserve = [&](const QString& folder, ExistingOutput rule) {
        encoding::SourceCheck check({source, {}}, {});
        return reserveTarget(folder, "a", rule, check, none);
    };

    const Reservation fresh = reserve(out + "/Artist/Album", ExistingOutput::Skip);
    EXPECT_EQ(fresh.error, 0);
    EXPECT_EQ(fresh.outputPath, out + "/Artist/Album/a.mp3");
    // Nothing was at the name, so placing the file has nothing to replace, and a file that turned
    // up meanwhile would be kept.
    EXPECT_FALSE(fresh.replaces);
    EXPECT_TRUE(QFileInfo::exists(fresh.partialPath)) << "the folders are made, the name held";
    env.writeFile(fresh.partialPath, "first");
    EXPECT_EQ(placeOutput(fresh).error, 0);

    // The MP3 was written just now and the source is 100 seconds old, so there is nothing to
    // convert. The result still names the file that made the row unnecessary.
    const Reservation upToDate = reserve(out + "/Artist/Album", ExistingOutput::Skip);
    EXPECT_TRUE(upToDate.skipped);
    EXPECT_EQ(upToDate.outputPath, out + "/Artist/Album/a.mp3");
    // A skipped row holds no partial file, so there is nothing to place or to clean up after it.
    EXPECT_TRUE(upToDate.partialPath.isEmpty());
    EXPECT_EQ(QDir(out + "/Artist/Album").entryList(QDir::Files | QDir::Hidden), QStringList({"a.mp3"}));

    // The source edited since: converted again, and the old file stays until the new one is done.
    setModified(source, 0);
    // The source is now 50 seconds newer than its MP3, which under the same rule turns the skip
    // into a replacement.
    setModified(out + "/Artist/Album/a.mp3", 50);
    const Reservation newer = reserve(out + "/Artist/Album", ExistingOutput::Skip);
    EXPECT_TRUE(newer.replaces);
    EXPECT_EQ(newer.outputPath, out + "/Artist/Album/a.mp3");
    EXPECT_EQ(contents(newer.outputPath), "first");
    // The new content goes to the partial file, and placeOutput puts it over the old MP3 because
    // this reservation has replaces set. A conversion that fails before then leaves the old file
    // whole.
    env.writeFile(newer.partialPath, "second");
    EXPECT_EQ(placeOutput(newer).outputPath, out + "/Artist/Album/a.mp3");
    EXPECT_EQ(contents(out + "/Artist/Album/a.mp3"), "second");
    EXPECT_EQ(QDir(out + "/Artist/Album").entryList(QDir::Files | QDir::Hidden), QStringList({"a.mp3"}));

    env.writeFile(out + "/file", "not a folder");
    EXPECT_EQ(reserve(out + "/file/x", ExistingOutput::Number).error, ENOTDIR);
}

// A plan gives each row a number beforehand, and reservePlanned turns it into a held name later.
// The book it is given must lead to the name that choosePlanned finds from the disk alone.
TEST_F(OutputOnDiskTest, APlannedNameIsReservedFromARunsBookAsWithoutOne)
{
    // A base cut to fit whose cut ends on its own counter, and a stranger's file at the third
    // name: each planned number is reserved where a plan's record alone would reserve it.
    const QString cut = QString(241, 'c') + " (1)" + QString(50, 'd');
    for (const QString& base : {QStringLiteral("a"), cut}) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        env.writeFile(numberedOutput(out, base, 2), "a stranger's");
        NameBook book;
        // Keeps the reservations, and with them their claims, alive through the loop. Dropped ones
        // would let later rows take the same names.
        std::vector<Reservation> held;
        QStringList names;
        // With the stranger at number 2, the names come out as 0, 1, 3, 4, 5 and 3 again: planned
        // 2 moves on to 3, and planned 3, asked for last, finds it held.
        for (const int number : {0, 1, 2, 4, 5, 3}) {
            encoding::SourceCheck check({env.root() + "/in/x.flac", {}}, {});
            // Chosen before the reservation below, which creates a partial file and would change
            // what this look at the disk finds.
            const OutputChoice alone = choosePlanned({out, base, number}, ExistingOutput::Number, check);
            held.push_back(reservePlanned({out, base, number}, ExistingOutput::Number, check, {}, &book));
            EXPECT_EQ(held.back().outputPath, alone.outputPath) << number;
            names << held.back().outputPath;
        }
        EXPECT_EQ(names.at(2), numberedOutput(out, base, 3)) << "past the stranger's file";
        EXPECT_TRUE(held.back().skipped) << "number 3, which planned 2 holds, is left to it";
        names.removeDuplicates();
        // Six rows and five names: the skipped row reports the name of the row it was left to.
        EXPECT_EQ(names.size(), 5);
    }
}

// Whether a partial file holds its name depends on a live claim, not on the file being there. So
// an interrupted run does not block a name for good, and a run still at work is not disturbed.
TEST_F(OutputOnDiskTest, APartialFileADeadRunLeftFreesItsNameAndALiveOneHoldsIt)
{
    const QString source = env.writeFile(env.root() + "/in/a.flac", "flac");
    const auto none = [](const QString&) { return false; };
    // A leftover gives up the name under all three rules. A live claim sends Number and Replace on
    // to a (1).mp3, while Skip leaves the row to the run that is already making the file.
    const struct {
        const char* name;
        ExistingOutput rule;
        bool live;
        QString output;
        bool skipped;
    } cases[] = {
        {"number, left by a dead run", ExistingOutput::Number, false, out + "/a.mp3", false},
        {"skip, left by a dead run", ExistingOutput::Skip, false, out + "/a.mp3", false},
        {"replace, left by a dead run", ExistingOutput::Replace, false, out + "/a.mp3", false},
        {"number, held by a live run", ExistingOutput::Number, true, out + "/a (1).mp3", false},
        {"skip, held by a live run", ExistingOutput::Skip, true, out + "/a.mp3", true},
        {"replace, held by a live run", ExistingOutput::Replace, true, out + "/a (1).mp3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        // Declared outside the branch so that its claim lasts until the row below has been
        // reserved. For a leftover it stays empty and holds nothing.
        Reservation live;
        if (c.live)
            live = reserveNumbered(out, "a");
        else
            env.writeFile(out + "/.a.mp3.part", "half an MP3");
        encoding::SourceCheck check({source, {}}, {});
        const Reservation reserved = reserveTarget(out, "a", c.rule, check, none);
        EXPECT_EQ(reserved.error, 0);
        EXPECT_EQ(reserved.outputPath, c.output);
        EXPECT_EQ(reserved.skipped, c.skipped);
        // In these cases a row is skipped because the name is in use and not because its MP3 is up
        // to date. busy is what tells the two apart.
        EXPECT_EQ(reserved.busy, c.skipped);
        EXPECT_EQ(reserved.claim.isHeld(), !c.skipped);
        if (!c.live) {
            EXPECT_EQ(everything(), QStringList{".a.mp3.part"});
            // The file at this path has the leftover's name but not its content: empty, where
            // "half an MP3" stood, so the encoder starts on a clean file.
            EXPECT_EQ(contents(reserved.partialPath), "") << "the leftover went; the partial file is this row's";
        }
    }

    // A tag writer that died left its file beside an MP3 that is up to date: it goes too.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    env.writeFile(out + "/a.mp3", "up to date");
    // No MP3 is written in this case, so the look at the name has to clear the leftover tag file
    // even though the row ends up skipped.
    env.writeFile(temporaryTagPath(out + "/a.mp3"), "half a tag");
    encoding::SourceCheck upToDate({source, {}}, {});
    EXPECT_TRUE(reserveTarget(out, "a", ExistingOutput::Skip, upToDate, none).skipped);
    EXPECT_EQ(everything(), QStringList{"a.mp3"});

    QDir(out).removeRecursively();
    QDir().mkpath(out);
    env.writeFile(out + "/.b.mp3.part", "half an MP3");
    const Reservation flat = reserveNumbered(out, "b");
    EXPECT_EQ(flat.outputPath, out + "/b.mp3");
    EXPECT_TRUE(flat.claim.isHeld());
}

TEST_F(OutputOnDiskTest, ReplacingNeverWritesOverTheSourceItself)
{
    // The source lies in the output folder under the very name its MP3 would get, so Replace taken
    // literally would put the result over the file being read.
    const QString source = env.writeFile(out + "/a.mp3", "the source");
    encoding::SourceCheck check({source, {}}, {});
    const Reservation beside = reserveTarget(out, "a", ExistingOutput::Replace, check, [](const QString&) { return false; });
    EXPECT_EQ(beside.outputPath, out + "/a (1).mp3");
    // The row is given a free number instead, and since nothing is at that name it is not a
    // replacement.
    EXPECT_FALSE(beside.replaces);
    EXPECT_EQ(contents(source), "the source");
}

} // namespace
