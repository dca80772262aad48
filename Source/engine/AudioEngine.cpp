/*
 * Renders the console's sound block by block and runs the decks and the output device around it.
 * Each block passes through renderChunk, which builds the mix in the engine's own bus, from inputs
 * and decks through effects and limiter to recorders, cue and device. The audio side neither loads
 * nor rewinds: runDeckHousekeeping raises command flags, and handlePendingDeckCommands carries
 * them out separately. Console settings reach the render code as atomic words, some of them
 * smoothed by ramps. prepareToPlay must have run before a block can sound. The last part opens,
 * stores and reopens the main device.
 */
#include "engine/AudioEngine.h"
#include "engine/DeviceSetupChange.h"
#include "platform/JackCycleGuard.h"
#include "engine/dsp/FastTanh.h"

#include "persistence/SessionFile.h"
#include "persistence/SettingsFile.h"
#include "persistence/XmlValues.h"

#include <cmath>

namespace
{
    /** Rate used when a device reports none, so that no rate-derived length is ever divided by 0. */
    constexpr double fallbackRate = 44100.0;
    constexpr double rampSeconds = 0.02;
    constexpr float inputMeterDecay = 0.9f;

    // Turns away zero, negative, infinite and NaN rates alike, since the result is multiplied into
    // sample counts and handed to the processors.
    double usableRate (double rate) noexcept
    {
        return (std::isfinite (rate) && rate > 0.0) ? rate : fallbackRate;
    }

    float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int numSamples) noexcept
    {
        return buffer.getMagnitude (channel, start, numSamples);
    }

    juce::dsp::AudioBlock<float> busBlock (juce::AudioBuffer<float>& bus, int numSamples)
    {
        return juce::dsp::AudioBlock<float> (bus).getSubBlock (0, (size_t) numSamples);
    }

    // Works per block, not per second: 0.5 falls to 0.45 and then to 0.405, so smaller blocks make
    // a meter drop faster.
    void decay (std::atomic<float>& level) noexcept
    {
        level.store (level.load (std::memory_order_relaxed) * inputMeterDecay);
    }

    void resizeIfNeeded (juce::AudioBuffer<float>& bus, int blockSize)
    {
        // A new size starts silent: fresh memory would otherwise hold whatever was there before.
        if (bus.getNumChannels() != 2 || bus.getNumSamples() != blockSize)
        {
            bus.setSize (2, blockSize, false, true);
            bus.clear();
        }
    }
}

//==================================================================================================
AudioEngine::AudioEngine()
    : settingsFile (SettingsFile::defaultLocation())
{
    deck1TapeStop.brakeRate = defaultBrakeRate;
    deck2TapeStop.brakeRate = defaultBrakeRate;

    // Before any panel reads them, and once: a device that restarts later keeps what the
    // performer has set since.
    applyFactoryEchoSettings();

    // A refused open is the one change the console must hear of: without it an input that
    // cannot be armed would simply stay dark.
    inputCapture.onOpenResult = [this] (bool opened)
    {
        // renderInputs lets no input through while this is false, so it has to follow each open
        // result, good or bad.
        captureActive = opened;

        if (! opened && onInputCaptureChanged != nullptr)
            onInputCaptureChanged();
    };
    inputCapture.onChanged = [this]
    {
        if (onInputCaptureChanged != nullptr)
            onInputCaptureChanged();
    };
}

AudioEngine::~AudioEngine()
{
    // The order of teardown matters. The retry timer and the change listener go first so that
    // neither reopens the device, the callback is detached before the source is cleared because
    // the device callback reads the source without a lock, and the device is closed last.
    deviceReopener.stopTimer();
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (&sourcePlayer);
    sourcePlayer.setSource (nullptr);
    deviceManager.closeAudioDevice();
}

// A view of the mix region, not a copy: what a processor writes into it lands in the mix at once.
juce::dsp::AudioBlock<float> AudioEngine::Mix::block() const
{
    return juce::dsp::AudioBlock<float> (buffer)
        .getSubsetChannelBlock (0, (size_t) numChannels)
        .getSubBlock ((size_t) start, (size_t) numSamples);
}

//==================================================================================================
// Preparation

void AudioEngine::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    // From here on only the corrected rate and a block size of at least 1 are used, so no
    // processor is prepared with a zero length.
    const auto rate = usableRate (newSampleRate);
    const auto blockSize = juce::jmax (1, samplesPerBlockExpected);
    sampleRate = rate;
    inputCapture.setMainSampleRate (rate);

    for (auto* player : { &deck1Player, &deck2Player, &previewPlayer })
        player->prepare (blockSize, rate);

    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };
    eq.prepare (spec);
    reverb.prepare (spec);
    delay.prepare (spec);
    vinylDelay.prepare (spec);
    applyVinylEchoSettings();

    pads.setSampleRate (rate);
    crossover.prepare (spec);
    siren.prepare (rate);
    radio.prepare (rate);   // sets the stream layer up once, and again while that keeps failing

    // The brake rates are the console's choice and survive a device restart.
    for (auto* tapeStop : { &deck1TapeStop, &deck2TapeStop })
        tapeStop->prepare (spec);

    for (auto* filter : { &deck1Filter, &deck2Filter })
        filter->prepare (spec);

    for (auto* phaser : { &deck1Phaser, &deck2Phaser })
        phaser->prepare (spec);

    deck1SpinBack.prepare (spec);
    deck2SpinBack.prepare (spec);
    feedbackKiller.prepare (rate);
    sirenDelay.prepare (spec);
    micDelay.prepare (spec);
    micHighPass.setFrequency (hpfFreq.load());   // the word may have been written directly
    micHighPass.prepare (rate);

    sizeWorkBuffers (blockSize);
    limiter.prepare (rate);
    testTone.prepare (rate);
    resetRamps (rate);
    // Set after the processors and buses are ready. While it is 0 or less getNextAudioBlock gives
    // silence; after that it is the longest piece renderChunk is handed.
    preparedBlockSize = blockSize;
}

void AudioEngine::applyVinylEchoSettings()
{
    // Applied on each prepareToPlay, so changes made to these values in between do not outlast a
    // device restart. The siren and mic echo settings differ: the constructor applies them once.
    vinylDelay.setDelayTimeMs (375.0f);
    vinylDelay.updateDelaySamples();
    vinylDelay.setFeedback (0.31f);
    vinylDelay.setMix (1.0f);
    vinylDelay.setDamping (0.0f);
    vinylDelay.updateDampingFilter();
    vinylDelay.output = 1.0f;
    vinylDelay.bandLow = false;
    vinylDelay.updateBandFilters();
    vinylDelay.bandMid = true;
    vinylDelay.updateBandFilters();
    vinylDelay.bandTop = true;
    vinylDelay.updateBandFilters();
    vinylDelay.enabled = true;
}

