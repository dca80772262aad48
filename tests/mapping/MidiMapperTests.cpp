/*
 * Checks how a mapper turns incoming MIDI messages into setter calls on registered targets. Most
 * tests follow one path: register a target under an id, store a mapping that binds a controller or
 * note number and a channel to that id, send messages, then compare the recorded setter values.
 * The getter side matters as well, since relative steps, toggles and soft takeover start from the
 * value the target reports. Later tests cover learn, where a message creates the mapping instead
 * of driving it, and then the listings, the signature and the mapper's lifetime. Mappings sit in a
 * map ordered by number + 256 * (channel + 1), and many expected orders and "first mapping"
 * results rest on that key.
 */
#include "mapping/MappingTestSupport.h"
#include "support/AllocationGuard.h"

#include <cmath>

namespace
{
    // Far smaller than one controller step (1/127 is about 0.0079), so a result that is off by a
    // single step still fails.
    constexpr float tolerance = 1.0e-5f;
}

//==================================================================================================
// Decoding and lookup

TEST_F (MidiMapperTest, DecodesControllersAndNotesAndIgnoresEverythingElse)
{
    RecordingTarget knob, pad;
    knob.registerIn (mapper, "knob");
    pad.registerIn (mapper, "pad", false, true);
    // Numbers below 128 name controllers and numbers from 128 up name notes, so this is controller
    // 7 and the next mapping is note 36.
    addMapping (mapper, makeMapping (7, MidiMapping::anyChannel, "knob", MidiMappingMode::Direct));
    addMapping (mapper, makeMapping (128 + 36, MidiMapping::anyChannel, "pad"));

    // The program change carries 7, the same number as the mapped controller, so a decoder that
    // looked at the data byte alone would move the knob. All notes off travels as controller 123,
    // which has no mapping here.
    send ({ juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::programChange (1, 7),
            juce::MidiMessage::channelPressureChange (1, 100), juce::MidiMessage::allNotesOff (1) });
    EXPECT_TRUE (knob.calls.empty());
    EXPECT_TRUE (pad.calls.empty());

    // The pad is momentary, so its Auto mapping holds: 1 on press and 0 on release. Velocity 5
    // already presses, which shows that the halfway threshold of controllers does not apply to
    // notes.
    send ({ cc (1, 7, 127), noteOn (1, 36, 5), noteOn (1, 36, 0), noteOn (1, 36, 90), noteOff (1, 36) });
    EXPECT_EQ (knob.calls, std::vector<float> ({ 1.0f }));
    EXPECT_EQ (pad.calls, std::vector<float> ({ 1.0f, 0.0f, 1.0f, 0.0f }));   // velocity 0 is a release
}

// Lookup tries the exact channel first and falls back to the any-channel entry. Only one of the
// two is driven per message, so a specific mapping shields its channel from the general one.
TEST_F (MidiMapperTest, ChannelMappingTakesItsChannelAndTheAnyChannelMappingTakesTheRest)
{
    RecordingTarget onChannel, anywhere;
    onChannel.registerIn (mapper, "on_channel");
    anywhere.registerIn (mapper, "anywhere");
    // Mappings count channels from 0 while the message helpers count from 1. Channel 1 here gives
    // key 20 + 256 * 2 = 532, and the any-channel entry has key 20.
    addMapping (mapper, makeMapping (20, 1, "on_channel", MidiMappingMode::Direct));      // MIDI channel 2
    addMapping (mapper, makeMapping (20, MidiMapping::anyChannel, "anywhere", MidiMappingMode::Direct));

    // The first message finds the exact key, the next two fall back to the any-channel entry, and
    // controller 21 matches neither.
    send ({ cc (2, 20, 127), cc (1, 20, 0), cc (16, 20, 127), cc (3, 21, 127) });

    EXPECT_EQ (onChannel.calls, std::vector<float> ({ 1.0f }));
    EXPECT_EQ (anywhere.calls, std::vector<float> ({ 0.0f, 1.0f }));
}

TEST_F (MidiMapperTest, MappingsOfUnregisteredIdsAndEmptySettersAreIgnored)
{
    // A mapping may name an id that no target has registered. It stays in the table and its events
    // are dropped at dispatch.
    addMapping (mapper, makeMapping (1, 0, "from_an_older_file", MidiMappingMode::Direct));
    mapper.registerTarget ("no_setter", "No Setter", {}, [] { return 0.0f; }, true, false);
    // FAIL() in the setter turns a call into a test failure, so this target needs no recorded
    // list. Without a getter a toggle cannot know which way to flip, so the setter must stay
    // untouched.
    mapper.registerTarget ("no_getter", "No Getter", [] (float) { FAIL(); }, {}, true, false);
    addMapping (mapper, makeMapping (2, 0, "no_setter"));
    addMapping (mapper, makeMapping (3, 0, "no_getter"));   // a toggle needs the getter

    send ({ cc (1, 1, 127), cc (1, 2, 127), cc (1, 3, 127) });
    SUCCEED();
}

//==================================================================================================
// Modes

