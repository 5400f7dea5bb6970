// Adding files through the open dialog, drops and the command line, with the scripted mediainfo.
#include "intake/AddingFiles.h"
#include "platform/Processors.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcesses.h"
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct ProgressCall {
    qsizetype done;
    qsizetype total;
    QString path;
    bool operator==(const ProgressCall&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProgressCall. A null path and an empty one both print as "", so a failure message cannot tell
// them apart.
void PrintTo(const ProgressCall& call, std::ostream* out)
{
    *out << "(" << call.done << ", " << call.total << ", \"" << call.path.toStdString() << "\")";
}

// Members are destroyed in reverse order, so the controller goes before the environment it was
// built in. Keep env declared first.
class AddingFilesTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    std::unique_ptr<test::WiredController> c;
    QString argv;
    int reloadsAtStart = 0;

    void SetUp() override
    {
        env.useFakeTool(QStringLiteral("mediainfo"));
        // 3mn 45s is 3 * 60 + 45 = 225 seconds, the length the tests expect of a probed entry.
        env.set("FAKE_MEDIAINFO_LINES", QStringLiteral("General\nDuration/String : 3mn 45s\nAudio\n"
                                                       "Duration/String : 3mn 45s"));
        // Set before rewire(), which deletes the record at this path.
        argv = env.root() + QStringLiteral("/argv");
        env.set("FAKE_MEDIAINFO_ARGV", argv);
        rewire();
    }

    // A fresh controller with an empty list and no probes recorded.
    void rewire()
    {
        // The new controller is built before the assignment destroys the old one. The environment
        // is not reset, so stored settings and the fake tool's variables carry over; the test of
        // the dialog's folder counts on that to imitate a second start.
        c = std::make_unique<test::WiredController>();
        QFile::remove(argv);
        reloadsAtStart = c->tableView.reloads;
    }
    int reloadsSinceStart() const { return c->tableView.reloads - reloadsAtStart; }

    // A file of the batch, made under the test's folder: a path that names nothing is refused
    // before any probe.
    QString p(const QString& path)
    {
        // The given path starts with a slash and is appended to the test's root, so "/m/a.wav"
        // never touches a real /m. A file that exists is left alone, which lets expectations call
        // this again for the same name. Since the call creates the file, a test that needs a
        // missing file has to build its path by hand.
        const QString full = env.root() + path;
        if (!QFileInfo::exists(full))
            env.writeFile(full, "audio");
        return full;
    }

    // The pattern is matched against the path being probed, and such a path gets no duration. It
    // stays in force across rewire() until it is set again.
    void unprobeable(const QString& pattern) { env.set("FAKE_MEDIAINFO_SILENT_FOR", pattern); }

    void chooseInDialog(const QStringList& paths, int result = platform::OpenPanel::kOK)
    {
        // The answer has to be queued first, because LoadFiles() opens the panel and takes its
        // answer within the call. The paths are queued for a cancelled panel too, so a test can
        // show that they are ignored.
        c->application.openPanelAnswers.push_back({result, paths});
        (*c)->LoadFiles();
    }

    bool drop(const QStringList& paths, platform::DropOperation operation = platform::DropOperation::Above,
              int row = 0)
    {
        test::FakeDraggingInfo info;
        info.filenames = paths;
        return (*c)->acceptDrop(c->tableView, info, row, operation);
    }

    // The paths the tool was asked about, sorted: probes run side by side, so they end in any order.
    QStringList probed() const
    {
        // The record does not exist until a probe has run, so a file that cannot be opened means
        // no probes. Otherwise it holds one argument to a line, and what starts with "--" is an
        // option rather than a path.
        QFile file(argv);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList paths;
        const QStringList args = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& arg : args) {
            if (!arg.startsWith(QLatin1String("--")))
                paths.append(arg);
        }
        // This sort goes by character code, so capitals come first: "/M/a.flac" before "/a/z.wav",
        // and "A.mp3" before "b.wav". Expected lists have to be written in that order, which
        // differs from the order a drop gives its rows.
        paths.sort();
        return paths;
    }
};