void AudioEngine::applyFactoryEchoSettings()
{
    sirenDelay.enabled = true;
    micDelay.enabled = false;
    sirenDelay.setFeedback (0.62f);
    sirenDelay.setMix (0.85f);
    micDelay.setDelayTimeMs (375.0f);
    micDelay.updateDelaySamples();
    micDelay.setFeedback (0.3f);
    micDelay.setMix (0.85f);
    // Three quarters of the main echo's time, but at least 330 ms: a main time of 600 gives 450,
    // while 400 would give 300 and is raised to 330. The outer limit keeps very long times at
    // 2000.
    sirenDelay.setDelayTimeMs (juce::jlimit (1.0f, 2000.0f, juce::jmax (0.75f * delay.delayMs.load(), 330.0f)));
    sirenDelay.updateDelaySamples();
}

void AudioEngine::sizeWorkBuffers (int blockSize)
{
    // These buses are exactly one prepared block long, which is why getNextAudioBlock has to cut
    // longer blocks into pieces; an overlong chunk would write past their end.
    for (auto* bus : { &mixBus, &deck2Bus, &sirenBus, &padBus, &sirenEchoInput, &micEchoOutput, &cueBus,
                       &preCrossoverBus, &previewBus })
        resizeIfNeeded (*bus, blockSize);

    cueOutput.setBufferSize (2 * blockSize);

    for (auto* bus : { &micBus, &micRecordBus, &lineBus, &line2Bus })
        resizeIfNeeded (*bus, blockSize);

    inputCapture.setBufferSize (4 * blockSize);
}

void AudioEngine::setMicHighPassFrequency (float hz)
{
    // The stored word takes what the filter reports back, not the raw request, so the two agree
    // even if the filter limits the value.
    micHighPass.setFrequency (hz);
    hpfFreq = micHighPass.getFrequency();
}

void AudioEngine::resetRamps (double rate)
{
    const std::pair<LinearRamp*, const std::atomic<float>*> ramps[] = {
        { &masterGainRamp, &masterGain },   { &micGainRamp, &micGain },
        { &micDelaySendRamp, &micDelaySend }, { &micReverbSendRamp, &micReverbSend },
        { &lineGainRamp, &lineGain },       { &line2GainRamp, &line2Gain },
    };

    // Twenty milliseconds in whole samples: 882 at 44100 Hz, 960 at 48000 Hz.
    const auto rampSteps = (int) std::floor (rampSeconds * rate);

    for (auto& [ramp, word] : ramps)
    {
        ramp->reset (rampSteps);
        // Each ramp starts at its control's present value, so a restart does not glide in from an
        // old gain.
        ramp->setCurrentAndTargetValue (word->load());
    }
}

void AudioEngine::releaseResources()
{
    for (auto* player : { &deck1Player, &deck2Player, &previewPlayer })
        player->releaseResources();
}

//==================================================================================================
// The signal path

void AudioEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    juce::ScopedNoDenormals noDenormals;

    if (info.buffer == nullptr || info.numSamples <= 0 || info.buffer->getNumChannels() == 0)
        return;

    // Without a prepared size there is no bus to render into, so the region is only cleared. Once
    // 512 is prepared, a block of 1200 samples is rendered as 512, 512 and 176.
    if (preparedBlockSize <= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    // The buses hold one prepared block; a longer block is rendered in pieces of that size.
    for (int done = 0; done < info.numSamples; done += preparedBlockSize)
        renderChunk (*info.buffer, info.startSample + done, juce::jmin (preparedBlockSize, info.numSamples - done));
}

void AudioEngine::renderChunk (juce::AudioBuffer<float>& device, int start, int numSamples)
{
    // The device's buffer may be read while the block is being made (a sound server takes a late
    // client's port buffer as it stands), so the mix is made in a bus of the engine's own.
    const auto numChannels = juce::jmin (2, device.getNumChannels());
    // The bus keeps two channels even for a mono device, which then uses only the first;
    // numChannels in Mix tells the stages how many they may touch.
    float* mixChannels[] = { mixBus.getWritePointer (0), mixBus.getWritePointer (1) };
    juce::AudioBuffer<float> mixRegion (mixChannels, numChannels, numSamples);
    const Mix mix { mixRegion, 0, numSamples, numChannels };

    // The order of the stages decides what each one hears. The cue is taken before deck 2 joins
    // the mix, so deck 1 can be heard alone. Pads and siren come after the crossover and escape
    // its kills, and the mic comes after the EQ. The recorders take the limited mix before the cue
    // can replace its right channel, and the output peaks are read from what the device will get.
    const auto inputs = renderInputs (numSamples);
    renderDeck1 (mix, inputs);
    renderDeckEffects (mix);
    const auto cueActive = fillCueBus (mix);
    addBus (deck2Bus, mix, 1.0f);
    const auto crossoverState = applyCrossover (mix);
    feedMainEcho (mix, crossoverState.anyKillOrSolo);
    feedVinylEcho (mix);
    renderPads (mix);
    renderSiren (mix);
    eq.process (mix.block());
    renderMicPostChain (mix, inputs.micActive);
    renderEchoReturns (mix);
    renderReverb (mix, crossoverState.anyKillOrSolo);
    runDeckHousekeeping (numSamples);
    applyMasterGain (mix);
    addTestTone (mix);
    applyLimiter (mix);
    feedRecorders (mix);
    handOverToCueDevice (numSamples, cueActive);
    routeCue (mix, cueActive);
    storeOutputPeaks (mix);
    writeToDevice (mix, device, start);
}

void AudioEngine::writeToDevice (const Mix& mix, juce::AudioBuffer<float>& device, int start)
{
    for (int ch = 0; ch < device.getNumChannels(); ++ch)
    {
        if (ch < mix.numChannels)
            device.copyFrom (ch, start, mix.buffer, ch, mix.start, mix.numSamples);
        else
            device.clear (ch, start, mix.numSamples);   // the console plays in stereo
    }
}

void AudioEngine::DevicePlayer::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                                  float* const* outputs, int numOutputs, int numSamples,
                                                                  const juce::AudioIODeviceCallbackContext&)
{
    // The engine is made the source before this callback is attached and stops being it only
    // after the callback is detached, so it never changes while the device calls here.
    auto* source = getCurrentSource();
    // Null outputs are left out, so the engine sees a list without gaps: if only outputs 0 and 2
    // exist, they become channels 0 and 1. Without a source no channel is collected, the outputs
    // are cleared, and the early return below keeps a null source from being called.
    float* channels[maxChannels] = {};
    int numChannels = 0;

    for (int ch = 0; ch < numOutputs; ++ch)
    {
        if (outputs[ch] == nullptr)
            continue;

        if (source != nullptr && numChannels < maxChannels)
            channels[numChannels++] = outputs[ch];
        else
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    }

    if (numChannels == 0 || numSamples <= 0)
        return;

    juce::AudioBuffer<float> buffer (channels, numChannels, numSamples);
    source->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, numSamples));
}

