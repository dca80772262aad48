#pragma once

#include "panels/siren/SirenSlot.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class AudioEngine;

/** A session document (".zbx"): the whole console in one XML file under the root
    "ZembraxSession". This is its engine part: the processors, inputs, pads, decks and cue routing.
    The console adds its own sections to the same document after these.

    The document is built and applied as an element, so that a caller can add its own sections
    before writing the file once, and apply a file it parsed once. Applying changes the running
    engine in place, section by section, while the audio thread keeps rendering. */
namespace SessionFile
{
    inline constexpr const char* rootName = "ZembraxSession";
    /** Accepted when reading, never written. */
    inline constexpr const char* presetRootName = "ZembraxPreset";

    /** A new document holding the engine's current values. */
    std::unique_ptr<juce::XmlElement> createEngineDocument (AudioEngine& engine);

    /** Applies the engine sections found in the document; missing sections leave their part of the
        engine alone. False, with nothing changed, when the root is not a session's (names are
        compared exactly). Deck and pad files are loaded at once, on the calling thread. */
    bool applyEngineDocument (AudioEngine& engine, const juce::XmlElement& document);

    /** The parsed document, or null when the file is missing, a folder, not well-formed or foreign. */
    std::unique_ptr<juce::XmlElement> read (const juce::File& file);

    /** Writes the document over the file through a temporary sibling; false when that failed, in
        which case the old file is left as it was. */
    bool write (const juce::File& file, const juce::XmlElement& document);

    //==============================================================================================
    // The console part: what lives outside the engine, after the engine's sections, in the order
    // "DeckSlots", "Playlist", "VinylSettings".

    struct PlaylistRow
    {
        juce::String path;
        bool played = false;
        /** Nothing was found at the path when the session was read, or since. The row is kept and
            written again, so that a drive not plugged in yet, or pulled mid-show, loses no part
            of the list. */
        bool missing = false;
    };

    struct PlaylistPart
    {
        bool autoPlay = false;
        bool autoSiren = true;
        std::vector<PlaylistRow> rows;
    };

    struct VinylSettings
    {
        bool stopMode = false;
        int stopSpeed = 1;          ///< 0 slow, 1 medium, 2 fast; other values brake as medium
        bool stopDelayOn = true;
        bool rewindDelayOn = true;
        int radioStation = 0;       ///< 0..2
        bool filterStep1 = false, filterStep2 = false;
    };

    /** What the console writes: the siren's four slots (an empty one is left out), the playlist
        when the console has one, and the vinyl and radio settings. */
    struct ConsolePart
    {
        std::array<SirenSlot, 4> slots;
        std::optional<PlaylistPart> playlist;
        VinylSettings vinyl;
    };

    /** What a file gave: the slots it fills, its playlist rows (in file order, duplicates kept)
        whose files exist or are not found at all (marked missing; a path naming a folder, FIFO or
        device is dropped), and its vinyl settings; each absent when the file lacks its section. */
    struct ConsolePartRead
    {
        std::array<std::optional<SirenSlot>, 4> slots;
        std::optional<PlaylistPart> playlist;
        std::optional<VinylSettings> vinyl;
    };

    /** Replaces the console's sections of a document with these. */
    void setConsolePart (juce::XmlElement& document, const ConsolePart& part);

    /** The console's sections of a document. Slot values that are not finite, and slot integers
        outside their choices, take the slot's defaults; the rest is kept within the range of its
        control, so a hand-edited slot cannot reach the siren with a value it never plays. */
    ConsolePartRead readConsolePart (const juce::XmlElement& document);

    inline constexpr const char* mappingsRootName = "ZembraxMidi";

    /** The mappings file beside a session: Night.zbx has Night_midi.xml, Set.late.zbx has
        Set.late_midi.xml, a name without a full stop keeps all of it. A name too long to take
        "_midi.xml" within a folder entry's 255 bytes is cut for the sidecar and marked with the
        whole name's fingerprint (XmlFile::nameToFit), so that the session still saves with its
        mappings and two sessions alike up to the cut never share a sidecar. */
    juce::File sidecarFor (const juce::File& session);

    /** The sidecar's root, or null when it is missing, a folder, malformed or foreign. */
    std::unique_ptr<juce::XmlElement> readSidecar (const juce::File& sidecar);
}
