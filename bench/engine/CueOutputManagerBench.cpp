/*
 * Times a cue block's hand-over and its playback back to back on one thread, so the figure covers
 * both sides' work without contention between them.
 */
#include "engine/CueOutputManager.h"

#include <benchmark/benchmark.h>

#include <vector>

/** The main side hands over one 512-sample cue block and the cue device plays it. */
static void cueHandOverAndPlay (benchmark::State& state)
{
    constexpr int blockSize = 512;
    CueOutputManager cue;
    cue.setBufferSize (CueOutputManager::blocksPerSlot * blockSize);

    std::vector<float> left (blockSize, 0.25f), right (blockSize, -0.25f);
    juce::AudioBuffer<float> outputs (2, blockSize);

    for (auto _ : state)
    {
        cue.handOver (left.data(), right.data(), blockSize);
        cue.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, blockSize, {});
        benchmark::DoNotOptimize (outputs.getReadPointer (1));
    }
    // Counts frames, not samples per channel: each iteration adds 512 although two channels are
    // played.
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (cueHandOverAndPlay);
