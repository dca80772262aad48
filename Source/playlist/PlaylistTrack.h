#pragma once

#include <juce_core/juce_core.h>

/** One row of the playlist: a plain value, copied freely. The analysis fills the tempo and key in
    place; the deck fields follow the decks. */
struct PlaylistTrack
{
    juce::String path;
    juce::String title;
    juce::String durationText;
    juce::String bpmText;
    juce::String key;
    float bpm = 0.0f;               ///< 0 = no tempo
    double durationSeconds = 0.0;
    int keyIndex = 0;               ///< 0..11 major C..B, 12..23 minor
    bool onDeck = false;
    bool playing = false;
    bool played = false;
    int deck = -1;                  ///< 0 deck 1, 1 deck 2, -1 none
    bool paused = false;
    /** A session listed the row but nothing was found at its path: it stays listed and saved,
        shows that it is missing, and a deck refuses it until the file is back. */
    bool missing = false;

    /** The file name without its extension; a leading dot belongs to the name (".wav" stays). */
    static juce::String titleFromPath (const juce::String& path);
};

/** "%d:%02d" of whole minutes (not wrapped at 60) and seconds; negative or non-finite as 0:00, and
    lengths too large for an int still give their true minutes. */
juce::String formatTrackDuration (double seconds);
