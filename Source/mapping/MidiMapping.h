#pragma once

#include <juce_core/juce_core.h>

/** How a mapping drives its target, stored as an int. Any negative value behaves as Auto and any
    value above Latch as Direct, so modes from newer or hand-edited files still do something. */
namespace MidiMappingMode
{
    constexpr int Auto = -1;
    constexpr int Toggle = 0;
    constexpr int Hold = 1;
    constexpr int Direct = 2;
    constexpr int Trigger = 3;
    constexpr int Relative = 4;
    constexpr int Latch = 5;
}

/** One entry of the MIDI mapping table: a controller (0..127) or a note (128 + note) on one
    channel (0..15, or -1 for any channel) driving one target id. */
struct MidiMapping
{
    static constexpr int anyChannel = -1;
    static constexpr int noteOffset = 128;

    /** The table key: any-channel mappings sort first, then channel 1, channel 2 and so on. */
    static constexpr int keyFor (int number, int channel) noexcept  { return number + 256 * (channel + 1); }

    int key() const noexcept      { return keyFor (cc, ch); }
    bool isNote() const noexcept  { return cc >= noteOffset; }

    // Stored fields: these are saved and edited.
    int ch = anyChannel;
    int cc = 0;
    juce::String param;
    int mode = MidiMappingMode::Auto;
    bool inv = false;
    float rmin = 0.0f;
    float rmax = 1.0f;
    float sval = 1.0f;                  ///< the value a Trigger sends
    bool st = false;                    ///< soft takeover

    // Runtime state, never saved; cleared whenever a mapping is created, learned or read.
    bool takeoverEngaged = false;
    bool hasPreviousValue = false;
    float previousValue = 0.0f;         ///< last value computed from the controller with soft takeover
    float lastSentValue = 0.0f;         ///< last value sent to the target while engaged
    float lastReadBackValue = 0.0f;     ///< what the target's getter reported right after that send
    bool hasPreviousPress = false;
    bool previousPressed = false;
};
