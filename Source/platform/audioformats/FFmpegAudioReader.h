#pragma once

#include "platform/audioformats/MpegAudioFrameIndex.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct AVIOContext;
struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AVCodecParameters;
struct SwrContext;

/** Reads a local audio file through FFmpeg: the MPEG-4 container (".m4a", ".mp4"), MPEG audio
    (".mp3"), FLAC (".flac"), Ogg (".ogg": Vorbis, or FLAC) or raw AAC in ADTS frames (".aac",
    whose frames, like a FLAC's, say where it ends). Every other demuxer is kept away
    from the data, so a file that merely carries one of these extensions never reaches the rest of
    FFmpeg, and FLAC and Ogg carry only their own codecs.

    Opening is bounded: it gives up after about a second whatever the file holds, an MPEG-4 file
    whose sample tables claim more than the file holds is refused before the demuxer sees it, and
    a file is refused unless it claims a possible length and at least one audio frame decodes.
    The length handed out is at most what the file's bytes can hold.

    An MP3 opens with the length its header states, or one estimated from its first frames, and
    plays at once; its frames are then counted in the background, which gives its true length
    (taken in by settleLength) and exact seek points. Until then a seek past where the count has
    got walks the frames from there to its target itself, so it lands where playing puts the
    samples all the same, damage and tags between joined parts counted as the count counts them
    (the demuxer counts the frames they keep from playing). An MP3 joined from parts of other rates ends where the rate first changes;
    parts of another layer at the same rate play on.

    A chained Ogg Vorbis file (links one after another, as stream rips are) plays its links in
    turn, each opened as a file of its own on its bytes, as long as they keep the first link's
    rate; its length is theirs together. A link of another channel count plays in the first
    link's channels: a mono link on all of them, a link of more in its first ones. A link whose
    last granule position is damaged (negative, or more than its bytes can hold), or that states
    none (cut amid a page, or followed by junk), takes its length from its decoded audio.

    A FLAC, M4A or Ogg file cut short keeps the length its header claims. Its end is looked for in
    the background from the first read on, as an MP3's frames are counted: a second reader reads
    its last claimed samples, and when that cannot tell, the whole file; the length found is
    taken in by settleLength. Any read that reaches the end of the audio early takes that end as
    the length at once, and no read hands out audio past the length. An end found is kept for the
    file that was measured, as its open descriptor knows it, for when it opens again.

    A FLAC's frames say where it ends, whatever its header states: it opens with the length its
    last frames state (read from its last bytes), one that states no length (written to a pipe)
    is counted while it opens when it is short, and one that states too little plays on past
    that; all take the length of their frames once counted. So does any file that states no
    length, as an Ogg file whose last whole page the demuxer cannot find, which plays on an
    estimate meanwhile. */
class FFmpegAudioReader : public juce::AudioFormatReader
{
public:
    enum class Container { mpeg4, mpegAudio, flac, oggVorbis, adts };

    /** A reader of the stream, or nullptr when it holds no playable audio in that container. The
        reader owns the stream; on failure the stream is deleted only when asked to. */
    static std::unique_ptr<FFmpegAudioReader> open (juce::InputStream* stream, Container container,
                                                    bool deleteStreamIfOpeningFails);

    /** The same, with bytesToMeasure in place of bytesMeasuredAtOpen, and the frames counted
        after the open read from measureStream (by default a second stream on the same file or
        memory). */
    static std::unique_ptr<FFmpegAudioReader> open (juce::InputStream* stream, Container container,
                                                    bool deleteStreamIfOpeningFails, juce::int64 bytesToMeasure,
                                                    std::unique_ptr<juce::InputStream> measureStream);

    /** No single allocation of FFmpeg's may be larger, for any file: the index of half a day of
        AAC fits, while a crafted header cannot buy gigabytes. */
    static constexpr size_t largestAllocation = (size_t) 64 << 20;

    /** The longest an open may take, in milliseconds, before it gives up. */
    static constexpr double openTimeLimitMs = 800.0;

    /** An MP3 whose frames take no more bytes than this is counted whole while it opens, and
        knows its true length from the start. */
    static constexpr juce::int64 bytesMeasuredAtOpen = 1 << 20;

    /** Whether lengthInSamples is, or with the next settleLength becomes, the file's true length
        for good; only a file cut short while it is read still ends earlier, where a read finds
        its audio ending. Any thread. */
    bool hasFinalLength() const noexcept;

    /** Takes a length measured since the open into lengthInSamples and returns it; the measure
        starts with the first read, or the first call. Only on the thread that reads the reader. */
    juce::int64 settleLength();