void AudioEngine::addBus (const juce::AudioBuffer<float>& source, const Mix& mix, float gain)
{
    // The source is read from its first sample while the mix is written at mix.start, since a bus
    // holds just the current chunk.
    const auto channels = juce::jmin (mix.numChannels, source.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
        mix.buffer.addFrom (ch, mix.start, source, ch, 0, mix.numSamples, gain);
}

AudioEngine::InputState AudioEngine::renderInputs (int numSamples)
{
    const auto capturing = captureActive.load();
    const InputState state { micEnabled.load() && capturing,
                             lineEnabled.load() && capturing,
                             line2Enabled.load() && capturing };

    // Cleared even when nothing is captured: the recorders and the deck 1 stage read from these
    // buses later and must not repeat the previous block.
    for (auto* bus : { &micBus, &micRecordBus, &lineBus, &line2Bus })
        bus->clear();

    // An enabled line whose capture is not running still reports as active, but its cleared bus
    // then adds only silence.
    const auto anyActive = state.micActive || state.lineActive || state.line2Active;

    // Meters of inputs that give no fresh audio fall back to zero instead of freezing.
    if (! anyActive || ! inputCapture.isRunning()
         || ! inputCapture.readStereo (micBus.getWritePointer (0), micBus.getWritePointer (1), numSamples))
    {
        decayInputMeters (true, true, true);
        return state;
    }

    if (state.micActive)
        renderMic (numSamples);

    // The && keeps renderLine from running for an inactive line. A line that could not be read
    // counts as unmeasured, so its meters decay instead of holding their last value.
    const auto lineMeasured = state.lineActive
        && renderLine (numSamples, lineChL, lineChR, lineGain, lineGainRamp, lineBus, lineLevel, lineLevelL, lineLevelR);
    const auto line2Measured = state.line2Active
        && renderLine (numSamples, line2ChL, line2ChR, line2Gain, line2GainRamp, line2Bus, line2Level, line2LevelL, line2LevelR);

    decayInputMeters (! state.micActive, ! lineMeasured, ! line2Measured);
    return state;
}

void AudioEngine::renderMic (int numSamples)
{
    // The chosen mic channel replaces what readStereo left on the left side, and the copy further
    // down overwrites the right side, so the mic is mono from here on.
    auto* mic = micBus.getWritePointer (0);
    inputCapture.readChannel (micCh.load(), mic, numSamples);

    micGainRamp.setTargetValue (micGain.load());

    for (int i = 0; i < numSamples; ++i)
        mic[i] *= micGainRamp.getNextValue();

    if (hpfEnabled.load())
        micHighPass.process (mic, numSamples);

    feedbackKiller.process (mic, numSamples);
    micBus.copyFrom (1, 0, micBus, 0, 0, numSamples);
    // Mute is looked at only in renderMicPostChain, so the meter moves and the stem records even
    // while the mic is muted in the mix.
    micLevel = peakOf (micBus, 0, 0, numSamples);

    // The mic stem records after gain, high-pass and feedback killer, before gate and soft clip.
    for (int ch = 0; ch < 2; ++ch)
        micRecordBus.copyFrom (ch, 0, micBus, ch, 0, numSamples);
}

bool AudioEngine::renderLine (int numSamples, const std::atomic<int>& channelL, const std::atomic<int>& channelR,
                              const std::atomic<float>& gain, LinearRamp& ramp, juce::AudioBuffer<float>& bus,
                              std::atomic<float>& level, std::atomic<float>& levelL, std::atomic<float>& levelR)
{
    const auto left = channelL.load(), right = channelR.load();
    const auto available = inputCapture.getNumActiveInputChannels();

    // A channel the device does not have silences the line for this block.
    if (left < 0 || right < 0 || left >= available || right >= available)
        return false;

    ramp.setTargetValue (gain.load());
    auto* l = bus.getWritePointer (0);
    auto* r = bus.getWritePointer (1);
    const auto gotLeft = inputCapture.readChannel (left, l, numSamples);
    const auto gotRight = inputCapture.readChannel (right, r, numSamples);

    // One side that delivers is enough to go on; only when both fail does the line count as
    // unmeasured for this block.
    if (! gotLeft && ! gotRight)
        return false;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = ramp.getNextValue();   // one step per frame, both sides alike
        l[i] *= g;
        r[i] *= g;
    }

    levelL = peakOf (bus, 0, 0, numSamples);
    levelR = peakOf (bus, 1, 0, numSamples);
    level = juce::jmax (levelL.load(), levelR.load());
    return true;
}

void AudioEngine::decayInputMeters (bool mic, bool line, bool line2) noexcept
{
    if (mic)
        decay (micLevel);

    if (line)
        for (auto* level : { &lineLevel, &lineLevelL, &lineLevelR })
            decay (*level);

    if (line2)
        for (auto* level : { &line2Level, &line2LevelL, &line2LevelR })
            decay (*level);
}

void AudioEngine::renderDeck1 (const Mix& mix, const InputState& inputs)
{
    for (int ch = 0; ch < mix.buffer.getNumChannels(); ++ch)
        mix.buffer.clear (ch, mix.start, mix.numSamples);

    if (radioActive.load())
    {
        renderRadio (mix);
    }
    else
    {
        radioDisplayLevel = 0.0f;
        deck1Player.renderBlock (juce::AudioSourceChannelInfo (&mix.buffer, mix.start, mix.numSamples));
    }

    // The lines join before renderDeckEffects runs, so they pass through deck 1's filter, phaser,
    // brake and spin-back and are part of its cue.
    if (inputs.lineActive)
        addBus (lineBus, mix, 1.0f);

    if (inputs.line2Active)
        addBus (line2Bus, mix, 1.0f);
}

void AudioEngine::renderRadio (const Mix& mix)
{
    radio.pullAudio (mix.buffer, mix.start, mix.numSamples);
    const auto numChannels = mix.buffer.getNumChannels();

    // The peak is measured before any gain, so the levelling reacts to the stream itself and not
    // to its own correction.
    auto blockPeak = 0.0f;

    if (! mix.isClear())
        for (int ch = 0; ch < numChannels; ++ch)
            blockPeak = juce::jmax (blockPeak, peakOf (mix.buffer, ch, mix.start, mix.numSamples));

    RadioLevelling levelling { radioPeak.load(), radioAutoGain.load() };
    levelling.step (blockPeak);
    radioPeak = levelling.peak;
    radioAutoGain = levelling.gain;

    // The set gain and the levelling act as one factor: 0.5 times 2.0 gives 1.0, and a result
    // within 0.001 of 1 leaves the samples untouched.
    const auto total = radioGain.load() * levelling.gain;

    if (std::abs (total - 1.0f) > 0.001f)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (total == 0.0f)
                mix.buffer.clear (ch, mix.start, mix.numSamples);
            else
                mix.buffer.applyGain (ch, mix.start, mix.numSamples, total);
        }

    radioDisplayLevel = radio.peakLevel.load() * total;
    writeScope (mix);
}

