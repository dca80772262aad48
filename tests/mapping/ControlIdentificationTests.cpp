/*
 * Checks how a component on the console is traced to the ID of the parameter it controls.
 * stampControlTargets fills a table from component to ID, and targetIdForControl consults that
 * table first, then falls back on the component's own property or component ID, climbing through
 * its parents. The table is a snapshot: panels created or removed later show up after the next
 * stamp, so the tests stamp again after such a change. The panels' own suffix lookup and the
 * number parser beneath it are tested here as well.
 */
#include "LearnConsoleTestSupport.h"

#include "mapping/ControlIds.h"
#include "panels/PanelTestSupport.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/mixer/MasterLimiterPanel.h"
#include "panels/siren/SirenPanel.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
    int countWithPrefix (const std::map<juce::Component*, juce::String>& table, const juce::String& prefix)
    {
        int count = 0;
        for (const auto& entry : table)
            count += entry.second.startsWith (prefix) ? 1 : 0;
        return count;
    }

    // The table is keyed by component, so finding an ID means walking through the values. Several
    // components may carry the same ID, and one match is enough.
    bool holdsId (const std::map<juce::Component*, juce::String>& table, const juce::String& id)
    {
        for (const auto& entry : table)
            if (entry.second == id)
                return true;
        return false;
    }
}

// A missing prefix gives -1, while a prefix without digits gives 0, so "gain_" and "gain_0" look
// the same to a caller. Letters after the digits are ignored, and a number too large for int stops
// at INT_MAX instead of wrapping round to a valid index.
TEST (ControlIdentification, IndexedSuffixReadsLeadingDigitsAfterThePrefix)
{
    struct Case { const char* suffix; const char* prefix; int expected; };
    const Case cases[] {
        { "gain_3", "gain_", 3 },
        { "gain_03", "gain_", 3 },
        { "gain_12abc", "gain_", 12 },
        { "gain_", "gain_", 0 },
        { "gain_x", "gain_", 0 },
        { "freq_3", "gain_", -1 },
        { "Gain_3", "gain_", -1 },
        { "gain_99999999999999999999999", "gain_", INT_MAX },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseIndexedSuffix (c.suffix, c.prefix), c.expected) << c.suffix;
}

class ControlIdentificationTest : public LearnConsoleTest {};

// Follows the order of the sources: table first, property second. A knob is a compound component
// and a click lands on the slider inside it, so that slider must lead to the knob's ID.
TEST_F (ControlIdentificationTest, TableWinsOverPropertyAndAKnobsInnerSliderResolvesToTheKnob)
{
    auto& trim = deckControl ("trim");
    // Deliberately disagrees with the table, so the returned ID reveals which source was used.
    trim.getProperties().set ("midiParam", "d1_something_else");
    console->stampControlTargets();

    EXPECT_EQ (console->targetIdForControl (&trim), "d1_trim");
    EXPECT_EQ (console->targetIdForControl (&innerSlider (trim)), "d1_trim");
    EXPECT_EQ (console->targetIdForControl (&innerSlider (deckControl ("filter_q"))), "d1_filter_q");
    // The ID in the table need not be the deck prefix plus the panel's suffix: "send_delay" is
    // registered as "d1_delay_on".
    EXPECT_EQ (console->targetIdForControl (&deckControl ("send_delay")), "d1_delay_on");
    EXPECT_EQ (console->targetIdForControl (nullptr), "");

    // Before any rebuild the table is empty, and the knob's own property speaks for it.
    console->controlTargets.clear();
    EXPECT_EQ (console->targetIdForControl (&innerSlider (trim)), "d1_something_else");
}

