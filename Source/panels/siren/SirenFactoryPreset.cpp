/*
 * Holds the siren's built-in sounds as one constant table and finds a row by its name. The table
 * is built on the first call of table() and shared by all later ones, including the search in
 * indexOf. A row's position is its identity: indexOf returns it, and the bank menu's groups are
 * ranges of it. Inserting, removing or moving a row therefore shifts the index of the rows after
 * it, and those ranges have to follow.
 */
#include "panels/siren/SirenFactoryPreset.h"

const std::array<SirenFactoryPreset, SirenFactoryPreset::count>& SirenFactoryPreset::table()
{
    // name, pitch, rate, depth, tone, glide, mode, wave, tremolo rate and depth, destinations,
    // carries decay and sub, decay, sub, LFO wave
    static const std::array<SirenFactoryPreset, count> rows {{
        { "ROOTS WAIL", 220.0f, 1.5f, 18.0f, 0.4f, 0.15f, 2, 0, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "WARBLE", 139.0f, 3.0f, 24.0f, 0.4f, 0.1f, 2, 0, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "LASER", 110.0f, 12.0f, 42.0f, 1.0f, 0.0f, 4, 2, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "MACHINE GUN", 277.0f, 16.0f, 24.0f, 0.4f, 0.0f, 2, 1, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "UK WAIL", 165.0f, 2.0f, 24.0f, 0.6f, 0.12f, 2, 0, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "HIGH WARBLE", 196.0f, 6.0f, 28.0f, 0.6f, 0.05f, 2, 1, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "BRIGHT", 196.0f, 6.0f, 28.0f, 0.8f, 0.05f, 2, 2, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "DEEP", 150.0f, 0.35f, 24.0f, 0.3f, 0.25f, 2, 3, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "MID", 280.0f, 0.5f, 24.0f, 0.38f, 0.08f, 2, 3, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "SHARP", 190.0f, 0.0f, 0.0f, 0.38f, 0.3f, 1, 3, 3.5f, 1.0f, 1, false, 0.0f, false, -1 },
        { "GATE", 280.0f, 0.0f, 0.0f, 0.38f, 0.28f, 1, 3, 2.5f, 1.0f, 4, false, 0.0f, false, -1 },
        { "DUB", 110.0f, 0.35f, 19.0f, 0.35f, 0.32f, 2, 3, 3.5f, 0.85f, 5, false, 0.0f, false, -1 },
        { "AIR RAID", 180.0f, 0.2f, 0.0f, 0.95f, 0.15f, 2, 3, 0.0f, 0.0f, 1, true, 2.5f, true, -1 },
        { "STEPPERS", 240.0f, 6.0f, 14.0f, 0.5f, 0.03f, 3, 3, 0.0f, 0.0f, 1, true, 1.0f, false, -1 },
        { "WARRIOR", 160.0f, 2.5f, 24.0f, 0.6f, 0.06f, 3, 3, 0.0f, 0.0f, 1, true, 2.0f, true, -1 },
        { "RIDDIM", 300.0f, 3.0f, 12.0f, 0.55f, 0.02f, 6, 3, 0.0f, 0.0f, 1, true, 0.9f, false, -1 },
        { "RINGER", 600.0f, 12.0f, 3.0f, 0.6f, 0.01f, 3, 3, 0.0f, 0.0f, 1, true, 0.5f, false, -1 },
        { "STAB", 500.0f, 1.0f, 12.0f, 0.5f, 0.02f, 4, 3, 0.0f, 0.0f, 1, true, 0.35f, false, -1 },
        { "DUBPLATE", 200.0f, 1.4f, 20.0f, 0.6f, 0.05f, 2, 1, 0.0f, 0.0f, 1, true, 2.0f, false, -1 },
        { "SELECTOR", 220.0f, 0.7f, 24.0f, 0.65f, 0.06f, 5, 3, 0.0f, 0.0f, 1, true, 1.8f, false, -1 },
        { "ALARM", 280.0f, 1.0f, 24.0f, 0.6f, 0.04f, 7, 3, 8.0f, 1.0f, 5, true, 0.8f, false, -1 },
        { "GROWLER", 90.0f, 0.4f, 24.0f, 0.45f, 0.2f, 2, 0, 0.0f, 0.0f, 1, true, 2.5f, true, -1 },
        { "ZAPPER", 620.0f, 3.0f, 18.0f, 0.55f, 0.02f, 4, 3, 0.0f, 0.0f, 1, true, 0.45f, false, -1 },
        { "DEEP WAIL", 198.0f, 1.15f, 8.0f, 0.67f, 0.04f, 2, 0, 0.0f, 0.0f, 1, true, 1.2f, false, 1 },
        { "DEEP SLOW WAIL", 206.0f, 0.37f, 10.0f, 0.69f, 0.06f, 2, 0, 0.0f, 0.0f, 1, true, 1.9f, false, 2 },
        { "DEEP GLISSANDO", 235.0f, 0.21f, 40.0f, 0.78f, 0.1f, 2, 1, 0.0f, 0.0f, 1, true, 3.0f, false, 1 },
        { "DEEP DOTTED WAIL", 188.0f, 0.93f, 8.0f, 0.65f, 0.04f, 2, 0, 0.0f, 0.0f, 5, true, 1.0f, false, 1 },
        { "DEEP SWEEP WIDE", 209.0f, 0.8f, 19.0f, 0.64f, 0.08f, 2, 0, 0.0f, 0.0f, 1, true, 0.9f, false, 2 },
        { "LOW WAIL", 286.0f, 1.04f, 14.0f, 0.69f, 0.05f, 2, 0, 0.0f, 0.0f, 1, true, 1.3f, false, 1 },
        { "LOW WARBLE", 319.0f, 2.28f, 11.0f, 0.72f, 0.03f, 2, 1, 0.0f, 0.0f, 1, true, 1.25f, false, 1 },
        { "LOW MACHINE GUN", 258.0f, 0.3f, 15.0f, 0.69f, 0.05f, 2, 0, 20.0f, 0.72f, 1, true, 3.0f, false, 1 },
        { "MID WAIL", 417.0f, 1.14f, 8.0f, 0.74f, 0.05f, 2, 1, 0.0f, 0.0f, 1, true, 0.8f, false, 1 },
        { "MID WARBLE", 398.0f, 2.58f, 7.0f, 0.74f, 0.03f, 2, 1, 0.0f, 0.0f, 1, true, 0.8f, false, 1 },
        { "MID TWO-TONE", 411.0f, 1.35f, 16.0f, 0.74f, 0.01f, 2, 1, 0.0f, 0.0f, 1, true, 0.7f, false, 3 },
        { "MID TWO-TONE FAST", 411.0f, 3.4f, 16.0f, 0.77f, 0.01f, 2, 1, 0.0f, 0.0f, 1, true, 0.7f, false, 3 },
        { "MID STEPPER", 449.0f, 3.15f, 14.0f, 0.77f, 0.02f, 2, 1, 0.0f, 0.0f, 5, true, 1.1f, false, 1 },
        { "MID DOTTED WAIL", 502.0f, 0.58f, 16.0f, 0.81f, 0.05f, 2, 1, 3.4f, 0.85f, 1, true, 1.2f, false, 1 },
        { "MID TONE", 410.0f, 0.55f, 0.0f, 0.83f, 0.05f, 2, 2, 0.0f, 0.0f, 1, true, 1.3f, false, 0 },
        { "HIGH WAIL", 747.0f, 1.13f, 16.0f, 0.83f, 0.04f, 2, 2, 0.0f, 0.0f, 1, true, 0.65f, false, 1 },
        { "HIGH WARBLE", 530.0f, 4.23f, 15.0f, 0.81f, 0.02f, 2, 1, 0.0f, 0.0f, 1, true, 0.5f, false, 2 },
        { "HIGH TONE", 713.0f, 2.86f, 0.0f, 0.77f, 0.02f, 2, 1, 0.0f, 0.0f, 4, true, 0.4f, false, 3 },
        { "SKY WAIL", 1027.0f, 1.06f, 12.0f, 0.85f, 0.04f, 2, 2, 0.0f, 0.0f, 1, true, 1.3f, false, 1 },
        { "SKY DOTTED BEEP", 2184.0f, 2.18f, 0.0f, 0.91f, 0.01f, 2, 2, 0.0f, 0.0f, 4, true, 0.4f, false, 3 },
        { "SCRAMBLE", 253.0f, 0.42f, 18.0f, 0.5f, 0.05f, 5, 0, 9.0f, 0.55f, 5, true, 0.6f, false, 1 },
        { "CHARGE UP", 390.0f, 2.34f, 6.0f, 0.52f, 0.02f, 5, 0, 0.0f, 0.0f, 1, true, 0.82f, false, 1 },
        { "LASER MG", 538.0f, 14.0f, 22.0f, 0.55f, 0.01f, 4, 0, 0.0f, 0.0f, 1, true, 1.85f, false, 1 },
        { "LASER SWEEP", 361.0f, 6.44f, 16.0f, 0.55f, 0.02f, 4, 0, 0.0f, 0.0f, 1, true, 1.5f, false, 1 },
        { "ZAP SHOT", 361.0f, 6.38f, 16.0f, 0.78f, 0.02f, 4, 1, 0.0f, 0.0f, 1, true, 2.0f, false, 1 },
        { "UK CHARGE", 408.0f, 2.49f, 7.0f, 0.5f, 0.02f, 5, 0, 0.0f, 0.0f, 1, true, 1.3f, false, 1 },
        { "WARM CHARGE", 130.0f, 0.5f, 7.0f, 0.45f, 0.06f, 1, 0, 0.0f, 0.0f, 1, true, 0.9f, true, 1 },
        { "DEEP CHARGE", 90.0f, 0.5f, 12.0f, 0.4f, 0.1f, 1, 0, 0.0f, 0.0f, 1, true, 1.3f, true, 1 },
        { "AIRHORN", 160.0f, 0.5f, 0.0f, 0.5f, 0.05f, 1, 0, 0.0f, 0.0f, 1, true, 2.5f, true, 1 },
        { "SINE LEAD 1", 220.0f, 0.7f, 5.0f, 0.55f, 0.05f, 2, 0, 0.0f, 0.0f, 1, true, 1.3f, false, 1 },
        { "SINE LEAD 2", 330.0f, 1.3f, 7.0f, 0.62f, 0.04f, 2, 0, 0.0f, 0.0f, 1, true, 1.0f, false, 0 },
        { "SQUARE LEAD", 240.0f, 1.0f, 7.0f, 0.5f, 0.03f, 2, 3, 0.0f, 0.0f, 1, true, 1.0f, false, 1 },
        { "MANUAL SINE", 260.0f, 0.5f, 7.0f, 0.55f, 0.05f, 1, 0, 0.0f, 0.0f, 1, true, 1.2f, false, 1 },
        { "LICKSHOT LASER", 300.0f, 7.0f, 20.0f, 0.65f, 0.01f, 4, 1, 0.0f, 0.0f, 1, true, 1.0f, false, 1 },
        { "LICKSHOT MG", 360.0f, 16.0f, 18.0f, 0.6f, 0.01f, 4, 1, 16.0f, 0.8f, 5, true, 0.8f, false, 1 },
        { "WHEEL UP", 280.0f, 5.0f, 12.0f, 0.6f, 0.02f, 5, 0, 0.0f, 0.0f, 1, true, 1.0f, false, 1 },
        { "TWO-TONE 5TH", 300.0f, 2.0f, 7.0f, 0.55f, 0.01f, 2, 0, 0.0f, 0.0f, 1, true, 1.0f, false, 3 },
        { "Basic Siren", 220.0f, 1.5f, 18.0f, 0.4f, 0.15f, 2, 0, 0.0f, 0.0f, 1, false, 0.0f, false, -1 },
        { "SINE WAIL", 420.0f, 3.0f, 7.0f, 0.55f, 0.05f, 2, 0, 0.0f, 0.0f, 1, true, 2.5f, false, 0 },
        { "ZULU", 277.0f, 2.62f, 16.0f, 0.65f, 0.02f, 2, 2, 0.0f, 0.0f, 1, true, 0.45f, false, 1 },
    }};
    // The rows are static and constant, so the reference, and pointers to rows or their names,
    // stay valid until the program ends. C++ guarantees that the first call builds them once, even
    // when several threads arrive together. The array's size is count: a row too many does not
    // compile, but a row too few does and leaves a last entry with a null name and zeros, so count
    // has to change together with the rows.
    return rows;
}

// Compares the whole name, with upper and lower case distinct: "Basic Siren" gives 60, while
// "BASIC SIREN" gives -1.
int SirenFactoryPreset::indexOf (const juce::String& name)
{
    // The search runs from the top and stops at the first match, so a name held by two rows gives
    // the lower index: "HIGH WARBLE" returns 5, the 196 Hz row, and not 39, the 530 Hz one. The
    // comparison is between texts, not pointers, so the name may come from anywhere, such as a
    // menu or a file.
    for (int i = 0; i < count; ++i)
        if (name == table()[(size_t) i].name)
            return i;

    // Check for this before using the result as an index: cast to size_t, as the loop above does
    // with i, -1 becomes a huge number far outside the table.
    return -1;
}
