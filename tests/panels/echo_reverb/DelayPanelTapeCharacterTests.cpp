/*
 * Checks the eight tape character knobs that a DelayPanel puts in a separate window, and the
 * button that opens it. Values travel two ways: building the content reads the EchoEngine's
 * atomics into the knobs, and moving a knob writes its atomic back. A store made afterwards does
 * not move a knob that already exists. The first two tests build the content directly, while the
 * last goes through a real click and a call-out on the desktop.
 */
#include "panels/echo_reverb/DelayPanel.h"

#include "engine/TapTempo.h"
#include "engine/dsp/EchoEngine.h"
#include "panels/echo_reverb/EchoReverbTestSupport.h"

namespace
{
    class DelayPanelTapeCharacterTest : public EchoReverbPanelTest
    {
    protected:
        /** The window's knobs by title. */
        static std::map<juce::String, KnobComponent*> knobsOf (juce::Component& content)
        {
            std::map<juce::String, KnobComponent*> knobs;
            // Looks at direct children alone and keys them by title, so two knobs sharing a title
            // would collapse into one entry; the count of 8 in the call-out test would then fail.
            for (auto* child : content.getChildren())
                if (auto* knob = dynamic_cast<KnobComponent*> (child))
                    knobs[knob->titleLabel.getText()] = knob;
            return knobs;
        }

        static std::map<juce::String, juce::String> textsOf (juce::Component& content)
        {
            std::map<juce::String, juce::String> texts;
            for (auto& [title, knob] : knobsOf (content))
                texts[title] = knob->valueLabel.getText();
            return texts;
        }

        EchoEngine echo;
        TapTempo tempo;
    };
}

TEST_F (DelayPanelTapeCharacterTest, KnobsShowTheEngineWhenTheWindowIsBuilt)
{
    DelayPanel panel (echo, &tempo);
    auto content = panel.makeTapeCharacterContent();
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 600, 220));

    const std::map<juce::String, juce::String> fresh {
        { "WOW RATE", "0.50" }, { "WOW DEPTH", "0.40" }, { "FLUTTER RATE", "6.00" }, { "FLUTTER DEPTH", "0.08" },
        { "DRIVE", "1.50" },    { "HEAD LP", "4.5k" },   { "S+H RATE", "2.00" },     { "S+H DEPTH", "100" },
    };
    EXPECT_EQ (textsOf (*content), fresh);

    // Stored before the second content is built, because a window takes its values while it is
    // being built. 1.7 differs from the fresh 0.50, so it shows that INIT left the field alone.
    echo.wowRate.store (1.7f);
    panel.resetToInit();
    const auto afterInit = textsOf (*panel.makeTapeCharacterContent());
    EXPECT_EQ (afterInit.at ("WOW RATE"), "1.70") << "INIT leaves wow and flutter";
    EXPECT_EQ (afterInit.at ("DRIVE"), "1.50");
    EXPECT_EQ (afterInit.at ("HEAD LP"), "4.5k");
    EXPECT_EQ (afterInit.at ("S+H RATE"), "0.10");
    EXPECT_EQ (afterInit.at ("S+H DEPTH"), "0.00");
}

TEST_F (DelayPanelTapeCharacterTest, EachKnobWritesItsFieldWithinRange)
{
    DelayPanel panel (echo, &tempo);
    auto content = panel.makeTapeCharacterContent();
    auto knobs = knobsOf (*content);

    // The field is held by reference, so load() reads the engine after the knob has moved and not
    // a copy taken when the table was made.
    struct Case { const char* title; double value; const std::atomic<float>& field; float expected; };
    const Case cases[] {
        { "WOW RATE", 2.0, echo.wowRate, 2.0f },         { "WOW DEPTH", 1.5, echo.wowDepth, 1.5f },
        { "FLUTTER RATE", 12.0, echo.flutterRate, 12.0f },{ "FLUTTER DEPTH", 0.3, echo.flutterDepth, 0.3f },
        { "DRIVE", 3.5, echo.saturation, 3.5f },         { "HEAD LP", 12000.0, echo.tapeLPFreq, 12000.0f },
        { "S+H RATE", 7.0, echo.sandHRate, 7.0f },       { "S+H DEPTH", 250.0, echo.sandHDepth, 250.0f },
    };

    for (auto& c : cases)
    {
        knobs.at (c.title)->getSlider().setValue (c.value, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.field.load(), c.expected) << c.title;
    }

    auto& headLowPass = knobs.at ("HEAD LP")->getSlider();
    // Half of the travel goes through the slider's own skew, so this checks the curve and not just
    // the ends of the range.
    headLowPass.setValue (headLowPass.proportionOfLengthToValue (0.5), juce::sendNotificationSync);
    EXPECT_NEAR (echo.tapeLPFreq.load(), 5000.0f, 1.0f) << "HEAD LP's middle is 5 kHz";
    EXPECT_EQ (knobs.at ("HEAD LP")->valueLabel.getText(), "5.0k");

    // A controller writing the same field wins until the window's knob moves again.
    echo.saturation.store (0.25f);
    EXPECT_EQ (knobs.at ("DRIVE")->getSlider().getValue(), 3.5);
}

TEST_F (DelayPanelTapeCharacterTest, TapeCharacterButtonOpensTheCallOutNextToIt)
{
    juce::Component host;
    host.setSize (800, 300);
    DelayPanel panel (echo, &tempo);
    host.addAndMakeVisible (panel);
    panel.setBounds (20, 40, 710, 170);
    panel.expanded = true;
    panel.resized();
    // The call-out is placed in screen coordinates and found through the Desktop, so the host has
    // to be on the desktop before the click.
    host.addToDesktop (0);
    host.setVisible (true);

    click (panel.tapeButton);

    juce::CallOutBox* box = nullptr;
    // The box may open after the click has returned, so messages are pumped until it turns up.
    // ASSERT ends the test on a timeout, before box is dereferenced as null.
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* b = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                box = b;
        return box != nullptr;
    }));

    auto* content = box->getChildComponent (0);
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), 600);
    EXPECT_EQ (knobsOf (*content).size(), 8u);
    EXPECT_TRUE (box->getScreenBounds().expanded (40).intersects (panel.tapeButton.getScreenBounds()));

    juce::Image image (juce::Image::ARGB, box->getWidth(), box->getHeight(), true);
    {
        juce::Graphics g (image);
        box->paintEntireComponent (g, true);
    }
    saveArtifact (image, "tape-character-window.png");

    box->dismiss();
    // A count of 1 means that just the host is left on the desktop.
    pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() == 1; });
    host.removeFromDesktop();
}
