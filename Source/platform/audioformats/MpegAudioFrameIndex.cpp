#include "platform/audioformats/MpegAudioFrameIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include <sys/stat.h>

namespace
{
    // Frames of another rate in a row that the reader takes for a part joined on, which ends the
    // track; fewer are damaged headers, which it leaves out.
    constexpr int framesOfAnotherRateEndingTheTrack = 3;

    constexpr int kilobitsPerSecond[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
    };

    constexpr int mpeg1SampleRates[3] = { 44100, 48000, 32000 };

    // The largest frame there is (layer II at 384 kbit/s and 32 kHz, padded) is under this.
    constexpr int largestFrameBytes = 4096;

    juce::uint32 bigEndian32 (const juce::uint8* bytes) noexcept
    {
        return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16)
             | ((juce::uint32) bytes[2] << 8) | (juce::uint32) bytes[3];
    }

    /** Restores a stream's position when it goes out of scope. */
    struct KeptPosition
    {
        explicit KeptPosition (juce::InputStream& s) : stream (s), position (s.getPosition()) {}
        ~KeptPosition() { stream.setPosition (position); }

        juce::InputStream& stream;
        const juce::int64 position;
    };

    //==============================================================================================
    /** Shared indexes by file, and the finished ones kept for readers still to come. Never
        destroyed: a reader may be destroyed during the program's exit, after statics are. */
    struct Registry
    {
        std::mutex lock;
        std::map<juce::String, std::weak_ptr<MpegAudioFrameIndex>> live;
        std::deque<std::shared_ptr<MpegAudioFrameIndex>> finished;

        static Registry& get()
        {
            static auto* registry = new Registry();
            return *registry;
        }

        void forgetExpired()
        {
            for (auto it = live.begin(); it != live.end();)
                it = it->second.expired() ? live.erase (it) : std::next (it);
        }
    };

    /** One file as it is now: a file written anew gets an index of its own. The framework's
        modification time is in whole seconds, so a file rewritten within one at the same size
        (a recording taken again, a copy that keeps its time) would look unchanged: the file's
        own node and its change time, which every write moves and none can set, tell them apart. */
    juce::String keyOf (const juce::File& file, juce::int64 firstByte)
    {
        const auto path = file.getFullPathName();
        struct stat info {};

        if (::stat (path.toRawUTF8(), &info) != 0)
            return path + "\n" + juce::String (firstByte);

        return path + "\n" + juce::String ((juce::int64) info.st_size) + "\n" + juce::String ((juce::int64) info.st_dev)
             + ":" + juce::String ((juce::int64) info.st_ino) + "\n"
             + juce::String ((juce::int64) info.st_mtim.tv_sec) + "." + juce::String ((juce::int64) info.st_mtim.tv_nsec) + "\n"
             + juce::String ((juce::int64) info.st_ctim.tv_sec) + "." + juce::String ((juce::int64) info.st_ctim.tv_nsec) + "\n"
             + juce::String (firstByte);
    }
}

//==================================================================================================
class MpegAudioFrameIndex::BackgroundWalk : public juce::Thread
{
public:
    explicit BackgroundWalk (MpegAudioFrameIndex& owner) : juce::Thread ("MP3 frame index"), index (owner) {}

    ~BackgroundWalk() override
    {
        // A step is a short read, so the walk notices quickly; it is never killed.
        stopThread (-1);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            const std::lock_guard<std::mutex> lock (index.walkLock);

            if (! index.walkStep (walkStepBytes))
                break;
        }

        // Stopped before the end; a walk that reached it was let go of by finishWalk.
        const std::lock_guard<std::mutex> lock (index.walkLock);
        index.stopCountingAsRunning();
    }

private:
    MpegAudioFrameIndex& index;
};

