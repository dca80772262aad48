#include "RadioStreamer.h"

#include "platform/radio/IcyText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    // The console's station table replaces these before it starts the thread.
    const char* const defaultStationName = "Alpha Boys School Radio";
    const char* const defaultStreamUrl = "http://stream.alphaboysschoolradio.com/live";
    const char* const defaultWebPageUrl = "https://alphaboysschoolradio.com";

    const char* const connectingText = "Connecting...";
    const char* const retryingText = "Retrying...";
    const char* const bufferingText = "Buffering...";

    constexpr int setUpPollMs = 500;
    constexpr int retryWaitSteps = 30;
    constexpr int retryWaitStepMs = 100;
    constexpr int ringFullWaitMs = 10;
    constexpr int readErrorWaitMs = 20;
    constexpr int noDataWaitMs = 5;
    constexpr int chunksBetweenTitleChecks = 201;
    constexpr double preBufferSeconds = 3.0;
    constexpr double freeRoomSeconds = 2.0;
    constexpr float silenceThreshold = 0.001f;
    constexpr float peakKeep = 0.85f;
    constexpr float peakFloor = 1.0e-5f;   // -100 dB, below every meter's floor

    // A silent line takes the peak to exactly zero rather than through the denormals.
    void followBlockPeak (std::atomic<float>& peak, float magnitude) noexcept
    {
        const auto next = peakKeep * peak.load() + (1.0f - peakKeep) * magnitude;
        peak.store (next < peakFloor ? 0.0f : next);
    }

    std::uint64_t packFlush (std::uint32_t generation, int writePosition) noexcept
    {
        return (std::uint64_t (generation) << 32) | std::uint32_t (writePosition);
    }

    std::uint32_t flushGenerationOf (std::uint64_t request) noexcept { return std::uint32_t (request >> 32); }
    int flushPositionOf (std::uint64_t request) noexcept { return int (std::uint32_t (request)); }
}

RadioStreamer::RadioStreamer()
    : juce::Thread ("RadioStream"),
      streamUrl (defaultStreamUrl),
      stationName (defaultStationName),
      webPageUrl (defaultWebPageUrl)
{
}

RadioStreamer::~RadioStreamer()
{
    stop();
}

//==============================================================================
void RadioStreamer::setStation (const juce::String& newStreamUrl, const juce::String& newStationName,
                                const juce::String& newWebPageUrl)
{
    const juce::ScopedLock lock (stationLock);
    streamUrl = newStreamUrl;
    stationName = newStationName;
    webPageUrl = newWebPageUrl;
}

void RadioStreamer::setStreamSettings (const NetAudioStream::Settings& newSettings)
{
    const juce::ScopedLock lock (stationLock);
    streamSettings = newSettings;
}

void RadioStreamer::prepare (double sampleRate)
{
    if (sampleRate > 0.0)
        outputSampleRate.store (sampleRate);

    if (! streamLayerReady.load())
        streamLayerReady.store (NetAudioStream::setUp());
}

void RadioStreamer::start()
{
    stopRequested.store (false);
    connected.store (false);
    connectFailed.store (false);
    buffered.store (false);
    starved.store (false);
    silenceSeconds.store (0.0f);
    heardSilenceSeconds.store (0.0);
    drops.store (0);
    wentOnAir.store (false);
    setStatus (Status::connecting);

    // The ring is emptied by the thread as it begins its first connection.
    startThread (juce::Thread::Priority::normal);
}

void RadioStreamer::stop()
{
    stopRequested.store (true);
    const auto stopped = stopThread (stopWaitMs);

    connected.store (false);
    connectFailed.store (false);
    buffered.store (false);
    starved.store (false);
    silenceSeconds.store (0.0f);
    heardSilenceSeconds.store (0.0);
    drops.store (0);
    wentOnAir.store (false);
    setStatus (Status::idle);

    // Only while no thread writes may this side act as the producer.
    if (stopped)
        requestRingFlush();
}

//==============================================================================
RadioStreamer::Status RadioStreamer::getStatus() const noexcept
{
    const auto status = threadStatus.load();
    return status == Status::onAir && starved.load() ? Status::buffering : status;
}

