#pragma once

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

/** How a rest comparison cuts its samples: the block lengths, taken in turn, over `total`
    samples, with the block that reaches `signalAgain` cut short so that the returning sound's
    first sample ends it (the case a rest that wakes a block late would get wrong). */
struct RestBlockPlan
{
    std::vector<int> blocks;
    int signalAgain;
    int total;
};

/** Feeds a processor that may rest and its twin that never does through the same blocks, each
    block under an allocation guard, and checks as it goes that the resting one is awake for every
    block with sound in it and that the full one never rests. `beforeBlock (start, n)` makes the
    changes due in a block, `processBlock (processor, index, start, n)` runs one of the two
    (index 0 the resting one, 1 the full one) and `afterBlock (start, n)` adds the test's own
    checks. Returns whether the resting one was resting when the silence ended; a fatal failure
    ends the run, so callers wrap it in ASSERT_NO_FATAL_FAILURE. */
template <typename Processor, typename BeforeBlock, typename ProcessBlock, typename AfterBlock>
bool compareRestWithFullPath (Processor& resting, Processor& full, const RestBlockPlan& plan,
                              BeforeBlock&& beforeBlock, ProcessBlock&& processBlock, AfterBlock&& afterBlock,
                              const char* wakeMessage = "a block with sound in it takes the full path")
{
    bool restedBeforeTheSound = false;

    for (int start = 0, b = 0; start < plan.total; ++b)
    {
        auto n = std::min (plan.blocks[(size_t) b % plan.blocks.size()], plan.total - start);

        if (start < plan.signalAgain && start + n > plan.signalAgain)
            n = plan.signalAgain + 1 - start;

        beforeBlock (start, n);

        for (int k = 0; k < 2; ++k)
        {
            AllocationGuard guard;
            processBlock (k == 0 ? resting : full, k, start, n);
        }

        if (start + n <= plan.signalAgain)
            restedBeforeTheSound = resting.isResting();
        else
            [&] { ASSERT_FALSE (resting.isResting()) << wakeMessage; }();

        EXPECT_FALSE (full.isResting());
        afterBlock (start, n);

        if (::testing::Test::HasFatalFailure())
            return restedBeforeTheSound;

        start += n;
    }

    return restedBeforeTheSound;
}

/** For tests with nothing to add after a block. */
inline auto noRestChecks() { return [] (int, int) {}; }
