#include "platform/FFmpegAudioReader.h"
#include "platform/AudioFormats.h"
#include "platform/FFmpegAudioReaderLengthCount.h"
#include "platform/Mpeg4Tables.h"
#include "platform/MpegAudioFrameIndex.h"
#include "platform/SaneSamples.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace
{
    struct ContainerTraits
    {
        const char* formatName;
        const char* demuxer;     // the one demuxer allowed to look at the data
        const char* whitelist;   // every name that demuxer goes by

        // The most samples one byte of such a file can stand for, with room to spare: no MPEG
        // audio frame holds more than 24 samples a byte (576 samples in 24 bytes at the lowest
        // rate), a FLAC frame not 65535 samples in less than eight bytes, and no packet of the
        // other codecs more than 4096 samples in less than a byte.
        juce::int64 samplesPerByte;
    };

    ContainerTraits traitsOf (FFmpegAudioReader::Container container)
    {
        switch (container)
        {
            case FFmpegAudioReader::Container::mpegAudio: return { "MP3 file", "mp3", "mp3", 48 };
            case FFmpegAudioReader::Container::flac:      return { "FLAC file", "flac", "flac", 8192 };
            case FFmpegAudioReader::Container::oggVorbis: return { "Ogg-Vorbis file", "ogg", "ogg", 4096 };
            case FFmpegAudioReader::Container::mpeg4:     break;
        }

        return { "M4A file", "mp4", "mov,mp4,m4a,3gp,3g2,mj2", 4096 };
    }

    /** The codecs each container is read for: FLAC and Ogg files carry their own codec, MPEG audio
        its three layers, and the MPEG-4 container whatever audio it holds. */
    bool carriesItsCodec (FFmpegAudioReader::Container container, AVCodecID codec)
    {
        switch (container)
        {
            case FFmpegAudioReader::Container::mpegAudio:
                return codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3;
            case FFmpegAudioReader::Container::flac:      return codec == AV_CODEC_ID_FLAC;
            case FFmpegAudioReader::Container::oggVorbis: return codec == AV_CODEC_ID_VORBIS;
            case FFmpegAudioReader::Container::mpeg4:     break;
        }

        return true;
    }

    constexpr int ioBufferSize = 32768;

    // Bounds of what the library may read and decode to learn the stream's layout. Local files
    // state it in their headers; these only stop a crafted file from making it search.
    constexpr int64_t probeBytes = 1 << 20;
    constexpr int64_t analyseMicroseconds = AV_TIME_BASE;

    // MPEG audio has no header: the data must show a run of frames, as a real file does from its
    // start (or after its tags), before any decoder sees it. Random bytes show no such run.
    constexpr int mpegAudioProbeBytes = 64 * 1024;
    constexpr int minimumMpegAudioScore = AVPROBE_SCORE_EXTENSION / 2;

    // AAC needs a frame or two before the seek point to rebuild its overlap; two frames of 2048
    // cover every AAC profile. MPEG audio's bit reservoir reaches back by bytes, over as many
    // frames as they take: its pre-roll is found in the index of its frames, and only where that
    // has not got so far is it this many frames.
    constexpr juce::int64 seekPreRollSamples = 4096;
    constexpr juce::int64 mpegAudioPreRollFrames = 16;

    // Frames of another rate in a row that make a part joined on, not damage.
    constexpr int framesOfAnotherRateEndingTheTrack = 3;

    // Forward jumps shorter than this are decoded through rather than sought, which is exact.
    constexpr juce::int64 decodeThroughLimitSamples = 65536;

    // A damaged or crafted header can claim any length, and users of a reader size themselves by
    // it (the thumbnail allocates for the whole of it). No packet of any codec these containers
    // carry decodes to more than 65536 samples, and no track lasts a day.
    constexpr juce::int64 maxSamplesPerPacket = 65536;
    constexpr double maxTrackSeconds = 24.0 * 60.0 * 60.0;

    // A crafted file of empty links by the thousand is not measured to its end while it opens.
    constexpr size_t maxOggLinks = 4096;
    constexpr juce::int64 unmeasuredLinkStart = std::numeric_limits<juce::int64>::max();

    // A stream that keeps failing to decode is treated as ended instead of spinning forever.
    constexpr int maxConsecutiveDecodeErrors = 64;

    // Enough frames of an MP3 without a stated length for its average frame to be known.
    constexpr juce::int64 bytesForAnEstimate = 64 * 1024;

    // MPEG audio decoders give out their first sample this late; an encoder tag's delay and
    // padding count it in.
    constexpr int mpegAudioDecoderDelay = 529;

    void configureFFmpeg()
    {
        static const bool once = []
        {
            av_log_set_level (AV_LOG_QUIET);
            av_max_alloc (FFmpegAudioReader::largestAllocation);
            return true;
        }();
        juce::ignoreUnused (once);
    }

    /** Bytes of ID3v2 tags at the stream's position (several may follow each other). */
    juce::int64 id3TagBytesAt (juce::InputStream& stream)
    {
        const auto start = stream.getPosition();
        juce::int64 skipped = 0;

        for (;;)
        {
            unsigned char header[10] = {};

            if (stream.read (header, 10) != 10 || std::memcmp (header, "ID3", 3) != 0
                || ((header[6] | header[7] | header[8] | header[9]) & 0x80) != 0)
                break;

            const auto size = ((juce::int64) header[6] << 21) | ((juce::int64) header[7] << 14)
                            | ((juce::int64) header[8] << 7) | (juce::int64) header[9];
            const auto footer = (header[5] & 0x10) != 0 ? 10 : 0;
            skipped += 10 + size + footer;

            if (! stream.setPosition (start + skipped))
                break;
        }

        stream.setPosition (start);
        return skipped;
    }

    /** True when the MPEG audio demuxer recognises a run of frames after the tags. Leaves the
        stream where it was. */
    bool looksLikeMpegAudio (juce::InputStream& stream)
    {
        const auto start = stream.getPosition();
        const auto tags = id3TagBytesAt (stream);

        juce::HeapBlock<unsigned char> buffer ((size_t) mpegAudioProbeBytes + AVPROBE_PADDING_SIZE, true);
        int bytesRead = 0;

        if (stream.setPosition (start + tags))
            bytesRead = stream.read (buffer.get(), mpegAudioProbeBytes);

        stream.setPosition (start);

        if (bytesRead <= 0)
            return false;

        AVProbeData probe {};
        probe.filename = "";
        probe.buf = buffer.get();
        probe.buf_size = bytesRead;

        int score = 0;
        const auto* found = av_probe_input_format3 (&probe, 1, &score);
        return found != nullptr && std::strcmp (found->name, "mp3") == 0 && score >= minimumMpegAudioScore;
    }

    /** True when the stream starts with the given mark, after any ID3v2 tags. Leaves the stream
        where it was. */
    bool startsWithMark (juce::InputStream& stream, const char* mark)
    {
        const auto start = stream.getPosition();
        char header[4] = {};
        const auto bytesRead = stream.setPosition (start + id3TagBytesAt (stream)) ? stream.read (header, 4) : 0;
        stream.setPosition (start);
        return bytesRead == 4 && std::memcmp (header, mark, 4) == 0;
    }

    bool looksLikeMpeg4 (juce::InputStream& stream, double deadlineMs)
    {
        const auto start = stream.getPosition();
        char header[8] = {};
        const auto bytesRead = stream.read (header, (int) sizeof (header));
        stream.setPosition (start);

        if (bytesRead < (int) sizeof (header))
            return false;

        for (const auto* boxType : { "ftyp", "moov", "mdat", "free", "skip", "wide" })
            if (std::memcmp (header + 4, boxType, 4) == 0)
                return Mpeg4Tables::fitInStream (stream, deadlineMs);

        return false;
    }

    bool recognises (FFmpegAudioReader::Container container, juce::InputStream& stream, double deadlineMs)
    {
        switch (container)
        {
            case FFmpegAudioReader::Container::mpegAudio: return looksLikeMpegAudio (stream);
            case FFmpegAudioReader::Container::flac:      return startsWithMark (stream, "fLaC");
            case FFmpegAudioReader::Container::oggVorbis: return startsWithMark (stream, "OggS");
            case FFmpegAudioReader::Container::mpeg4:     break;
        }

        return looksLikeMpeg4 (stream, deadlineMs);
    }
}

