/*
 * Checks a mailbox that passes the newest audio block from a writer to a reader through
 * preallocated slots. Most tests drive both sides from one thread: writeConstant publishes a block
 * holding a single value, and readLatest records what the read callback was shown, so a torn,
 * stale or wrongly sized block appears as an unexpected value or count. Capacity comes from
 * reserve, which has to run before a block of that length can be written. The last test puts
 * writer and reader on their own threads while the main thread keeps growing the slots.
 */
#include "engine/AudioBlockMailbox.h"
#include "support/AllocationGuard.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    /** Publishes numSamples of `value` on every channel. */
    bool writeConstant (AudioBlockMailbox& mailbox, float value, int numSamples)
    {
        // The fill does not check the slot's size, so it relies on write turning down a block
        // above the capacity before the lambda runs.
        return mailbox.write (numSamples, [&] (juce::AudioBuffer<float>& slot)
        {
            for (int ch = 0; ch < slot.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (slot.getWritePointer (ch), value, numSamples);
        });
    }

    struct Seen
    {
        // The tests publish no negative values, so a -1 left here means the read callback never
        // ran.
        float first = -1.0f, last = -1.0f;
        int count = -1;
        int copies = 0;
    };

    /** Reads channel 0, remembering its first and last published sample and the count. */
    Seen readLatest (AudioBlockMailbox& mailbox, const std::function<void (int copy)>& duringCopy = {})
    {
        Seen seen;
        mailbox.read ([&] (const juce::AudioBuffer<float>& slot, int count)
        {
            // Runs before the samples are fetched, so anything written into this slot meanwhile
            // would show up in first and last.
            if (duringCopy)
                duringCopy (seen.copies);

            seen.first = slot.getSample (0, 0);
            seen.last = slot.getSample (0, count - 1);
            seen.count = count;
            ++seen.copies;
        });
        return seen;
    }
}

TEST (AudioBlockMailbox, PublishesTheLatestBlockWithItsOwnLength)
{
    AudioBlockMailbox mailbox (2);
    mailbox.reserve (1024);
    EXPECT_FALSE (mailbox.isReady());

    ASSERT_TRUE (writeConstant (mailbox, 1.0f, 256));
    ASSERT_TRUE (writeConstant (mailbox, 2.0f, 512));

    const auto seen = readLatest (mailbox);
    EXPECT_EQ (seen.count, 512);
    EXPECT_EQ (seen.first, 2.0f);
    EXPECT_EQ (seen.last, 2.0f);

    // A faster reader gets the same block again.
    EXPECT_EQ (readLatest (mailbox).count, 512);
}

TEST (AudioBlockMailbox, ABlockLongerThanTheSlotsChangesNothing)
{
    AudioBlockMailbox mailbox (2);
    mailbox.reserve (512);

    EXPECT_FALSE (writeConstant (mailbox, 1.0f, 513));
    EXPECT_FALSE (mailbox.isReady());

    ASSERT_TRUE (writeConstant (mailbox, 3.0f, 100));
    // A refused write must also leave the earlier block readable: 100 samples of 3.0, not 600 of
    // 4.0.
    EXPECT_FALSE (writeConstant (mailbox, 4.0f, 600));
    EXPECT_TRUE (mailbox.isReady());

    const auto seen = readLatest (mailbox);
    EXPECT_EQ (seen.count, 100);
    EXPECT_EQ (seen.first, 3.0f);
}

TEST (AudioBlockMailbox, AWriterLappingTheReaderNeverTouchesTheBlockBeingCopied)
{
    AudioBlockMailbox mailbox (1);
    mailbox.reserve (512);
    ASSERT_TRUE (writeConstant (mailbox, 1.0f, 512));

    // However many blocks the writer publishes during a copy, the block being copied stays whole
    // and keeps its own count.
    for (const auto blocksDuringCopy : { 1, 2, 5 })
    {
        // Reading does not use the block up, so each round starts from the newest value of the
        // round before: 1, then 2, then 4, ending at 9.
        const auto before = readLatest (mailbox).first;
        const auto seen = readLatest (mailbox, [&] (int)
        {
            // These writes happen inside the read callback on the same thread, so the overlap is
            // certain, and a write that waited for the reader would hang here. Lengths differ too
            // (16, 32, up to 80), which exposes a count taken from another block.
            for (int i = 1; i <= blocksDuringCopy; ++i)
                ASSERT_TRUE (writeConstant (mailbox, before + (float) i, 16 * i));
        });
        EXPECT_EQ (seen.copies, 1);
        EXPECT_EQ (seen.first, before) << blocksDuringCopy << " blocks during the copy";
        EXPECT_EQ (seen.last, before) << blocksDuringCopy << " blocks during the copy";

        // The next read takes the newest of them, with its own count.
        const auto next = readLatest (mailbox);
        EXPECT_EQ (next.first, before + (float) blocksDuringCopy);
        EXPECT_EQ (next.last, before + (float) blocksDuringCopy);
        EXPECT_EQ (next.count, 16 * blocksDuringCopy);
    }
}

