/*
 * Times one MillisecondClock::now() call per iteration, keeping its result from being optimised
 * away.
 */
#include "platform/MillisecondClock.h"

#include <benchmark/benchmark.h>

static void millisecondClockNow (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (MillisecondClock::now());
}
BENCHMARK (millisecondClockNow);
