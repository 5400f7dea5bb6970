// Start-up of the controller: the output and support folders, and the state it begins in.
#include "app/LarkwaveAppDelegate.h"
#include "app/OutputFolder.h"
#include "platform/Folders.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The environment is a member, so a test starts with a home and stores of its own. The controllers
// are built inside the test bodies, after the store has been filled, because they take up the
// stored folder while being constructed.
class StartupTest : public ::testing::Test {
protected:
    test::TestEnvironment env;

    // Stores the folder as an earlier session would have left it. It has to be called before the
    // controller is made, and synchronize() pushes the value out so that the controller's own
    // reading finds it.
    void storeOutputDir(const QString& path)
    {
        platform::UserDefaults defaults;
        defaults.setValue(path, app::Settings::kOutputDirKey);
        defaults.synchronize();
    }
};

TEST_F(StartupTest, DefaultOutputFolderIsMusicLarkwaveUnderHomeCreatedWithItsParents)
{
    // Asserted first, because a Music folder that already existed would let the checks below pass
    // without showing that the parents are created too.
    ASSERT_FALSE(QFileInfo::exists(env.home() + "/Music"));
    LarkwaveAppDelegate controller;
    EXPECT_EQ(controller.outputDir(), env.home() + "/Music/Larkwave");
    EXPECT_TRUE(QFileInfo(env.home() + "/Music/Larkwave").isDir());
    EXPECT_TRUE(QFileInfo(env.dataHome() + "/Larkwave/tmp").isDir());
}

TEST_F(StartupTest, StoredOutputFolderIsUsedUnchangedAndCreated)
{
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"plain", env.root() + "/Volumes/Disk/mp3"},
        {"letters outside ASCII", env.root() + QString::fromUtf8("/Müsik/Ausgabe é")},
        {"blanks and quotes", env.root() + "/my \"best\" 'mp3s'"},
    };
    // A new controller is made on each pass and destroyed at its end, so it reads the path stored
    // just before it. The comparison is with the exact text, so normalising or re-encoding the
    // path would fail here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeOutputDir(c.path);
        LarkwaveAppDelegate controller;
        EXPECT_EQ(controller.outputDir(), c.path);
        EXPECT_TRUE(QFileInfo(c.path).isDir());
    }
}

TEST_F(StartupTest, AStoredFolderUnderTildeIsUnderHomeAndAnEmptyOrRelativeOneIsIgnored)
{
    struct Case {
        const char* name;
        QString stored;
        QString used;
        bool ignored;
    };
    // This is the folder used when nothing is stored, so an ignored value has to behave as if the
    // key were absent.
    const QString fallback = env.home() + "/Music/Larkwave";
    const Case cases[] = {
        {"tilde and slash", "~/Music/mp3", env.home() + "/Music/mp3", false},
        {"tilde alone", "~", env.home(), false},
        {"empty", "", fallback, true},
        {"relative", "mp3/out", fallback, true},
        {"another user's tilde, which is relative", "~bob/mp3", fallback, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeOutputDir(c.stored);
        LarkwaveAppDelegate controller;
        EXPECT_EQ(controller.outputDir(), c.used);
        // A value is present just for the stored texts that were not used. "~" and "~/Music/mp3"
        // are used after expansion, so they report nothing although outputDir() differs from what
        // was stored.
        EXPECT_EQ(controller.ignoredOutputDir().has_value(), c.ignored);
        EXPECT_TRUE(QFileInfo(c.used).isDir());
        EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/~")) << "no folder named ~ where we stand";
    }
}

TEST_F(StartupTest, AnOutputFolderThatIsAFileOrCannotBeCreatedIsNamedAsTheProblem)
{
    const QString file = env.writeFile(env.root() + "/a file");
    struct Case {
        const char* name;
        QString folder;
        QString problem;
    };
    // An empty problem means the folder can be used. The second case has two missing levels, /new
    // and /new/out, and both have to be made before the answer can be empty.
    const Case cases[] = {
        {"a folder", env.root() + "/out", ""},
        {"missing, so created", env.root() + "/new/out", ""},
        {"a file", file, "The output folder " + file + " is a file, not a folder."},
        {"under a file", file + "/out", "The output folder " + file + "/out cannot be created."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::outputDirProblem(c.folder).toStdString(), c.problem.toStdString());
    }
}

TEST_F(StartupTest, FoldersThatExistAlreadyAreLeftAsTheyAre)
{
    // Two files stand where start-up makes folders: one in the output folder, one in the support
    // folder's tmp. The first is checked for being there, the second for its contents, so emptying
    // or rewriting the scratch file would show.
    const QString marker = env.writeFile(env.home() + "/Music/Larkwave/keep.mp3", "x");
    const QString scratch = env.writeFile(env.dataHome() + "/Larkwave/tmp/mediainfo", "Duration/String : 1s\n");
    LarkwaveAppDelegate controller;
    EXPECT_TRUE(QFileInfo::exists(marker));
    QFile file(scratch);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "Duration/String : 1s\n");
}

TEST_F(StartupTest, AFolderThatCannotBeCreatedDoesNotStopStartUp)
{
    env.writeFile(env.root() + "/blocked", "a file in the way");
    // The parent of the stored folder is a regular file, so creating the folder must fail. The
    // controller still reports the stored path, not the default one, and the support folder is
    // made regardless.
    storeOutputDir(env.root() + "/blocked/out");
    LarkwaveAppDelegate controller;
    EXPECT_EQ(controller.outputDir(), env.root() + "/blocked/out");
    EXPECT_TRUE(QFileInfo(env.dataHome() + "/Larkwave/tmp").isDir());
}

TEST_F(StartupTest, StateRightAfterConstruction)
{
    LarkwaveAppDelegate controller;
    EXPECT_FALSE(controller.bStopConverting());
    EXPECT_FALSE(controller.isConverting());
    EXPECT_TRUE(controller.arrayData.isEmpty());
    EXPECT_EQ(controller.ffmpegBin(), env.resources() + "/binary.bundle/ffmpeg");
    EXPECT_EQ(controller.mediainfoBin(), env.resources() + "/binary.bundle/mediainfo");
}

TEST_F(StartupTest, WithoutHomeOrSupportFolderEverythingGoesUnderTheTemporaryFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become a user without a password entry";
    // A user with no password entry and no HOME has no home folder at all.
    const uid_t nobodyKnown = 4040404;
    // The child process below gives up root, so it must own the runtime folder to create anything
    // in it. Mode 0711 on the root folder then lets it pass through by name without being able to
    // list it.
    ASSERT_EQ(::chown(QFile::encodeName(env.runtimeDir()).constData(), nobodyKnown, nobodyKnown), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(env.root()).constData(), 0711), 0);
    // EXPECT_EXIT runs the block in a child process, so the cleared variables and the changed user
    // do not reach the other tests. The group is changed before the user, since after setuid the
    // right to change it would be gone. Exit code 3 means the user could not be changed, 1 that a
    // folder was wrong and 0 that all held.
    EXPECT_EXIT(
        {
            env.set("HOME", std::nullopt);
            env.set("XDG_DATA_HOME", std::nullopt);
            env.set("XDG_CONFIG_HOME", std::nullopt);
            if (::setgid(nobodyKnown) != 0 || ::setuid(nobodyKnown) != 0)
                ::_exit(3);
            LarkwaveAppDelegate controller;
            const QString support = env.runtimeDir() + "/Larkwave";
            const bool ok = platform::supportFolder() == support && QFileInfo(support + "/tmp").isDir()
                && controller.outputDir() == support + "/Output" && QFileInfo(support + "/Output").isDir();
            ::_exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