//==================================================================================================
std::shared_ptr<MpegAudioFrameIndex> MpegAudioFrameIndex::forFile (const juce::File& file, juce::int64 firstByte)
{
    auto& registry = Registry::get();
    const auto key = keyOf (file, firstByte);

    {
        const std::lock_guard<std::mutex> lock (registry.lock);

        if (auto existing = registry.live[key].lock())
            return existing;
    }

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return nullptr;

    // Not made_shared: the registry's weak reference would keep the index's memory.
    std::shared_ptr<MpegAudioFrameIndex> made (new MpegAudioFrameIndex (std::move (stream), firstByte));

    const std::lock_guard<std::mutex> lock (registry.lock);
    registry.forgetExpired();

    // Another reader of the file may have made one meanwhile: theirs is kept, so both share it.
    auto& slot = registry.live[key];
    if (auto existing = slot.lock())
        return existing;

    slot = made;
    return made;
}

void MpegAudioFrameIndex::keepFinished (const std::shared_ptr<MpegAudioFrameIndex>& index)
{
    if (index == nullptr || ! index->isComplete())
        return;

    auto& registry = Registry::get();
    const std::lock_guard<std::mutex> lock (registry.lock);

    if (std::find (registry.finished.begin(), registry.finished.end(), index) != registry.finished.end())
        return;

    registry.finished.push_back (index);

    while (registry.finished.size() > finishedIndexesKept)
        registry.finished.pop_front();
}

MpegAudioFrameIndex::MpegAudioFrameIndex (std::unique_ptr<juce::InputStream> streamToRead, juce::int64 first,
                                          juce::int64 firstSample)
    : stream (std::move (streamToRead)),
      streamBytes (stream != nullptr ? stream->getTotalLength() : 0),
      firstByte (first),
      walkByte (first),
      walkSample (firstSample),
      buffer ((size_t) walkStepBytes)
{
}

MpegAudioFrameIndex::~MpegAudioFrameIndex()
{
    background.reset();
}

//==================================================================================================
void MpegAudioFrameIndex::measureStart (juce::int64 byteBudget, double deadlineMs)
{
    // A reader sharing an index measured already must not queue for the lock behind the
    // background walk, which takes it again the moment it lets go.
    if (startMeasured.load())
        return;

    const std::lock_guard<std::mutex> lock (walkLock);

    if (startMeasured.exchange (true))
        return;

    const auto stopAt = walkedTo() + juce::jmax ((juce::int64) 0, byteBudget);

    while (walkedTo() < stopAt && ! isComplete())
    {
        if (deadlineMs > 0.0 && juce::Time::getMillisecondCounterHiRes() > deadlineMs)
            break;

        if (! walkStep (juce::jmin ((juce::int64) walkStepBytes, stopAt - walkedTo())))
            break;
    }

    if (isComplete())
        return;

    // What the frames so far say of the rest: an average frame for every stretch of its size.
    const std::lock_guard<std::mutex> tableGuard (tableLock);

    if (walkFrames > 0 && walkByte > firstByte)
    {
        const auto bytesPerFrame = (double) (walkByte - firstByte) / (double) walkFrames;
        const auto samplesPerFrame = (double) walkSample / (double) walkFrames;
        const auto framesLeft = std::round ((double) juce::jmax ((juce::int64) 0, streamBytes - walkByte) / bytesPerFrame);
        estimate = walkSample + (juce::int64) (framesLeft * samplesPerFrame);
    }
}

void MpegAudioFrameIndex::measureUpTo (juce::int64 sample)
{
    const std::lock_guard<std::mutex> lock (walkLock);
    startMeasured = true;

    const auto passed = [this, sample]
    {
        const std::lock_guard<std::mutex> table (tableLock);
        return ! frames.empty() && frames.back().sample > sample;
    };

    while (! passed() && walkStep (walkStepBytes))
    {
    }
}

void MpegAudioFrameIndex::measureRestInBackground()
{
    if (isComplete() || backgroundStarted.exchange (true))
        return;

    // Counted from the start, so a walk is seen as running before its thread gets going.
    background = std::make_unique<BackgroundWalk> (*this);
    countedAsRunning = true;
    ++walksRunning;

    if (background->startThread (juce::Thread::Priority::low))
        return;

    // No thread to be had: the caller walks it all, which is slow but never wrong.
    background.reset();
    const std::lock_guard<std::mutex> lock (walkLock);
    stopCountingAsRunning();

    while (walkStep (walkStepBytes))
    {
    }
}

