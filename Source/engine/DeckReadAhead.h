#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** The deck's read-ahead: a background thread decodes the file into a ring of fixed-size slots
    and the audio thread only copies out of it, so a slow decode can never hold up a block.

    One producer (the read-ahead thread) fills slots; one consumer reads them. The consumer is the
    audio thread, except while its owner keeps the audio thread out (the deck player's transport
    gate): prepare, release and seeks run only then, and may empty the ring on the consumer's
    behalf. Every slot carries the seek generation it was decoded for, so slots decoded before a
    seek are dropped instead of played. When the ring is empty the block is silent and counted,
    and the play position runs on, so a deck keeps time with the other through a stall; what
    the decoder delivers late for that stretch is skipped.

    The source's length is followed as the read-ahead thread reads it: a file whose length is
    still being measured when it loads ends, and loops, where its true end turns out to be. */
class DeckReadAhead : public juce::PositionableAudioSource,
                      private juce::TimeSliceClient
{
public:
    /** The source is read only on the read-ahead thread once this exists, and must outlive it.
        Starved blocks are counted into the given counter, which must outlive it too. */
    DeckReadAhead (juce::PositionableAudioSource& source, juce::TimeSliceThread& thread,
                   int bufferFrames, int numChannels, std::atomic<int>& starvedBlocks);
    ~DeckReadAhead() override;

    /** Waits up to prefillTimeoutMs for a quarter second of audio (or the end of the track). */
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;

    /** Audio thread: copies from the ring and never blocks. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    /** Frames decoded and not yet played, for tests and the prefill. */
    int framesReady() const noexcept;

    static constexpr int slotFrames = 1024;
    static constexpr int prefillTimeoutMs = 2000;

private:
    struct Slot
    {
        juce::AudioBuffer<float> audio;
        juce::uint32 generation = 0;
        juce::int64 position = 0;  // of the slot's first frame, counting on past the end when looping
        int frames = 0;
    };

    int useTimeSlice() override;
    int waitWhileTheRingIsFull() const noexcept;
    bool takeSeekRequest();
    void followLoopingSwitch();
    void followLength();
    void goRoundAtNewEnd (juce::int64 before, juce::int64 length);
    bool decodeOneSlot();
    void startTrackAtThisRound();
    void requestSeek (juce::int64 position);
    void dropReadySlots() noexcept;
    juce::int64 wrapped (juce::int64 position) const noexcept;

    juce::PositionableAudioSource& source;
    juce::TimeSliceThread& thread;
    std::atomic<int>& starved;
    const int numChannels;
    const int capacityFrames;
    std::atomic<juce::int64> totalLength;  // written by the producer, once made

    std::vector<Slot> slots;
    bool registered = false;

    std::atomic<juce::uint64> writeSlot { 0 };  // published by the producer
    std::atomic<juce::uint64> readSlot { 0 };   // published by the consumer
    int readOffset = 0;                         // consumer's frames already taken from the current slot
    std::atomic<juce::int64> nextPlayPos { 0 };
    std::atomic<juce::int64> trackStart { 0 };  // the position of the track's first frame; moves on when the loop goes off

    // Seek requests reach the producer through this; only the message and read-ahead threads take it.
    juce::SpinLock requestLock;
    juce::int64 requestedPosition = 0;
    std::atomic<juce::uint32> requestGeneration { 1 };

    // Producer state.
    double sourceRate = 44100.0;   ///< the rate the source is read at, as last prepared
    juce::uint32 producerGeneration = 0;
    juce::int64 producerPosition = 0;
    bool sourceLooping = false;
    std::atomic<bool> producerAtEnd { false };
    juce::WaitableEvent producerProgressed;  // a slot published, or the end reached

    std::atomic<bool> loopingWanted { false };

    JUCE_DECLARE_NON_COPYABLE (DeckReadAhead)
};