juce::String RadioStreamer::statusText (Status status)
{
    switch (status)
    {
        case Status::connecting: return connectingText;
        case Status::buffering:  return bufferingText;
        case Status::retrying:   return retryingText;
        case Status::idle:
        case Status::onAir:      break;
    }

    return {};
}

juce::String RadioStreamer::getDisplayText() const
{
    const juce::ScopedLock lock (textLock);
    return displayText;
}

juce::String RadioStreamer::getStationName() const
{
    const juce::ScopedLock lock (stationLock);
    return stationName;
}

juce::String RadioStreamer::getWebPageUrl() const
{
    const juce::ScopedLock lock (stationLock);
    return webPageUrl;
}

juce::String RadioStreamer::getStreamUrl() const
{
    const juce::ScopedLock lock (stationLock);
    return streamUrl;
}

void RadioStreamer::setDisplayText (const juce::String& text)
{
    const juce::ScopedLock lock (textLock);
    displayText = text;
}

//==============================================================================
bool RadioStreamer::shouldStop() const
{
    return threadShouldExit() || stopRequested.load();
}

void RadioStreamer::run()
{
    // Only the first connection of a start empties the ring: a reconnect to the same station plays
    // on from what the ring holds and joins the new connection's audio after it.
    bool firstConnection = true;

    while (! shouldStop())
    {
        if (! streamLayerReady.load())
        {
            wait (setUpPollMs);
            continue;
        }

        beginConnection (firstConnection);
        firstConnection = false;

        juce::String url;
        NetAudioStream::Settings settings;
        {
            const juce::ScopedLock lock (stationLock);
            url = streamUrl;
            settings = streamSettings;
        }

        auto stream = NetAudioStream::open (url, settings, [this] { return shouldStop(); });

        if (stream == nullptr)
        {
            if (shouldStop())
                break;

            connectFailed.store (true);
            setStatus (Status::retrying);
            setDisplayText (retryingText);
            waitBeforeRetry();
            continue;
        }

        // A good connection clears the failure of the attempts before it.
        connectFailed.store (false);
        const auto framesPlayed = play (*stream);

        if (! shouldStop())
            drops.fetch_add (1);

        // A server that drops every connection early would otherwise be called again at once,
        // over and over, and the pre-buffer never refills: such a drop counts as a failed attempt.
        if (! shouldStop() && droppedEarly (framesPlayed))
        {
            connectFailed.store (true);
            setStatus (Status::retrying);
            setDisplayText (retryingText);
            waitBeforeRetry();
        }
    }

    connected.store (false);
    buffered.store (false);
}

void RadioStreamer::beginConnection (bool firstOfStart)
{
    connected.store (false);

    if (firstOfStart)
    {
        buffered.store (false);
        requestRingFlush();
    }

    // While the ring still plays, the deck is on air and keeps showing what it showed.
    if (! buffered.load())
    {
        setStatus (Status::connecting);
        setDisplayText (connectingText);
    }
}

// Judged by the audio the connection brought, not by how long it lasted: a server that bursts
// its audio can bring seconds of it in a moment.
bool RadioStreamer::droppedEarly (int framesPlayed) const
{
    return framesPlayed < (int) (preBufferSeconds * outputSampleRate.load());
}

void RadioStreamer::waitBeforeRetry()
{
    for (int step = 0; step < retryWaitSteps && ! shouldStop(); ++step)
        wait (retryWaitStepMs);
}