    /** Waits until the length is final (measuring it if nothing has read yet); whether it is. */
    bool waitForFinalLength (int timeoutMs);

    /** Whether a FLAC, M4A or Ogg file's end is still to be found, or being found: it may have
        been cut short; or an MP3's frames are still to be counted, or being counted, when it
        holds fewer bytes than its tag counts. Any thread. */
    bool isSeekingItsEnd() const noexcept;

    /** How many samples a read that looks for a cut-short file's end reads before its claimed end. */
    static constexpr int endProbeSamples = 8192;

    ~FFmpegAudioReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Format names of the readers, as the formats of the program are named. */
    static const char* formatNameOf (Container container);

private:
    class LengthCount;

    FFmpegAudioReader (juce::InputStream* stream, Container container);

    bool openStream (double deadlineMs);
    bool openContainer();
    bool reopenContainer();
    bool holdsTheStreamOf (const AVStream& old) const;
    static void closeContainer (AVFormatContext*& formatToClose, AVIOContext*& ioToClose);
    void measureMpegAudio (double deadlineMs);
    // The chained-Ogg road, in FFmpegAudioReaderOggLinks.cpp.
    void findOggLinks (double deadlineMs);
    bool firstLinkHasNoSound() const;
    bool openFromTheNextLink();
    bool measureLink (size_t link);
    bool enterLink (size_t link);
    bool enterNextLink();
    bool withinTheLink();
    size_t linkHolding (juce::int64 sample) const;
    bool standInLinkOf (juce::int64 target);
    bool lastGranuleIsDamaged (juce::int64 firstByte, juce::int64 endByte) const;
    bool endsWithAPage (juce::int64 endByte) const;
    juce::int64 countDecodedSamples();
    juce::int64 firstLinkLengthFromItsAudio();
    void measureEnd();
    juce::int64 estimatedLength() const;
    juce::int64 lengthFromTheLastFlacFrames() const;
    std::unique_ptr<juce::InputStream> openSecondStream();
    static std::unique_ptr<FFmpegAudioReader> openCounter (std::unique_ptr<juce::InputStream> stream, Container container);
    void readThrough (juce::int64 start, juce::int64 end, const std::function<bool()>& shouldStop);
    void noteAudioEnd();
    void keepFoundLength (const juce::String& identityOfTheFileMeasured) const;
    static std::unique_ptr<juce::InputStream> streamOfItsOwn (juce::InputStream& stream, Container container);
    std::shared_ptr<MpegAudioFrameIndex> makeFrameIndex();
    juce::int64 settleMpegAudioLength();
    juce::int64 mpegAudioPreRollTimestampFor (juce::int64 target);
    std::optional<MpegAudioFrameIndex::Frame> walkedPreRollFrameFor (juce::int64 packetSample);
    MpegAudioFrameIndex* framesAheadOfTheCount();
    std::unique_ptr<juce::InputStream> anotherStreamOfTheInput() const;
    void keepTheAudioPastTheStatedEnd (AVPacket& packetToSend) const;
    juce::int64 lengthFromPacketSamples (juce::int64 packetSamples) const;
    bool endsWithPadding (juce::int64 packetSamples) const;
    void addSeekPointBefore (juce::int64 timestamp);
    bool openDecoder();
    bool openCodec();
    void closeDecoder();

    static int readFromStream (void* opaque, unsigned char* buffer, int size);
    static std::int64_t seekInStream (void* opaque, std::int64_t offset, int whence);
    static int interruptOpen (void* opaque);
    bool pastOpenDeadline() const;

    juce::int64 nextSample() const { return pendingStartSample + pendingOffset; }
    juce::int64 frameTimestamp() const;
    juce::int64 timestampToSample (juce::int64 timestamp) const;
    juce::int64 sampleToTimestamp (juce::int64 sample) const;
    juce::int64 claimedLengthInSamples() const;
    juce::int64 longestPlausibleLength() const;
    juce::int64 mostSamplesIn (juce::int64 bytes) const;

    // Forward jumps shorter than this are decoded through rather than sought, which is exact.
    static constexpr juce::int64 decodeThroughLimitSamples = 65536;

    bool decodeNextFrame();
    bool sendNextPacket();
    bool convertFrame();
    bool endsAtTheCountedLength();
    bool configureResampler();

    void seekTo (juce::int64 target);
    bool decodeUpTo (juce::int64 target);
    bool isOggFlac() const;
    juce::int64 flacFrameSampleOf (const unsigned char* data, int size) const;
    void forgetPendingAt (juce::int64 position);
    void jumpNear (juce::int64 target);
    juce::int64 preRollTimestampFor (juce::int64 target);
    void noteFlacFrame();
    bool seekFlacFrameAtOrBefore (juce::int64 timestamp);
    bool holdFlacFrameHolding (juce::int64 timestamp, juce::int64 firstByte);
    static void clearDest (int* const* destChannels, int numDestChannels, int offset, int numSamples);

