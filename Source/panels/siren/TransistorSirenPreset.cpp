/*
 * Holds the built-in sounds of the ZB 1 engine and finds them by name. The panel uses a row's
 * position as its menu offset and current index, while the default slots look rows up by name, so
 * both the order and the names matter to other code.
 */
#include "panels/siren/TransistorSirenPreset.h"

// The rows are built once, on the first call, and live until the program ends, so callers may keep
// references to them. The first row doubles as the menu's init sound. Each row lies within the
// ranges of SirenSlot::clamped, so recalling a slot made from one does not alter these values.
// Drive is not a column, because all rows share one constant.
const std::array<TransistorSirenPreset, TransistorSirenPreset::count>& TransistorSirenPreset::table()
{
    // name, route, FREQUENCY, DEPTH, SPEED, CHARGE, FALL, SHAPE, TONE, VOLUME
    static const std::array<TransistorSirenPreset, count> rows {{
        { "CLASSIC WAIL", 2, 250.0f, 17.5f, 1.23f, 100.0f, 440.0f, 0.47f, 4000.0f, 0.7f },
        { "BELLS ONE", 1, 255.0f, 5.9f, 7.2f, 20.0f, 20.0f, 0.47f, 4000.0f, 0.62f },
        { "BELLS TWO", 1, 274.0f, 10.3f, 7.2f, 20.0f, 20.0f, 0.47f, 4000.0f, 0.62f },
        { "BELLS THREE", 1, 314.0f, 16.4f, 7.2f, 20.0f, 20.0f, 0.47f, 4200.0f, 0.6f },
        { "SIREN ALARM", 1, 255.0f, 5.9f, 1.45f, 30.0f, 30.0f, 0.47f, 4000.0f, 0.65f },
        { "ALARM FAST", 1, 255.0f, 5.9f, 3.3f, 25.0f, 25.0f, 0.47f, 4000.0f, 0.65f },
        { "DEEP ALARM", 2, 75.0f, 6.5f, 1.46f, 80.0f, 300.0f, 0.47f, 3200.0f, 0.72f },
        { "DEEP PULSER", 1, 92.0f, 0.0f, 3.2f, 10.0f, 10.0f, 0.97f, 3200.0f, 0.72f },
        { "DOT HI", 1, 560.0f, 0.0f, 7.2f, 15.0f, 15.0f, 0.48f, 4600.0f, 0.58f },
        { "DOT MID", 1, 249.0f, 0.0f, 7.2f, 15.0f, 15.0f, 0.48f, 4000.0f, 0.65f },
        { "DOT LOW", 1, 114.0f, 0.0f, 7.2f, 15.0f, 15.0f, 0.44f, 3400.0f, 0.72f },
        { "DIVE", 2, 44.0f, 18.7f, 0.05f, 200.0f, 10400.0f, 0.47f, 3400.0f, 0.7f },
        { "DIP N RISE", 2, 50.0f, 43.5f, 0.05f, 3000.0f, 6000.0f, 0.47f, 3800.0f, 0.66f },
        { "DUB RAY ONE", 0, 183.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 3600.0f, 0.7f },
        { "DUB RAY TWO", 0, 405.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 4000.0f, 0.66f },
        { "SPECTRE TRAIN", 2, 346.0f, 7.2f, 1.5f, 90.0f, 320.0f, 0.47f, 4000.0f, 0.64f },
        { "SPECTRE LOW", 2, 158.0f, 6.8f, 1.47f, 110.0f, 300.0f, 0.47f, 3500.0f, 0.7f },
        { "SKY RISER", 2, 790.0f, 17.1f, 0.05f, 5000.0f, 3000.0f, 0.47f, 4800.0f, 0.55f },
        { "GROUND RISER", 2, 42.0f, 35.5f, 0.05f, 3500.0f, 3000.0f, 0.47f, 3600.0f, 0.68f },
        { "RED CANNON", 1, 86.0f, 0.0f, 7.2f, 10.0f, 10.0f, 0.95f, 3200.0f, 0.72f },
        { "RAY BLASTER", 2, 155.0f, 4.6f, 3.3f, 40.0f, 100.0f, 0.47f, 3600.0f, 0.68f },
        { "RAY BLASTER 2", 2, 331.0f, 5.7f, 3.25f, 45.0f, 110.0f, 0.47f, 4000.0f, 0.64f },
        { "PULSE WAVE HI", 2, 248.0f, 11.8f, 1.5f, 90.0f, 320.0f, 0.47f, 4000.0f, 0.66f },
        { "PULSE WAVE", 2, 116.0f, 11.1f, 1.47f, 90.0f, 320.0f, 0.47f, 3400.0f, 0.7f },
        { "PURE TONE HI", 0, 311.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 4000.0f, 0.66f },
        { "PURE TONE LOW", 0, 254.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 3800.0f, 0.68f },
        { "PURE TONE MID", 0, 272.0f, 0.0f, 0.55f, 100.0f, 300.0f, 0.47f, 3900.0f, 0.67f },
    }};
    return rows;
}

// Compares the whole name with case, so "classic wail" is not found. The first match wins.
int TransistorSirenPreset::indexOf (const juce::String& name)
{
    for (int i = 0; i < count; ++i)
        if (name == table()[(size_t) i].name)
            return i;

    // Callers that use the result as an index must be sure the name exists, since -1 is no valid
    // position.
    return -1;
}
