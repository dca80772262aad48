#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** The stepped positions of the siren's selector knobs and the note names the siren shows. */
namespace SirenTables
{
    /** PITCH positions 0..11 in Hz. */
    constexpr std::array<double, 12> pitchHz { 82.41, 98.0, 110.0, 139.0, 165.0, 196.0,
                                               220.0, 277.0, 330.0, 392.0, 440.0, 523.25 };

    /** MOD RATE positions 0..11 in Hz. */
    constexpr std::array<double, 12> rateHz { 0.33, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0 };

    /** MOD DEPTH positions 0..24 are that many semitones. */
    constexpr int maxDepthPosition = 24;

    /** The table entry of a knob value: rounded half away from zero and kept within the table. */
    double entryAt (const std::array<double, 12>& table, double knobValue);

    /** The position whose entry is nearest to the value; equal distances go to the lower one. */
    int nearestPosition (const std::array<double, 12>& table, double value);

    /** What a stepped knob's read-out names: the value that plays while the knob stands on the
        step nearest to it, so that a preset between two steps is not shown as the step; else the
        entry of the knob's own step. */
    double shownEntry (const std::array<double, 12>& table, double knobValue, double playing);

    /** The frequency of the equal-tempered note nearest to `hertz` (A = 440 Hz); frequencies
        below 1 Hz count as 1 Hz. A value that is not a finite number is returned as it is. */
    double snapToNearestNote (double hertz);

    /** "A4" for 69: the name and the octave, for a MIDI note 0..127 (others are clamped). */
    juce::String noteName (int midiNote);

    /** The note nearest to a frequency (A = 440 Hz), as text: "A3" for 220 Hz. */
    juce::String noteNameOfFrequency (double hertz);
}
