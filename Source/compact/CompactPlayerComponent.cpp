/*
 * Lays out the compact player and turns its controls into engine, deck and owner actions. The
 * constructor wires the buttons, takes the equaliser's state from the engine and starts the timer.
 * Things the window must do, such as resizing or embedding the playlist, go out through callbacks
 * that may be unset, so each is tested before use. resized() places the buttons and also computes
 * the rectangles for drawn areas such as the volume bar, which the mouse handlers hit-test.
 * Opening a section flips its flag first, then asks for a new height.
 */
#include "compact/CompactPlayerComponent.h"
#include "compact/CompactEqPresetList.h"
#include "engine/AudioEngine.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/deck/PlayerPanel.h"
#include "persistence/PresetListing.h"
#include "playlist/PlaylistPanel.h"

#include <BinaryData.h>
#include "platform/audioformats/AudioFormats.h"
#include "platform/OutsideText.h"

juce::Colour compactBackgroundColour { 0xff161616 };

namespace
{
    // Indexed by band number, in the same order as the crossover's bandKill flags.
    const char* const killCaptions[] = { "SUB", "BASS", "MID", "HI" };

    void setTextButtonColours (juce::TextButton& b, juce::Colour button, juce::Colour buttonOn,
                               juce::Colour textOff, juce::Colour textOn)
    {
        b.setColour (juce::TextButton::buttonColourId, button);
        b.setColour (juce::TextButton::buttonOnColourId, buttonOn);
        b.setColour (juce::TextButton::textColourOffId, textOff);
        b.setColour (juce::TextButton::textColourOnId, textOn);
    }

    void setUpGlyph (GlyphButton& b, int glyph, juce::Colour colour, const juce::String& tooltip)
    {
        b.setGlyph (glyph);
        b.setGlyphColour (colour);
        b.setTooltip (tooltip);
    }
}

//==================================================================================================
void CompactPlayerComponent::PadButton::mouseDown (const juce::MouseEvent& e)
{
    // Ctrl with the left button opens the pad's menu instead of playing it. A real right click is
    // left to the base class.
    menuClickHeld = e.mods.isCtrlDown() && ! e.mods.isRightButtonDown();

    if (menuClickHeld)
    {
        if (onRightClick)
            onRightClick (padIndex);

        return;
    }

    SamplePadButton::mouseDown (e);
}

void CompactPlayerComponent::PadButton::mouseDrag (const juce::MouseEvent& e)
{
    // The base class never saw this press, so it must not see the drag or release that belongs to
    // it.
    if (! menuClickHeld)
        SamplePadButton::mouseDrag (e);
}

void CompactPlayerComponent::PadButton::mouseUp (const juce::MouseEvent& e)
{
    // Reads and clears the flag in one step, so the next ordinary press is not swallowed.
    if (std::exchange (menuClickHeld, false))
        return;

    SamplePadButton::mouseUp (e);
}

//==================================================================================================
CompactPlayerComponent::BackgroundPicker::BackgroundPicker()
    : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                            | juce::ColourSelector::showColourspace)
{
    setSize (256, 300);
}

CompactPlayerComponent::BackgroundPicker::~BackgroundPicker()
{
    // A change still on its way (the last move before the box closed) is delivered first, so
    // the colour last shown in the picker is the one painted and stored.
    dispatchPendingMessages();

    // Moved into a local first, so the function stays alive while it runs even if it changes
    // onClosed.
    if (auto closed = std::move (onClosed))
        closed();
}

//==================================================================================================
CompactPlayerComponent::CompactPlayerComponent (AudioEngine& e, PlayerPanel* deck)
    : engine (e), deckPanel (deck)
{
    // Being opaque tells JUCE not to draw what lies behind, so paint has to cover the whole area.
    setOpaque (true);
    decodeLogo();
    revealFile = [] (const juce::File& file) { file.revealToUser(); };

    setUpHeader();
    setUpTransport();
    setUpActions();
    setUpEqualiser();
    setUpCrossoverAndPads();

    // Only the look is set here: no click callback runs, so onAlwaysOnTop is not told about this
    // starting state.
    topButton.setToggleState (true, juce::dontSendNotification);
    eqButton.setToggleState (engine.eq.enabled.load(), juce::dontSendNotification);

    rebuildEqPresetList();
    loadBackgroundColour();
    startTimer (timerIntervalMs);
}

