// An output named after its source, and the first free counter when the name is taken.
#include "encoding/naming/OutputName.h"
#include "encoding/naming/OutputReservation.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Only a dot in the last part of the path starts an extension, and not when it is that part's
// first character: "/in.d/track" and ".hidden" lose nothing. A slash at the end is ignored, so
// "/in/album/" gives "album".
TEST(OutputNameTest, OutputIsNamedAfterTheSourceWithItsLastExtensionReplaced)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/in/Song One.wav", "Song One"}, {"/in/live.set.flac", "live.set"}, {"/in/track", "track"},
        {"/in.d/track", "track"},         {"/in/.hidden", ".hidden"},        {"/out/a.mp3", "a"},
        {"/in/Ünïcødé.ogg", "Ünïcødé"},   {"/in/album/", "album"},
    };
    for (const auto& [source, base] : cases)
        EXPECT_EQ(encoding::baseName(QString::fromUtf8(source)), QString::fromUtf8(base)) << source;
}

// The plain name is tried first, then counters upwards from 1, each put after the unchanged base.
// With "a", "a (1)" and "a (2)" taken, the next try is "a (3)"; building on the last candidate
// would give "a (1) (1)" instead, which that case marks as taken too.
TEST(OutputNameTest, ATakenNameGetsTheFirstFreeCounter)
{
    struct Case {
        const char* name;
        QStringList taken;
        const char* folder;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"a free name is kept", {}, "/out", "a", "/out/a.mp3"},
        {"the counter starts at one", {"/out/a.mp3"}, "/out", "a", "/out/a (1).mp3"},
        {"taken counters are passed over", {"/out/Song One.mp3", "/out/Song One (1).mp3"}, "/out", "Song One",
         "/out/Song One (2).mp3"},
        {"gaps are filled", {"/out/a.mp3", "/out/a (2).mp3"}, "/out", "a", "/out/a (1).mp3"},
        {"candidates are formed from the name, not from the last candidate",
         {"/out/a.mp3", "/out/a (1).mp3", "/out/a (2).mp3", "/out/a (1) (1).mp3"}, "/out", "a", "/out/a (3).mp3"},
        {"a dot in the name is no extension", {"/out/live.set.mp3"}, "/out", "live.set", "/out/live.set (1).mp3"},
        {"a dot in a folder name is no extension", {"/out.d/a.mp3"}, "/out.d", "a", "/out.d/a (1).mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<QString> taken(c.taken.begin(), c.taken.end());
        // The lookup passed in takes the place of the check on disk, so these cases need no files.
        EXPECT_EQ(encoding::firstFreeOutput(QString::fromUtf8(c.folder), QString::fromUtf8(c.base),
                                            [&](const QString& p) { return taken.contains(p); }),
                  QString::fromUtf8(c.expected));
    }
}

// Without a lookup, firstFreeOutput asks the disk. Anything that occupies the path counts,
// whatever its kind.
TEST(OutputNameTest, FilesFoldersAndLinksOnDiskCountAsTaken)
{
    test::TestEnvironment env;
    const QString out = env.root() + "/out";
    // Makes a folder that bears the name of an output, and with it the parent folder that the link
    // below needs.
    QDir().mkpath(out + "/a.mp3");
    env.writeFile(out + "/b.mp3");
    // The link's target is not created. QFile::exists() follows links and reports false for this
    // one, so a check by existence alone would take the name for free.
    QFile::link(out + "/nowhere", out + "/c.mp3");
    EXPECT_EQ(encoding::firstFreeOutput(out, "a"), out + "/a (1).mp3") << "a folder";
    EXPECT_EQ(encoding::firstFreeOutput(out, "b"), out + "/b (1).mp3") << "a file";
    EXPECT_EQ(encoding::firstFreeOutput(out, "c"), out + "/c (1).mp3") << "a link that leads nowhere";
    EXPECT_EQ(encoding::firstFreeOutput(out, "d"), out + "/d.mp3");
    EXPECT_TRUE(encoding::isPathTaken(out + "/c.mp3"));
    EXPECT_FALSE(encoding::isPathTaken(out + "/d.mp3"));
}

} // namespace
