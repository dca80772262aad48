#pragma once

#include "engine/AudioFilePlayer.h"
#include "engine/CaptureInputs.h"
#include "engine/CueOutputManager.h"
#include "engine/InputCaptureManager.h"
#include "engine/RadioStreamer.h"
#include "engine/SamplePadEngine.h"
#include "engine/SessionRecorder.h"
#include "engine/StemRecorder.h"
#include "engine/TapTempo.h"
#include "engine/TestTone.h"
#include "engine/dsp/CrossoverProcessor.h"
#include "engine/dsp/DeckFilter.h"
#include "engine/dsp/DeckPhaser.h"
#include "engine/dsp/EQProcessor.h"
#include "engine/dsp/EchoEngine.h"
#include "engine/dsp/FeedbackKiller.h"
#include "engine/dsp/MasterLimiter.h"
#include "engine/dsp/MicHighPass.h"
#include "engine/dsp/SirenEngine.h"
#include "engine/dsp/SpinBack.h"
#include "engine/dsp/SpringReverb.h"
#include "engine/dsp/TapeStop.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>

/** The console's sound: owner of every player, processor, input, output and recorder, source of
    the main output device, and the whole signal path in getNextAudioBlock.

    Members are public: panels, mapping targets, the console and the session code write them on the
    message thread. Every flag and level shared with the audio thread is an atomic word; the audio
    thread reads each once per block. Work buffers are sized in prepareToPlay so that the audio
    path never allocates.

    The object is large (the radio rings live inside it): create it once, on the heap or inside
    its owner, and never copy or move it. */