void AudioEngine::writeScope (const Mix& mix) noexcept
{
    // Takes roughly 32 points from a block: 512 samples give a step of 16 and so 32 points, while
    // a block shorter than 64 stores each sample.
    const auto step = juce::jmax (1, mix.numSamples / 32);
    const auto* left = mix.buffer.getReadPointer (0, mix.start);
    auto index = scopeIndex.load();

    for (int i = 0; i < mix.numSamples; i += step)
        scope[(size_t) (index++ % (int) scope.size())] = left[i];

    // The local index may run past the end during the loop and is wrapped at each access. Storing
    // the wrapped value keeps it from growing without bound.
    scopeIndex = index % (int) scope.size();
}

void AudioEngine::renderDeckEffects (const Mix& mix)
{
    const auto deck1 = mix.block();
    // The history is written on each block, so that there is a past to play whenever a rewind
    // starts. It takes the deck ahead of the filter and phaser, while the spin-back's own process
    // runs at the end of the chain, after the tape stop.
    deck1SpinBack.writeHistory (deck1);
    deck1Filter.process (deck1);

    deck2Bus.clear();
    deck2Player.renderBlock (juce::AudioSourceChannelInfo (&deck2Bus, 0, mix.numSamples));
    const auto deck2 = busBlock (deck2Bus, mix.numSamples);
    deck2SpinBack.writeHistory (deck2);
    deck2Filter.process (deck2);

    // The decks' chains are independent, so both phasers can run side by side in one loop.
    DeckPhaser::processPair (deck1Phaser, deck1, deck2Phaser, deck2);

    deck1TapeStop.process (deck1);
    deck1SpinBack.process (deck1);
    deck2TapeStop.process (deck2);
    deck2SpinBack.process (deck2);
}

bool AudioEngine::fillCueBus (const Mix& mix)
{
    // Cleared first, so that a false return also leaves silence in the bus and not the last cue.
    cueBus.clear();

    const auto deck1On = cueDeck1.load(), deck2On = cueDeck2.load();
    const auto previewOn = cueDeckPL.load() && previewPlayer.loaded.load();
    const auto cueActive = cueMode.load() != 0 && (deck1On || deck2On || previewOn);

    if (! cueActive)
        return false;

    // The cue device applies the cue volume itself, so its bus is taken at unity.
    const auto gain = cueMode.load() == 2 ? 1.0f : cueVolume.load();
    const auto channels = juce::jmin (mix.numChannels, cueBus.getNumChannels());

    // At this point the mix holds deck 1 or the radio, plus the line inputs; deck 2 is still in a
    // bus of its own.
    if (deck1On)
        for (int ch = 0; ch < channels; ++ch)
            cueBus.addFrom (ch, 0, mix.buffer, ch, mix.start, mix.numSamples, gain);

    if (deck2On)
        for (int ch = 0; ch < deck2Bus.getNumChannels(); ++ch)
            cueBus.addFrom (ch, 0, deck2Bus, ch, 0, mix.numSamples, gain);

    // The preview is rendered here and nowhere else in the block, so it reaches the cue but not
    // the master or its recording.
    if (previewOn)
    {
        previewBus.clear();
        previewPlayer.renderBlock (juce::AudioSourceChannelInfo (&previewBus, 0, mix.numSamples));

        for (int ch = 0; ch < previewBus.getNumChannels(); ++ch)
            cueBus.addFrom (ch, 0, previewBus, ch, 0, mix.numSamples, gain);
    }

    return true;
}

AudioEngine::CrossoverState AudioEngine::applyCrossover (const Mix& mix)
{
    auto anyOn = [] (const auto& flags) { return std::any_of (flags.begin(), flags.end(), [] (auto& f) { return f.load(); }); };
    auto allOn = [] (const auto& flags) { return std::all_of (flags.begin(), flags.end(), [] (auto& f) { return f.load(); }); };

    const CrossoverState state { anyOn (crossover.bandKill) || anyOn (crossover.bandSolo) };

    // The echo and the reverb keep hearing the whole deck while bands are killed or soloed.
    if (state.anyKillOrSolo)
        for (int ch = 0; ch < mix.numChannels; ++ch)
            preCrossoverBus.copyFrom (ch, 0, mix.buffer, ch, mix.start, mix.numSamples);

    crossover.process (mix.block());

    // With all bands killed the block is cleared outright, whatever the filters would leave and
    // whichever bands are soloed. The copy taken above still feeds the echo and the reverb.
    if (allOn (crossover.bandKill))
        for (int ch = 0; ch < mix.numChannels; ++ch)
            mix.buffer.clear (ch, mix.start, mix.numSamples);

    return state;
}

void AudioEngine::feedMainEcho (const Mix& mix, bool anyKillOrSolo)
{
    const auto deck1Send = delay.send1.load() ? delay.send1Level.load() : 0.0f;
    const auto deck2Send = delay.send2.load() ? delay.send2Level.load() : 0.0f;
    // The mix already holds both decks, so it is sent once at the larger of the two levels: 0.4
    // and 0.7 give 0.7, not 1.1.
    const auto level = juce::jmax (deck1Send, deck2Send);

    if (level <= 0.0f)
        return;

    if (anyKillOrSolo)
        delay.addInput (busBlock (preCrossoverBus, mix.numSamples).getSubsetChannelBlock (0, (size_t) mix.numChannels),
                        level, true);
    else
        delay.addInput (mix.block(), level, true);
}

void AudioEngine::feedVinylEcho (const Mix& mix)
{
    // New sound enters only while a deck brakes or rewinds with the matching switch on. The tail
    // can ring on afterwards, since renderEchoReturns processes this echo on each block.
    const auto braking = stopDelayOn.load() && (deck1Stopping.load() || deck2Stopping.load());
    const auto rewinding = rewindDelayOn.load() && (deck1Rewinding.load() || deck2Rewinding.load());

    if (braking || rewinding)
        vinylDelay.addInput (mix.block(), 1.0f, false);
}

