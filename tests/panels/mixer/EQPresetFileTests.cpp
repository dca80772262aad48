/*
 * Checks the factory tables against the control ranges, and the reading and writing of preset
 * files. Bytes become an EQPresetFile with clamped or default settings, or no value at all if they
 * are not XML; toXml builds the attributes, write puts them on disk and read brings them back. A
 * file holds the settings of one mode, so the round trip is made once for each. No panel or
 * processor is involved.
 */
#include "panels/mixer/EQPresetFile.h"
#include "panels/mixer/EQPresets.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Parses text that is expected to be valid. If it is not, the failure is recorded and a
    // default preset returned, so the caller can go on without reading an empty optional.
    EQPresetFile parse (const juce::String& xml)
    {
        // The string is kept in a variable because parseBytes gets a bare pointer into it, which
        // must stay valid during the call.
        const auto utf8 = xml.toStdString();
        auto preset = EQPresetFile::parseBytes (utf8.data(), utf8.size());
        EXPECT_TRUE (preset.has_value()) << xml;
        return preset.value_or (EQPresetFile {});
    }
}

TEST (EQPresets, FactoryRowsStayInsideTheControlRanges)
{
    for (auto& row : EQPresets::parametricRows)
    {
        for (int b = 0; b < EQPresets::numBands; ++b)
        {
            const auto& s = row.bands[(size_t) b];
            // Frequency limits differ from band to band, while gain and Q share one range. Gain is
            // compared by magnitude, so one limit covers both cuts and boosts.
            const auto& range = EQPresets::bandRanges[(size_t) b];
            EXPECT_GE (s.freqHz, range.lowHz) << row.name << " band " << b;
            EXPECT_LE (s.freqHz, range.highHz) << row.name << " band " << b;
            EXPECT_LE (std::abs (s.gainDb), EQPresets::maxGainDb) << row.name;
            EXPECT_GE (s.q, EQPresets::minQ) << row.name;
            EXPECT_LE (s.q, EQPresets::maxQ) << row.name;
        }
    }

    for (auto& row : EQPresets::graphicRows)
        for (auto gain : row.gainDb)
            EXPECT_LE (std::abs (gain), EQPresets::maxGainDb) << row.name;

    // Rows are applied by index, so these checks pin names and values to their positions;
    // inserting or reordering a row would make an index mean another preset.
    EXPECT_STREQ (EQPresets::parametricRows[1].name, "Soundsystem Master");
    EXPECT_STREQ (EQPresets::parametricRows[13].name, "Crystal Top");
    EXPECT_STREQ (EQPresets::graphicRows[15].name, "Late Night Mellow");
    EXPECT_EQ (EQPresets::graphicRows[15].gainDb[30], 1.0f);
    EXPECT_EQ (EQPresets::parametricRows[12].bands[7].gainDb, -12.0f);
}

TEST (EQPresetFile, ValuesAreClampedAndBrokenNumbersTakeTheDefaults)
{
    // The frequency is optional because a missing or broken one has no default here: it stays
    // empty, and the panel then keeps its knob's value. Gain falls back to 0, Q to 0.707 and
    // enabled to true.
    struct Case { const char* attributes; int band; float gain; std::optional<float> freq; float q; bool enabled; };

    // Bands 6 and 7 show the two frequency limits: 1 Hz rises to 4500 and 99999 falls to 20000.
    // NaN needs its own handling, because it compares false with both limits and could slip
    // through a clamp.
    const Case cases[] {
        { "q0=\"0\"",                     0, 0.0f,   std::nullopt, 0.1f,   true },
        { "gain1=\"-200\"",               1, -12.0f, std::nullopt, 0.707f, true },
        { "gain2=\"nan\"",                2, 0.0f,   std::nullopt, 0.707f, true },
        { "gain2=\"inf\" q2=\"-inf\"",    2, 0.0f,   std::nullopt, 0.707f, true },
        { "gain3=\"abc\" q3=\"nan\"",     3, 0.0f,   std::nullopt, 0.707f, true },
        { "gain4=\"7.5\" q4=\"50\"",      4, 7.5f,   std::nullopt, 10.0f,  true },
        { "freq5=\"nan\"",                5, 0.0f,   std::nullopt, 0.707f, true },
        { "freq6=\"1\" en6=\"0\"",        6, 0.0f,   4500.0f,      0.707f, false },
        { "freq7=\"99999\" en7=\"1\"",    7, 0.0f,   20000.0f,     0.707f, true },
        { "freq3=\"180\"",                3, 0.0f,   180.0f,       0.707f, true },
    };

    for (auto& c : cases)
    {
        const auto preset = parse (juce::String ("<EQPreset mode=\"parametric\" ") + c.attributes + "/>");
        const auto& band = preset.bands[(size_t) c.band];

        EXPECT_FALSE (preset.graphic) << c.attributes;
        EXPECT_EQ (band.gainDb, c.gain) << c.attributes;
        // An empty optional equals only nullopt, so this checks both the value and whether there
        // is one.
        EXPECT_EQ (band.freqHz, c.freq) << c.attributes;
        EXPECT_FLOAT_EQ (band.q, c.q) << c.attributes;
        EXPECT_EQ (band.enabled, c.enabled) << c.attributes;
    }

    // In graphic mode, 99 is clamped to 12, while a broken g6 and the absent g1 both read as 0.
    const auto graphic = parse ("<Whatever mode=\"graphic\" g0=\"3\" g5=\"99\" g6=\"nan\" g30=\"-4.5\"/>");
    EXPECT_TRUE (graphic.graphic) << "the root's name is not checked";
    EXPECT_EQ (graphic.graphicGainDb[0], 3.0f);
    EXPECT_EQ (graphic.graphicGainDb[5], 12.0f);
    EXPECT_EQ (graphic.graphicGainDb[6], 0.0f);
    EXPECT_EQ (graphic.graphicGainDb[30], -4.5f);
    EXPECT_EQ (graphic.graphicGainDb[1], 0.0f);

    EXPECT_FALSE (parse ("<EQPreset mode=\"Graphic\" g0=\"3\"/>").graphic) << "the mode is compared exactly";
}

