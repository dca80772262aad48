/*
 * Carries deck, siren and sample pad actions into the engine and keeps the other views in step.
 * Delay changes are stored in the engine first, and the controls that did not cause them are then
 * refreshed. Siren slots are loaded through the siren panel before the engine's gate is cycled to
 * sound them. Slot and pad numbers are range checked here before they are used.
 */
#include "app/MainComponent.h"

#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/PanelKnobs.h"
#include "panels/siren/SirenPanel.h"

namespace
{
    constexpr float minDelayMs = 1.0f, maxDelayMs = 2000.0f;
    constexpr int emptyFirstSlotPreset = 1, emptyOtherSlotPreset = 2;
}

// Compares addresses, so a strip that is not deck 1's gives deck 1's strip.
PlayerPanel& MainComponent::otherStripOf (const PlayerPanel& strip) const
{
    return &strip == deck1Panel.get() ? *deck2Panel : *deck1Panel;
}

//==================================================================================================
void MainComponent::selectDeck (int deck)
{
    // Any deck number other than 0 selects the second deck, so exactly one strip ends up selected.
    activeDeck = deck == 0 ? 0 : 1;
    deck1Panel->setSelected (activeDeck == 0);
    deck2Panel->setSelected (activeDeck == 1);
}

void MainComponent::deckDelayTimeChanged (const PlayerPanel& source, float ms)
{
    // A request for 2500 ms is stored as 2000 and one for 0.2 ms as 1. updateDelaySamples takes no
    // argument, so the time has to be stored before it is called.
    engine.delay.delayMs.exchange (juce::jlimit (minDelayMs, maxDelayMs, ms));
    engine.delay.updateDelaySamples();

    otherStripOf (source).refreshDelayKnob();

    // In SYNC mode the echo panel's TIME knob shows the note division, which did not change.
    if (delayPanel != nullptr && ! delayPanel->syncOn)
        PanelKnobs::setSilently (*delayPanel->timeKnob, engine.delay.delayMs.load());
}

// The source strip is skipped because it already shows the new value. A null source, for a change
// that came from neither strip, refreshes both.
void MainComponent::deckDelayFeedbackChanged (const PlayerPanel* source, float feedback)
{
    engine.delay.setFeedback (feedback);

    for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
        if (strip != source)
            strip->refreshDelayKnob();

    // Reads the value back from the engine, so the knob shows what was stored rather than what was
    // asked for.
    if (delayPanel != nullptr)
        PanelKnobs::setSilently (*delayPanel->feedbackKnob, engine.delay.feedback.load());
}

// Switching a deck's cue on switches the other one off, in the engine and on its button. Switching
// it off leaves the other deck alone.
void MainComponent::deckCueToggled (int deck, bool on)
{
    auto& own = deck == 0 ? engine.cueDeck1 : engine.cueDeck2;
    auto& other = deck == 0 ? engine.cueDeck2 : engine.cueDeck1;

    own.exchange (on);

    if (on)
    {
        other.exchange (false);
        stripOf (deck == 0 ? 1 : 0).cueButton.setToggleState (false, juce::dontSendNotification);
    }
}

void MainComponent::deckPlayPressed (int deck)
{
    // While a cue routes a deck to the headphones, the other deck keeps playing on air.
    const auto cueRouted = engine.cueMode.load() != 0 && (engine.cueDeck1.load() || engine.cueDeck2.load());

    if (cueRouted)
        (deck == 0 ? engine.deck1Player : engine.deck2Player).startPlayback();
    else if (deck == 0)
        engine.playDeck1();
    else
        engine.playDeck2();
}

void MainComponent::playNextFromPlaylist()
{
    // Both taken before anything changes: the starts and stops below would change the answers.
    const auto deck1Playing = isDeckPlaying (0);
    const auto deck2Playing = isDeckPlaying (1);

    // With only deck 1 playing, deck 2 starts before deck 1 stops; with only deck 2 playing, deck
    // 1 starts and deck 2 stops at the end. With both silent, deck 1 starts and nothing is
    // stopped.
    if (deck1Playing)
    {
        if (! deck2Playing)
            engine.deck2Player.startPlayback();

        stopDeck (0);
    }
    else
    {
        engine.deck1Player.startPlayback();
    }

    if (deck2Playing)
        stopDeck (1);
}

// The rewinding flag and the player's hold are raised before the spin-back starts, so it does not
// begin on a player that is still running free.
void MainComponent::startDeckRewind (int deck)
{
    const auto isDeck1 = deck == 0;
    (isDeck1 ? engine.deck1Rewinding : engine.deck2Rewinding).exchange (true);
    (isDeck1 ? engine.deck1Player : engine.deck2Player).hold.exchange (true);
    (isDeck1 ? engine.deck1SpinBack : engine.deck2SpinBack).start();
}

// Only tells the spin-back that it was let go; the rewinding flag and the hold are not cleared
// here.
void MainComponent::releaseDeckRewind (int deck)
{
    (deck == 0 ? engine.deck1SpinBack : engine.deck2SpinBack).released.exchange (true);
}

void MainComponent::rewindActiveDeck()
{
    // Goes by what is playing, not by activeDeck: deck 2 is rewound only when it plays alone, and
    // deck 1 in the other three cases.
    startDeckRewind (isDeckPlaying (0) || ! isDeckPlaying (1) ? 0 : 1);
}

//==================================================================================================
void MainComponent::loadSirenSlot (int slot, bool force)
{
    // Force matters only for a filled slot. An empty slot 0 gets factory preset 1, and the other
    // empty slots get preset 2.
    if (sirenPanel == nullptr || ! juce::isPositiveAndBelow (slot, PlayerPanel::numSirenSlots))
        return;

    // An empty slot would recall nothing and leave the siren on whatever played last.
    if (sirenPanel->slots[(size_t) slot].filled)
        sirenPanel->recallSlot (slot, force);
    else
        sirenPanel->applyFactoryPreset (slot == 0 ? emptyFirstSlotPreset : emptyOtherSlotPreset);
}

void MainComponent::playSirenSlot (int slot)
{
    if (sirenPanel == nullptr || ! juce::isPositiveAndBelow (slot, PlayerPanel::numSirenSlots))
        return;

    loadSirenSlot (slot, false);
    retriggerSiren();
}

void MainComponent::retriggerSiren()
{
    // Closing the gate first gives a fresh opening even if it was already open. It is left open at
    // the end, so the caller has to see to closing it, as closeSirenGate does.
    engine.siren.setGate (false);
    engine.siren.retrigger();
    engine.siren.setGate (true);
}

void MainComponent::closeSirenGate()
{
    engine.siren.setGate (false);
}

void MainComponent::startAutomaticSiren()
{
    auto& random = juce::Random::getSystemRandom();
    auto slot = random.nextInt (PlayerPanel::numSirenSlots);

    // Draws again until the slot differs from the last automatic one, which needs at least two
    // slots to come to an end. playSirenSlot does not touch lastAutoSirenSlot, so slots played by
    // hand do not count.
    while (slot == lastAutoSirenSlot)
        slot = random.nextInt (PlayerPanel::numSirenSlots);

    lastAutoSirenSlot = slot;
    playSirenSlot (slot);
}

//==================================================================================================
void MainComponent::triggerPad (int pad)
{
    if (juce::isPositiveAndBelow (pad, SamplePadEngine::numPads))
        engine.pads.triggerPad (pad);
}

void MainComponent::refreshPadViews()
{
    deck1Panel->refreshPadLabels();
    deck2Panel->refreshPadLabels();

    if (samplePadPanel != nullptr)
        samplePadPanel->refreshPadLabels();
}
