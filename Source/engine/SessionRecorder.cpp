#include "engine/SessionRecorder.h"

#include "platform/ThreadYield.h"

namespace
{
    constexpr juce::int64 bytesPerMegabyte = 1048576;
    constexpr int drainIntervalMs = 50;

    // Unbuffered, so a write the disk refuses fails in the call that carried it and the WAV header
    // never counts data that is still waiting in a buffer. Every write is a few kilobytes anyway.
    constexpr size_t streamBufferBytes = 0;
}

SessionRecorder::SessionRecorder()
    : juce::Thread ("SessionRecorder")
{
}

SessionRecorder::~SessionRecorder()
{
    stop();
}

bool SessionRecorder::start (const juce::File& path, double sampleRate, int sizeLimitMB)
{
    if (isRecording.load() || sampleRate <= 0.0 || path == juce::File())
        return false;

    fileSampleRate = sampleRate;
    basePath = path;
    sizeLimitBytes = sizeLimitMB > 0 ? (juce::int64) sizeLimitMB * bytesPerMegabyte : 0;
    partNumber = 0;
    framesWritten = 0;
    overflowFrames = 0;
    unwrittenFrames = 0;
    diskFailed = false;

    if (! openNextPart())
    {
        writer.reset();
        return false;
    }

    // The audio thread does not touch the FIFO until recording is set below.
    const auto fifoFrames = juce::jmax (1, (int) (fifoSeconds * sampleRate));
    fifo.setTotalSize (fifoFrames + 1);
    fifoSamples.assign ((size_t) (fifoFrames + 1) * numChannels, 0.0f);
    drainBuffer.setSize (numChannels, drainChunkFrames);

    isRecording.store (true);

    if (! startThread (juce::Thread::Priority::normal))
    {
        stop();
        return false;
    }

    return true;
}

void SessionRecorder::stop()
{
    if (! isRecording.load())
        return;

    isRecording.store (false);
    waitForPushesToFinish();

    // No time-out: a thread killed in the middle of a write leaves a corrupt file.
    stopThread (-1);

    drain();
    writer.reset();
    std::vector<float>().swap (fifoSamples);
}

void SessionRecorder::waitForPushesToFinish() const noexcept
{
    // A push that saw recording still set finishes its copy before the final drain, so its frames
    // are either written or counted, and never land in a FIFO that is being released.
    while (pushesInFlight.load() != 0)
        yieldThread();
}

void SessionRecorder::pushAudio (const float* const* channels, int numSamples) noexcept
{
    pushesInFlight.fetch_add (1);

    if (isRecording.load() && numSamples > 0)
    {
        const auto accepted = juce::jmin (numSamples, fifo.getFreeSpace());

        if (accepted < numSamples)
            overflowFrames.fetch_add (numSamples - accepted);

        int start1, size1, start2, size2;
        fifo.prepareToWrite (accepted, start1, size1, start2, size2);

        const auto interleave = [&] (int fifoStart, int count, int sourceOffset)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* dest = fifoSamples.data() + (size_t) fifoStart * numChannels + (size_t) ch;
                const float* source = channels != nullptr ? channels[ch] : nullptr;

                for (int i = 0; i < count; ++i)
                    dest[(size_t) i * numChannels] = source != nullptr ? source[sourceOffset + i] : 0.0f;
            }
        };

        interleave (start1, size1, 0);
        interleave (start2, size2, size1);
        fifo.finishedWrite (size1 + size2);
    }

    pushesInFlight.fetch_sub (1);
}

void SessionRecorder::run()
{
    while (! threadShouldExit())
    {
        drain();
        wait (drainIntervalMs);
    }
}

void SessionRecorder::drain()
{
    // Bounded by what is there now, so an audio thread outrunning the disk cannot keep a pass going.
    auto remaining = fifo.getNumReady();

    while (remaining > 0)
    {
        if (writer != nullptr && partIsFull())
        {
            writer.reset();

            if (! openNextPart())
                diskFailed = true;
        }

        auto frames = juce::jmin (remaining, drainChunkFrames);

        if (writer != nullptr && sizeLimitBytes > 0)
            frames = (int) juce::jmin ((juce::int64) frames, framesLeftInPart());

        frames = takeFromFifo (frames);
        remaining -= frames;

        // A writer that failed once refuses every later write, so after a full disk the file keeps
        // a header that matches the data that really reached it.
        if (writer != nullptr && writer->writeFromFloatArrays (drainBuffer.getArrayOfReadPointers(), numChannels, frames))
        {
            framesInPart += frames;
            framesWritten += frames;
        }
        else
        {
            unwrittenFrames += frames;
            diskFailed = true;
        }
    }
}

int SessionRecorder::takeFromFifo (int maxFrames)
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (maxFrames, start1, size1, start2, size2);

    const auto deinterleave = [this] (int fifoStart, int count, int destOffset)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* source = fifoSamples.data() + (size_t) fifoStart * numChannels + (size_t) ch;
            auto* dest = drainBuffer.getWritePointer (ch, destOffset);

            for (int i = 0; i < count; ++i)
                dest[i] = source[(size_t) i * numChannels];
        }
    };

    deinterleave (start1, size1, 0);
    deinterleave (start2, size2, size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

bool SessionRecorder::partIsFull() const noexcept
{
    return sizeLimitBytes > 0 && framesLeftInPart() <= 0;
}

juce::int64 SessionRecorder::framesLeftInPart() const noexcept
{
    // A part ends with the first frame that brings its sample data to the limit.
    constexpr juce::int64 bytesPerFrame = numChannels * bytesPerSample;
    const auto bytesLeft = sizeLimitBytes - framesInPart * bytesPerFrame;
    return (bytesLeft + bytesPerFrame - 1) / bytesPerFrame;
}

juce::File SessionRecorder::partFile() const
{
    if (sizeLimitBytes <= 0)
        return basePath;

    return basePath.getSiblingFile (basePath.getFileNameWithoutExtension() + "_pt" + juce::String (partNumber)
                                    + basePath.getFileExtension());
}

bool SessionRecorder::openNextPart()
{
    if (sizeLimitBytes > 0)
        ++partNumber;

    const auto file = partFile();
    auto fileStream = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);

    if (fileStream->failedToOpen())
        return false;

    // The stream opens an existing file for appending; a new take must replace the old one.
    if (! fileStream->setPosition (0) || fileStream->truncate().failed())
        return false;

    std::unique_ptr<juce::OutputStream> stream;

    if (wrapStream)
        stream = wrapStream (std::move (fileStream));
    else
        stream = std::move (fileStream);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> newWriter (
        wav.createWriterFor (stream.get(), fileSampleRate, juce::AudioChannelSet::canonicalChannelSet (numChannels),
                             bytesPerSample * 8, {}, 0));

    if (newWriter == nullptr)
        return false;

    stream.release(); // now owned by the writer
    writer = std::move (newWriter);
    framesInPart = 0;
    return true;
}
