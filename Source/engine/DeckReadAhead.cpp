#include "engine/DeckReadAhead.h"

DeckReadAhead::DeckReadAhead (juce::PositionableAudioSource& sourceToRead, juce::TimeSliceThread& threadToUse,
                              int bufferFrames, int channels, std::atomic<int>& starvedBlocks)
    : source (sourceToRead),
      thread (threadToUse),
      starved (starvedBlocks),
      numChannels (juce::jmax (1, channels)),
      capacityFrames (juce::jmax (slotFrames * 2, bufferFrames)),
      totalLength (juce::jmax ((juce::int64) 0, sourceToRead.getTotalLength()))
{
    sourceLooping = source.isLooping();
    loopingWanted = sourceLooping;
}

DeckReadAhead::~DeckReadAhead()
{
    releaseResources();
}

//==============================================================================
void DeckReadAhead::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    if (registered)
    {
        thread.removeTimeSliceClient (this);
        registered = false;
    }

    source.prepareToPlay (samplesPerBlockExpected, sampleRate);
    sourceRate = sampleRate > 0.0 ? sampleRate : 44100.0;

    const auto framesWanted = juce::jmax (capacityFrames, samplesPerBlockExpected * 2);
    const auto slotsWanted = (size_t) ((framesWanted + slotFrames - 1) / slotFrames);

    if (slots.size() != slotsWanted)
    {
        slots.clear();
        slots.resize (slotsWanted);

        for (auto& slot : slots)
            slot.audio.setSize (numChannels, slotFrames);
    }

    // Whatever was decoded before is decoded again from the current position.
    requestSeek (nextPlayPos.load());
    dropReadySlots();

    thread.addTimeSliceClient (this);
    registered = true;

    const auto enough = juce::jmin ((int) (sampleRate / 4.0), framesWanted / 2);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) prefillTimeoutMs;

    // Woken by each slot the producer publishes: a load waits for its first quarter second, not
    // for the next tick of a clock.
    while (framesReady() < enough && ! producerAtEnd && juce::Time::getMillisecondCounter() < deadline)
    {
        thread.moveToFrontOfQueue (this);
        producerProgressed.wait (2);
    }
}

void DeckReadAhead::releaseResources()
{
    if (registered)
    {
        thread.removeTimeSliceClient (this);
        registered = false;
        source.releaseResources();
    }
}

//==============================================================================
void DeckReadAhead::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    auto& out = *info.buffer;
    const auto outChannels = out.getNumChannels();
    const auto generation = requestGeneration.load (std::memory_order_acquire);
    const auto published = writeSlot.load (std::memory_order_acquire);
    auto reading = readSlot.load (std::memory_order_relaxed);
    const auto looping = loopingWanted.load (std::memory_order_relaxed);
    const auto length = totalLength.load (std::memory_order_relaxed);
    const auto end = trackStart.load (std::memory_order_relaxed) + length;
    auto position = nextPlayPos.load (std::memory_order_relaxed);
    auto done = 0;

    const auto dropSlot = [&]
    {
        readOffset = 0;
        readSlot.store (++reading, std::memory_order_release);
    };

    while (done < info.numSamples && reading < published && ! slots.empty())
    {
        const auto& slot = slots[(size_t) (reading % slots.size())];

        if (slot.generation != generation)
        {
            dropSlot();
            continue;
        }

        // Frames that fell due while the ring was empty were played as silence: skip them.
        const auto slotPosition = slot.position + readOffset;

        if (slotPosition < position)
        {
            readOffset += (int) juce::jmin ((juce::int64) (slot.frames - readOffset), position - slotPosition);

            if (readOffset >= slot.frames)
                dropSlot();

            continue;
        }

        auto available = slot.frames - readOffset;

        if (! looping)
            available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) available, end - slotPosition);

        if (available == 0)  // decoded round the loop before looping was switched off
        {
            dropSlot();
            continue;
        }

        const auto count = juce::jmin (info.numSamples - done, available);

        for (int channel = 0; channel < outChannels; ++channel)
            out.copyFrom (channel, info.startSample + done, slot.audio,
                          juce::jmin (channel, numChannels - 1), readOffset, count);

        done += count;
        readOffset += count;
        position = slot.position + readOffset;

        if (readOffset >= slot.frames)
            dropSlot();
    }

    if (done < info.numSamples)
    {
        for (int channel = 0; channel < outChannels; ++channel)
            out.clear (channel, info.startSample + done, info.numSamples - done);

        // The deck keeps time through a gap, as a record would; past the end of a track that
        // does not loop there is simply nothing left.
        if (looping || position < end)
            starved.fetch_add (1, std::memory_order_relaxed);

        position += info.numSamples - done;
    }

    nextPlayPos.store (position, std::memory_order_relaxed);
}