//==============================================================================
const char* FFmpegAudioReader::formatNameOf (Container c)
{
    return traitsOf (c).formatName;
}

std::unique_ptr<FFmpegAudioReader> FFmpegAudioReader::open (juce::InputStream* stream, Container c,
                                                            bool deleteStreamIfOpeningFails)
{
    return open (stream, c, deleteStreamIfOpeningFails, bytesMeasuredAtOpen, nullptr);
}

std::unique_ptr<FFmpegAudioReader> FFmpegAudioReader::open (juce::InputStream* stream, Container c,
                                                            bool deleteStreamIfOpeningFails, juce::int64 bytesToMeasure,
                                                            std::unique_ptr<juce::InputStream> measureStream)
{
    if (stream == nullptr)
        return nullptr;

    configureFFmpeg();

    if (auto own = streamOfItsOwn (*stream, c))
    {
        auto reader = open (own.release(), c, true, bytesToMeasure, std::move (measureStream));

        if (reader != nullptr || deleteStreamIfOpeningFails)
            delete stream;

        return reader;
    }

    // The look at the data before the open shares its time.
    const auto deadlineMs = juce::Time::getMillisecondCounterHiRes() + openTimeLimitMs;

    if (recognises (c, *stream, deadlineMs))
    {
        std::unique_ptr<FFmpegAudioReader> reader (new FFmpegAudioReader (stream, c));
        reader->bytesToMeasureAtOpen = bytesToMeasure;
        reader->measureStream = std::move (measureStream);

        if (reader->openStream (deadlineMs))
            return reader;

        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;

        return nullptr;
    }

    if (deleteStreamIfOpeningFails)
        delete stream;

    return nullptr;
}

FFmpegAudioReader::FFmpegAudioReader (juce::InputStream* stream, Container c)
    : juce::AudioFormatReader (stream, traitsOf (c).formatName), container (c)
{
}

FFmpegAudioReader::~FFmpegAudioReader()
{
    // The index's walk (if only this reader shares it) stops before the stream goes.
    frameIndex.reset();
    lengthCount.reset();
    closeDecoder();
}

bool FFmpegAudioReader::openStream (double deadlineMs)
{
    if (container == Container::mpegAudio)
        tagBytes = id3TagBytesAt (*input);

    containerStart = input->getPosition();
    openDeadlineMs = deadlineMs;

    if (container == Container::oggVorbis)
        findOggLinks (deadlineMs);

    auto opened = openContainer() && openDecoder() && decodeNextFrame();

    while (! opened && firstLinkHasNoSound() && ! pastOpenDeadline())
        opened = openFromTheNextLink();

    if (! opened || ! AudioFormats::isPlausibleRate (frame->sample_rate) || pendingCount <= 0)
        return false;

    // The first sound's time stamp is sample 0; encoder priming before it stays hidden.
    firstPts = frameTimestamp() != AV_NOPTS_VALUE ? frameTimestamp() : 0;
    pendingStartSample = 0;

    sampleRate = frame->sample_rate;
    numChannels = (unsigned int) pending.getNumChannels();
    bitsPerSample = 32;
    usesFloatingPointData = true;

    // A length that overflowed on its way to samples, or was negative in the file, cannot be
    // trusted to say anything about the audio.
    const auto claimed = claimedLengthInSamples();
    if (claimed < 0)
        return false;

    lengthInSamples = juce::jmin (claimed, longestPlausibleLength());

    if (! links.empty())
    {
        auto& first = links.front();
        first.samples = lengthInSamples;
        first.firstPts = firstPts;
        first.firstPtsKnown = true;

        // Links that cannot be measured in the time an open has end the track before them, as
        // do all after a first link of no known length.
        size_t measured = 1;

        while (first.samples > 0 && measured < links.size() && ! pastOpenDeadline() && measureLink (measured))
            ++measured;

        links.resize (measured);
        lengthInSamples = juce::jmin (links.back().firstSample + links.back().samples, longestPlausibleLength());
    }

    openDeadlineMs = 0.0;

    if (container == Container::mpegAudio)
        measureMpegAudio (deadlineMs);
    else
        measureEnd();

    return true;
}

