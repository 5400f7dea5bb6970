// Reads with a library on a thread of their own: one that does not come back in time is left behind.
#include "platform/LibraryReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

TEST(LibraryReader, AReadPastItsTimeOrNoLongerWantedIsLeftBehindAndToldToGiveUp)
{
    using Outcome = platform::LibraryReader::Outcome;
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        bool stop;
        Outcome outcome;
    };
    const Case cases[] = {
        {"past its time", std::chrono::milliseconds(100), false, Outcome::TimedOut},
        {"stopped", std::chrono::milliseconds(0), true, Outcome::Stopped},
    };
    platform::LibraryReader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // It reads until it is told to give up, as a read of a stalled share never ends.
        const auto gaveUp = std::make_shared<std::atomic<bool>>(false);
        std::atomic<bool> stop{c.stop};
        EXPECT_EQ(reader.run(
                      [gaveUp](const std::atomic<bool>& giveUp) {
                          while (!giveUp)
                              std::this_thread::sleep_for(std::chrono::milliseconds(5));
                          *gaveUp = true;
                      },
                      c.timeout, &stop),
                  c.outcome);
        EXPECT_TRUE(test::waitUntil([&] { return gaveUp->load(); }));
        // The next read has a thread of its own, and is waited for to its end; a library call
        // inside it finds the flag it was given.
        int read = 0;
        bool flagHere = false;
        EXPECT_EQ(reader.run(
                      [&](const std::atomic<bool>& giveUp) {
                          read = 7;
                          flagHere = platform::LibraryReader::giveUpHere() == &giveUp;
                      },
                      std::chrono::seconds(30), nullptr),
                  Outcome::Done);
        EXPECT_EQ(read, 7);
        EXPECT_TRUE(flagHere);
        EXPECT_EQ(platform::LibraryReader::giveUpHere(), nullptr) << "no reader's read on this thread";
    }
}

} // namespace