CompactPlayerComponent::~CompactPlayerComponent()
{
    // Both timers stop first, so that no tick arrives while the rest is taken apart.
    stopTimer();
    backgroundWriteTimer.stopTimer();

    if (auto* picker = openPicker.getComponent())
    {
        // The picker delivers its pending change and calls onClosed from its own destructor. Both
        // ties to this component are cut before the box is dismissed, because the box may delete
        // the picker after this component has gone.
        picker->removeChangeListener (this);
        picker->onClosed = nullptr;

        if (auto* box = picker->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }

    flushBackgroundColour();
}

// ImageCache keeps the decoded picture, so others asking for the same data share it rather than
// decode it again.
void CompactPlayerComponent::decodeLogo()
{
    // The console's header logo: its two parts sit where the compact header cuts them out.
    logo = juce::ImageCache::getFromMemory (BinaryData::zembrax_console_logo_png, BinaryData::zembrax_console_logo_pngSize);
}

void CompactPlayerComponent::setUpHeader()
{
    fullControlButton.setButtonText ("FULL CONTROL");
    fullControlButton.setComponentID ("header");
    fullControlButton.setTooltip ("Expand to Full Control");
    fullControlButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffffff));
    fullControlButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
    fullControlButton.onClick = [this] { if (onExpandToFull) onExpandToFull(); };

    topButton.setClickingTogglesState (true);
    topButton.setTooltip ("Keep the player window always on top");
    setTextButtonColours (topButton, juce::Colour (0xff141414), ThemePalette::green, juce::Colour (0xff888888), juce::Colour (0xff000000));
    // The button toggles before it reports the click, so this passes on the new state.
    topButton.onClick = [this] { if (onAlwaysOnTop) onAlwaysOnTop (topButton.getToggleState()); };

    setUpGlyph (minimiseButton, 4, juce::Colour (0xff9a9389), "Minimize");
    minimiseButton.onClick = [this] { if (onMinimise) onMinimise(); };

    for (auto* c : std::initializer_list<juce::Component*> { &fullControlButton, &topButton, &minimiseButton })
        addAndMakeVisible (c);
}

void CompactPlayerComponent::setUpTransport()
{
    radioButton.setComponentID ("header");
    radioButton.setTooltip ("Pick a radio station");
    setTextButtonColours (radioButton, ThemePalette::green, ThemePalette::green, ThemePalette::green, juce::Colour (0xff000000));
    radioButton.onClick = [this] { showRadioMenu(); };

    listButton.setClickingTogglesState (true);
    listButton.setTooltip ("Show / hide playlist");
    setTextButtonColours (listButton, juce::Colour (0xff1a3a1a), juce::Colour (0xffffffff), juce::Colour (0xffffffff), juce::Colour (0xff000000));
    listButton.onClick = [this]
    {
        // This only asks. showPlaylist changes in setEmbeddedPlaylist(), so if the owner embeds
        // nothing, the button drops back to its old state below.
        if (onShowPlaylist)
            onShowPlaylist (! showPlaylist);

        // The toggle shows what is embedded, not the click.
        listButton.setToggleState (showPlaylist, juce::dontSendNotification);
    };

    setUpGlyph (previousButton, 0, juce::Colour (0xffaaaaaa), "Previous / restart");
    previousButton.onClick = [this] { if (onPrevious) onPrevious(); };

    setUpGlyph (playButton, 1, juce::Colour (0xff558855), "Play / pause");
    playButton.onClick = [this] { playPausePressed(); };

    setUpGlyph (nextButton, 3, juce::Colour (0xffaaaaaa), "Next track");
    nextButton.onClick = [this] { if (onNext) onNext(); };

    rewindButton.setButtonText ("REWIND");
    rewindButton.setTooltip ("Hold for vinyl rewind");
    // One callback serves both edges: down is true on the press and false on the release.
    rewindButton.onPress = [this] (bool down)
    {
        if (down && onRewindPressed)
            onRewindPressed();
        else if (! down && onRewindReleased)
            onRewindReleased();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &radioButton, &listButton, &previousButton, &playButton,
                                                             &nextButton, &rewindButton })
        addAndMakeVisible (c);
}