TEST_F (MidiMapperTest, RelativeModeStepsFromTheGetter)
{
    struct Case { int value; bool inverted; float expected; };
    // Each step is 0.02. Values 57 to 71 count from 64, so 71 is +7 and gives 0.5 + 0.14 = 0.64.
    // The others count as signed 7-bit numbers: 1 is +1 and 127 is -1. The switch shows at 56,
    // which is +56 and ends limited at 1, and at 72, which is -56 and ends at 0.
    const Case cases[] = {
        { 1, false, 0.52f }, { 127, false, 0.48f }, { 65, false, 0.52f }, { 63, false, 0.48f },
        { 57, false, 0.36f }, { 71, false, 0.64f }, { 56, false, 1.0f }, { 72, false, 0.0f },
        { 1, true, 0.48f }, { 127, true, 0.52f }, { 71, true, 0.36f },
    };

    RecordingTarget knob;
    knob.registerIn (mapper, "knob");
    auto mapping = makeMapping (10, 0, "knob", MidiMappingMode::Relative);
    mapping.rmin = 0.4f;    // range and trigger value play no part in steps
    mapping.rmax = 0.45f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "value " << c.value << (c.inverted ? " inverted" : ""));
        mapping.inv = c.inverted;
        // The key is the same in each case, so this has to replace the entry of the case before;
        // otherwise the inverted cases would run with the old setting.
        addMapping (mapper, mapping);
        // The setter moves the target's value, so it is put back to 0.5 to give each case the same
        // starting point.
        knob.value = 0.5f;
        knob.calls.clear();

        send ({ cc (1, 10, c.value) });

        ASSERT_EQ (knob.calls.size(), 1u);
        EXPECT_NEAR (knob.calls[0], c.expected, tolerance);
    }

    knob.value = 0.5f;
    knob.calls.clear();
    // 64 is the centre of one encoding and 0 the zero of the other. Both mean no movement, and the
    // setter is not called at all, not even with the unchanged value.
    send ({ cc (1, 10, 64), cc (1, 10, 0) });
    EXPECT_TRUE (knob.calls.empty());
}

TEST_F (MidiMapperTest, DirectModeRangesAndInversion)
{
    struct Case { float rmin, rmax; bool inverted; int value; float expected; };
    // The value is scaled to value / 127, flipped when inverted, and then spread from rmin to
    // rmax. With 0.2 to 0.8 inverted, value 0 becomes 1 and lands on 0.8. A range with rmin above
    // rmax runs backwards, so inverting it runs forwards again. Ends outside 0 to 1 come out as 0
    // and 1.
    const Case cases[] = {
        { 0.0f, 1.0f, false, 0, 0.0f },     { 0.0f, 1.0f, false, 127, 1.0f },
        { 0.2f, 0.8f, false, 0, 0.2f },     { 0.2f, 0.8f, false, 127, 0.8f },
        { 0.2f, 0.8f, true, 0, 0.8f },      { 0.2f, 0.8f, true, 127, 0.2f },
        { 1.0f, 0.0f, false, 0, 1.0f },     { 1.0f, 0.0f, false, 127, 0.0f },
        { 1.0f, 0.0f, true, 127, 1.0f },    { -0.5f, 1.5f, false, 127, 1.0f },
        { -0.5f, 1.5f, false, 0, 0.0f },    { 0.0f, 1.0f, false, 64, 64.0f / 127.0f },
    };

    RecordingTarget knob;
    knob.registerIn (mapper, "knob");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rmin << ".." << c.rmax << (c.inverted ? " inverted" : "")
                                         << " value " << c.value);
        auto mapping = makeMapping (10, 0, "knob");     // Auto on a knob is Direct
        mapping.rmin = c.rmin;
        mapping.rmax = c.rmax;
        mapping.inv = c.inverted;
        addMapping (mapper, mapping);
        knob.calls.clear();

        send ({ cc (1, 10, c.value) });

        ASSERT_EQ (knob.calls.size(), 1u);
        EXPECT_NEAR (knob.calls[0], c.expected, tolerance);
    }
}

// The button modes react to changes between pressed and released, so what a value does depends on
// the one before it. Each case plays a whole sequence and compares the complete list of setter
// calls, which also catches extra calls.
TEST_F (MidiMapperTest, EdgeModesActOnPressAndRelease)
{
    // 64 is pressed and 63 released on a controller; any velocity above 0 presses a note.
    struct Case { const char* name; int mode; int number; std::vector<int> values; std::vector<float> expected; };
    // In the held case 64 presses and flips to 1, 100 and 127 are still the same press, and 63
    // releases without a flip. In the trigger case the second 127 is no new edge, the 0 releases,
    // and 90 fires again.
    const Case cases[] = {
        { "toggle flips once per press",          MidiMappingMode::Toggle,  30, { 127, 0, 127, 0 },   { 1, 0 } },
        { "toggle ignores a held button",         MidiMappingMode::Toggle,  30, { 64, 100, 127, 63 }, { 1 } },
        { "latch flips on press and on release",  MidiMappingMode::Latch,   30, { 127, 0, 127, 0 },   { 1, 0, 1, 0 } },
        { "hold follows the button",              MidiMappingMode::Hold,    30, { 64, 63, 65, 10 },   { 1, 0, 1, 0 } },
        { "trigger fires on the rising edge",     MidiMappingMode::Trigger, 30, { 127, 127, 0, 90 },  { 0.7f, 0.7f } },
        { "hold on a note with a soft velocity",  MidiMappingMode::Hold,    128 + 40, { 1, 0 },       { 1, 0 } },
        { "the first event counts as a release only after a press", MidiMappingMode::Hold, 30, { 0, 127 }, { 1 } },
    };

    RecordingTarget button;
    button.registerIn (mapper, "button", true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto mapping = makeMapping (c.number, 0, "button", c.mode);
        // Set for all cases but only visible in the trigger case, where 0.7 is sent in place of
        // the controller's own value.
        mapping.sval = 0.7f;
        addMapping (mapper, mapping);
        // Toggle and latch flip what the getter reports, so starting from 0 is what makes the
        // first flip a 1.
        button.value = 0.0f;
        button.calls.clear();

        std::vector<juce::MidiMessage> messages;

        // A value of 0 on a note is sent as a real note off, so this path covers the message type.
        // Velocity 0 as a release is covered by the decoding test.
        for (auto value : c.values)
            messages.push_back (c.number >= 128 ? (value > 0 ? noteOn (1, c.number - 128, value) : noteOff (1, c.number - 128))
                                                : cc (1, c.number, value));

        send (messages);
        EXPECT_EQ (button.calls, c.expected);
        // The trigger case ends with controller 30 held at 90, and the last case uses 30 again and
        // needs a button that has not been pressed. Clearing the table keeps one case's mapping
        // out of the next.
        mapper.clearMidiMappings();
    }
}

