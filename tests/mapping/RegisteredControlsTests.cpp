#include "app/ConsoleSessionTestSupport.h"

#include "app/AudioMenus.h"
#include "lookandfeel/KnobComponent.h"
#include "mapping/MappingTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/MasterLimiterPanel.h"
#include "panels/siren/MiniDelayControls.h"
#include "panels/siren/SirenPanel.h"
#include "panels/siren/SirenTables.h"
#include "persistence/SessionFile.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>

// A control shows what plays when handing its parameter the engine's own value moves nothing:
// every registered setter maps the normalised value onto its control, and every getter maps the
// engine back. The walk hands each id its getter's value and watches every control of the
// console, every getter and the engine's whole session document. Where a getter reads its own
// button, that comparison would hold the button against itself: for those the walk reads what
// plays from its own table, and every button of a registered id is held against it.
namespace
{
    /** What one control shows: a slider's value, a button's light, a combo box's choice. */
    struct Shown
    {
        double number = 0.0;
        juce::String text;

        bool operator== (const Shown& other) const
        {
            return text == other.text && std::abs (number - other.number) <= 1.0e-4 * juce::jmax (1.0, std::abs (number));
        }

        juce::String describe() const { return text.isNotEmpty() ? text : juce::String (number); }
    };

    /** Numbers compare within the rounding of a value handed to its control and back. */
    bool sameNumberOrText (const juce::String& a, const juce::String& b)
    {
        if (a == b)
            return true;

        const auto numeric = [] (const juce::String& t) { return t.isNotEmpty() && t.containsOnly ("0123456789.-e"); };
        if (! numeric (a) || ! numeric (b))
            return false;

        const auto x = a.getDoubleValue(), y = b.getDoubleValue();
        return std::abs (x - y) <= 1.0e-4 * juce::jmax (1.0, std::abs (x), std::abs (y));
    }

    /** The first attribute, by its element's path, where two documents differ; empty when they agree. */
    juce::String firstDifference (const juce::XmlElement& a, const juce::XmlElement& b, const juce::String& path)
    {
        const auto here = path + "/" + a.getTagName();

        if (a.getTagName() != b.getTagName() || a.getNumAttributes() != b.getNumAttributes()
            || a.getNumChildElements() != b.getNumChildElements())
            return here;

        for (int i = 0; i < a.getNumAttributes(); ++i)
        {
            const auto name = a.getAttributeName (i);
            if (! sameNumberOrText (a.getAttributeValue (i), b.getStringAttribute (name)))
                return here + "." + name + " " + a.getAttributeValue (i) + " -> " + b.getStringAttribute (name);
        }

        for (int i = 0; i < a.getNumChildElements(); ++i)
            if (auto d = firstDifference (*a.getChildElement (i), *b.getChildElement (i), here); d.isNotEmpty())
                return d;

        return {};
    }

    juce::String kindOf (const juce::Component& c)
    {
        if (dynamic_cast<const juce::Slider*> (&c) != nullptr)    return "slider";
        if (dynamic_cast<const juce::ComboBox*> (&c) != nullptr)  return "selector";
        if (auto* b = dynamic_cast<const juce::Button*> (&c))     return "button \"" + b->getButtonText() + "\"";
        return "control";
    }
}

