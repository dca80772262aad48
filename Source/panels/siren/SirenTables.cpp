/*
 * Converts between knob positions, table entries, frequencies and note names for the siren's
 * displays and presets.
 */
#include "panels/siren/SirenTables.h"

#include <cmath>

namespace SirenTables
{
    double entryAt (const std::array<double, 12>& table, double knobValue)
    {
        // The double is limited before the cast because converting one beyond int's range is
        // undefined. A value of 1e12 becomes 100 and then the last index, 11.
        const auto rounded = std::isfinite (knobValue) ? std::round (knobValue) : 0.0;
        return table[(size_t) juce::jlimit (0, (int) table.size() - 1, (int) juce::jlimit (-1.0, 100.0, rounded))];
    }

    int nearestPosition (const std::array<double, 12>& table, double value)
    {
        int best = 0;

        for (int i = 1; i < (int) table.size(); ++i)
            if (std::abs (table[(size_t) i] - value) < std::abs (table[(size_t) best] - value))
                best = i;

        return best;
    }

    double shownEntry (const std::array<double, 12>& table, double knobValue, double playing)
    {
        const auto entry = entryAt (table, knobValue);
        // Exact comparison works because both sides are entries of the same table. With 277.18 Hz
        // playing, a knob on position 7 shows 277.18, while one on position 6 shows its own 220.
        return std::isfinite (playing) && entry == table[(size_t) nearestPosition (table, playing)] ? playing : entry;
    }

    double snapToNearestNote (double hertz)
    {
        if (! std::isfinite (hertz))
            return hertz;

        const auto note = std::round (12.0 * std::log2 (juce::jmax (hertz, 1.0) / 440.0) + 69.0);
        return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
    }

    juce::String noteName (int midiNote)
    {
        static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        const auto n = juce::jlimit (0, 127, midiNote);
        // For 69, 69 % 12 = 9 picks "A" and 69 / 12 - 1 gives octave 4.
        return juce::String (names[n % 12]) + juce::String (n / 12 - 1);
    }

    juce::String noteNameOfFrequency (double hertz)
    {
        const auto note = 12.0 * std::log2 (juce::jmax (hertz, 1.0) / 440.0) + 69.0;
        return noteName (std::isfinite (note) ? (int) juce::jlimit (0.0, 127.0, std::round (note)) : 0);
    }
}
