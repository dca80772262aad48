/*
 * Connects the console's panels, deck strips and header controls to the engine and to one another,
 * by filling their callback members with lambdas. User actions run from a panel or strip through
 * its callback into the engine's shared values or a method of the component, while meters and
 * microphone lamps go the other way through getters that read the engine when called. Where two
 * views show the same setting, such as the echo bands or the crossover gains, a change in one is
 * passed on to the other. The lambdas hold this component, and some a strip or a phaser, by
 * reference, so those objects must outlive any call. The panels must exist before these methods
 * run, because most of them are used without a null check.
 */
#include "app/MainComponent.h"

#include "lookandfeel/ThemePalette.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/PanelKnobs.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/siren/SirenPanel.h"
#include "playlist/PlaylistPanel.h"

#include <cmath>

namespace
{
    // A radio group id must not be 0, which JUCE takes as no group. It only has to differ from
    // other groups among the same parent's children.
    constexpr int deckViewRadioGroup = 77;
    constexpr float minSplitHz = 20.0f, maxSplitHz = 20000.0f;
    constexpr float minPhaserRate = 0.1f, maxPhaserRate = 3.0f;
    // Stands in for the knob's value on a strip that has no pad delay send knob.
    constexpr float padSendWithoutKnob = 0.5f;

    // Limits a control's value to the range 0 to 1 before it reaches the engine: 1.4 becomes 1.0
    // and -0.2 becomes 0.0.
    float level (float value)   { return juce::jlimit (0.0f, 1.0f, value); }

    // The colours are 0xAARRGGBB, so a fill of 0x00000000 is fully transparent. The "On" pair
    // applies while the button's toggle state is on.
    void setColours (juce::TextButton& b, juce::uint32 fill, juce::uint32 fillOn, juce::uint32 text, juce::uint32 textOn)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (fill));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (fillOn));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (textOn));
    }
}

//==================================================================================================
void MainComponent::installPanelCallbacks()
{
    // The panels get a function instead of a value, so each call reads the meter's present level
    // from the engine.
    delayPanel->levelSource = [this] { return engine.delayMeter.load(); };
    reverbPanel->levelSource = [this] { return engine.reverbMeter.load(); };

    // Delay and reverb report to the same section, as the siren and the sample pads do further
    // down. The flag passed is that of the panel that changed, read at the time of the call, so
    // the section learns nothing here about its other panel.
    delayPanel->onLayoutChanged = [this] { sectionToggled (Section::echoReverb, delayPanel->expanded); };
    reverbPanel->onLayoutChanged = [this] { sectionToggled (Section::echoReverb, reverbPanel->expanded); };
    eqPanel->onLayoutChanged = [this] { sectionToggled (Section::equaliser, eqPanel->expanded); };
    sirenPanel->onLayoutChanged = [this] { sectionToggled (Section::sirenPads, sirenPanel->expanded); };
    crossoverPanel->onLayoutChanged = [this] { sectionToggled (Section::crossover, crossoverPanel->expanded); };
    samplePadPanel->onLayoutChanged = [this] { sectionToggled (Section::sirenPads, samplePadPanel->expanded); };
    samplePadPanel->onPadsChanged = [this] { padOperations.padsChanged(); };
    samplePadPanel->onNoticeShown = [this] (const juce::String& notice) { showNoticeInCompactPlayer (notice); };
    engine.onPadLoadRefused = [this] (int, const juce::String& path) { sessionPadFileRefused (path); };

    eqPanel->onCrossoverTrimChanged = [this] (int band, float gainDb)
    {
        // Accepts 0 to numBands - 1, so a bad index from the panel never reaches the processor.
        if (! juce::isPositiveAndBelow (band, CrossoverProcessor::numBands))
            return;

        // The processor holds the gain, so it is set first; the crossover panel then reads it back
        // and shows the new value.
        engine.crossover.setBandGainDb (band, gainDb);
        crossoverPanel->refreshFromProcessor();
    };

    // The equaliser's crossover trims set the same band gains; they must not keep an old one.
    crossoverPanel->onBandGainChanged = [this] (int) { eqPanel->showCrossoverTrims (engine.crossover); };

    // Splits 1 and 2 bound the echo's MID band; split 0 (SUB / BASS) has no echo band.
    crossoverPanel->onSplitFrequencyChanged = [this] (int split, float hz)
    {
        // The finite check must come before the limiting, because NaN fails both comparisons in
        // jlimit and would pass through it unchanged.
        if ((split != 1 && split != 2) || ! std::isfinite (hz))
            return;

        (split == 1 ? engine.delay.lowSplitHz : engine.delay.highSplitHz).store (juce::jlimit (minSplitHz, maxSplitHz, hz));
        // Called after the store so that the filters can be worked out from the new split. A split
        // 1 of 12 Hz, for example, is stored in lowSplitHz as 20 Hz first.
        engine.delay.updateBandFilters();
    };

    // exchange serves as a plain store here and further down; the old value it returns is dropped.
    sirenPanel->onEchoSendChanged = [this] (float v) { engine.sirenDelaySend.exchange (v); };
    sirenPanel->onReverbSendChanged = [this] (float v) { engine.sirenReverbSend.exchange (v); };
    sirenPanel->onSlotStored = [this] (int slot)
    {
        if (! juce::isPositiveAndBelow (slot, PlayerPanel::numSirenSlots))
            return;

        // Both strips flash, whichever of them or the siren panel asked for the slot to be stored.
        deck1Panel->flashSirenSlot (slot);
        deck2Panel->flashSirenSlot (slot);
    };

    padOperations.onPadsChanged = [this] { refreshPadViews(); };
    tempoDetection.onResult = [this] (double bpm) { applyDetectedTempo (bpm); };
}

