#pragma once

#include "engine/AudioEngine.h"
#include "support/TestWav.h"

/** Loads both decks with tones and plays them at +8 % and -8 % pitch. */
inline void playBothDecks (AudioEngine& engine, const juce::File& folder, double rate)
{
    const auto track1 = TestWav::write (folder.getChildFile ("deck1.wav"), { TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, 12.0, rate);
    const auto track2 = TestWav::write (folder.getChildFile ("deck2.wav"), { TestWav::Shape::sine, 550.0, 0.5f, 0 }, 2, 12.0, rate);
    engine.deck1Player.loadFile (track1.getFullPathName());
    engine.deck2Player.loadFile (track2.getFullPathName());
    engine.deck1Player.pitchPercent = 8.0f;
    engine.deck2Player.pitchPercent = -8.0f;
    engine.deck1Player.startPlayback();
    engine.deck2Player.startPlayback();
}

/** Switches on every part of the signal path that can run without a device: deck effects, sends,
    kills, equaliser, reverb, echoes with their options, all eight pads, the siren, cue split and
    the recorders. Files go into `folder`. */
inline void switchEverythingOn (AudioEngine& engine, const juce::File& folder, double rate)
{
    playBothDecks (engine, folder, rate);
    engine.eq.setBandGain (0, 6.0f);
    engine.eq.setBandGain (4, -4.0f);
    engine.eq.setGraphicGain (10, 3.0f);

    engine.crossover.setKill (CrossoverProcessor::bass, true);
    engine.crossover.setBandGainDb (CrossoverProcessor::mid, -3.0f);

    engine.reverb.send1 = true;
    engine.reverb.send2 = true;
    engine.sirenReverbSend = 0.3f;

    engine.delay.send1 = true;
    engine.delay.send2 = true;
    engine.delay.sandHOn = true;
    engine.micDelay.enabled = true;

    for (auto* filter : { &engine.deck1Filter, &engine.deck2Filter })
    {
        filter->setEnabled (true);
        filter->setCutoff (900.0f);
        filter->setResonance (2.0f);
    }

    engine.deck1Phaser.setEnabled (true);
    engine.deck2Phaser.setEnabled (true);

    // A brake on deck 2 feeds the vinyl echo; deck 1 rewinds.
    engine.deck2Stopping = true;
    engine.deck2TapeStop.stopping = true;
    engine.deck1Rewinding = true;
    engine.deck1SpinBack.start();

    const auto sample = TestWav::write (folder.getChildFile ("pad.wav"), { TestWav::Shape::sine, 330.0, 0.4f, 0 }, 2, 0.5, rate);

    for (int pad = 0; pad < SamplePadEngine::numPads; ++pad)
    {
        engine.pads.loadPadSample (pad, sample.getFullPathName());
        engine.pads.setPadLoop (pad, true);
        engine.pads.triggerPad (pad);
    }

    engine.siren.setGate (true);
    engine.feedbackKiller.enabled = true;

    engine.cueMode = 1;
    engine.cueDeck1 = true;
    engine.cueDeck2 = true;

    engine.sessionRecorder.start (folder.getChildFile ("session.wav"), rate);
    engine.stemRecorder.start (folder.getChildFile ("stems.wav"), rate);
    engine.masterGain = 0.8f;
}
