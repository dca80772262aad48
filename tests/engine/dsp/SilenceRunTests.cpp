/*
 * Feeds two-channel blocks to a `SilenceRun` and checks how many silent frames it holds
 * afterwards. A sample other than zero in either channel ends the run, so just the frames after
 * the last such sample count, while a block silent throughout adds its whole length.
 * `markSilentFor` gives the run a past before the block comes.
 */
#include "engine/dsp/SilenceRun.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST (SilenceRun, CountsTheSilentFramesAtTheEndOfEveryChannelAcrossBlocks)
{
    // A value at several places around the scan's chunks of 16, on one channel or the other.
    struct Case { int length; int at; int channel; float value; std::int64_t run; };
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto tiny = std::numeric_limits<float>::denorm_min();

    // The run expected after a sound at `at` is length - 1 - at: 512 - 1 - 495 = 16.
    for (auto c : { Case { 512, -1, 0, 0.0f, 1512 },     // silent: the 1000 frames before count too
                    Case { 512, 511, 1, 0.5f, 0 },
                    Case { 512, 496, 0, 0.5f, 15 },
                    Case { 512, 495, 1, 0.5f, 16 },
                    Case { 512, 0, 0, tiny, 511 },
                    Case { 512, 300, 1, nan, 211 },
                    Case { 512, 200, 0, -0.0f, 1512 },   // a negative zero sounds as silence
                    Case { 37, 3, 1, -1.0f, 33 },
                    Case { 7, 2, 0, 1.0f, 4 },
                    Case { 0, -1, 0, 0.0f, 1000 } })
    {
        SCOPED_TRACE (testing::Message() << c.length << " at " << c.at);
        SilenceRun run;
        run.markSilentFor (1000);

        std::vector<float> left ((size_t) c.length, 0.0f), right ((size_t) c.length, 0.0f);

        if (c.at >= 0)
            (c.channel == 0 ? left : right)[(size_t) c.at] = c.value;

        const float* channels[] { left.data(), right.data() };
        // `add` returns true when the whole block was silent, which an empty block is too: 1000 +
        // 0.
        EXPECT_EQ (run.add (channels, 2, c.length), c.run == 1000 + c.length);
        EXPECT_EQ (run.frames(), c.run);
        EXPECT_TRUE (run.covers (c.run));
        EXPECT_FALSE (run.covers (c.run + 1));
    }
}

TEST (SilenceRun, AMissingChannelCountsAsSilentAndTheRunNeverOverflows)
{
    SilenceRun run;
    std::vector<float> left (64, 0.0f);
    const float* channels[] { left.data(), nullptr };

    EXPECT_TRUE (run.add (channels, 2, 64));
    EXPECT_EQ (run.frames(), 64);

    // Adding 64 to this count would overflow; the bound below leaves the exact ceiling open.
    run.markSilentFor (std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE (run.add (channels, 2, 64));
    EXPECT_GT (run.frames(), std::int64_t (1) << 59);

    run.markSignal();
    EXPECT_FALSE (run.covers (1));
}
