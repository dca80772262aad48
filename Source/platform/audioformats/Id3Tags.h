#pragma once

#include <juce_core/juce_core.h>

/** The ID3v2 tags that taggers put in front of a file of any format (an MP3 most often, but
    also a FLAC, an Ogg or a WAV file), which every reader passes over to find the file's own
    first bytes. */
namespace Id3Tags
{
    /** Bytes of the ID3v2 tags at the stream's position (several may follow each other); 0 when
        none starts there. Leaves the stream where it was. */
    juce::int64 bytesAt (juce::InputStream& stream);
}