void CompactPlayerComponent::setUpActions()
{
    dubButton.setClickingTogglesState (true);
    // Acts as the mouse goes down, so the effect starts with the press and not with the release.
    dubButton.setTriggeredOnMouseDown (true);
    dubButton.setTooltip ("DUB: kill mids/highs and freeze the delay. Press again to release.");
    // The button latches: one press turns the effect on and the next turns it off. Without a deck
    // panel only the button's look changes.
    dubButton.onClick = [this] { if (deckPanel != nullptr) deckPanel->setDubActive (dubButton.getToggleState()); };

    phaseButton.setButtonText ("PHASE");
    // Unlike DUB this lasts only while the button is held, and so does THROW below.
    phaseButton.onPress = [this] (bool down) { if (deckPanel != nullptr) deckPanel->setPhaseActive (down); };

    throwButton.setButtonText ("THROW");
    throwButton.onPress = [this] (bool down) { if (deckPanel != nullptr) deckPanel->setThrowActive (down); };

    sirenButton.setButtonText ("SIREN");
    sirenButton.setComponentID ("dubSiren");
    sirenButton.onPress = [this] (bool down)
    {
        // Closing the gate first makes a press while the siren sounds a new note.
        engine.siren.setGate (false);

        if (down)
            engine.siren.setGate (true);
    };

    setUpGlyph (sirenSettingsButton, 5, juce::Colour (0xffcf4418), "Siren presets & settings");
    sirenSettingsButton.onClick = [this] { if (onSirenSlotMenu) onSirenSlotMenu(); };

    for (auto* c : std::initializer_list<juce::Component*> { &dubButton, &phaseButton, &throwButton, &sirenButton,
                                                             &sirenSettingsButton })
        addAndMakeVisible (c);
}

void CompactPlayerComponent::setUpEqualiser()
{
    previousPresetButton.onClick = [this] { stepEqPreset (-1); };
    nextPresetButton.onClick = [this] { stepEqPreset (1); };

    eqButton.setClickingTogglesState (true);
    eqButton.setComponentID ("cp_eq_on");
    eqButton.setTooltip ("Enable / disable the EQ");
    setTextButtonColours (eqButton, juce::Colour (0xff0e1a0e), ThemePalette::green, ThemePalette::green, juce::Colour (0xff000000));
    eqButton.onClick = [this]
    {
        // The toggle has already flipped by the time onClick runs, so the engine receives the new
        // state.
        engine.eq.enabled.exchange (eqButton.getToggleState());

        if (onEqChanged)
            onEqChanged();

        repaint();
    };

    setTextButtonColours (sectionButton, juce::Colour (0xff1a1a1a), juce::Colour (0xffbfbfbf), juce::Colour (0xffaaaaaa), juce::Colour (0xff1a1a1a));
    sectionButton.onClick = [this] { sectionSwitchClicked(); };

    for (auto* c : std::initializer_list<juce::Component*> { &previousPresetButton, &nextPresetButton, &eqButton, &sectionButton })
        addAndMakeVisible (c);
}