//==================================================================================================
void MainComponent::installDeckStripCallbacks()
{
    wireDeckStrip (*deck1Panel, 0);
    wireDeckStrip (*deck2Panel, 1);

    // The null strip marks a change that came from the echo panel; a deck strip passes its own
    // address to the same method.
    delayPanel->onFeedbackChanged = [this] (float feedback) { deckDelayFeedbackChanged (nullptr, feedback); };
    delayPanel->onBandsChanged = [this] (bool low, bool mid, bool top)
    {
        deck1Panel->setDelayBandButtons (low, mid, top);
        deck2Panel->setDelayBandButtons (low, mid, top);
    };
    delayPanel->onTempoRequest = [this] { detectMasterTempo(); };

    // Nothing in the console follows the players' own change reports.
    engine.deck1Player.onChange = [] {};
    engine.deck2Player.onChange = [] {};

    for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
    {
        // The strip borrows a pointer to the engine's pad slots and owns nothing, so the engine
        // must outlive its use. The labels are refreshed only after the pointer is set.
        strip->pads = engine.pads.slots.data();
        strip->refreshPadLabels();
    }
}

// Gives one strip its callbacks, with the deck number captured by value. The number must be 0 or 1
// and match the strip: anything other than 0 gets deck 2's phaser and level meters. Pads, siren,
// microphone and echo are shared, so both strips drive the same engine values for those.
void MainComponent::wireDeckStrip (PlayerPanel& strip, int deck)
{
    const auto isDeck1 = deck == 0;
    auto& phaser = isDeck1 ? engine.deck1Phaser : engine.deck2Phaser;

    strip.onLimiterLampClicked = [this] { audioMenus.toggleMasterDrawer(); };

    strip.onAddToPlaylist = [this] (const juce::StringArray& paths)
    {
        if (playlistPanel == nullptr)
            return;

        // Relative paths are left out, because juce::File expects an absolute one. Two absolute
        // paths and one relative path give two files; if none is left, addFiles gets an empty
        // list.
        juce::Array<juce::File> files;
        for (const auto& path : paths)
            if (juce::File::isAbsolutePath (path))
                files.add (juce::File (path));

        playlistPanel->addFiles (files);
    };

    strip.onDeckClicked = [this, deck] { selectDeck (deck); };
    strip.onDelayTimeChanged = [this, &strip] (float ms) { deckDelayTimeChanged (strip, ms); };
    strip.onDelayFeedbackChanged = [this, &strip] (float feedback) { deckDelayFeedbackChanged (&strip, feedback); };

    strip.onPadDelaySendToggled = [this, &strip] (bool on)
    {
        // Switching the send on takes the level from the knob's present position, so the strip
        // needs no stored copy of it. Switching off writes 0 and leaves the knob where it is: with
        // the knob at 0.7, on gives 0.7, off gives 0, and on again gives 0.7.
        const auto send = strip.padDelaySendKnob != nullptr ? (float) strip.padDelaySendKnob->getSlider().getValue()
                                                            : padSendWithoutKnob;
        engine.padDelaySend.exchange (on ? level (send) : 0.0f);
    };
    strip.onPadDelaySendChanged = [this] (float v) { engine.padDelaySend.exchange (level (v)); };
    strip.onPadVolumeChanged = [this] (float v) { engine.pads.masterVolume.store (level (v)); };

    strip.onRewindPressed = [this, deck] { startDeckRewind (deck); };
    strip.onRewindReleased = [this, deck] { releaseDeckRewind (deck); };

    // Deck 1 carries the radio, so only its NEXT and RESTART step the station.
    strip.onNext = [this, deck]
    {
        // On deck 2, NEXT moves on in the playlist even while the radio is on. On deck 1 it does
        // so only when the radio is off.
        if (deck == 0 && radioMode)
            stepRadioStation (+1);
        else if (playlistPanel != nullptr)
            playlistPanel->playNextTrack (deck);
    };
    strip.onRadioPrevious = [this, deck]
    {
        // Outside radio mode, or on deck 2, this does nothing; it does not step back in the
        // playlist.
        if (deck == 0 && radioMode)
            stepRadioStation (-1);
    };

    // Leaving through radioModeOff, so that the caption, a pending switch and the station go too.
    strip.onPlay = [this, deck]
    {
        if (radioMode)
            radioModeOff();
        deckPlayPressed (deck);
    };
    strip.onPause = [this, deck]
    {
        // With the radio on, deck 1's pause ends the radio and returns before stopDeck. With vinyl
        // stop on, the brake is started first, while radio mode still holds. Deck 2's pause goes
        // straight to stopDeck and leaves the radio alone.
        if (deck == 0 && radioMode)
        {
            if (vinylStopMode)
                brakeStopDeck (0);
            radioModeOff();
            return;
        }
        stopDeck (deck);
    };

    strip.onSirenSlotPressed = [this] (int slot) { playSirenSlot (slot); };
    // The slot number is ignored, because one gate serves all slots.
    strip.onSirenSlotReleased = [this] (int) { closeSirenGate(); };
    strip.onSirenSlotStore = [this] (int slot)
    {
        if (sirenPanel != nullptr && juce::isPositiveAndBelow (slot, PlayerPanel::numSirenSlots))
            sirenPanel->storeSlot (slot);
    };

    strip.onPadTriggered = [this] (int pad) { triggerPad (pad); };

    // The lambdas capture a reference to the engine's own phaser, not to the local name, so they
    // stay valid after this method returns for as long as the engine lives.
    strip.onPhaserToggled = [&phaser] (bool on) { phaser.setEnabled (on); };
    strip.onPhaseHeld = [&phaser] (bool held) { phaser.setPhaseHeld (held); };
    // The rate is held between 0.1 and 3 Hz, so a request for 5 Hz sets 3 Hz.
    strip.onPhaserRateChanged = [&phaser] (float hz) { phaser.setRate (juce::jlimit (minPhaserRate, maxPhaserRate, hz)); };

    strip.onDelayBandsChanged = [this]
    {
        // The band states are read back from the engine, so the strip must have changed them there
        // before it calls this.
        delayPanel->setBandButtons (engine.delay.bandLow.load(), engine.delay.bandMid.load(), engine.delay.bandTop.load());
    };

    // Only deck 1's strip gets a radio volume callback; on deck 2's strip that member is left as
    // it was.
    if (isDeck1)
    {
        strip.onRadioVolumeChanged = [this] (float v) { engine.radioGain.exchange (level (v)); };
        strip.getDeckLevelLeft = [this] { return engine.deck1LevelL.load(); };
        strip.getDeckLevelRight = [this] { return engine.deck1LevelR.load(); };
    }
    else
    {
        strip.getDeckLevelLeft = [this] { return engine.deck2LevelL.load(); };
        strip.getDeckLevelRight = [this] { return engine.deck2LevelR.load(); };
    }

    strip.onMicToggled = [this] (bool on) { engine.setMicEnabled (on); };
    strip.onMicMuteToggled = [this] (bool muted) { engine.micMuted.exchange (muted); };
    // The strips ask the engine for the microphone's state instead of keeping their own, so both
    // can show the same state whichever one switched it.
    strip.isMicOn = [this] { return engine.micEnabled.load(); };
    strip.isMicMuted = [this] { return engine.micMuted.load(); };
    strip.onMicSettings = [this] { audioMenus.toggleMicSettingsDrawer(); };
    strip.onLineSettings = [this] { audioMenus.toggleLineSettingsDrawer(); };

    // A pad that refuses a file says so on the strip whose pad button asked for it.
    const auto tellStrip = [safeStrip = juce::Component::SafePointer<PlayerPanel> (&strip)] (const juce::String& notice)
    {
        // The safe pointer turns null when the strip is deleted, so a notice that arrives later is
        // dropped. The pad callbacks below each hold their own copy of this function.
        if (safeStrip != nullptr)
            safeStrip->showNotice (notice);
    };
    strip.onPadLoadRequested = [this, tellStrip] (int pad) { padOperations.showLoadPadSampleDialog (pad, tellStrip); };
    strip.onPadFileDropped = [this, tellStrip] (int pad, const juce::String& path)
    {
        padOperations.loadPadSampleFromFile (pad, path, tellStrip);
    };
    strip.onPadCleared = [this] (int pad) { padOperations.clearPadSample (pad); };
    strip.onNoticeShown = [this] (const juce::String& notice) { showNoticeInCompactPlayer (notice); };
}