TEST_F(AddingFilesTest, TheDialogAddsInItsOrderWithEveryFieldSet)
{
    chooseInDialog({p("/m/b.wav"), p("/m/A.mp3"), p("/m/c.ogg")});

    ASSERT_EQ(c->application.openPanels.size(), 1u);
    const test::OpenPanelRecord& panel = c->application.openPanels.front();
    EXPECT_TRUE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories) << "albums come as folders";
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.title, "Add Files") << "named as the command that opens it";
    EXPECT_EQ(panel.prompt, "Add");
    ASSERT_EQ(panel.nameFilters.size(), 2);
    EXPECT_TRUE(panel.nameFilters.first().startsWith("Audio and video files (*.mp3 "));
    EXPECT_TRUE(panel.nameFilters.first().contains(" *.flac ") && panel.nameFilters.first().contains(" *.mkv "));
    EXPECT_EQ(panel.nameFilters.last(), "All files (*)");

    // The batch b, A, c is in no sorted order, with or without regard to case, so a sort on the
    // dialog's path would show here.
    EXPECT_EQ(c->fileNames(), QStringList({p("/m/b.wav"), p("/m/A.mp3"), p("/m/c.ogg")}));
    EXPECT_EQ(probed(), QStringList({p("/m/A.mp3"), p("/m/b.wav"), p("/m/c.ogg")})) << "one probe per file";
    // One reload for the whole batch, not one for each file.
    EXPECT_EQ(reloadsSinceStart(), 1);
    EXPECT_EQ(c->tableView.rows, 3);
    const FileEntryPtr& entry = (*c)->arrayData.at(1);
    EXPECT_EQ(entry->value(FileEntry::kFileTitle).toString(), "A.mp3");
    EXPECT_EQ(entry->fileName(), p("/m/A.mp3"));
    EXPECT_EQ(entry->item()->nLength(), 225);
    EXPECT_FALSE(entry->status().has_value()) << "a new row shows an empty status";
    EXPECT_FALSE(entry->value(FileEntry::kStatus).isValid());
}

TEST_F(AddingFilesTest, TheDialogOpensWhereFilesWereLastAddedFromNotInTheOutputFolder)
{
    const QString music = env.home() + "/Music";
    const QString album = env.root() + "/sources/Album";
    QDir().mkpath(music);
    QDir().mkpath(album);
    const auto openedIn = [&] { return c->application.openPanels.back().directory; };

    // A cancelled panel still records the folder it was opened in, so the tests use an empty
    // cancelled dialog to look at the folder without changing it.
    chooseInDialog({}, platform::OpenPanel::kCancel);
    EXPECT_EQ(openedIn(), music) << "the first time, the music folder";
    // These two files are never created, so they cannot become rows. The folder is remembered all
    // the same: it comes from the paths chosen, not from what was added.
    chooseInDialog({album + "/b.wav", album + "/a.wav"});
    chooseInDialog({}, platform::OpenPanel::kCancel);
    EXPECT_EQ(openedIn(), album);
    EXPECT_NE((*c)->outputDir(), album);

    chooseInDialog({env.root() + "/sources"}, platform::OpenPanel::kCancel);
    EXPECT_EQ(openedIn(), album) << "a cancelled dialog changes nothing";
    // Choosing the folder sources/Album remembers its parent, sources, since that is where the
    // user was looking when picking it. The fresh controller then has to get it from the stored
    // settings.
    chooseInDialog({album});
    rewire();
    chooseInDialog({}, platform::OpenPanel::kCancel);
    EXPECT_EQ(openedIn(), env.root() + "/sources") << "a chosen folder lies in the folder shown; kept across starts";

    // Removing sources takes the remembered folder away, so the default Music is next. Once Music
    // is gone as well, the home folder is the last resort.
    QDir(env.root() + "/sources").removeRecursively();
    chooseInDialog({}, platform::OpenPanel::kCancel);
    EXPECT_EQ(openedIn(), music) << "a folder that is gone gives way to the default";
    QDir(music).removeRecursively();
    chooseInDialog({}, platform::OpenPanel::kCancel);
    EXPECT_EQ(openedIn(), env.home());
}

TEST_F(AddingFilesTest, ADropIsSortedWithoutRegardToCaseAndGoesToTheEnd)
{
    // addEntry() puts a row in the list without a probe, so these two paths must not appear in
    // probed() below.
    c->addEntry(p("/z/first.wav"));
    c->addEntry(p("/z/second.wav"));
    const int reloads = c->tableView.reloads;

    // Aimed between the first and second row, yet appended.
    EXPECT_TRUE(drop({p("/m/b.wav"), p("/m/A.mp3"), p("/m/c.ogg"), p("/M/a.flac"), p("/a/z.wav")}, platform::DropOperation::Above, 1));

    // The whole path is compared without case: "/a/z.wav" comes before both "/M" and "/m", which
    // count as equal, and then the names decide: a.flac, A.mp3, b.wav, c.ogg. Comparing by
    // character code would put "/M/a.flac" first.
    EXPECT_EQ(c->fileNames(), QStringList({p("/z/first.wav"), p("/z/second.wav"), p("/a/z.wav"), p("/M/a.flac"), p("/m/A.mp3"),
                                           p("/m/b.wav"), p("/m/c.ogg")}));
    EXPECT_EQ(probed(), QStringList({p("/M/a.flac"), p("/a/z.wav"), p("/m/A.mp3"), p("/m/b.wav"), p("/m/c.ogg")}));
    EXPECT_EQ(c->tableView.reloads, reloads + 1);
}

