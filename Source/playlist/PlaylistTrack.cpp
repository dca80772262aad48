#include "playlist/PlaylistTrack.h"

juce::String PlaylistTrack::titleFromPath (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    const auto dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

juce::String formatTrackDuration (double seconds)
{
    // A header can claim a length of centuries; the text stays true instead of wrapping an int.
    const auto whole = std::isfinite (seconds) && seconds > 0.0
                         ? (juce::int64) juce::jmin (seconds, 9.0e15)
                         : (juce::int64) 0;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