void MainComponent::installCueCallbacks()
{
    deck1Panel->onCueToggled = [this] (bool on) { deckCueToggled (0, on); };
    deck2Panel->onCueToggled = [this] (bool on) { deckCueToggled (1, on); };
}

//==================================================================================================
void MainComponent::setUpHeaderControls()
{
    // Styling touches only the buttons and labels themselves, so it can run before they are added
    // to the component.
    styleHeaderControls();

    for (auto* c : std::initializer_list<juce::Component*> {
             &playlistButton, &masterButton, &radioButton, &audioSetupButton, &themeButton, &sessionButton, &initButton })
        addAndMakeVisible (*c);

    // The saved state goes into the panel before the callback is installed. From then on the panel
    // leads: each layout change copies its flag back before resized lays the console out with it.
    playlistPanel->expanded = playlistExpanded;
    // The panel gets the address of this component's flag and so sees later changes without being
    // told. It must not use the pointer once the component is gone.
    playlistPanel->vinylStopMode = &vinylStopMode;
    playlistPanel->onLayoutChanged = [this]
    {
        playlistExpanded = playlistPanel->expanded;
        resized();
        repaint();
    };
    playlistPanel->onPlayDeck1 = [this] { engine.playDeck1(); };
    playlistPanel->onPlayDeck2 = [this] { engine.playDeck2(); };
    playlistPanel->onStopDeck1 = [this] { stopDeck (0); };
    playlistPanel->onStopDeck2 = [this] { stopDeck (1); };
    playlistPanel->onPlayNext = [this] { playNextFromPlaylist(); };
    playlistPanel->onRewindPress = [this] { rewindActiveDeck(); };
    playlistPanel->onRewindRelease = [this]
    {
        // The press acts on whichever deck is active at that moment. Releasing both decks ends
        // that rewind even if the active deck has changed in between.
        releaseDeckRewind (0);
        releaseDeckRewind (1);
    };
    // The playlist's siren control has no slot number of its own and plays the first slot.
    playlistPanel->onSirenPress = [this] { playSirenSlot (0); };
    playlistPanel->onSirenRelease = [this] { closeSirenGate(); };
    playlistPanel->isKeyRepeat = [this] (const juce::KeyPress& key) { return isKeyRepeat (key); };
    playlistPanel->onAutoSirenStart = [this] { startAutomaticSiren(); };
    playlistPanel->onAutoSirenStop = [this] { closeSirenGate(); };

    addAndMakeVisible (playlistArrowButton);
    for (auto* c : std::initializer_list<juce::Component*> {
             &settingsButton, &midiLearnButton, &keyAssignButton, &micButton, &lineButton })
        addAndMakeVisible (*c);

    for (auto* b : { &oneDeckButton, &twoDecksButton })
    {
        // The shared group id makes the two buttons exclusive: switching one on switches the other
        // off. JUCE applies this only among children of the same parent.
        b->setClickingTogglesState (true);
        b->setRadioGroupId (deckViewRadioGroup);
        addAndMakeVisible (*b);
    }
    // No notification is sent, so no click handler runs; the view mode is therefore applied by the
    // direct call that follows.
    oneDeckButton.setToggleState (true, juce::dontSendNotification);
    applyDeckViewMode();

    // The mode is held in three places: the button, this component's flag (which the playlist
    // panel reads through its pointer) and the engine's copy. All three start as on, and a change
    // must reach each of them or they disagree.
    vinylStopButton.setToggleState (true, juce::dontSendNotification);
    vinylStopMode = true;
    engine.vinylStopMode.exchange (true);
    addAndMakeVisible (vinylStopButton);

    // Item ids start at 1 because JUCE keeps 0 for "nothing selected". Code that reads the
    // selected id depends on these numbers, not on the texts.
    cueModeBox.addItem ("CUE OFF", 1);
    cueModeBox.addItem ("SPLIT L/R", 2);
    cueModeBox.addItem ("EXT DEVICE", 3);
    cueModeBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (cueModeBox);

    addAndMakeVisible (extInButton);
    addAndMakeVisible (recButton);
    // Unlike its neighbours, the label is added without being made visible, so it stays hidden
    // until something shows it.
    addChildComponent (recTimeLabel);
    addAndMakeVisible (cueDeviceButton);

    installCueCallbacks();
}

