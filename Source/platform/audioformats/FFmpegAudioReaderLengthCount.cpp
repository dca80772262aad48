#include "platform/audioformats/FFmpegAudioReaderLengthCount.h"
#include "platform/audioformats/OpenFileStream.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Where a FLAC, M4A or Ogg file's audio really ends, when it may have been cut short: the search
// on a second reader, the end a read comes to, and the ends found for files opened again.
namespace
{
    /** The true lengths of the last few files found cut short, so that a file opened again (for
        its thumbnail, or loaded again later) knows its end at once instead of counting again.
        A length is kept for the file that was measured, as its open descriptor knows it (its
        inode, size and times), never for whatever its path names when the length is kept: a
        file renamed over it, grown in place as a download finishes, rewritten, or replaced by
        another that kept the old one's size and time of modification (a copy that keeps times,
        a sync tool), is counted anew. */
    class FoundLengths
    {
    public:
        static FoundLengths& shared()
        {
            static FoundLengths lengths;
            return lengths;
        }

        std::optional<juce::int64> find (const juce::String& identity)
        {
            if (identity.isEmpty())
                return std::nullopt;

            const std::lock_guard<std::mutex> guard (lock);

            for (const auto& entry : entries)
                if (entry.identity == identity)
                    return entry.length;

            return std::nullopt;
        }

        void keep (const juce::String& identity, juce::int64 length)
        {
            if (identity.isEmpty())
                return;

            const std::lock_guard<std::mutex> guard (lock);

            entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.identity == identity; }),
                           entries.end());
            entries.push_back ({ identity, length });

            if (entries.size() > kept)
                entries.erase (entries.begin());
        }

    private:
        struct Entry
        {
            juce::String identity;
            juce::int64 length;
        };

        static constexpr size_t kept = 16;
        std::mutex lock;
        std::vector<Entry> entries;
    };

    /** A FLAC frame's header: whether the stream's blocks vary (its number is then the sample
        it starts at, else the frame's count), its number, and its block size. */
    struct FlacFrameHeader
    {
        bool variableBlocks = false;
        juce::int64 number = 0;
        int blockSize = 0;
    };

    juce::uint8 flacHeaderCheck (const juce::uint8* bytes, size_t count)
    {
        juce::uint8 crc = 0;

        for (size_t i = 0; i < count; ++i)
        {
            crc ^= bytes[i];

            for (int bit = 0; bit < 8; ++bit)
                crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }

        return crc;
    }

    /** The frame header at the start of the bytes, when one is there whole and its check byte
        agrees. */
    std::optional<FlacFrameHeader> flacFrameHeaderAt (const juce::uint8* bytes, size_t available)
    {
        constexpr size_t longestHeader = 16;

        if (available < 6 || bytes[0] != 0xff || (bytes[1] & 0xfe) != 0xf8 || (bytes[3] & 1) != 0
            || (bytes[2] >> 4) == 0 || (bytes[2] & 15) == 15 || (bytes[3] >> 4) > 10)
            return std::nullopt;

        // The number, coded as UTF-8 codes characters, widened to 36 bits.
        const auto first = bytes[4];
        auto extra = 0;
        while (extra < 8 && (first & (0x80 >> extra)) != 0)
            ++extra;

        if (extra == 1 || extra > 7)
            return std::nullopt;

        const auto numberBytes = (size_t) juce::jmax (1, extra);
        auto at = 4 + numberBytes;
        if (at + 3 > available || at + 3 > longestHeader)
            return std::nullopt;

        auto number = (juce::int64) (first & (0x7f >> extra));

        for (size_t i = 1; i < numberBytes; ++i)
        {
            if ((bytes[4 + i] & 0xc0) != 0x80)
                return std::nullopt;

            number = (number << 6) | (bytes[4 + i] & 0x3f);
        }

        const auto blockCode = bytes[2] >> 4;
        auto blockSize = blockCode == 1 ? 192 : blockCode <= 5 ? 576 << (blockCode - 2) : blockCode >= 8 ? 256 << (blockCode - 8) : 0;

        if (blockCode == 6)
            blockSize = bytes[at++] + 1;
        else if (blockCode == 7)
        {
            blockSize = ((bytes[at] << 8) | bytes[at + 1]) + 1;
            at += 2;
        }

        const auto rateCode = bytes[2] & 15;
        at += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;

        if (at + 1 > available || flacHeaderCheck (bytes, at) != bytes[at])
            return std::nullopt;

        return FlacFrameHeader { (bytes[1] & 1) != 0, number, blockSize };
    }

    /** Where the frames in the bytes end, from the last two of them that follow each other: the
        last's first sample and its block size. -1 when no two are found. */
    juce::int64 flacFramesEndIn (const juce::uint8* bytes, size_t size)
    {
        struct Found
        {
            size_t at;
            FlacFrameHeader header;
        };

        std::vector<Found> found;

        for (size_t at = 0; at + 6 <= size; ++at)
            if (bytes[at] == 0xff)
                if (const auto header = flacFrameHeaderAt (bytes + at, size - at))
                    found.push_back ({ at, *header });

        // Bytes of a frame's audio may look like a header by chance, seldom like one that follows
        // the header before it; a few of them may lie between two true ones.
        constexpr size_t falseHeadersPassed = 8;

        for (auto last = found.size(); last-- > 1;)
        {
            for (auto before = last; before-- > 0 && last - before <= falseHeadersPassed;)
            {
                const auto& a = found[before].header;
                const auto& b = found[last].header;

                if (a.variableBlocks != b.variableBlocks)
                    continue;

                if (a.variableBlocks && b.number == a.number + a.blockSize)
                    return b.number + b.blockSize;

                if (! a.variableBlocks && b.number == a.number + 1)
                    return b.number * a.blockSize + b.blockSize;
            }
        }

        return -1;
    }

    /** Which file the stream reads and how it stands now; empty for a stream of no file. */
    juce::String identityOf (const juce::InputStream* stream)
    {
        const auto* file = dynamic_cast<const OpenFileStream*> (stream);
        return file != nullptr ? file->identity() : juce::String();
    }
}

