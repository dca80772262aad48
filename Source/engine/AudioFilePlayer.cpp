#include "engine/AudioFilePlayer.h"
#include "platform/audioformats/AudioFormats.h"

#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

namespace
{
    constexpr double volumeRampSeconds = 0.02;
    constexpr double fadeSeconds = 0.008;

    /** The most input samples the resampler pulls for one output block at the given ratio,
        with the few extra samples its interpolation keeps in hand. */
    int largestPullForBlock (int blockSize, double fastestRatio)
    {
        return (int) std::ceil (blockSize * fastestRatio) + 8;
    }

    /** Runs the work on a one-shot thread of its own. The framework's launcher is not used: its
        thread object deletes itself on finishing, possibly while the launching call still holds
        that object's lock. */
    bool launchDetached (std::function<void()> work)
    {
        try
        {
            std::thread (std::move (work)).detach();
            return true;
        }
        catch (const std::system_error&)
        {
            return false;
        }
    }
}

//==================================================================================================
/** The loaded file as the read-ahead reads it. The reader's length may still be being measured
    when the file loads: the read-ahead thread takes the measured length in as it reads, and the
    message thread sees the length last taken. */
class AudioFilePlayer::FileSource : public juce::AudioFormatReaderSource
{
public:
    explicit FileSource (juce::AudioFormatReader* reader) : juce::AudioFormatReaderSource (reader, true)
    {
        takeLength();
    }

    /** On the thread that reads the file. A length taken as final still shortens when a read
        finds the audio ending early (a file cut short while it plays). */
    juce::int64 getTotalLength() const override
    {
        if (! final.load (std::memory_order_acquire))
            takeLength();
        else if (const auto now = getAudioFormatReader()->lengthInSamples; now != length.load (std::memory_order_relaxed))
            length.store (now, std::memory_order_release);

        return juce::AudioFormatReaderSource::getTotalLength();
    }

    juce::int64 takenLength() const noexcept { return length.load (std::memory_order_acquire); }
    bool isLengthFinal() const noexcept { return final.load (std::memory_order_acquire); }

private:
    void takeLength() const
    {
        auto& reader = *getAudioFormatReader();
        const auto isFinal = AudioFormats::hasFinalLength (reader);
        length.store (AudioFormats::settleLength (reader), std::memory_order_release);
        final.store (isFinal, std::memory_order_release);
    }

    mutable std::atomic<juce::int64> length { 0 };
    mutable std::atomic<bool> final { false };
};

//==================================================================================================
AudioFilePlayer::AudioFilePlayer()
{
    AudioFormats::registerAll (formatManager);
    readAheadThread.startThread (juce::Thread::Priority::high);
}

AudioFilePlayer::~AudioFilePlayer()
{
    stopTimer();
    detachSource();
    readAheadThread.stopThread (500);
}

//==============================================================================
void AudioFilePlayer::setGain (float newGain)
{
    gain = std::isfinite (newGain) ? juce::jlimit (0.0f, 1.0f, newGain) : 0.0f;
}

void AudioFilePlayer::setLooping (bool shouldLoop)
{
    if (readAhead != nullptr)
        readAhead->setLooping (shouldLoop);
}

bool AudioFilePlayer::isLooping() const
{
    return readAhead != nullptr && readAhead->isLooping();
}

//==============================================================================
void AudioFilePlayer::prepare (int newBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    const juce::ScopedLock gateLock (transportGate);
    prepared = true;
    prepareRateConversion();
    publishLength();
    publishPosition();

    volumeRamp.reset ((int) std::floor (volumeRampSeconds * newSampleRate));
    volumeRamp.setCurrentAndTargetValue (gain.load());

    for (auto* fade : { &fadeInRamp, &fadeOutRamp })
    {
        fade->reset ((int) std::floor (fadeSeconds * newSampleRate));
        fade->setCurrentAndTargetValue (1.0f);
    }

    fadeState = fadeNone;

    // Ramp requests made before this point are settled by the reset above.
    pendingRamps = 0;
}

