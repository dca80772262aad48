/*
 * Checks how computer keys are learned and how they drive targets. The mapper learns of a key in
 * two ways: a timer tick asks whether each mapped key is down, and the window reports presses and
 * releases as they happen. A fake keyboard stands for the system, and tests change it and then
 * call the tick by hand. The targets record the values they are given, so each test compares that
 * list with the presses made. The main rule is that one physical press acts once, whichever way it
 * was noticed first.
 */
#include "mapping/MappingTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace
{
    /** The system as key polling sees it, driven by hand. */
    struct FakeKeyboard
    {
        // Codes of the keys held at this moment. Letters are held in lower case, the form in which
        // the mapper stores them.
        std::set<int> down;
        bool inFront = true;
        bool typing = false;

        void installIn (MidiMapper& mapper)
        {
            // The hooks keep this object's address, so it must stay where it is for as long as the
            // mapper may poll.
            mapper.environment.isKeyDown = [this] (int code) { return down.count (code) > 0; };
            mapper.environment.isInForeground = [this] { return inFront; };
            mapper.environment.isTextEditorFocused = [this] { return typing; };
        }
    };

    class MidiMapperKeysTest : public MidiMapperTest
    {
    protected:
        MidiMapperKeysTest()
        {
            keyboard.installIn (mapper);
            // The three targets cover the kinds a key can meet: held follows press and release,
            // toggle flips on a press, and knob is continuous and takes no key.
            held.registerIn (mapper, "held", false, true);
            toggle.registerIn (mapper, "toggle", true, false);
            knob.registerIn (mapper, "knob");
        }

        void tick (int times = 1)
        {
            for (int i = 0; i < times; ++i)
                mapper.timerCallback();
        }

        void learn (const juce::String& id, int code)
        {
            // Learning takes two steps: the target starts to wait, then the next key completes it.
            // If the target is refused, the second call does nothing.
            mapper.beginKeyLearn (id);
            mapper.learnKey (code);
        }

        FakeKeyboard keyboard;
        RecordingTarget held, toggle, knob;
    };
}

TEST_F (MidiMapperKeysTest, LearnFoldsLettersAndTheLearningKeyDoesNotAct)
{
    std::vector<std::pair<juce::String, int>> learned;
    mapper.onKeyLearned = [&] (const juce::String& id, int code) { learned.emplace_back (id, code); };

    // Code 65 is stored as 97, and its state starts as down because the key is still held. Without
    // that, the next tick would see a fresh press and fire the target just assigned.
    keyboard.down = { 97 };     // Shift+A: the key is still held when learn completes
    learn ("toggle", 65);

    EXPECT_EQ (mapper.keyMappings, (std::map<int, juce::String> { { 97, "toggle" } }));
    EXPECT_TRUE (mapper.keyDownStates.at (97));
    EXPECT_FALSE (mapper.keyLearnActive);
    EXPECT_TRUE (mapper.keyLearnTargetId.isEmpty());
    EXPECT_TRUE (mapper.isTimerRunning());
    ASSERT_EQ (learned.size(), 1u);
    EXPECT_EQ (learned[0], std::make_pair (juce::String ("toggle"), 97));

    tick (3);
    EXPECT_TRUE (toggle.calls.empty());

    // The release has to be seen by a tick before a second press can count as one.
    keyboard.down.clear();
    tick();
    keyboard.down = { 97 };     // a press of "a" without Shift acts
    tick();
    EXPECT_EQ (toggle.calls, std::vector<float> ({ 1.0f }));
}

TEST_F (MidiMapperKeysTest, LearnTakesOnlyKeyTargetsAndOnlyWhileWaiting)
{
    mapper.learnKey ('x');                      // nothing waits
    mapper.beginKeyLearn ("knob");              // continuous targets take no key
    EXPECT_FALSE (mapper.keyLearnActive);
    mapper.beginKeyLearn ("unknown");
    EXPECT_FALSE (mapper.keyLearnActive);
    mapper.learnKey ('x');
    EXPECT_TRUE (mapper.keyMappings.empty());

    mapper.beginKeyLearn ("held");
    mapper.cancelKeyLearn();
    mapper.learnKey ('x');
    EXPECT_TRUE (mapper.keyMappings.empty());

    mapper.beginKeyLearn ("held");
    // Escape is not a way out of a learn here; it is stored like other keys. Only cancelKeyLearn
    // ends the wait without a result.
    mapper.learnKey (juce::KeyPress::escapeKey);    // while waiting every key is learned
    EXPECT_EQ (mapper.keyMappings.at (juce::KeyPress::escapeKey), "held");
}