std::unique_ptr<FFmpegAudioReader> FFmpegAudioReader::openCounter (std::unique_ptr<juce::InputStream> stream, Container c)
{
    if (stream == nullptr)
        return nullptr;

    const auto deadlineMs = juce::Time::getMillisecondCounterHiRes() + openTimeLimitMs;

    if (! recognises (c, *stream, deadlineMs))
        return nullptr;

    std::unique_ptr<FFmpegAudioReader> counter (new FFmpegAudioReader (stream.release(), c));
    counter->measuresItsEnd = false;
    return counter->openStream (deadlineMs) ? std::move (counter) : nullptr;
}

//==============================================================================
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

//==============================================================================
namespace
{
    /** Where each link of an Ogg stream starts, walking the pages' headers from `start`: a link
        begins at a page that begins a stream after pages that did not. Damage ends the walk, and
        what follows stays with the link before it. Leaves the stream where it was. */
    std::vector<juce::int64> oggLinkStarts (juce::InputStream& stream, juce::int64 start, double deadlineMs)
    {
        const auto kept = stream.getPosition();
        const auto total = stream.getTotalLength();
        std::vector<juce::int64> starts { start };
        bool inLink = false;

        for (auto page = start; page + 27 <= total;)
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadlineMs || starts.size() > maxOggLinks)
                break;

            unsigned char header[27 + 255] = {};

            if (! stream.setPosition (page) || stream.read (header, 27) != 27 || std::memcmp (header, "OggS", 4) != 0
                || header[4] != 0)
                break;

            const auto segments = (int) header[26];
            if (stream.read (header + 27, segments) != segments)
                break;

            const auto beginsStream = (header[5] & 2) != 0;
            if (beginsStream && inLink)
                starts.push_back (page);

            inLink = ! beginsStream;

            juce::int64 body = 0;
            for (int i = 0; i < segments; ++i)
                body += header[27 + i];

            page += 27 + segments + body;
        }

        stream.setPosition (kept);
        return starts;
    }
}

void FFmpegAudioReader::findOggLinks (double deadlineMs)
{
    // The walk takes at most half the open's time: the links found in it must still be opened.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto starts = oggLinkStarts (*input, containerStart, now + 0.5 * juce::jmax (0.0, deadlineMs - now));
    if (starts.size() < 2)
        return;

    // Until measured, a link starts after every sample, so nothing reads into it.
    for (size_t i = 0; i < starts.size(); ++i)
        links.push_back ({ starts[i], i + 1 < starts.size() ? starts[i + 1] : input->getTotalLength(),
                           i == 0 ? 0 : unmeasuredLinkStart });

    windowStart = links.front().firstByte;
    windowEnd = links.front().endByte;
}

/** A chain's first link opened and decoded to its end without a sound, and more links follow. */
bool FFmpegAudioReader::firstLinkHasNoSound() const
{
    return links.size() > 1 && currentLink == 0 && codec != nullptr && avcodec_is_open (codec) && pendingCount <= 0;
}

/** A rip may begin where a stream was restarted, with a link of no sound: the track then starts
    at the link after it. */
bool FFmpegAudioReader::openFromTheNextLink()
{
    closeDecoder();
    links.erase (links.begin());

    auto& first = links.front();
    first.firstSample = 0;
    containerStart = windowStart = first.firstByte;
    windowEnd = first.endByte;
    decoderDrained = false;
    forgetPendingAt (0);

    return input->setPosition (containerStart) && openContainer() && openDecoder() && decodeNextFrame();
}

/** Opens the link on its own, after the ones before it: whether it carries Vorbis of the track's
    rate and channels, and its length. The container being read stays as it was. */
bool FFmpegAudioReader::measureLink (size_t index)
{
    auto& link = links[index];
    const auto& before = links[index - 1];
    link.firstSample = before.firstSample + before.samples;

    auto* keptIo = std::exchange (io, nullptr);
    auto* keptFormat = std::exchange (format, nullptr);
    const auto keptStreamIndex = streamIndex;
    const auto keptPosition = input->getPosition();

    windowStart = link.firstByte;
    windowEnd = link.endByte;

    auto fits = false;

    if (input->setPosition (link.firstByte) && openContainer())
    {
        const auto& parameters = *format->streams[streamIndex]->codecpar;
        link.samples = juce::jmin (claimedLengthInSamples(),
                                   (link.endByte - link.firstByte) * traitsOf (container).samplesPerByte);
        // A link that claims no samples holds no sound (a rip may carry one where a stream was
        // restarted): it adds nothing to the track, and the links after it still play.
        fits = parameters.sample_rate == (int) sampleRate && parameters.ch_layout.nb_channels == (int) numChannels
               && link.samples >= 0;
    }

    closeContainer (format, io);
    io = keptIo;
    format = keptFormat;
    streamIndex = keptStreamIndex;
    windowStart = links[currentLink].firstByte;
    windowEnd = links[currentLink].endByte;
    input->setPosition (keptPosition);
    return fits;
}

