#include "platform/FFmpegAudioReaderLengthCount.h"

extern "C"
{
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>

// Where a FLAC, M4A or Ogg file's audio really ends, when it may have been cut short: the search
// on a second reader, the end a read comes to, and the ends found for files opened again.
namespace
{
    /** The true lengths of the last few files found cut short, so that a file opened again (for
        its thumbnail, or loaded again later) knows its end at once instead of counting again.
        A file is known by its path, size, times and inode: rewritten, or replaced by another
        that kept the old one's size and time of modification (a copy that keeps times, a sync
        tool), it is counted anew. */
    class FoundLengths
    {
    public:
        static FoundLengths& shared()
        {
            static FoundLengths lengths;
            return lengths;
        }

        std::optional<juce::int64> find (const juce::File& file)
        {
            const auto key = keyOf (file);

            if (key.isEmpty())
                return std::nullopt;

            const std::lock_guard<std::mutex> guard (lock);

            for (const auto& entry : entries)
                if (entry.key == key)
                    return entry.length;

            return std::nullopt;
        }

        void keep (const juce::File& file, juce::int64 length)
        {
            auto key = keyOf (file);

            if (key.isEmpty())
                return;

            const std::lock_guard<std::mutex> guard (lock);

            entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.key == key; }),
                           entries.end());
            entries.push_back ({ std::move (key), length });

            if (entries.size() > kept)
                entries.erase (entries.begin());
        }

    private:
        static juce::String keyOf (const juce::File& file)
        {
            struct stat status {};

            if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
                return {};

            // The time of change moves with any rename or write, whatever times a copy sets.
            return file.getFullPathName() + "|" + juce::String ((juce::int64) status.st_size)
                 + "|" + juce::String ((juce::int64) status.st_ino)
                 + "|" + juce::String ((juce::int64) status.st_mtim.tv_sec) + "." + juce::String ((juce::int64) status.st_mtim.tv_nsec)
                 + "|" + juce::String ((juce::int64) status.st_ctim.tv_sec) + "." + juce::String ((juce::int64) status.st_ctim.tv_nsec);
        }

        struct Entry
        {
            juce::String key;
            juce::int64 length;
        };

        static constexpr size_t kept = 16;
        std::mutex lock;
        std::vector<Entry> entries;
    };

    const juce::FileInputStream* fileStreamOf (const juce::InputStream* stream)
    {
        return dynamic_cast<const juce::FileInputStream*> (stream);
    }
}

void FFmpegAudioReader::LengthCount::run()
{
    const auto shouldStop = [this] { return threadShouldExit(); };

    // Without a second reader nothing better than the header is known.
    auto length = claimed;

    // A second open that found other links than the reader's (its time ran out on a slow
    // disk) counts another track; only an end its read came to says the file was cut short.
    if (auto counter = openCounter (std::move (stream), container); counter != nullptr && counter->links.size() == links)
    {
        // A FLAC's frames may go on past the length its header states: they are read to their end.
        const auto end = juce::jmin (claimed, counter->lengthInSamples);
        const auto readTo = container == Container::flac ? counter->lengthInSamples : end;
        counter->readThrough (juce::jmax ((juce::int64) 0, end - endProbeSamples), readTo, shouldStop);

        if (counter->audioEnd < 0 && counter->lastFrameEnd < end)
            counter->readThrough (0, counter->lengthInSamples, shouldStop);

        if (counter->audioEnd >= 0)
            length = counter->lengthInSamples;
    }

    if (threadShouldExit())
        return;

    measuredLength.store (length, std::memory_order_release);
    complete.store (true, std::memory_order_release);
    finished.signal();
}

/** A FLAC, M4A or Ogg file may have been cut short: its end is looked for in the background from
    its first read on, so that a deck plays at once. A file found cut short before is known.

    A FLAC's header may state no length at all (one written to a pipe cannot go back to write
    it) or fewer samples than its frames hold: its frames say where it ends. Until they are
    found to end, it plays on an estimate, and reads go on past what its header states. */
void FFmpegAudioReader::measureEnd()
{
    const auto framesTellTheEnd = container == Container::flac;

    if (! measuresItsEnd)
    {
        if (framesTellTheEnd)
            lengthInSamples = longestPlausibleLength();

        return;
    }

    if (framesTellTheEnd && lengthInSamples <= 0)
        lengthInSamples = estimatedFlacLength();

    if (lengthInSamples <= 0)
        return;

    if (const auto* file = fileStreamOf (input))
    {
        if (const auto known = FoundLengths::shared().find (file->getFile()))
        {
            lengthInSamples = framesTellTheEnd ? *known : juce::jmin (lengthInSamples, *known);
            return;
        }
    }

    // Without a second stream nothing better than the header is known.
    if (auto stream = openSecondStream())
    {
        lengthCount = std::make_unique<LengthCount> (std::move (stream), container, lengthInSamples, links.size());
        lengthFinal = false;
        lengthEstimated = framesTellTheEnd;
    }
}

/** A length for a FLAC that states none, to play on until its frames are found to end: lossless
    audio seldom takes less than half the bytes of its samples, so this is rarely far short. */
juce::int64 FFmpegAudioReader::estimatedFlacLength() const
{
    const auto& parameters = *format->streams[streamIndex]->codecpar;
    const auto bits = parameters.bits_per_raw_sample > 0 ? (juce::int64) parameters.bits_per_raw_sample : 16;
    const auto bytes = juce::jmax ((juce::int64) 0, input->getTotalLength() - containerStart);
    const auto estimate = bytes * 8 * 2 / (bits * juce::jmax (1, (int) numChannels));
    return juce::jlimit ((juce::int64) 1, juce::jmax ((juce::int64) 1, longestPlausibleLength()), estimate);
}

/** A stream of its own on what this reader reads: the file again, or a view of the same memory,
    which outlives this reader. */
std::unique_ptr<juce::InputStream> FFmpegAudioReader::openSecondStream()
{
    if (measureStream != nullptr)
        return std::move (measureStream);

    if (auto* file = dynamic_cast<juce::FileInputStream*> (input))
    {
        auto again = std::make_unique<juce::FileInputStream> (file->getFile());
        return again->openedOk() ? std::move (again) : nullptr;
    }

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
    keepFoundLength();
}

void FFmpegAudioReader::keepFoundLength() const
{
    if (const auto* file = fileStreamOf (input))
        FoundLengths::shared().keep (file->getFile(), lengthInSamples);
}
