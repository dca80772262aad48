/*
 * Checks the ZB 1 panel against a real engine, with no console around it. Values travel in three
 * ways: controller ids go through the knobs or route cells into the engine, a sync carries engine
 * values back to the controls without writing, and real mouse presses hold engine flags. Most
 * tests write on one side and read on the other.
 */
#include "panels/siren/SirenTestSupport.h"
#include "panels/siren/VorlaPanel.h"

#include <gtest/gtest.h>

namespace
{
    class VorlaPanelTest : public MessageThreadTest
    {
    protected:
        // The test window sizes only its holder, so the buttons and cells that the mouse test hits
        // get their layout from this size.
        VorlaPanelTest() { panel.setSize (780, 203); }

        // Declared before the panel because the panel is built with a reference to it; members are
        // destroyed in reverse order, so the engine also outlives the panel.
        SirenEngine siren;
        VorlaPanel panel { siren };
    };
}

TEST_F (VorlaPanelTest, RouteFromAControllerTruncatesAndReadsBack)
{
    // An exact quarter stays on the lower route: 0.25 gives 0 while 0.26 gives 1. Reading back
    // returns route / 3, so 0.75 selects route 2 but comes back as 0.667.
    const struct { float x; int route; float readBack; } cases[] {
        { 1.0f, 3, 1.0f }, { 0.75f, 2, 2.0f / 3.0f }, { 0.26f, 1, 1.0f / 3.0f }, { 0.25f, 0, 0.0f }, { -5.0f, 0, 0.0f },
    };

    for (auto& c : cases)
    {
        EXPECT_TRUE (panel.setParameterFromMidi ("siren_route", c.x));
        EXPECT_EQ (siren.voice.voRoute.load(), c.route) << "x " << c.x;

        // -1 lies outside the 0 to 1 range, so a call that returned true without writing a value
        // would be noticed.
        float value = -1.0f;
        EXPECT_TRUE (panel.getParameterNormalised ("siren_route", value));
        EXPECT_NEAR (value, c.readBack, 1e-3f);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (panel.routeCell (i).selected, i == c.route);
    }

    float untouched = -1.0f;
    EXPECT_FALSE (panel.setParameterFromMidi ("siren_glide", 0.5f));
    EXPECT_FALSE (panel.getParameterNormalised ("siren_glide", untouched));
    EXPECT_EQ (untouched, -1.0f);
}

TEST_F (VorlaPanelTest, ControllerValuesWriteTheVoiceThroughTheKnobs)
{
    // The engine values are functions so that each is read after its controller value arrives, not
    // when the table is built.
    const struct { const char* id; float x; std::function<float()> engineValue; float expected; } cases[] {
        { "siren_pitch",     0.5f, [&] { return siren.voice.voPitch.load(); },  1120.0f },
        { "siren_rate",      1.0f, [&] { return siren.voice.voRate.load(); },   30.0f },
        { "siren_mod_depth", 0.5f, [&] { return siren.voice.voDepth.load(); },  22.0f },
        { "siren_tone",      0.0f, [&] { return siren.voice.voTone.load(); },   500.0f },
        { "siren_drive",     1.0f, [&] { return siren.voice.voDrive.load(); },  8.0f },
        { "siren_volume",    0.4f, [&] { return siren.volume.load(); },         0.4f },
        { "siren_decay",     1.0f, [&] { return siren.decay.load(); },          5.0f },
        { "siren_shape",     0.0f, [&] { return siren.voice.voPW.load(); },     0.08f },
    };

    for (auto& c : cases)
    {
        EXPECT_TRUE (panel.setParameterFromMidi (c.id, c.x));
        EXPECT_NEAR (c.engineValue(), c.expected, 1e-3f) << c.id;

        float back = -1.0f;
        EXPECT_TRUE (panel.getParameterNormalised (c.id, back));
        EXPECT_NEAR (back, c.x, 1e-4f) << c.id;
    }

    // CHARGE and FALL follow the knob's own skew about 300 ms and are always written as a pair.
    siren.voice.voFall = 999.0f;
    EXPECT_TRUE (panel.setParameterFromMidi ("siren_charge", 0.5f));
    EXPECT_NEAR (siren.voice.voCharge.load(), 300.0f, 0.5f);
    EXPECT_FLOAT_EQ (siren.voice.voFall.load(), 440.0f) << "the fall knob's value is stored with the charge";

    float back = 0.0f;
    EXPECT_TRUE (panel.getParameterNormalised ("siren_charge", back));
    EXPECT_NEAR (back, 0.5f, 1e-4f);
}

TEST_F (VorlaPanelTest, SyncShowsStoredValuesClampedWithoutWritingBack)
{
    siren.voice.voPitch = 5000.0f;
    siren.voice.voDepth = 12.0f;
    siren.voice.voRoute = 7;
    siren.decay = 2.0f;
    panel.syncFromEngine();

    EXPECT_EQ (panel.knob (VorlaPanel::frequencyKnob).getSlider().getValue(), 2200.0);
    // Moving the slider to 2200 must not notify the engine, or merely showing a sound would change
    // the stored 5000.
    EXPECT_FLOAT_EQ (siren.voice.voPitch.load(), 5000.0f) << "nothing is written back";
    EXPECT_EQ (panel.knob (VorlaPanel::depthKnob).valueLabel.getText(), "12 st");
    EXPECT_EQ (panel.knob (VorlaPanel::decayKnob).getSlider().getValue(), 2.0);
    EXPECT_TRUE (panel.routeCell (3).selected) << "a route beyond the cells lights BOTH";
}

TEST_F (VorlaPanelTest, HeldGesturesLastUntilTheReleaseWhereverItHappens)
{
    // Mouse events need a native window, and this one lets go of the panel at the end of the test,
    // before the fixture destroys it.
    SirenTest::Window window (panel, 780, 203);

    const struct { juce::TextButton& button; std::atomic<bool>& flag; } cases[] {
        { panel.fastButton, siren.voice.wailFast }, { panel.slowButton, siren.voice.wailSlow },
        { panel.riseButton, siren.voice.rise },     { panel.diveButton, siren.voice.dive },
    };

    for (auto& c : cases)
    {
        SirenTest::press (c.button);
        EXPECT_TRUE (c.flag.load()) << c.button.getButtonText();
        // The point is relative to the button and far outside it. The mouse moves there with the
        // button still down, then lets go, and the flag must still clear.
        SirenTest::release (c.button, juce::Point<float> (-400.0f, -100.0f));
        EXPECT_FALSE (c.flag.load()) << c.button.getButtonText() << " released outside";
    }

    SirenTest::press (panel.routeCell (1));
    EXPECT_EQ (siren.voice.voRoute.load(), 1) << "a route cell acts on the press";
    // Mouse state belongs to the shared input source, so the button is released here rather than
    // left down for later tests.
    SirenTest::release (panel.routeCell (1));
}
