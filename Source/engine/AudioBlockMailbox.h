#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <mutex>

/** Two slots through which one device callback hands blocks of audio to another, without locks.

    The writer fills the slot that is not published, then publishes it; the reader copies the most
    recently published slot. There is no acknowledgement: a faster reader repeats the last block, a
    slower one skips blocks.

    - The sample count is published in the same atomic word as the block's sequence number, so a
      reader never pairs a count with the wrong slot.
    - A reader notices when the writer has come round to the slot it was copying (two more blocks
      begun during the copy) and copies the newest block again, a bounded number of times.
    - The slots only ever grow, and only inside `reserve`, which waits until neither callback is
      inside them; meanwhile a callback that arrives skips its turn instead of waiting. So neither
      side ever touches freed memory, whichever device is restarted while the other runs. */
class AudioBlockMailbox
{
public:
    explicit AudioBlockMailbox (int numChannels);

    /** Not from either callback: makes each slot hold at least numSamples. A slot that grows is
        cleared and the mailbox stops being ready until the next block is published. */
    void reserve (int numSamples);

    /** Samples each slot holds. */
    int getCapacity() const noexcept                  { return capacity.load(); }

    int getNumChannels() const noexcept               { return numChannels; }

    /** Writer: calls fill (juce::AudioBuffer<float>& slot) and publishes numSamples of it, then
        sets the ready flag. False, with nothing changed, when the slots are shorter than
        numSamples or are being resized. */
    template <typename Fill>
    bool write (int numSamples, Fill&& fill) noexcept
    {
        if (numSamples < 0 || ! enter())
            return false;

        const bool fits = numSamples <= slots[0].getNumSamples();

        if (fits)
        {
            const auto sequence = sequenceOf (published.load()) + 1;
            writesBegun.exchange (sequence);   // orders the slot's writes after it
            fill (slots[sequence & 1u]);
            published.exchange (pack (sequence, numSamples));
            ready.exchange (true);
        }

        leave();
        return fits;
    }

    /** Reader: while ready, calls copy (const juce::AudioBuffer<float>& slot, int numSamples) with
        the latest published block and returns true; false when not ready or being resized. */
    template <typename Copy>
    bool read (Copy&& copy) noexcept
    {
        if (! ready.load() || ! enter())
            return false;

        for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
        {
            const auto word = published.load();
            const auto sequence = sequenceOf (word);
            copy (static_cast<const juce::AudioBuffer<float>&> (slots[sequence & 1u]), countOf (word));

            std::atomic_thread_fence (std::memory_order_acquire);
            if (writesBegun.load (std::memory_order_relaxed) - sequence <= 1u)
                break;
        }

        leave();
        return true;
    }

    /** The flag the writer raises with each block. Writer side or owner may lower it. */
    void setReady (bool shouldBeReady) noexcept       { ready.exchange (shouldBeReady); }
    bool isReady() const noexcept                     { return ready.load(); }

    /** Sample count of the last published block. */
    int getPublishedSamples() const noexcept          { return countOf (published.load()); }

    /** The slot the writer fills next; the other one holds the latest published block. */
    int getWriteIndex() const noexcept                { return (int) ((sequenceOf (published.load()) + 1u) & 1u); }

    static constexpr int maxReadAttempts = 3;

private:
    static constexpr uint64_t pack (uint32_t sequence, int count) noexcept
    {
        return ((uint64_t) sequence << 32) | (uint32_t) count;
    }

    static constexpr uint32_t sequenceOf (uint64_t word) noexcept { return (uint32_t) (word >> 32); }
    static constexpr int countOf (uint64_t word) noexcept         { return (int) (uint32_t) word; }

    bool enter() noexcept;
    void leave() noexcept;

    const int numChannels;
    juce::AudioBuffer<float> slots[2];
    std::atomic<int> capacity { 0 };

    std::atomic<uint64_t> published { 0 };   // sequence number of the block (high) and its length
    std::atomic<uint32_t> writesBegun { 0 }; // sequence number of the block being written
    std::atomic<bool> ready { false };

    std::atomic<int> callbacksInside { 0 };
    std::atomic<bool> resizing { false };
    std::mutex resizeMutex;                  // between resizers only; never taken by a callback

    JUCE_DECLARE_NON_COPYABLE (AudioBlockMailbox)
};
