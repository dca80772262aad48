#include "engine/InputCaptureManager.h"

#include <benchmark/benchmark.h>

#include <vector>

/** One 512-sample block from an 8-input device, then the main side's reads of it: the stereo
    pair of a line input and the mic channel. */
static void inputCaptureBlockAndReads (benchmark::State& state)
{
    constexpr int blockSize = 512;
    InputCaptureManager capture;
    capture.setBufferSize (InputCaptureManager::blocksPerSlot * blockSize);

    juce::AudioBuffer<float> inputs (8, blockSize);
    for (int ch = 0; ch < 8; ++ch)
        juce::FloatVectorOperations::fill (inputs.getWritePointer (ch), 0.1f * (float) ch, blockSize);

    std::vector<float> left (blockSize), right (blockSize), mic (blockSize);

    for (auto _ : state)
    {
        capture.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 8, nullptr, 0, blockSize, {});
        capture.readStereo (left.data(), right.data(), blockSize);
        capture.readChannel (4, mic.data(), blockSize);
        benchmark::DoNotOptimize (mic.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (inputCaptureBlockAndReads);
