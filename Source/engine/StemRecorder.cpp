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
    if (anyRecording())
        return false;

    for (size_t i = 0; i < recorders.size(); ++i)
    {
        if (! recorders[i].start (stemFile (path, stemSuffixes[i]), sampleRate))
        {
            stop();
            return false;
        }
    }

    return true;
}

void StemRecorder::stop()
{
    for (auto& recorder : recorders)
        recorder.stop();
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
