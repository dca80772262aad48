#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** Where the frames of an MPEG audio stream lie, found by walking their headers: the stream's
    true length in samples, and seek points to jump to, for a format whose header may state
    neither or be wrong about both.

    The first stretch is walked while the file opens, which is all of a short file; the rest on
    a thread of the index's own, so that a long file plays at once. Readers of one unchanged file
    share its index, and the last few finished indexes are kept, so a file opened again (for its
    waveform, or loaded again later) knows its length at once. An index's thread never outlives
    the index, which lives as long as the readers sharing it. */
class MpegAudioFrameIndex
{
public:
    /** A frame: where its first byte is, and how many samples the frames before it hold. */
    struct Frame
    {
        juce::int64 byte = 0;
        juce::int64 sample = 0;
    };

    /** The encoder's delay and padding, as an encoder tag frame states them (not stated where the
        tag carries no encoder's extension), and what the tag counts of the whole. */
    struct EncoderPadding
    {
        bool stated = false;
        int delay = 0;     ///< samples of priming at the start
        int padding = 0;   ///< samples added at the end
        juce::int64 frames = 0;    ///< audio frames the tag counts, 0 when it counts none
        int samplesPerFrame = 0;
        juce::int64 bytes = 0;     ///< bytes of the stream the tag counts, 0 when it counts none
    };

    /** The index of a file whose first audio frame starts at firstByte, shared with every other
        reader of the same file as it is now; nullptr when the file cannot be opened. */
    static std::shared_ptr<MpegAudioFrameIndex> forFile (const juce::File& file, juce::int64 firstByte);

    /** An index of the reader's own over a stream it owns; firstSample is how many samples the
        frames before firstByte hold, for an index of the frames from one on. */
    MpegAudioFrameIndex (std::unique_ptr<juce::InputStream> stream, juce::int64 firstByte, juce::int64 firstSample = 0);
    ~MpegAudioFrameIndex();

    /** Walks from the first frame until byteBudget bytes have passed, the deadline (of the
        millisecond counter, 0 for none) has passed, or the stream ends. Only the first call walks. */
    void measureStart (juce::int64 byteBudget, double deadlineMs);

    /** Walks on, on the caller's thread, until a frame after the sample is indexed or the walk is
        complete. */
    void measureUpTo (juce::int64 sample);

    /** Walks the rest on the index's thread; later calls do nothing. */
    void measureRestInBackground();

    /** All the frames have been walked. Any thread. */
    bool isComplete() const noexcept { return complete.load (std::memory_order_acquire); }

    /** Blocks until the walk is complete, at most timeoutMs; whether it is. */
    bool waitUntilComplete (int timeoutMs);

    /** The samples of all the frames that play once complete (0 when the stream held none, or
        could not be read to its end), leaving out those the decoder is handed together with the
        damage before them and refuses; before, the length the frames walked while opening
        predict for the whole stream. */
    juce::int64 totalSamples() const;

    /** The indexed frame that holds the sample, or comes closest before it. When the walk has
        not got that far yet, the last frame indexed so far; nothing when none is. */
    std::optional<Frame> frameAtOrBefore (juce::int64 sample) const;

    /** The indexed frame to start decoding at for the sample to come out as a decode from the
        start gives it: far enough back that the frames its own frame draws on are decoded first
        (the one or two before, whose overlap and filter memory it takes up, and the bytes of the
        bit reservoir those reach back to), and before any damage they reach into. Nothing when
        the walk has not indexed the sample's frame yet. */
    std::optional<Frame> preRollFrameFor (juce::int64 sample) const;

    /** Frames decoded whole before the sample's own, and the reach of the bit reservoir behind
        the first of them: at most 511 bytes of audio data, which the frames in between carry
        besides their header, check word and side information (at most 38 bytes each). */
    static constexpr int framesDrawnOn = 2;
    static constexpr int reservoirBytes = 511;
    static constexpr int frameOverheadBytes = 38;

    /** Frames indexed so far: every frame, or every second, fourth... once there are too many. */
    size_t indexedFrames() const;

    /** Reads the encoder tag frame at tagByte (an MP3's first frame, which holds no audio) when
        it ends where the audio starts. Leaves the stream where it was. */
    static EncoderPadding readEncoderPadding (juce::InputStream& stream, juce::int64 tagByte,
                                              juce::int64 firstAudioByte);

    /** Background walks running now, in every index. */
    static int runningWalks() noexcept { return walksRunning.load(); }

    /** Keeps a finished shared index for readers still to come. */
    static void keepFinished (const std::shared_ptr<MpegAudioFrameIndex>& index);

    /** The most frames an index holds: beyond it, every second one is dropped. */
    static constexpr size_t maxIndexedFrames = 1 << 16;

    /** Bytes walked at a time, in the background, between looks at whether to stop. */
    static constexpr int walkStepBytes = 64 * 1024;

    /** Finished shared indexes kept for later readers. */
    static constexpr size_t finishedIndexesKept = 8;

private:
    /** The first frame that starts after the sample; the caller holds tableLock. */
    std::vector<Frame>::const_iterator firstFrameAfter (juce::int64 sample) const;
    juce::int64 reachOf (juce::int64 own) const;

    class BackgroundWalk;

    struct Header
    {
        int bytes = 0;
        int samples = 0;
        int rate = 0;
        int channels = 0;
    };

    static std::optional<Header> parseHeader (juce::uint32 word) noexcept;
    std::optional<juce::uint32> wordAt (juce::int64 byte);

    bool walkStep (juce::int64 byteBudget);
    juce::int64 walkedTo() const noexcept { return headerSearchByte >= 0 ? headerSearchByte : walkByte; }
    void finishWalk();
    void stopCountingAsRunning();
    void publish (std::vector<Frame>& found, std::vector<juce::int64>& gapsFound);

    //==============================================================================================
    // The walk: touched only by whoever holds walkLock.
    std::mutex walkLock;
    std::unique_ptr<juce::InputStream> stream;
    const juce::int64 streamBytes;
    const juce::int64 firstByte;
    juce::uint32 firstWord = 0;
    std::atomic<bool> startMeasured { false };  // set under walkLock, read without it
    juce::int64 headerSearchByte = -1;       // where the search for the next packet's header has got; -1 between packets
    bool onlyZerosBeforeTheHeader = true;    // what the packet holds before it
    int framesOfAnotherRate = 0;             // that would play, in a row
    bool streamFailed = false;
    juce::int64 walkByte = 0;        // next byte to look at
    juce::int64 walkSample = 0;      // samples of the frames before it
    juce::int64 walkFrames = 0;
    juce::HeapBlock<juce::uint8> buffer;
    juce::int64 bufferStart = 0;
    int bufferBytes = 0;
    std::atomic<bool> countedAsRunning { false };   // in walksRunning; given up by whichever reader finishes first

    // What the walk has found, for every reader: touched only under tableLock.
    mutable std::mutex tableLock;
    std::vector<Frame> frames;
    std::vector<juce::int64> gaps;   // samples before each frame that follows damage
    juce::int64 stride = 1;          // frames walked per frame indexed
    juce::int64 framesSeen = 0;
    juce::int64 estimate = 0;
    juce::int64 total = 0;

    std::atomic<bool> complete { false };
    juce::WaitableEvent completed { true };
    std::unique_ptr<BackgroundWalk> background;
    std::atomic<bool> backgroundStarted { false };

    static inline std::atomic<int> walksRunning { 0 };

    JUCE_DECLARE_NON_COPYABLE (MpegAudioFrameIndex)
};
