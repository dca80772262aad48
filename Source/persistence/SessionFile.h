#pragma once

#include <juce_core/juce_core.h>

#include <memory>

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
}
