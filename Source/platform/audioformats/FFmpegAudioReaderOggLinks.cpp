#include "platform/audioformats/FFmpegAudioReader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// A chained Ogg file's links: where they start, how long each is, and the moves from one to the
// next as the track plays or jumps. Each link is opened as a file of its own on its bytes.
namespace
{
    // A crafted file of empty links by the thousand is not measured to its end while it opens.
    constexpr size_t maxOggLinks = 4096;
    constexpr juce::int64 unmeasuredLinkStart = std::numeric_limits<juce::int64>::max();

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

    /** The granule position of the page that ends exactly at `end`, which states where its link's
        audio ends; nothing when no page ends there (a file cut short). Only the bytes one page
        can take before the end are read, so any file is looked at in the same time. Leaves the
        stream where it was. */
    std::optional<juce::int64> lastGranuleBefore (juce::InputStream& stream, juce::int64 start, juce::int64 end)
    {
        constexpr juce::int64 largestPage = 27 + 255 + 255 * 255;
        const auto kept = stream.getPosition();
        const auto from = juce::jmax (start, end - largestPage);
        juce::HeapBlock<unsigned char> tail ((size_t) juce::jmax ((juce::int64) 1, end - from));
        const auto bytes = stream.setPosition (from) ? stream.read (tail.get(), (int) (end - from)) : 0;
        stream.setPosition (kept);

        for (auto page = (juce::int64) bytes - 27; page >= 0; --page)
        {
            const auto* header = tail.get() + page;

            if (std::memcmp (header, "OggS", 4) != 0 || header[4] != 0 || page + 27 + header[26] > bytes)
                continue;

            juce::int64 body = 0;
            for (int i = 0; i < header[26]; ++i)
                body += header[27 + i];

            if (page + 27 + header[26] + body == bytes && from + bytes == end)
                return (juce::int64) juce::ByteOrder::littleEndianInt64 (header + 6);
        }

        return std::nullopt;
    }
}

/** A damaged writer may leave the last granule position at -1, or at any number: the link then
    ends nowhere its audio does. */
bool FFmpegAudioReader::lastGranuleIsDamaged (juce::int64 firstByte, juce::int64 endByte) const
{
    const auto granule = lastGranuleBefore (*input, firstByte, endByte);
    return granule.has_value() && (*granule < 0 || *granule > mostSamplesIn (endByte - firstByte));
}

/** Whether a whole page ends at `endByte`: where none does (a last link cut amid a page, or
    followed by junk), a link that states no length has one all the same. */
bool FFmpegAudioReader::endsWithAPage (juce::int64 endByte) const
{
    return lastGranuleBefore (*input, windowStart, endByte).has_value();
}

/** Decodes the container being read from where it stands to its end with a decoder of its own,
    counting the samples; -1 when the open's time runs out first, or nothing decodes. */
juce::int64 FFmpegAudioReader::countDecodedSamples()
{
    const auto* parameters = format->streams[streamIndex]->codecpar;
    const auto* decoder = avcodec_find_decoder (parameters->codec_id);
    auto* counter = decoder != nullptr ? avcodec_alloc_context3 (decoder) : nullptr;
    auto* packetRead = av_packet_alloc();
    auto* frameDecoded = av_frame_alloc();
    juce::int64 samples = -1;

    if (counter != nullptr && packetRead != nullptr && frameDecoded != nullptr
        && avcodec_parameters_to_context (counter, parameters) >= 0)
    {
        counter->pkt_timebase = format->streams[streamIndex]->time_base;
        counter->thread_count = 1;

        if (avcodec_open2 (counter, decoder, nullptr) >= 0)
        {
            samples = 0;

            for (auto ended = false; ! ended && ! pastOpenDeadline();)
            {
                ended = av_read_frame (format, packetRead) < 0;

                if (ended)
                    avcodec_send_packet (counter, nullptr);
                else if (packetRead->stream_index == streamIndex)
                    avcodec_send_packet (counter, packetRead);

                av_packet_unref (packetRead);

                while (avcodec_receive_frame (counter, frameDecoded) == 0)
                    samples += frameDecoded->nb_samples;
            }

            if (pastOpenDeadline() || samples == 0)
                samples = -1;
        }
    }

    av_frame_free (&frameDecoded);
    av_packet_free (&packetRead);
    avcodec_free_context (&counter);
    return samples;
}

