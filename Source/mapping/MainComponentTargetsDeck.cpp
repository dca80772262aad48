/*
 * Makes the table rows for one deck, with the same code serving both. The deck index picks a set
 * of pointers to the strip and engine objects, and each row's setter and getter keep their own
 * copy of that set. Some setters write the engine and then update the strip, while others move the
 * strip's control and leave the rest to its handler. Getters read whichever side is up to date as
 * soon as the setter returns, so that relative steps start from the right value. The strips and
 * the engine must outlive the rows.
 */
#include "app/MainComponent.h"

#include "mapping/TargetPatterns.h"
#include "panels/deck/PlayerPanel.h"

#include <cmath>

using namespace TargetPatterns;

namespace
{
    /** One deck's strip and engine objects; the deck-2 rows are the deck-1 rows with these swapped. */
    struct Deck
    {
        // All of these are borrowed pointers. The struct is copied into each row's callbacks,
        // which is cheap, but nothing here keeps the objects alive.
        PlayerPanel* strip;
        AudioFilePlayer* player;
        SpinBack* spinBack;
        DeckFilter* filter;
        DeckPhaser* phaser;
        // The send switches and levels belong to the shared delay and reverb, which hold one pair
        // for each deck.
        std::atomic<bool>* echoSend;
        std::atomic<float>* echoLevel;
        std::atomic<bool>* reverbSend;
        std::atomic<float>* reverbLevel;
    };

    // Half of the 24 dB span used below: position 0 is -12 dB, 0.5 is 0 dB and 1 is +12 dB.
    constexpr float trimRangeDb = 12.0f;

    float trimGainFor (float x)
    {
        const auto db = 24.0f * x - trimRangeDb;
        // x = 0.75 gives 6 dB and a gain of about 2.0. The top position gives about 3.98, so the
        // limit of 4 acts only on values above 1. The zero branch is reached only by positions far
        // below 0.
        return db <= -100.0f ? 0.0f : juce::jlimit (0.0f, 4.0f, std::pow (10.0f, db / 20.0f));
    }

    float trimPosition (float trim)
    {
        // The inverse of trimGainFor: a gain of 1 is 0 dB and reads 0.5. A gain of nearly zero is
        // taken as the bottom of the range, since its logarithm would run to minus infinity.
        const auto db = trim < 0.0001f ? -trimRangeDb : juce::jmax (20.0f * std::log10 (trim), -100.0f);
        return (db + trimRangeDb) / 24.0f;
    }
}

