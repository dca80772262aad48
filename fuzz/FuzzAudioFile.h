#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unistd.h>

/** The fuzzer's bytes as an audio file of one of the kinds the program opens: the first byte picks
    the extension, the rest are the file, written into the fuzzer's own HOME. */
namespace FuzzAudioFile
{
    // The first eight as the seeds were made for; the names the same formats also go by after them.
    inline const char* const extensions[] = { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".mp4",
                                              ".aac", ".w64", ".aifc", ".oga", ".m4b", ".mp2", ".mov", ".wave" };

    /** The file, or no file when there are no bytes or they could not be written. */
    inline juce::File write (const uint8_t* data, size_t size, const char* name)
    {
        static const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                       .getChildFile ("fuzz-" + juce::String ((int) ::getpid()));

        if (size == 0 || ! folder.createDirectory())
            return {};

        const auto file = folder.getChildFile (juce::String (name) + extensions[data[0] % std::size (extensions)]);
        return file.replaceWithData (data + 1, size - 1) ? file : juce::File();
    }
}