void AudioFilePlayer::prepareRateConversion()
{
    // The transport plays the file at the file's own rate, so one interpolation takes it to the
    // device's rate and the pitch together. The resampler's buffer covers the fastest pitch, so
    // no ratio in range makes it grow on the audio thread. Called with the gate held.
    const auto transportRate = fileRate > 0.0 ? fileRate : sampleRate;
    fileToDeviceRatio = transportRate / sampleRate;
    const auto fastestRatio = (1.0 + maxPitchPercent / 100.0) * fileToDeviceRatio;
    resampler.prepare (blockSize, fastestRatio);
    transport.prepareToPlay (largestPullForBlock (blockSize, fastestRatio), transportRate);
}

void AudioFilePlayer::releaseResources()
{
    const juce::ScopedLock gateLock (transportGate);
    prepared = false;
    resampler.release();
    transport.releaseResources();
}

//==============================================================================
void AudioFilePlayer::renderBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedNoDenormals noDenormals;

    applyRampRequests();

    if (! loaded || hold || paused || stopped || ! transport.isPlaying())
    {
        info.clearActiveBufferRegion();
        clearLevels();
        return;
    }

    // The message thread holds the gate only to load, unload, prepare, start a stopped transport,
    // or jump after a fade-out has ended: moments when this deck is silent anyway, so a block
    // skipped here loses nothing audible.
    const juce::ScopedTryLock gateLock (transportGate);

    if (! gateLock.isLocked())
    {
        if (! starting.load())
            ++skippedBlocks;

        info.clearActiveBufferRegion();
        clearLevels();
        return;
    }

    resampler.render (info, pitchRatio() * fileToDeviceRatio);
    publishPosition();

    volumeRamp.setTargetValue (gain.load());
    applyGainAndFadeIn (info);
    applyFadeOut (info);
    measureLevels (info);
}

double AudioFilePlayer::pitchRatio() const noexcept
{
    const auto percent = pitchPercent.load();

    if (! std::isfinite (percent))
        return 1.0;

    return 1.0 + juce::jlimit (-maxPitchPercent, maxPitchPercent, percent) / 100.0;
}

void AudioFilePlayer::applyGainAndFadeIn (const juce::AudioSourceChannelInfo& info) noexcept
{
    auto& buffer = *info.buffer;
    const auto numChannels = buffer.getNumChannels();
    const auto trimGain = trim.load();

    if (volumeRamp.isSmoothing() || fadeInRamp.isSmoothing())
    {
        for (int i = 0; i < info.numSamples; ++i)
        {
            const auto g = trimGain * volumeRamp.getNextValue() * fadeInRamp.getNextValue();

            for (int channel = 0; channel < numChannels; ++channel)
                buffer.getWritePointer (channel, info.startSample)[i] *= g;
        }

        return;
    }

    const auto g = volumeRamp.getCurrentValue() * trimGain;

    if (g != 1.0f)
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.applyGain (channel, info.startSample, info.numSamples, g);
}

void AudioFilePlayer::applyFadeOut (const juce::AudioSourceChannelInfo& info) noexcept
{
    const auto state = fadeState.load();

    // A stop or seek may be pressed while this block renders: its state can then be seen before
    // the request that starts its ramp. A fade state always means a fade towards silence, so the
    // fade starts here rather than ending at once, unfaded, on a ramp that never moved.
    if (state != fadeNone)
        fadeOutTowardsZero();

    if (state == fadeNone && fadeOutRamp.getCurrentValue() >= 1.0f)
        return;

    auto& buffer = *info.buffer;
    const auto numChannels = buffer.getNumChannels();

    for (int i = 0; i < info.numSamples; ++i)
    {
        const auto g = fadeOutRamp.getNextValue();

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.getWritePointer (channel, info.startSample)[i] *= g;
    }

    if (state != fadeNone && ! fadeOutRamp.isSmoothing())
        finishFade (state);
}