int RadioStreamer::play (NetAudioStream& stream)
{
    const auto channels = stream.getNumChannels();
    const auto engineRate = outputSampleRate.load();
    const auto ratio = stream.getSampleRate() / engineRate;

    connected.store (true);
    if (buffered.load())
    {
        // Bridged from the ring: whatever a failed attempt on the way showed is over.
        setStatus (Status::onAir);
        showStationNameIfStill ({ retryingText });
    }
    else
    {
        setStatus (Status::buffering);
        setDisplayText (bufferingText);
    }
    readIcyHeaders (stream);

    const auto chunkCapacity = 16 + (int) std::floor (framesPerRead / ratio);
    std::vector<float> decoded ((size_t) channels * framesPerRead);
    std::vector<float> chunkLeft ((size_t) chunkCapacity), chunkRight ((size_t) chunkCapacity);

    const auto preBufferTarget = (int) (preBufferSeconds * engineRate);
    const auto freeRoomNeeded = (int) (freeRoomSeconds * engineRate);
    const auto readTimeoutMs = stream.getReadTimeout();
    const auto stallTimeoutMs = std::min (readTimeoutMs, stream.getStallTimeout());

    Resampler resampler;
    resampler.reset (ratio);
    int chunksWithData = 0;
    int framesPlayed = 0;

    while (! shouldStop())
    {
        if (producerFreeFrames() < freeRoomNeeded)
        {
            wait (ringFullWaitMs);
            continue;
        }

        // While the ring plays, a line that brings nothing for less time than the ring holds is
        // given up and called again, before its silence could be heard.
        stream.setReadTimeout (buffered.load() && producerUsedFrames() > 0 ? stallTimeoutMs : readTimeoutMs);
        const auto frames = stream.read (decoded.data(), framesPerRead);

        if (frames == NetAudioStream::readFailed)
        {
            if (stream.getLastError() == NetAudioStream::Error::ended)
                break;

            wait (readErrorWaitMs);
            continue;
        }

        if (frames == 0)
        {
            wait (noDataWaitMs);
            continue;
        }

        const auto produced = resampler.process (decoded.data(), frames, channels,
                                                 chunkLeft.data(), chunkRight.data(), chunkCapacity);
        const auto written = std::min (producerFreeFrames(), produced);
        writeToRing (chunkLeft.data(), chunkRight.data(), written);
        framesPlayed += std::max (0, written);

        // Checked on every chunk, not once per connection, so that a start() while the thread
        // runs cannot leave the deck silent.
        if (! buffered.load() && producerUsedFrames() >= preBufferTarget)
        {
            starved.store (false);
            buffered.store (true);
            wentOnAir.store (true);
            setStatus (Status::onAir);
            showStationNameIfStill ({ bufferingText });
        }

        if (++chunksWithData % chunksBetweenTitleChecks == 0)
        {
            const auto metadata = stream.getMetadata();
            if (metadata.isNotEmpty())
                parseStreamTitle (metadata);
        }
    }

    return framesPlayed;
}

void RadioStreamer::readIcyHeaders (const NetAudioStream& stream)
{
    // A name belongs to the server that sent it: kept across connections, a station without one
    // would be shown under the name of the one played before.
    {
        const auto name = IcyText::stationName (stream.getHeaderLines());
        const juce::ScopedLock lock (textLock);
        icyName = name;
    }

    const auto metadata = stream.getMetadata();
    if (metadata.isNotEmpty())
        parseStreamTitle (metadata);

    showStationNameIfStill ({ bufferingText, connectingText });
}

void RadioStreamer::showStationNameIfStill (std::initializer_list<const char*> statusTexts)
{
    const auto name = getStationName();

    const juce::ScopedLock lock (textLock);
    for (auto* status : statusTexts)
    {
        if (displayText == status)
        {
            displayText = icyName.isNotEmpty() ? icyName : name;
            return;
        }
    }
}

void RadioStreamer::parseStreamTitle (const juce::String& metadata)
{
    const auto title = IcyText::streamTitle (metadata);
    if (title.isNotEmpty())
        setDisplayText (title);
}

//==============================================================================
void RadioStreamer::requestRingFlush() noexcept
{
    ++flushGeneration;
    flushRequest.store (packFlush (flushGeneration, writeIndex.load (std::memory_order_relaxed)),
                        std::memory_order_seq_cst);
}

// Until the consumer has taken the latest flush, the audio before the flush point is stale and
// does not count towards the pre-buffer.
int RadioStreamer::producerUsedFrames() const noexcept
{
    return getBufferedFrames();
}

