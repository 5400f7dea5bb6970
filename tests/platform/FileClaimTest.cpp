// Claimed files: held while their process lives, taken back once it is gone, and nothing else ever removed.
#include "platform/FileClaim.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::ClaimState;
using platform::FileClaim;

// Another process holding path as a claim holds it: a lock on it for as long as it lives.
class Holder {
public:
    // The path is handed over as $1, so the shell never parses it as script text. The descriptor 9
    // opened on it survives the last exec: sleep takes the shell's place under the same pid, keeps
    // the lock, and is the process that kill() ends.
    explicit Holder(const QString& path)
    {
        process_.start(QStringLiteral("/bin/sh"),
                       {"-c", "exec 9<>\"$1\" && flock -x 9 && echo held && exec sleep 600", "sh", path});
        // "held" is printed only after flock has succeeded, so a ready holder really has the lock;
        // the test must not look at the file before that.
        ready_ = process_.waitForReadyRead(30000) && process_.readAll() == "held\n";
    }
    ~Holder() { kill(); }
    bool ready() const { return ready_; }
    // The lock goes when the kernel closes the dead process's descriptors, so the wait is needed
    // before a test may expect the file to be free.
    void kill()
    {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
    bool ready_ = false;
};

TEST(FileClaimTest, AClaimIsHeldWhileItsProcessLivesAndTakenBackOnceItDies)
{
    test::TestEnvironment env;
    const QString path = env.root() + "/.a.mp3.part";
    env.writeFile(path, "being written");
    Holder holder(path);
    ASSERT_TRUE(holder.ready());

    EXPECT_EQ(platform::claimState(path), ClaimState::Held);
    EXPECT_FALSE(platform::reclaim(path));
    int error = 0;
    EXPECT_FALSE(FileClaim::create(path, error).isHeld());
    EXPECT_EQ(error, EEXIST) << "a live claim is never shared";
    EXPECT_TRUE(QFileInfo::exists(path));

    holder.kill();
    EXPECT_EQ(platform::claimState(path), ClaimState::Left);
    // Kept in a named variable to the end of the test: the Held state checked last depends on this
    // claim still being alive.
    const FileClaim mine = FileClaim::create(path, error);
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(mine.isHeld()) << "what a dead process left is taken back";
    EXPECT_EQ(platform::claimState(path), ClaimState::Held) << "held by this process, too";
}

TEST(FileClaimTest, AClaimFollowsItsFileThroughARenameAndGoesWithItsRemoval)
{
    test::TestEnvironment env;
    int error = 0;
    FileClaim claim = FileClaim::create(env.root() + "/.b.mp3.part", error);
    ASSERT_TRUE(claim.isHeld()) << error;
    // A plain rename behind the claim's back. The lock belongs to the open file and not to its
    // name, so it shows up at the new name.
    ASSERT_EQ(::rename(QFile::encodeName(env.root() + "/.b.mp3.part").constData(),
                       QFile::encodeName(env.root() + "/b.mp3").constData()),
              0);
    EXPECT_EQ(platform::claimState(env.root() + "/b.mp3"), ClaimState::Held);
    EXPECT_FALSE(platform::reclaim(env.root() + "/b.mp3"));
    // Its old name is someone else's now: the claim removes only what is still its own.
    const QString other = env.writeFile(env.root() + "/.b.mp3.part", "another file");
    // The path the claim was made with now names a different file, which must be spared. The claim
    // itself still ends, which is why b.mp3 reads Left and not Held below.
    claim.remove();
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(platform::claimState(env.root() + "/b.mp3"), ClaimState::Left) << "let go";

    FileClaim removed = FileClaim::create(env.root() + "/.c.mp3.part", error);
    ASSERT_TRUE(removed.isHeld());
    removed.remove();
    EXPECT_EQ(platform::claimState(env.root() + "/.c.mp3.part"), ClaimState::Absent);
}

TEST(FileClaimTest, OnlyARegularFileNoOneHoldsIsEverTakenBack)
{
    test::TestEnvironment env;
    const QString root = env.root();
    const QString target = env.writeFile(root + "/target", "kept");
    struct Case {
        const char* what;
        QString path;
        ClaimState state;
    };
    // Opening a FIFO in the ordinary way waits for a partner at the other end, so a check that
    // opened this path plainly would hang instead of answering Other.
    const QString fifo = root + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(root + "/folder"));
    ASSERT_TRUE(QFile::link(target, root + "/link"));
    ASSERT_TRUE(QFile::link(root + "/nowhere", root + "/dangling"));
    const Case cases[] = {
        {"nothing", root + "/none", ClaimState::Absent},
        {"a file no lock was ever taken on, as older versions leave", env.writeFile(root + "/old", "partial"),
         ClaimState::Left},
        {"a pipe", fifo, ClaimState::Other},
        {"a folder", root + "/folder", ClaimState::Other},
        {"a link to a file", root + "/link", ClaimState::Other},
        {"a link that leads nowhere", root + "/dangling", ClaimState::Other},
        {"a device", QStringLiteral("/dev/null"), ClaimState::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::claimState(c.path), c.state);
        if (c.state == ClaimState::Other) {
            EXPECT_FALSE(platform::reclaim(c.path));
            int error = 0;
            EXPECT_FALSE(FileClaim::create(c.path, error).isHeld());
            EXPECT_EQ(error, EEXIST);
            // exists() follows links and is false for the dangling one, so isSymLink() has to
            // vouch for that case.
            EXPECT_TRUE(QFileInfo(c.path).exists() || QFileInfo(c.path).isSymLink()) << "left where it was";
        } else {
            // Absent and Left share this branch: reclaim() also answers true when there was
            // nothing to remove, because the name is free either way.
            EXPECT_TRUE(platform::reclaim(c.path));
            EXPECT_FALSE(QFileInfo::exists(c.path));
        }
    }
    // Both the reclaim and the create were tried on a link to this file, so its text shows that
    // neither reached through the link.
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");
}

} // namespace