void AudioFilePlayer::finishFade (int state) noexcept
{
    if (state == fadeToPause)
    {
        // A start on the message thread may have cancelled this fade in the meantime.
        if (fadeState.compare_exchange_strong (state, fadeNone))
        {
            paused = true;
            fadeOutRamp.setCurrentAndTargetValue (1.0f);
        }

        return;
    }

    // The timer stops once it sees no fade and no request, so the request is raised before the
    // fade is marked as ended.
    auto& request = state == fadeToRewind ? rewindPending : seekPending;
    request = true;

    if (fadeState.compare_exchange_strong (state, fadeNone))
    {
        if (state == fadeToRewind)
            stopped = true;
    }
    else
    {
        request = false;  // cancelled or replaced by another fade meanwhile
    }
}

void AudioFilePlayer::measureLevels (const juce::AudioSourceChannelInfo& info) noexcept
{
    const auto& buffer = *info.buffer;

    if (buffer.getNumChannels() == 0)
    {
        clearLevels();
        return;
    }

    const auto left = buffer.getMagnitude (0, info.startSample, info.numSamples);
    const auto right = buffer.getNumChannels() > 1 ? buffer.getMagnitude (1, info.startSample, info.numSamples)
                                                   : left;
    levelL = left;
    levelR = right;
    level = juce::jmax (left, right);
}

void AudioFilePlayer::clearLevels() noexcept
{
    level = 0.0f;
    levelL = 0.0f;
    levelR = 0.0f;
}

//==============================================================================
void AudioFilePlayer::requestRamps (juce::uint32 requests)
{
    // Requests the audio thread has not taken yet stay. A fade-out reset overrides an earlier
    // fade-out still waiting, while a later fade-out still follows an earlier reset. The audio
    // thread takes the whole word at once, so nothing is ever applied twice.
    auto waiting = pendingRamps.load();

    for (;;)
    {
        const auto kept = (requests & resetFadeOut) != 0 ? (waiting & ~(juce::uint32) beginFadeOut) : waiting;

        if (pendingRamps.compare_exchange_weak (waiting, kept | requests))
            return;
    }
}

void AudioFilePlayer::applyRampRequests() noexcept
{
    const auto request = pendingRamps.exchange (0);

    if (request == 0)
        return;

    if ((request & resetFadeOut) != 0)
        fadeOutRamp.setCurrentAndTargetValue (1.0f);

    if ((request & beginFadeOut) != 0)
        fadeOutTowardsZero();

    if ((request & restartFadeIn) != 0)
    {
        fadeInRamp.setCurrentAndTargetValue (0.0f);
        fadeInRamp.setTargetValue (1.0f);
    }
}

void AudioFilePlayer::fadeOutTowardsZero() noexcept
{
    // A fade already heading for silence carries on, so a second stop does not restart it.
    if (fadeOutRamp.getTargetValue() != 0.0f)
        fadeOutRamp.setTargetValue (0.0f);
}

//==============================================================================
bool AudioFilePlayer::loadFile (const juce::String& path)
{
    // A synchronous load supersedes every asynchronous one still in flight.
    ++loadGeneration;
    loading = false;

    // The opener refuses a relative path as missing.
    const auto file = juce::File::createFileWithoutCheckingPath (path);
    auto opened = AudioFormats::openFile (formatManager, file);

    if (opened.reader == nullptr)
        return false;

    // The thumbnail gets its reader by the same checked road, not from a bare stream.
    thumbnailReaderPath = path;
    thumbnailReader = AudioFormats::openFile (formatManager, file).reader;
    install (std::move (opened.reader), path);
    showInThumbnail (path);
    return true;
}

void AudioFilePlayer::loadFileAsync (const juce::String& path, std::function<void (bool)> onDone)
{
    juce::WeakReference<AudioFilePlayer> weakThis (this);

    openFileAsync (path, [weakThis, path, onDone] (AudioFormats::OpenedFile opened)
    {
        auto* player = weakThis.get();
        const auto success = player != nullptr && opened.reader != nullptr;

        if (success)
            player->install (std::move (opened.reader), path);

        const auto installed = player != nullptr ? player->installs : 0;

        if (player != nullptr && onDone != nullptr)
            onDone (success);

        // The thumbnail opens a reader of its own, which takes a few milliseconds: the completion
        // (which starts the deck) goes first, so the audio does not wait for the picture. A load
        // or unload made by the completion has its own thumbnail.
        if (success && weakThis != nullptr && player->installs == installed)
            player->showInThumbnail (path);
    });
}