TEST_F (MidiMapperTest, AutoAndOutOfRangeModesResolveByTargetKind)
{
    struct Case { const char* name; int mode; bool button; bool momentary; int expected; };
    // Auto is resolved from the target's two flags. Numbers below the known modes are treated as
    // Auto and 9, above them, as Direct. A known mode is kept even where it does not suit the
    // target, as with Latch on a knob.
    const Case cases[] = {
        { "auto on a button toggles",       MidiMappingMode::Auto, true,  false, MidiMappingMode::Toggle },
        { "auto on a momentary holds",      MidiMappingMode::Auto, false, true,  MidiMappingMode::Hold },
        { "auto on a knob is direct",       MidiMappingMode::Auto, false, false, MidiMappingMode::Direct },
        { "mode -5 behaves as auto",        -5,                    true,  false, MidiMappingMode::Toggle },
        { "mode 9 behaves as direct",       9,                     true,  false, MidiMappingMode::Direct },
        { "stored modes stand",             MidiMappingMode::Latch, false, false, MidiMappingMode::Latch },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiTarget target;
        target.button = c.button;
        target.momentary = c.momentary;
        // The rule is asked for directly, with a bare target that has no setter, no mapping and no
        // event.
        EXPECT_EQ (MidiMapper::modeInEffect (c.mode, target), c.expected);
    }

    // And through the event path: mode 9 on a button sends the direct value, not a flip.
    RecordingTarget button;
    button.registerIn (mapper, "button", true);
    addMapping (mapper, makeMapping (5, 0, "button", 9));
    // 32 is below the press threshold of 64, so a button mode would have made no call. One call
    // with 32/127 can only come from Direct.
    send ({ cc (1, 5, 32) });
    ASSERT_EQ (button.calls.size(), 1u);
    EXPECT_NEAR (button.calls[0], 32.0f / 127.0f, tolerance);
}

TEST_F (MidiMapperTest, TriggerValueIsLimitedToTheUnitRange)
{
    RecordingTarget pad;
    pad.registerIn (mapper, "pad", false, true);

    // The stored value is limited when it is sent: 1.5 arrives as 1 and -0.5 as 0, while 0.25
    // passes unchanged.
    for (auto [sval, expected] : { std::pair { 1.5f, 1.0f }, std::pair { -0.5f, 0.0f }, std::pair { 0.25f, 0.25f } })
    {
        auto mapping = makeMapping (9, 0, "pad", MidiMappingMode::Trigger);
        mapping.sval = sval;
        addMapping (mapper, mapping);
        pad.calls.clear();
        // No release is sent between the passes, so each expected call relies on the replaced
        // mapping starting out unpressed.
        send ({ cc (1, 9, 127) });
        EXPECT_EQ (pad.calls, std::vector<float> ({ expected })) << "sval " << sval;
    }
}

//==================================================================================================
// Soft takeover

TEST_F (MidiMapperTest, SoftTakeoverWaitsForTheControllerToReachTheParameter)
{
    RecordingTarget knob;
    knob.registerIn (mapper, "knob");
    auto mapping = makeMapping (11, 0, "knob", MidiMappingMode::Direct);
    mapping.st = true;
    addMapping (mapper, mapping);
    // Takeover compares the controller with what the getter reports, so this is the value that has
    // to be reached, wherever the controller starts.
    knob.value = 0.5f;

    // These are about 0.10, 0.24 and 0.39. Each is below 0.5, so no pair of neighbours encloses
    // the parameter.
    send ({ cc (1, 11, 13), cc (1, 11, 30), cc (1, 11, 50) });      // far below: nothing
    EXPECT_TRUE (knob.calls.empty());

    // The step from 50/127 (0.39) to 66/127 (0.52) encloses 0.5. A fast turn can skip the exact
    // value, so passing it is enough, and the value that passes is already applied.
    send ({ cc (1, 11, 66) });                                      // crosses 0.5: engages
    ASSERT_EQ (knob.calls.size(), 1u);
    EXPECT_NEAR (knob.calls[0], 66.0f / 127.0f, tolerance);

    send ({ cc (1, 11, 67), cc (1, 11, 69) });                      // engaged: follows
    EXPECT_EQ (knob.calls.size(), 3u);

    // The value is changed without going through the mapper, so the next event finds 0.1 where it
    // left about 0.54. That gap releases the takeover instead of making the parameter jump.
    knob.value = 0.1f;                                              // the mouse moves it away
    send ({ cc (1, 11, 70), cc (1, 11, 72) });
    EXPECT_EQ (knob.calls.size(), 3u);
    EXPECT_FALSE (mapper.mappings.at (mapping.key()).takeoverEngaged);

    // The last position was 72/127 (0.57) and this one is 0.08, so 0.1 lies between them. Events
    // that were blocked still update the remembered position, and a crossing counts in both
    // directions.
    send ({ cc (1, 11, 10) });                                      // passes 0.1 on the way down
    EXPECT_EQ (knob.calls.size(), 4u);
    EXPECT_NEAR (knob.value, 10.0f / 127.0f, tolerance);
}