int DeckReadAhead::framesReady() const noexcept
{
    const auto generation = requestGeneration.load (std::memory_order_acquire);
    const auto published = writeSlot.load (std::memory_order_acquire);
    auto frames = 0;

    for (auto index = readSlot.load (std::memory_order_acquire); index < published && ! slots.empty(); ++index)
    {
        const auto& slot = slots[(size_t) (index % slots.size())];

        if (slot.generation == generation)
            frames += slot.frames;
    }

    return juce::jmax (0, frames - readOffset);
}

//==============================================================================
void DeckReadAhead::setNextReadPosition (juce::int64 newPosition)
{
    trackStart = 0;
    nextPlayPos = newPosition;
    requestSeek (newPosition);
    dropReadySlots();
    thread.moveToFrontOfQueue (this);
}

juce::int64 DeckReadAhead::getNextReadPosition() const
{
    return wrapped (nextPlayPos.load (std::memory_order_relaxed));
}

juce::int64 DeckReadAhead::wrapped (juce::int64 position) const noexcept
{
    const auto length = totalLength.load (std::memory_order_relaxed);
    const auto inTrack = position - trackStart.load (std::memory_order_relaxed);
    return loopingWanted.load (std::memory_order_relaxed) && inTrack > 0 && length > 0
               ? inTrack % length
               : inTrack;
}

juce::int64 DeckReadAhead::getTotalLength() const
{
    return totalLength.load (std::memory_order_relaxed);
}

bool DeckReadAhead::isLooping() const
{
    return loopingWanted.load (std::memory_order_relaxed);
}

void DeckReadAhead::setLooping (bool shouldLoop)
{
    if (! shouldLoop && loopingWanted.load())
        startTrackAtThisRound();

    // The source itself is switched by the read-ahead thread, the only one that reads it.
    loopingWanted = shouldLoop;
    thread.moveToFrontOfQueue (this);
}

void DeckReadAhead::startTrackAtThisRound()
{
    // Looping positions count on through the rounds; with the loop off the track ends one length
    // after the round the deck is in began, so the deck plays on to the end of this round and
    // shows the frame it plays. Published before the switch itself, so whoever sees the loop off
    // sees where its track starts.
    const auto length = totalLength.load (std::memory_order_relaxed);
    const auto start = trackStart.load (std::memory_order_relaxed);
    const auto inTrack = nextPlayPos.load (std::memory_order_relaxed) - start;

    if (length > 0 && inTrack > 0)
        trackStart.store (start + inTrack - inTrack % length);
}

void DeckReadAhead::requestSeek (juce::int64 position)
{
    const juce::SpinLock::ScopedLockType lock (requestLock);
    requestedPosition = position;
    requestGeneration.fetch_add (1, std::memory_order_acq_rel);
    producerAtEnd = false;
}

void DeckReadAhead::dropReadySlots() noexcept
{
    // Runs only while the audio thread is kept out, so it may act as the consumer. A slot being
    // decoded right now is published later under its old generation and dropped on sight.
    readOffset = 0;
    readSlot.store (writeSlot.load (std::memory_order_acquire), std::memory_order_release);
}

//==============================================================================
int DeckReadAhead::useTimeSlice()
{
    for (;;)
    {
        takeSeekRequest();
        followLoopingSwitch();
        followLength();

        if (! decodeOneSlot())
            return producerAtEnd ? 50 : waitWhileTheRingIsFull();
    }
}

int DeckReadAhead::waitWhileTheRingIsFull() const noexcept
{
    // A full ring holds most of a second: waking every few milliseconds to find it still full
    // cost a playing deck a wake per block. It sleeps until a quarter of it could have played
    // at more than twice the fastest a deck takes it (1.18 times its rate, at the pitch's top);
    // seeks, loops and prepares wake it at once.
    constexpr double fastestTake = 2.5;
    const auto quarterMs = 1000.0 * (double) (slots.size() * (size_t) slotFrames) / 4.0 / (fastestTake * sourceRate);
    return juce::jlimit (10, 100, (int) quarterMs);
}

