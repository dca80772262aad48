/*
 * Checks a knob made of a slider, a title and an editable read-out, with the value travelling both
 * ways. A slider change is turned into text by the built-in rule or by a formatter, and the
 * read-out is resized to fit; typed text goes through applyTypedValue back to the slider, where it
 * is clamped or refused. Most tests call these steps directly and need no messages. The editing
 * tests open the label's real editor, whose keys arrive as messages, so they run on the
 * message-thread fixture.
 */
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/LookAndFeelTestSupport.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

namespace
{
    // Empty text gives the read-out a fixed width, which keeps the layout numbers independent of
    // the font.
    juce::String noText (double) { return {}; }

    /** Opens the read-out's editor, types into it and presses a key, the way a user would. */
    void typeIntoReadout (KnobComponent& knob, const juce::String& typed, int keyCode)
    {
        knob.valueLabel.showEditor();
        auto* editor = knob.valueLabel.getCurrentTextEditor();
        // An ASSERT here returns from this helper only; the calling test carries on.
        ASSERT_NE (editor, nullptr);

        // Set without a change message: off screen the label has no focus and would take a
        // changed text as committed, which a focused editor being typed into never does.
        if (typed.isNotEmpty())
            editor->setText (typed, false);

        // The editor posts its keys to itself, so the label sees them on the next message.
        editor->keyPressed (juce::KeyPress (keyCode));
        // The editor is deleted when the label closes it, so the local pointer must not be used
        // after this wait.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return knob.valueLabel.getCurrentTextEditor() == nullptr; }));
    }
}

TEST (ValueFormatters, DecibelsAndFrequencies)
{
    // The sign follows the value before rounding: 0.04 is shown as +0.0, while an exact zero has
    // no sign.
    const std::pair<double, const char*> decibels[] {
        { 3.0, "+3.0 dB" }, { 0.0, "0.0 dB" }, { -6.5, "-6.5 dB" }, { 0.04, "+0.0 dB" }, { -24.0, "-24.0 dB" },
    };
    for (auto& [value, text] : decibels)
        EXPECT_EQ (formatDecibels (value), text) << value;

    // The unit is also chosen before rounding. 999.6 is below 1000, so it stays in Hz and rounds
    // to 1000 Hz instead of becoming 1.0 kHz.
    const std::pair<double, const char*> frequencies[] {
        { 2200.0, "2.2 kHz" }, { 99.6, "100 Hz" }, { 999.6, "1000 Hz" }, { 20000.0, "20.0 kHz" },
        { 1000.0, "1.0 kHz" }, { 20.0, "20 Hz" },
    };
    for (auto& [value, text] : frequencies)
        EXPECT_EQ (formatFrequency (value), text) << value;
}

TEST (KnobComponent, ReadoutFollowsTheValueRule)
{
    // The size of the value picks the form and the sign is kept. 12.9 and -12.9 lose their
    // fraction toward zero, and 9.999 still counts as below ten, so it gets two decimals and shows
    // as 10.00.
    struct Case { double minimum, maximum, value; const char* unit; const char* expected; };

    const Case cases[] {
        { 0, 20000, 1500, "", "1.5k" },
        { -20, 20, 12.9, "", "12" },
        { -20, 20, -12.9, "", "-12" },
        { 0, 1, 0.5, "", "0.50" },
        { 0, 20000, 20000, "", "20.0k" },
        { 0, 20000, 20000, "Hz", "20.0k Hz" },
        { -20000, 0, -1500, "", "-1.5k" },
        { 0, 100, 9.999, "%", "10.00 %" },
    };

    for (auto& c : cases)
    {
        KnobComponent knob ("T", c.minimum, c.maximum, c.minimum, c.unit);
        // Sent synchronously, so the read-out is already refreshed on the next line. Each case
        // differs from the minimum the knob starts at, since setting an equal value would notify
        // nobody.
        knob.getSlider().setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (knob.valueLabel.getText(), juce::String (c.expected)) << c.value;
    }

    KnobComponent formatted ("GAIN", -24, 24, 0, "dB");
    formatted.setValueFormatter (formatDecibels);
    EXPECT_EQ (formatted.valueLabel.getText(), "0.0 dB") << "a formatter replaces the rule and the unit";
}

