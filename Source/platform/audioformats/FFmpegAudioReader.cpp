#include "platform/audioformats/FFmpegAudioReader.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/audioformats/FFmpegAudioReaderLengthCount.h"
#include "platform/audioformats/Id3Tags.h"
#include "platform/audioformats/Mpeg4Tables.h"
#include "platform/audioformats/MpegAudioFrameIndex.h"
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
        // other codecs more than 4096 samples in less than a byte (Ogg may carry FLAC).
        juce::int64 samplesPerByte;
    };

    ContainerTraits traitsOf (FFmpegAudioReader::Container container)
    {
        switch (container)
        {
            case FFmpegAudioReader::Container::mpegAudio: return { "MP3 file", "mp3", "mp3", 48 };
            case FFmpegAudioReader::Container::flac:      return { "FLAC file", "flac", "flac", 8192 };
            case FFmpegAudioReader::Container::oggVorbis: return { "Ogg-Vorbis file", "ogg", "ogg", 8192 };
            case FFmpegAudioReader::Container::adts:      return { "AAC file", "aac", "aac", 4096 };
            case FFmpegAudioReader::Container::mpeg4:     break;
        }

        return { "M4A file", "mp4", "mov,mp4,m4a,3gp,3g2,mj2", 4096 };
    }

    /** The codecs each container is read for: FLAC files carry their own codec, Ogg files Vorbis or
        FLAC, MPEG audio its three layers, and the MPEG-4 container whatever audio it holds. */
    bool carriesItsCodec (FFmpegAudioReader::Container container, AVCodecID codec)
    {
        switch (container)
        {
            case FFmpegAudioReader::Container::mpegAudio:
                return codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3;
            case FFmpegAudioReader::Container::flac:      return codec == AV_CODEC_ID_FLAC;
            case FFmpegAudioReader::Container::oggVorbis: return codec == AV_CODEC_ID_VORBIS || codec == AV_CODEC_ID_FLAC;
            case FFmpegAudioReader::Container::adts:      return codec == AV_CODEC_ID_AAC;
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
    // cover every AAC profile.
    constexpr juce::int64 seekPreRollSamples = 4096;

    // Frames of another rate in a row that make a part joined on, not damage.
    constexpr int framesOfAnotherRateEndingTheTrack = 3;

    // A damaged or crafted header can claim any length, and users of a reader size themselves by
    // it (the thumbnail allocates for the whole of it). No packet of any codec these containers
    // carry decodes to more than 65536 samples, and no track lasts a day.
    constexpr juce::int64 maxSamplesPerPacket = 65536;
    constexpr double maxTrackSeconds = 24.0 * 60.0 * 60.0;

    // A stream that keeps failing to decode is treated as ended instead of spinning forever.
    constexpr int maxConsecutiveDecodeErrors = 64;

    /** MPEG audio's float decoders, as an MP3's is by default: the fixed-point ones of layers I
        and II carry their rounding on from sample to sample through the whole stream, which a
        decoder started at a jump cannot know. */
    const AVCodec* decoderFor (AVCodecID id)
    {
        const auto* name = id == AV_CODEC_ID_MP1 ? "mp1float" : id == AV_CODEC_ID_MP2 ? "mp2float" : nullptr;

        if (const auto* floating = name != nullptr ? avcodec_find_decoder_by_name (name) : nullptr)
            return floating;

        return avcodec_find_decoder (id);
    }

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

    /** True when the demuxer of MPEG audio or ADTS ("mp3", "aac") recognises a run of frames
        after the tags. Leaves the stream where it was. */
    bool looksLikeFramesOf (const char* demuxer, juce::InputStream& stream)
    {
        const auto start = stream.getPosition();
        const auto tags = Id3Tags::bytesAt (stream);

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
        return found != nullptr && std::strcmp (found->name, demuxer) == 0 && score >= minimumMpegAudioScore;
    }

    /** True when the stream starts with the given mark, after any ID3v2 tags. Leaves the stream
        where it was. */
    bool startsWithMark (juce::InputStream& stream, const char* mark)
    {
        const auto start = stream.getPosition();
        char header[4] = {};
        const auto bytesRead = stream.setPosition (start + Id3Tags::bytesAt (stream)) ? stream.read (header, 4) : 0;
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
            case FFmpegAudioReader::Container::mpegAudio: return looksLikeFramesOf ("mp3", stream);
            case FFmpegAudioReader::Container::adts:      return looksLikeFramesOf ("aac", stream);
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
    aheadIndex.reset();
    frameIndex.reset();
    lengthCount.reset();
    closeDecoder();
}

bool FFmpegAudioReader::openStream (double deadlineMs)
{
    if (container == Container::mpegAudio)
        tagBytes = Id3Tags::bytesAt (*input);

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
    const auto claimed = firstLinkLengthFromItsAudio();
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

        // The first frame was decoded before the next link's start was known: a link shorter
        // than a frame ends within it, and its padding must not play before the next link.
        withinTheLink();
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
        lengthInSamples = framesTellTheEnd ? lengthCount->measured() : juce::jmin (lengthInSamples, lengthCount->measured());
        lengthEstimated = false;
        lengthFinal = true;

        if (lengthInSamples != claimed)
            keepFoundLength (lengthCount->identityMeasured());

        return lengthInSamples;
    }

    return settleMpegAudioLength();
}

bool FFmpegAudioReader::isSeekingItsEnd() const noexcept
{
    if (cutShortOfItsTag && frameIndex != nullptr && ! lengthFinal.load())
        return true;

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

    // MPEG audio and ADTS state their rate and channels only in their frames, and FLAC its
    // channels (in an Ogg file as well), which must be looked at first.
    const auto carriesFlac = [this]
    {
        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if (format->streams[i]->codecpar->codec_id == AV_CODEC_ID_FLAC)
                return true;

        return false;
    };
    // AAC of a layout its configuration cannot name (2.1, written through a program config
    // element) states no channel count in the container: the stream states it.
    const auto statesNoChannels = [this]
    {
        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if (const auto* parameters = format->streams[i]->codecpar;
                parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->ch_layout.nb_channels <= 0)
                return true;

        return false;
    };
    const auto layoutInFrames = container == Container::mpegAudio || container == Container::flac
                             || container == Container::adts || carriesFlac()
                             || (container == Container::mpeg4 && statesNoChannels());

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
    const auto* decoder = decoderFor (openedParameters->codec_id);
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
        longest = juce::jmin (longest, mostSamplesIn (bytes));

    return longest;
}

juce::int64 FFmpegAudioReader::mostSamplesIn (juce::int64 bytes) const
{
    return bytes * traitsOf (container).samplesPerByte;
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

        if (ours && isOggFlac())
            sentFlacFrameSample = flacFrameSampleOf (packet->data, packet->size);

        if (ours && container == Container::mpegAudio)
            keepTheAudioPastTheStatedEnd (*packet);

        if (ours && container == Container::flac)
            noteFlacFrame();

        if (ours)
            avcodec_send_packet (codec, packet);  // a damaged packet is skipped, not fatal

        av_packet_unref (packet);

        if (ours)
            return true;
    }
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

    // Only a chained Ogg file's links may differ in their channels: the reads spread a link of
    // fewer over the track's, and take the track's first ones of a link of more.
    if (numChannels > 0 && channels != (int) numChannels && links.empty())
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

    // FLAC in Ogg: the page times only its last frame, and a jump lands anywhere, but each frame
    // states where it starts.
    if (isOggFlac() && sentFlacFrameSample >= 0)
        pendingStartSample = (links.empty() ? 0 : links[currentLink].firstSample) + sentFlacFrameSample;

    // Ogg's demuxer times a page's packets back from the page's end by their lengths, and the
    // first one's length depends on the block before it, which after a jump it has not read: it
    // guesses, and the page a jump lands on may be off by the difference of two block sizes. The
    // next page is timed right, and the position is taken from its first frame.
    if (onOggLandingPage && frame->pkt_pos >= 0)
    {
        if (landingPage < 0)
        {
            landingPage = frame->pkt_pos;
            landingPageStart = pendingStartSample;
        }
        else if (frame->pkt_pos != landingPage && timestamp != AV_NOPTS_VALUE)
        {
            pendingStartSample = timestampToSample (timestamp);
            onOggLandingPage = false;
        }
    }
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

    if (! decodeUpTo (target))
        return;

    // A jump in FLAC in Ogg that lands after the target is decoded through from the link's start.
    if (isOggFlac() && pendingStartSample > target && reopenContainer() && openCodec())
    {
        decoderDrained = false;
        forgetPendingAt (links.empty() ? 0 : links[currentLink].firstSample);

        if (! decodeUpTo (target))
            return;
    }

    // The Ogg page a jump lands on may be timed a few hundred samples off (see convertFrame): a
    // target it holds is reached again from a page before it, which times the pages after it.
    for (int retry = 0; onOggLandingPage && retry < maxLandingPageRetries; ++retry)
    {
        jumpNear (juce::jmax ((juce::int64) 0, landingPageStart - 1));

        if (! decodeUpTo (target))
            return;
    }

    // When the first frame after a jump starts late, the position is taken as reached, so
    // the next sequential read does not seek again.
    pendingOffset = (int) juce::jlimit ((juce::int64) 0, (juce::int64) pendingCount, target - pendingStartSample);
    pendingStartSample = target - pendingOffset;
    lastFrameEnd = pendingStartSample + pendingCount;
}

/** Decodes until the frame pending reaches past the target; false when the audio ends first. */
bool FFmpegAudioReader::decodeUpTo (juce::int64 target)
{
    while (pendingStartSample + pendingCount <= target)
    {
        if (! decodeNextFrame())
        {
            noteAudioEnd();
            forgetPendingAt (target);  // the audio ends before the target
            return false;
        }
    }

    return true;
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
    onOggLandingPage = container == Container::oggVorbis && ! isOggFlac() && seekResult >= 0;
    landingPage = -1;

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
juce::int64 FFmpegAudioReader::preRollTimestampFor (juce::int64 target)
{
    if (container == Container::mpegAudio)
        return mpegAudioPreRollTimestampFor (target);

    return sampleToTimestamp (target - seekPreRollSamples);
}

void FFmpegAudioReader::clearDest (int* const* destChannels, int numDestChannels, int offset, int numSamples)
{
    for (int channel = 0; channel < numDestChannels; ++channel)
        if (destChannels[channel] != nullptr)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[channel]) + offset, numSamples);
}