// At the very top a controller cannot go past the parameter, so meeting it exactly has to count as
// reaching it. Without that, a parameter at 1 could only be picked up after the controller had
// been turned down.
TEST_F (MidiMapperTest, SoftTakeoverEngagesOnTheFirstValueThatMeetsTheParameterExactly)
{
    RecordingTarget knob;
    knob.registerIn (mapper, "knob");
    auto mapping = makeMapping (11, 0, "knob", MidiMappingMode::Direct);
    mapping.st = true;
    addMapping (mapper, mapping);
    knob.value = 1.0f;

    send ({ cc (1, 11, 127) });     // the first event only records where the controller is
    EXPECT_TRUE (knob.calls.empty());

    // The same value again now has a predecessor to compare with. It equals the parameter, so it
    // engages and is applied.
    send ({ cc (1, 11, 127) });
    EXPECT_EQ (knob.calls, std::vector<float> ({ 1.0f }));
}

// A velocity does not sweep through the values in between, so waiting for a crossing could leave
// the note dead. Velocity 10 is about 0.08, far from 0.5, and must still get through with takeover
// switched on.
TEST_F (MidiMapperTest, NoteMappingsIgnoreSoftTakeover)
{
    RecordingTarget knob;
    knob.registerIn (mapper, "knob");
    auto mapping = makeMapping (128 + 60, 0, "knob", MidiMappingMode::Direct);
    mapping.st = true;
    addMapping (mapper, mapping);
    knob.value = 0.5f;

    send ({ noteOn (1, 60, 10), noteOff (1, 60) });     // a note off is no value in Direct mode
    ASSERT_EQ (knob.calls.size(), 1u);
    EXPECT_NEAR (knob.calls[0], 10.0f / 127.0f, tolerance);
}

namespace
{
    /** A target whose getter shows a set only once the message loop has run after it, as a knob
        that applies its change asynchronously does. */
    struct LaggingTarget
    {
        // What the getter reports. It trails the last setter call until the posted callback has
        // run.
        float applied = 0.5f;
        std::vector<float> calls;
        // Shared with each posted callback, so the flag outlives the target and can still be read
        // after the destructor has cleared it.
        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

        ~LaggingTarget() { alive->store (false); }

        void registerIn (MidiMapper& mapper, const juce::String& id)
        {
            mapper.registerTarget (id, id,
                                   [this] (float v)
                                   {
                                       calls.push_back (v);
                                       // The token is captured by value and checked before the
                                       // target is touched, because a callback may run after the
                                       // target has gone. The check and the write are two steps,
                                       // so the target has to be destroyed on the message thread.
                                       juce::MessageManager::callAsync ([this, token = alive, v]
                                       {
                                           if (token->load())
                                               applied = v;
                                       });
                                   },
                                   [this] { return applied; }, false, false);
        }
    };

    /** A target that only takes eight steps, as a stepped pitch does. */
    struct SteppedTarget
    {
        float value = 0.5f;
        std::vector<float> calls;

        void registerIn (MidiMapper& mapper, const juce::String& id)
        {
            // The getter returns the rounded value, which can differ from the one just set by up
            // to 1/16. For example 66/127 (0.52) * 8 is 4.16, rounds to 4 and reads back as 0.5.
            mapper.registerTarget (id, id,
                                   [this] (float v) { calls.push_back (v); value = std::round (v * 8.0f) / 8.0f; },
                                   [this] { return value; }, false, false);
        }
    };

    // Builds one controller message on channel 1 for each value, with both ends included. The
    // single steps matter: at the crossing the controller is barely past the parameter, where a
    // late or rounded getter is easiest to mistake for a move from elsewhere.
    std::vector<juce::MidiMessage> slowSweep (int from, int to, int number)
    {
        std::vector<juce::MidiMessage> messages;

        for (int value = from; value <= to; ++value)
            messages.push_back (cc (1, number, value));

        return messages;
    }
}