TEST (KnobComponent, TypedValuesAreRejectedOrClamped)
{
    // Text with no usable number keeps the start value, and a number outside the range is clamped,
    // so 0 becomes 20 where the minimum is 20. A zero is taken from 0, 0.0 or empty text, but 0 dB
    // keeps the old value although 12dB is read as 12. Exponents too long to read are refused,
    // even a negative one that would mean almost zero.
    struct Case { double minimum, maximum, start; const char* typed; double expected; };

    const Case cases[] {
        { 20, 2000, 100, "abc", 100 },
        { 20, 2000, 100, "5000", 2000 },
        { -24, 24, 3, "12dB", 12 },
        { -24, 24, 3, "0 dB", 3 },
        { -24, 24, 3, "0", 0 },
        { -24, 24, 3, "0.0", 0 },
        { 20, 2000, 100, "0", 20 },
        { -24, 24, 3, "", 0 },
        { -24, 24, 3, " -7.5", -7.5 },
        { -24, 24, 3, "nan", 3 },
        { -24, 24, 3, "inf", 3 },
        { -24, 24, 3, "-inf", 3 },
        { -24, 24, 3, "1e99999999999999999999", 3 },
        { -24, 24, 3, "-2e-99999999999999999999", 3 },
    };

    // A digit run too long for any double: the framework's reader overflowed on it.
    const auto longRun = juce::String::repeatedString ("9", 400);

    for (auto& c : cases)
    {
        KnobComponent knob ("T", c.minimum, c.maximum, c.start, "");
        // Set silently so that the direct call below is the one thing that applies the text.
        knob.valueLabel.setText (c.typed, juce::dontSendNotification);
        knob.applyTypedValue();

        EXPECT_DOUBLE_EQ (knob.getSlider().getValue(), c.expected) << "\"" << c.typed << "\"";
        // A fresh knob starting at the expected value supplies the expected text, so the table
        // need not repeat the display rule.
        EXPECT_EQ (knob.valueLabel.getText(), KnobComponent ("T", c.minimum, c.maximum, c.expected, "").valueLabel.getText())
            << "read-out refreshed after \"" << c.typed << "\"";
    }

    KnobComponent knob ("T", -24, 24, 3, "");
    // 400 nines exceed the largest double, about 1.8e308.
    knob.valueLabel.setText (longRun, juce::dontSendNotification);
    knob.applyTypedValue();
    EXPECT_EQ (knob.getSlider().getValue(), 3.0) << "an endless number keeps the value";
}

class KnobComponentEditing : public MessageThreadTest {};

TEST_F (KnobComponentEditing, EscapeLeavesTheValueAsItWas)
{
    struct Case { double value; bool frequencyFormatter; const char* shown; };

    // One case uses the built-in rule and one a formatter, as the shown text is shorter than the
    // value in both.
    for (auto c : { Case { 1500.0, false, "1.5k" }, Case { 2200.0, true, "2.2 kHz" } })
    {
        KnobComponent knob ("FREQ", 20, 20000, c.value, "");
        if (c.frequencyFormatter)
            knob.setValueFormatter (formatFrequency);
        knob.setSize (80, 90);

        int changes = 0;
        // Assigning this replaces any callback the slider had, so the lambda has to refresh the
        // read-out itself.
        knob.getSlider().onValueChange = [&] { ++changes; knob.updateValueLabel(); };

        typeIntoReadout (knob, "777", juce::KeyPress::escapeKey);
        EXPECT_EQ (knob.getSlider().getValue(), c.value);
        EXPECT_EQ (knob.valueLabel.getText(), juce::String (c.shown));
        EXPECT_EQ (changes, 0);

        // With nothing typed the helper leaves the editor's opening text alone. Reading the shown
        // 1.5k back as a number would lose the 1500.
        typeIntoReadout (knob, {}, juce::KeyPress::escapeKey);
        EXPECT_EQ (knob.getSlider().getValue(), c.value) << "escape without typing";

        typeIntoReadout (knob, "440", juce::KeyPress::returnKey);
        EXPECT_EQ (knob.getSlider().getValue(), 440.0) << "return still takes the typed value";
        EXPECT_EQ (changes, 1);
    }
}