TEST_F (MidiMapperKeysTest, MomentaryGetsOnePressAndOneReleaseAndButtonsFlipOncePerPress)
{
    learn ("held", 'h');
    learn ("toggle", 't');

    keyboard.down = { 'h', 't' };
    // Five ticks with the key held give one call, since only a change of state acts. The toggle
    // ignores its release and flips back on its second press, hence 1 and then 0.
    tick (5);
    keyboard.down.clear();
    tick (5);
    keyboard.down = { 't' };
    tick (2);
    keyboard.down.clear();
    tick();

    EXPECT_EQ (held.calls, std::vector<float> ({ 1.0f, 0.0f }));
    EXPECT_EQ (toggle.calls, std::vector<float> ({ 1.0f, 0.0f }));
}

TEST_F (MidiMapperKeysTest, AssigningAKeyMovesItAndATargetKeepsOneKey)
{
    learn ("held", 'k');
    // Each key has one target and each target one key. Giving k to toggle takes it from held, and
    // giving m to toggle then frees k.
    learn ("toggle", 'k');
    EXPECT_EQ (mapper.keyMappings, (std::map<int, juce::String> { { 'k', "toggle" } }));

    learn ("toggle", 'm');
    EXPECT_EQ (mapper.keyMappings, (std::map<int, juce::String> { { 'm', "toggle" } }));
    EXPECT_TRUE (mapper.hasKeyMapping ("toggle"));
    EXPECT_FALSE (mapper.hasKeyMapping ("held"));

    mapper.keyMappings['n'] = "toggle";         // two keys can come from a file
    // Removal has to go through the whole table and not stop at the first match, because here m
    // and n both point to toggle.
    mapper.removeKeyMappingsFor ("toggle");
    EXPECT_TRUE (mapper.keyMappings.empty());

    learn ("held", 'h');
    mapper.keyDownStates['h'] = true;
    mapper.clearKeyMappings();
    EXPECT_TRUE (mapper.keyMappings.empty());
    EXPECT_TRUE (mapper.keyDownStates.empty());
}

TEST_F (MidiMapperKeysTest, PollWaitsWhileOutOfFrontTypingOrLearning)
{
    learn ("held", 'h');

    // In each case the key goes down and up again while the poll is paused. Neither the target nor
    // the remembered state may change, so nothing is left to act on later.
    struct Case { const char* name; bool inFront, typing, learning; };
    const Case cases[] = {
        { "another program is in front", false, false, false },
        { "a text field has the focus",  true,  true,  false },
        { "a key learn waits",           true,  false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        keyboard.inFront = c.inFront;
        keyboard.typing = c.typing;

        if (c.learning)
            mapper.beginKeyLearn ("toggle");

        keyboard.down = { 'h' };
        tick (2);
        keyboard.down.clear();
        tick (2);
        EXPECT_TRUE (held.calls.empty());
        EXPECT_FALSE (mapper.keyDownStates['h']);
        // This ends the wait of the third case and changes nothing in the other two.
        mapper.cancelKeyLearn();
    }

    keyboard.inFront = true;
    keyboard.typing = false;
    keyboard.down = { 'h' };
    tick();
    EXPECT_EQ (held.calls, std::vector<float> ({ 1.0f }));
}

TEST_F (MidiMapperKeysTest, KeysOfContinuousOrUnknownTargetsOnlyTrackTheirState)
{
    mapper.keyMappings['c'] = "knob";           // possible only from a hand-edited file
    mapper.keyMappings['u'] = "unknown";

    keyboard.down = { 'c', 'u' };
    // These keys have no target that can take them, but their state is still followed, so the poll
    // must cope with ids that are continuous or not registered.
    tick();

    EXPECT_TRUE (knob.calls.empty());
    EXPECT_TRUE (mapper.keyDownStates.at ('c'));
    EXPECT_TRUE (mapper.keyDownStates.at ('u'));
}

TEST_F (MidiMapperKeysTest, AFocusedTextEditorStopsThePollWithoutAHook)
{
    // Without the hook the mapper looks at the real keyboard focus, so a real editor has to be on
    // the desktop. Focus arrives through the message loop, which is why the test pumps it before
    // going on.
    mapper.environment.isTextEditorFocused = nullptr;
    learn ("held", 'h');

    juce::TextEditor editor;
    editor.setBounds (0, 0, 200, 24);
    editor.addToDesktop (0);
    editor.setVisible (true);
    editor.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return editor.hasKeyboardFocus (false); }));

    keyboard.down = { 'h' };
    tick();
    EXPECT_TRUE (held.calls.empty());

    editor.giveAwayKeyboardFocus();
    editor.removeFromDesktop();
    // The key has been down since before the editor lost focus. The paused tick did not record it
    // as down, so this tick takes it as a new press.
    tick();
    EXPECT_EQ (held.calls, std::vector<float> ({ 1.0f }));
}

//==================================================================================================
// The window's key events, beside the poll

namespace
{
    class MidiMapperKeyEventsTest : public MidiMapperKeysTest
    {
    protected:
        // The keys are learned while none is held, so both start as released and the first press
        // in a test counts.
        MidiMapperKeyEventsTest()
        {
            learn ("held", 'h');
            learn ("toggle", 't');
        }

