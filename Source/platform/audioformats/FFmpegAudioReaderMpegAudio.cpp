#include "platform/audioformats/FFmpegAudioReader.h"
#include "platform/audioformats/MpegAudioFrameIndex.h"

#include <algorithm>
#include <limits>

extern "C"
{
#include <libavformat/avformat.h>
}

// An MP3 states its length in an encoder tag or nowhere: its frames are counted, while it opens
// or in the background, and the count gives the length and the seek points.
namespace
{
    // MPEG audio's bit reservoir reaches back by bytes, over as many frames as they take: its
    // pre-roll is found in the index of its frames, and only where that has not got so far is it
    // this many frames.
    constexpr juce::int64 mpegAudioPreRollFrames = 16;

    // How far past the frames counted so far a seek reads on from the last of them.
    constexpr juce::int64 readOnLimitSamples = 65536;

    // Enough frames of an MP3 without a stated length for its average frame to be known.
    constexpr juce::int64 bytesForAnEstimate = 64 * 1024;

    // MPEG audio decoders give out their first sample this late; an encoder tag's delay and
    // padding count it in.
    constexpr int mpegAudioDecoderDelay = 529;
}

/** The length from what the header states, or the frames the index has found: a long file
    plays on its header's word (or the estimate from its first frames) while the frames are
    counted. */
void FFmpegAudioReader::measureMpegAudio (double deadlineMs)
{
    const auto* stream = format->streams[streamIndex];
    const AVRational samples { 1, (int) sampleRate };

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0
        && format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        statedPacketSamples = av_rescale_q (stream->duration, stream->time_base, samples);

    if (firstPacketSeen)
        leadingSkip = juce::jmax ((juce::int64) 0, (juce::int64) av_rescale_q (firstPts - firstPacketTimestamp, stream->time_base, samples));

    // The decoder drops the encoder's padding at the end only where the header's count of
    // frames ends, and only as the tag it took the delay from states it.
    const auto padding = firstPacketSeen && firstPacketByte >= 0
                             ? MpegAudioFrameIndex::readEncoderPadding (*input, tagBytes, firstPacketByte)
                             : MpegAudioFrameIndex::EncoderPadding {};

    // A file joined from parts keeps its first part's tag, which no longer states the whole; the
    // demuxer then states nothing. Where the track ends with that part (at a change of rate), the
    // tag still tells the padding there.
    if (statedPacketSamples <= 0 && padding.frames > 0)
        taggedPacketSamples = padding.frames * padding.samplesPerFrame;

    if (padding.stated && (statedPacketSamples > 0 || taggedPacketSamples > 0)
        && padding.delay + mpegAudioDecoderDelay == leadingSkip)
        trailingDiscard = juce::jmax (0, padding.padding - mpegAudioDecoderDelay);

    if (statedPacketSamples > 0)
        lengthInSamples = lengthFromPacketSamples (statedPacketSamples);

    // A download cut short keeps the tag of the whole, which counts more bytes than are left.
    cutShortOfItsTag = padding.bytes > input->getTotalLength();

    frameIndex = makeFrameIndex();

    if (frameIndex == nullptr)
        return;

    // A short file is counted whole while it opens. Of a long one only what an estimate needs
    // is, and nothing when its tag states the length: a playlist opens many files for theirs.
    const auto frameBytes = input->getTotalLength() - firstPacketByte;
    const auto bytesNow = frameBytes <= bytesToMeasureAtOpen ? bytesToMeasureAtOpen
                        : statedPacketSamples > 0            ? 0
                                                              : juce::jmin (bytesToMeasureAtOpen, bytesForAnEstimate);
    frameIndex->measureStart (bytesNow, deadlineMs);
    lengthFinal = false;
    lengthEstimated = statedPacketSamples <= 0;

    if (frameIndex->isComplete())
    {
        settleLength();
        return;
    }

    if (const auto estimate = frameIndex->totalSamples(); statedPacketSamples <= 0 && estimate > 0)
        lengthInSamples = lengthFromPacketSamples (estimate);
}

