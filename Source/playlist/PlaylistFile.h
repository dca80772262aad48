#pragma once

#include "playlist/PlaylistTrack.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The ".zbxpl" playlist file: for each row its path and the detected tempo and key, so a loaded
    list needs no new analysis for rows that already have a tempo. */
namespace PlaylistFile
{
    inline constexpr const char* extension = ".zbxpl";
    inline constexpr const char* rootName = "ZembraxPlaylist";

    /** One "Track" as read. A tempo that is not finite, not above 0 or above 999 reads as 0 (no
        tempo, so the file is analysed again); a key index outside 0..23 reads as 0. */
    struct Entry
    {
        juce::String path;
        float bpm = 0.0f;
        juce::String key;
        int keyIndex = 0;
    };

    /** The document for the rows, in their order. */
    juce::XmlElement toXml (const std::vector<PlaylistTrack>& tracks);

    /** The entries with a non-empty path, in document order; nothing when the root is not exactly
        "ZembraxPlaylist". */
    std::optional<std::vector<Entry>> entriesOf (const juce::XmlElement& root);

    /** Parses the bytes through the program's XML reader; nothing when they are not a playlist. */
    std::optional<std::vector<Entry>> parse (const void* data, size_t size);

    /** Nothing for a missing, unreadable, malformed or foreign file. */
    std::optional<std::vector<Entry>> read (const juce::File& file);

    /** The chosen name with its extension made ".zbxpl"; a name already ending in it, in any
        letter case, stays as typed. */
    juce::File withPlaylistExtension (const juce::File& chosen);

    /** Replaces the file through a temporary sibling; false, with the old file kept, on failure. */
    bool write (const juce::File& target, const std::vector<PlaylistTrack>& tracks);
}
