// Files created and renamed without replacing anything that is there.
#include "platform/ExclusiveFiles.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

TEST(ExclusiveFilesTest, ANameWithAnythingAtItIsNeverTaken)
{
    test::TestEnvironment env;
    const QString file = env.writeFile(env.root() + "/file", "kept");
    const QString link = env.root() + "/link";
    // The link leads nowhere, so an existence check that follows links would take this name for
    // free.
    ASSERT_TRUE(QFile::link(env.root() + "/nowhere", link));

    const QString moving = env.writeFile(env.root() + "/moving", "new");
    EXPECT_EQ(platform::renameWithoutReplacing(moving, file), EEXIST);
    EXPECT_EQ(contents(file), "kept");
    EXPECT_EQ(contents(moving), "new");
    EXPECT_EQ(platform::renameWithoutReplacing(moving, link), EEXIST);
    EXPECT_EQ(platform::renameWithoutReplacing(moving, env.root() + "/free"), 0);
    EXPECT_EQ(contents(env.root() + "/free"), "new");
    EXPECT_FALSE(QFile::exists(moving));
}

} // namespace