TEST_F(AddingFilesTest, CancellingTheDialogChangesNothing)
{
    c->addEntry(p("/z/first.wav"));
    const int reloads = c->tableView.reloads;
    chooseInDialog({p("/m/a.wav")}, platform::OpenPanel::kCancel);
    EXPECT_EQ(c->fileNames(), QStringList{p("/z/first.wav")});
    EXPECT_EQ(c->tableView.reloads, reloads);
    EXPECT_TRUE(probed().isEmpty());
}

TEST_F(AddingFilesTest, PathsAlreadyListedOrRepeatedInTheBatchAreAddedOnce)
{
    // The length 7 differs from the 225 the fake reports, so a listed entry that was probed again
    // or replaced would give itself away.
    c->addEntry(p("/m/old.wav"), 7);
    // Of five paths three are new: old.wav is listed already and the second a.wav repeats the
    // first. A.wav is a file of its own, because duplicates are found with regard to case even
    // though a drop is sorted without it.
    chooseInDialog({p("/m/a.wav"), p("/m/old.wav"), p("/m/b.wav"), p("/m/a.wav"), p("/m/A.wav")});
    EXPECT_EQ(c->fileNames(), QStringList({p("/m/old.wav"), p("/m/a.wav"), p("/m/b.wav"), p("/m/A.wav")}));
    EXPECT_EQ((*c)->arrayData.at(0)->item()->nLength(), 7) << "the listed entry is left as it was";
    EXPECT_EQ(probed(), QStringList({p("/m/A.wav"), p("/m/a.wav"), p("/m/b.wav")})) << "duplicates are not probed";

    EXPECT_TRUE(drop({p("/m/b.wav"), p("/m/c.wav"), p("/m/c.wav")}));
    EXPECT_EQ(c->fileNames(), QStringList({p("/m/old.wav"), p("/m/a.wav"), p("/m/b.wav"), p("/m/A.wav"), p("/m/c.wav")}));
}

TEST_F(AddingFilesTest, AFileThatCannotBeProbedIsSkippedByTheDialogAndEndsADrop)
{
    // Matches the middle file of three, so there is a readable file on either side of the failure:
    // the dialog goes on to 3-c.wav, while the drop keeps 1-a.wav and stops.
    unprobeable(QStringLiteral("*/2-*"));
    const QStringList three{p("/m/1-a.wav"), p("/m/2-b.wav"), p("/m/3-c.wav")};

    chooseInDialog(three);
    EXPECT_EQ(c->fileNames(), QStringList({p("/m/1-a.wav"), p("/m/3-c.wav")}));
    EXPECT_EQ(reloadsSinceStart(), 1);

    // Without an empty list the files added by the dialog would count as already listed, and the
    // drop would prove nothing.
    rewire();
    EXPECT_TRUE(drop(three)) << "the drop is still accepted";
    EXPECT_EQ(c->fileNames(), QStringList{p("/m/1-a.wav")});
    EXPECT_EQ(reloadsSinceStart(), 1);
    EXPECT_EQ(c->tableView.rows, 1);
}

TEST_F(AddingFilesTest, ADropDuringARunIsOfferedButRefused)
{
    c->addEntry(p("/z/first.wav"));
    const int reloads = c->tableView.reloads;
    (*c)->setIsConverting(true);
    test::FakeDraggingInfo info;
    info.filenames = QStringList{p("/m/a.wav")};

    // Validation looks at the kind of drop and not at the run, so the drag is still offered as a
    // move. The refusal comes from acceptDrop(), which returns false before any file is probed.
    EXPECT_EQ((*c)->validateDrop(c->tableView, info, 1, platform::DropOperation::Above), platform::DragOperation::Move);
    EXPECT_FALSE((*c)->acceptDrop(c->tableView, info, 1, platform::DropOperation::Above));
    EXPECT_EQ(c->fileNames(), QStringList{p("/z/first.wav")});
    EXPECT_EQ(c->tableView.reloads, reloads);
    EXPECT_TRUE(probed().isEmpty());
}

TEST_F(AddingFilesTest, DropsWithoutFilePathsAreAcceptedWithNoEffect)
{
    struct Case {
        const char* name;
        std::optional<QStringList> filenames;
        // Optional, because an empty text and no text at all are different cases: an empty one
        // still says that the drag carries rows of the list.
        std::optional<QString> fileListItem;
    };
    const Case cases[] = {
        {"rows of the list itself", std::nullopt, QStringLiteral("0,1")},
        {"rows of the list together with file paths", QStringList{"/m/a.wav"}, QStringLiteral("0")},
        {"rows of the list with an empty text", QStringList{"/m/a.wav"}, QStringLiteral("")},
        {"neither type", std::nullopt, std::nullopt},
    };
    c->addEntry(p("/z/first.wav"));
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const int reloads = c->tableView.reloads;
        test::FakeDraggingInfo info;
        info.filenames = cs.filenames;
        info.fileListItem = cs.fileListItem;
        EXPECT_TRUE((*c)->acceptDrop(c->tableView, info, 0, platform::DropOperation::Above));
        EXPECT_EQ(c->fileNames(), QStringList{p("/z/first.wav")});
        EXPECT_EQ(c->tableView.reloads, reloads);
    }
    EXPECT_TRUE(probed().isEmpty());
}

