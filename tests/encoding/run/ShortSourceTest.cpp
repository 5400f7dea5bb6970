// A source that ended short of its duration: the encoder's last time against the row's length.
#include "encoding/run/ShortSource.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ShortSourceTest, WarnsBelowNinetyEightPercentAndMoreThanASecondShort)
{
    struct Case {
        std::optional<double> endedAt;
        qint64 duration;
        const char* warning;
    };
    const Case cases[] = {
        {39.96, 120, "the source ended at 0:40 of 2:00"},
        {117.0, 120, "the source ended at 1:57 of 2:00"},   // 97.5 %, 3 s short
        {117.7, 120, ""},                                    // 98.1 %
        {0.2, 2, "the source ended at 0:00 of 0:02"},        // a short file cut shorter still
        {30.0, 31, ""},                                      // 96.8 %, but only a second short
        {1800.0, 3725, "the source ended at 30:00 of 1:02:05"},
        {120.4, 120, ""},                                    // a little past the end
        {std::nullopt, 120, ""},                             // the encoder never said
        {10.0, 0, ""},                                       // no duration to measure against
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.endedAt.value_or(-1)) + " of " + std::to_string(c.duration));
        EXPECT_EQ(encoding::shortSourceWarning(c.endedAt, c.duration), QString::fromUtf8(c.warning));
    }
}

} // namespace
