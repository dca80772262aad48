#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/DeckReadAhead.h"
#include "engine/DeckResampler.h"
#include "platform/audioformats/AudioFormats.h"

#include <atomic>
#include <functional>
#include <memory>

/** One deck's file transport: plays one audio file with pitch, volume, trim, short click-free
    fades, looping and a waveform thumbnail.

    Everything runs on the message thread except renderBlock, which is the audio thread's. The
    transport is started once and keeps running; pause and stop are this player's own flags, and
    while either is set the render simply stops pulling from the transport. */
class AudioFilePlayer : public juce::Timer
{
public:
    AudioFilePlayer();
    ~AudioFilePlayer() override;

    //==============================================================================
    /** Volume 0..1. */
    void setGain (float newGain);

    /** Loops the loaded file; a new load starts with looping off. Without a file nothing is set. */
    void setLooping (bool shouldLoop);
    bool isLooping() const;

    //==============================================================================
    void prepare (int newBlockSize, double newSampleRate);
    void releaseResources();

    /** Audio thread: renders the next block of the deck into the buffer region. */
    void renderBlock (const juce::AudioSourceChannelInfo& info);

    //==============================================================================
    /** Loads at once and cues the file at its start. On failure the previous file stays loaded,
        untouched, and false is returned. */
    bool loadFile (const juce::String& path);

    /** Opens the file on a short-lived thread; onDone (success) runs later on the message thread
        unless a newer load has been requested meanwhile. A failure keeps the previous file. */
    void loadFileAsync (const juce::String& path, std::function<void (bool)> onDone);

    /** Opens the file on a short-lived thread and hands it, or why it would not open, to onOpened
        on the message thread; the deck plays on untouched, so the caller decides what to stop
        once it knows the file is good. Dropped, as a load is, when a newer load or open of this
        player has been asked for meanwhile. */
    void openFileAsync (const juce::String& path, std::function<void (AudioFormats::OpenedFile)> onOpened);

    /** Puts a file opened by openFileAsync on the deck, cued at its start; it supersedes every
        load still in flight. A null reader does nothing. */
    void loadOpenedFile (std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& path);

    /** Puts a file opened for the request `generation` on the deck, cued at its start, unless the
        file of a newer request is there already; loads asked for since it stay in flight. Returns
        whether the file went on. */
    bool loadOpenedFileOf (int generation, std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& path);

    void unloadFile();

    //==============================================================================
    /** Starts or resumes with a fade-in, cancelling a stop that is still fading out. */
    void startPlayback();

    /** Fades out and stays paused at the current position. */
    void stopWithFade();

    /** Fades out and returns to the start. */
    void stopAndRewind();

    /** Jumps to a time in the track (clamped to it); while playing, through a fade out and in. */
    void setPosition (double seconds);

    bool isPlaying() const;
    double getLengthInSeconds() const;
    double getCurrentPosition() const;

    //==============================================================================
    void timerCallback() override;

    //==============================================================================
    /** The deck's pitch range; any pitch written is held inside it. */
    static constexpr float maxPitchPercent = 18.0f;
    static constexpr int readAheadSamples = 32768;
    static constexpr int thumbnailSamplesPerPixel = 512;
    static constexpr int thumbnailCacheSize = 5;
    static constexpr int fadeTimerMs = 5;
    static constexpr int endPollMs = 40;

    enum FadeState { fadeNone = 0, fadeToPause = 1, fadeToRewind = 2, fadeToSeek = 3 };

    /** Called on the message thread after a load, unload, rewind or seek, on transport changes and
        when the track has played out to its end. */
    std::function<void()> onChange;

    std::atomic<bool> paused { false };
    std::atomic<bool> stopped { false };
    std::atomic<bool> loaded { false };
    std::atomic<bool> loading { false };
    std::atomic<int> loadGeneration { 0 };
    /** The request whose file the deck holds (message thread). */
    int heldGeneration = 0;

    std::atomic<float> gain { 1.0f };
    std::atomic<float> trim { 1.0f };
    std::atomic<float> pitchPercent { 0.0f };

    /** While set the deck renders silence, and stops and seeks act at once without a fade. */
    std::atomic<bool> hold { false };

    std::atomic<int> fadeState { fadeNone };
    std::atomic<bool> rewindPending { false };
    std::atomic<bool> seekPending { false };
    double seekTarget = 0.0;

    /** Set while the message thread starts the transport under the gate: a block that comes then
        is the silence before the first one, not a block lost. */
    std::atomic<bool> starting { false };

    /** Peaks of the last rendered block. */
    std::atomic<float> level { 0.0f };
    std::atomic<float> levelL { 0.0f };
    std::atomic<float> levelR { 0.0f };

