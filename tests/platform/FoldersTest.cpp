// Where the folders come from: the environment first, safe fallbacks after it.
#include "platform/Folders.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks how the folder functions choose their paths as the environment changes under them. Each
// test gets a fresh test environment, compares the answer with the folders that environment
// provides, then unsets or spoils one variable and asks again. The functions are called anew after
// each change and have to take it into account, while the fallback temporary folder has to stay
// the same.
class FoldersTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
};

// Masks off the file type bits, so that a folder's mode compares directly with 0700. A failing
// stat() is recorded as a test failure and gives 0, because info starts out zeroed.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 0777;
}

TEST_F(FoldersTest, SupportFolderFollowsXdgDataHomeThenHome)
{
    EXPECT_EQ(platform::supportFolder(), env.dataHome() + "/Larkwave");
    env.set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(platform::supportFolder(), env.home() + "/.local/share/Larkwave");
    env.set("XDG_DATA_HOME", QString("relative/data"));
    EXPECT_EQ(platform::supportFolder(), env.home() + "/.local/share/Larkwave") << "a relative XDG path is ignored";
}

TEST_F(FoldersTest, HomeFallsBackToThePasswordEntry)
{
    env.set("HOME", std::nullopt);
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::homeFolder(), QFile::decodeName(entry->pw_dir));
    env.set("HOME", QString());
    EXPECT_EQ(platform::homeFolder(), QFile::decodeName(entry->pw_dir)) << "an empty HOME counts as none";
}

TEST_F(FoldersTest, TemporaryFolderIsThePrivateRuntimeFolderOrOneOfOurOwn)
{
    EXPECT_EQ(platform::temporaryFolder(), env.runtimeDir());

    // A runtime folder others may write to is not safe for our scratch files.
    ::chmod(QFile::encodeName(env.runtimeDir()).constData(), 0777);
    // XDG_RUNTIME_DIR still names the folder here; its mode of 0777 alone rules it out.
    const QString fallback = platform::temporaryFolder();
    EXPECT_NE(fallback, env.runtimeDir());
    EXPECT_NE(fallback, QDir::tempPath()) << "never the shared temporary folder itself";
    EXPECT_TRUE(QFileInfo(fallback).isDir());
    EXPECT_EQ(modeOf(fallback), 0700u);
    EXPECT_EQ(platform::temporaryFolder(), fallback) << "the same folder for the whole process";

    // A missing variable and an unsafe folder lead to the same fallback, not to a second folder.
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(platform::temporaryFolder(), fallback);
}

TEST_F(FoldersTest, ResourcePathIsTheOverrideOrTheShareFolderBesideTheExecutable)
{
    EXPECT_EQ(platform::resourcePath(), env.resources());
    env.set("LARKWAVE_RESOURCES", std::nullopt);
    EXPECT_EQ(platform::resourcePath(), QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/larkwave"));
    EXPECT_TRUE(QFileInfo(platform::resourcePath() + "/binary.bundle/ffmpeg").isExecutable())
        << "the build links the tools into its share folder";
}

TEST_F(FoldersTest, CreateFolderMakesParentsAndAcceptsAnExistingFolder)
{
    const QString deep = env.root() + QString::fromUtf8("/a/b é/c");
    EXPECT_TRUE(platform::createFolder(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(platform::createFolder(deep));
    env.writeFile(env.root() + "/file");
    // "file" is a regular file, so no folder can be made below it and the failure has to show in
    // the result.
    EXPECT_FALSE(platform::createFolder(env.root() + "/file/sub"));
}

} // namespace