/** Reads on from the start of the link, with a decoder of its own headers. A link that no longer
    opens ends the track before it; the container being read then stays. */
bool FFmpegAudioReader::enterLink (size_t index)
{
    auto* oldIo = std::exchange (io, nullptr);
    auto* oldFormat = std::exchange (format, nullptr);
    const auto oldStreamIndex = streamIndex;
    const auto link = links[index];

    windowStart = link.firstByte;
    windowEnd = link.endByte;

    if (! (input->setPosition (link.firstByte) && openContainer()))
    {
        closeContainer (format, io);
        std::swap (io, oldIo);
        std::swap (format, oldFormat);
        streamIndex = oldStreamIndex;
        windowStart = links[currentLink].firstByte;
        windowEnd = links[currentLink].endByte;
        if (index > currentLink)
        {
            links.resize (index);
            lengthInSamples = juce::jmin (lengthInSamples, link.firstSample);
        }

        decoderDrained = true;
        return false;
    }

    closeContainer (oldFormat, oldIo);
    currentLink = index;
    containerStart = link.firstByte;
    firstPts = link.firstPts;
    awaitingLinkStart = ! link.firstPtsKnown;
    positionFromTimestamp = false;
    forgetPendingAt (link.firstSample);

    decoderDrained = avcodec_parameters_copy (openedParameters, format->streams[streamIndex]->codecpar) < 0
                     || ! openCodec();
    return ! decoderDrained;
}

bool FFmpegAudioReader::enterNextLink()
{
    return currentLink + 1 < links.size() && links[currentLink + 1].firstSample != unmeasuredLinkStart
           && enterLink (currentLink + 1);
}

/** Cuts the frame just decoded where the next link starts; false when it lies wholly past it. */
bool FFmpegAudioReader::withinTheLink()
{
    if (currentLink + 1 >= links.size())
        return true;

    const auto end = links[currentLink + 1].firstSample;

    if (pendingStartSample >= end)
        return false;

    pendingCount = (int) juce::jmin ((juce::int64) pendingCount, end - pendingStartSample);
    return true;
}

size_t FFmpegAudioReader::linkHolding (juce::int64 sample) const
{
    size_t link = 0;

    while (link + 1 < links.size() && links[link + 1].firstSample <= sample)
        ++link;

    return link;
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
    if (statedPacketSamples > 0)
        return packetSamples >= statedPacketSamples;

    return taggedPacketSamples > 0 && packetSamples == taggedPacketSamples;
}

bool FFmpegAudioReader::hasFinalLength() const noexcept
{
    return lengthFinal.load() || (frameIndex != nullptr && frameIndex->isComplete())
        || (lengthCount != nullptr && lengthCount->isComplete());
}

juce::int64 FFmpegAudioReader::settleLength()
{
    if (lengthFinal.load())
        return lengthInSamples;

    if (lengthCount != nullptr)
    {
        if (! lengthCount->isComplete())
        {
            lengthCount->start();
            return lengthInSamples;
        }

        // A FLAC's frames tell its end, where its header may state less, or nothing.
        const auto claimed = lengthInSamples;
        lengthInSamples = container == Container::flac ? lengthCount->measured()
                                                       : juce::jmin (lengthInSamples, lengthCount->measured());
        lengthEstimated = false;
        lengthFinal = true;

        if (lengthInSamples != claimed)
            keepFoundLength (lengthCount->identityMeasured());

        return lengthInSamples;
    }

    if (frameIndex == nullptr)
        return lengthInSamples;

    if (! frameIndex->isComplete())
    {
        frameIndex->measureRestInBackground();
        return lengthInSamples;
    }

    // An index that found no frame at all knows nothing better than the header.
    if (const auto measured = frameIndex->totalSamples(); measured > 0)
        lengthInSamples = lengthFromPacketSamples (measured);

    // Frames counted before the file was cut short while it was read do not play.
    if (audioEnd >= 0)
        lengthInSamples = juce::jmin (lengthInSamples, audioEnd);

    lengthEstimated = false;

    lengthFinal = true;

    if (sharedFrameIndex)
        MpegAudioFrameIndex::keepFinished (frameIndex);

    return lengthInSamples;
}

bool FFmpegAudioReader::isSeekingItsEnd() const noexcept
{
    return lengthCount != nullptr && ! lengthCount->isComplete();
}

bool FFmpegAudioReader::waitForFinalLength (int timeoutMs)
{
    if (lengthCount != nullptr)
        return lengthCount->waitUntilComplete (timeoutMs);

    if (frameIndex == nullptr)
        return true;

    frameIndex->measureRestInBackground();
    return frameIndex->waitUntilComplete (timeoutMs);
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

    if (const auto frame = frameIndex->frameAtOrBefore (packetSample))
        av_add_index_entry (stream, frame->byte, firstPacketTimestamp + av_rescale_q (frame->sample, samples, stream->time_base),
                            0, 0, AVINDEX_KEYFRAME);
}

//==============================================================================
int FFmpegAudioReader::readFromStream (void* opaque, unsigned char* buffer, int size)
{
    auto* reader = static_cast<FFmpegAudioReader*> (opaque);

    if (reader->pastOpenDeadline())
        return AVERROR_EXIT;

    if (reader->windowEnd >= 0)
        size = (int) juce::jlimit ((juce::int64) 0, (juce::int64) size, reader->windowEnd - reader->input->getPosition());

    const auto bytesRead = size > 0 ? reader->input->read (buffer, size) : 0;
    return bytesRead > 0 ? bytesRead : AVERROR_EOF;
}

