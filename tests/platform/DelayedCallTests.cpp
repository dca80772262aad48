#include "platform/DelayedCall.h"

#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
}

class DelayedCallTest : public MessageThreadTest
{
};

// With no other timer running, the framework's timer thread sleeps up to 100 ms at a time, and a
// one-shot timer started within such a sleep is charged with the part already slept.
TEST_F (DelayedCallTest, NeverComesBeforeItsDelay)
{
    int calls = 0, expected = 0;
    double worstEarlyMs = -1.0e9;

    for (const auto delayMs : { 1, 20, 50, 90, 150 })
    {
        for (int i = 0; i < 4; ++i, ++expected)
        {
            pumpFor (13 + 17 * i);
            const auto asked = nowMs();
            DelayedCall::after (delayMs, [&, asked, delayMs]
            {
                worstEarlyMs = std::max (worstEarlyMs, delayMs - (nowMs() - asked));
                ++calls;
            });
        }
    }

    ASSERT_TRUE (pumpUntil ([&] { return calls == expected; }, 20000));
    EXPECT_LE (worstEarlyMs, 0.0);
}
