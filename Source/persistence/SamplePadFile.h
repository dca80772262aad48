#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class SamplePadEngine;

/** "sample_pads.xml": which audio file sits on each of the eight sample pads, so that the pads come
    back at the next start. Only the assignment is kept; volume, pitch and loop travel in sessions.
    The root "ZembraxSamplePads" holds one "Pad" with "index" and "path" per loaded pad. */
namespace SamplePadFile
{
    inline constexpr const char* rootName = "ZembraxSamplePads";

    /** The file in the program's application data folder; the folder is not created here. */
    juce::File getSamplePadsFile();

    /** The document for the pads as they are now. */
    std::unique_ptr<juce::XmlElement> createDocument (const SamplePadEngine& pads);

    /** Loads every pad the document lists with an index 0..7 and an existing file, in document
        order, so a later record for the same pad wins. False for a foreign root. */
    bool applyDocument (SamplePadEngine& pads, const juce::XmlElement& document);

    /** Writes the pads to the file (creating its folder) through a temporary sibling, so the
        file is only replaced by a complete one; a file there that cannot be read or is foreign is
        first kept as "sample_pads.xml.bak". False when that failed; the old file then stays. */
    bool save (const juce::File& file, const SamplePadEngine& pads);

    /** Loads the pads listed in the file; false when it is missing, malformed, foreign or not a
        regular file. But for a missing file, `error` then says why. */
    bool load (const juce::File& file, SamplePadEngine& pads, juce::String* error = nullptr);
}