void CompactPlayerComponent::setUpCrossoverAndPads()
{
    for (int i = 0; i < 4; ++i)
    {
        auto* kill = killButtons.add (new juce::TextButton (juce::String ("KILL ") + killCaptions[i]));
        kill->setClickingTogglesState (true);
        kill->setComponentID ("xover_kill_" + juce::String (i));
        kill->onClick = [this, i] { killClicked (i); };
        // Added without being shown; refreshSectionVisibility() reveals it together with the pads
        // and the link switch when the section opens.
        addChildComponent (kill);
    }

    linkSwitch.setName ("VintageSwitch");
    linkSwitch.setClickingTogglesState (true);
    linkSwitch.setTooltip ("Link crossover kills in pairs: SUB+BASS and MID+HI");
    addChildComponent (linkSwitch);

    for (int i = 0; i < SamplePadEngine::numPads; ++i)
    {
        auto* pad = padButtons.add (new PadButton());
        pad->padIndex = i;
        // Pad 0 is "A", pad 1 is "B" and so on.
        pad->setButtonText (juce::String::charToString ((juce::juce_wchar) ('A' + i)));
        pad->setComponentID ("preset_screen");
        pad->setTooltip (juce::String ("Sample pad: click to trigger the sample. ")
                         + "Right-click or Ctrl+click to load, clear or set volume.");
        pad->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff3cb43c));
        pad->setColour (juce::TextButton::textColourOnId, ThemePalette::green);
        pad->setWantsKeyboardFocus (false);
        // Refusing focus alone would let a click hand it to a parent; this line keeps the click
        // from moving the keyboard focus at all.
        pad->setMouseClickGrabsKeyboardFocus (false);
        pad->onClick = [this, i] { padClicked (i); };
        pad->onRightClick = [this] (int p) { showPadMenu (p); };
        addChildComponent (pad);
    }
}

//==================================================================================================
int CompactPlayerComponent::heightFor (bool crossoverAndPads, bool playlist) noexcept
{
    // The sections add up independently, so either can be open without the other; with both closed
    // the height is baseHeight.
    return baseHeight + (crossoverAndPads ? crossoverSectionHeight : 0) + (playlist ? playlistSectionHeight : 0);
}

// Embeds a playlist panel, or takes the present one out when given null. The panel is not owned:
// removing it only detaches it. Passing the same panel again skips the detaching and just
// refreshes the state.
void CompactPlayerComponent::setEmbeddedPlaylist (PlaylistPanel* panel)
{
    if (embeddedPlaylist != nullptr && embeddedPlaylist != panel)
    {
        // The outgoing panel leaves compact mode before it is detached, so it can be shown
        // elsewhere in its normal form.
        embeddedPlaylist->setCompactMode (false);
        removeChildComponent (embeddedPlaylist);
    }

    embeddedPlaylist = panel;

    if (panel != nullptr)
    {
        panel->setCompactMode (true);
        panel->setVisible (true);
        addAndMakeVisible (panel);
    }

    // Updated before the owner is asked for a height, so whatever it reads back during the call is
    // already current.
    showPlaylist = panel != nullptr;
    listButton.setToggleState (showPlaylist, juce::dontSendNotification);

    if (onRequestHeight)
        onRequestHeight (requiredHeight());

    // JUCE calls resized() only when the size really changes, so a swap of panels at the same
    // height would leave the new one without bounds.
    resized();
    repaint();
}

void CompactPlayerComponent::refreshSectionVisibility()
{
    for (auto* kill : killButtons)
        kill->setVisible (showCrossoverAndPads);

    for (auto* pad : padButtons)
        pad->setVisible (showCrossoverAndPads);

    linkSwitch.setVisible (showCrossoverAndPads);

    previousPresetButton.setVisible (true);
    nextPresetButton.setVisible (true);
    eqButton.setVisible (true);
    // Read back from the engine, because applying a preset can switch the equaliser on without
    // this button.
    eqButton.setToggleState (engine.eq.enabled.load(), juce::dontSendNotification);
}

void CompactPlayerComponent::sectionSwitchClicked()
{
    showCrossoverAndPads = ! showCrossoverAndPads;
    sectionButton.setToggleState (showCrossoverAndPads, juce::dontSendNotification);
    refreshSectionVisibility();

    // With a callback set, the new layout comes from the owner resizing this component. Without
    // one, nothing else would trigger it.
    if (onRequestHeight)
        onRequestHeight (requiredHeight());
    else
        resized();

    repaint();
}

