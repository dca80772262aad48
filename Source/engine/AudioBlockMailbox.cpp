/*
 * Sizes the slots and counts the callbacks inside them, so that a resize and a callback never
 * overlap.
 */
#include "engine/AudioBlockMailbox.h"

#include "platform/ThreadYield.h"

AudioBlockMailbox::AudioBlockMailbox (int channels)
    : numChannels (juce::jmax (1, channels))
{
    for (auto& slot : slots)
        slot.setSize (numChannels, 0);
}

void AudioBlockMailbox::reserve (int numSamples)
{
    const std::lock_guard<std::mutex> lock (resizeMutex);

    if (numSamples <= capacity.load())
        return;

    // The flag goes up before the count is read, and enter raises the count before it reads the
    // flag, so at least one side notices the other.
    resizing.store (true);

    while (callbacksInside.load() != 0)
        yieldThread();

    for (auto& slot : slots)
        slot.setSize (numChannels, numSamples, false, true, false);

    capacity.store (numSamples);
    ready.store (false);
    resizing.store (false);
}

bool AudioBlockMailbox::enter() noexcept
{
    callbacksInside.fetch_add (1);

    if (resizing.load())
    {
        callbacksInside.fetch_sub (1);
        return false;
    }

    return true;
}

void AudioBlockMailbox::leave() noexcept
{
    callbacksInside.fetch_sub (1);
}
