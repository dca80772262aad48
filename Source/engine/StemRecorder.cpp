#include "engine/StemRecorder.h"

namespace
{
    const char* const stemSuffixes[] = { "_Master", "_Mic", "_LineIn" };
}

StemRecorder::~StemRecorder()
{
    stop();
}

juce::File StemRecorder::stemFile (const juce::File& path, const juce::String& suffix)
{
    return path.getSiblingFile (path.getFileNameWithoutExtension() + suffix + ".wav");
}

bool StemRecorder::start (const juce::File& path, double sampleRate)
{
    whyStartFailed = {};

    if (anyRecording())
        return false;

    for (size_t i = 0; i < recorders.size(); ++i)
    {
        if (! recorders[i].start (stemFile (path, stemSuffixes[i]), sampleRate))
        {
            whyStartFailed = recorders[i].startFailure();
            stop();

            // The stems begun before it hold no block yet: a take that never began leaves no file.
            for (size_t begun = 0; begun < i; ++begun)
                for (const auto& file : recorders[begun].filesWritten())
                    file.deleteFile();

            return false;
        }
    }

    // Opening the files takes a while; no stem takes a block before the last one is ready.
    taking.store (true);
    return true;
}

void StemRecorder::stop()
{
    // No stem takes another block once this returns from the wait, so all three end together.
    taking.store (false);
    waitForPushesToFinish();

    for (auto& recorder : recorders)
        recorder.stop();
}

void StemRecorder::pushAudio (const float* const* master, const float* const* mic, const float* const* lineIn,
                              int numSamples) noexcept
{
    pushesInFlight.fetch_add (1);

    if (taking.load())
    {
        recorders[0].pushAudio (master, numSamples);
        recorders[1].pushAudio (mic, numSamples);
        recorders[2].pushAudio (lineIn, numSamples);
    }

    pushesInFlight.fetch_sub (1);
}

void StemRecorder::waitForPushesToFinish() const noexcept
{
    while (pushesInFlight.load() != 0)
        juce::Thread::yield();
}

bool StemRecorder::anyRecording() const noexcept
{
    for (auto& recorder : recorders)
        if (recorder.recording())
            return true;

    return false;
}

juce::int64 StemRecorder::droppedFrames() const noexcept
{
    juce::int64 total = 0;

    for (auto& recorder : recorders)
        total += recorder.droppedFrames();

    return total;
}

bool StemRecorder::writeFailed() const noexcept
{
    for (auto& recorder : recorders)
        if (recorder.writeFailed())
            return true;

    return false;
}