std::int64_t FFmpegAudioReader::seekInStream (void* opaque, std::int64_t offset, int whence)
{
    auto* reader = static_cast<FFmpegAudioReader*> (opaque);
    auto* stream = reader->input;

    // Offsets count from the window's start: one link of a chained Ogg file is a file of its own.
    const auto start = reader->windowStart;
    const auto total = stream->getTotalLength();
    const auto size = reader->windowEnd >= 0 ? reader->windowEnd - start : (total < 0 ? total : total - start);

    if ((whence & AVSEEK_SIZE) != 0)
        return size;

    if (reader->pastOpenDeadline())
        return AVERROR_EXIT;

    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: break;
        case SEEK_CUR: offset += stream->getPosition() - start; break;
        case SEEK_END:
        {
            if (size < 0) return -1;
            offset += size;
            break;
        }
        default: return -1;
    }

    if (reader->windowEnd >= 0)
        offset = juce::jmin ((juce::int64) offset, size);

    return stream->setPosition (start + offset) ? stream->getPosition() - start : -1;
}

int FFmpegAudioReader::interruptOpen (void* opaque)
{
    return static_cast<const FFmpegAudioReader*> (opaque)->pastOpenDeadline() ? 1 : 0;
}

bool FFmpegAudioReader::pastOpenDeadline() const
{
    return openDeadlineMs > 0.0 && juce::Time::getMillisecondCounterHiRes() > openDeadlineMs;
}

//==============================================================================
bool FFmpegAudioReader::openContainer()
{
    const auto traits = traitsOf (container);
    auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
    if (ioBuffer == nullptr)
        return false;

    io = avio_alloc_context (ioBuffer, ioBufferSize, 0, this, readFromStream, nullptr, seekInStream);
    if (io == nullptr)
    {
        av_free (ioBuffer);
        return false;
    }

    format = avformat_alloc_context();
    if (format == nullptr)
        return false;

    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->format_whitelist = av_strdup (traits.whitelist);
    format->interrupt_callback = { &FFmpegAudioReader::interruptOpen, this };
    format->probesize = probeBytes;
    format->format_probesize = (int) probeBytes;
    format->max_analyze_duration = analyseMicroseconds;

    AVDictionary* options = nullptr;

    // Seeks go through the index of frames (exact) instead of the table of contents some
    // encoders write (one entry per percent of the file).
    if (container == Container::mpegAudio)
        av_dict_set (&options, "usetoc", "0", 0);

    const auto opened = avformat_open_input (&format, nullptr, av_find_input_format (traits.demuxer), &options);
    av_dict_free (&options);

    if (opened < 0)
    {
        format = nullptr;  // freed by the failed open
        return false;
    }

    // MPEG audio states its rate and channels only in its frames, and FLAC its channels, which
    // must be looked at first.
    const auto layoutInFrames = container == Container::mpegAudio || container == Container::flac;

    if (layoutInFrames && avformat_find_stream_info (format, nullptr) < 0)
        return false;

    streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex < 0 || ! carriesItsCodec (container, format->streams[streamIndex]->codecpar->codec_id))
        return false;

    for (unsigned int i = 0; i < format->nb_streams; ++i)
        if ((int) i != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;

    return true;
}

/** Opens the container afresh on the same stream, for a seek that must not trust what the old
    one learnt while reading. The old one stays, where it was, when the new one fails or holds
    another stream. */
bool FFmpegAudioReader::reopenContainer()
{
    auto* oldIo = std::exchange (io, nullptr);
    auto* oldFormat = std::exchange (format, nullptr);
    const auto oldStreamIndex = streamIndex;
    const auto oldPosition = input->getPosition();

    const auto reopened = input->setPosition (containerStart) && openContainer()
                          && holdsTheStreamOf (*oldFormat->streams[oldStreamIndex]);

    if (! reopened)
    {
        std::swap (io, oldIo);
        std::swap (format, oldFormat);
        streamIndex = oldStreamIndex;
        input->setPosition (oldPosition);
    }

    closeContainer (oldFormat, oldIo);  // whichever of the two is not kept
    return reopened;
}

bool FFmpegAudioReader::holdsTheStreamOf (const AVStream& old) const
{
    const auto& stream = *format->streams[streamIndex];
    return stream.index == old.index
        && stream.codecpar->codec_id == old.codecpar->codec_id
        && av_cmp_q (stream.time_base, old.time_base) == 0
        && stream.codecpar->sample_rate == old.codecpar->sample_rate
        && stream.codecpar->ch_layout.nb_channels == old.codecpar->ch_layout.nb_channels;
}

bool FFmpegAudioReader::openDecoder()
{
    if (packet == nullptr)
        packet = av_packet_alloc();

    frame = av_frame_alloc();

    // Every decoder after a jump starts as the first did. The demuxer rewrites the stream's
    // parameters from the packets it reads: past a join to a part of another rate they state
    // that rate, which a fresh decoder would give its first frame back in the first part.
    openedParameters = avcodec_parameters_alloc();

    return packet != nullptr && frame != nullptr && openedParameters != nullptr
        && avcodec_parameters_copy (openedParameters, format->streams[streamIndex]->codecpar) >= 0
        && openCodec();
}

bool FFmpegAudioReader::openCodec()
{
    avcodec_free_context (&codec);
    auto* stream = format->streams[streamIndex];
    const auto* decoder = avcodec_find_decoder (openedParameters->codec_id);
    if (decoder == nullptr)
        return false;

    codec = avcodec_alloc_context3 (decoder);
    if (codec == nullptr || avcodec_parameters_to_context (codec, openedParameters) < 0)
        return false;

    codec->pkt_timebase = stream->time_base;
    codec->thread_count = 1;

    return avcodec_open2 (codec, decoder, nullptr) >= 0;
}

