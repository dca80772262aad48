/*
 * Checks the two exclusive learn modes, MIDI LEARN and KEY ASSIGN, from entering a mode through
 * picking a control to the mapping that results. A pick walks up from the pressed component to one
 * that carries a target id, stores it in armedLearnComponent for the outline, and arms the mapper
 * if the target is registered and fits the mode. Most tests call the click handler directly; the
 * ones that need the desktop listener press through a real window. The mode flags and the picked
 * control live outside the console, so they are checked beside its own state.
 */
#include "LearnConsoleTestSupport.h"

#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    juce::Colour ownColour (const juce::TextButton& button)
    {
        // findColour falls back to the look and feel when the button has no colour of its own.
        // Asking first keeps such a default from passing for a mode colour; without one the result
        // is transparent black.
        return button.isColourSpecified (juce::TextButton::buttonColourId)
                   ? button.findColour (juce::TextButton::buttonColourId) : juce::Colour();
    }
}

class LearnModesTest : public LearnConsoleTest {};

TEST_F (LearnModesTest, EnteringOneModeLeavesNoTraceOfTheOther)
{
    auto& c = *console;

    switchKeyAssign (true);
    EXPECT_TRUE (c.keyAssignMode && keyAssignActive);
    EXPECT_EQ (ownColour (c.keyAssignButton), juce::Colour (0xffaa44ff));
    c.handleLearnClick (&deckControl ("playstop"));
    EXPECT_TRUE (c.midiMapper.keyLearnActive);
    EXPECT_EQ (armedLearnComponent.getComponent(), &deckControl ("playstop"));

    switchMidiLearn (true);
    // learnArmed belongs to the mode itself, while learnWaiting is set once a control has been
    // picked.
    EXPECT_TRUE (c.midiLearnMode && midiLearnActive && c.midiMapper.learnArmed);
    EXPECT_FALSE (c.keyAssignMode || keyAssignActive || c.keyAssignButton.getToggleState());
    EXPECT_FALSE (c.keyAssignButton.isColourSpecified (juce::TextButton::buttonColourId));
    EXPECT_FALSE (c.midiMapper.keyLearnActive) << "a waiting key learn is cancelled";
    EXPECT_TRUE (c.midiMapper.keyLearnTargetId.isEmpty());
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr);
    EXPECT_EQ (ownColour (c.midiLearnButton), juce::Colour (0xff2288ee));

    // The reverse: a waiting MIDI learn is dropped, and a controller moved later maps nothing.
    c.handleLearnClick (&innerSlider (deckControl ("filter_q")));
    EXPECT_TRUE (c.midiMapper.learnWaiting);
    // Taken before the switch so that the drop shows as a higher count. The test asks for growth,
    // not for a certain step.
    const auto generation = c.midiMapper.learnGeneration.load();

    switchKeyAssign (true);
    EXPECT_FALSE (c.midiLearnMode || midiLearnActive || c.midiLearnButton.getToggleState());
    EXPECT_FALSE (c.midiLearnButton.isColourSpecified (juce::TextButton::buttonColourId));
    EXPECT_FALSE (c.midiMapper.learnWaiting || c.midiMapper.learnArmed);
    EXPECT_TRUE (c.midiMapper.learnTargetId.isEmpty());
    EXPECT_GT (c.midiMapper.learnGeneration.load(), generation);
    // The picked target was filter_q, so a learn that survived the switch would now map CC 7 to
    // it.
    sendMidi (cc (1, 7, 100));
    EXPECT_TRUE (c.midiMapper.mappings.empty());

    // Leaving KEY ASSIGN ends a key learn its click armed: the next key maps nothing.
    c.handleLearnClick (&deckControl ("playstop"));
    EXPECT_TRUE (c.midiMapper.keyLearnActive);
    switchKeyAssign (false);
    EXPECT_FALSE (c.keyAssignMode || keyAssignActive || c.midiMapper.keyLearnActive);
    EXPECT_FALSE (c.keyAssignButton.isColourSpecified (juce::TextButton::buttonColourId));
    // Goes straight to the mapper, past the console, to show that the mapper itself ignores a key
    // when no key learn is active.
    c.midiMapper.learnKey ('q');
    EXPECT_TRUE (c.midiMapper.keyMappings.empty());
}

