#pragma once

/** One of the siren's four memory slots S1..S4: a whole sound of both engines and which of them
    plays. The siren panel stores and recalls it; sessions write and read the fields directly. */
struct SirenSlot
{
    bool filled = false;

    // "ZB 2"
    float pitch = 150.0f;         ///< Hz
    float rate = 0.35f;           ///< LFO rate in Hz
    float depth = 24.0f;          ///< LFO depth in semitones
    float tone = 0.3f;            ///< 0..1
    float porta = 0.08f;          ///< glide in seconds
    float decay = 0.3f;           ///< release in seconds
    float delaySend = 0.5f;       ///< the siren's echo send 0..1
    float reverbSend = 0.0f;      ///< the siren's reverb send 0..1
    float volume = 0.75f;         ///< output level of both engines
    float tremRate = 0.0f;        ///< Hz
    float tremDepth = 0.0f;       ///< 0..1
    int modFlags = 1;             ///< LFO destinations: 1 pitch, 2 filter, 4 amplitude
    int wave = 3;                 ///< 0 sine, 1 triangle, 2 saw, 3 pulse
    int lfoWave = 1;              ///< 0 sine, 1 triangle, 2 saw, 3 pulse
    int mode = 2;                 ///< pitch mode 0..7; 1 is manual
    bool subOn = false;
    bool lfo2On = true;
    float lfo2Rate = 5.0f;        ///< wobble rate in Hz
    float lfo2Depth = 0.0f;       ///< wobble depth in semitones
    bool lfoRetrig = true;
    float lfoStartPh = 0.0f;      ///< 0..2
    int engine = 0;               ///< 0 "ZB 2", 1 "ZB 1"

    // "ZB 1"
    float voPitch = 250.0f;       ///< FREQUENCY in Hz
    float voDepth = 17.5f;        ///< DEPTH in semitones
    float voRate = 1.23f;         ///< SPEED in Hz
    float voCharge = 100.0f;      ///< CHARGE in ms
    float voFall = 440.0f;        ///< FALL in ms
    float voPW = 0.47f;           ///< SHAPE
    float voTone = 4000.0f;       ///< TONE in Hz
    float voDrive = 4.0f;         ///< DRIVE
    int voRoute = 2;              ///< 0 OFF, 1 SQ, 2 TRI, 3 BOTH

    /** The slot as it may be played: every value within the range of its control or engine
        field, and any value that is not a finite number replaced by that of a fresh slot. A slot
        read from a session may hold anything; this is what keeps it from the engine. */
    SirenSlot clamped() const;
};
