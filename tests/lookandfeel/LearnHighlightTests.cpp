/*
 * Checks mayDrawLearnHighlight, which answers from process-wide state whether a given control may
 * be highlighted. The fixture builds a few components. Each test then writes the globals (two mode
 * flags, the armed component and two optional predicates) and calls the function. Because those
 * globals outlive a test, the fixture's destructor puts them back to off and empty.
 */
#include "lookandfeel/LearnHighlight.h"

#include <gtest/gtest.h>

namespace
{
    /** A small control tree: a preset screen with a button in it, an armed control with a child
        inside a plain parent, and a free control. */
    class LearnHighlightTest : public ::testing::Test
    {
    protected:
        // Parents do not own children added this way, so the members stay plain values. A child is
        // declared after its parent and is therefore destroyed before it.
        LearnHighlightTest()
        {
            // This ID is all that sets the screen apart from a plain component, so the preset
            // screen rows depend on it.
            presetScreen.setComponentID ("preset_screen");
            presetScreen.addChildComponent (buttonInScreen);
            armedParent.addChildComponent (armed);
            armed.addChildComponent (armedChild);
        }

        // Runs before the member components are destroyed. The predicates capture this, so leaving
        // them installed would let a later test call into a dead fixture.
        ~LearnHighlightTest() override
        {
            midiLearnActive = false;
            keyAssignActive = false;
            armedLearnComponent = nullptr;
            isControlMidiMapped = nullptr;
            isControlKeyMapped = nullptr;
        }

        juce::Component presetScreen, buttonInScreen, armedParent, armed, armedChild, freeControl, midiMapped, keyMapped;
    };
}

TEST_F (LearnHighlightTest, TruthTable)
{
    enum Predicates { none, both };

    struct Row
    {
        const char* what;
        bool midi, key;
        Predicates predicates;
        const juce::Component* component;
        // With only key assign on, the same free control is refused when this is true and accepted
        // when it is false.
        bool midiOnly;
        bool expected;
    };

    // Rows differ in as little as possible, so a failure points at one rule. For example,
    // keyMapped with midiOnly true is accepted in MIDI learn alone but refused once key assign is
    // on too: the key mapping counts whenever that mode is active.
    const Row rows[] {
        { "no mode, button",                       false, false, none, &freeControl,    false, false },
        { "no mode, slider",                       false, false, none, &freeControl,    true,  false },
        { "key assign only, slider",               false, true,  none, &freeControl,    true,  false },
        { "key assign only, button",               false, true,  none, &freeControl,    false, true  },
        { "MIDI learn, slider",                    true,  false, none, &freeControl,    true,  true  },
        { "MIDI learn, null component",            true,  false, none, nullptr,         true,  true  },
        { "inside a preset screen, MIDI",          true,  false, none, &buttonInScreen, false, false },
        { "inside a preset screen, key",           false, true,  none, &buttonInScreen, false, false },
        { "the preset screen itself",              true,  false, none, &presetScreen,   false, false },
        { "the armed control",                     true,  false, none, &armed,          false, false },
        { "a child of the armed control",          true,  false, none, &armedChild,     true,  false },
        { "the armed control's parent",            true,  false, none, &armedParent,    false, true  },
        { "MIDI mapped in MIDI learn",             true,  false, both, &midiMapped,     true,  false },
        { "key mapped in MIDI learn",              true,  false, both, &keyMapped,      true,  true  },
        { "key mapped in key assign",              false, true,  both, &keyMapped,      false, false },
        { "MIDI mapped in key assign",             false, true,  both, &midiMapped,     false, true  },
        { "key mapped, both modes, slider",        true,  true,  both, &keyMapped,      true,  false },
        { "unmapped, both modes, slider",          true,  true,  both, &freeControl,    true,  true  },
        { "key assign without a key predicate",    false, true,  none, &keyMapped,      false, true  },
    };

    for (auto& row : rows)
    {
        // All five globals are written again for each row, or the predicates of a "both" row would
        // leak into a following "none" row.
        midiLearnActive = row.midi;
        keyAssignActive = row.key;
        armedLearnComponent = &armed;
        isControlMidiMapped = nullptr;
        isControlKeyMapped = nullptr;

        if (row.predicates == both)
        {
            isControlMidiMapped = [this] (const juce::Component* c) { return c == &midiMapped; };
            isControlKeyMapped = [this] (const juce::Component* c) { return c == &keyMapped; };
        }

        EXPECT_EQ (mayDrawLearnHighlight (row.component, row.midiOnly), row.expected) << row.what;
    }
}

// The armed component is held through a pointer that becomes null when its target is deleted, so
// no one has to disarm it by hand.
TEST_F (LearnHighlightTest, ArmedControlThatWasDeletedNoLongerCounts)
{
    midiLearnActive = true;
    {
        juce::Component shortLived;
        armedLearnComponent = &shortLived;
        EXPECT_FALSE (mayDrawLearnHighlight (&shortLived, true));
    }
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr);
    // With the armed control gone, MIDI learn is still on and an unrelated control is accepted.
    EXPECT_TRUE (mayDrawLearnHighlight (&freeControl, true));
}