void MainComponent::addDeckTargets (TargetTable& rows, int deckIndex)
{
    const auto first = deckIndex == 0;
    // Index 0 selects deck 1 and any other value selects deck 2. The entries must stay in the
    // order of the struct's members: the two switches share one type and so do the two levels, so
    // a swapped pair would still compile.
    const Deck d { first ? deck1Panel.get() : deck2Panel.get(),
                   first ? &engine.deck1Player : &engine.deck2Player,
                   first ? &engine.deck1SpinBack : &engine.deck2SpinBack,
                   first ? &engine.deck1Filter : &engine.deck2Filter,
                   first ? &engine.deck1Phaser : &engine.deck2Phaser,
                   first ? &engine.delay.send1 : &engine.delay.send2,
                   first ? &engine.delay.send1Level : &engine.delay.send2Level,
                   first ? &engine.reverb.send1 : &engine.reverb.send2,
                   first ? &engine.reverb.sendLevel1 : &engine.reverb.sendLevel2 };

    const juce::String prefix = first ? "d1_" : "d2_";
    const juce::String deckName = first ? "Deck 1 " : "Deck 2 ";
    // Adds the deck's prefix to the id and its name to the label, then lets the given kind build
    // the target: "vol" becomes d1_vol, labelled "Deck 1 Volume". It captures by reference, which
    // is fine because it is used only during this call; the callbacks it stores capture by value.
    const auto row = [&] (const char* suffix, const char* name, MidiTarget (*kind) (juce::String, std::function<void (float)>,
                                                                                      std::function<float()>),
                          std::function<void (float)> set, std::function<float()> get)
    {
        rows[prefix + suffix] = kind (deckName + name, std::move (set), std::move (get));
    };

    // The knob's handler sets the gain only when it runs, later: reading the knob keeps relative
    // steps and soft takeover on the value just sent.
    row ("vol", "Volume", continuous,
         [d] (float x) { d.strip->volumeSlider.setValue (x, juce::sendNotificationAsync); },
         [d] { return unit ((float) d.strip->volumeSlider.getValue()); });

    row ("trim", "Trim", continuous,
         [d] (float x)
         {
             // The player gets a gain while the knob is set in decibels, from -12 to +12. The gain
             // is stored directly, so the getter can read it back before the knob's listeners have
             // run.
             d.player->trim = trimGainFor (x);
             d.strip->trimKnob->getSlider().setValue (24.0 * x - trimRangeDb, juce::sendNotificationAsync);
         },
         [d] { return trimPosition (d.player->trim.load()); });

    row ("playstop", "Play/Stop", button,
         [this, d, deckIndex] (float x)
         {
             // Play and stop act only on a change. A repeated "on" while the deck plays, or "off"
             // while it is stopped, falls through both branches.
             const auto playing = d.player->isPlaying();

             if (isOn (x) && ! playing)
             {
                 // The strip's own PLAY leaves radio mode and keeps the other deck on air while a
                 // cue routes a deck to the headphones; a controller's PLAY must do the same.
                 if (d.strip->onPlay != nullptr)
                     d.strip->onPlay();
                 else if (deckIndex == 0)
                     engine.playDeck1();
                 else
                     engine.playDeck2();
             }
             else if (! isOn (x) && playing)
             {
                 // The vinyl setting decides how the deck stops: a brake that winds down, or a
                 // short fade.
                 if (vinylStopMode)
                     brakeStopDeck (deckIndex);
                 else
                     d.player->stopWithFade();
             }
         },
         [d] { return fromFlag (d.player->isPlaying()); });

    // The knob runs from -1 to 1, so x = 0.25 sets -0.5 and x = 0.5 the centre. The notification
    // is synchronous, so the knob's handler has run by the time the setter returns.
    row ("filter", "Filter Cutoff", continuous,
         [d] (float x) { d.strip->filterKnob->getSlider().setValue (2.0 * x - 1.0, juce::sendNotificationSync); },
         [d] { return (float) (d.strip->filterKnob->getSlider().getValue() + 1.0) * 0.5f; });

    // x covers a Q of 0.1 to 10.0. The getter reads the filter's target and not the knob, so where
    // the filter's own limits cut in it reports the limited value.
    row ("filter_q", "Filter Q", continuous,
         [d] (float x)
         {
             // The filter gets the limited Q at once; the knob keeps its own range.
             d.filter->setResonance (juce::jlimit (DeckFilter::minQ, DeckFilter::maxQ, 9.9f * x + 0.1f));
             d.strip->filterQKnob->getSlider().setValue (9.9 * x + 0.1, juce::sendNotificationAsync);
         },
         [d] { return (d.filter->targetQ.load() - 0.1f) / 9.9f; });

    // The button itself holds the state: the setter moves it only when it differs, and the getter
    // reads it back. STEP, the LP and HP locks and the cue work the same way.
    row ("filter_on", "Filter On/Off", button,
         [d] (float x) { setWhenDifferent (d.strip->filterOnButton, isOn (x)); },
         [d] { return stateOf (d.strip->filterOnButton); });

    row ("filter_step", "Filter STEP", button,
         [d] (float x) { setWhenDifferent (d.strip->filterStepButton, isOn (x)); },
         [d] { return stateOf (d.strip->filterStepButton); });

    // The engine level is stored at once and the knob follows with a later notification, so the
    // getter reads the stored level.
    row ("delay_send", "Delay Level", continuous,
         [d] (float x)
         {
             d.echoLevel->store (unit (x));
             d.strip->delaySendKnob->getSlider().setValue (x, juce::sendNotificationAsync);
         },
         [d] { return d.echoLevel->load(); });

    row ("reverb_send", "Reverb Level", continuous,
         [d] (float x)
         {
             d.reverbLevel->store (unit (x));
             d.strip->reverbSendKnob->getSlider().setValue (x, juce::sendNotificationAsync);
         },
         [d] { return d.reverbLevel->load(); });

    row ("delay_on", "Delay Send On/Off", button,
         [d] (float x)
         {
             // Here the engine's flag holds the state and the strip's button only reflects it, the
             // reverse of the filter switches.
             d.echoSend->store (isOn (x));
             mirror (d.strip->delaySendButton, isOn (x));
         },
         [d] { return fromFlag (d.echoSend->load()); });

    row ("reverb_on", "Reverb Send On/Off", button,
         [d] (float x)
         {
             d.reverbSend->store (isOn (x));
             mirror (d.strip->reverbSendButton, isOn (x));
         },
         [d] { return fromFlag (d.reverbSend->load()); });

    // Setting goes through the strip but reading goes to the spin-back itself, so the row reports
    // "on" for as long as the effect is active, whoever started it.
    row ("rewind", "Rewind", momentary,
         [d] (float x) { d.strip->setRewindHeld (isOn (x)); },
         [d] { return fromFlag (d.spinBack->active.load() != 0); });

    // Always brakes, whatever the vinyl setting says; that setting only affects the stop in the
    // playstop row.
    row ("tape_stop", "Vinyl Stop", button,
         onPress ([this, deckIndex] { brakeStopDeck (deckIndex); }),
         alwaysOff);

    row ("filter_lp", "Filter LP Lock", button,
         [d] (float x) { setWhenDifferent (d.strip->filterLowPassButton, isOn (x)); },
         [d] { return stateOf (d.strip->filterLowPassButton); });

    row ("filter_hp", "Filter HP Lock", button,
         [d] (float x) { setWhenDifferent (d.strip->filterHighPassButton, isOn (x)); },
         [d] { return stateOf (d.strip->filterHighPassButton); });

    row ("cue", "Cue", button,
         [d] (float x) { setWhenDifferent (d.strip->cueButton, isOn (x)); },
         [d] { return stateOf (d.strip->cueButton); });

    // Runs the button's click handler directly, so a press does just what a click does. The check
    // covers a handler that has not been assigned, because calling an empty one throws.
    row ("restart", "Restart", momentary,
         onPress ([d] { if (d.strip->restartButton.onClick) d.strip->restartButton.onClick(); }),
         alwaysOff);

    row ("next", "Next Track", momentary,
         onPress ([d] { if (d.strip->nextButton.onClick) d.strip->nextButton.onClick(); }),
         alwaysOff);

    row ("phaser", "Phaser On/Off", button,
         [d] (float x)
         {
             // Neither side is left to tell the other: the phaser is switched first, and then the
             // strip is told to show it.
             d.phaser->setEnabled (isOn (x));
             d.strip->setPhaserOn (isOn (x));
         },
         [d] { return fromFlag (d.phaser->isEnabled()); });

    // The knob covers 0.1 to 3.0, so x = 0.5 sets 1.55. The setter moves the knob but the getter
    // asks the phaser, which is why the knob's handler is run synchronously.
    row ("phaser_rate", "Phaser Rate", continuous,
         [d] (float x) { d.strip->phaserRateKnob->getSlider().setValue (2.9 * x + 0.1, juce::sendNotificationSync); },
         [d] { return positionIn (0.1f, 3.0f, d.phaser->getRate()); });

    // Dub, throw and phase go through the strip's own methods and are read back from its buttons.
    // Dub is a switch, while the other two are momentary and take their release as "off".
    row ("dub", "DUB IT", button,
         [d] (float x) { d.strip->setDubActive (isOn (x)); },
         [d] { return stateOf (d.strip->dubButton); });

    row ("throw", "Throw", momentary,
         [d] (float x) { d.strip->setThrowActive (isOn (x)); },
         [d] { return stateOf (d.strip->throwButton); });

    row ("phase", "Phase (momentary)", momentary,
         [d] (float x) { d.strip->setPhaseActive (isOn (x)); },
         [d] { return stateOf (d.strip->phaseButton); });

    // The slider runs from speeding up (left) to slowing down (right); the strip plays its negation.
    row ("pitch", "Pitch/Tempo", continuous,
         [d] (float x) { d.strip->pitchSlider.setValue (36.0 * x - 18.0, juce::sendNotificationSync); },
         [d] { return unit ((18.0f - d.player->pitchPercent.load()) / 36.0f); });

    // Without a loaded file the request is dropped, not remembered for the next file, and the row
    // reads "off".
    row ("loop", "Loop", button,
         [d] (float x)
         {
             if (d.player->loaded.load())
                 d.player->setLooping (isOn (x));
         },
         [d] { return fromFlag (d.player->loaded.load() && d.player->isLooping()); });
}
