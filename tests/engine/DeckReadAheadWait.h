#pragma once

#include "engine/AudioFilePlayer.h"

#include <juce_core/juce_core.h>

/** Waits, as a device's own pace would let it, until the deck's read-ahead holds what a block of
    `frames` can play whatever the deck's rate conversion and pitch, or all that is left of the
    track. A render far faster than a device would otherwise hear gaps no performer hears.
    However busy the machine is, the decoder gets there; the bound only keeps a broken one from
    hanging the run. */
inline void waitForReadAhead (const AudioFilePlayer& player, int frames)
{
    const auto* ahead = player.readAhead.get();
    if (ahead == nullptr)
        return;

    auto wanted = (juce::int64) juce::jmin (frames * 4, AudioFilePlayer::readAheadSamples / 2);
    if (! ahead->isLooping())
        wanted = juce::jmin (wanted, ahead->getTotalLength() - ahead->getNextReadPosition());

    for (int wait = 0; wait < 60000 && ahead->framesReady() < wanted; ++wait)
        juce::Thread::sleep (1);
}