TEST_F (MidiMapperTest, SoftTakeoverStaysEngagedWithLaggingAndSteppedTargets)
{
    LaggingTarget volume;
    SteppedTarget pitch;
    volume.registerIn (mapper, "volume");
    pitch.registerIn (mapper, "pitch");

    for (auto [number, id] : { std::pair { 1, "volume" }, std::pair { 2, "pitch" } })
    {
        auto mapping = makeMapping (number, 0, id, MidiMappingMode::Direct);
        mapping.st = true;
        addMapping (mapper, mapping);
    }

    // From 0.1 up to the top, every value queued before the message thread sees any of them.
    send (slowSweep (13, 127, 1));
    // Handling the sweep posted one more callback per setter call. They have to run before the
    // applied value can be checked.
    drainMessages();
    send (slowSweep (13, 127, 2));

    // 63/127 is 0.496 and 64/127 is 0.504, so with both ends counted 64 calls are expected. A
    // lower count would mean that takeover let go in the middle of the sweep, because the getter
    // still showed an older or a rounded value.
    const int valuesFromTheCrossing = 127 - 64 + 1;     // 64/127 is the first value past 0.5
    EXPECT_EQ ((int) volume.calls.size(), valuesFromTheCrossing);
    EXPECT_EQ ((int) pitch.calls.size(), valuesFromTheCrossing);
    EXPECT_FLOAT_EQ (volume.applied, 1.0f);
    EXPECT_FLOAT_EQ (pitch.value, 1.0f);
    EXPECT_TRUE (mapper.mappings.at (MidiMapping::keyFor (1, 0)).takeoverEngaged);
    EXPECT_TRUE (mapper.mappings.at (MidiMapping::keyFor (2, 0)).takeoverEngaged);

    // A real move elsewhere still releases both.
    volume.applied = 0.1f;
    // A position the stepped target can really hold (1/8), and far from the last value sent, so it
    // cannot pass for rounding.
    pitch.value = 0.125f;
    // The controllers go from 127 to 126, and both positions are far above the new values, so
    // there is no crossing and neither setter runs.
    send ({ cc (1, 1, 126), cc (1, 2, 126) });
    EXPECT_EQ ((int) volume.calls.size(), valuesFromTheCrossing);
    EXPECT_EQ ((int) pitch.calls.size(), valuesFromTheCrossing);
}

//==================================================================================================
// MIDI learn

TEST_F (MidiMapperTest, LearnBindsTheNextNonZeroMessageOnItsChannelAndLeavesOneMapping)
{
    RecordingTarget knob, other;
    knob.registerIn (mapper, "knob");
    other.registerIn (mapper, "other");
    // Three entries that the learn has to clear away: two of the target itself under different
    // numbers, and one of another target under the key that is about to be bound.
    addMapping (mapper, makeMapping (1, 0, "knob"));                          // the target's older mappings
    addMapping (mapper, makeMapping (128 + 50, MidiMapping::anyChannel, "knob"));
    addMapping (mapper, makeMapping (21, 3, "other"));                        // the key about to be learned

    std::vector<std::tuple<juce::String, int, int>> learned;
    // The callback holds a reference to the local list, so no learn may complete once this test
    // body has ended.
    mapper.onMidiLearned = [&] (const juce::String& id, int number, int channel) { learned.emplace_back (id, number, channel); };
    mapper.learnArmed = true;
    mapper.beginMidiLearn ("knob");

    // Both carry the value 0. Letting a release finish the learn would bind whatever button the
    // user happened to let go of.
    send ({ cc (4, 21, 0), noteOff (4, 60) });              // releases do not complete a learn
    EXPECT_TRUE (mapper.learnWaiting);
    EXPECT_TRUE (learned.empty());

    // Completes the learn. The knob's two older entries go, and the entry of the other target
    // under key 21 + 256 * 4 is overwritten, which leaves one of three.
    send ({ cc (4, 21, 90) });

    ASSERT_EQ (mapper.mappings.size(), 1u);
    const auto& mapping = mapper.mappings.begin()->second;
    EXPECT_EQ (mapper.mappings.begin()->first, 21 + 256 * 4);
    EXPECT_EQ (mapping.param, "knob");
    EXPECT_EQ (mapping.ch, 3);
    // A learned mapping starts in Auto, so its behaviour follows from the kind of target and not
    // from the message that was learned.
    EXPECT_EQ (mapping.mode, MidiMappingMode::Auto);
    EXPECT_FALSE (mapper.learnWaiting);
    EXPECT_FALSE (mapper.learnArmed);
    EXPECT_TRUE (mapper.learnTargetId.isEmpty());
    EXPECT_TRUE (knob.calls.empty());                       // the learning message drives nothing
    ASSERT_EQ (learned.size(), 1u);
    EXPECT_EQ (learned[0], std::make_tuple (juce::String ("knob"), 21, 3));
}

TEST_F (MidiMapperTest, LearnRefusesUnregisteredIdsAndLearnsNotes)
{
    mapper.beginMidiLearn ("nothing_here");
    EXPECT_FALSE (mapper.learnWaiting);
    // A refused learn leaves the generation alone, so events already on their way stay valid.
    EXPECT_EQ (mapper.learnGeneration.load(), 0);

    RecordingTarget pad;
    pad.registerIn (mapper, "pad", false, true);
    mapper.beginMidiLearn ("pad");
    // Velocity 1 is enough, as any value above 0 completes a learn. MIDI channel 10 is stored as
    // 9, and note 36 as 128 + 36.
    send ({ noteOn (10, 36, 1) });

    ASSERT_EQ (mapper.mappings.size(), 1u);
    EXPECT_EQ (mapper.mappings.begin()->second.cc, 128 + 36);
    EXPECT_EQ (mapper.mappings.begin()->second.ch, 9);
}