// Sets ids, click behaviour, colours and tooltips, and installs no actions. The button lists
// differ on purpose of each call, so a new button has to be added to each list whose behaviour it
// needs.
void MainComponent::styleHeaderControls()
{
    for (auto* b : { &playlistButton, &masterButton, &settingsButton, &midiLearnButton, &keyAssignButton,
                     &micButton, &lineButton, &themeButton, &oneDeckButton, &twoDecksButton, &recButton,
                     &radioButton, &audioSetupButton, &sessionButton })
        b->setComponentID ("header");

    // These buttons act on the press instead of the release, so moving the pointer away before
    // letting go does not cancel the click.
    for (auto* b : { &initButton, &settingsButton, &midiLearnButton, &keyAssignButton, &micButton, &lineButton,
                     &themeButton, &vinylStopButton, &cueDeviceButton, &extInButton, &recButton, &radioButton,
                     &audioSetupButton, &sessionButton })
        b->setTriggeredOnMouseDown (true);

    // PLAYLIST, MASTER and RADIO show what their actions did, so a click alone never lights them.
    for (auto* b : { &midiLearnButton, &keyAssignButton, &micButton, &lineButton, &vinylStopButton, &extInButton,
                     &recButton })
        b->setClickingTogglesState (true);

    playlistButton.getProperties().set ("midiParam", "view_playlist");
    oneDeckButton.getProperties().set ("midiParam", "view_1deck");
    twoDecksButton.getProperties().set ("midiParam", "view_2decks");

    masterButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
    initButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a0808));
    initButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffcc6655));
    // Both fills are transparent and both text colours equal, so the arrow looks the same whether
    // its toggle state is on or off.
    setColours (playlistArrowButton, 0x00000000, 0x00000000, 0xffaaaaaa, 0xffaaaaaa);
    themeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff3c7fb8));
    audioSetupButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff3c7fb8));
    setColours (recButton, 0xffcc2020, 0xffcc2020, 0xffaa4444, ThemePalette::text.getARGB());
    setColours (radioButton, ThemePalette::green.getARGB(), ThemePalette::green.getARGB(), ThemePalette::green.getARGB(),
                0xff000000);
    sessionButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0a0f0a));
    sessionButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff9800));

    // In a monospaced font all digits are equally wide, so a time of the same length does not
    // shift as its digits change.
    recTimeLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.0f, juce::Font::bold));
    recTimeLabel.setColour (juce::Label::textColourId, juce::Colour (0xffcc2020));

    playlistButton.setTooltip ("Show/hide the playlist panel");
    masterButton.setTooltip ("Show/hide the master output panel (stereo VU meters + master gain)");
    initButton.setTooltip ("Reset everything to factory defaults (loaded tracks, samples, all settings)");
    playlistArrowButton.setTooltip ("Pop out this section into its own window.");
    settingsButton.setTooltip ("Settings: Audio, MIDI, Key Assignments, Theme");
    midiLearnButton.setTooltip ("MIDI Learn: press, then click any knob or button to assign a controller");
    keyAssignButton.setTooltip ("Key Assign: press, click any button, then press a keyboard key to assign it");
    micButton.setTooltip ("Microphone / External Input settings");
    lineButton.setTooltip ("Line / stereo input settings");
    themeButton.setTooltip ("UI colour theme");
    oneDeckButton.setTooltip ("Single deck mode - full width player");
    twoDecksButton.setTooltip ("Two deck mode - side-by-side players for mixing");
    vinylStopButton.setTooltip ("Vinyl stop mode: STOP button plays a vinyl deceleration effect");
    cueModeBox.setTooltip ("Cue mode: how the cue / pre-listen bus is routed.");
    cueDeviceButton.setTooltip ("Choose the cue / pre-listen output device.");
    extInButton.setTooltip ("Open the external input panel (mic / line settings).");
    recButton.setTooltip ("Record master output to WAV file (click for options)");
    radioButton.setTooltip ("Switch Deck 1 to internet radio streaming mode");
    audioSetupButton.setTooltip ("Audio device settings");
    sessionButton.setTooltip ("Save/Load complete app session (EQ, Crossover, Siren, FX, etc.)");
}