void AudioEngine::renderPads (const Mix& mix)
{
    const auto anyPlaying = std::any_of (pads.slots.begin(), pads.slots.end(),
                                         [] (const SamplePad& pad) { return pad.playing.load(); });
    if (! anyPlaying)
        return;

    // The pads get a bus of their own so that the echo send takes the pads alone and not what is
    // already in the mix.
    padBus.clear();
    const auto block = busBlock (padBus, mix.numSamples);
    pads.renderPads (block);
    delay.addInput (block, padDelaySend.load(), false);
    addBus (padBus, mix, 1.0f);
}

void AudioEngine::renderSiren (const Mix& mix)
{
    // An open gate or an envelope above the floor keeps the siren rendering, so its release is
    // heard to the end. The early return does not cut the siren's echo, which renderEchoReturns
    // goes on processing while it is enabled.
    if (! siren.gate.load() && siren.envelope.load() <= 1.0e-5f)
        return;

    sirenBus.clear();
    siren.renderBlock (busBlock (sirenBus, mix.numSamples));

    if (const auto send = sirenReverbSend.load(); send > 0.01f)
        reverb.addSend (sirenBus, mix.numSamples, send);

    addBus (sirenBus, mix, 1.0f);

    sirenDelay.copyCharacterFrom (delay);

    if (sirenDelay.enabled.load())
    {
        sirenEchoInput.copyFrom (0, 0, sirenBus, 0, 0, mix.numSamples);
        // The index falls back to 0 for a one-channel bus, which would then feed both sides of the
        // echo.
        sirenEchoInput.copyFrom (1, 0, sirenBus, juce::jmin (1, sirenBus.getNumChannels() - 1), 0, mix.numSamples);
        sirenDelay.addInput (busBlock (sirenEchoInput, mix.numSamples), sirenDelaySend.load(), false);
    }
}

void AudioEngine::renderMicPostChain (const Mix& mix, bool micActive)
{
    const auto n = mix.numSamples;
    micDelaySendRamp.setTargetValue (micDelaySendOn.load() ? micDelaySend.load() : 0.0f);
    micReverbSendRamp.setTargetValue (micReverbSendOn.load() ? micReverbSend.load() : 0.0f);

    if (! micActive || micMuted.load())
    {
        // The ramps move on while the mic is silent, so when it returns the sends are up to date
        // and no old glide is heard.
        micDelaySendRamp.skip (n);
        micReverbSendRamp.skip (n);
        return;
    }

    // One value serves the whole block. One step is read and the other n - 1 are skipped, so the
    // ramp still lasts its set number of samples; for a block of 512 that is 1 plus 511.
    const auto delaySend = micDelaySendRamp.getNextValue();
    micDelaySendRamp.skip (n - 1);
    const auto reverbSend = micReverbSendRamp.getNextValue();
    micReverbSendRamp.skip (n - 1);

    // The reverb hears the mic before the gate and the soft clip.
    if (reverbSend > 0.01f)
        reverb.addSend (micBus, n, reverbSend);

    const auto gateOn = gateEnabled.load();
    const auto threshold = gateThreshold.load();
    auto* left = micBus.getWritePointer (0);
    auto* right = micBus.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const auto x = left[i];
        const auto magnitude = std::abs (x);
        // The envelope rises by 1 percent of the gap per sample and falls by 0.05 percent per
        // sample, so the gate opens faster than it closes. It is tracked with the gate off too, so
        // that switching the gate on finds a current value.
        gateEnvelope = magnitude > gateEnvelope ? 0.01f * magnitude + 0.99f * gateEnvelope
                                                : 0.9995f * gateEnvelope;
        auto g = 1.0f;

        // Below the threshold the gain falls gradually instead of cutting off. A threshold of 0.1
        // with an envelope of 0.05 gives 0.5, and since g is applied twice below, the mic drops to
        // a quarter before the soft clip. The 0.0001 floor bounds the divisor.
        if (gateOn && threshold > gateEnvelope)
            g = gateEnvelope / juce::jmax (0.0001f, threshold);

        const auto y = fastTanh (g * g * x * 1.2f) * 0.85f;
        left[i] = y;
        right[i] = y;
    }

    addBus (micBus, mix, 1.0f);
    micDelay.copyCharacterFrom (delay);

    if (micDelay.enabled.load())
    {
        micEchoOutput.clear();
        // The echo goes into its own cleared bus first, so the ramped send scales only the echo,
        // while the dry mic above joins the mix at unity.
        micDelay.processInto (micBus, micEchoOutput, n, 0.8f);
        addBus (micEchoOutput, mix, delaySend);
    }
}

void AudioEngine::renderEchoReturns (const Mix& mix)
{
    // The main and vinyl echoes are processed even when nothing was fed in, which lets them ring
    // out after their source has stopped.
    const auto block = mix.block();
    delay.process (block);
    vinylDelay.process (block);

    if (sirenDelay.enabled.load())
        sirenDelay.process (block);

    delayMeter = juce::jlimit (0.0f, 1.0f, delay.outputLevel.load());
}

void AudioEngine::renderReverb (const Mix& mix, bool anyKillOrSolo)
{
    if (anyKillOrSolo)
    {
        // While bands are killed or soloed the reverb gets the copy taken before the crossover, at
        // the larger of the two deck sends: 0.2 and 0.5 give 0.5.
        const auto deck1Send = reverb.send1.load() ? reverb.sendLevel1.load() : 0.0f;
        const auto deck2Send = reverb.send2.load() ? reverb.sendLevel2.load() : 0.0f;

        if (const auto level = juce::jmax (0.0f, deck1Send, deck2Send); level > 0.0f)
            reverb.addSend (preCrossoverBus, mix.numSamples, level);
    }

    // A view of the block's region; a buffer that refers to data allocates nothing.
    float* channels[2] = { mix.buffer.getWritePointer (0), mix.numChannels > 1 ? mix.buffer.getWritePointer (1) : nullptr };
    juce::AudioBuffer<float> region (channels, mix.numChannels, mix.start, mix.numSamples);
    reverb.process (region);
    reverbMeter = juce::jlimit (0.0f, 1.0f, reverb.getOutputLevel());
}

void AudioEngine::applyMasterGain (const Mix& mix)
{
    masterGainRamp.setTargetValue (masterGain.load());

    if (masterGainRamp.isSmoothing())
    {
        // One ramp step per frame, the same gain on both sides.
        auto* left = mix.buffer.getWritePointer (0, mix.start);
        auto* right = mix.numChannels > 1 ? mix.buffer.getWritePointer (1, mix.start) : nullptr;

        for (int i = 0; i < mix.numSamples; ++i)
        {
            const auto g = masterGainRamp.getNextValue();
            left[i] *= g;

            if (right != nullptr)
                right[i] *= g;
        }
    }
    else if (const auto v = masterGainRamp.getCurrentValue(); v != 1.0f && ! mix.isClear())
    {
        // A settled ramp needs no work per frame: unity gain and an empty mix were ruled out
        // above, and a gain of 0 clears the region instead of multiplying it.
        for (int ch = 0; ch < mix.numChannels; ++ch)
        {
            if (v == 0.0f)
                mix.buffer.clear (ch, mix.start, mix.numSamples);
            else
                mix.buffer.applyGain (ch, mix.start, mix.numSamples, v);
        }
    }

    // Read after the block is done, so the deck meters follow the gain the ramp has reached and
    // not its target.
    storeDeckLevels (masterGainRamp.getCurrentValue());
}