TEST_F(AddingFilesTest, OnlyADropBetweenRowsIsOffered)
{
    test::FakeDraggingInfo info;
    info.filenames = QStringList{p("/m/a.wav")};
    // The list is empty, so -1, 1 and 5 name no row in it. The answer depends on the operation
    // alone: On is refused and Above is offered for every one of these rows.
    for (int row : {-1, 0, 1, 5}) {
        SCOPED_TRACE(row);
        EXPECT_EQ((*c)->validateDrop(c->tableView, info, row, platform::DropOperation::On),
                  platform::DragOperation::None);
        EXPECT_EQ((*c)->validateDrop(c->tableView, info, row, platform::DropOperation::Above),
                  platform::DragOperation::Move);
    }
    test::FakeDraggingInfo empty;
    EXPECT_EQ((*c)->validateDrop(c->tableView, empty, 0, platform::DropOperation::Above), platform::DragOperation::Move)
        << "the drag itself is not examined";
    EXPECT_TRUE((*c)->arrayData.isEmpty());
}

TEST_F(AddingFilesTest, ProgressIsReportedBeforeEachPathAndOnceAtTheEnd)
{
    // The callback returns whether the batch may go on. It holds references to locals of the test,
    // so no batch may run after they are gone.
    QList<ProgressCall> calls;
    (*c)->setAddingProgress([&](qsizetype done, qsizetype total, const QString& path) {
        calls.append({done, total, path});
        return true;
    });
    unprobeable(QStringLiteral("*/bad.wav"));
    c->addEntry(p("/m/old.wav"));

    chooseInDialog({p("/m/a.wav"), p("/m/old.wav"), p("/m/bad.wav"), p("/m/b.wav")});

    // The first number counts the paths dealt with so far, whether or not they were added: the
    // listed old.wav and the unreadable bad.wav each move it on by one. The last call has done
    // equal to total and no path.
    const QList<ProgressCall> expected{
        {0, 4, p("/m/a.wav")}, {1, 4, p("/m/old.wav")}, {2, 4, p("/m/bad.wav")}, {3, 4, p("/m/b.wav")}, {4, 4, QString()}};
    EXPECT_EQ(calls, expected);
    // Needed beside the comparison above, because a null QString and an empty one compare equal.
    EXPECT_TRUE(calls.back().path.isNull());
    EXPECT_EQ(c->fileNames(), QStringList({p("/m/old.wav"), p("/m/a.wav"), p("/m/b.wav")}));

    calls.clear();
    (*c)->AddSourceFiles({}, false);
    EXPECT_TRUE(calls.isEmpty()) << "an empty batch reports nothing";
}

TEST_F(AddingFilesTest, CancellingTheProgressEndsTheBatchKeepingWhatWasAdded)
{
    struct Case {
        const char* name;
        bool bStopOnFailure;
    };
    for (const Case& cs : {Case{"dialog rules", false}, Case{"drop rules", true}}) {
        SCOPED_TRACE(cs.name);
        // Each set of rules starts from an empty list, or the second round would find a.wav and
        // b.wav already listed.
        rewire();
        QList<ProgressCall> calls;
        (*c)->setAddingProgress([&](qsizetype done, qsizetype total, const QString& path) {
            // With done < 2 the calls for a.wav (0) and b.wav (1) go on and the call for c.wav (2)
            // stops the batch. That leaves two rows, whatever bStopOnFailure says, because a
            // cancel is not a failed file.
            calls.append({done, total, path});
            return done < 2; // the user presses Cancel while the second file is probed
        });

        (*c)->AddSourceFiles({p("/m/a.wav"), p("/m/b.wav"), p("/m/c.wav"), p("/m/d.wav")}, cs.bStopOnFailure);

        EXPECT_EQ(c->fileNames(), QStringList({p("/m/a.wav"), p("/m/b.wav")}));
        EXPECT_EQ(reloadsSinceStart(), 1);
        EXPECT_EQ(c->tableView.rows, 2);
        ASSERT_FALSE(calls.isEmpty());
        // The closing call reports 4 of 4 even though two files were never added, so a display can
        // close on done == total. The outer parentheses are for the macro: the preprocessor would
        // split the braces at their commas.
        EXPECT_EQ(calls.back(), (ProgressCall{4, 4, QString()})) << "the display is told the batch is over";
    }
}

