/*
 * Runs a learn from the click on a control to the confirmation text and the saved mapping file.
 * handleLearnClick arms a control, the next MIDI message or key completes the learn, and the
 * console then sets its message, flash and expiry times from the test's fixed clock. A learn mode
 * must be switched on before the click. What was saved is read back through a second mapper, so
 * the console's own memory can't hide a missing save.
 */
#include "LearnConsoleTestSupport.h"

#include "mapping/MidiMappingWindow.h"

#include <gtest/gtest.h>

namespace
{
    /** The mapping file as a fresh mapper reads it back. */
    std::unique_ptr<MidiMapper> readBack()
    {
        // A failed load is recorded as a test failure but a mapper is still returned, so callers
        // also check the number of mappings.
        auto mapper = std::make_unique<MidiMapper>();
        EXPECT_TRUE (mapper->loadMappingsFile (MidiMapper::getMidiMappingsFile()));
        return mapper;
    }
}

class LearnConfirmationTest : public LearnConsoleTest {};

// The label function is static and needs no console, hence a plain TEST. Its suite name differs
// from the fixture's because GoogleTest does not allow TEST and TEST_F in one suite.
TEST (LearnConfirmation, LabelsNameTheUnitAndSpellTheRestOut)
{
    struct Case { const char* id; const char* label; };
    // Underscores become spaces and a capital inside a word starts a new one, so "limiterOn" gives
    // "LIMITER ON", while a digit does not split "load1". An ID that ends after its prefix keeps
    // the trailing space.
    const Case cases[] {
        { "d1_filter_q", "DECK 1 FILTER Q" },
        { "d2_vol", "DECK 2 VOL" },
        { "xover_kill_mh", "XOVER KILL MH" },
        { "eq_gain_3", "EQ GAIN 3" },
        { "limiter_ceiling", "LIMITER CEILING" },
        { "limiterOn", "LIMITER ON" },
        { "pl_load1", "PLAYLIST LOAD1" },
        { "both_vol", "BOTH VOL" },
        { "d1_", "DECK 1 " },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::targetDisplayLabel (c.id), c.label) << c.id;
}

TEST_F (LearnConfirmationTest, ALearnedControllerOrNoteIsConfirmedWithItsOwnNumberAndChannelFromOne)
{
    struct Case { juce::MidiMessage message; const char* text; };
    // JUCE counts channels from 1 to 16 and controllers from 0. The last case uses channel 16 with
    // controller 0, where an offset added to either number would show.
    const Case cases[] {
        { cc (1, 7, 100), "DECK 1 FILTER Q  ->  CC 7  ch 1" },
        { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), "DECK 1 FILTER Q  ->  NOTE 36  ch 1" },
        { cc (16, 0, 1), "DECK 1 FILTER Q  ->  CC 0  ch 16" },
    };

    auto& knob = deckControl ("filter_q");
    switchMidiLearn (true);

    for (const auto& c : cases)
    {
        // Deleting the file first means that whatever readBack finds was written during this pass.
        MidiMapper::getMidiMappingsFile().deleteFile();
        // Ten seconds exceed both the 550 ms flash and the 2200 ms message, so nothing from the
        // previous pass is still running. In the first pass the clock reads 1010000 and the
        // message lasts until 1012200.
        clockMs += 10000;
        console->handleLearnClick (&innerSlider (knob));
        sendMidi (c.message);

        EXPECT_EQ (console->learnMessage, c.text);
        // The click went to the inner slider, but the flash belongs to the whole knob.
        EXPECT_EQ (console->learnFlashComponent.getComponent(), &knob);
        EXPECT_EQ (console->learnFlashUntil, clockMs + 550);
        EXPECT_EQ (console->learnMessageUntil, clockMs + 2200);
        EXPECT_EQ (armedLearnComponent.getComponent(), nullptr);

        const auto mapper = readBack();
        // Asserted because the next line dereferences begin(), which an empty map does not permit.
        ASSERT_EQ (mapper->mappings.size(), 1u) << c.text;
        EXPECT_EQ (mapper->mappings.begin()->second.param, "d1_filter_q");
    }

    // A completed learn disarms the control but leaves the mode on, so another control can be
    // clicked at once.
    EXPECT_TRUE (console->midiLearnMode);
}

TEST_F (LearnConfirmationTest, ALearnedKeyIsConfirmedInCapitalsAndSaved)
{
    auto& play = deckControl ("playstop");
    switchKeyAssign (true);

    console->handleLearnClick (&play);
    // The key goes directly to the mapper, in lower case, while the confirmation shows it as a
    // capital.
    console->midiMapper.learnKey ('q');
    EXPECT_EQ (console->learnMessage, "DECK 1 PLAYSTOP  ->  KEY Q");
    EXPECT_EQ (console->learnFlashComponent.getComponent(), &play);
    EXPECT_EQ (console->learnMessageUntil, clockMs + 2200);
    EXPECT_EQ (readBack()->keyMappings.size(), 1u);

    // A second learn without switching the mode again; a key with no printable character is shown
    // by its name.
    console->handleLearnClick (&deckControl ("filter_on"));
    console->midiMapper.learnKey (juce::KeyPress::spaceKey);
    EXPECT_EQ (console->learnMessage, "DECK 1 FILTER ON  ->  KEY SPACEBAR");
    EXPECT_TRUE (console->keyAssignMode);
}

TEST_F (LearnConfirmationTest, TheMappingEditorIsBuiltOnceAndItsEditsSaveEvenAnEmptyTable)
{
    console->showMappingEditor();
    // Kept to compare addresses later: the same pointer after reopening shows that the window was
    // hidden and not rebuilt.
    auto* window = console->midiMappingWindow.get();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    // Opening the editor opens a MIDI input when none is open, so that there is something to
    // listen to.
    EXPECT_EQ (console->getMidiDeviceOpenCount(), 1) << "no input was open";

    window->setVisible (false);
    console->showMappingEditor();
    EXPECT_EQ (console->midiMappingWindow.get(), window);
    EXPECT_TRUE (window->isVisible());

    // Opening and reopening the editor must not save by itself, otherwise the last check would
    // prove nothing.
    ASSERT_FALSE (MidiMapper::getMidiMappingsFile().exists());
    // Calling an empty std::function throws, so the callback is asserted before the test invokes
    // it in place of a real edit.
    ASSERT_TRUE (window->getEditor().onChanged != nullptr);
    window->getEditor().onChanged();
    EXPECT_TRUE (MidiMapper::getMidiMappingsFile().existsAsFile());
}