void AudioEngine::storeDeckLevels (float gain) noexcept
{
    deck1Level = deck1Player.level.load() * gain;
    deck1LevelL = deck1Player.levelL.load() * gain;
    deck1LevelR = deck1Player.levelR.load() * gain;
    deck2Level = deck2Player.level.load() * gain;
    deck2LevelL = deck2Player.levelL.load() * gain;
    deck2LevelR = deck2Player.levelR.load() * gain;
}

void AudioEngine::addTestTone (const Mix& mix)
{
    // Added after the master gain and before the limiter: the master control does not change the
    // tone's level, but the limiter still sees it.
    testTone.addTo (mix.buffer.getWritePointer (0, mix.start),
                    mix.numChannels > 1 ? mix.buffer.getWritePointer (1, mix.start) : nullptr,
                    mix.numSamples);
}

void AudioEngine::applyLimiter (const Mix& mix)
{
    limiter.process (mix.buffer.getWritePointer (0, mix.start),
                     mix.numChannels > 1 ? mix.buffer.getWritePointer (1, mix.start) : nullptr,
                     mix.numSamples);
}

void AudioEngine::feedRecorders (const Mix& mix)
{
    const float* left = mix.buffer.getReadPointer (0, mix.start);
    // A mono mix is offered as two equal channels, so the recorders always get a left and a right
    // pointer.
    const float* master[] = { left, mix.numChannels > 1 ? mix.buffer.getReadPointer (1, mix.start) : left };

    if (sessionRecorder.recording())
        sessionRecorder.pushAudio (master, mix.numSamples);

    if (! stemRecorder.anyRecording())
        return;

    // The mic and line buses were cleared at the start of the block, so an input that is off
    // records silence of the same length and its stem stays aligned with the master.
    stemRecorder.pushAudio (master, micRecordBus.getArrayOfReadPointers(), lineBus.getArrayOfReadPointers(), mix.numSamples);
}

void AudioEngine::handOverToCueDevice (int numSamples, bool cueActive)
{
    if (cueMode.load() == 2 && cueActive && cueOutput.isRunning() && cueBus.getNumSamples() >= numSamples)
    {
        // A slot shorter than the block changes nothing: the cue device repeats its last block.
        cueOutput.handOver (cueBus.getReadPointer (0), cueBus.getReadPointer (1), numSamples);
        return;
    }

    // In the other cases the flag goes down, so that a cue which has been switched off is not left
    // marked as ready.
    cueOutput.clearReady();
}

void AudioEngine::routeCue (const Mix& mix, bool cueActive)
{
    const auto n = mix.numSamples;

    // Mode 1 splits the main output: the left side carries the mix in mono, the right side the
    // cue. That takes two channels, so a mono device keeps its plain mix.
    if (! cueActive || cueMode.load() != 1 || mix.numChannels < 2 || cueBus.getNumSamples() < n)
        return;

    auto* left = mix.buffer.getWritePointer (0, mix.start);
    auto* right = mix.buffer.getWritePointer (1, mix.start);
    const auto* cueLeft = cueBus.getReadPointer (0);
    const auto* cueRight = cueBus.getReadPointer (1);

    // The cue never passes the limiter: its own ceiling is the headphones' only bound.
    constexpr auto ceiling = CueOutputManager::ceiling;

    for (int i = 0; i < n; ++i)
    {
        // Taken before the right side is overwritten, since both sides of the mix go into it: 0.6
        // and 0.2 give 0.4 on the left.
        const auto mixMono = (left[i] + right[i]) * 0.5f;
        right[i] = juce::jlimit (-ceiling, ceiling, (cueLeft[i] + cueRight[i]) * 0.5f);
        left[i] = mixMono;
    }
}

void AudioEngine::storeOutputPeaks (const Mix& mix)
{
    const auto left = peakOf (mix.buffer, 0, mix.start, mix.numSamples);
    outputPeakL = left;
    // Without a second channel the right meter repeats the left one.
    outputPeakR = mix.numChannels > 1 ? peakOf (mix.buffer, 1, mix.start, mix.numSamples) : left;
}

void AudioEngine::RadioLevelling::step (float blockPeak) noexcept
{
    // A louder block is taken over at once, while a quieter one pulls the peak down by only 0.08
    // percent of the gap per block. The gain closes 0.15 percent of its own gap per block, so
    // pauses and short peaks barely move the loudness.
    peak = blockPeak > peak ? blockPeak : peak + (blockPeak - peak) * 0.0008f;
    gain += (targetFor (peak) - gain) * 0.0015f;
}

float AudioEngine::RadioLevelling::targetFor (float radioPeak) noexcept
{
    // Aims at a peak of 0.7 and only boosts: a peak of 0.35 gives 2.0, a peak of 0.1 would give 7
    // and is held to 3, and 0.9 gives 1. A peak of 0.02 or less counts as silence and is not
    // raised.
    if (radioPeak > 0.02f && 0.7f / radioPeak >= 1.0f)
        return juce::jmin (3.0f, 0.7f / radioPeak);

    return 1.0f;
}

//==================================================================================================
// Deck transport

void AudioEngine::brake (TapeStop& tapeStop) noexcept
{
    // The floor of 0.01 keeps a brake from beginning at a complete standstill.
    tapeStop.stopping = true;
    tapeStop.starting = false;
    tapeStop.speed = juce::jmax (0.01, tapeStop.speed.load());
}

AudioEngine::Deck AudioEngine::deck1()
{
    // Deck gathers references to one deck's members, so the transport code below is written once
    // for both decks. The values are matched by position, so their order here must follow the
    // struct; the last one is the index passed to onDeckLoadRefused.
    return { deck1Player, deck1TapeStop, deck1SpinBack, deck1Stopping, deck1BrakeCountdown, deck1FinishBrake,
             deck1LoadPending, deck1PendingPath, deck1PendingReader, deck1PendingGeneration, deck1Rewinding,
             deck1StopRewindCommand, deck1LoadCommand, deck1RestartCommand, onDeck1LoadedAfterBrake, 0 };
}