int RadioStreamer::getBufferedFrames() const noexcept
{
    const auto request = flushRequest.load (std::memory_order_acquire);
    const auto write = writeIndex.load (std::memory_order_acquire);
    const auto flushPending = flushTaken.load (std::memory_order_acquire) != flushGenerationOf (request);
    const auto read = flushPending ? flushPositionOf (request) : readIndex.load (std::memory_order_acquire);
    return framesBetween (read, write);
}

// The frames before a flush point are stale, but a pull that began before the flush may still be
// copying them; their room is reused only once the consumer took the flush or no pull is in flight,
// so the producer never writes over frames being read, and still makes room when nobody pulls.
int RadioStreamer::producerFreeFrames() const noexcept
{
    const auto request = flushRequest.load (std::memory_order_seq_cst);
    const auto flushPending = flushTaken.load (std::memory_order_acquire) != flushGenerationOf (request);
    const auto read = flushPending && ! consumerPulling.load (std::memory_order_seq_cst)
                        ? flushPositionOf (request)
                        : readIndex.load (std::memory_order_acquire);

    return ringCapacity - framesBetween (read, writeIndex.load (std::memory_order_relaxed)) - 1;
}

void RadioStreamer::writeToRing (const float* left, const float* right, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    const auto write = writeIndex.load (std::memory_order_relaxed);
    const auto firstPart = std::min (numFrames, ringCapacity - write);
    const auto secondPart = numFrames - firstPart;

    std::copy (left, left + firstPart, ringLeft.begin() + write);
    std::copy (right, right + firstPart, ringRight.begin() + write);
    std::copy (left + firstPart, left + firstPart + secondPart, ringLeft.begin());
    std::copy (right + firstPart, right + firstPart + secondPart, ringRight.begin());

    writeIndex.store ((write + numFrames) % ringCapacity, std::memory_order_release);
}

void RadioStreamer::takeRingFlush() noexcept
{
    const auto request = flushRequest.load (std::memory_order_seq_cst);
    const auto generation = flushGenerationOf (request);

    if (generation == consumerFlushGeneration)
        return;

    readIndex.store (flushPositionOf (request), std::memory_order_release);
    consumerFlushGeneration = generation;
    flushTaken.store (generation, std::memory_order_release);
}

//==============================================================================
void RadioStreamer::pullAudio (juce::AudioBuffer<float>& destination, int startSample, int numSamples) noexcept
{
    // Announced before the flush check, so a producer that sees no pull in flight knows that every
    // later pull will take its flush before touching the ring.
    consumerPulling.store (true, std::memory_order_seq_cst);
    takeRingFlush();
    copyFromRing (destination, startSample, numSamples);
    consumerPulling.store (false, std::memory_order_release);
}