class AudioEngine final : public juce::AudioSource,
                          public juce::ChangeListener
{
public:
    AudioEngine();
    ~AudioEngine() override;

    //==============================================================================================
    // juce::AudioSource, called through sourcePlayer by the main device.

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Device loss: re-opens the default output device on the message thread; while it keeps
        failing, tries again at a steady pace. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================================
    // Main device and settings.xml, message thread.

    /** Opens the main device from the audio keys of settings.xml (the default device when the file
        is missing, foreign or corrupt) and attaches the engine to it. The stored device is looked
        for among every device type the build has (ALSA, JACK); when it does not open, each type's
        devices are tried in turn until one does. */
    void startFromSettings();
    /** The device was started and no output device is open: nothing can be heard. */
    bool hasNoOutputDevice() const;
    /** Writes the open device's name, rate and buffer size into settings.xml, keeping every other
        key; with no device open the file is left alone. */
    void saveDeviceSettings();
    /** The audio settings' test sound, played in the mix ahead of the limiter. */
    void playTestSound() noexcept               { testTone.start(); }

    /** Where settings.xml is read and written; tests point it elsewhere. */
    juce::File settingsFile;

    //==============================================================================================
    // Session files, message thread; the audio thread keeps running meanwhile.

    /** Writes the engine's part of a session as a new document over the file; false when the
        write failed, the old file then being kept. */
    bool saveSession (const juce::File& file);
    /** Applies the engine's part of a session file, loading its deck and pad files at once. False,
        with nothing changed, for a missing, malformed or foreign file. */
    bool loadSession (const juce::File& file);

    //==============================================================================================
    // Deck transport, message thread.

    /** Starts deck 1 and stops deck 2: with the vinyl brake in vinyl stop mode, else with a fade. */
    void playDeck1();
    /** Starts deck 2 and stops deck 1 the same way. */
    void playDeck2();
    /** Brakes deck 1 and loads the file when the brake has finished. A file already opened goes
        on the deck as it is; without one the path is opened when the brake ends. */
    void loadDeck1AfterBrake (const juce::String& path, std::unique_ptr<juce::AudioFormatReader> opened = {});
    /** The same for deck 2. */
    void loadDeck2AfterBrake (const juce::String& path, std::unique_ptr<juce::AudioFormatReader> opened = {});
    /** Carries out the commands the audio thread raised; the console's timer calls it first. */
    void handlePendingDeckCommands();

    //==============================================================================================
    // Inputs, message thread.

    /** Opens the chosen input device unless it runs; false when none is chosen or it fails. */
    bool openInputDevice()                      { return inputs.openInputDevice(); }
    /** The capture device's input, else the main device's input, else empty. */
    juce::String getInputDeviceName()           { return inputs.getInputDeviceName (deviceManager); }
    /** The input page is on screen, or no longer: see CaptureInputs::showDevice. */
    void showInputDevice (bool shown)           { inputs.showDevice (shown, deviceManager); }
    /** Switching the first input on opens the capture device, the last one off closes it. */
    void setMicEnabled (bool shouldBeOn)        { inputs.setMicEnabled (shouldBeOn); }
    void setLine1Enabled (bool shouldBeOn)      { inputs.setLine1Enabled (shouldBeOn); }
    void setLine2Enabled (bool shouldBeOn)      { inputs.setLine2Enabled (shouldBeOn); }
    bool isLine1Enabled() const noexcept        { return inputs.isLine1Enabled(); }
    bool isLine2Enabled() const noexcept        { return inputs.isLine2Enabled(); }
    float getLine1Gain() const noexcept         { return lineGain.load(); }
    float getLine2Gain() const noexcept         { return line2Gain.load(); }
    /** Cutoff of the mic high-pass, held to 40..400 Hz. */
    void setMicHighPassFrequency (float hz);
    float getMicHighPassFrequency() const noexcept { return micHighPass.getFrequency(); }

    /** One block of the radio's automatic levelling: the peak follower jumps up to a louder block
        and falls slowly; the gain moves 0.15 % of the way to 0.7 / peak (held to 1..3) per block. */
    struct RadioLevelling
    {
        float peak = 0.0f;
        float gain = 1.0f;

        void step (float blockPeak) noexcept;
        static float targetFor (float peak) noexcept;
    };

    /** The rate every brake slows down with until the console chooses another: 1 / 0.9 per second. */
    static constexpr double defaultBrakeRate = 1.0 / (double) 0.9f;
    /** How long a brake started by the other deck's PLAY lasts before the deck is rewound. */
    static constexpr double brakeCountdownSeconds = 1.6;

    /** The main device's callback: the framework's source player, except that the engine gets
        the device's output channels as they are. The framework's own callback first copies the
        device's inputs into those channels and scales them after the source: under a sound
        server they are the port's own memory, which a late cycle hands on as it stands, so
        either step could send out something other than the finished, limited block. Here the
        engine alone writes them, once per block, and whatever it is not given is silenced. */
    class DevicePlayer  : public juce::AudioSourcePlayer
    {
    public:
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                               float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;

        /** Channels handed to the engine; a buffer this small refers to them without allocating. */
        static constexpr int maxChannels = 16;
    };

    //==============================================================================================
    // Members, in construction order.

    juce::AudioDeviceManager deviceManager;
    DevicePlayer sourcePlayer;

    std::function<void (const juce::String&)> onDeck1LoadedAfterBrake;
    std::function<void (const juce::String&)> onDeck2LoadedAfterBrake;
    /** A deck (0 or 1) kept its track because the file it was to load would not open: the path
        waiting for the end of a brake, or a session's deck file. */
    std::function<void (int deck, const juce::String& path, AudioFormats::OpenFailure why)> onDeckLoadRefused;
    /** A session named a file for the pad (0..7) that the pad would not take. */
    std::function<void (int pad, const juce::String& path)> onPadLoadRefused;
    std::function<void()> onInputCaptureChanged;

    AudioFilePlayer deck1Player, deck2Player;
    AudioFilePlayer previewPlayer;   ///< the playlist preview, heard only on the cue bus

    EQProcessor eq;            ///< the master equaliser
    SpringReverb reverb;
    EchoEngine delay;          ///< the main echo
    EchoEngine vinylDelay;     ///< fed while a deck brakes or rewinds
    std::atomic<bool> stopDelayOn { true };
    std::atomic<bool> rewindDelayOn { true };

    SamplePadEngine pads;
    CrossoverProcessor crossover;
    SirenEngine siren;

    RadioStreamer radio;
    std::atomic<bool> radioActive { false };
    std::atomic<float> radioGain { 1.0f };
    std::atomic<float> radioDisplayLevel { 0.0f };   ///< audio
    std::atomic<float> radioAutoGain { 1.0f };       ///< audio; the console resets it on radio start
    std::atomic<float> radioPeak { 0.0f };           ///< audio; the console resets it on radio start
    std::array<std::atomic<float>, 512> scope {};    ///< audio: recent radio samples for the scope
    std::atomic<int> scopeIndex { 0 };

    TapeStop deck1TapeStop, deck2TapeStop;
    SpinBack deck1SpinBack, deck2SpinBack;

    std::atomic<float> delayMeter { 0.0f }, reverbMeter { 0.0f };                       ///< audio
    std::atomic<float> deck1Level { 0.0f }, deck1LevelL { 0.0f }, deck1LevelR { 0.0f }; ///< audio
    std::atomic<float> deck2Level { 0.0f }, deck2LevelL { 0.0f }, deck2LevelR { 0.0f }; ///< audio
    std::atomic<bool> deck1Rewinding { false }, deck2Rewinding { false };

    std::atomic<float> sirenDelaySend { 0.5f };
    std::atomic<float> padDelaySend { 0.5f };
    std::atomic<float> sirenReverbSend { 0.0f };

    std::atomic<bool> deck1Stopping { false }, deck2Stopping { false };
    std::atomic<int> deck1BrakeCountdown { 0 }, deck2BrakeCountdown { 0 };
    std::atomic<bool> deck1FinishBrake { false }, deck2FinishBrake { false };
    std::atomic<bool> deck1LoadPending { false }, deck2LoadPending { false };
    std::atomic<bool> vinylStopMode { false };
    juce::String deck1PendingPath, deck2PendingPath;   ///< message thread only
    /** The pending files, opened before their brakes began; message thread only. */
    std::unique_ptr<juce::AudioFormatReader> deck1PendingReader, deck2PendingReader;
    /** The players' load requests the pending files answer; message thread only. */
    int deck1PendingGeneration = 0, deck2PendingGeneration = 0;

    std::atomic<bool> deck1StopRewindCommand { false }, deck2StopRewindCommand { false };
    std::atomic<bool> deck1LoadCommand { false }, deck2LoadCommand { false };
    std::atomic<bool> deck1RestartCommand { false }, deck2RestartCommand { false };

    DeckFilter deck1Filter, deck2Filter;
    DeckPhaser deck1Phaser, deck2Phaser;

    TapTempo tapTempo;

    std::atomic<float> outputPeakL { 0.0f }, outputPeakR { 0.0f };   ///< audio
    std::atomic<float> masterGain { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> masterGainRamp { 1.0f };  ///< audio
    std::atomic<double> sampleRate { 44100.0 };

    juce::AudioBuffer<float> deck2Bus, sirenBus, padBus, cueBus, preCrossoverBus, previewBus;
    /** The mix is built here and only the finished block is written to the device's buffer. */
    juce::AudioBuffer<float> mixBus;

    MasterLimiter limiter;
    TestTone testTone;

    std::atomic<bool> cueDeck1 { false }, cueDeck2 { false }, cueDeckPL { false };
    std::atomic<bool> cueSplit { false };   ///< kept equal to (cueMode == 1) by the console
    std::atomic<float> cueVolume { 0.8f };
    std::atomic<int> cueMode { 0 };         ///< 0 off, 1 split, 2 cue device
    CueOutputManager cueOutput;

    InputCaptureManager inputCapture;
    CaptureInputs inputs { inputCapture };  ///< the input switches; the words below are its own
    juce::String& inputDeviceName = inputs.inputDeviceName;   ///< message thread only
    std::atomic<bool>& captureActive = inputs.captureActive;
    std::atomic<bool>& micEnabled = inputs.micEnabled;
    std::atomic<bool>& lineEnabled = inputs.lineEnabled;
    std::atomic<float> gateThreshold { 0.02f };
    std::atomic<bool> gateEnabled { false };
    std::atomic<bool> sessionLoaded { false };   ///< a session has been applied to this engine
    float gateEnvelope = 0.0f;              ///< audio
    std::atomic<bool> hpfEnabled { false };
    std::atomic<float> hpfFreq { MicHighPass::defaultFrequency };
    MicHighPass micHighPass;
    std::atomic<float> micGain { 1.0f }, lineGain { 1.0f };
    std::atomic<bool> micMuted { false };
    std::atomic<float> micDelaySend { 0.0f }, micReverbSend { 0.0f };
    std::atomic<bool> micDelaySendOn { false }, micReverbSendOn { false };
    std::atomic<float> micLevel { 0.0f };                                              ///< audio
    std::atomic<float> lineLevel { 0.0f }, lineLevelL { 0.0f }, lineLevelR { 0.0f };   ///< audio
    std::atomic<bool>& line2Enabled = inputs.line2Enabled;
    std::atomic<float> line2Gain { 1.0f };
    std::atomic<float> line2Level { 0.0f }, line2LevelL { 0.0f }, line2LevelR { 0.0f }; ///< audio
    std::atomic<int> lineChL { 0 }, lineChR { 1 }, micCh { 0 }, line2ChL { 2 }, line2ChR { 3 };

    using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    LinearRamp micGainRamp { 1.0f }, micDelaySendRamp { 0.0f }, micReverbSendRamp { 0.0f },
               lineGainRamp { 1.0f }, line2GainRamp { 1.0f };                          ///< audio

    juce::AudioBuffer<float> micBus, micRecordBus, lineBus, line2Bus, sirenEchoInput, micEchoOutput;

    FeedbackKiller feedbackKiller;
    SessionRecorder sessionRecorder;
    StemRecorder stemRecorder;
    EchoEngine sirenDelay;     ///< the siren's own echo
    EchoEngine micDelay;       ///< the mic echo

private:
    /** Tries the stored device in every type that lists it, then every type's output devices in
        the build's order; true when one opened. */
    bool openFirstWorkingOutput (const juce::String& storedDevice);
    bool openOutput (juce::AudioIODeviceType& type, const juce::String& name);

    bool deviceStarted = false;

    /** Tries the default devices again while none is open. A failed try changes the device
        manager, which calls back here; were each change to set off the next try at once, a device
        that keeps refusing would keep the message thread busy for ever, so after one failure the
        tries are paced by this timer until a device opens. */
    class DeviceReopener  : public juce::Timer
    {
    public:
        explicit DeviceReopener (AudioEngine& owner) : engine (owner) {}
        void timerCallback() override;

        bool failedSinceLastOpen = false;
        static constexpr int retryIntervalMs = 1000;

    private:
        AudioEngine& engine;
    };

    DeviceReopener deviceReopener { *this };
    void reopenDefaultDevice();

    /** The block region the callback renders into: the start of the mix bus, seen with as many
        channels as the device has, two at most. */
    struct Mix
    {
        juce::AudioBuffer<float>& buffer;
        int start = 0;
        int numSamples = 0;
        int numChannels = 0;    // at most 2

        juce::dsp::AudioBlock<float> block() const;
        bool isClear() const noexcept   { return buffer.hasBeenCleared(); }
    };

    /** What the crossover stage tells the later stages. */
    struct CrossoverState
    {
        bool anyKillOrSolo = false;
    };

    /** One deck's part of the transport protocol. */
    struct Deck
    {
        AudioFilePlayer& player;
        TapeStop& tapeStop;
        SpinBack& spinBack;
        std::atomic<bool>& stopping;
        std::atomic<int>& brakeCountdown;
        std::atomic<bool>& finishBrake;
        std::atomic<bool>& loadPending;
        juce::String& pendingPath;
        std::unique_ptr<juce::AudioFormatReader>& pendingReader;
        int& pendingGeneration;
        std::atomic<bool>& rewinding;
        std::atomic<bool>& stopRewindCommand;
        std::atomic<bool>& loadCommand;
        std::atomic<bool>& restartCommand;
        std::function<void (const juce::String&)>& onLoadedAfterBrake;
        int index;
    };

    Deck deck1();
    Deck deck2();
    void playDeck (Deck self, Deck other);
    void loadDeckAfterBrake (Deck deck, const juce::String& path, std::unique_ptr<juce::AudioFormatReader> opened);
    void runDeckHousekeeping (Deck deck, int numSamples) noexcept;
    static void stopRewindIfRequested (Deck deck);
    void loadIfRequested (Deck deck);
    static void restartIfRequested (Deck deck);
    static bool isDeckPlaying (const AudioFilePlayer& player);
    void storeDeckLevels (float gain) noexcept;

    struct InputState
    {
        bool micActive = false, lineActive = false, line2Active = false;
    };

    void renderChunk (juce::AudioBuffer<float>& device, int start, int numSamples);

    InputState renderInputs (int numSamples);
    void renderMic (int numSamples);
    bool renderLine (int numSamples, const std::atomic<int>& channelL, const std::atomic<int>& channelR,
                     const std::atomic<float>& gain, LinearRamp& ramp, juce::AudioBuffer<float>& bus,
                     std::atomic<float>& level, std::atomic<float>& levelL, std::atomic<float>& levelR);
    void decayInputMeters (bool mic, bool line, bool line2) noexcept;
    void renderDeck1 (const Mix& mix, const InputState& inputs);
    void renderRadio (const Mix& mix);
    void writeScope (const Mix& mix) noexcept;
    void renderDeckEffects (const Mix& mix);
    bool fillCueBus (const Mix& mix);
    CrossoverState applyCrossover (const Mix& mix);
    void feedMainEcho (const Mix& mix, bool anyKillOrSolo);
    void feedVinylEcho (const Mix& mix);
    void renderPads (const Mix& mix);
    void renderSiren (const Mix& mix);
    void renderMicPostChain (const Mix& mix, bool micActive);
    void renderEchoReturns (const Mix& mix);
    void renderReverb (const Mix& mix, bool anyKillOrSolo);
    void runDeckHousekeeping (int numSamples) noexcept;
    void applyMasterGain (const Mix& mix);
    void addTestTone (const Mix& mix);
    void applyLimiter (const Mix& mix);
    void feedRecorders (const Mix& mix);
    void routeCue (const Mix& mix, bool cueActive);
    void handOverToCueDevice (int numSamples, bool cueActive);
    void storeOutputPeaks (const Mix& mix);
    static void writeToDevice (const Mix& mix, juce::AudioBuffer<float>& device, int start);

    bool countDownBrake (std::atomic<int>& countdown, int numSamples) noexcept;
    void applyVinylEchoSettings();
    void applyFactoryEchoSettings();
    void sizeWorkBuffers (int blockSize);
    void resetRamps (double rate);
    static void brake (TapeStop& tapeStop) noexcept;
    static void addBus (const juce::AudioBuffer<float>& source, const Mix& mix, float gain);

    int preparedBlockSize = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioEngine)
    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