//==================================================================================================
void CompactPlayerComponent::resized()
{
    // Widths further down are held at 0 or more, so a very narrow window gives empty boxes and not
    // negative ones.
    const auto width = getWidth();

    // Header: the window buttons right-aligned, 6 px apart.
    {
        // Slices are cut from the right, so the order of the calls is the order from the right
        // edge. At a width of 400, minimise spans 375 to 397, the top button 341 to 369 and full
        // control 217 to 335.
        auto header = juce::Rectangle<int> (0, 0, width, 32).withTrimmedRight (3);
        minimiseButton.setBounds (header.removeFromRight (22).withSizeKeepingCentre (22, 24));
        header.removeFromRight (6);
        topButton.setBounds (header.removeFromRight (28).withSizeKeepingCentre (28, 18));
        header.removeFromRight (6);
        fullControlButton.setBounds (header.removeFromRight (118).withSizeKeepingCentre (118, 18));
    }

    screenArea = { 10, 38, juce::jmax (0, width - 54), 84 };
    levelMeterArea = { width - 36, 43, 22, 76 };

    // Transport row.
    {
        auto row = juce::Rectangle<int> (10, 133, juce::jmax (0, width - 20), 26);
        const auto place = [&row] (juce::Component& c, int w, int gapAfter)
        {
            c.setBounds (row.removeFromLeft (w));
            row.removeFromLeft (gapAfter);
        };

        place (radioButton, 48, 4);
        place (listButton, 38, 4);
        place (previousButton, 28, 3);
        place (playButton, 44, 3);
        place (nextButton, 28, 4);
        place (rewindButton, 62, 6);
        // The scope takes what the buttons leave. They and their gaps use 272 px, so at a width of
        // 400 the 380 px row leaves 108.
        sirenScopeArea = row;
    }

    volumeLabelArea = { 10, 166, 54, 18 };
    volumeBarArea = { 70, 170, juce::jmax (0, width - 80), 10 };

    // Performance actions, four equal buttons 7 px apart.
    {
        // 20 is the two side margins and 21 the three gaps. A width of 400 gives 359 / 4 = 89 px
        // each, and the division leaves up to 3 px spare on the right.
        const auto w = juce::jmax (0, (width - 20 - 21) / 4);
        auto x = 10;

        for (auto* b : std::initializer_list<juce::Component*> { &dubButton, &phaseButton, &throwButton, &sirenButton })
        {
            b->setBounds (x, 188, w, 24);
            x += w + 7;
        }
    }

    eqButton.setBounds (10, 217, 40, 20);
    presetDisplayArea = { 56, 216, juce::jmax (0, width - 132), 22 };
    previousPresetButton.setBounds (width - 70, 217, 24, 20);
    nextPresetButton.setBounds (width - 44, 217, 24, 20);

    sirenSettingsButton.setBounds (width - 34, 249, 24, 20);
    {
        // As wide as its caption needs, but never so wide that it reaches the siren settings
        // button.
        const auto w = juce::jmax (0, juce::jmin (captionButtonWidth (sectionButton.getButtonText(), 26), width - 61));
        // Centred between the left margin and a point 5 px before the settings button, not in the
        // whole window.
        const auto centre = (10 + width - 39) / 2;
        sectionButton.setBounds (centre - w / 2, 246, w, 26);
    }

    crossoverSectionTop = baseHeight;
    // With the crossover section closed the playlist moves up into its place.
    playlistSectionTop = showCrossoverAndPads ? baseHeight + crossoverSectionHeight : baseHeight;

    {
        // Three gaps of 6 px between four buttons; the pads below have seven gaps of 4 px between
        // eight. At a width of 400 that makes 90 px and 44 px.
        const auto w = juce::jmax (0, (width - 20 - 18) / 4);
        for (int i = 0; i < killButtons.size(); ++i)
            killButtons[i]->setBounds (10 + i * (w + 6), crossoverSectionTop + 14, w, 24);

        linkSwitch.setBounds ((width - 120) / 2 + 58, crossoverSectionTop + 46, 62, 18);

        const auto padWidth = juce::jmax (0, (width - 20 - 28) / 8);
        for (int i = 0; i < padButtons.size(); ++i)
            padButtons[i]->setBounds (10 + i * (padWidth + 4), crossoverSectionTop + 85, padWidth, 26);
    }

    if (embeddedPlaylist != nullptr)
        embeddedPlaylist->setBounds (4, playlistSectionTop + 4, juce::jmax (0, width - 8), 232);
}