void AudioFilePlayer::openFileAsync (const juce::String& path, std::function<void (AudioFormats::OpenedFile)> onOpened)
{
    const auto generation = ++loadGeneration;
    loading = true;

    juce::WeakReference<AudioFilePlayer> weakThis (this);
    const auto file = juce::File::createFileWithoutCheckingPath (path);

    // The loader owns a format manager of its own, so it never touches a player that may be gone
    // by the time it finishes; the player is reached again only on the message thread. It opens
    // the thumbnail's reader too, so that the message thread never opens the file.
    auto open = [weakThis, path, file, generation, onOpened]
    {
        juce::AudioFormatManager manager;
        AudioFormats::registerAll (manager);
        auto track = std::make_shared<OpenedTrack> (OpenedTrack { path, AudioFormats::openFile (manager, file), {} });

        if (track->opened.reader != nullptr)
            track->thumbnailReader = AudioFormats::openFile (manager, file).reader;

        juce::MessageManager::callAsync ([weakThis, generation, onOpened, track]
        {
            if (auto* player = weakThis.get())
                player->completeAsyncOpen (generation, std::move (*track), onOpened);
        });
    };

    if (! launchDetached (std::move (open)))
        juce::MessageManager::callAsync ([weakThis, generation, onOpened]
        {
            // Without a thread nothing could be read; the file is as good as unreadable.
            if (auto* player = weakThis.get())
                player->completeAsyncOpen (generation, { {}, { {}, AudioFormats::OpenFailure::notAFile }, {} }, onOpened);
        });
}

void AudioFilePlayer::completeAsyncOpen (int generation, OpenedTrack track,
                                         const std::function<void (AudioFormats::OpenedFile)>& onOpened)
{
    if (generation != loadGeneration.load())
        return;

    loading = false;
    thumbnailReaderPath = track.path;
    thumbnailReader = std::move (track.thumbnailReader);

    if (onOpened != nullptr)
        onOpened (std::move (track.opened));
}

void AudioFilePlayer::loadOpenedFile (std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& path)
{
    if (reader == nullptr)
        return;

    // Whoever opened the file has decided it goes on the deck now: that supersedes every load
    // still in flight.
    ++loadGeneration;
    loading = false;
    install (std::move (reader), path);
    showInThumbnailSoon (path);
}

bool AudioFilePlayer::loadOpenedFileOf (int generation, std::unique_ptr<juce::AudioFormatReader> reader,
                                        const juce::String& path)
{
    if (reader == nullptr || heldGeneration > generation)
        return false;

    install (std::move (reader), path);
    heldGeneration = generation;
    showInThumbnailSoon (path);
    return true;
}

void AudioFilePlayer::install (std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& path)
{
    detachSource();

    {
        // The transport was stopped by the detach above, so the deck is silent while this is held.
        const juce::ScopedLock gateLock (transportGate);
        fileRate = reader->sampleRate;

        // At the new file's rate before the source arrives, so the read-ahead is prepared once.
        if (prepared)
            prepareRateConversion();

        auto source = std::make_unique<FileSource> (reader.release());
        fileSource = source.get();
        lengthMeasuring = ! fileSource->isLengthFinal();
        readerSource = std::move (source);
        readAhead = std::make_unique<DeckReadAhead> (*readerSource, readAheadThread, readAheadSamples, 2, starvedBlocks);

        // The transport's own read-ahead would make the render wait while a block is decoded, and
        // its own rate conversion would interpolate a second time.
        transport.setSource (readAhead.get(), 0, nullptr, 0.0, 2);
        resampler.flush();
        publishLength();
        publishPosition();
    }

    filePath = path;
    heldGeneration = loadGeneration.load();

    // A fade or jump left over from the previous track must not act on this one.
    fadeState = fadeNone;
    rewindPending = false;
    seekPending = false;
    requestRamps (resetFadeOut);

    stopped = false;
    paused = false;
    loaded = true;
    ++installs;

    // Until the caller shows the new file, the thumbnail shows nothing rather than the old one.
    thumbnail.clear();

    // The timer takes the true length in once it is measured.
    if (lengthMeasuring && ! isTimerRunning())
        startTimer (endPollMs);

    notifyChange();
}