    const Container container;
    double openDeadlineMs = 0.0;   // 0 once the open is over

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVCodecParameters* openedParameters = nullptr;   // the stream's, as it opened
    int streamIndex = -1;
    juce::int64 containerStart = 0;   // the stream's position where the container begins
    bool decoderDrained = false;
    bool positionFromTimestamp = false;
    int framesOfAnotherRate = 0;   // MPEG audio frames of another rate decoded in a row

    int resamplerFormat = -1;
    int resamplerRate = 0;
    int resamplerChannels = 0;

    juce::int64 firstPts = 0;   // of the link being read

    // The Ogg page a jump landed on, whose times are not trusted until the next page's are read.
    static constexpr int maxLandingPageRetries = 4;
    bool onOggLandingPage = false;
    juce::int64 landingPage = -1;        // its byte position, -1 until its first frame decodes
    juce::int64 landingPageStart = 0;    // and the sample its first frame was timed at
    juce::int64 sentFlacFrameSample = -1;   // where the FLAC frame last sent to the decoder starts

    // A chained Ogg file's links (as `cat a.ogg b.ogg` makes them, and stream rips are) that the
    // track plays: each is opened as a file of its own on its bytes, one after another. Empty
    // for a file of one link. The track ends before a link of another rate.
    struct Link
    {
        juce::int64 firstByte = 0, endByte = 0;
        juce::int64 firstSample = 0, samples = 0;
        juce::int64 firstPts = 0;
        bool firstPtsKnown = false;
    };

    std::vector<Link> links;
    size_t currentLink = 0;
    bool awaitingLinkStart = false;   // the next frame decoded is the link's first
    juce::int64 windowStart = 0;      // the bytes the container sees: all of the stream,
    juce::int64 windowEnd = -1;       // or one link's

    // MPEG audio's length and seek points. Packet samples count from the first packet's start,
    // before the decoder drops the encoder's delay.
    juce::int64 tagBytes = 0;                    // ID3 tags before the first frame
    juce::int64 bytesToMeasureAtOpen = bytesMeasuredAtOpen;
    std::unique_ptr<juce::InputStream> measureStream;
    std::shared_ptr<MpegAudioFrameIndex> frameIndex;
    // The frames past where the count has got, walked on the reading thread as far as a jump
    // needs, from a little before the count's last frame; gone once the count is complete.
    std::unique_ptr<MpegAudioFrameIndex> aheadIndex;
    bool sharedFrameIndex = false;
    bool firstPacketSeen = false;
    juce::int64 firstPacketByte = -1;
    juce::int64 firstPacketTimestamp = 0;
    juce::int64 statedPacketSamples = -1;        // what the header states, -1 when it states nothing
    juce::int64 taggedPacketSamples = -1;        // what the encoder tag counts, when the header no longer trusts it
    juce::int64 leadingSkip = 0;                 // samples the decoder drops at the start
    juce::int64 trailingDiscard = 0;             // and at the end, of a file whose frames are all there
    std::atomic<bool> lengthFinal { true };
    bool lengthEstimated = false;                // stated nowhere, so guessed until counted
    bool framesGoOnPastTheStatedEnd = false;     // the header's count of frames falls short
    bool cutShortOfItsTag = false;               // fewer bytes than the encoder tag counts

    // Where the audio really ends: the end of the last frame decoded since the last jump (-1
    // before one), and the end a read has found (-1 until one does), which no measured length
    // goes past. A reader that counts another's length looks for no end of its own.
    bool measuresItsEnd = true;
    bool framesTellTheEnd = false;   // a FLAC, or a file that states no length: read on to its frames' end
    juce::int64 lastFrameEnd = -1;
    juce::int64 audioEnd = -1;
    std::unique_ptr<LengthCount> lengthCount;

    // Where some of a FLAC's frames start: time stamp to byte, at least flacFrameSpacing samples
    // apart, for seeks its demuxer cannot make.
    static constexpr juce::int64 flacFrameSpacing = 32768;
    std::map<juce::int64, juce::int64> flacFrames;
    bool packetHeld = false;   // `packet` holds the frame a seek found, for the decoder to read next

    juce::AudioBuffer<float> pending;     // the last decoded frame
    juce::int64 pendingStartSample = 0;   // file position of pending's first sample
    int pendingCount = 0;
    int pendingOffset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFmpegAudioReader)
};
