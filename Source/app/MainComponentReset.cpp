#include "app/MainComponent.h"

#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/siren/SirenPanel.h"
#include "persistence/SettingsFile.h"
#include "persistence/XmlFile.h"
#include "playlist/PlaylistPanel.h"

namespace
{
    /** Everything a deck may still be about to do on its own: a load in flight, a brake that ends
        in a load, a brake countdown, a restart after a spin-back. After the reset none of it may
        put a track back on the emptied deck, let alone start it. */
    void supersedeDeckActivity (AudioFilePlayer& player, TapeStop& tapeStop, std::atomic<bool>& stopping,
                                std::atomic<int>& brakeCountdown, std::atomic<bool>& finishBrake,
                                std::atomic<bool>& loadPending, std::atomic<bool>& loadCommand,
                                std::atomic<bool>& stopRewindCommand, std::atomic<bool>& restartCommand)
    {
        ++player.loadGeneration;
        player.loading = false;

        finishBrake = false;
        loadPending = false;
        loadCommand = false;
        brakeCountdown = 0;
        stopping = false;
        stopRewindCommand = false;
        restartCommand = false;
        tapeStop.reset();
    }
}

juce::String MainComponent::resetConfirmationMessage()
{
    return juce::String ("This will reset everything to first-launch state:\n\n")
         + "  - All EQ, Crossover, FX, and Siren settings\n"
         + "  - Loaded tracks (decks will be cleared)\n"
         + "  - All sample pads (A-H)\n"
         + "  - Mic gain and sends\n"
         + "  - Deck modes, vinyl, radio, ext input\n\n"
         + "Your saved sessions and MIDI mappings will not be affected.\n\n"
         + "Continue?";
}

void MainComponent::confirmResetEverything()
{
    juce::Component::SafePointer<MainComponent> console (this);

    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                   .withTitle ("Reset to Defaults?")
                   .withMessage (resetConfirmationMessage())
                   .withButton ("Reset Everything")
                   .withButton ("Cancel"),
               [console] (int result)
               {
                   if (console != nullptr)
                       console->resetConfirmationAnswered (result);
               });
}

void MainComponent::resetConfirmationAnswered (int result)
{
    if (result == 1)
        resetEverything();
}

void MainComponent::resetEverything()
{
    resetDecksAndRecorders();
    resetProcessors();
    resetSirenAndInputs();
    emptyDecksAndPads();
    resetConsoleModes();
    resetLayoutAndAppearance();
}

void MainComponent::resetDecksAndRecorders()
{
    engine.deck1Player.stopAndRewind();
    engine.deck2Player.stopAndRewind();

    // The stems too: a stem recorder left running would record on while REC shows off.
    engine.sessionRecorder.stop();
    engine.stemRecorder.stop();
}

void MainComponent::resetProcessors()
{
    engine.delay.resetToDefaults();
    engine.reverb.resetToDefaults();
    engine.eq.reset();
    engine.crossover.resetFilterStates();
    engine.vinylDelay.resetToDefaults();

    engine.masterGain.store (1.0f);

    engine.limiter.enabled.store (true);
    engine.limiter.ceiling.store (0.98f);
    engine.limiter.attackMs.store (0.5f);
    engine.limiter.setReleaseMs (100.0f);

    for (auto* phaser : { &engine.deck1Phaser, &engine.deck2Phaser })
    {
        phaser->setEnabled (false);
        phaser->setRate (0.2f);
    }

    engine.feedbackKiller.enabled.store (false);
    engine.feedbackKiller.sensitivity.store (1);

    engine.crossover.setSplitFrequency (0, 90.0f);
    engine.crossover.setSplitFrequency (1, 200.0f);
    engine.crossover.setSplitFrequency (2, 4500.0f);

    for (int band = 0; band < 4; ++band)
    {
        engine.crossover.bandKill[(size_t) band].store (false);
        engine.crossover.bandSolo[(size_t) band].store (false);
        engine.crossover.bandGainDb[(size_t) band].store (0.0f);
    }
}

void MainComponent::resetSirenAndInputs()
{
    auto& siren = engine.siren;
    siren.setGate (false);
    siren.pitch.store (280.0f);
    siren.modRate.store (0.5f);
    siren.modDepth.store (24.0f);
    siren.tone.store (0.5f);
    siren.volume.store (0.7f);
    siren.waveform.store (3);
    siren.modDestFlags.store (1);
    siren.mode.store (2);
    siren.restartSweep();   // the LFO phase and the one-shot rise start over
    siren.dubFxOn.store (false);
    siren.tremRate.store (0.0f);
    siren.tremDepth.store (0.0f);
    engine.sirenDelaySend.store (0.5f);
    engine.sirenReverbSend.store (0.0f);

    if (sirenPanel != nullptr)
        sirenPanel->resetSlotsToDefaults();

    if (playlistPanel != nullptr)
        playlistPanel->clearTracks();

    engine.micGain.store (1.0f);
    engine.micMuted.store (false);
    engine.micDelaySend.store (0.0f);
    engine.micReverbSend.store (0.0f);
    engine.gateEnabled.store (true);
    engine.gateThreshold.store (0.02f);
    engine.hpfEnabled.store (false);
    engine.lineGain.store (1.0f);
    engine.setLine1Enabled (false);   // closes the capture device once nothing uses it
    engine.line2Gain.store (1.0f);
    engine.setLine2Enabled (false);
    engine.lineChL.store (0);
    engine.lineChR.store (1);
    engine.line2ChL.store (2);
    engine.line2ChR.store (3);

    engine.micDelay.delayMs.store (375.0f);
    engine.micDelay.updateDelaySamples();
    engine.micDelay.setFeedback (0.3f);
    engine.micDelay.enabled.store (false);
    engine.sirenDelay.enabled.store (true);
}