std::shared_ptr<MpegAudioFrameIndex> FFmpegAudioReader::makeFrameIndex()
{
    if (! firstPacketSeen || firstPacketByte < 0)
        return nullptr;

    if (measureStream != nullptr)
        return std::make_shared<MpegAudioFrameIndex> (std::move (measureStream), firstPacketByte);

    if (auto* file = dynamic_cast<juce::FileInputStream*> (input))
    {
        sharedFrameIndex = true;
        return MpegAudioFrameIndex::forFile (file->getFile(), firstPacketByte);
    }

    // A stream of memory is walked through a view of the same memory, which outlives the index.
    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (input))
        return std::make_shared<MpegAudioFrameIndex> (
            std::make_unique<juce::MemoryInputStream> (memory->getData(), memory->getDataSize(), false),
            firstPacketByte);

    return nullptr;
}

juce::int64 FFmpegAudioReader::lengthFromPacketSamples (juce::int64 packetSamples) const
{
    auto length = packetSamples - leadingSkip;

    if (endsWithPadding (packetSamples))
        length -= trailingDiscard;

    return juce::jlimit ((juce::int64) 0, longestPlausibleLength(), length);
}

bool FFmpegAudioReader::endsWithPadding (juce::int64 packetSamples) const
{
    // A download cut short ends amid the music: the padding was in the bytes it lost.
    if (cutShortOfItsTag)
        return false;

    if (statedPacketSamples > 0)
        return packetSamples >= statedPacketSamples;

    return taggedPacketSamples > 0 && packetSamples == taggedPacketSamples;
}

juce::int64 FFmpegAudioReader::settleMpegAudioLength()
{
    if (frameIndex == nullptr)
        return lengthInSamples;

    if (! frameIndex->isComplete())
    {
        frameIndex->measureRestInBackground();
        return lengthInSamples;
    }

    // An index that found no frame at all knows nothing better than the header.
    if (const auto measured = frameIndex->totalSamples(); measured > 0)
    {
        lengthInSamples = lengthFromPacketSamples (measured);
        framesGoOnPastTheStatedEnd = statedPacketSamples > 0 && measured > statedPacketSamples;
    }

    // Frames counted before the file was cut short while it was read do not play.
    if (audioEnd >= 0)
        lengthInSamples = juce::jmin (lengthInSamples, audioEnd);

    lengthEstimated = false;

    lengthFinal = true;
    aheadIndex.reset();

    if (sharedFrameIndex)
        MpegAudioFrameIndex::keepFinished (frameIndex);

    return lengthInSamples;
}

/** Gives the demuxer the indexed frame nearest before the time stamp, so that a seek starts from
    there; it reads on from it to the exact frame. */
void FFmpegAudioReader::addSeekPointBefore (juce::int64 timestamp)
{
    if (frameIndex == nullptr || ! firstPacketSeen)
        return;

    auto* stream = format->streams[streamIndex];
    const AVRational samples { 1, (int) sampleRate };
    const auto packetSample = av_rescale_q (timestamp - firstPacketTimestamp, stream->time_base, samples);

    auto frame = frameIndex->frameAtOrBefore (packetSample);

    if (aheadIndex != nullptr)
        if (const auto ahead = aheadIndex->frameAtOrBefore (packetSample); ahead.has_value() && (! frame || ahead->sample > frame->sample))
            frame = ahead;

    if (frame.has_value())
        av_add_index_entry (stream, frame->byte, firstPacketTimestamp + av_rescale_q (frame->sample, samples, stream->time_base),
                            0, 0, AVINDEX_KEYFRAME);
}

/** Cuts the frame just decoded at an MP3's counted length, where the decoder does not drop the
    padding itself (the end of a first part joined to one of another rate); false when nothing of
    it is left, which ends the track. */
bool FFmpegAudioReader::endsAtTheCountedLength()
{
    if (container != Container::mpegAudio || frameIndex == nullptr || ! lengthFinal.load()
        || pendingStartSample + pendingCount <= lengthInSamples)
        return true;

    pendingCount = (int) juce::jmax ((juce::int64) 0, lengthInSamples - pendingStartSample);
    pendingOffset = juce::jmin (pendingOffset, pendingCount);

    if (pendingCount > 0)
        return true;

    decoderDrained = true;
    return false;
}