void AudioFilePlayer::showInThumbnail (const juce::String& path)
{
    // Keyed as a file source would be, so the cache still finds the thumbnails of recent files.
    const juce::File file (path);
    auto reader = std::exchange (thumbnailReader, nullptr);

    // A reader opened elsewhere (a session, the brake's load) came without one for the thumbnail:
    // it gets one by the same checked road, never from the bare file.
    if (reader == nullptr || std::exchange (thumbnailReaderPath, {}) != path)
        reader = AudioFormats::openFile (formatManager, file).reader;

    thumbnail.setReader (reader.release(), juce::FileInputSource (file).hashCode());
}

void AudioFilePlayer::showInThumbnailSoon (const juce::String& path)
{
    // The caller starts the deck once its load returns: the thumbnail, which may have to open a
    // reader of its own, comes a message later so that the audio does not wait for the picture.
    // A load or unload made meanwhile has its own thumbnail.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<AudioFilePlayer> (this), path, installed = installs]
    {
        if (auto* player = weakThis.get(); player != nullptr && player->installs == installed)
            player->showInThumbnail (path);
    });
}

void AudioFilePlayer::detachSource()
{
    // Taking the source away stops the transport under its own lock. Its stop() is not used: it
    // waits up to a second for the audio thread, which no longer pulls from a paused deck.
    const juce::ScopedLock gateLock (transportGate);
    transport.setSource (nullptr);
    readAhead.reset();
    fileSource = nullptr;
    lengthMeasuring = false;
    readerSource.reset();
    fileRate = 0.0;
    publishLength();
    publishPosition();

    // Whoever detaches tells onChange itself.
    reportedPlaying = false;
    startUnreported = false;
}

void AudioFilePlayer::unloadFile()
{
    loaded = false;
    fadeState = fadeNone;
    rewindPending = false;
    seekPending = false;
    stopped = true;
    paused = true;
    clearLevels();

    detachSource();
    ++installs;
    thumbnail.clear();
    filePath = {};
    notifyChange();
}

//==============================================================================
bool AudioFilePlayer::isRunning() const
{
    return ! paused && ! stopped && transport.isPlaying();
}

bool AudioFilePlayer::isPlaying() const
{
    return isRunning();
}

void AudioFilePlayer::startFade (FadeState state)
{
    requestRamps (beginFadeOut);
    fadeState = state;
    startTimer (fadeTimerMs);
}

void AudioFilePlayer::startPlayback()
{
    auto state = fadeState.load();
    auto cancelledStop = false;

    while ((state == fadeToPause || state == fadeToRewind) && ! cancelledStop)
        cancelledStop = fadeState.compare_exchange_weak (state, fadeNone);

    requestRamps (cancelledStop ? (restartFadeIn | resetFadeOut) : restartFadeIn);
    paused = false;
    stopped = false;

    if (readerSource != nullptr && ! transport.isPlaying())
    {
        starting = true;
        {
            const juce::ScopedLock gateLock (transportGate);
            transport.start();
            startUnreported = true;
        }
        starting = false;
    }

    if (! isTimerRunning())
        startTimer (endPollMs);
}

void AudioFilePlayer::stopWithFade()
{
    if (! isRunning() || hold)
    {
        paused = true;
        return;
    }

    startFade (fadeToPause);
}

void AudioFilePlayer::stopAndRewind()
{
    if (! isRunning() || hold)
    {
        stopped = true;
        jumpTo (0.0);
        return;
    }

    startFade (fadeToRewind);
}

