/*
 * Turns a preset into XML and back, in a graphic or a parametric form chosen by the "mode"
 * attribute. Reading goes from a file or bytes through XmlReader to fromXml, which clamps what it
 * finds and fills the gaps with defaults; writing goes through toXml to XmlFile. Both directions
 * build attribute names with indexed, so a change to a name must be made on both sides.
 */
#include "panels/mixer/EQPresetFile.h"
#include "persistence/XmlValues.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"

#include <cmath>

namespace
{
    const juce::String rootName ("EQPreset");

    // Band and fader numbers start at 0, so indexed ("g", 5) gives "g5", the sixth fader.
    juce::String indexed (const char* name, int index) { return name + juce::String (index); }

    /** The float's shortest decimal as a double, so 0.707f is written "0.707", not "0.7070000171661377". */
    double tidy (float value)
    {
        return XmlValues::leadingNumber (juce::String::formatted ("%.7g", (double) value));
    }

    /** The attribute as a float, or none when it is missing. */
    std::optional<float> number (const juce::XmlElement& e, const juce::String& name)
    {
        // Tested first because unreadable text also gives a number; without this a missing Q would
        // read as 0 and be clamped to 0.1 instead of taking 0.707.
        if (! e.hasAttribute (name))
            return std::nullopt;

        return (float) XmlValues::leadingNumber (e.getStringAttribute (name));
    }
}

EQPresetFile EQPresetFile::fromXml (const juce::XmlElement& root)
{
    EQPresetFile preset;
    // The match is exact, so "Graphic" or a missing attribute reads as parametric.
    preset.graphic = root.getStringAttribute ("mode") == "graphic";

    if (preset.graphic)
    {
        // A missing gain becomes 0 dB, and a stored 20 is clamped to 12.
        for (int i = 0; i < EQPresets::numGraphicBands; ++i)
            preset.graphicGainDb[(size_t) i] = EQPresets::clampGain (number (root, indexed ("g", i)).value_or (0.0f));

        return preset;
    }

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        auto& band = preset.bands[(size_t) b];
        band.gainDb = EQPresets::clampGain (number (root, indexed ("gain", b)).value_or (0.0f));
        band.q = EQPresets::clampQ (number (root, indexed ("q", b)).value_or (EQPresets::defaultQ));
        band.enabled = root.getBoolAttribute (indexed ("en", b), true);

        // A frequency that is no finite number counts as missing, so the reader's default applies.
        if (auto hz = number (root, indexed ("freq", b)); hz && std::isfinite (*hz))
            band.freqHz = EQPresets::clampFrequency (b, *hz, *hz);
    }

    return preset;
}

std::optional<EQPresetFile> EQPresetFile::parseBytes (const void* data, size_t size)
{
    if (auto root = XmlReader::parseBytes (data, size))
        return fromXml (*root);

    return std::nullopt;
}

std::optional<EQPresetFile> EQPresetFile::read (const juce::File& file)
{
    // The size limit is handed to the reader, and a refused file gives no preset at all.
    if (auto root = XmlReader::parseFile (file, XmlReader::maximumSettingsBytes))
        return fromXml (*root);

    return std::nullopt;
}

std::unique_ptr<juce::XmlElement> EQPresetFile::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> (rootName);
    root->setAttribute ("mode", graphic ? "graphic" : "parametric");

    if (graphic)
    {
        for (int i = 0; i < EQPresets::numGraphicBands; ++i)
            root->setAttribute (indexed ("g", i), tidy (graphicGainDb[(size_t) i]));

        return root;
    }

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        root->setAttribute (indexed ("gain", b), tidy (band.gainDb));
        // A band without a frequency is saved with its range's default, so a written file carries
        // a frequency for every band.
        root->setAttribute (indexed ("freq", b), tidy (band.freqHz.value_or (EQPresets::bandRanges[(size_t) b].defaultHz)));
        root->setAttribute (indexed ("q", b), tidy (band.q));
        root->setAttribute (indexed ("en", b), band.enabled ? 1 : 0);
    }

    return root;
}

bool EQPresetFile::write (const juce::File& file) const
{
    return XmlFile::write (file, *toXml());
}
