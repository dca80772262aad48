/*
 * Checks what the mapper sends back to a controller so that its lamps and motor faders follow the
 * program. The fixture replaces the clock and the output: messages land in a list as raw bytes,
 * and each test takes that list and compares it. Values reach the output by direct calls, by the
 * timer tick, which sends changes only, or by opening the devices, which sends everything. The
 * tick is called by hand, so time moves only when a test sets it. Some tests also check that the
 * timer stops itself when there is nothing to drive.
 */
#include "mapping/MappingTestSupport.h"

namespace
{
    using Bytes = std::vector<int>;

    class MidiMapperFeedbackTest : public MidiMapperTest
    {
    protected:
        MidiMapperFeedbackTest()
        {
            mapper.environment.nowMs = [this] { return nowMs; };
            mapper.environment.outputSink = [this] (const juce::MidiMessage& message)
            {
                const auto* data = message.getRawData();
                // The bytes are widened to int, so a failed comparison prints numbers and the
                // expected lists can be written as plain hex.
                sent.emplace_back (data, data + message.getRawDataSize());
            };
        }

        std::vector<Bytes> takeSent()
        {
            auto taken = std::move (sent);
            // A moved-from vector has no promised content, so it is cleared before the next
            // messages are recorded.
            sent.clear();
            return taken;
        }

        double nowMs = 1000.0;
        std::vector<Bytes> sent;
    };
}

TEST (MidiMapperFeedbackValue, ClampsAndRoundsHalvesToEven)
{
    // The value is clamped and scaled by 127 before rounding: 0.5 gives 63.5 and rounds to the
    // even 64, 0.25 gives 31.75 and so 32, and 0.75 gives 95.25 and so 95. A value that is not a
    // number gives 0.
    const std::pair<float, int> cases[] = {
        { 0.5f, 64 }, { 1.0f, 127 }, { 0.0f, 0 }, { 1.3f, 127 }, { -0.2f, 0 },
        { 0.25f, 32 }, { 0.75f, 95 }, { std::nanf (""), 0 },
    };

    for (auto [value, expected] : cases)
        EXPECT_EQ (MidiMapper::toFeedbackValue (value), expected) << value;
}

TEST_F (MidiMapperFeedbackTest, ControllerAndNoteMessagesOnTheMappingsChannel)
{
    RecordingTarget vol, lamp, far, hidden;
    vol.registerIn (mapper, "vol");
    lamp.registerIn (mapper, "lamp", true);
    far.registerIn (mapper, "far");
    mapper.registerTarget ("blind", "Blind", [] (float) {}, {}, false, false);
    addMapping (mapper, makeMapping (7, MidiMapping::anyChannel, "vol"));
    addMapping (mapper, makeMapping (128 + 36, 2, "lamp"));
    addMapping (mapper, makeMapping (20, 15, "far"));
    addMapping (mapper, makeMapping (21, 0, "blind"));           // no getter: never fed back
    addMapping (mapper, makeMapping (22, 0, "unregistered"));

    vol.value = 0.5f;
    lamp.value = 1.0f;
    far.value = 1.3f;
    mapper.sendAllFeedback();
    // The low half of the status byte is the mapping's channel, with any channel sent on the first
    // one (0xB0). A lit note goes out with velocity 63, not 127.
    EXPECT_EQ (takeSent(), (std::vector<Bytes> { { 0xB0, 7, 64 }, { 0x92, 36, 63 }, { 0xBF, 20, 127 } }));

    lamp.value = 0.0f;
    far.value = -0.2f;
    // With -1 the target's own value is used. A number from 0 up is sent in its place, clamped to
    // 127, which is why 300 gives 127 while vol stands at 0.5.
    mapper.sendFeedback ("lamp", -1);
    mapper.sendFeedback ("far", -1);
    mapper.sendFeedback ("vol", 300);
    EXPECT_EQ (takeSent(), (std::vector<Bytes> { { 0x82, 36, 0 }, { 0xBF, 20, 0 }, { 0xB0, 7, 127 } }));
}

TEST_F (MidiMapperFeedbackTest, TickSendsOnlyChangesAndOnlyToTheFirstMapping)
{
    RecordingTarget vol;
    vol.registerIn (mapper, "vol");
    addMapping (mapper, makeMapping (7, MidiMapping::anyChannel, "vol"));
    // Two mappings drive the same target, but the tick answers only the one under key 7; the other
    // has the key 8 + 256 * 4 = 1032.
    addMapping (mapper, makeMapping (8, 3, "vol"));
    vol.value = 0.5f;

    mapper.timerCallback();
    mapper.timerCallback();
    EXPECT_EQ (takeSent(), (std::vector<Bytes> { { 0xB0, 7, 64 } }));

    vol.value = 0.25f;      // moved by the mouse, a preset or another mapping
    mapper.timerCallback();
    EXPECT_EQ (takeSent(), (std::vector<Bytes> { { 0xB0, 7, 32 } }));

    // 0.2501 * 127 is about 31.76 and rounds to 32 again. The comparison is made on the rounded
    // value, so tiny movements do not flood the controller.
    vol.value = 0.2501f;    // the same 7-bit value
    mapper.timerCallback();
    EXPECT_TRUE (takeSent().empty());
}

