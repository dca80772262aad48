#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <mutex>

/** Three slots through which one device callback hands blocks of audio to another, without locks
    and without either side ever waiting.

    The writer fills a slot of its own and swaps it with the shared latest one; the reader, when a
    newer block has been published, swaps its own slot with that one and copies it. So the writer
    never touches the slot the reader copies, and no reader ever gets a block mixed from two. There
    is no acknowledgement: a faster reader repeats the block it holds, a slower one skips blocks.

    - The sample count travels in the same atomic word as the slot's index, so a reader never pairs
      a count with the wrong slot.
    - The slots only ever grow, and only inside `reserve`, which waits until neither callback is
      inside them; meanwhile a callback that arrives skips its turn instead of waiting. So neither
      side ever touches freed memory, whichever device is restarted while the other runs.
    - There is one writer and one reader at a time; each may move to another thread between calls
      (a device restart), not run on two at once. */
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
            const auto slot = writeSlot.load (std::memory_order_relaxed);
            fill (slots[slot]);

            // Releases the slot's samples to the reader and takes back a slot nobody reads.
            const auto previous = latest.exchange (pack (slot, numSamples, true), std::memory_order_acq_rel);
            writeSlot.store (slotOf (previous), std::memory_order_relaxed);
            publishedSamples.store (numSamples);
            ready.exchange (true);
        }

        leave();
        return fits;
    }

    /** Reader: while ready, calls copy (const juce::AudioBuffer<float>& slot, int numSamples) with
        the latest published block, or with the block it copied last when none has been published
        since, and returns true; false when not ready or being resized. The writer never writes
        into the slot being copied. */
    template <typename Copy>
    bool read (Copy&& copy) noexcept
    {
        if (! ready.load() || ! enter())
            return false;

        if (isFresh (latest.load (std::memory_order_relaxed)))
        {
            // Acquires the newest block and hands the slot copied last back for writing.
            const auto taken = latest.exchange (pack (readSlot, readSamples, false), std::memory_order_acq_rel);
            readSlot = slotOf (taken);
            readSamples = countOf (taken);
        }

        copy (static_cast<const juce::AudioBuffer<float>&> (slots[readSlot]), readSamples);

        leave();
        return true;
    }

    /** The flag the writer raises with each block. Writer side or owner may lower it. */
    void setReady (bool shouldBeReady) noexcept       { ready.exchange (shouldBeReady); }
    bool isReady() const noexcept                     { return ready.load(); }

    /** Sample count of the last published block. */
    int getPublishedSamples() const noexcept          { return publishedSamples.load(); }

    /** The slot (0..2) the writer fills next; neither of the others is written before that. */
    int getWriteIndex() const noexcept                { return writeSlot.load(); }

private:
    static constexpr int numSlots = 3;
    static constexpr uint64_t freshBit = uint64_t { 1 } << 34;

    /** A slot index (bits 32..33), its sample count (low 32 bits) and whether the reader has yet
        to take it (bit 34), in one word. */
    static constexpr uint64_t pack (int slot, int count, bool fresh) noexcept
    {
        return ((uint64_t) (uint32_t) slot << 32) | (uint32_t) count | (fresh ? freshBit : 0);
    }

    static constexpr int slotOf (uint64_t word) noexcept     { return (int) ((word >> 32) & 3u); }
    static constexpr int countOf (uint64_t word) noexcept    { return (int) (uint32_t) word; }
    static constexpr bool isFresh (uint64_t word) noexcept   { return (word & freshBit) != 0; }

    bool enter() noexcept;
    void leave() noexcept;

    const int numChannels;
    juce::AudioBuffer<float> slots[numSlots];
    std::atomic<int> capacity { 0 };

    // Each slot belongs to exactly one of these three at any time.
    std::atomic<int> writeSlot { 0 };                         // the writer's
    std::atomic<uint64_t> latest { pack (1, 0, false) };     // the latest published block
    int readSlot = 2, readSamples = 0;                       // the reader's, and its sample count

    std::atomic<int> publishedSamples { 0 };
    std::atomic<bool> ready { false };

    std::atomic<int> callbacksInside { 0 };
    std::atomic<bool> resizing { false };
    std::mutex resizeMutex;                  // between resizers only; never taken by a callback

    JUCE_DECLARE_NON_COPYABLE (AudioBlockMailbox)
};