// An event carries the learn generation it was sent under, and one whose generation is out of date
// when it is handled is dropped. This keeps the tail of a knob turn from driving the parameter it
// has just been bound to.
TEST_F (MidiMapperTest, EventsQueuedBeforeLearnCompletesOrIsCancelledAreDropped)
{
    RecordingTarget knob;
    knob.registerIn (mapper, "knob");

    // The rest of the knob turn that completed the learn moves nothing.
    mapper.beginMidiLearn ("knob");
    // The 50 completes the learn. The 60 and 70 were queued before that happened, so they are
    // stale by the time they are handled.
    send ({ cc (1, 40, 50), cc (1, 40, 60), cc (1, 40, 70) });
    EXPECT_EQ (mapper.mappings.size(), 1u);
    EXPECT_TRUE (knob.calls.empty());

    // Sent after the learn, so it counts as current and drives the new mapping.
    send ({ cc (1, 40, 80) });
    EXPECT_EQ (knob.calls.size(), 1u);

    // Events already queued when a learn is cancelled are dropped as well.
    sendFromMidiThread (mapper, { cc (1, 40, 90), cc (1, 40, 100) });
    // No learn is waiting at this point, yet cancelling still makes the two queued events stale.
    // It has to come before the drain, or they would be handled first.
    mapper.cancelMidiLearn();
    drainMessages();
    EXPECT_EQ (knob.calls.size(), 1u);

    // A caller that passes generation -1 is never taken for stale.
    mapper.applyIncomingMessage (40, 0, 127, -1);
    EXPECT_EQ (knob.calls.size(), 2u);
}

//==================================================================================================
// Registry, table operations and listings

TEST_F (MidiMapperTest, RegistrationReplacesTheWholeEntry)
{
    // Both use the same id but differ in name, flag and setter, so a field left over from the
    // first registration would show up.
    RecordingTarget first, second;
    first.registerIn (mapper, "xover_gain_0", true, false, "First Name");
    second.registerIn (mapper, "xover_gain_0", false, false, "Crossover Sub Gain");

    ASSERT_EQ (mapper.targets.size(), 1u);
    const auto& target = mapper.targets.at ("xover_gain_0");
    EXPECT_EQ (target.name, "Crossover Sub Gain");
    EXPECT_FALSE (target.button);
    target.setter (0.3f);
    EXPECT_TRUE (first.calls.empty());
    EXPECT_EQ (second.calls.size(), 1u);
}

// A combined target is made for a "d1_" id only if the same id with "d2_" exists too. It takes its
// flags and its name from the deck 1 target.
TEST_F (MidiMapperTest, BothDeckTargetsExistOnlyForTwinnedDeckOneIds)
{
    RecordingTarget deckOneVolume, deckTwoVolume, deckOneOnly, deckOneCue, deckTwoCue, stale;
    deckOneVolume.registerIn (mapper, "d1_vol", false, false, "Deck 1 Volume");
    deckTwoVolume.registerIn (mapper, "d2_vol", false, false, "Deck 2 Volume");
    deckOneOnly.registerIn (mapper, "d1_radio_vol", false, false, "Deck 1 Radio Volume");
    deckOneCue.registerIn (mapper, "d1_cue", true, false, "Deck 1 Cue (toggle) Deck 1 ");
    deckTwoCue.registerIn (mapper, "d2_cue", true, false, "Deck 2 Cue");
    stale.registerIn (mapper, "both_cue", false, true, "Old");
    mapper.registerTarget ("d1_nosetter", "Deck 1 Nothing", {}, {}, false, true);
    mapper.registerTarget ("d2_nosetter", "Deck 2 Nothing", {}, {}, false, true);

    mapper.registerBothDeckTargets();

    EXPECT_EQ (mapper.targets.count ("both_radio_vol"), 0u);
    ASSERT_EQ (mapper.targets.count ("both_vol"), 1u);
    ASSERT_EQ (mapper.targets.count ("both_nosetter"), 1u);
    // Eight ids were registered, counting the old "both_cue". Two new ones come on top, and
    // "both_cue" is replaced rather than added.
    EXPECT_EQ (mapper.targets.size(), 10u);

    const auto& both = mapper.targets.at ("both_vol");
    EXPECT_EQ (both.name, "Both Decks Volume");
    both.setter (0.25f);
    EXPECT_EQ (deckOneVolume.calls, std::vector<float> ({ 0.25f }));
    EXPECT_EQ (deckTwoVolume.calls, std::vector<float> ({ 0.25f }));
    // Changed after the combined target was made, so the getter has to read deck 1 when it is
    // called and cannot hold an earlier value.
    deckOneVolume.value = 0.8f;
    deckTwoVolume.value = 0.1f;
    EXPECT_FLOAT_EQ (both.getter(), 0.8f);                       // reports deck 1

    const auto& cue = mapper.targets.at ("both_cue");           // the existing entry is replaced
    // Each "Deck 1 " is taken out of the name, including the one at the end, and "Both Decks " is
    // put in front. The space left after "(toggle)" stays.
    EXPECT_EQ (cue.name, "Both Decks Cue (toggle) ");
    EXPECT_TRUE (cue.button);
    EXPECT_FALSE (cue.momentary);

    // Calling an empty std::function throws, so the combined setter has to test each deck's setter
    // before using it.
    mapper.targets.at ("both_nosetter").setter (1.0f);          // empty deck setters are skipped
}