TEST_F(AddingFilesTest, EachFileNotAddedIsNamedWithItsReasonInTheBatchsOrder)
{
    unprobeable(QStringLiteral("*/bad*"));
    c->addEntry(p("/m/old.wav"));
    // Filled one file at a time through the callback, while the result's own list arrives at the
    // end. Both have to hold the same files in the same order.
    QList<intake::NotAddedFile> told;
    (*c)->setFileNotAdded([&](const intake::NotAddedFile& file) { told.append(file); });
    QList<intake::AddingResult> finished;
    (*c)->setAddingFinished([&](const intake::AddingResult& result) { finished.append(result); });

    const intake::AddingResult dialog
        = (*c)->AddSourceFiles({p("/m/bad1.wav"), p("/m/old.wav"), p("/m/a.wav"), p("/m/bad1.wav"), p("/m/bad2.wav")}, false);
    // Five paths come to one added, three not added and one repeat that is not reported again. The
    // order is that of the batch; the summary groups by reason instead, hence 2 + 1 = 3.
    const QList<intake::NotAddedFile> expected{{p("/m/bad1.wav"), intake::NotAddedReason::NoDuration},
                                               {p("/m/old.wav"), intake::NotAddedReason::AlreadyListed},
                                               {p("/m/bad2.wav"), intake::NotAddedReason::NoDuration}};
    EXPECT_EQ(dialog.notAdded, expected) << "a repeated failure counts once";
    EXPECT_EQ(told, expected);
    EXPECT_EQ(dialog.added, 1);
    EXPECT_FALSE(dialog.ended);
    EXPECT_EQ(intake::notAddedSummary(dialog),
              "3 files were not added: 2 have no readable duration, 1 is already in the list");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().notAdded, expected);

    // With stopping on failure, b.wav comes before the failure and is kept. c.wav and d.wav are
    // readable, yet they are reported as AfterUnreadable, so every file left out still has a
    // reason.
    const intake::AddingResult dropped = (*c)->AddSourceFiles({p("/m/b.wav"), p("/m/bad3.wav"), p("/m/c.wav"), p("/m/d.wav")}, true);
    EXPECT_TRUE(dropped.ended);
    EXPECT_EQ(dropped.notAdded, QList<intake::NotAddedFile>({{p("/m/bad3.wav"), intake::NotAddedReason::NoDuration},
                                                             {p("/m/c.wav"), intake::NotAddedReason::AfterUnreadable},
                                                             {p("/m/d.wav"), intake::NotAddedReason::AfterUnreadable}}));
    EXPECT_EQ(c->fileNames(), QStringList({p("/m/old.wav"), p("/m/a.wav"), p("/m/b.wav")}));
}