AudioEngine::Deck AudioEngine::deck2()
{
    return { deck2Player, deck2TapeStop, deck2SpinBack, deck2Stopping, deck2BrakeCountdown, deck2FinishBrake,
             deck2LoadPending, deck2PendingPath, deck2PendingReader, deck2PendingGeneration, deck2Rewinding,
             deck2StopRewindCommand, deck2LoadCommand, deck2RestartCommand, onDeck2LoadedAfterBrake, 1 };
}

bool AudioEngine::isDeckPlaying (const AudioFilePlayer& player)
{
    return player.isPlaying();
}

// Each start names the other deck as well, because playing one deck stops the other.
void AudioEngine::playDeck1()  { playDeck (deck1(), deck2()); }
void AudioEngine::playDeck2()  { playDeck (deck2(), deck1()); }

void AudioEngine::playDeck (Deck self, Deck other)
{
    // Starting a deck cancels everything its own earlier brake would still do: a countdown left
    // running would stop and rewind the deck that was just started.
    self.tapeStop.reset();
    self.stopping = false;
    self.brakeCountdown = 0;
    self.finishBrake = false;
    self.loadPending = false;
    self.pendingReader.reset();

    if (isDeckPlaying (other.player))
    {
        // In vinyl stop mode the other deck slows down and is stopped by a countdown that
        // runDeckHousekeeping counts in samples; two seconds at 44100 Hz would be 88200. Otherwise
        // it simply fades out.
        if (vinylStopMode.load())
        {
            brake (other.tapeStop);
            other.stopping = true;
            other.brakeCountdown = (int) (sampleRate.load() * brakeCountdownSeconds);
        }
        else
        {
            other.player.stopWithFade();
        }
    }

    self.player.startPlayback();
}

void AudioEngine::loadDeck1AfterBrake (const juce::String& path, std::unique_ptr<juce::AudioFormatReader> opened)
{
    loadDeckAfterBrake (deck1(), path, std::move (opened));
}

void AudioEngine::loadDeck2AfterBrake (const juce::String& path, std::unique_ptr<juce::AudioFormatReader> opened)
{
    loadDeckAfterBrake (deck2(), path, std::move (opened));
}

void AudioEngine::loadDeckAfterBrake (Deck deck, const juce::String& path, std::unique_ptr<juce::AudioFormatReader> opened)
{
    // This brake ends in the load; a countdown left from an earlier brake of the deck would stop
    // and rewind the new track soon after it starts.
    deck.brakeCountdown = 0;
    deck.pendingPath = path;
    deck.pendingReader = std::move (opened);
    // Notes which load the player was on when this one was asked for, so that loadIfRequested can
    // tell if another file arrived during the brake.
    deck.pendingGeneration = deck.player.loadGeneration.load();
    deck.loadPending = true;
    deck.stopping = true;
    brake (deck.tapeStop);
    // Raised last: housekeeping looks at loadPending only once this flag is up and the tape stop
    // is done.
    deck.finishBrake = true;
}

bool AudioEngine::countDownBrake (std::atomic<int>& countdown, int numSamples) noexcept
{
    auto remaining = countdown.load();

    if (remaining <= 0)
        return false;

    // With 300 samples left and a block of 512, next is -212: 0 is stored and the brake ends in
    // this block. A countdown already at 0 has returned above, so the end is reported once.
    const auto next = remaining - numSamples;

    // The message thread clears a countdown when it restarts the deck; that write wins.
    if (! countdown.compare_exchange_strong (remaining, juce::jmax (0, next)))
        return false;

    return next <= 0;
}

void AudioEngine::runDeckHousekeeping (int numSamples) noexcept
{
    runDeckHousekeeping (deck1(), numSamples);
    runDeckHousekeeping (deck2(), numSamples);
}

void AudioEngine::runDeckHousekeeping (Deck deck, int numSamples) noexcept
{
    // A finished countdown ends in a stop. The audio side only marks the deck as stopped and asks
    // for the rewind, which stopRewindIfRequested performs later.
    if (countDownBrake (deck.brakeCountdown, numSamples))
    {
        deck.stopping = false;
        deck.tapeStop.reset();
        deck.player.stopped = true;
        deck.stopRewindCommand = true;
    }

    // This brake ends when the tape stop reports that it is done, not after a fixed time as with
    // the countdown. The exchange below takes the pending load away, so one request gives one load
    // command.
    if (deck.finishBrake.load() && deck.tapeStop.done.load())
    {
        deck.finishBrake = false;
        deck.stopping = false;
        deck.tapeStop.reset();

        // The deck rests where the brake stopped it; a pending load replaces the track from there.
        deck.player.paused = true;

        if (deck.loadPending.exchange (false))
            deck.loadCommand = true;
    }

    // The exchange uses up the done flag, so one spin-back leads to one restart, which
    // restartIfRequested carries out from the beginning of the track.
    if (deck.spinBack.done.exchange (false))
    {
        deck.rewinding = false;
        deck.restartCommand = true;
    }
}

void AudioEngine::handlePendingDeckCommands()
{
    // Stops are handled before loads and restarts, for both decks, so that a rewind left over from
    // an old brake cannot hit a track that has just been loaded and started.
    for (auto deck : { deck1(), deck2() })
        stopRewindIfRequested (deck);

    for (auto deck : { deck1(), deck2() })
        loadIfRequested (deck);

    for (auto deck : { deck1(), deck2() })
        restartIfRequested (deck);
}

void AudioEngine::stopRewindIfRequested (Deck deck)
{
    if (deck.stopRewindCommand.exchange (false))
        deck.player.stopAndRewind();
}

void AudioEngine::loadIfRequested (Deck deck)
{
    if (! deck.loadCommand.exchange (false))
        return;

    // Moving the reader out leaves the pending one empty, so a later load cannot pick it up again.
    // If none was opened ahead, the file is opened now from its path.
    auto reader = std::move (deck.pendingReader);
    auto why = AudioFormats::OpenFailure::none;

    if (reader == nullptr)
    {
        auto opened = AudioFormats::openFile (deck.player.formatManager, juce::File::createFileWithoutCheckingPath (deck.pendingPath));
        reader = std::move (opened.reader);
        why = opened.failure;
    }

    // A file that cannot be read leaves the old track paused where the brake stopped it.
    if (reader == nullptr)
    {
        if (onDeckLoadRefused != nullptr)
            onDeckLoadRefused (deck.index, deck.pendingPath, why);
        return;
    }

    // A file some other road put on the deck while it braked is the newer word and stays; a load
    // asked for meanwhile and still opening goes on, and decides when it ends.
    if (! deck.player.loadOpenedFileOf (deck.pendingGeneration, std::move (reader), deck.pendingPath))
        return;

    deck.player.startPlayback();

    // Reached only for a track the player has really taken, and after its playback was started.
    if (deck.onLoadedAfterBrake != nullptr)
        deck.onLoadedAfterBrake (deck.pendingPath);
}