bool MpegAudioFrameIndex::waitUntilComplete (int timeoutMs)
{
    return isComplete() || completed.wait (timeoutMs);
}

juce::int64 MpegAudioFrameIndex::totalSamples() const
{
    const std::lock_guard<std::mutex> lock (tableLock);
    return isComplete() ? total : estimate;
}

std::vector<MpegAudioFrameIndex::Frame>::const_iterator MpegAudioFrameIndex::firstFrameAfter (juce::int64 sample) const
{
    return std::upper_bound (frames.begin(), frames.end(), sample,
                             [] (juce::int64 s, const Frame& frame) { return s < frame.sample; });
}

std::optional<MpegAudioFrameIndex::Frame> MpegAudioFrameIndex::frameAtOrBefore (juce::int64 sample) const
{
    if (sample < 0)
        return {};

    const std::lock_guard<std::mutex> lock (tableLock);
    const auto after = firstFrameAfter (sample);

    if (after == frames.begin())
        return {};

    return *std::prev (after);
}

std::optional<MpegAudioFrameIndex::Frame> MpegAudioFrameIndex::preRollFrameFor (juce::int64 sample) const
{
    if (sample < 0)
        return {};

    const std::lock_guard<std::mutex> lock (tableLock);
    const auto after = firstFrameAfter (sample);

    if (after == frames.begin() || (after == frames.end() && ! isComplete()))
        return {};

    auto own = (juce::int64) (after - frames.begin()) - 1;

    for (;;)
    {
        const auto start = reachOf (own);

        // Where damage lies between the start and the sample, the decoder reads on through it as
        // playing does; where it lies just before the start, the frames after it took up what
        // the decoder kept from before it. Either way decoding starts before the damage, which
        // the reach counted in bytes the decoder never kept.
        const auto gap = std::upper_bound (gaps.begin(), gaps.end(), sample);

        if (gap == gaps.begin() || *std::prev (gap) < frames[(size_t) start].sample)
            return frames[(size_t) start];

        sample = *std::prev (gap) - 1;
        own = (juce::int64) (firstFrameAfter (sample) - frames.begin()) - 1;

        if (sample < 0 || own < 0)
            return frames.front();
    }
}

/** The first indexed frame that the frames own draws on reach back to; the caller holds tableLock. */
juce::int64 MpegAudioFrameIndex::reachOf (juce::int64 own) const
{
    // Indexes count entries, each stride frames apart once the index has been thinned.
    const auto drawnOn = juce::jmax ((juce::int64) 0, own - (framesDrawnOn + stride - 1) / stride);
    auto start = drawnOn;

    const auto reservoirCovered = [&] (juce::int64 first) {
        const auto between = (drawnOn - first) * stride;
        return frames[(size_t) drawnOn].byte - frames[(size_t) first].byte - between * frameOverheadBytes >= reservoirBytes;
    };

    while (start > 0 && ! reservoirCovered (start))
        --start;

    return start;
}

size_t MpegAudioFrameIndex::indexedFrames() const
{
    const std::lock_guard<std::mutex> lock (tableLock);
    return frames.size();
}