void MainComponent::emptyDecksAndPads()
{
    engine.deck1Player.unloadFile();
    engine.deck2Player.unloadFile();
    supersedeDeckActivity (engine.deck1Player, engine.deck1TapeStop, engine.deck1Stopping, engine.deck1BrakeCountdown,
                           engine.deck1FinishBrake, engine.deck1LoadPending, engine.deck1LoadCommand,
                           engine.deck1StopRewindCommand, engine.deck1RestartCommand);
    supersedeDeckActivity (engine.deck2Player, engine.deck2TapeStop, engine.deck2Stopping, engine.deck2BrakeCountdown,
                           engine.deck2FinishBrake, engine.deck2LoadPending, engine.deck2LoadCommand,
                           engine.deck2StopRewindCommand, engine.deck2RestartCommand);
    engine.deck1PendingReader.reset();
    engine.deck2PendingReader.reset();
    deck1LoadedOnce = false;

    // The pads keep their volume, rate and loop.
    for (int pad = 0; pad < (int) engine.pads.slots.size(); ++pad)
        engine.pads.clearPad (pad);

    for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
        if (strip != nullptr)
            strip->refreshPadLabels();

    if (samplePadPanel != nullptr)
        samplePadPanel->refreshPadLabels();
}

void MainComponent::resetConsoleModes()
{
    if (! singleDeckMode)
    {
        singleDeckMode = true;
        oneDeckButton.setToggleState (true, juce::dontSendNotification);
        twoDecksButton.setToggleState (false, juce::dontSendNotification);
        applyDeckViewMode();
    }

    applyVinylSettings (1, true, true, false);

    // Radio mode is left the whole way: a pending switch or deck 1's radio view left behind would
    // let the failover start a station again.
    if (radioMode)
        radioModeOff();
    radioStation = 0;
    radioNextStation = 0;

    if (extInButton.getToggleState())
    {
        extInButton.setToggleState (false, juce::dontSendNotification);

        // Through the inputs' own switches: the last one off closes the capture device, unless
        // the input page still shows and needs it for its channels.
        engine.setMicEnabled (false);
        engine.setLine1Enabled (false);
        engine.setLine2Enabled (false);
    }

    // The recorders were stopped above; REC goes off the way it does when stopped, without the
    // summary, and forgets the file it was writing.
    if (recButton.getToggleState())
        recButton.setToggleState (false, juce::dontSendNotification);

    recTimeLabel.setVisible (false);
    recTimeLabel.setText ({}, juce::dontSendNotification);
    recordingDialogPath.clear();
    recordingFault = false;
    recordingStopPending = false;
    endRecordingPending();

    // A DUB IT or THROW under way ends here: its pending steps see a new generation and do
    // nothing, and a throw's tail no longer restores a wet level over the one just reset.
    ++dubItGeneration;
    dubItKillBands = {};
    dubItSetHold = false;
    throwHeld = {};
    throwSaved = false;
    tailWatcher.reset();
    engine.reverb.dub.exchange (false);
}

void MainComponent::resetLayoutAndAppearance()
{
    echoReverbExpanded = eqExpanded = sirenPadsExpanded = crossoverExpanded = false;
    delayPanel->expanded = reverbPanel->expanded = false;
    eqPanel->expanded = false;
    sirenPanel->expanded = false;
    if (samplePadPanel != nullptr)
        samplePadPanel->expanded = false;   // it shares the siren's row
    crossoverPanel->expanded = false;
    playlistExpanded = true;
    playlistPanel->expanded = true;

    activeDeck = 0;
    deck1Panel->setSelected (true);
    deck2Panel->setSelected (false);

    // The factory preset leaves the siren's OUTPUT and send knobs alone: they first catch up with
    // the values the reset gave the engine.
    refreshProcessorPanelsFromEngine();
    sirenPanel->currentFactoryPreset = 0;   // the reset plays the first factory preset: the next step is the second
    sirenPanel->applyFactoryPreset (0);

    deck1Panel->resetToDefaults();
    deck2Panel->resetToDefaults();

    playlistPanel->setFortyPlusMode (false);
    playlistPanel->setAutoPlay (false);
    playlistPanel->repaint();

    applyTheme (0);

    // The reset's settings file starts afresh (only the theme), but still through a temporary
    // file, so a failed write leaves the old one.
    const auto settings = SettingsFile::defaultLocation();
    juce::XmlElement root (SettingsFile::rootName);
    root.setAttribute ("uiTheme", "Black");
    settings.getParentDirectory().createDirectory();
    XmlFile::write (settings, root);

    resized();
    repaint();
}