//==================================================================================================
double CompactPlayerComponent::now() const
{
    // The default counts milliseconds, so an assigned clock has to use the same unit.
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

bool CompactPlayerComponent::isDeck1Playing() const
{
    const auto& deck = engine.deck1Player;
    // A running transport is not enough: a deck marked paused or stopped counts as not playing.
    return deck.transport.isPlaying() && ! deck.paused && ! deck.stopped;
}

bool CompactPlayerComponent::inRadioMode() const
{
    // When the callback is set it decides alone, and the engine's flag is not consulted.
    return isRadioMode ? isRadioMode() : engine.radioActive.load();
}

// Checks only the visible flags from here up to the top parent. JUCE's isShowing() would also be
// false for a minimised window.
bool CompactPlayerComponent::isVisibleInConsole() const
{
    // Hidden in full mode; a minimised window still counts as showing the player.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    return true;
}

// Has three outcomes: leave the radio and play, start a deck that is not playing, or stop a
// playing one. The stop is a fade, or a tape-style brake when vinylStopMode is on.
void CompactPlayerComponent::playPausePressed()
{
    auto& deck = engine.deck1Player;

    if (inRadioMode())
    {
        // As the deck strip's PLAY: leave the radio, then play the deck.
        if (onRadioStop)
            onRadioStop();

        // The radio may still be on if no callback is set or the owner kept it; the deck must not
        // start underneath it.
        if (! inRadioMode())
            deck.startPlayback();

        return;
    }

    if (deck.paused || deck.stopped || ! deck.transport.isPlaying())
    {
        deck.startPlayback();
    }
    else if (! engine.vinylStopMode.load())
    {
        deck.stopWithFade();
    }
    else
    {
        // The brake that a load after a brake starts, with nothing to load when it ends.
        engine.deck1BrakeCountdown = 0;
        engine.deck1Stopping.exchange (true);
        engine.deck1TapeStop.stopping.exchange (true);
        // Cleared so that a speed-up still in progress does not stay flagged beside the brake.
        engine.deck1TapeStop.starting.exchange (false);
        // Keeps the present speed but lifts it to at least 0.01, so the brake never begins from
        // zero: 1.0 stays 1.0, and 0 becomes 0.01.
        engine.deck1TapeStop.speed.store (juce::jmax (0.01, engine.deck1TapeStop.speed.load()));
        engine.deck1FinishBrake.exchange (true);
    }
}

// Takes the button's state after the click. With the link on, band ^ 1 finds the partner by
// flipping the lowest bit: 0 and 1 pair up, as do 2 and 3. The partner is given the same state,
// not toggled, so a pair that differed comes back into step.
void CompactPlayerComponent::killClicked (int band)
{
    if (! juce::isPositiveAndBelow (band, killButtons.size()))
        return;

    const auto killed = killButtons[band]->getToggleState();
    engine.crossover.bandKill[(size_t) band].exchange (killed);

    // SUB+BASS and MID+HI; the partner's button follows at the next tick.
    if (linkSwitch.getToggleState())
        engine.crossover.bandKill[(size_t) (band ^ 1)].exchange (killed);
}

void CompactPlayerComponent::padClicked (int pad)
{
    // An empty pad ignores the click.
    if (juce::isPositiveAndBelow (pad, SamplePadEngine::numPads) && engine.pads.slots[(size_t) pad].loaded.load())
        engine.pads.triggerPad (pad);
}

//==================================================================================================
void CompactPlayerComponent::mouseDown (const juce::MouseEvent& e)
{
    // Right clicks are handled first, so the background menu opens even over the bars and the
    // preset display.
    if (e.mods.isRightButtonDown())
    {
        showBackgroundMenu();
        return;
    }

    const auto p = e.getPosition();

    if (presetDisplayArea.contains (p))
    {
        showEqPresetMenu();
    }
    else if (seekBarArea.contains (p))
    {
        // The flag keeps the drag going after the pointer leaves the bar; mouseDrag() no longer
        // tests the area.
        seekDragging = true;
        seekFromMouse (p.x);
    }
    else if (volumeBarArea.expanded (0, 6).contains (p))
    {
        // The bar is only 10 px high, so the press is accepted up to 6 px above or below it.
        volumeDragging = true;
        setVolumeFromMouse (p.x);
    }
}

void CompactPlayerComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (seekDragging)
        seekFromMouse (e.x);

    if (volumeDragging)
        setVolumeFromMouse (e.x);
}