// One call removes one mapping despite the plural in the method's name. Which one goes follows
// from the key order: 5 for any channel comes before 5 + 256 * 3 = 773. No target is registered,
// so these operations work on the ids in the table alone.
TEST_F (MidiMapperTest, RemoveTakesOnlyTheFirstMappingOfTheId)
{
    addMapping (mapper, makeMapping (5, 2, "knob"));
    addMapping (mapper, makeMapping (5, MidiMapping::anyChannel, "knob"));
    addMapping (mapper, makeMapping (6, 0, "other"));

    EXPECT_TRUE (mapper.hasMidiMapping ("knob"));
    mapper.removeMidiMappingsFor ("knob");
    ASSERT_EQ (mapper.mappings.size(), 2u);
    EXPECT_EQ (mapper.mappings.count (5), 0u);                 // the any-channel one came first
    EXPECT_TRUE (mapper.hasMidiMapping ("knob"));

    mapper.removeMidiMappingsFor ("knob");
    EXPECT_FALSE (mapper.hasMidiMapping ("knob"));
    EXPECT_TRUE (mapper.hasMidiMapping ("other"));
}

TEST_F (MidiMapperTest, ListingsDescribeEachMappingWithItsEffectiveMode)
{
    RecordingTarget button, pad, knob;
    button.registerIn (mapper, "a_button", true, false, "A Button");
    pad.registerIn (mapper, "b_pad", false, true, "B Pad");
    knob.registerIn (mapper, "c_knob", false, false, "C Knob");
    addMapping (mapper, makeMapping (128 + 36, 1, "b_pad"));
    addMapping (mapper, makeMapping (7, MidiMapping::anyChannel, "c_knob"));
    addMapping (mapper, makeMapping (8, 0, "a_button"));
    addMapping (mapper, makeMapping (9, 0, "gone", MidiMappingMode::Auto));
    // A number outside the known modes. The listing passes it through as both the stored and the
    // effective mode.
    addMapping (mapper, makeMapping (10, 0, "a_button", 7));
    mapper.keyMappings[113] = "b_pad";
    mapper.keyMappings[97] = "gone_key";

    const auto list = mapper.getMidiMappingList();
    ASSERT_EQ (list.size(), 5u);

    struct Expected { int key; juce::String name; bool registered, buttonTarget, note; int mode, effective; };
    // Rows come in key order, so the any-channel entry leads and the note on channel 2 is last
    // with 676. A momentary pad counts as a button target. An unregistered id is listed under the
    // id itself, and its Auto resolves to 2 as for a knob.
    const Expected expected[] = {
        { 7,               "C Knob",   true,  false, false, -1, 2 },
        { 8 + 256,         "A Button", true,  true,  false, -1, 0 },
        { 9 + 256,         "gone",     false, false, false, -1, 2 },
        { 10 + 256,        "A Button", true,  true,  false, 7,  7 },
        { 128 + 36 + 512,  "B Pad",    true,  true,  true,  -1, 1 },
    };

    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (list[i].key, expected[i].key);
        EXPECT_EQ (list[i].name, expected[i].name);
        EXPECT_EQ (list[i].isRegistered, expected[i].registered);
        EXPECT_EQ (list[i].isButtonTarget, expected[i].buttonTarget);
        EXPECT_EQ (list[i].isNote, expected[i].note);
        EXPECT_EQ (list[i].mode, expected[i].mode);
        EXPECT_EQ (list[i].effectiveMode, expected[i].effective);
        EXPECT_FALSE (list[i].isKey);
    }

    const auto keys = mapper.getKeyMappingList();
    ASSERT_EQ (keys.size(), 2u);
    EXPECT_EQ (keys[0].keyCode, 97);
    // Keys are listed by ascending key code, not in the order they were added, and an unknown id
    // stands in for the missing name.
    EXPECT_EQ (keys[0].name, "gone_key");
    EXPECT_FALSE (keys[0].isRegistered);
    EXPECT_EQ (keys[1].keyCode, 113);
    EXPECT_EQ (keys[1].name, "B Pad");
    EXPECT_TRUE (keys[1].isKey && keys[1].isButtonTarget && keys[1].isRegistered);
    EXPECT_EQ (keys[1].mode, -1);
    // Keys have no mode or channel of their own, so these entries carry fixed fillers: mode -1,
    // effective mode 2 and channel -1.
    EXPECT_EQ (keys[1].effectiveMode, 2);
    EXPECT_EQ (keys[1].ch, -1);

    EXPECT_EQ (mapper.getAllTargets().size(), 3u);
    // Keys can only press and release, so the knob is left out and both the button and the
    // momentary pad are offered.
    const auto assignable = mapper.getKeyAssignableTargets();
    ASSERT_EQ (assignable.size(), 2u);
    EXPECT_EQ (assignable[0], std::make_pair (juce::String ("a_button"), juce::String ("A Button")));
    EXPECT_EQ (assignable[1].first, "b_pad");
}