void AudioFilePlayer::setPosition (double seconds)
{
    seconds = clampToTrack (seconds);

    if (isRunning() && ! hold)
    {
        seekTarget = seconds;
        startFade (fadeToSeek);
        return;
    }

    jumpTo (seconds);
}

void AudioFilePlayer::jumpTo (double seconds)
{
    if (readerSource == nullptr)
        return;

    const juce::ScopedLock gateLock (transportGate);
    transport.setNextReadPosition ((juce::int64) (seconds * fileRate));
    resampler.flush();
    publishPosition();
}

double AudioFilePlayer::clampToTrack (double seconds) const
{
    if (! std::isfinite (seconds))
        return 0.0;

    return juce::jlimit (0.0, juce::jmax (0.0, getLengthInSeconds()), seconds);
}

double AudioFilePlayer::getLengthInSeconds() const
{
    return lengthSeconds.load();
}

double AudioFilePlayer::getCurrentPosition() const
{
    return positionSeconds.load();
}

void AudioFilePlayer::publishLength()
{
    lengthSeconds = fileSource != nullptr && fileRate > 0.0 ? (double) fileSource->takenLength() / fileRate : 0.0;
}

void AudioFilePlayer::followMeasuredLength()
{
    if (fileSource == nullptr)
        return;

    if (lengthMeasuring)
    {
        // Without prepare nothing reads the file ahead, so the length is taken in here.
        if (! prepared)
            fileSource->getTotalLength();

        if (! fileSource->isLengthFinal())
            return;

        lengthMeasuring = false;
        refreshThumbnailLength();
    }

    // A final length still shortens when the read-ahead finds the audio ending early.
    const auto before = getLengthInSeconds();
    publishLength();

    if (getLengthInSeconds() != before)
    {
        refreshThumbnailLength();
        notifyChange();
    }
}

void AudioFilePlayer::refreshThumbnailLength()
{
    // The thumbnail reads a reader of its own, opened with the length the file was first thought
    // to have. Opened again now, it takes the true one from the start.
    if (fileSource == nullptr || fileRate <= 0.0 || filePath.isEmpty())
        return;

    if (std::llround (thumbnail.getTotalLength() * fileRate) == fileSource->takenLength())
        return;

    thumbnailCache.removeThumb (juce::FileInputSource (juce::File (filePath)).hashCode());
    showInThumbnail (filePath);
}

void AudioFilePlayer::publishPosition() noexcept
{
    // Called with the gate held, so nothing else moves the read-ahead meanwhile.
    positionSeconds = readAhead != nullptr && fileRate > 0.0 ? (double) readAhead->getNextReadPosition() / fileRate : 0.0;
}

//==============================================================================
void AudioFilePlayer::timerCallback()
{
    if (rewindPending.exchange (false))
    {
        jumpTo (0.0);
        requestRamps (resetFadeOut);
        notifyChange();
    }

    if (seekPending.exchange (false))
    {
        jumpTo (clampToTrack (seekTarget));
        requestRamps (resetFadeOut | restartFadeIn);
        notifyChange();
    }

    reportTransportChange();
    followMeasuredLength();
    followPlayback();
}

void AudioFilePlayer::reportTransportChange()
{
    // The transport stops itself on the audio thread when a track plays out; it is seen here.
    const auto playing = transport.isPlaying();

    if (playing != reportedPlaying || startUnreported)
    {
        reportedPlaying = playing;
        startUnreported = false;
        notifyChange();
    }
}

void AudioFilePlayer::followPlayback()
{
    // Fades want the quick pace; a deck that plays is watched more slowly for the end of its
    // track, as is a length still being measured; otherwise there is nothing to watch.
    if (fadeState != fadeNone || rewindPending || seekPending)
        return;

    if (isRunning() || lengthMeasuring)
    {
        if (getTimerInterval() != endPollMs)
            startTimer (endPollMs);

        return;
    }

    stopTimer();
}

void AudioFilePlayer::notifyChange()
{
    if (onChange != nullptr)
        onChange();
}