TEST_F (KnobComponentEditing, EditorOpensWithTheExactValueSelected)
{
    KnobComponent knob ("Q", 0.1, 10, 1.23456, "");
    knob.setSize (60, 80);
    knob.valueLabel.showEditor();

    auto* editor = knob.valueLabel.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The editor opens with up to four decimals, more than the read-out shows, and with all of it
    // selected so that typing replaces it.
    EXPECT_EQ (editor->getText(), "1.2346");
    EXPECT_EQ (editor->getHighlightedText(), "1.2346");
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId).getARGB(), 0xffff9800u);

    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return knob.valueLabel.getCurrentTextEditor() == nullptr; }));
    // Return commits the rounded text, so the value moves from 1.23456 to 1.2346 although nothing
    // was typed.
    EXPECT_DOUBLE_EQ (knob.getSlider().getValue(), 1.2346);
}

TEST (KnobComponent, ReadoutWidthFollowsASilentValueChange)
{
    KnobComponent knob ("FREQ", 0, 20000, 5, "Hz");
    knob.setSize (100, 80);
    const auto narrow = knob.valueLabel.getWidth();

    // No notification goes out, so updateValueLabel has to renew both the text and the width.
    knob.getSlider().setValue (15000, juce::dontSendNotification);
    knob.updateValueLabel();

    KnobComponent fresh ("FREQ", 0, 20000, 15000, "Hz");
    fresh.setSize (100, 80);

    EXPECT_EQ (knob.valueLabel.getText(), "15.0k Hz");
    EXPECT_GT (knob.valueLabel.getWidth(), narrow);
    EXPECT_EQ (knob.valueLabel.getBounds().toString(), fresh.valueLabel.getBounds().toString());
}

TEST (KnobComponent, LayoutPlacesTitleKnobAndReadout)
{
    struct Case
    {
        int w, h;
        bool titleOnTop;
        juce::Rectangle<int> title, knob, readout;
    };

    // With an empty read-out text the read-out is min(W, 50) wide.
    const Case cases[] {
        { 60, 80, false,   { 0, 67, 60, 13 },  { 5, 0, 50, 50 },    { 5, 52, 50, 15 } },
        { 60, 80, true,    { 0, 0, 60, 13 },   { 7, 17, 46, 46 },   { 5, 65, 50, 15 } },
        { 200, 200, false, { 0, 187, 200, 13 }, { 64, 49, 72, 72 }, { 75, 172, 50, 15 } },
        { 30, 20, false,   { 0, 7, 30, 13 },   { 11, -4, 8, 8 },    { 0, 0, 30, 15 } },
    };

    // In the first case the title takes the bottom 13 pixels (80 - 13 = 67), the read-out the 15
    // above it (52), and a gap of 2 leaves 50 for the knob. At 200 by 200 the knob stops at 72 and
    // is centred in the 170 left: (170 - 72) / 2 = 49. At 30 by 20 no height is left, so the knob
    // keeps its minimum of 8, centred on zero height at y -4.
    for (auto& c : cases)
    {
        KnobComponent knob ("T", 0, 1, 0.5, "");
        knob.setValueFormatter (noText);
        // Set before setSize, because it is the resize that lays out the children.
        knob.titleOnTop = c.titleOnTop;
        knob.setSize (c.w, c.h);

        const auto where = juce::String (c.w) + " x " + juce::String (c.h) + (c.titleOnTop ? ", title on top" : "");
        EXPECT_EQ (knob.titleLabel.getBounds().toString(), c.title.toString()) << where;
        EXPECT_EQ (knob.getSlider().getBounds().toString(), c.knob.toString()) << where;
        EXPECT_EQ (knob.valueLabel.getBounds().toString(), c.readout.toString()) << where;
    }

    KnobComponent tiny ("T", 0, 1, 0.5, "");
    // Too narrow for any layout: all three children keep empty bounds.
    tiny.setSize (7, 50);
    EXPECT_TRUE (tiny.titleLabel.getBounds().isEmpty());
    EXPECT_TRUE (tiny.getSlider().getBounds().isEmpty());
    EXPECT_TRUE (tiny.valueLabel.getBounds().isEmpty());
}