        /** The key goes down as the window's key event says it does. */
        void press (int code)
        {
            // The keyboard changes before the event is sent, as the mapper may ask for the key's
            // state while handling it. The event returns true for a mapped key, which tells the
            // window that it was used.
            keyboard.down.insert (code);
            EXPECT_TRUE (mapper.noteKeyPress (code));
        }

        void release (int code)
        {
            // The release event carries no code. The mapper can only find out which key was let go
            // by asking for the states, so the key must be gone from the set before the call.
            keyboard.down.erase (code);
            mapper.noteKeyRelease();
        }
    };
}

TEST_F (MidiMapperKeyEventsTest, ATapBetweenTwoPollsActsOnceAndItsReleaseNothingMore)
{
    // Press and release both happen between two ticks, so polling alone would never see the key
    // down. The extra ticks would show a tap that was counted twice.
    press ('h');
    release ('h');
    press ('T');            // a letter with Shift is the same key
    release ('t');
    tick (3);

    EXPECT_EQ (held.calls, std::vector<float> ({ 1.0f, 0.0f }));
    EXPECT_EQ (toggle.calls, std::vector<float> ({ 1.0f }));

    press ('t');
    release ('t');
    tick (2);
    EXPECT_EQ (toggle.calls, std::vector<float> ({ 1.0f, 0.0f })) << "every tap flips it once";

    EXPECT_FALSE (mapper.noteKeyPress ('x')) << "an unmapped key is left to the window";
}

TEST_F (MidiMapperKeyEventsTest, AHeldKeyActsAsBeforeAndItsRepeatsAreNotPresses)
{
    press ('h');
    press ('t');
    tick();

    for (int repeat = 0; repeat < 5; ++repeat)
    {
        // Key repeat sends further press events with no release between them. They are still
        // claimed for the mapper, but they must not act again.
        EXPECT_TRUE (mapper.noteKeyPress ('h'));
        EXPECT_TRUE (mapper.noteKeyPress ('t'));
        tick();
    }

    release ('h');
    release ('t');
    tick (3);

    EXPECT_EQ (held.calls, std::vector<float> ({ 1.0f, 0.0f }));
    EXPECT_EQ (toggle.calls, std::vector<float> ({ 1.0f }));
}

TEST_F (MidiMapperKeyEventsTest, LettingGoAndPressingAgainBetweenPollsIsANewPress)
{
    press ('h');
    press ('t');
    tick();

    // At both ticks the key is down, so polling alone would see no change. The release event is
    // what separates the two presses: held gets 0 and 1 more, and toggle flips a second time.
    release ('h');
    release ('t');
    press ('h');
    press ('t');
    tick();
    EXPECT_EQ (held.calls, std::vector<float> ({ 1.0f, 0.0f, 1.0f }));
    EXPECT_EQ (toggle.calls, std::vector<float> ({ 1.0f, 0.0f }));

    release ('h');
    tick();
    EXPECT_EQ (held.calls, std::vector<float> ({ 1.0f, 0.0f, 1.0f, 0.0f }));
}

TEST_F (MidiMapperKeyEventsTest, APressThePollSawFirstIsNotCountedAgainByItsLateEvent)
{
    // Here the tick notices the key before the window's event arrives. The late event belongs to a
    // press that has already acted and must add nothing.
    keyboard.down = { 'h' };
    tick();
    EXPECT_TRUE (mapper.noteKeyPress ('h'));
    tick (2);

    EXPECT_EQ (held.calls, std::vector<float> ({ 1.0f }));
}

TEST_F (MidiMapperKeyEventsTest, TapsWhileTypingOrLearningAreDroppedAndTheLearnedKeyDoesNotRepeatIn)
{
    // The tap is dropped and not kept for later: the ticks after typing ends find nothing to do.
    keyboard.typing = true;
    press ('h');
    release ('h');
    tick();
    keyboard.typing = false;
    tick (2);
    EXPECT_TRUE (held.calls.empty());

    // Held moves from h to k while k is down. The repeats of k belong to the press that was
    // learned, so they must not fire the target.
    keyboard.down = { 'k' };                    // still held once the learn has taken it
    learn ("held", 'k');
    EXPECT_TRUE (mapper.noteKeyPress ('k'));    // its repeats
    tick (2);
    EXPECT_TRUE (held.calls.empty());
}

TEST_F (MidiMapperKeysTest, TickStopsWithNothingMappedAndALearnStartsItAgain)
{
    learn ("held", 'h');
    tick();
    EXPECT_TRUE (mapper.isTimerRunning());

    // Clearing the table does not need to stop the timer; the next tick sees that nothing is
    // mapped and stops it. Learning a key must then start it again, or the new key would not be
    // polled.
    mapper.clearKeyMappings();
    tick();
    EXPECT_FALSE (mapper.isTimerRunning());

    learn ("held", 'h');
    ASSERT_TRUE (mapper.isTimerRunning());
    keyboard.down = { 'h' };
    tick();
    EXPECT_EQ (held.calls, std::vector<float> ({ 1.0f }));
}