TEST_F (MidiMapperTest, DescriptionsNameTheFirstMappingOfTheId)
{
    addMapping (mapper, makeMapping (7, MidiMapping::anyChannel, "vol"));
    addMapping (mapper, makeMapping (9, 4, "vol"));
    addMapping (mapper, makeMapping (128 + 36, 15, "pad"));
    mapper.keyMappings[97] = "pad";
    mapper.keyMappings[juce::KeyPress::F1Key] = "vol";

    EXPECT_EQ (mapper.describeMidiSourceShort ("vol"), "CC7");
    // The any-channel value -1 goes through the same "+ 1" as real channels and prints as 0, so
    // channel 15 prints as 16. The lower key, 7, is chosen over controller 9 on channel 5.
    EXPECT_EQ (mapper.describeMidiSource ("vol"), "[CC 7 Ch 0]");
    EXPECT_EQ (mapper.describeMidiSourceShort ("pad"), "N36");
    EXPECT_EQ (mapper.describeMidiSource ("pad"), "[Note 36 Ch 16]");
    EXPECT_EQ (mapper.describeMidiSource ("none"), "");
    EXPECT_EQ (mapper.describeMidiSourceShort ("none"), "");
    EXPECT_EQ (mapper.describeKeySource ("pad"), "[Key: " + juce::KeyPress (97).getTextDescription() + "]");
    EXPECT_EQ (mapper.describeKeySource ("vol"), "[Key: F1]");
    EXPECT_EQ (mapper.describeKeySource ("none"), "");
}

TEST_F (MidiMapperTest, SignatureFollowsBindingsButNotSettings)
{
    addMapping (mapper, makeMapping (7, 0, "vol"));
    mapper.keyMappings[97] = "pad";
    // The first part lists key:number:channel:id for each mapping, with 263 = 7 + 256 * 1. The
    // part after the bar lists keyCode=id.
    EXPECT_EQ (mapper.getMappingSignature(), "263:7:0:vol;|97=pad;");

    const auto before = mapper.getMappingSignature();
    auto& mapping = mapper.mappings.begin()->second;
    mapping.mode = MidiMappingMode::Relative;
    mapping.inv = true;
    mapping.rmin = 0.3f;
    mapping.sval = 0.1f;
    mapping.st = true;
    EXPECT_EQ (mapper.getMappingSignature(), before);

    // The key is unchanged here, so the signature has to include the id itself to notice that the
    // binding points elsewhere.
    mapping.param = "other";
    EXPECT_NE (mapper.getMappingSignature(), before);

    mapper.clearMidiMappings();
    mapper.keyMappings.clear();
    // The bar is written even when both tables are empty, so an empty signature is never an empty
    // string.
    EXPECT_EQ (mapper.getMappingSignature(), "|");
}

//==================================================================================================
// Lifetime

TEST_F (MidiMapperTest, EventsPostedBeforeDestructionRunNothing)
{
    std::vector<float> calls;

    {
        MidiMapper doomed;
        doomed.registerTarget ("knob", "Knob", [&calls] (float v) { calls.push_back (v); }, {}, false, false);
        addMapping (doomed, makeMapping (1, 0, "knob", MidiMappingMode::Direct));
        // The events are queued but not handled, and the mapper is destroyed at the closing brace
        // with both still waiting.
        sendFromMidiThread (doomed, { cc (1, 1, 100), cc (1, 1, 110) });
    }

    // Runs the waiting callbacks after the mapper has gone. They must notice that and return
    // without touching it; the list they could write to is declared outside the block and still
    // exists.
    drainMessages();
    EXPECT_TRUE (calls.empty());
}

TEST_F (MidiMapperTest, DrivingAMappedTargetAllocatesNothing)
{
    float value = 0.5f;
    // Plain lambdas over one float are used instead of the recording target, whose growing list of
    // calls would allocate by itself.
    mapper.registerTarget ("knob", "Knob", [&value] (float v) { value = v; }, [&value] { return value; }, false, false);
    mapper.registerTarget ("button", "Button", [&value] (float v) { value = v; }, [&value] { return value; }, true, false);
    auto soft = makeMapping (1, 0, "knob", MidiMappingMode::Direct);
    soft.st = true;
    addMapping (mapper, soft);
    addMapping (mapper, makeMapping (2, MidiMapping::anyChannel, "knob", MidiMappingMode::Relative));
    addMapping (mapper, makeMapping (3, 0, "button"));

    // Created after the setup, because registering targets and storing mappings may allocate. Only
    // the event handling below is meant to be measured.
    AllocationGuard guard;

    // Takes soft takeover through its states: 10 only records a position, 70 (0.55) passes 0.5 and
    // engages, and 80 and 90 follow. The last argument is generation 0, which is current because
    // no learn has been started.
    for (int v : { 10, 70, 80, 90 })
        mapper.applyIncomingMessage (1, 0, v, 0);

    // Channel 5 has no entry of its own for controller 2, so this covers the fallback to the
    // any-channel mapping as well as a relative step.
    mapper.applyIncomingMessage (2, 5, 1, 0);
    mapper.applyIncomingMessage (3, 0, 127, 0);
    mapper.applyIncomingMessage (3, 0, 0, 0);
    // Nothing is mapped to 99, so a failed lookup is held to the same rule.
    mapper.applyIncomingMessage (99, 0, 127, 0);
}