/** A file whose end may be looked for is read through a descriptor of its own, which the search
    shares: what is measured, and the length kept for it, are of the file that was opened, even
    when another is renamed over its path meanwhile. */
std::unique_ptr<juce::InputStream> FFmpegAudioReader::streamOfItsOwn (juce::InputStream& stream, Container c)
{
    auto* file = dynamic_cast<juce::FileInputStream*> (&stream);

    if (file == nullptr || c == Container::mpegAudio)
        return nullptr;

    auto own = OpenFileStream::open (file->getFile());

    if (own == nullptr || ! own->setPosition (file->getPosition()))
        return nullptr;

    return own;
}

void FFmpegAudioReader::LengthCount::run()
{
    const auto shouldStop = [this] { return threadShouldExit(); };

    // Without a second reader nothing better than the header is known.
    auto length = claimed;

    // The length found is the file's as it stood throughout the count; a file that changed
    // meanwhile (a download still being written) is counted again when it is opened again.
    const auto identityBefore = identityOf (stream.get());
    juce::String identityAfter;

    // A second open that found other links than the reader's (its time ran out on a slow
    // disk) counts another track; only an end its read came to says the file was cut short.
    if (auto counter = openCounter (std::move (stream), container); counter != nullptr && counter->links.size() == links)
    {
        // A FLAC's frames may go on past the length its header states: they are read to their end.
        const auto end = juce::jmin (claimed, counter->lengthInSamples);
        const auto readTo = readsOnPastTheClaim ? counter->lengthInSamples : end;
        counter->readThrough (juce::jmax ((juce::int64) 0, end - endProbeSamples), readTo, shouldStop);

        if (counter->audioEnd < 0 && counter->lastFrameEnd < end)
            counter->readThrough (0, counter->lengthInSamples, shouldStop);

        if (counter->audioEnd >= 0)
            length = counter->lengthInSamples;

        identityAfter = identityOf (counter->input);
    }

    if (threadShouldExit())
        return;

    if (identityAfter == identityBefore)
        measuredIdentity = identityAfter;

    measuredLength.store (length, std::memory_order_release);
    complete.store (true, std::memory_order_release);
    finished.signal();
}

/** A FLAC, M4A or Ogg file may have been cut short: its end is looked for in the background from
    its first read on, so that a deck plays at once. A file found cut short before is known.

    A FLAC's header may state no length at all (one written to a pipe cannot go back to write
    it) or fewer samples than its frames hold: its frames say where it ends. So do those of any
    file that states no length: an Ogg file's length is its last page's, which the demuxer finds
    in none where a cut leaves the last of its long pages whole (FLAC in Ogg), or junk follows
    them. Until they are found to end, it plays on an estimate, and reads go on past what its
    header states. */
void FFmpegAudioReader::measureEnd()
{
    const auto statesNoLength = lengthInSamples <= 0;
    framesTellTheEnd = container == Container::flac || container == Container::adts || statesNoLength;

    if (! measuresItsEnd)
    {
        if (framesTellTheEnd)
            lengthInSamples = longestPlausibleLength();

        return;
    }

    if (statesNoLength)
        lengthInSamples = estimatedLength();

    // Until the frames are counted, a FLAC shows the length its last frames state, which a
    // header that states none or too little, or an estimate, may be minutes off.
    if (container == Container::flac)
        if (const auto framesEnd = lengthFromTheLastFlacFrames(); framesEnd > 0)
            lengthInSamples = juce::jmin (framesEnd, longestPlausibleLength());

    if (const auto known = FoundLengths::shared().find (identityOf (input)))
    {
        lengthInSamples = framesTellTheEnd ? *known : juce::jmin (lengthInSamples, *known);
        return;
    }

    // Without a second stream nothing better than the header is known.
    if (auto stream = openSecondStream())
    {
        lengthCount = std::make_unique<LengthCount> (std::move (stream), container, lengthInSamples, framesTellTheEnd,
                                                     links.size());
        lengthFinal = false;
        lengthEstimated = framesTellTheEnd;

        // A short file (a pad's sample) is counted while it opens, as an MP3 is, so that what
        // reads it whole at once reads all of it.
        if (statesNoLength && input->getTotalLength() <= bytesToMeasureAtOpen
            && lengthCount->waitUntilComplete ((int) openTimeLimitMs))
            settleLength();
    }
}