TEST (EQPresetFile, WhatIsNotXmlReadsAsNothing)
{
    for (const char* text : { "", "<EQPreset mode=\"graphic\"", "mode=graphic", "<a></b>" })
    {
        // The length is passed separately, so the empty text is a valid buffer of zero bytes.
        const std::string bytes (text);
        EXPECT_FALSE (EQPresetFile::parseBytes (bytes.data(), bytes.size()).has_value()) << text;
    }

    const auto folder = TestEnvironment::makeTempFolder ("eqpreset");
    EXPECT_FALSE (EQPresetFile::read (folder.getChildFile ("missing.eqpreset")).has_value());
    EXPECT_FALSE (EQPresetFile::read (folder).has_value()) << "a folder";
}

TEST (EQPresetFile, WritesOnlyTheSettingsOfItsModeAndReadsThemBack)
{
    const auto folder = TestEnvironment::makeTempFolder ("eqpreset");

    EQPresetFile graphic;
    graphic.graphic = true;
    graphic.graphicGainDb[4] = 3.5f;
    // A parametric gain is set on a graphic preset on purpose; it must not turn up in the file.
    graphic.bands[0].gainDb = 6.0f;

    const auto graphicFile = folder.getChildFile ("g.eqpreset");
    ASSERT_TRUE (graphic.write (graphicFile));

    const auto graphicXml = graphic.toXml();
    // The mode and 31 gains make 32 attributes, so the last one, at index 31, is g30.
    ASSERT_EQ (graphicXml->getNumAttributes(), 32);
    EXPECT_EQ (graphicXml->getAttributeName (0), "mode");
    EXPECT_EQ (graphicXml->getAttributeName (31), "g30");
    EXPECT_EQ (graphicXml->getStringAttribute ("g4"), "3.5");
    EXPECT_EQ (graphicXml->getStringAttribute ("g0"), "0.0");

    const auto text = graphicFile.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    EXPECT_TRUE (text.contains ("<EQPreset")) << text;
    EXPECT_TRUE (text.contains ("\r\n")) << text;
    EXPECT_FALSE (text.contains ("gain0")) << "a graphic file holds no parametric settings";

    const auto readGraphic = EQPresetFile::read (graphicFile);
    ASSERT_TRUE (readGraphic.has_value());
    EXPECT_TRUE (readGraphic->graphic);
    EXPECT_EQ (readGraphic->graphicGainDb, graphic.graphicGainDb);

    EQPresetFile parametric;
    // Gains run from -3 to 4 dB, Q from 0.7 to 1.4, and band 2 alone is disabled, so settings
    // stored under the wrong band would not match.
    for (int b = 0; b < EQPresets::numBands; ++b)
        parametric.bands[(size_t) b] = { (float) b - 3.0f, EQPresets::bandRanges[(size_t) b].defaultHz, 0.7f + 0.1f * (float) b, b != 2 };

    const auto parametricXml = parametric.toXml();
    ASSERT_EQ (parametricXml->getNumAttributes(), 1 + 4 * EQPresets::numBands);
    const char* firstNames[] { "mode", "gain0", "freq0", "q0", "en0", "gain1" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (parametricXml->getAttributeName (i), firstNames[i]);

    EXPECT_EQ (parametricXml->getStringAttribute ("mode"), "parametric");
    EXPECT_EQ (parametricXml->getStringAttribute ("freq3"), "220.0");
    // Widened to a double, 0.7f is about 0.699999988, so a text made from the double could show
    // those extra digits.
    EXPECT_EQ (parametricXml->getStringAttribute ("q0"), "0.7") << "floats are written at their own precision";
    EXPECT_EQ (parametricXml->getStringAttribute ("en2"), "0");

    const auto parametricFile = folder.getChildFile ("p.eqpreset");
    ASSERT_TRUE (parametric.write (parametricFile));
    const auto readParametric = EQPresetFile::read (parametricFile);
    ASSERT_TRUE (readParametric.has_value());

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        const auto& expected = parametric.bands[(size_t) b];
        const auto& got = readParametric->bands[(size_t) b];
        EXPECT_EQ (got.gainDb, expected.gainDb);
        EXPECT_EQ (got.freqHz, expected.freqHz);
        // Q is compared with a tolerance of a few units in the last place, because sums such as
        // 0.7f + 0.3f are rounded; the gains are whole numbers and must match exactly.
        EXPECT_FLOAT_EQ (got.q, expected.q);
        EXPECT_EQ (got.enabled, expected.enabled);
    }
}