TEST (AudioBlockMailbox, GrowingClearsTheSlotsAndNeverShrinks)
{
    AudioBlockMailbox mailbox (2);
    mailbox.reserve (256);
    ASSERT_TRUE (writeConstant (mailbox, 1.0f, 256));

    mailbox.reserve (128);
    EXPECT_EQ (mailbox.getCapacity(), 256);
    EXPECT_TRUE (mailbox.isReady());

    // Growing drops the published block, so the mailbox is not ready again until the next write.
    mailbox.reserve (2048);
    EXPECT_EQ (mailbox.getCapacity(), 2048);
    EXPECT_FALSE (mailbox.isReady());
}

TEST (AudioBlockMailbox, WritingAndReadingNeverAllocate)
{
    AudioBlockMailbox mailbox (8);
    mailbox.reserve (2048);
    std::vector<float> destination (2048);

    // Created after the mailbox and the destination have taken their memory, so only the writes
    // and reads fall under it.
    AllocationGuard guard;
    for (int i = 0; i < 10; ++i)
    {
        writeConstant (mailbox, (float) i, 512);
        mailbox.read ([&] (const juce::AudioBuffer<float>& slot, int count)
        {
            juce::FloatVectorOperations::copy (destination.data(), slot.getReadPointer (7), count);
        });
    }
}

TEST (AudioBlockMailbox, ResizingWhileBothSidesRunLosesNoMemoryAndNoBlockIsMixed)
{
    // Each block is one value throughout; a reader that saw two values in one block would have
    // copied a slot while it was being overwritten or freed (ASan reports the latter).
    AudioBlockMailbox mailbox (2);
    mailbox.reserve (64);

    std::atomic<bool> stop { false };
    std::atomic<int> mixedBlocks { 0 }, blocksRead { 0 };

    std::thread writer ([&]
    {
        for (int i = 1; ! stop.load(); ++i)
        {
            // Lengths run from 32 to 256. At the first capacity of 64 only 32 and 64 fit, so
            // refused writes are expected early on and the result is ignored.
            writeConstant (mailbox, (float) i, 32 + (i % 8) * 32);
            std::this_thread::yield();
        }
    });

    std::thread reader ([&]
    {
        std::vector<float> copy (8192);
        while (! stop.load())
        {
            int count = 0;
            if (mailbox.read ([&] (const juce::AudioBuffer<float>& slot, int n)
                              {
                                  count = n;
                                  juce::FloatVectorOperations::copy (copy.data(), slot.getReadPointer (1), n);
                              }))
            {
                ++blocksRead;
                // Compares the private copy after read has returned, and counts a mixed block once
                // however many samples differ.
                for (int i = 1; i < count; ++i)
                    if (copy[(size_t) i] != copy[0]) { ++mixedBlocks; break; }
            }
        }
    });

    // Between two resizes, blocks flow again, so every reallocation meets both sides at work.
    for (int size = 64; size <= 8192; size += 64)
    {
        mailbox.reserve (size);

        const auto readBefore = blocksRead.load();
        // The deadline keeps a stalled reader or writer from hanging the test.
        const auto giveUp = juce::Time::getMillisecondCounterHiRes() + eventTimeoutMs;
        while (blocksRead.load() == readBefore && juce::Time::getMillisecondCounterHiRes() < giveUp)
            std::this_thread::yield();
    }

    stop = true;
    writer.join();
    reader.join();

    EXPECT_EQ (mailbox.getCapacity(), 8192);
    // The loop makes 8192 / 64 = 128 steps, and each waits for at least one more block to be read.
    EXPECT_GE (blocksRead.load(), 128);
    EXPECT_EQ (mixedBlocks.load(), 0);
}