TEST_F (MidiMapperFeedbackTest, NothingIsSentWhileALearnWaitsOrWithoutAnOutput)
{
    RecordingTarget vol;
    vol.registerIn (mapper, "vol");
    addMapping (mapper, makeMapping (7, 0, "vol"));
    vol.value = 1.0f;

    // A tick during a learn must not record the value as sent. If it did, the tick after the learn
    // would find no change and the controller would never hear of it.
    mapper.beginMidiLearn ("vol");
    mapper.timerCallback();
    mapper.cancelMidiLearn();
    mapper.keyLearnActive = true;
    mapper.timerCallback();
    mapper.keyLearnActive = false;
    EXPECT_TRUE (takeSent().empty());

    mapper.timerCallback();
    EXPECT_EQ (takeSent().size(), 1u);

    auto sink = std::move (mapper.environment.outputSink);
    mapper.environment.outputSink = nullptr;
    vol.value = 0.0f;
    mapper.timerCallback();          // no output open: nothing, and nothing remembered
    mapper.environment.outputSink = std::move (sink);
    mapper.timerCallback();
    EXPECT_EQ (takeSent(), (std::vector<Bytes> { { 0xB0, 7, 0 } }));
}

TEST_F (MidiMapperFeedbackTest, NoteLampStaysLitFor150MillisecondsAfterItsLastOn)
{
    RecordingTarget pad;
    pad.registerIn (mapper, "pad", false, true);
    addMapping (mapper, makeMapping (128 + 40, MidiMapping::anyChannel, "pad"));

    pad.value = 1.0f;
    mapper.timerCallback();
    nowMs += 16.0;
    mapper.timerCallback();         // last seen on at 1016
    pad.value = 0.0f;

    // The hold counts from the last tick that saw the pad on, 1016, and not from the first at
    // 1000. At 1165.9 only 149.9 ms have passed, so the lamp stays lit; at 1166 the full 150 have
    // passed and the note-off goes out.
    for (double at : { 1032.0, 1100.0, 1165.9 })
    {
        nowMs = at;
        mapper.timerCallback();
    }

    EXPECT_EQ (takeSent(), (std::vector<Bytes> { { 0x90, 40, 63 } }));

    nowMs = 1166.0;
    mapper.timerCallback();
    EXPECT_EQ (takeSent(), (std::vector<Bytes> { { 0x80, 40, 0 } }));
}

TEST_F (MidiMapperFeedbackTest, ReopeningOutputsResendsEveryValue)
{
    RecordingTarget vol, pan;
    vol.registerIn (mapper, "vol");
    pan.registerIn (mapper, "pan");
    addMapping (mapper, makeMapping (7, 0, "vol"));
    addMapping (mapper, makeMapping (10, 0, "pan"));
    vol.value = 1.0f;

    mapper.timerCallback();
    EXPECT_EQ (takeSent().size(), 2u);

    // No MIDI devices on this machine: only the sink stands for an output.
    mapper.openMidiDevices();
    EXPECT_EQ (takeSent(), (std::vector<Bytes> { { 0xB0, 7, 127 }, { 0xB0, 10, 0 } }));
    EXPECT_TRUE (mapper.isTimerRunning());

    // The first tick after a reopen knows nothing was sent yet and sends once more, then stops.
    mapper.timerCallback();
    EXPECT_EQ (takeSent().size(), 2u);
    mapper.timerCallback();
    EXPECT_TRUE (takeSent().empty());

    mapper.closeMidiInputs();
    EXPECT_TRUE (mapper.midiInputs.empty());
}

TEST_F (MidiMapperFeedbackTest, TickRunsOnlyWhileAMappingHasAControllerToDriveBack)
{
    RecordingTarget vol;
    vol.registerIn (mapper, "vol");

    // Opening an output starts the timer even with no mapping. The first tick finds nothing to do
    // and stops it.
    mapper.openMidiOutputs();          // the sink stands for a controller plugged in
    ASSERT_TRUE (mapper.isTimerRunning());
    mapper.timerCallback();
    EXPECT_FALSE (mapper.isTimerRunning());

    mapper.learnArmed = true;
    mapper.beginMidiLearn ("vol");
    // JUCE numbers channels from 1, so channel 1 here is channel 0 in the mapping and gives the
    // status byte 0xB0 in the answer.
    send ({ juce::MidiMessage::controllerEvent (1, 7, 90) });
    ASSERT_EQ (mapper.mappings.size(), 1u);
    EXPECT_TRUE (mapper.isTimerRunning());

    vol.value = 0.5f;
    mapper.timerCallback();
    EXPECT_TRUE (mapper.isTimerRunning());
    EXPECT_EQ (takeSent(), (std::vector<Bytes> { { 0xB0, 7, 64 } }));

    // A mapping alone does not keep the timer going; without an output the tick stops it again.
    mapper.environment.outputSink = nullptr;
    mapper.timerCallback();
    EXPECT_FALSE (mapper.isTimerRunning());
}