TEST_F (LearnModesTest, ModeStaysOnAfterALearnAndASecondClickMovesTheWaitingLearn)
{
    auto& c = *console;
    auto& filterQ = deckControl ("filter_q");
    auto& filter = deckControl ("filter");
    switchMidiLearn (true);

    // A real press lands on the slider inside the knob, so the test passes the slider and expects
    // the walk up to find the knob.
    c.handleLearnClick (&innerSlider (filterQ));
    EXPECT_EQ (c.midiMapper.learnTargetId, "d1_filter_q");
    EXPECT_EQ (armedLearnComponent.getComponent(), &filterQ) << "the picked control is the knob, not its slider";

    c.handleLearnClick (&innerSlider (filter));
    EXPECT_EQ (c.midiMapper.learnTargetId, "d1_filter");
    EXPECT_EQ (armedLearnComponent.getComponent(), &filter);

    // Only the last pick counts: CC 7 goes to d1_filter, and d1_filter_q, picked first, stays
    // unmapped.
    sendMidi (cc (1, 7, 100));
    EXPECT_TRUE (c.midiMapper.hasMidiMapping ("d1_filter"));
    EXPECT_FALSE (c.midiMapper.hasMidiMapping ("d1_filter_q"));
    EXPECT_TRUE (c.midiLearnMode);
    EXPECT_TRUE (c.midiMapper.learnArmed) << "armed again for the next control";
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr);

    c.handleLearnClick (&innerSlider (filterQ));
    // Uses another controller number, so the first mapping stays and the map ends with two
    // entries.
    sendMidi (cc (1, 8, 100));
    EXPECT_TRUE (c.midiMapper.hasMidiMapping ("d1_filter_q"));
    EXPECT_EQ (c.midiMapper.mappings.size(), 2u);

    // A press on something with no id anywhere up its chain picks nothing.
    juce::Label stray;
    c.addChildComponent (stray);
    c.handleLearnClick (&stray);
    c.handleLearnClick (&c);
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr);
    EXPECT_FALSE (c.midiMapper.learnWaiting);

    // The mode buttons themselves never pick.
    c.handleLearnClick (&c.keyAssignButton);
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr);
}

TEST_F (LearnModesTest, AnUnregisteredIdIsOutlinedButArmsNothing)
{
    auto& c = *console;
    switchMidiLearn (true);

    juce::TextButton stray ("STRAY");
    // The id is found through this property, but no target is registered under it. The outline
    // follows the id alone, while arming needs the target.
    stray.getProperties().set ("midiParam", "zz_not_registered");
    c.addChildComponent (stray);
    c.handleLearnClick (&stray);

    EXPECT_EQ (armedLearnComponent.getComponent(), &stray);
    EXPECT_FALSE (c.midiMapper.learnWaiting);

    // In KEY ASSIGN a continuous target takes no key: outlined, nothing waits.
    switchKeyAssign (true);
    c.handleLearnClick (&innerSlider (deckControl ("filter_q")));
    EXPECT_EQ (armedLearnComponent.getComponent(), &deckControl ("filter_q"));
    EXPECT_FALSE (c.midiMapper.keyLearnActive);
    switchKeyAssign (false);
}

TEST_F (LearnModesTest, APressThroughTheWindowReachesTheDesktopListenerOnlyWhileAModeIsOn)
{
    // Window clicks need the console on the desktop; the other tests here call the handler and can
    // do without.
    showConsole();
    auto& trim = deckControl ("trim");

    ASSERT_TRUE (PanelTest::clickThroughWindow (innerSlider (trim)));
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr) << "no mode, no listener";

    switchMidiLearn (true);
    ASSERT_TRUE (PanelTest::clickThroughWindow (innerSlider (trim)));
    EXPECT_EQ (armedLearnComponent.getComponent(), &trim);
    EXPECT_EQ (console->midiMapper.learnTargetId, "d1_trim");

    // The press is not taken from the control: a button picked for learning still switches.
    auto& filterOn = dynamic_cast<juce::Button&> (deckControl ("filter_on"));
    // Compared with the state before the click, so the test does not depend on how the filter
    // button starts out.
    const auto wasOn = filterOn.getToggleState();
    ASSERT_TRUE (PanelTest::clickThroughWindow (filterOn));
    EXPECT_EQ (armedLearnComponent.getComponent(), &filterOn);
    EXPECT_NE (filterOn.getToggleState(), wasOn);

    // Leaves the mode while the learn for filter_on is still waiting, so this also covers the
    // cancel on leaving.
    switchMidiLearn (false);
    EXPECT_FALSE (console->midiMapper.learnWaiting);
    sendMidi (cc (1, 7, 100));
    EXPECT_TRUE (console->midiMapper.mappings.empty()) << "a controller moved after leaving maps nothing";

    ASSERT_TRUE (PanelTest::clickThroughWindow (innerSlider (deckControl ("filter"))));
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr) << "the listener left the desktop with the mode";
    EXPECT_TRUE (console->midiMapper.learnTargetId.isEmpty());
}

TEST_F (LearnModesTest, TheDestroyedConsoleLeavesNoHooksBehind)
{
    switchMidiLearn (true);
    EXPECT_TRUE (isControlMidiMapped != nullptr && isControlKeyMapped != nullptr);

    // Destroyed with the mode still on, so the destructor has to undo what switching the mode off
    // would have undone.
    console.reset();
    EXPECT_TRUE (isControlMidiMapped == nullptr);
    EXPECT_TRUE (isControlKeyMapped == nullptr);

    // Left in MIDI LEARN: a later press anywhere must not reach the deleted console's listener.
    AppTest::Console other (200, 100);
    EXPECT_TRUE (PanelTest::clickThroughWindow (other));
}