//==================================================================================================
std::optional<MpegAudioFrameIndex::Header> MpegAudioFrameIndex::parseHeader (juce::uint32 word) noexcept
{
    if ((word & 0xffe00000u) != 0xffe00000u)
        return {};

    const auto version = (int) ((word >> 19) & 3);   // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const auto layer = 4 - (int) ((word >> 17) & 3);  // 4 is reserved
    const auto bitrateIndex = (int) ((word >> 12) & 15);
    const auto rateIndex = (int) ((word >> 10) & 3);
    const auto padding = (int) ((word >> 9) & 1);

    // Free-format frames (bitrate index 0) do not say how long they are.
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return {};

    const bool mpeg1 = version == 3;
    const auto rate = mpeg1SampleRates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    const auto bitrate = kilobitsPerSecond[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;

    const auto channels = ((word >> 6) & 3) == 3 ? 1 : 2;

    if (layer == 1)
        return Header { (12 * bitrate / rate + padding) * 4, 384, rate, channels };

    if (layer == 2)
        return Header { 144 * bitrate / rate + padding, 1152, rate, channels };

    return Header { (mpeg1 ? 144 : 72) * bitrate / rate + padding, mpeg1 ? 1152 : 576, rate, channels };
}

std::optional<juce::uint32> MpegAudioFrameIndex::wordAt (juce::int64 byte)
{
    if (byte < bufferStart || byte + 4 > bufferStart + bufferBytes)
    {
        if (stream == nullptr || byte < 0 || byte + 4 > streamBytes)
            return {};

        bufferStart = byte;
        bufferBytes = stream->setPosition (byte) ? juce::jmax (0, stream->read (buffer.get(), walkStepBytes)) : 0;

        // A file that can no longer be read (a drive gone) ends the walk, rather than being
        // tried again at every byte to its end.
        if (bufferBytes < 4)
        {
            streamFailed = true;
            return {};
        }
    }

    return bigEndian32 (buffer.get() + (byte - bufferStart));
}

/** Walks on through about byteBudget bytes; false once the walk is complete. Call with walkLock held.

    The frames are taken as the demuxer's parser cuts the stream into packets: from where the last
    one ended it looks for the first header there is, of any rate or layer, and the packet ends
    where that header says its frame does, with whatever bytes came before the header at its
    start. The decoder skips zero bytes at a packet's start and refuses a packet that starts with
    anything else but a header (damage, a tag between joined parts, a header damaged itself), so
    such a packet plays nothing; after damage the parser may take bytes amid it for a header, and
    lose several frames before it comes upon the true ones again. Of the packets that play, the
    reader leaves out those of another rate or channel count, and the track ends at three of
    another rate in a row, a part of another rate joined on. */
bool MpegAudioFrameIndex::walkStep (juce::int64 byteBudget)
{
    if (isComplete())
        return false;

    if (firstWord == 0)
    {
        const auto word = wordAt (firstByte);

        if (! word.has_value() || ! parseHeader (*word).has_value())
        {
            finishWalk();
            return false;
        }

        firstWord = *word;
    }

    const auto first = *parseHeader (firstWord);
    std::vector<Frame> found;
    std::vector<juce::int64> gapsFound;
    bool ended = false;
    const auto stopAt = walkedTo() + juce::jmax ((juce::int64) 1, byteBudget);

    while (walkByte < stopAt)
    {
        if (walkByte + 4 > streamBytes || streamFailed)
        {
            ended = true;
            break;
        }

        if (headerSearchByte < 0)
        {
            headerSearchByte = walkByte;
            onlyZerosBeforeTheHeader = true;
        }

        std::optional<Header> header;

        for (; headerSearchByte < stopAt; ++headerSearchByte)
        {
            const auto word = wordAt (headerSearchByte);

            if (! word.has_value() || (header = parseHeader (*word)).has_value())
                break;

            onlyZerosBeforeTheHeader = onlyZerosBeforeTheHeader && (*word >> 24) == 0;
        }

        // Bytes to the end with no header in them (a tag after the audio) play nothing.
        if (! header.has_value() && (streamFailed || headerSearchByte + 4 > streamBytes))
        {
            ended = true;
            break;
        }

        // The search goes on in the next step.
        if (! header.has_value())
            break;

        if (! onlyZerosBeforeTheHeader)
        {
            if (gapsFound.empty() || gapsFound.back() != walkSample)
                gapsFound.push_back (walkSample);
        }
        else if (header->rate != first.rate)
        {
            if (++framesOfAnotherRate >= framesOfAnotherRateEndingTheTrack)
            {
                ended = true;
                break;
            }
        }
        else
        {
            framesOfAnotherRate = 0;

            if (header->channels == first.channels)
            {
                found.push_back ({ walkByte, walkSample });
                walkSample += header->samples;
                ++walkFrames;
            }
        }

        walkByte = headerSearchByte + header->bytes;
        headerSearchByte = -1;

        // A last frame cut short still decodes, to a whole frame of samples.
        if (walkByte >= streamBytes)
        {
            ended = true;
            break;
        }
    }

    publish (found, gapsFound);

    if (ended)
        finishWalk();

    return ! ended;
}

void MpegAudioFrameIndex::publish (std::vector<Frame>& found, std::vector<juce::int64>& gapsFound)
{
    const std::lock_guard<std::mutex> lock (tableLock);

    for (const auto gap : gapsFound)
        if (gaps.size() < maxIndexedFrames)
            gaps.push_back (gap);

    gapsFound.clear();

    for (const auto& frame : found)
    {
        if (frames.size() >= maxIndexedFrames)
        {
            // Every second frame goes; what stays is again every stride-th frame of the stream.
            for (size_t i = 0; 2 * i < frames.size(); ++i)
                frames[i] = frames[2 * i];

            frames.resize ((frames.size() + 1) / 2);
            stride *= 2;
        }

        if (framesSeen % stride == 0)
            frames.push_back (frame);

        ++framesSeen;
    }

    found.clear();
}

void MpegAudioFrameIndex::stopCountingAsRunning()
{
    if (countedAsRunning.exchange (false))
        --walksRunning;
}

void MpegAudioFrameIndex::finishWalk()
{
    // Before the walk is seen complete: whoever waits for that finds it no longer running.
    stopCountingAsRunning();

    {
        // A walk the file broke off says nothing of its length; its frames still serve seeks.
        const std::lock_guard<std::mutex> lock (tableLock);
        total = streamFailed ? 0 : walkSample;
        estimate = total;
        complete.store (true, std::memory_order_release);
    }

    // Nothing more is read: the file is let go.
    stream.reset();
    buffer.free();
    bufferBytes = 0;
    completed.signal();
}

//==================================================================================================
MpegAudioFrameIndex::EncoderPadding MpegAudioFrameIndex::readEncoderPadding (juce::InputStream& in, juce::int64 tagByte,
                                                                             juce::int64 firstAudioByte)
{
    const KeptPosition kept (in);
    juce::uint8 frame[largestFrameBytes] = {};

    if (! in.setPosition (tagByte) || in.read (frame, 4) != 4)
        return {};

    const auto word = bigEndian32 (frame);
    const auto header = parseHeader (word);

    if (! header.has_value() || tagByte + header->bytes != firstAudioByte || header->bytes > largestFrameBytes
        || in.read (frame + 4, header->bytes - 4) != header->bytes - 4)
        return {};

    // The tag sits after the side information, whose size depends on the version and channels.
    const bool mpeg1 = ((word >> 19) & 3) == 3;
    const bool mono = ((word >> 6) & 3) == 3;
    auto at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));

    const auto has = [&] (int offset, const char* text) {
        return at + offset + 4 <= header->bytes && std::memcmp (frame + at + offset, text, 4) == 0;
    };

    if (! has (0, "Xing") && ! has (0, "Info"))
        return {};

    if (at + 8 > header->bytes)
        return {};

    const auto flags = bigEndian32 (frame + at + 4);
    at += 8;
    const juce::int64 frames = (flags & 1) != 0 && at + 4 <= header->bytes ? bigEndian32 (frame + at) : 0;
    at += (flags & 1) != 0 ? 4 : 0;     // frames
    const juce::int64 bytes = (flags & 2) != 0 && at + 4 <= header->bytes ? bigEndian32 (frame + at) : 0;
    at += (flags & 2) != 0 ? 4 : 0;     // bytes
    at += (flags & 4) != 0 ? 100 : 0;   // table of contents
    at += (flags & 8) != 0 ? 4 : 0;     // quality

    // Encoders that write no extension of their own after the tag still count the whole.
    const EncoderPadding counted { false, 0, 0, frames, header->samples, bytes };

    if (! has (0, "LAME") && ! has (0, "Lavf") && ! has (0, "Lavc"))
        return counted;

    // After the encoder's name: revision, low-pass, peak, two gains, flags, bitrate; then the
    // delay and padding, twelve bits each.
    constexpr int delayOffset = 21;
    if (at + delayOffset + 3 > header->bytes)
        return counted;

    const auto* delays = frame + at + delayOffset;
    const auto packed = ((int) delays[0] << 16) | ((int) delays[1] << 8) | (int) delays[2];
    return { true, packed >> 12, packed & 0xfff, frames, header->samples, bytes };
}