class RegisteredControlsTest : public ConsoleSessionTest
{
protected:
    void SetUp() override
    {
        ConsoleSessionTest::SetUp();
        console->engine.prepareToPlay (512, 48000.0);

        // Off the desktop: the walk repaints nothing, and thousands of repaints would be its
        // whole time. Every control still lives, is laid out and runs its timers.
        console->setBounds (0, 0, 1440, 800);

        // The start-up steps (focus, MIDI devices) and the strips' deferred looks are behind us.
        ASSERT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));

        // The drawers' panels exist only once opened; from then on they must show the engine too.
        console->audioMenus.toggleMasterDrawer();
        console->audioMenus.toggleMicSettingsDrawer();
        settle();
    }

    MidiMapper& mapper() { return console->midiMapper; }

    void settle() { drainMessages(); drainMessages(); }

    //==============================================================================================
    using Played = std::function<std::optional<float>()>;

    /** What plays, on the getter's scale, for every registered button whose getter reads the
        button itself, and for the buttons whose getter is not the whole truth. No value: nothing
        but the button holds it, so nothing can contradict it. */
    std::map<juce::String, Played> whatPlays()
    {
        auto& engine = console->engine;
        std::map<juce::String, Played> played;
        const auto flag = [] (bool on) -> std::optional<float> { return on ? 1.0f : 0.0f; };

        for (int deck = 0; deck < 2; ++deck)
        {
            const auto d = juce::String ("d") + juce::String (deck + 1) + "_";
            auto& strip = deck == 0 ? *console->deck1Panel : *console->deck2Panel;
            auto& filter = deck == 0 ? engine.deck1Filter : engine.deck2Filter;
            auto& phaser = deck == 0 ? engine.deck1Phaser : engine.deck2Phaser;
            auto& cue = deck == 0 ? engine.cueDeck1 : engine.cueDeck2;

            // ON lights while the filter runs. A lock shows the side of a filter that runs. While
            // the filter is off the locks are the performer's choice, kept by no session: the
            // strip's own record, MORPH for "no lock", decides, and the two never light together.
            played[d + "filter_on"] = [&filter, flag] { return flag (filter.isEnabled()); };

            for (auto highPassLock : { false, true })
            {
                auto& other = highPassLock ? strip.filterLowPassButton : strip.filterHighPassButton;
                played[d + (highPassLock ? "filter_hp" : "filter_lp")] = [&filter, &strip, &other, flag, highPassLock]
                {
                    const auto side = filter.isEnabled() ? filter.isHighPass() == highPassLock : ! other.getToggleState();
                    return flag (! strip.filterMorph && side);
                };
            }
            played[d + "filter_step"] = [&filter, flag] { return flag (filter.stepped.load()); };
            played[d + "cue"] = [&cue, flag] { return flag (cue.load()); };
            played[d + "phase"] = [&phaser, flag] { return flag (phaser.isPhaseHeld()); };
            played[d + "throw"] = [this, deck, flag] { return flag (console->isThrowHeld (deck)); };

            // DUB IT is a sequence of timed steps; only its button says that it is under way.
            played[d + "dub"] = [] { return std::optional<float>(); };
        }

        // The playlist's PLAY buttons light while their deck plays.
        played["pl_play1"] = [&engine, flag] { return flag (engine.deck1Player.isPlaying()); };
        played["pl_play2"] = [&engine, flag] { return flag (engine.deck2Player.isPlaying()); };

        played["delay_sync"] = [this, flag] { return flag (console->delayPanel->syncOn); };
        played["siren_echo_sync"] = [this, flag] { return flag (console->sirenPanel->delayStrip->isSyncMode()); };
        played["siren_echo_inf"] = [&engine, flag] { return flag (engine.sirenDelay.hold.load()); };

        // The reverb's output filter always runs stepped; STEP decides the knob's travel.
        played["reverb_filt_step"] = [this, flag]
        {
            return flag (console->reverbPanel->filterKnob->getSlider().getInterval() > 0.0);
        };

        // A knee names the preset applied last: never lit while the limiter holds other values;
        // dark over its own values is a choice the limiter cannot contradict.
        const auto holdsKnee = [&engine] (float ceiling, float attackMs, float releaseMs)
        {
            return [&engine, ceiling, attackMs, releaseMs]
            {
                const auto& limiter = engine.limiter;
                const auto near = [] (float a, float b) { return std::abs (a - b) <= 1.0e-4f * juce::jmax (1.0f, b); };
                const auto holds = near (limiter.ceiling.load(), ceiling) && near (limiter.attackMs.load(), attackMs)
                                   && near (limiter.releaseMs.load(), releaseMs);
                return holds ? std::optional<float>() : std::optional<float> (0.0f);
            };
        };

        played["limiter_soft"] = holdsKnee (0.944f, 10.0f, 400.0f);
        played["limiter_medium"] = holdsKnee (0.891f, 3.0f, 200.0f);
        played["limiter_hard"] = holdsKnee (0.794f, 0.5f, 60.0f);

        auto& siren = engine.siren;
        played["siren_manual"] = [&siren, flag] { return flag (siren.mode.load() == 1); };
        played["siren_retrig"] = [&siren, flag] { return flag (siren.lfoRetrig.load()); };
        played["siren_mod_pitch"] = [&siren, flag] { return flag ((siren.modDestFlags.load() & 1) != 0); };
        played["siren_mod_amp"] = [&siren, flag] { return flag ((siren.modDestFlags.load() & 4) != 0); };
        played["siren_hold"] = [this, flag] { return flag (console->sirenPanel->holdLatched); };
        played["siren_engine"] = [&siren, flag] { return flag (siren.engine.load() == 1); };
        played["siren_engine2"] = [&siren, flag] { return flag (siren.engine.load() == 0); };

        // A send switched off sends nothing; one switched on may be turned down to nothing.
        const auto sends = [] (const std::atomic<float>& level)
        {
            return [&level] { return level.load() > 0.0f ? std::optional<float> (1.0f) : std::optional<float>(); };
        };

        played["siren_delaysend"] = sends (engine.sirenDelaySend);
        played["siren_reverbsend"] = sends (engine.sirenReverbSend);

        // A slot button lights only while held; the gate its getter reads is the siren's, open
        // through TRIGGER or HOLD too.
        for (int slot = 1; slot <= PlayerPanel::numSirenSlots; ++slot)
            played["siren_slot" + juce::String (slot)] = [] { return std::optional<float>(); };

        return played;
    }

    /** The strips mirror the engine in their timer: the walk runs that one refresh rather than
        waiting for it, as the siren's echo strip does its own. */
    void runTheMirroringTimers()
    {
        for (auto* strip : { console->deck1Panel.get(), console->deck2Panel.get() })
            strip->timerCallback();

        console->sirenPanel->delayStrip->showEngineSwitches();
    }

    /** Every button of a registered on/off id against what plays: its table entry, or else the
        getter, which then reads the engine or the console's own state. */
    void addButtonsThatDisagree (juce::StringArray& found)
    {
        runTheMirroringTimers();
        const auto played = whatPlays();

        for (const auto& [control, shown] : shownControls())
        {
            if (dynamic_cast<juce::Button*> (control) == nullptr)
                continue;

            const auto id = console->targetIdForControl (control);
            const auto* target = mapper().findTarget (id);

            if (target == nullptr || ! (target->button || target->momentary) || ! target->getter)
                continue;

            const auto entry = played.find (id);
            const auto plays = entry != played.end() ? entry->second() : std::optional<float> (target->getter());

            if (plays.has_value() && (*plays > 0.5f) != (shown.number > 0.5))
                found.add ("the " + kindOf (*control) + " of " + id + " shows " + (shown.number > 0.5 ? "on" : "off")
                           + ", what plays is " + (*plays > 0.5f ? "on" : "off"));
        }
    }

    //==============================================================================================
    /** The filter knob against the deck filter. While the filter runs, the knob's mapping must
        give what plays. While it is off the filter holds nothing the knob could show: the knob
        keeps its position for the next ON, and the section says it is bypassed: its cutoff text
        faded, and no cutoff named while ON is lit. Either way the text is the knob's own read-out. */
    void addFilterKnobsThatDisagree (juce::StringArray& found)
    {
        for (int deck = 0; deck < 2; ++deck)
        {
            auto& strip = deck == 0 ? *console->deck1Panel : *console->deck2Panel;
            auto& filter = deck == 0 ? console->engine.deck1Filter : console->engine.deck2Filter;
            const auto id = "d" + juce::String (deck + 1) + "_filter";
            const auto x = strip.filterKnob->getSlider().getValue();
            const auto asked = strip.filterKnobToCutoff (x);
            const auto shows = strip.filterValueText (x);
            const auto on = strip.filterOnButton.getToggleState();

            if (filter.isEnabled())
            {
                const auto cutoff = filter.getCutoff();

                if (! asked.active || asked.highPass != filter.isHighPass()
                    || std::abs (asked.cutoffHz - cutoff) > 0.002f * cutoff)
                    found.add (id + ": the knob shows " + shows + ", the filter plays " + juce::String (cutoff, 1)
                               + (filter.isHighPass() ? " Hz HP" : " Hz LP"));
            }
            else if (on && asked.active)
            {
                found.add (id + ": the knob shows " + shows + " with ON lit, the filter is off");
            }

            if (strip.filterCutoffLabel.getText() != shows)
                found.add (id + ": the cutoff text says " + strip.filterCutoffLabel.getText() + " for " + shows);

            if (const auto alpha = on ? 1.0f : 0.32f; std::abs (strip.filterCutoffLabel.getAlpha() - alpha) > 0.01f)
                found.add (id + ": the cutoff text is drawn at " + juce::String (strip.filterCutoffLabel.getAlpha())
                           + " with ON " + (on ? "lit" : "dark"));
        }
    }

    /** The ZB 2 PITCH and MOD RATE knobs stand on twelve steps; a preset or a session can play
        between them (150 Hz). The knob then stands on the nearest step, and its read-out names
        what plays, not the step. */
    void addSirenStepsThatDisagree (juce::StringArray& found)
    {
        auto& panel = *console->sirenPanel;
        auto& siren = console->engine.siren;
        const auto pitch = (double) siren.pitch.load(), rate = (double) siren.modRate.load();

        const struct { const char* id; KnobComponent& knob; int position; juce::String text; } steps[] {
            { "siren_pitch", *panel.pitchKnob, SirenTables::nearestPosition (SirenTables::pitchHz, pitch),
              SirenTables::noteNameOfFrequency (pitch) },
            { "siren_rate", *panel.modRateKnob, SirenTables::nearestPosition (SirenTables::rateHz, rate),
              juce::String (rate, 2) + " Hz" } };

        for (const auto& step : steps)
        {
            if (const auto at = (int) step.knob.getSlider().getValue(); at != step.position)
                found.add (juce::String (step.id) + ": the knob stands on step " + juce::String (at)
                           + ", the nearest to what plays is " + juce::String (step.position));

            if (step.knob.valueLabel.getText() != step.text)
                found.add (juce::String (step.id) + ": the read-out says " + step.knob.valueLabel.getText()
                           + ", the siren plays " + step.text);
        }
    }

    /** Running a stepped knob's handler puts the siren on the step: a turn of that knob does so. */
    bool isSirenStepKnob (const juce::Slider& slider) const
    {
        auto& panel = *console->sirenPanel;
        return &slider == &panel.pitchKnob->getSlider() || &slider == &panel.modRateKnob->getSlider();
    }

    /** Every control of a registered id, anywhere in the console and its drawers, with what it shows. */
    std::map<juce::Component*, Shown> shownControls()
    {
        std::map<juce::Component*, Shown> shown;
        collectControls (*console, shown);
        return shown;
    }

    void collectControls (juce::Component& parent, std::map<juce::Component*, Shown>& shown)
    {
        for (auto* child : parent.getChildren())
        {
            if (const auto id = console->targetIdForControl (child); id.isNotEmpty() && mapper().findTarget (id) != nullptr)
            {
                if (auto* slider = dynamic_cast<juce::Slider*> (child))
                    shown[child] = { slider->getValue(), {} };
                else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                    shown[child] = { (double) box->getSelectedId(), box->getText() };
                else if (auto* button = dynamic_cast<juce::Button*> (child))
                    shown[child] = { button->getToggleState() ? 1.0 : 0.0, {} };
            }

            collectControls (*child, shown);
        }
    }

    std::map<juce::String, float> getterValues()
    {
        std::map<juce::String, float> values;
        for (const auto& [id, target] : mapper().targets)
            if (target.getter)
                values[id] = target.getter();
        return values;
    }

    struct Moment
    {
        std::map<juce::Component*, Shown> controls;
        std::map<juce::String, float> getters;
        std::unique_ptr<juce::XmlElement> engine;
    };

    Moment now() { return { shownControls(), getterValues(), SessionFile::createEngineDocument (console->engine) }; }

    /** What moved since the moment, each line headed by the step that moved it. */
    void addWhatMoved (const juce::String& step, const Moment& before, juce::StringArray& found)
    {
        for (const auto& [control, after] : shownControls())
            if (const auto was = before.controls.find (control); was != before.controls.end() && ! (was->second == after))
                found.add (step + ": the " + kindOf (*control) + " of " + console->targetIdForControl (control)
                           + " showed " + was->second.describe() + ", the engine holds " + after.describe());

        for (const auto& [id, after] : getterValues())
            if (const auto was = before.getters.at (id); std::abs (was - after) > 1.0e-4f)
                found.add (step + ": " + id + " read " + juce::String (was) + " before, " + juce::String (after) + " after");

        if (const auto d = firstDifference (*before.engine, *SessionFile::createEngineDocument (console->engine), {});
            d.isNotEmpty())
            found.add (step + ": the engine moved: " + d);
    }

    //==============================================================================================
    /** Each registered id handed its own getter's value, one at a time. */
    void handEachIdItsOwnValue (juce::StringArray& found)
    {
        int walked = 0;

        for (const auto& [id, target] : mapper().targets)
        {
            // The both-deck ids drive two strips with deck 1's getter, and the decks may differ.
            if (id.startsWith ("both_") || ! target.getter || ! target.setter)
                continue;

            ++walked;
            const auto before = now();
            target.setter (target.getter());
            settle();
            addWhatMoved (id, before, found);
        }

        EXPECT_EQ (walked, 257);
    }

    /** Where a getter reads its knob rather than the engine, handing the id its own value moves
        nothing even when the engine holds something else. For those knobs the test goes the
        other way: the knob's own handler, run for the value it shows, must leave the engine be.
        Buttons are left out: a click is often an action of its own (a knee preset, a send that
        brings back its saved level), not the writing of the state it shows. */
    void runTheKnobsTheGettersRead (juce::StringArray& found)
    {
        for (const auto& [control, shown] : shownControls())
        {
            auto* slider = dynamic_cast<juce::Slider*> (control);
            if (slider == nullptr || isSirenStepKnob (*slider))
                continue;

            const auto far = shown.number > slider->getMinimum() ? slider->getMinimum() : slider->getMaximum();
            const auto getters = getterValues();
            slider->setValue (far, juce::dontSendNotification);
            const auto readByAGetter = getterValues() != getters;
            slider->setValue (shown.number, juce::dontSendNotification);

            if (! readByAGetter)
                continue;

            const auto before = now();
            slider->setValue (far, juce::dontSendNotification);
            slider->setValue (shown.number, juce::sendNotificationSync);
            settle();
            addWhatMoved ("the knob of " + console->targetIdForControl (control) + " turned to where it stands", before, found);
        }
    }

    /** The knobs whose read-out does not say what the knob shows. */
    void addStaleReadouts (juce::Component& parent, juce::StringArray& found)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* knob = dynamic_cast<KnobComponent*> (child); knob != nullptr && knob->valueLabel.isVisible())
            {
                const auto before = knob->valueLabel.getText();
                knob->updateValueLabel();

                if (const auto id = console->targetIdForControl (knob); id.isNotEmpty() && before != knob->valueLabel.getText())
                    found.add (id + ": the read-out says " + before + " for " + knob->valueLabel.getText());
            }

            addStaleReadouts (*child, found);
        }
    }

    /** Everything the console shows that the engine does not hold, as one line each. */
    juce::String mismatches()
    {
        juce::StringArray found;
        console->stampControlTargets();
        addButtonsThatDisagree (found);
        addFilterKnobsThatDisagree (found);
        addSirenStepsThatDisagree (found);
        addStaleReadouts (*console, found);
        handEachIdItsOwnValue (found);
        runTheKnobsTheGettersRead (found);
        return found.joinIntoString ("\n");
    }

    /** Every continuous parameter and a few switches moved to one position, through the registry. */
    void moveEverything (float x)
    {
        for (const auto& [id, target] : mapper().targets)
            if (! id.startsWith ("both_") && ! target.button && ! target.momentary && id != "pl_scroll")
                target.setter (x);

        // The switches a session or the reset must bring back, and the ones it must leave showing
        // only what it holds: a knee lit over other settings, a held echo, a cue.
        for (auto* id : { "d1_phaser", "d2_phaser", "d1_filter_on", "d2_filter_on", "d1_delay_on", "d2_reverb_on",
                          "d2_filter_hp", "d1_filter_step", "d1_cue", "delay_sync", "siren_echo_sync", "delay_hold",
                          "limiter_soft" })
            mapper().findTarget (id)->setter (x > 0.5f ? 1.0f : 0.0f);

        settle();
    }
};

//==================================================================================================
TEST_F (RegisteredControlsTest, EveryControlShowsTheEngineAtStartAfterASessionLoadAndAfterAReset)
{
    EXPECT_EQ (console->deck1Panel->phaserRateKnob->getSlider().getValue(), (double) console->engine.deck1Phaser.getRate());
    EXPECT_EQ (mismatches(), "") << "at start";
    PanelTest::saveScreenshot (console->createComponentSnapshot (console->getLocalBounds()), "RegisteredControls_start.png");

    // The session holds one set of values; the console then moves every one of them elsewhere
    // before loading it, so that nothing shows the loaded value by chance.
    moveEverything (0.3f);
    const auto file = TestEnvironment::makeTempFolder ("controls-truth").getChildFile ("Moved.zbx");
    ASSERT_TRUE (console->saveSessionFile (file));
    moveEverything (0.7f);
    ASSERT_TRUE (console->loadSessionFile (file));
    settle();
    EXPECT_EQ (mismatches(), "") << "after a session load";

    moveEverything (0.7f);
    console->resetEverything();
    settle();
    EXPECT_EQ (mismatches(), "") << "after a reset";
}
