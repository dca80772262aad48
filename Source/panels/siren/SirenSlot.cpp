/*
 * Limits a slot's values to what the siren's controls and engine accept. It works on a copy, so
 * the slot itself stays as stored, and both preset files and slot recall pass through it before
 * anything is played.
 */
#include "panels/siren/SirenSlot.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
    // Finiteness is tested first because NaN compares false with both bounds and would slip
    // through jlimit. Infinity takes the fallback too: a pitch of 5000 becomes 3000, but an
    // infinite one becomes 150.
    float within (float value, float lower, float upper, float fallback)
    {
        return std::isfinite (value) ? juce::jlimit (lower, upper, value) : fallback;
    }
}

SirenSlot SirenSlot::clamped() const
{
    // A default-constructed slot supplies the fallbacks, so they follow the member initialisers in
    // the header.
    const SirenSlot fresh;
    // Starting from a full copy carries over filled and the switches, which need no range.
    SirenSlot s = *this;

    s.pitch = within (pitch, 30.0f, 3000.0f, fresh.pitch);
    s.rate = within (rate, 0.01f, 30.0f, fresh.rate);
    s.depth = within (depth, 0.0f, 48.0f, fresh.depth);
    s.tone = within (tone, 0.0f, 1.0f, fresh.tone);
    s.porta = within (porta, 0.0f, 0.5f, fresh.porta);
    s.decay = within (decay, 0.01f, 5.0f, fresh.decay);
    s.delaySend = within (delaySend, 0.0f, 1.0f, fresh.delaySend);
    s.reverbSend = within (reverbSend, 0.0f, 1.0f, fresh.reverbSend);
    s.volume = within (volume, 0.0f, 1.0f, fresh.volume);
    s.tremRate = within (tremRate, 0.0f, 30.0f, fresh.tremRate);
    s.tremDepth = within (tremDepth, 0.0f, 1.0f, fresh.tremDepth);
    s.modFlags = juce::jlimit (0, 7, modFlags);
    s.wave = juce::jlimit (0, 3, wave);
    s.lfoWave = juce::jlimit (0, 3, lfoWave);
    s.mode = juce::jlimit (0, 7, mode);
    s.lfo2Rate = within (lfo2Rate, 0.1f, 30.0f, fresh.lfo2Rate);
    s.lfo2Depth = within (lfo2Depth, 0.0f, 12.0f, fresh.lfo2Depth);
    s.lfoStartPh = within (lfoStartPh, 0.0f, 2.0f, fresh.lfoStartPh);
    s.engine = juce::jlimit (0, 1, engine);

    // The ranges of the transistor panel's knobs.
    s.voPitch = within (voPitch, 40.0f, 2200.0f, fresh.voPitch);
    s.voDepth = within (voDepth, 0.0f, 44.0f, fresh.voDepth);
    s.voRate = within (voRate, 0.03f, 30.0f, fresh.voRate);
    s.voCharge = within (voCharge, 5.0f, 12000.0f, fresh.voCharge);
    s.voFall = within (voFall, 5.0f, 12000.0f, fresh.voFall);
    s.voPW = within (voPW, 0.08f, 0.97f, fresh.voPW);
    s.voTone = within (voTone, 500.0f, 8000.0f, fresh.voTone);
    s.voDrive = within (voDrive, 1.0f, 8.0f, fresh.voDrive);
    s.voRoute = juce::jlimit (0, 3, voRoute);
    return s;
}