    int blockSize = 512;
    double sampleRate = 44100.0;

    juce::AudioFormatManager formatManager;
    /** Nothing may listen to it. With a listener, a track that plays out would have the transport
        post its change message from the audio thread (the message queue's lock, and at times an
        allocation); without one it only clears its playing flag there, and this player's timer
        tells onChange. */
    juce::AudioTransportSource transport;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::TimeSliceThread readAheadThread { "AudioFileReadAhead" };

    /** Decodes readerSource ahead on readAheadThread; the transport plays from it without a lock. */
    std::unique_ptr<DeckReadAhead> readAhead;
    /** The deck's one rate conversion: the file's rate to the device's, at the deck's pitch. */
    DeckResampler resampler { transport };
    juce::AudioThumbnailCache thumbnailCache { thumbnailCacheSize };
    juce::AudioThumbnail thumbnail { thumbnailSamplesPerPixel, formatManager, thumbnailCache };
    juce::String filePath;

    /** Every message-thread call that reaches into the transport or the resampler holds this,
        because those take locks the render also needs. The render only tries it: when it is
        busy the block is rendered silent and counted in skippedBlocks instead of waiting. */
    juce::CriticalSection transportGate;

    /** Blocks rendered silent because the message thread held the transport gate. */
    std::atomic<int> skippedBlocks { 0 };

    /** Blocks (or their ends) rendered silent because the read-ahead had not decoded them yet. */
    std::atomic<int> starvedBlocks { 0 };

private:
    class FileSource;

    //==============================================================================
    // Ramp changes asked for by the message thread, applied by the audio thread at its next block
    // so that only one thread ever steps the ramps.
    enum RampRequest : juce::uint32 { restartFadeIn = 1, resetFadeOut = 2, beginFadeOut = 4 };

    void requestRamps (juce::uint32 requests);
    void applyRampRequests() noexcept;
    void fadeOutTowardsZero() noexcept;

    void applyGainAndFadeIn (const juce::AudioSourceChannelInfo& info) noexcept;
    void applyFadeOut (const juce::AudioSourceChannelInfo& info) noexcept;
    void finishFade (int state) noexcept;
    void measureLevels (const juce::AudioSourceChannelInfo& info) noexcept;
    void clearLevels() noexcept;
    double pitchRatio() const noexcept;
    void prepareRateConversion();

    //==============================================================================
    /** A file opened off the message thread, with a second reader of it for the thumbnail. */
    struct OpenedTrack
    {
        juce::String path;
        AudioFormats::OpenedFile opened;
        std::unique_ptr<juce::AudioFormatReader> thumbnailReader;
    };

    void install (std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& path);
    void showInThumbnail (const juce::String& path);
    void showInThumbnailSoon (const juce::String& path);
    void completeAsyncOpen (int generation, OpenedTrack track,
                            const std::function<void (AudioFormats::OpenedFile)>& onOpened);
    void detachSource();
    void jumpTo (double seconds);
    double clampToTrack (double seconds) const;
    bool isRunning() const;
    void startFade (FadeState state);
    void reportTransportChange();
    void followPlayback();
    void notifyChange();
    void publishLength();
    void publishPosition() noexcept;
    void followMeasuredLength();
    void refreshThumbnailLength();

    //==============================================================================
    std::atomic<juce::uint32> pendingRamps { 0 };  // RampRequest bits not yet taken by the audio thread
    // The loaded file's rate over the device's (1 without a file), and whether prepare has run
    // since the last release; both change only while the transport gate is held.
    double fileToDeviceRatio = 1.0;
    double fileRate = 0.0;
    bool prepared = false;

    // The loaded file as the read-ahead reads it, and whether its length is still being measured
    // (message thread).
    FileSource* fileSource = nullptr;
    bool lengthMeasuring = false;
    int installs = 0;  // loads and unloads, so a late thumbnail can tell it is still wanted

    // The transport's playing state as last told to onChange, and a start not told yet; both
    // belong to the message thread.
    bool reportedPlaying = false;
    bool startUnreported = false;

    // The transport's length and position as last seen by whoever held the gate, so that reading
    // them never takes the transport's lock while the deck plays.
    std::atomic<double> lengthSeconds { 0.0 };
    std::atomic<double> positionSeconds { 0.0 };

    // The thumbnail's reader of the file the newest open found, until that file is installed or
    // another open is complete; message thread only.
    juce::String thumbnailReaderPath;
    std::unique_ptr<juce::AudioFormatReader> thumbnailReader;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> volumeRamp { 0.8f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fadeInRamp { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fadeOutRamp { 1.0f };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioFilePlayer)
    JUCE_DECLARE_NON_COPYABLE (AudioFilePlayer)
};