TEST (KnobComponent, ReadoutWidthIsTextPlusMarginWithinLimits)
{
    KnobComponent knob ("T", 0, 20000, 1500, "");
    knob.setSize (100, 80);
    // This must match the read-out's own font, or the expected width will be off.
    const auto textWidth = juce::Font (juce::Font::getDefaultMonospacedFontName(), "Bold", 11.0f).getStringWidthFloat ("1.5k");
    EXPECT_EQ (knob.valueLabel.getWidth(), (int) std::ceil (textWidth) + 18);
    EXPECT_EQ (knob.valueLabel.getX(), (100 - knob.valueLabel.getWidth()) / 2);

    // The size stays the same from here on, so a new formatter has to trigger the layout itself.
    // The width is capped at the component's 100 and does not fall below 20.
    knob.setValueFormatter ([] (double) { return juce::String ("a much longer read-out than fits"); });
    EXPECT_EQ (knob.valueLabel.getWidth(), 100);

    knob.setValueFormatter ([] (double) { return juce::String ("."); });
    EXPECT_GE (knob.valueLabel.getWidth(), 20);
}

TEST (KnobComponent, InactiveFadesLabelsButNotTheKnob)
{
    KnobComponent knob ("T", 0, 1, 0.5, "");
    knob.setActive (false);
    // Alpha on the whole component would fade the slider with it, so the labels are faded one by
    // one and the slider gets a property instead. The tolerance below covers alpha being stored in
    // 8 bits.
    EXPECT_EQ (knob.getAlpha(), 1.0f);
    EXPECT_EQ (knob.getSlider().getAlpha(), 1.0f);
    EXPECT_NEAR (knob.titleLabel.getAlpha(), 0.3f, 0.005f);
    EXPECT_NEAR (knob.valueLabel.getAlpha(), 0.3f, 0.005f);
    EXPECT_TRUE ((bool) knob.getSlider().getProperties()["ringDimmed"]);

    knob.setActive (true);
    EXPECT_EQ (knob.titleLabel.getAlpha(), 1.0f);
    EXPECT_FALSE ((bool) knob.getSlider().getProperties()["ringDimmed"]);
}

TEST (KnobComponent, DotsStyleTakesTheRingColourByDefault)
{
    KnobComponent knob ("T", 0, 1, 0.5, "");
    knob.setDotsStyle();
    EXPECT_EQ (knob.getSlider().getComponentID(), "dots");
    EXPECT_EQ (knob.getSlider().findColour (juce::Slider::thumbColourId), ThemePalette::knobRing);
    EXPECT_EQ (knob.titleLabel.findColour (juce::Label::textColourId).getARGB(), 0xffe8dcc8u);

    knob.setDotsStyle (juce::Colour (0xff123456));
    EXPECT_EQ (knob.getSlider().findColour (juce::Slider::thumbColourId).getARGB(), 0xff123456u);
}

TEST (KnobComponent, StartsAtItsDefaultAndDoubleClickReturnsThere)
{
    auto knob = makeKnobComponent ("DRIVE", 0, 10, 2.5);
    EXPECT_EQ (knob->unit, "");
    EXPECT_EQ (knob->getSlider().getValue(), 2.5);
    EXPECT_EQ (knob->getSlider().getDoubleClickReturnValue(), 2.5);
    EXPECT_TRUE (knob->getSlider().isDoubleClickReturnEnabled());
    // An interval of 0 means the slider does not snap to steps.
    EXPECT_EQ (knob->getSlider().getInterval(), 0.0);
    EXPECT_EQ (knob->valueLabel.getComponentID(), "valueLabel");
    EXPECT_EQ (knob->valueLabel.getText(), "2.50");
}

TEST (KnobComponent, PaintsTheRecessedSlotBehindTheReadout)
{
    KnobComponent knob ("T", 0, 1, 0.5, "");
    knob.setSize (60, 80);

    auto image = blankImage (60, 80);
    {
        juce::Graphics g (image);
        // Calling paint directly leaves out the child components, so the read-out's text cannot
        // cover the slot pixel checked below.
        knob.paint (g);
    }

    const auto readout = knob.valueLabel.getBounds();
    EXPECT_LT (image.getPixelAt (readout.getCentreX(), readout.getCentreY()).getBrightness(), 0.1f);
    EXPECT_EQ (image.getPixelAt (readout.getX(), readout.getCentreY()), juce::Colour (0xff0000ff)) << "inset 8 %";
}