TEST_F(AddingFilesTest, APipeOrAFileThatIsGoneIsRefusedBeforeAnyToolAndAProbePastItsTimeIsKilled)
{
    // Reading a pipe that nobody writes to waits without end, so its kind has to be checked before
    // a tool is started on it.
    const QString fifo = env.root() + QStringLiteral("/m/fifo.wav");
    // mkfifo() does not create folders, and p() has not yet been called to make this one.
    QDir().mkpath(env.root() + QStringLiteral("/m"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Built by hand, since p() would create the file.
    const QString gone = env.root() + QStringLiteral("/m/gone.wav");
    const QString pids = env.root() + QStringLiteral("/probe.pids");
    env.set("FAKE_MEDIAINFO_HANG_FOR", QStringLiteral("*/stalled.wav"));
    env.set("FAKE_MEDIAINFO_PIDS", pids);
    (*c)->changeSettingsForThisProcess([](app::Settings& settings) { settings.probeTimeout = std::chrono::milliseconds(300); });
    const QString stalled = p("/m/stalled.wav");
    const QString good = p("/m/good.wav");

    const intake::AddingResult result = (*c)->AddSourceFiles({fifo, gone, stalled, good}, false);
    EXPECT_EQ(c->fileNames(), QStringList{good});
    EXPECT_EQ(result.notAdded,
              QList<intake::NotAddedFile>({{fifo, intake::NotAddedReason::NotRegularFile},
                                           {gone, intake::NotAddedReason::CannotOpen, "No such file or directory"},
                                           {stalled, intake::NotAddedReason::TimedOut}}));
    // The stalled probe is listed although it gave no answer: the path was recorded before the
    // hang. It shows that the time limit acted on a running tool.
    EXPECT_EQ(probed(), QStringList({good, stalled})) << "the pipe and the missing file never reached a tool";
    QFile record(pids);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // The whole record is read as a single number, so it may hold the pid of the stalled probe and
    // no other.
    const qint64 hung = record.readAll().trimmed().toLongLong();
    EXPECT_TRUE(test::waitUntil([&] { return !test::isProcessAlive(static_cast<pid_t>(hung)); }))
        << "the probe past its time was left running";
    // value() gives an empty string when the list is too short, so a missing line fails the
    // comparison instead of stopping the test program. Index 1 is the missing file, second in the
    // batch's order.
    EXPECT_EQ(intake::notAddedDetails(result).value(1), gone + ": it cannot be opened (No such file or directory)");
}

TEST(NotAddedSummary, CountsEachReasonAndTheFoldersFilesThatAreNotMedia)
{
    using R = intake::NotAddedReason;
    struct Case {
        const char* name;
        intake::AddingResult result;
        const char* summary;
    };
    // Each result lists the number added, the files not added, the files skipped in folders and
    // whether the batch ended early. Skipped files are summed over the folders: one bad name plus
    // 2 + 1 from two albums makes 4. Files that cannot be opened count as one reason, although
    // their error texts differ.
    const Case cases[] = {
        {"everything added", {3, {}, {}, false}, ""},
        {"one", {0, {{"/m/a.txt", R::NoDuration}}, {}, false}, "1 file was not added: 1 has no readable duration"},
        {"a name and a folder",
         {2, {{"/m/caf\uFFFD.wav", R::NameNotUtf8}}, {{"/m/Album", 2}, {"/m/Other", 1}}, false},
         "4 files were not added: 1 has a name that is not valid UTF-8, 3 are not audio or video files"},
        {"a drop that ended",
         {1, {{"/m/b.txt", R::NoDuration}, {"/m/c.wav", R::AfterUnreadable}}, {}, true},
         "2 files were not added: 1 has no readable duration, 1 came after an unreadable file in the drop"},
        {"refused before any probe, and one that took too long",
         {0,
          {{"/m/pipe", R::NotRegularFile}, {"/m/gone.wav", R::CannotOpen, "No such file or directory"},
           {"/m/locked", R::CannotOpen, "Permission denied"}, {"/net/slow.flac", R::TimedOut}},
          {},
          false},
         "4 files were not added: 1 is not a regular file, 2 cannot be opened, 1 timed out"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(intake::notAddedSummary(cs.result), QString::fromUtf8(cs.summary));
    }
    // Index 2 is the case with a name and two folders; a case put in before it has to move this
    // number. Details name each folder on its own line, where the summary adds them up.
    EXPECT_EQ(intake::notAddedDetails(cases[2].result),
              QStringList({"/m/caf\uFFFD.wav: its name is not valid UTF-8; rename it to convert it",
                           "/m/Album: 2 files that are not audio or video", "/m/Other: 1 file that is not audio or video"}));
}

TEST_F(AddingFilesTest, AFolderAddsWhatItHoldsInPathOrderAndCountsWhatIsNotMedia)
{
    const QString album = env.root() + QStringLiteral("/media/Album");
    for (const char* name : {"b.flac", "c.FLAC", "CD1/a.flac", "CD1/data.bin", "CD1/notes.txt", ".hidden.flac", ".git/x.flac"})
        env.writeFile(album + QLatin1Char('/') + QLatin1String(name));
    // Seen from CD1, ".." is the album itself, and the second link leads there by its full path. A
    // walk that followed links blindly would go round in circles or list the same files many
    // times.
    ASSERT_TRUE(QFile::link(QStringLiteral(".."), album + QStringLiteral("/CD1/up")));
    ASSERT_TRUE(QFile::link(album, album + QStringLiteral("/CD1/again")));
    const QString lone = env.writeFile(env.root() + QStringLiteral("/media/lone.wav"));
    // Matches the endings .bin and .txt, so the two files that are not media give no duration,
    // while the .flac and .wav files do.
    unprobeable(QStringLiteral("*.[bt][ix][nt]"));

    // The order ignores case over the whole path: "c.FLAC" comes before "CD1/a.flac" because the
    // dot sorts before the letter d. By character code, CD1 would come ahead of b.flac.
    EXPECT_EQ(intake::folderFiles(album), QStringList({album + "/b.flac", album + "/c.FLAC", album + "/CD1/a.flac",
                                                       album + "/CD1/data.bin", album + "/CD1/notes.txt"}))
        << "hidden names left out, links back up the tree walked once";

    // In a drop, a folder's file that cannot be read is counted and the drop goes on.
    test::FakeDraggingInfo info;
    info.filenames = QStringList{lone, album};
    QList<intake::AddingResult> finished;
    (*c)->setAddingFinished([&](const intake::AddingResult& result) { finished.append(result); });
    EXPECT_TRUE((*c)->acceptDrop(c->tableView, info, 0, platform::DropOperation::Above));
    EXPECT_EQ(c->fileNames(), QStringList({album + "/b.flac", album + "/c.FLAC", album + "/CD1/a.flac", lone}));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.front().notAdded.isEmpty());
    // Two files were skipped in the album and one of them, notes.txt, is a companion, so the
    // summary below counts 2 - 1 = 1 file that is not media. They belong to the folder's count and
    // not to notAdded, which holds files given by name.
    EXPECT_EQ(finished.front().skipped, QList<intake::SkippedInFolder>({{album, 2, 1}})) << "the notes are a companion";
    EXPECT_EQ(intake::notAddedSummary(finished.front()), "1 file was not added: 1 is not an audio or video file");
    EXPECT_EQ(intake::notAddedDetails(finished.front()), QStringList{album + ": 1 file that is not audio or video"});
    EXPECT_EQ(intake::companionsSummary(finished.front()),
              "1 companion file (covers, cue sheets, logs, playlists) was left out.");
}

TEST_F(AddingFilesTest, EachRowKeepsTheFolderItWasAddedThroughAndFilesUpToDateAreNotProbed)
{
    const QString library = env.root() + QStringLiteral("/media/Library");
    const QString first = env.writeFile(library + QStringLiteral("/A/Album/01.flac"));
    const QString done = env.writeFile(library + QStringLiteral("/B/02.flac"));
    const QString lone = env.writeFile(env.root() + QStringLiteral("/media/lone.wav"));
    // Records each question with the folder the file came through, so the test sees that every
    // file is asked about, in the batch's order. Returning true adds the row without a probe.
    QStringList asked;
    (*c)->setAddWithoutProbe([&](const QString& path, const QString& folder) {
        asked << path + QStringLiteral(" in ") + folder;
        return path == done;
    });
    (*c)->AddSourceFiles({library + QStringLiteral("/"), lone}, false);
    EXPECT_EQ(asked, QStringList({first + " in " + library + "/", done + " in " + library + "/", lone + " in "}));
    ASSERT_EQ(c->fileNames(), QStringList({first, done, lone}));
    EXPECT_EQ((*c)->arrayData.at(0)->addedFolder(), library + QStringLiteral("/")) << "the folder as it was given";
    EXPECT_EQ((*c)->arrayData.at(2)->addedFolder(), QString()) << "a file given itself";
    // Without a probe there is no duration to store, so the length stays 0. Code that reads
    // lengths has to expect that of such rows.
    EXPECT_EQ((*c)->arrayData.at(1)->item()->nLength(), 0);
    EXPECT_EQ(probed(), QStringList({first, lone})) << "nothing started for the file up to date";
}

class SlowProbeTest : public AddingFilesTest {
protected:
    // A mediainfo whose answer for a name holding "slow" takes a while.
    void useSlowTool()
    {
        // The empty loop leaves the last argument in $last, so the script relies on the path being
        // passed last. It writes the path after the sleep, which makes the record show the order
        // in which probes ended rather than started.
        const QString tool = env.writeFile(env.root() + QStringLiteral("/slow-mediainfo"),
                                           "#!/bin/sh\n"
                                           "for last; do :; done\n"
                                           "case \"$last\" in *slow*) sleep 0.4;; esac\n"
                                           "echo \"$last\" >>\"$FAKE_MEDIAINFO_ARGV\"\n"
                                           "printf 'General\\nDuration : 225000\\n'\n");
        // writeFile() makes a plain file, and the script cannot be started without the right to
        // execute it.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.linkTool(QStringLiteral("mediainfo"), tool);
    }
};

TEST_F(SlowProbeTest, ProbesRunSideBySideWhileTheLoopRunsAndAreAddedInTheBatchsOrder)
{
    useSlowTool();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // AddSourceFiles() does not return until the batch is over, so the timer can tick only if the
    // call itself runs the event loop. The slow probe takes 0.4 s, room for about 20 ticks; asking
    // for 5 leaves slack for a busy machine.
    timer.start(20);

    const QStringList batch{p("/m/1-slow.wav"), p("/m/2.wav"), p("/m/3.wav"), p("/m/4.wav")};
    (*c)->AddSourceFiles(batch, false);

    EXPECT_EQ(c->fileNames(), batch) << "added in the batch's order, whatever order the probes ended in";
    QFile record(argv);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QList<QByteArray> ended = record.readAll().trimmed().split('\n');
    // With one thread the probes may run one after another, and then the slow one, first in the
    // batch, would also end first.
    if (QThread::idealThreadCount() > 1) {
        EXPECT_EQ(ended.back(), p("/m/1-slow.wav").toUtf8()) << "the slow probe did not hold up the others";
    }
    EXPECT_GE(ticks, 5) << "the UI thread's events were handled while probes ran";
}

TEST_F(SlowProbeTest, ProbesThatBlockRunAsManyAtOnceAsTheLanesAllow)
{
    // Each probe says it has started, then waits to be let go: only the pool's own limit keeps
    // more from starting, however slowly the machine starts them.
    const QString started = env.root() + QStringLiteral("/started");
    const QString release = env.root() + QStringLiteral("/release");
    // Each probe writes one line as it starts and then waits for the release file to appear, so
    // the number of lines is the number of probes started so far.
    const QString tool = env.writeFile(env.root() + QStringLiteral("/blocking-mediainfo"),
                                       "#!/bin/sh\n"
                                       "echo $$ >>\"$PROBE_STARTED\"\n"
                                       "while [ ! -e \"$PROBE_RELEASE\" ]; do sleep 0.02; done\n"
                                       "printf 'General\\nDuration : 225000\\n'\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.linkTool(QStringLiteral("mediainfo"), tool);
    env.set("PROBE_STARTED", started);
    env.set("PROBE_RELEASE", release);
    const auto startedCount = [&] {
        QFile file(started);
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
    };

    // Three files more than there are lanes, so some must wait: with 8 lanes, 11 files. With no
    // more files than lanes a missing limit would go unnoticed.
    const int lanes = platform::processorCount();
    QStringList batch;
    for (int i = 0; i < lanes + 3; ++i)
        batch << p(QStringLiteral("/m/%1.wav").arg(i, 3, 10, QLatin1Char('0')));
    // -1 means not measured yet. It also keeps the timer from measuring and releasing a second
    // time once the count is taken.
    int atOnce = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (atOnce >= 0 || startedCount() < lanes)
            return;
        // Every lane is taken; a moment for any probe past the limit to show, then all go on.
        QThread::msleep(200);
        // Count before releasing: once the release file exists, finished probes make room for the
        // waiting ones and the number would grow past the lanes.
        atOnce = startedCount();
        env.writeFile(release);
    });
    watch.start(20);
    (*c)->AddSourceFiles(batch, false);

    // Equality checks both sides: every lane was used, and none of the three extra probes started
    // early.
    EXPECT_EQ(atOnce, lanes);
    EXPECT_EQ(c->fileNames(), batch);
}

TEST_F(SlowProbeTest, CancelEndsTheBatchWhileAProbeRuns)
{
    useSlowTool();
    // Fires at 100 ms, while the first probe sleeps for 400 ms. The probe of b.wav may be over by
    // then, but rows are added in the batch's order, so it still waits behind a-slow.wav and the
    // list stays empty.
    QTimer::singleShot(100, [&] { (*c)->cancelAdding(); });
    const intake::AddingResult result = (*c)->AddSourceFiles({p("/m/a-slow.wav"), p("/m/b.wav")}, false);
    EXPECT_TRUE(result.ended);
    EXPECT_TRUE(c->fileNames().isEmpty());
    EXPECT_FALSE((*c)->isAdding());
}

TEST_F(SlowProbeTest, WhenTheApplicationEndsItsLoopsTheBatchEndsWithIt)
{
    useSlowTool();
    // As closing the window during a batch does: every event loop is told to end.
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    // c.wav answers quickly, yet it stands behind two slow files and is not added either. The call
    // has to return by itself here; a batch that simply started its loop again would keep a
    // closing application alive.
    const intake::AddingResult result = (*c)->AddSourceFiles({p("/m/a-slow.wav"), p("/m/b-slow.wav"), p("/m/c.wav")}, false);
    EXPECT_TRUE(result.ended);
    EXPECT_TRUE(c->fileNames().isEmpty());
}

TEST(CommandLinePaths, RelativeArgumentsAreJoinedToTheWorkingFolderAndNothingElseChanges)
{
    struct Case {
        const char* name;
        QStringList arguments;
        QString workingDirectory;
        QStringList paths;
    };
    // A leading slash is all that makes an argument absolute. Dots are not resolved, because where
    // a folder is a link, ".." taken out of the text could name another file. At the root the join
    // must give "/a.wav" and not "//a.wav", and an empty argument is dropped, since joining it
    // would name the working folder itself.
    const Case cases[] = {
        {"a plain name", {"a.wav"}, "/home/u", {"/home/u/a.wav"}},
        {"order is kept", {"b.wav", "/x/a.wav", "c.wav"}, "/w", {"/w/b.wav", "/x/a.wav", "/w/c.wav"}},
        {"dots and doubled slashes stay", {"../x/./y.wav", "sub//z.wav"}, "/home/u",
         {"/home/u/../x/./y.wav", "/home/u/sub//z.wav"}},
        {"an absolute path is left as typed", {"/abs//p/../q.wav"}, "/home/u", {"/abs//p/../q.wav"}},
        {"at the root", {"a.wav"}, "/", {"/a.wav"}},
        {"a tilde is the shell's business", {"~/a.wav"}, "/home/u", {"/home/u/~/a.wav"}},
        {"blanks and odd characters", {"my song; $x `y`.wav"}, "/w d", {"/w d/my song; $x `y`.wav"}},
        {"an empty argument names nothing", {"", "a.wav"}, "/w", {"/w/a.wav"}},
        {"no arguments", {}, "/w", {}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(intake::commandLinePaths(cs.arguments, cs.workingDirectory), cs.paths);
    }
}

} // namespace
