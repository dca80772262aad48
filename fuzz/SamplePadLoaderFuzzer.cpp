// Any bytes as a pad's file (the first byte picks the extension): a load either fills the pad with
// a sample within the memory bound or returns false and leaves the pad as it was.
#include "FuzzAudioFile.h"
#include "engine/SamplePadEngine.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static SamplePadEngine pads;
    const auto file = FuzzAudioFile::write (data, size, "pad");

    if (file == juce::File())
        return 0;

    auto& pad = pads.slots[0];
    const auto pathBefore = pad.path;
    const auto lengthBefore = pad.sample.getNumSamples();

    if (pads.loadPadSample (0, file.getFullPathName()))
    {
        const auto bytes = (size_t) pad.sample.getNumSamples() * (size_t) pad.sample.getNumChannels() * sizeof (float);
        if (! pad.loaded || bytes > SamplePadEngine::maxSampleBytes || pad.path != file.getFullPathName())
            __builtin_trap();
    }
    else if (pad.path != pathBefore || pad.sample.getNumSamples() != lengthBefore)
    {
        __builtin_trap();
    }

    file.deleteFile();
    return 0;
}