bool DeckReadAhead::takeSeekRequest()
{
    juce::int64 position = 0;

    {
        const juce::SpinLock::ScopedLockType lock (requestLock);
        const auto generation = requestGeneration.load (std::memory_order_acquire);

        if (generation == producerGeneration)
            return false;

        producerGeneration = generation;
        position = requestedPosition;
    }

    producerPosition = juce::jmax ((juce::int64) 0, position);
    source.setNextReadPosition (juce::jmax ((juce::int64) 0, producerPosition - trackStart.load()));
    return true;
}

void DeckReadAhead::followLoopingSwitch()
{
    const auto wanted = loopingWanted.load();

    if (wanted == sourceLooping)
        return;

    // Audio already decoded round the loop stays in the ring; the consumer plays none of it
    // once looping is off. A source that stops looping reads its frames where it counted on
    // past the end, so it is put back on the frame its position names.
    source.setLooping (wanted);
    sourceLooping = wanted;

    if (! wanted)
        source.setNextReadPosition (juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, source.getTotalLength()),
                                                  producerPosition - trackStart.load()));
}

void DeckReadAhead::followLength()
{
    const auto length = juce::jmax ((juce::int64) 0, source.getTotalLength());
    const auto before = totalLength.load (std::memory_order_relaxed);

    if (length == before)
        return;

    if (sourceLooping && before > 0 && length > 0)
        goRoundAtNewEnd (before, length);

    // A longer track has more to decode; a shorter one is found to be at its end by the next slot.
    totalLength.store (length, std::memory_order_relaxed);
    producerAtEnd = false;
}

void DeckReadAhead::goRoundAtNewEnd (juce::int64 before, juce::int64 length)
{
    // A looping position counts on through the rounds, and names the frame at it modulo the
    // length: after a round at the old end, that no longer holds for the new one. What is decoded
    // from here on takes a position that does: the frame the source was to read next, or the
    // start when that lies past the new end. Positions only move forward, so nothing is skipped.
    const auto start = trackStart.load();
    const auto counted = producerPosition - start;
    const auto frame = counted % before;
    const auto next = frame < length ? frame : 0;
    auto position = counted - counted % length + next;

    if (position < counted)
        position += length;

    producerPosition = start + position;
    source.setNextReadPosition (position);
}

bool DeckReadAhead::decodeOneSlot()
{
    if (slots.empty())
        return false;

    const auto freeSlots = (juce::int64) slots.size()
                         - (juce::int64) (writeSlot.load (std::memory_order_relaxed) - readSlot.load (std::memory_order_acquire));

    if (freeSlots <= 0)
        return false;

    auto frames = slotFrames;

    if (! sourceLooping)
    {
        const auto left = trackStart.load() + totalLength.load (std::memory_order_relaxed) - producerPosition;

        if (left <= 0)
        {
            producerAtEnd = true;
            producerProgressed.signal();
            return false;
        }

        frames = (int) juce::jmin ((juce::int64) slotFrames, left);
    }

    // After a long stall the deck has played on past what was decoded: decode from where it is.
    const auto deckPosition = nextPlayPos.load (std::memory_order_relaxed);

    if (deckPosition > producerPosition)
    {
        const auto start = trackStart.load();
        producerPosition = deckPosition;
        source.setNextReadPosition (producerPosition - start);

        const auto end = start + totalLength.load (std::memory_order_relaxed);

        if (! sourceLooping && producerPosition >= end)
        {
            producerAtEnd = true;
            producerProgressed.signal();
            return false;
        }

        if (! sourceLooping)
            frames = (int) juce::jmin ((juce::int64) slotFrames, end - producerPosition);
    }

    const auto index = writeSlot.load (std::memory_order_relaxed);
    auto& slot = slots[(size_t) (index % slots.size())];
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&slot.audio, 0, frames));

    // A read that found the file's true end shortens the track under this slot, which is then
    // silent past that end: it ends there, or, round a loop, is decoded again at the new length.
    if (const auto before = totalLength.load (std::memory_order_relaxed); source.getTotalLength() < before)
    {
        followLength();

        if (sourceLooping)
            return true;

        frames = (int) juce::jlimit ((juce::int64) 0, (juce::int64) frames,
                                     trackStart.load() + totalLength.load (std::memory_order_relaxed) - producerPosition);

        if (frames == 0)
        {
            producerAtEnd = true;
            producerProgressed.signal();
            return false;
        }
    }

    slot.generation = producerGeneration;
    slot.position = producerPosition;
    slot.frames = frames;
    producerPosition += frames;
    writeSlot.store (index + 1, std::memory_order_release);
    producerProgressed.signal();
    return true;
}