/** The first link's length, from its audio when its last granule position is damaged: it is
    decoded through, and then read again from its start. -1 when it cannot be counted. */
juce::int64 FFmpegAudioReader::firstLinkLengthFromItsAudio()
{
    const auto end = windowEnd >= 0 ? windowEnd : input->getTotalLength();

    if (container != Container::oggVorbis || ! lastGranuleIsDamaged (containerStart, end))
        return claimedLengthInSamples();

    if (! reopenContainer())
        return -1;

    const auto counted = countDecodedSamples();

    if (counted <= 0 || ! reopenContainer() || ! openCodec())
        return -1;

    decoderDrained = false;
    forgetPendingAt (0);
    return decodeNextFrame() ? counted : -1;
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
    rate, and its length. The container being read stays as it was. */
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
        const auto claimed = claimedLengthInSamples();
        link.samples = lastGranuleIsDamaged (link.firstByte, link.endByte) || (claimed == 0 && ! endsWithAPage (link.endByte))
                           ? countDecodedSamples()
                           : juce::jmin (claimed, mostSamplesIn (link.endByte - link.firstByte));
        // A link that claims no samples holds no sound (a rip may carry one where a stream was
        // restarted): it adds nothing to the track, and the links after it still play. A link of
        // another channel count (a stream that went mono for a while) plays in the track's
        // channels, as the reads spread them.
        fits = parameters.sample_rate == (int) sampleRate && parameters.ch_layout.nb_channels > 0 && link.samples >= 0;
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

//==============================================================================
bool FFmpegAudioReader::isOggFlac() const
{
    return container == Container::oggVorbis && openedParameters != nullptr && openedParameters->codec_id == AV_CODEC_ID_FLAC;
}

/** The first sample of the FLAC frame in the packet, from its header: a frame number of a stream
    of fixed blocks (counted in the stream information's block size), or the sample number of one
    of varying blocks; -1 when the header cannot be read. */
juce::int64 FFmpegAudioReader::flacFrameSampleOf (const unsigned char* data, int size) const
{
    if (data == nullptr || size < 5 || data[0] != 0xff || (data[1] & 0xfe) != 0xf8)
        return -1;

    // The number is coded as UTF-8 codes characters, widened to 36 bits.
    const auto first = data[4];
    auto extraBytes = 0;

    while (extraBytes < 7 && (first & (0x80 >> extraBytes)) != 0)
        ++extraBytes;

    if (first == 0xff || extraBytes == 1 || 4 + extraBytes > size)
        return -1;

    auto number = (juce::int64) (first & (0x7f >> extraBytes));

    for (int i = 1; i < extraBytes; ++i)
    {
        if ((data[4 + i] & 0xc0) != 0x80)
            return -1;

        number = (number << 6) | (data[4 + i] & 0x3f);
    }

    if ((data[1] & 1) != 0)
        return number;

    // The stream information (after "fLaC" and its block header, when the extradata keeps them)
    // starts with the smallest and largest block size, the same in a stream of fixed blocks.
    const auto* info = openedParameters->extradata;
    auto infoBytes = openedParameters->extradata_size;

    if (info != nullptr && infoBytes >= 42 && std::memcmp (info, "fLaC", 4) == 0)
    {
        info += 8;
        infoBytes -= 8;
    }

    if (info == nullptr || infoBytes < 34)
        return -1;

    const auto blockSize = (juce::int64) ((info[2] << 8) | info[3]);
    return blockSize > 0 ? number * blockSize : -1;
}