void AudioEngine::restartIfRequested (Deck deck)
{
    if (! deck.restartCommand.exchange (false))
        return;

    // The player is held, so the jump is immediate; starting restarts its fade-in from silence.
    deck.player.setPosition (0.0);
    deck.player.hold = false;
    deck.player.startPlayback();
}

//==================================================================================================
// Main device and settings.xml

void AudioEngine::startFromSettings()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    // Empty names and zeros leave the choice of device, rate and buffer size to JUCE. The stored
    // settings below replace only those values that are present and usable.
    setup.outputDeviceName = {};
    setup.inputDeviceName = {};
    setup.sampleRate = 0.0;
    setup.bufferSize = 0;
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 2, true);
    setup.useDefaultOutputChannels = true;

    if (auto root = SettingsFile::read (settingsFile))
    {
        const auto device = root->getStringAttribute ("audioOutputDevice");
        const auto rate = (double) XmlValues::readReal (*root, "audioSampleRate", 0.0f);
        const auto bufferSize = XmlValues::readInteger (*root, "audioBufferSize", 0);

        if (device.isNotEmpty())
            setup.outputDeviceName = device;

        // A stored rate that is zero, negative, infinite or NaN is ignored, and the choice stays
        // with JUCE.
        if (std::isfinite (rate) && rate > 0.0)
            setup.sampleRate = rate;

        if (bufferSize > 0)
            setup.bufferSize = bufferSize;
    }

    // The true argument lets JUCE fall back to a default device when the wanted one does not open.
    // The search below covers the case where even that leaves no device.
    deviceManager.initialise (0, 2, nullptr, true, {}, &setup);

    if (deviceManager.getCurrentAudioDevice() == nullptr)
        openFirstWorkingOutput (setup.outputDeviceName);

    JackCycleGuard::releaseHeldClients();

    deviceStarted = true;
    // The source must be in place before the callback is attached, because from then on the device
    // may call at any moment.
    sourcePlayer.setSource (this);
    deviceManager.addAudioCallback (&sourcePlayer);
    deviceManager.addChangeListener (this);
}

bool AudioEngine::hasNoOutputDevice() const
{
    // False until startFromSettings has made its attempt, so a console that is still starting does
    // not report a missing device.
    return deviceStarted && deviceManager.getCurrentAudioDevice() == nullptr;
}

bool AudioEngine::openOutput (juce::AudioIODeviceType& type, const juce::String& name)
{
    // Switching the type opens its default device, which may be the one wanted.
    if (deviceManager.getCurrentAudioDeviceType() != type.getTypeName())
        deviceManager.setCurrentAudioDeviceType (type.getTypeName(), true);

    if (auto* open = deviceManager.getCurrentAudioDevice(); open != nullptr && open->getName() == name)
        return true;

    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = name;
    setup.inputDeviceName = {};
    setup.useDefaultOutputChannels = true;
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();

    // An empty error text means the setup was accepted, but a device must also be open before the
    // search may end here.
    return DeviceSetupChange::apply (deviceManager, setup, true).isEmpty() && deviceManager.getCurrentAudioDevice() != nullptr;
}

bool AudioEngine::openFirstWorkingOutput (const juce::String& storedDevice)
{
    const auto& types = deviceManager.getAvailableDeviceTypes();

    // No type is stored with the device: the stored name is first looked for in every type.
    if (storedDevice.isNotEmpty())
        for (auto* type : types)
            if (type->getDeviceNames (false).contains (storedDevice) && openOutput (*type, storedDevice))
                return true;

    // The stored name was already tried in the first pass and is skipped here. The first device
    // that opens ends the search.
    for (auto* type : types)
        for (const auto& name : type->getDeviceNames (false))
            if (name != storedDevice && openOutput (*type, name))
                return true;

    return false;
}

void AudioEngine::saveDeviceSettings()
{
    auto* device = deviceManager.getCurrentAudioDevice();

    // With no device open the stored settings stay as they are, so a device that is missing now
    // can be asked for again at the next start.
    if (device == nullptr)
        return;

    const auto name = device->getName();
    const auto rate = device->getCurrentSampleRate();
    const auto bufferSize = device->getCurrentBufferSizeSamples();

    SettingsFile::update (settingsFile, [&] (juce::XmlElement& root)
    {
        root.setAttribute ("audioOutputDevice", name);
        root.setAttribute ("audioSampleRate", rate);
        root.setAttribute ("audioBufferSize", bufferSize);
    });
}

bool AudioEngine::saveSession (const juce::File& file)
{
    return SessionFile::write (file, *SessionFile::createEngineDocument (*this));
}

bool AudioEngine::loadSession (const juce::File& file)
{
    const auto document = SessionFile::read (file);
    // A document that cannot be read gives false before the engine is touched.
    return document != nullptr && SessionFile::applyEngineDocument (*this, *document);
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &deviceManager)
        return;

    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        // An open device ends the retry phase. Clearing the flag lets the next loss begin with an
        // immediate attempt again.
        deviceReopener.failedSinceLastOpen = false;
        deviceReopener.stopTimer();
        return;
    }

    // The paced tries are already running.
    if (deviceReopener.failedSinceLastOpen)
        return;

    // Reopening waits for a later message, so it does not run inside the device manager's own
    // change notification. The weak reference covers an engine that is destroyed before that
    // message arrives.
    juce::MessageManager::callAsync ([engine = juce::WeakReference<AudioEngine> (this)]
    {
        if (engine != nullptr)
            engine->reopenDefaultDevice();
    });
}

void AudioEngine::reopenDefaultDevice()
{
    // A device may have been opened between the request and this call, and it must not be replaced
    // by the default one.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        return;

    deviceManager.initialiseWithDefaultDevices (0, 2);

    if (deviceManager.getCurrentAudioDevice() != nullptr)
        return;

    // From here on, change messages that still find no device are ignored and the timer alone sets
    // the pace. The timer is started only if it is idle, since starting it again would restart its
    // interval.
    deviceReopener.failedSinceLastOpen = true;

    if (! deviceReopener.isTimerRunning())
        deviceReopener.startTimer (DeviceReopener::retryIntervalMs);
}

void AudioEngine::DeviceReopener::timerCallback()
{
    // A device opened by another route ends the retries as well.
    if (engine.deviceManager.getCurrentAudioDevice() != nullptr)
    {
        failedSinceLastOpen = false;
        stopTimer();
        return;
    }

    // If this attempt succeeds the timer is not stopped here; the change message or the next tick
    // does that.
    engine.reopenDefaultDevice();
}