/** An MP3's frames draw on the ones before them, as far back as the index says. */
juce::int64 FFmpegAudioReader::mpegAudioPreRollTimestampFor (juce::int64 target)
{
    auto* stream = format->streams[streamIndex];
    const AVRational samples { 1, (int) sampleRate };

    const auto frameSamples = stream->codecpar->frame_size > 0 ? (juce::int64) stream->codecpar->frame_size : 1152;
    const auto preRollStart = target - mpegAudioPreRollFrames * frameSamples;

    if (frameIndex != nullptr && firstPacketSeen)
    {
        // Where the frames past the count cannot be walked (a stream of no file or memory): a
        // little past where the count has got, decoding starts a few frames before the last one
        // it found and reads on to the target, counting the samples as playing does: the
        // demuxer's own time stamps also count frames that damage keeps from playing. The
        // demuxer moves a seek to a frame whose next frames it cannot see as frames (the last
        // found may be followed by damage), so the start leaves them behind it. Further on, the
        // demuxer's own seek is quicker than reading on.
        auto start = walkedPreRollFrameFor (target + leadingSkip);

        if (! start.has_value())
            if (const auto last = frameIndex->frameAtOrBefore (preRollStart + leadingSkip);
                last.has_value() && preRollStart + leadingSkip - last->sample <= readOnLimitSamples)
                start = frameIndex->preRollFrameFor (juce::jmax ((juce::int64) 0, last->sample - 3 * frameSamples));

        if (start.has_value())
            return firstPacketTimestamp + av_rescale_q (start->sample, samples, stream->time_base);
    }

    return sampleToTimestamp (preRollStart);
}

/** The demuxer cuts the encoder's padding where the tag's count of frames ends. Where the frames
    go on past it (a tag that counts too few), that cut would fall amid the music: the packet
    keeps only the priming to drop at the start, and the padding goes at the counted end. */
void FFmpegAudioReader::keepTheAudioPastTheStatedEnd (AVPacket& packetToSend) const
{
    if (! framesGoOnPastTheStatedEnd)
        return;

    size_t size = 0;
    auto* skip = av_packet_get_side_data (&packetToSend, AV_PKT_DATA_SKIP_SAMPLES, &size);

    // Samples to drop at the start, then at the end, each four bytes.
    if (skip != nullptr && size >= 8)
        std::fill (skip + 4, skip + 8, (uint8_t) 0);
}

/** The frame to start decoding at for the packet sample, from the count; past where it has got,
    from the frames after it, walked here and now as far as the jump goes. The demuxer's own seek
    counts the frames that damage, or a tag between joined parts, keeps from playing, and would
    land as many frames late. Nothing when neither can be walked. */
std::optional<MpegAudioFrameIndex::Frame> FFmpegAudioReader::walkedPreRollFrameFor (juce::int64 packetSample)
{
    if (auto start = frameIndex->preRollFrameFor (packetSample))
        return start;

    auto* ahead = framesAheadOfTheCount();

    if (ahead == nullptr)
        return {};

    ahead->measureUpTo (packetSample);
    return ahead->preRollFrameFor (packetSample);
}

/** Walked from as far back before the count's last frame as a frame after it draws on, which is
    exact: the count's frames are where playing puts them. */
MpegAudioFrameIndex* FFmpegAudioReader::framesAheadOfTheCount()
{
    if (aheadIndex != nullptr || frameIndex->isComplete())
        return aheadIndex.get();

    auto stream = anotherStreamOfTheInput();

    if (stream == nullptr)
        return nullptr;

    MpegAudioFrameIndex::Frame seed { firstPacketByte, 0 };

    if (const auto last = frameIndex->frameAtOrBefore (std::numeric_limits<juce::int64>::max() / 2))
        if (const auto start = frameIndex->preRollFrameFor (juce::jmax ((juce::int64) 0, last->sample - 1)))
            seed = *start;

    aheadIndex = std::make_unique<MpegAudioFrameIndex> (std::move (stream), seed.byte, seed.sample);
    return aheadIndex.get();
}

std::unique_ptr<juce::InputStream> FFmpegAudioReader::anotherStreamOfTheInput() const
{
    if (auto* file = dynamic_cast<juce::FileInputStream*> (input))
    {
        auto another = std::make_unique<juce::FileInputStream> (file->getFile());
        return another->openedOk() ? std::move (another) : nullptr;
    }

    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (input))
        return std::make_unique<juce::MemoryInputStream> (memory->getData(), memory->getDataSize(), false);

    return nullptr;
}
