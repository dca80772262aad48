// Any bytes as a pad's file (the first byte picks the extension): a load either fills the pad with
// a sample within the memory bound or returns false and leaves the pad as it was.
#include "engine/SamplePadEngine.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    static const char* const extensions[] = { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".mp4" };
    static SamplePadEngine pads;
    static const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("pads-" + juce::String ((int) ::getpid()));
    folder.createDirectory();

    const auto file = folder.getChildFile (juce::String ("pad") + extensions[data[0] % 8]);
    if (! file.replaceWithData (data + 1, size - 1))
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