void CompactPlayerComponent::mouseUp (const juce::MouseEvent& e)
{
    // The release point counts as a last move. Both flags are then cleared, whichever drag was
    // running.
    if (seekDragging)
        seekFromMouse (e.x);

    seekDragging = false;
    volumeDragging = false;
}

void CompactPlayerComponent::seekFromMouse (int x)
{
    // The radio has no position; the hidden file must not move under it.
    if (inRadioMode() || seekBarArea.getWidth() < 1)
        return;

    // For a bar starting at x = 20 and 200 px wide, x = 70 gives 0.25. Points beyond either end
    // are held at 0 or 1.
    const auto fraction = juce::jlimit (0.0f, 1.0f, (float) (x - seekBarArea.getX()) / (float) seekBarArea.getWidth());
    const auto length = engine.deck1Player.getLengthInSeconds();

    // Without a known length there is no position to work out, so deck and display stay as they
    // are.
    if (length > 0.0)
    {
        engine.deck1Player.setPosition (fraction * length);
        // Set at once, so the repaint requested below already shows the new position.
        progress = fraction;
        repaint (screenArea.expanded (2));
    }
}

void CompactPlayerComponent::setVolumeFromMouse (int x)
{
    if (volumeBarArea.getWidth() < 1)
        return;

    const auto fraction = juce::jlimit (0.0f, 1.0f, (float) (x - volumeBarArea.getX()) / (float) volumeBarArea.getWidth());
    // The fraction is the gain itself: the far left is silence and the far right is 1.0, with a
    // linear scale between.
    engine.masterGain.store (fraction);
    repaint (volumeLabelArea);
    repaint (volumeBarArea.expanded (3));
}

//==================================================================================================
bool CompactPlayerComponent::isInterestedInFileDrag (const juce::StringArray& offered)
{
    // The offered names are filtered before their extensions are looked at. One audio file among
    // the rest is enough to accept the drag.
    const auto files = OutsideText::strictOnly (offered);

    return std::any_of (files.begin(), files.end(), AudioFormats::hasAudioFileExtension);
}

void CompactPlayerComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragHover = true;
    lastDragActivityMs = now();
    repaint (screenArea.expanded (3));
}

void CompactPlayerComponent::fileDragMove (const juce::StringArray&, int, int)
{
    fileDragHover = true;
    // Each move renews the time, so its age tells how long the drag has been quiet.
    lastDragActivityMs = now();
}

void CompactPlayerComponent::fileDragExit (const juce::StringArray&)
{
    fileDragHover = false;
    repaint (screenArea.expanded (3));
}

void CompactPlayerComponent::filesDropped (const juce::StringArray& offered, int x, int y)
{
    const auto files = OutsideText::strictOnly (offered);

    // Cleared before the callback runs, since no exit event is relied on after a drop.
    fileDragHover = false;

    // The filtered list goes on whole, not narrowed to audio files, so the receiver has to cope
    // with other kinds.
    if (onFilesDropped)
        onFilesDropped (files, x, y);

    repaint();
}
