#include "engine/SessionRecorder.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    juce::File benchFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zembrax_bench_recorder");
        folder.createDirectory();
        return folder;
    }

    juce::AudioBuffer<float> sineBlock (int numFrames)
    {
        juce::AudioBuffer<float> block (2, numFrames);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numFrames; ++i)
                block.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + ch * 7)));

        return block;
    }
}

// What the audio thread pays per 512-frame block. The take is restarted well before the FIFO
// could fill, so every timed push copies its frames rather than counting them as dropped.
static void sessionRecorderPushBlock (benchmark::State& state)
{
    const auto file = benchFolder().getChildFile ("push.wav");
    const auto block = sineBlock (blockSize);
    const int pushesPerTake = (int) (SessionRecorder::fifoSeconds * rate / blockSize) / 2;

    SessionRecorder recorder;
    recorder.start (file, rate);
    int pushes = 0;

    for (auto _ : state)
    {
        recorder.pushAudio (block.getArrayOfReadPointers(), blockSize);

        if (++pushes == pushesPerTake)
        {
            state.PauseTiming();
            recorder.stop();
            recorder.start (file, rate);
            pushes = 0;
            state.ResumeTiming();
        }
    }

    recorder.stop();

    if (recorder.droppedFrames() > 0)
        state.SkipWithError ("frames were dropped");

    file.deleteFile();
}
BENCHMARK (sessionRecorderPushBlock);

// How fast the writer turns queued audio into a 24-bit file: eight seconds queued, then the stop
// that drains and closes the file. Reported as bytes of 24-bit sample data per second.
static void sessionRecorderWriterThroughput (benchmark::State& state)
{
    const auto file = benchFolder().getChildFile ("throughput.wav");
    const auto block = sineBlock (blockSize);
    const int blocks = (int) (8.0 * rate / blockSize);
    juce::int64 frames = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        SessionRecorder recorder;
        recorder.start (file, rate);
        state.ResumeTiming();

        for (int i = 0; i < blocks; ++i)
            recorder.pushAudio (block.getArrayOfReadPointers(), blockSize);

        recorder.stop();
        frames += recorder.framesTotal();
    }

    state.SetBytesProcessed (frames * 6);
    file.deleteFile();
}
BENCHMARK (sessionRecorderWriterThroughput)->Unit (benchmark::kMillisecond)->UseRealTime();