TEST_F (ControlIdentificationTest, ComponentIdsCountByCaseSensitivePrefixUpTheParentChain)
{
    struct Case { const char* componentId; const char* expected; };
    // The prefix must match in case, so "Xover_kill_2" yields nothing. "limiter" counts without an
    // underscore, which lets in "limiterOn" as well.
    const Case cases[] {
        { "xover_kill_2", "xover_kill_2" },
        { "Xover_kill_2", "" },
        { "limiter", "limiter" },
        { "limiterOn", "limiterOn" },
        { "limiter_ceiling", "limiter_ceiling" },
        { "pl_load1", "pl_load1" },
        { "valueLabel", "" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        // These components stand outside the console and have no midiParam property, which leaves
        // the component ID as the only source. The inner label has no ID and must find the one on
        // its parent.
        juce::Component panel, control;
        juce::Label inner;
        panel.addChildComponent (control);
        control.addChildComponent (inner);
        control.setComponentID (c.componentId);

        EXPECT_EQ (console->targetIdForControl (&control), c.expected) << c.componentId;
        EXPECT_EQ (console->targetIdForControl (&inner), c.expected) << "inside " << c.componentId;
    }

    // The deck strip's own ids: a component ID and a "midiParam" property.
    console->stampControlTargets();
    // Found by its property and not through the panel's lookup, so the control under test is known
    // to carry "d1_pitch" itself.
    auto* pitch = PanelTest::find<juce::Slider> (*console->deck1Panel, [] (juce::Slider& s)
    {
        return s.getProperties()["midiParam"].toString() == "d1_pitch";
    });
    ASSERT_NE (pitch, nullptr);
    EXPECT_EQ (console->targetIdForControl (pitch), "d1_pitch");
}

// Band numbers start at 0: gain goes up to 7 and geq up to 30, so 8 and 31 are the first to be
// refused. The oversized q number is parsed as INT_MAX and falls outside the bands, and "gain_03"
// reads as 3.
TEST_F (ControlIdentificationTest, EqualiserLookupKeepsToItsBands)
{
    auto& eq = *console->eqPanel;

    EXPECT_EQ (eq.findControlForParameter ("gain_8"), nullptr);
    EXPECT_EQ (eq.findControlForParameter ("geq_31"), nullptr);
    EXPECT_EQ (eq.findControlForParameter ("q_99999999999999999999"), nullptr);
    EXPECT_EQ (eq.findControlForParameter ("gain_03"), eq.findControlForParameter ("gain_3"));
    EXPECT_NE (eq.findControlForParameter ("gain_3"), nullptr);
    EXPECT_NE (eq.findControlForParameter ("geq_30"), nullptr);
    EXPECT_NE (eq.findControlForParameter ("gain_3"), eq.findControlForParameter ("freq_3"));

    console->stampControlTargets();
    // The panel knows its controls without the unit's name, and the table adds it: "ben_7" becomes
    // "eq_ben_7".
    EXPECT_EQ (console->targetIdForControl (eq.findControlForParameter ("ben_7")), "eq_ben_7");
    EXPECT_EQ (console->targetIdForControl (eq.findControlForParameter ("geq_0")), "eq_geq_0");
}

// Pins the table's size in three states. With the limiter panel built it holds 144 entries; before
// that 8 are missing, seven limiter_ entries and master_gain; without one deck strip it is 13
// short. A newly registered control changes these numbers.
TEST_F (ControlIdentificationTest, TableHoldsTheLimiterOnlyOnceItsDrawerExistedAndSkipsAMissingStrip)
{
    console->stampControlTargets();
    EXPECT_EQ (countWithPrefix (console->controlTargets, "limiter_"), 0);
    EXPECT_FALSE (holdsId (console->controlTargets, "master_gain"));
    EXPECT_EQ (console->controlTargets.size(), 144u - 8u);

    // The drawer builds the panel on first opening; the next rebuild enters it.
    PanelTest::click (console->masterButton);
    // The panel must exist before the next stamp, otherwise the counts below would fail without
    // showing why.
    ASSERT_NE (console->audioMenus.masterPanel, nullptr);
    console->stampControlTargets();
    EXPECT_EQ (countWithPrefix (console->controlTargets, "limiter_"), 7);
    EXPECT_TRUE (holdsId (console->controlTargets, "master_gain"));
    EXPECT_EQ (console->controlTargets.size(), 144u);

    // The crossover's gain label and name label stand for the band's gain, as the fader does.
    auto& band = console->crossoverPanel->strips[1];
    EXPECT_EQ (console->targetIdForControl (band.value.get()), "xover_gain_1");
    EXPECT_EQ (console->targetIdForControl (band.name.get()), "xover_gain_1");
    EXPECT_EQ (console->targetIdForControl (band.solo.get()), "xover_solo_1");
    // The table's ID is independent of the member names: the delay strip's time knob answers to
    // "siren_echo_time".
    EXPECT_EQ (console->targetIdForControl (console->sirenPanel->delayStrip->timeKnob.get()), "siren_echo_time");

    // Moving the strip out leaves a null deck2Panel for the stamp to skip, while the local pointer
    // keeps the components alive until they are put back.
    auto strip = std::move (console->deck2Panel);
    console->stampControlTargets();
    EXPECT_EQ (countWithPrefix (console->controlTargets, "d2_"), 0);
    EXPECT_EQ (countWithPrefix (console->controlTargets, "d1_"), 13);
    EXPECT_EQ (console->controlTargets.size(), 144u - 13u);
    console->deck2Panel = std::move (strip);

    // This table was stamped while the second deck was absent and does not match the restored
    // console, so it is emptied.
    console->controlTargets.clear();
}