void FFmpegAudioReader::closeDecoder()
{
    swr_free (&resampler);
    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&codec);
    avcodec_parameters_free (&openedParameters);
    closeContainer (format, io);
}

void FFmpegAudioReader::closeContainer (AVFormatContext*& formatToClose, AVIOContext*& ioToClose)
{
    if (formatToClose != nullptr)
        avformat_close_input (&formatToClose);

    if (ioToClose != nullptr)
    {
        av_freep (&ioToClose->buffer);
        avio_context_free (&ioToClose);
    }
}

//==============================================================================
juce::int64 FFmpegAudioReader::frameTimestamp() const
{
    return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}

juce::int64 FFmpegAudioReader::timestampToSample (juce::int64 timestamp) const
{
    const auto linkStart = links.empty() ? 0 : links[currentLink].firstSample;
    return linkStart + av_rescale_q (timestamp - firstPts, format->streams[streamIndex]->time_base,
                                     AVRational { 1, frame->sample_rate });
}

juce::int64 FFmpegAudioReader::sampleToTimestamp (juce::int64 sample) const
{
    const auto linkStart = links.empty() ? 0 : links[currentLink].firstSample;
    return firstPts + av_rescale_q (sample - linkStart, AVRational { 1, (int) sampleRate },
                                    format->streams[streamIndex]->time_base);
}

/** The length the file states, 0 when it states none, negative when what it states is impossible
    (negative, or beyond what 64 bits of samples hold). */
juce::int64 FFmpegAudioReader::claimedLengthInSamples() const
{
    const auto* stream = format->streams[streamIndex];
    const AVRational samples { 1, (int) sampleRate };

    if (stream->duration != AV_NOPTS_VALUE && stream->duration != 0)
        return stream->duration < 0 ? -1 : av_rescale_q (stream->duration, stream->time_base, samples);

    if (format->duration != AV_NOPTS_VALUE && format->duration != 0)
        return format->duration < 0 ? -1 : av_rescale_q (format->duration, AVRational { 1, AV_TIME_BASE }, samples);

    return 0;
}

juce::int64 FFmpegAudioReader::longestPlausibleLength() const
{
    auto longest = (juce::int64) (maxTrackSeconds * sampleRate);
    const auto packets = format->streams[streamIndex]->nb_frames;

    if (packets > 0)
        longest = juce::jmin (longest, packets * maxSamplesPerPacket);

    // A few kilobytes may claim a day; they hold a few minutes of silence at most.
    if (const auto bytes = input->getTotalLength(); bytes > 0)
        longest = juce::jmin (longest, bytes * traitsOf (container).samplesPerByte);

    return longest;
}

//==============================================================================
bool FFmpegAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    // A reader that is read gets its length counted; one only opened for its header does not.
    if ((frameIndex != nullptr || lengthCount != nullptr) && ! lengthFinal.load())
        settleLength();

    // Whatever a decoder gives past the length (AAC's padding, a part joined on) is not the track;
    // an MP3's estimate may fall short of its frames, which play until they are counted.
    const auto readable = lengthEstimated ? std::numeric_limits<juce::int64>::max() : lengthInSamples;
    const auto inLength = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, readable - startSampleInFile);
    clearDest (destChannels, numDestChannels, startOffsetInDestBuffer + inLength, numSamples - inLength);
    numSamples = inLength;

    if (numSamples <= 0)
        return true;

    if (startSampleInFile != nextSample())
        seekTo (startSampleInFile);

    while (numSamples > 0)
    {
        if (pendingOffset >= pendingCount && ! decodeNextFrame())
        {
            noteAudioEnd();
            clearDest (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
            forgetPendingAt (nextSample() + numSamples);  // the position moves on past the end
            return true;
        }

        const auto available = pendingCount - pendingOffset;
        const auto count = juce::jmin (numSamples, available);

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destChannels[channel] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;
            const auto sourceChannel = juce::jmin (channel, pending.getNumChannels() - 1);
            juce::FloatVectorOperations::copy (dest, pending.getReadPointer (sourceChannel, pendingOffset), count);
        }

        pendingOffset += count;
        startOffsetInDestBuffer += count;
        numSamples -= count;
    }

    return true;
}

/** Decodes the next frame into `pending`; false at the end of the stream. */
bool FFmpegAudioReader::decodeNextFrame()
{
    if (codec == nullptr || ! avcodec_is_open (codec))
        return false;

    int consecutiveErrors = 0;

    for (;;)
    {
        const auto received = avcodec_receive_frame (codec, frame);

        if (received == 0)
        {
            if (convertFrame())
            {
                if (! endsAtTheCountedLength())
                    return false;

                if (withinTheLink())
                    return true;

                if (! enterNextLink())
                    return false;

                continue;
            }

            if (++consecutiveErrors > maxConsecutiveDecodeErrors)
                return false;

            continue;
        }

        if (received == AVERROR_EOF)
        {
            if (enterNextLink())
                continue;

            return false;
        }

        if (received != AVERROR (EAGAIN) && ++consecutiveErrors > maxConsecutiveDecodeErrors)
            return false;

        if (! sendNextPacket())
            return false;
    }
}