void RadioStreamer::copyFromRing (juce::AudioBuffer<float>& destination, int startSample, int numSamples) noexcept
{
    jassert (startSample >= 0 && startSample + numSamples <= destination.getNumSamples());


    const auto channels = destination.getNumChannels();
    if (channels == 0 || numSamples <= 0)
        return;

    destination.setNotClear();
    auto* left = destination.getWritePointer (0, startSample);
    auto* right = channels > 1 ? destination.getWritePointer (1, startSample) : nullptr;

    if (! buffered.load())
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        if (right != nullptr)
            juce::FloatVectorOperations::clear (right, numSamples);

        // The line is gone or not yet filled: what goes out is silence, and so is what the
        // meters are told.
        followBlockPeak (peakLevel, 0.0f);

        // Once the station was heard, every gap in it is silence the listener hears.
        if (wentOnAir.load (std::memory_order_relaxed))
            addHeardSilence (numSamples);
        return;
    }

    const auto read = readIndex.load (std::memory_order_relaxed);
    const auto available = framesBetween (read, writeIndex.load (std::memory_order_acquire));
    const auto frames = std::min (available, numSamples);
    const auto firstPart = std::min (frames, ringCapacity - read);
    const auto secondPart = frames - firstPart;

    if (right != nullptr)
    {
        juce::FloatVectorOperations::multiply (left, ringLeft.data() + read, outputGain, firstPart);
        juce::FloatVectorOperations::multiply (left + firstPart, ringLeft.data(), outputGain, secondPart);
        juce::FloatVectorOperations::multiply (right, ringRight.data() + read, outputGain, firstPart);
        juce::FloatVectorOperations::multiply (right + firstPart, ringRight.data(), outputGain, secondPart);
        juce::FloatVectorOperations::clear (right + frames, numSamples - frames);
    }
    else
    {
        // A mono destination gets the mean of both channels at the same gain as a stereo one.
        const auto halfGain = 0.5f * outputGain;
        juce::FloatVectorOperations::multiply (left, ringLeft.data() + read, halfGain, firstPart);
        juce::FloatVectorOperations::multiply (left + firstPart, ringLeft.data(), halfGain, secondPart);
        juce::FloatVectorOperations::addWithMultiply (left, ringRight.data() + read, halfGain, firstPart);
        juce::FloatVectorOperations::addWithMultiply (left + firstPart, ringRight.data(), halfGain, secondPart);
    }

    juce::FloatVectorOperations::clear (left + frames, numSamples - frames);
    readIndex.store ((read + frames) % ringCapacity, std::memory_order_release);

    if (starved.load (std::memory_order_relaxed) != (frames < numSamples))
        starved.store (frames < numSamples);

    // A ring that ran dry fills its whole pre-buffer again before it plays, rather than stutter
    // on every piece that comes in.
    if (frames < numSamples)
        buffered.store (false);

    const auto range = juce::FloatVectorOperations::findMinAndMax (left, frames);
    const auto magnitude = frames > 0 ? std::max (std::abs (range.getStart()), std::abs (range.getEnd())) : 0.0f;
    followBlockPeak (peakLevel, magnitude);

    if (magnitude < silenceThreshold)
    {
        silenceSeconds.store (silenceSeconds.load() + (float) (numSamples / outputSampleRate.load()));
        addHeardSilence (numSamples);
    }
    else
    {
        silenceSeconds.store (0.0f);
        addHeardSilence (numSamples - frames);
    }
}

void RadioStreamer::addHeardSilence (int numSamples) noexcept
{
    if (numSamples > 0)
        heardSilenceSeconds.store (heardSilenceSeconds.load (std::memory_order_relaxed)
                                   + numSamples / outputSampleRate.load (std::memory_order_relaxed));
}

//==============================================================================
void RadioStreamer::Resampler::reset (double inputFramesPerOutputFrame) noexcept
{
    ratio = inputFramesPerOutputFrame;
    position = 0.0;
    framesSeen = 0;
    std::fill (std::begin (historyLeft), std::end (historyLeft), 0.0f);
    std::fill (std::begin (historyRight), std::end (historyRight), 0.0f);
}

int RadioStreamer::Resampler::process (const float* input, int numFrames, int numChannels,
                                       float* left, float* right, int capacity) noexcept
{
    int written = 0;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto* sample = input + (size_t) frame * (size_t) numChannels;
        const auto newLeft = sample[0];
        const auto newRight = numChannels > 1 ? sample[1] : sample[0];

        std::copy (historyLeft + 1, historyLeft + 4, historyLeft);
        std::copy (historyRight + 1, historyRight + 4, historyRight);
        historyLeft[3] = newLeft;
        historyRight[3] = newRight;

        // The first three frames of a connection only fill the history.
        if (framesSeen < 3)
        {
            ++framesSeen;
            continue;
        }

        while (position < 1.0)
        {
            if (written < capacity)
            {
                left[written] = interpolate (historyLeft, (float) position);
                right[written] = interpolate (historyRight, (float) position);
                ++written;
            }

            position += ratio;
        }

        position -= 1.0;
    }

    return written;
}

float RadioStreamer::Resampler::interpolate (const float* history, float t) noexcept
{
    const auto before = history[0], x0 = history[1], x1 = history[2], after = history[3];

    return x0 + 0.5f * t * (x1 - before)
         + t * t * (before - 2.5f * x0 + 2.0f * x1 - 0.5f * after)
         + t * t * t * (0.5f * (after - before) + 1.5f * (x0 - x1));
}
