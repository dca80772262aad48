#include "app/ConsoleSessionTestSupport.h"

#include "lookandfeel/KnobComponent.h"
#include "mapping/MappingTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "persistence/SessionFile.h"

#include <cmath>
#include <map>

// A control shows what plays when handing its parameter the engine's own value moves nothing:
// every registered setter maps the normalised value onto its control, and every getter maps the
// engine back. The walk hands each id its getter's value and watches every control of the
// console, every getter and the engine's whole session document.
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
            if (slider == nullptr)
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

        for (auto* id : { "d1_phaser", "d2_phaser", "d1_filter_on", "d2_filter_on", "d1_delay_on", "d2_reverb_on" })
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
