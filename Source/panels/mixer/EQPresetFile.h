#pragma once

#include "panels/mixer/EQPresets.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

/** One ".eqpreset" file: either the graphic gains or the parametric bands, never both.

    Reading is forgiving, as such files always were: the root's name is not checked, missing
    attributes take their defaults and text that is no number reads as 0. What is read is clamped
    into the controls' ranges, and a value that is not a finite number ("nan", "inf") takes the
    default, so a file can never put an extreme or broken value into the equaliser. */
struct EQPresetFile
{
    struct Band
    {
        float gainDb = 0.0f;
        std::optional<float> freqHz;    ///< none: the file leaves the frequency to the reader's default
        float q = EQPresets::defaultQ;
        bool enabled = true;
    };

    bool graphic = false;
    std::array<float, EQPresets::numGraphicBands> graphicGainDb {};
    std::array<Band, EQPresets::numBands> bands;

    /** Any element: "mode" = "graphic" selects the graphic gains, anything else the bands. */
    static EQPresetFile fromXml (const juce::XmlElement& root);

    /** None when the bytes or the file are not well-formed XML (or the file cannot be read). */
    static std::optional<EQPresetFile> parseBytes (const void* data, size_t size);
    static std::optional<EQPresetFile> read (const juce::File& file);

    /** The "EQPreset" element: "mode" first, then "g0".."g30", or per band "gain", "freq", "q", "en". */
    std::unique_ptr<juce::XmlElement> toXml() const;

    /** Written through a temporary file; false, with any old file kept, when it fails. */
    bool write (const juce::File& file) const;
};