bool FFmpegAudioReader::sendNextPacket()
{
    if (decoderDrained)
        return false;

    for (;;)
    {
        if (! std::exchange (packetHeld, false) && av_read_frame (format, packet) < 0)
        {
            avcodec_send_packet (codec, nullptr);
            decoderDrained = true;
            return true;
        }

        const auto ours = packet->stream_index == streamIndex;

        if (ours && ! firstPacketSeen)
        {
            // Where the frames start, and the time stamp the demuxer counts them from.
            firstPacketSeen = true;
            firstPacketByte = packet->pos;
            firstPacketTimestamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : (packet->pts != AV_NOPTS_VALUE ? packet->pts : 0);
        }

        if (ours && container == Container::flac)
            noteFlacFrame();

        if (ours)
            avcodec_send_packet (codec, packet);  // a damaged packet is skipped, not fatal

        av_packet_unref (packet);

        if (ours)
            return true;
    }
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

/** Converts the received frame to planar floats in `pending`; false when it cannot be. */
bool FFmpegAudioReader::convertFrame()
{
    const auto channels = frame->ch_layout.nb_channels;

    if (channels <= 0 || frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return false;

    // MPEG audio of another rate is another track joined on: it would play at the wrong speed,
    // and the frames counted for the length stop before it. The track ends. A frame or two of
    // another rate amid the track's own are damaged headers, which the count passes over as
    // well: they are left out and the track goes on. (An AAC decoder may change its rate when
    // it first meets the band replication its stream carries.)
    if (container == Container::mpegAudio && sampleRate > 0.0 && frame->sample_rate != (int) sampleRate)
    {
        if (++framesOfAnotherRate >= framesOfAnotherRateEndingTheTrack)
            decoderDrained = true;

        return false;
    }

    framesOfAnotherRate = 0;

    if (numChannels > 0 && channels != (int) numChannels)
        return false;

    if (! configureResampler())
        return false;

    pending.setSize (channels, frame->nb_samples, false, false, true);

    auto** destination = const_cast<uint8_t**> (reinterpret_cast<uint8_t* const*> (pending.getArrayOfWritePointers()));
    const auto converted = swr_convert (resampler,
                                        destination,
                                        frame->nb_samples,
                                        const_cast<const uint8_t**> (frame->extended_data),
                                        frame->nb_samples);
    if (converted <= 0)
        return false;

    // A damaged or crafted stream decodes to anything, Inf and NaN included.
    for (int channel = 0; channel < channels; ++channel)
        SaneSamples::clean (pending.getWritePointer (channel), converted);

    const auto previousEnd = pendingStartSample + pendingCount;
    const auto timestamp = frameTimestamp();

    if (awaitingLinkStart)
    {
        // The link's first sound is where the link starts: its time stamps count from there.
        auto& link = links[currentLink];
        link.firstPts = firstPts = timestamp != AV_NOPTS_VALUE ? timestamp : 0;
        link.firstPtsKnown = true;
        awaitingLinkStart = false;
    }

    pendingStartSample = (positionFromTimestamp && timestamp != AV_NOPTS_VALUE)
                             ? timestampToSample (timestamp)
                             : previousEnd;
    positionFromTimestamp = false;
    pendingCount = converted;
    pendingOffset = 0;
    lastFrameEnd = pendingStartSample + pendingCount;
    return true;
}

bool FFmpegAudioReader::configureResampler()
{
    const auto sourceFormat = frame->format;

    if (resampler != nullptr && sourceFormat == resamplerFormat
        && frame->sample_rate == resamplerRate
        && frame->ch_layout.nb_channels == resamplerChannels)
        return true;

    swr_free (&resampler);

    AVChannelLayout layout;
    av_channel_layout_default (&layout, frame->ch_layout.nb_channels);

    const auto result = swr_alloc_set_opts2 (&resampler,
                                             &layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                                             &layout, (AVSampleFormat) sourceFormat, frame->sample_rate,
                                             0, nullptr);
    av_channel_layout_uninit (&layout);

    if (result < 0 || swr_init (resampler) < 0)
    {
        swr_free (&resampler);
        return false;
    }

    resamplerFormat = sourceFormat;
    resamplerRate = frame->sample_rate;
    resamplerChannels = frame->ch_layout.nb_channels;
    return true;
}

//==============================================================================
void FFmpegAudioReader::seekTo (juce::int64 target)
{
    const auto current = nextSample();

    if (target >= pendingStartSample && target < pendingStartSample + pendingCount)
    {
        pendingOffset = (int) (target - pendingStartSample);
        return;
    }

    if (target < current || target - current > decodeThroughLimitSamples)
        jumpNear (target);

    while (pendingStartSample + pendingCount <= target)
    {
        if (! decodeNextFrame())
        {
            noteAudioEnd();
            forgetPendingAt (target);  // the audio ends before the target
            return;
        }
    }

    // When the first frame after a jump starts late, the position is taken as reached, so
    // the next sequential read does not seek again.
    pendingOffset = (int) juce::jlimit ((juce::int64) 0, (juce::int64) pendingCount, target - pendingStartSample);
    pendingStartSample = target - pendingOffset;
    lastFrameEnd = pendingStartSample + pendingCount;
}

/** Past the end of the audio: the last frame decoded must not be handed out again for
    positions there, so nothing stays pending. */
void FFmpegAudioReader::forgetPendingAt (juce::int64 position)
{
    pendingStartSample = position;
    pendingCount = 0;
    pendingOffset = 0;
}

/** Puts the demuxer a little before the target and lets the next frame's time stamp say where
    decoding resumes. */
/** Makes the link that holds the target the one read, with its time stamps known; false when
    nothing is left to seek: the target is decoded through to from the link's start, or the
    link no longer opens and reads give silence rather than another link's audio. */
bool FFmpegAudioReader::standInLinkOf (juce::int64 target)
{
    const auto index = linkHolding (target);
    const auto& link = links[index];

    if ((index != currentLink || ! link.firstPtsKnown) && ! enterLink (index))
    {
        forgetPendingAt (target);
        decoderDrained = true;
        return false;
    }

    // A link's time stamps are learnt from its first frame.
    if (! link.firstPtsKnown && (target - link.firstSample <= decodeThroughLimitSamples || ! decodeNextFrame()))
        return false;

    firstPts = link.firstPts;
    return true;
}

void FFmpegAudioReader::jumpNear (juce::int64 target)
{
    if (std::exchange (packetHeld, false))
        av_packet_unref (packet);

    if (! links.empty() && ! standInLinkOf (target))
        return;

    // Ogg's demuxer seeks by the packets it has read: between two of one page it lands at the
    // page's start with the time of a packet further in. It times every other page's packets
    // again from the page itself, but the last page's keep that later time, and the decode lands
    // on the wrong samples. A container opened anew has read nothing and finds the page by the
    // pages' own times.
    if (container == Container::oggVorbis)
        reopenContainer();

    const auto timestamp = preRollTimestampFor (target);
    addSeekPointBefore (timestamp);
    auto seekResult = av_seek_frame (format, streamIndex, timestamp, AVSEEK_FLAG_BACKWARD);

    if (seekResult < 0)
        seekResult = avformat_seek_file (format, streamIndex, INT64_MIN, timestamp, INT64_MAX, 0);

    // Once FLAC has been read to its end, a seek into its last frames fails; one from further
    // back lands, and decoding through reaches the target.
    for (auto back = 4 * seekPreRollSamples; seekResult < 0 && back <= decodeThroughLimitSamples; back *= 4)
        seekResult = av_seek_frame (format, streamIndex, sampleToTimestamp (target - back), AVSEEK_FLAG_BACKWARD);

    if (seekResult < 0 && container == Container::flac)
        seekResult = seekFlacFrameAtOrBefore (timestamp) ? 0 : -1;

    // A FLAC of a single frame cannot be sought in at all. A target this near the start is
    // decoded through from the first frame, where a container opened afresh stands.
    if (seekResult < 0 && target <= decodeThroughLimitSamples && reopenContainer())
        seekResult = 0;

    // Nothing is pending until the first frame after the jump is decoded.
    pendingStartSample = seekResult < 0 ? 0 : target;
    pendingCount = 0;
    pendingOffset = 0;
    positionFromTimestamp = true;
    framesOfAnotherRate = 0;
    lastFrameEnd = -1;

    // A fresh decoder rather than a flushed one: a flush keeps some of the old frame's
    // state (AAC's window shape), which a decode from the start would not have seen.
    // Should it fail to open, decoding ends and reads give silence.
    decoderDrained = ! openCodec();
}

/** Remembers where the FLAC frame just read starts, one frame in every stretch of
    flacFrameSpacing samples, for seeks the demuxer cannot make. */
void FFmpegAudioReader::noteFlacFrame()
{
    if (packet->pts == AV_NOPTS_VALUE || packet->pos < 0)
        return;

    const auto after = flacFrames.upper_bound (packet->pts);

    if (after != flacFrames.begin() && packet->pts - std::prev (after)->first < flacFrameSpacing)
        return;

    flacFrames.emplace (packet->pts, packet->pos);
}

/** The demuxer finds a FLAC's frames by their headers, and gives up on one far from where it
    starts looking: in frames longer than its reach (blocks over 32768 samples) it cannot seek,
    and put at a frame's first byte it finds that frame only at times. It is put at the last
    frame known at or before the time stamp, and its frames are read from there (not decoded)
    up to the one that holds it, which is kept for the decoder. Where it finds no frame where it
    is put, its frames are read from the start, where it always finds them. */
bool FFmpegAudioReader::seekFlacFrameAtOrBefore (juce::int64 timestamp)
{
    const auto known = flacFrames.upper_bound (timestamp);

    if (known != flacFrames.begin() && reopenContainer()
        && av_seek_frame (format, streamIndex, std::prev (known)->second, AVSEEK_FLAG_BYTE) >= 0
        && holdFlacFrameHolding (timestamp, std::prev (known)->second))
        return true;

    return reopenContainer() && holdFlacFrameHolding (timestamp, -1);
}

/** Reads frames until one ends after the time stamp, and keeps that one in `packet` for the
    decoder; false when the stream ends first, or when the first frame read does not start at
    firstByte (unless that is -1). */
bool FFmpegAudioReader::holdFlacFrameHolding (juce::int64 timestamp, juce::int64 firstByte)
{
    while (av_read_frame (format, packet) >= 0)
    {
        if (packet->stream_index != streamIndex)
        {
            av_packet_unref (packet);
            continue;
        }

        if (packet->pts == AV_NOPTS_VALUE || (firstByte >= 0 && packet->pos != firstByte))
            break;

        firstByte = -1;
        noteFlacFrame();

        if (packet->pts + juce::jmax ((juce::int64) 1, (juce::int64) packet->duration) > timestamp)
        {
            packetHeld = true;
            return true;
        }

        av_packet_unref (packet);
    }

    av_packet_unref (packet);
    return false;
}

/** Where decoding must start for the target to come out exact. The pre-roll may reach before
    the first sample: encoders put priming frames there. */
juce::int64 FFmpegAudioReader::preRollTimestampFor (juce::int64 target) const
{
    if (container != Container::mpegAudio)
        return sampleToTimestamp (target - seekPreRollSamples);

    auto* stream = format->streams[streamIndex];
    const AVRational samples { 1, (int) sampleRate };

    if (frameIndex != nullptr && firstPacketSeen)
        if (const auto start = frameIndex->preRollFrameFor (target + leadingSkip))
            return firstPacketTimestamp + av_rescale_q (start->sample, samples, stream->time_base);

    const auto frameSamples = stream->codecpar->frame_size > 0 ? (juce::int64) stream->codecpar->frame_size : 1152;
    return sampleToTimestamp (target - mpegAudioPreRollFrames * frameSamples);
}

void FFmpegAudioReader::clearDest (int* const* destChannels, int numDestChannels, int offset, int numSamples)
{
    for (int channel = 0; channel < numDestChannels; ++channel)
        if (destChannels[channel] != nullptr)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[channel]) + offset, numSamples);
}