/** A length for a file that states none, to play on until its frames are found to end: a lossy
    stream's from the bitrate it states; lossless audio seldom takes less than half the bytes of
    its samples, so that is rarely far short. */
juce::int64 FFmpegAudioReader::estimatedLength() const
{
    const auto& parameters = *format->streams[streamIndex]->codecpar;
    const auto bits = parameters.bits_per_raw_sample > 0 ? (juce::int64) parameters.bits_per_raw_sample : 16;
    const auto bytes = juce::jmax ((juce::int64) 0, (windowEnd >= 0 ? windowEnd : input->getTotalLength()) - containerStart);
    const auto lossy = parameters.codec_id != AV_CODEC_ID_FLAC && parameters.bit_rate > 0;
    const auto estimate = lossy ? (juce::int64) ((double) bytes * 8.0 * sampleRate / (double) parameters.bit_rate)
                                : bytes * 8 * 2 / (bits * juce::jmax (1, (int) numChannels));
    return juce::jlimit ((juce::int64) 1, juce::jmax ((juce::int64) 1, longestPlausibleLength()), estimate);
}

/** Where a FLAC's last frames say it ends, read from its last bytes (more of them when its frames
    are long); -1 when they do not say. Leaves the stream where it was. */
juce::int64 FFmpegAudioReader::lengthFromTheLastFlacFrames() const
{
    const auto end = input->getTotalLength();
    const auto kept = input->getPosition();
    juce::int64 framesEnd = -1;

    for (const juce::int64 tailBytes : { (juce::int64) 64 * 1024, (juce::int64) 1024 * 1024 })
    {
        const auto from = juce::jmax (containerStart, end - tailBytes);
        const auto count = (size_t) juce::jmax ((juce::int64) 0, end - from);
        juce::HeapBlock<juce::uint8> tail (juce::jmax ((size_t) 1, count));
        const auto bytesRead = input->setPosition (from) ? input->read (tail.get(), (int) count) : 0;

        if (bytesRead > 0)
            framesEnd = flacFramesEndIn (tail.get(), (size_t) bytesRead);

        if (framesEnd > 0 || from == containerStart)
            break;
    }

    input->setPosition (kept);
    return framesEnd;
}

/** A stream of its own on what this reader reads: the file again, or a view of the same memory,
    which outlives this reader. */
std::unique_ptr<juce::InputStream> FFmpegAudioReader::openSecondStream()
{
    if (measureStream != nullptr)
        return std::move (measureStream);

    if (auto* file = dynamic_cast<OpenFileStream*> (input))
        return file->another();

    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (input))
        return std::make_unique<juce::MemoryInputStream> (memory->getData(), memory->getDataSize(), false);

    return nullptr;
}

void FFmpegAudioReader::readThrough (juce::int64 start, juce::int64 end, const std::function<bool()>& shouldStop)
{
    constexpr int chunk = 4096;
    juce::AudioBuffer<float> scratch ((int) numChannels, chunk);

    for (auto position = start; position < juce::jmin (end, lengthInSamples); position += chunk)
    {
        if (shouldStop != nullptr && shouldStop())
            return;

        read (&scratch, 0, chunk, position, true, true);
    }
}

/** The audio ends where the last frame decoded since the last jump ends: a file cut short ends
    there, whatever its header claims, and so does the track. */
void FFmpegAudioReader::noteAudioEnd()
{
    // A length of 0 would leave a looping reader nothing to wrap round.
    if (lastFrameEnd <= 0 || lastFrameEnd >= lengthInSamples)
        return;

    audioEnd = lastFrameEnd;
    lengthInSamples = lastFrameEnd;

    // Only a read that came to the end of the file's bytes as they are now has measured them:
    // bytes added since (a download still being written) were not read.
    if (input->getPosition() >= input->getTotalLength())
        keepFoundLength (identityOf (input));
}

void FFmpegAudioReader::keepFoundLength (const juce::String& identityOfTheFileMeasured) const
{
    FoundLengths::shared().keep (identityOfTheFileMeasured, lengthInSamples);
}
