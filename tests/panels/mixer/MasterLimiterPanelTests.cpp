/*
 * Checks the master and limiter panel against a live engine: its buttons and dials must write the
 * limiter and the master gain, and refreshFromEngine() must show changes made elsewhere without
 * writing them back. The meters are driven by setting the engine's peak and reduction values and
 * calling timerCallback() once per tick, so hold and fall times are counted in ticks and not in
 * real time. Each test gets a new engine and panel. The character buttons stand for a choice, not
 * for values, and several tests rest on that difference.
 */
#include "panels/mixer/MasterLimiterPanel.h"

#include "engine/EngineFixture.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "panels/PanelTestSupport.h"
#include "support/RepaintWatch.h"

#include <gtest/gtest.h>

#include <cmath>

class MasterLimiterPanelTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The engine has to be set up before the panel that refers to it, and the look-and-feel
        // installed before the panel is built and draws its first values.
        EngineTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        panel = std::make_unique<MasterLimiterPanel> (*engine);
    }

    void TearDown() override
    {
        // Reverse of SetUp: the panel lets go of engine and look-and-feel while both still exist.
        panel.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        EngineTest::TearDown();
    }

    // The suffix has to name a slider: findControlForParameter() returns null for an unknown name,
    // and the cast gives null for a button. Both helpers dereference the result directly.
    juce::Slider& dial (const char* suffix) { return *dynamic_cast<juce::Slider*> (panel->findControlForParameter (suffix)); }
    juce::TextButton& button (const char* suffix) { return *dynamic_cast<juce::TextButton*> (panel->findControlForParameter (suffix)); }
    juce::Slider& masterDial()
    {
        // The master dial is looked up by its property because findControlForParameter() does not
        // offer it; it returns null for "gain".
        return *PanelTest::find<juce::Slider> (*panel, [] (juce::Slider& s) { return s.getProperties()["midiParam"] == "master_gain"; });
    }
    static juce::String textOf (juce::Slider& s) { return s.getTextFromValue (s.getValue()); }

    juce::String litCharacters()
    {
        // One string for all three buttons, so comparing it with "S" also proves that MEDIUM and
        // HARD are dark.
        return juce::String (button ("soft").getToggleState() ? "S" : "") + (button ("medium").getToggleState() ? "M" : "")
               + (button ("hard").getToggleState() ? "H" : "");
    }

    VavidAvizizaLookAndFeel lookAndFeel;
    std::unique_ptr<MasterLimiterPanel> panel;
};

//==================================================================================================
TEST_F (MasterLimiterPanelTest, CharactersWriteTheLimiterAndStayExclusive)
{
    EXPECT_EQ (panel->getWidth(), 480);
    EXPECT_EQ (panel->getHeight(), 600);
    EXPECT_EQ (litCharacters(), "") << "none lit at first, whatever the limiter holds";

    // The ceilings are linear gains and their texts 20 log10 of them: 0.944 is -0.50 dB, 0.891 is
    // -1.00 and 0.794 is -2.00. SOFT comes again at the end, so that every value is also seen
    // going back from HARD.
    const struct { const char* suffix; const char* lit; float ceiling, attack, release; const char* ceilingText; } cases[] {
        { "soft", "S", 0.944f, 10.0f, 400.0f, "-0.5 dB" },
        { "medium", "M", 0.891f, 3.0f, 200.0f, "-1.0 dB" },
        { "hard", "H", 0.794f, 0.5f, 60.0f, "-2.0 dB" },
        { "soft", "S", 0.944f, 10.0f, 400.0f, "-0.5 dB" },
    };

    auto& limiter = engine->limiter;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.suffix);
        PanelTest::click (button (c.suffix));
        EXPECT_EQ (litCharacters(), c.lit);
        EXPECT_FLOAT_EQ (limiter.ceiling.load(), c.ceiling);
        EXPECT_FLOAT_EQ (limiter.attackMs.load(), c.attack);
        EXPECT_FLOAT_EQ (limiter.releaseMs.load(), c.release);
        // The audio side uses the coefficient, not the milliseconds, so both must change together.
        // For SOFT at 48 kHz, 400 ms are 19200 samples and the coefficient is exp (-1 / 19200),
        // about 0.999948.
        EXPECT_NEAR (limiter.releaseCoefficient.load(), std::exp (-1.0 / (c.release * rate * 0.001)), 1.0e-7);
        EXPECT_EQ (textOf (dial ("ceiling")), c.ceilingText);
        EXPECT_DOUBLE_EQ (dial ("release").getValue(), c.release);
    }

    // The lit one clicked again stays lit and writes nothing.
    limiter.attackMs = 7.0f;
    PanelTest::click (button ("soft"));
    EXPECT_EQ (litCharacters(), "S");
    EXPECT_FLOAT_EQ (limiter.attackMs.load(), 7.0f);
}

TEST_F (MasterLimiterPanelTest, MovingADialUnlightsTheCharacterButKeepsItsOtherValues)
{
    PanelTest::click (button ("hard"));
    // A small move is enough to leave the preset. Only the attack changes; ceiling and release
    // stay at HARD's 0.794 and 60 ms.
    PanelTest::drag (dial ("attack"), -30.0f);

    EXPECT_EQ (litCharacters(), "");
    EXPECT_GT (engine->limiter.attackMs.load(), 0.5f);
    EXPECT_FLOAT_EQ (engine->limiter.ceiling.load(), 0.794f);
    EXPECT_FLOAT_EQ (engine->limiter.releaseMs.load(), 60.0f);

    PanelTest::drag (dial ("attack"), -3000.0f);
    EXPECT_FLOAT_EQ (engine->limiter.attackMs.load(), 50.0f);
}

TEST_F (MasterLimiterPanelTest, ResetWritesItsDefaultsAndDoubleClickReturnsEachDial)
{
    // Three sets of defaults are kept apart in this test: the limiter starts with 0.5 and 100 ms,
    // RESET writes 1.0 and 200 ms, and a double-click returns to 1.0 and 100 ms.
    EXPECT_EQ (textOf (dial ("attack")), "0.5 ms") << "the limiter's own start values first";
    EXPECT_EQ (textOf (dial ("release")), "100 ms");

    PanelTest::click (button ("medium"));
    PanelTest::click (PanelTest::button (*panel, "RESET"));
    EXPECT_EQ (textOf (dial ("ceiling")), "-0.2 dB");
    EXPECT_EQ (textOf (dial ("attack")), "1.0 ms");
    EXPECT_EQ (textOf (dial ("release")), "200 ms");
    EXPECT_EQ (litCharacters(), "");
    EXPECT_FLOAT_EQ (engine->limiter.ceiling.load(), 0.977f);
    EXPECT_FLOAT_EQ (engine->limiter.attackMs.load(), 1.0f);
    EXPECT_FLOAT_EQ (engine->limiter.releaseMs.load(), 200.0f);
    EXPECT_NEAR (engine->limiter.releaseCoefficient.load(), std::exp (-1.0 / (200.0 * rate * 0.001)), 1.0e-7);

    const struct { const char* suffix; double value; } returns[] { { "ceiling", 0.977 }, { "attack", 1.0 }, { "release", 100.0 } };
    for (auto& r : returns)
    {
        auto& d = dial (r.suffix);
        // Each dial is first moved to its maximum, so the double-click has a visible way to go and
        // cannot pass by standing at the default already.
        d.setValue (d.getMaximum(), juce::sendNotificationSync);
        d.mouseDoubleClick (mouseEventOn (d, d.getLocalBounds().getCentre().toFloat(), {}));
        EXPECT_NEAR (d.getValue(), r.value, 1.0e-9) << r.suffix;
    }
    EXPECT_FLOAT_EQ (engine->limiter.releaseMs.load(), 100.0f) << "not RESET's 200 ms";

    PanelTest::click (button ("on"));
    EXPECT_FALSE (engine->limiter.enabled.load());
    PanelTest::click (button ("on"));
    EXPECT_TRUE (engine->limiter.enabled.load());
}

TEST_F (MasterLimiterPanelTest, MasterDialAttenuatesOnlyAndFollowsTheEngine)
{
    auto& master = masterDial();
    // Full gain reads without a plus sign, as this dial cannot boost. The gain 0.9999 is about
    // -0.0009 dB and must not appear as "-0.0 dB".
    const struct { double gain; const char* text; } texts[] { { 0.0, "-inf dB" }, { 1.0, "0.0 dB" }, { 0.5, "-6.0 dB" }, { 0.9999, "0.0 dB" } };
    for (auto& t : texts)
        EXPECT_EQ (master.getTextFromValue (t.gain), t.text);

    EXPECT_EQ (master.getMaximum(), 1.0);
    PanelTest::drag (master, -3000.0f);
    EXPECT_FLOAT_EQ (engine->masterGain.load(), 1.0f);
    EXPECT_NEAR (master.getValueFromText ("-6.0 dB"), 0.501, 0.001);

    // The compact player's volume bar moves the gain behind the panel's back.
    engine->masterGain = 0.5f;
    panel->refreshFromEngine();
    EXPECT_DOUBLE_EQ (master.getValue(), 0.5);
    EXPECT_EQ (textOf (master), "-6.0 dB");

    // No refresh is called here: becoming visible has to fetch the gain by itself, and the last
    // check makes sure that showing the panel did not write its old 0.5 back.
    panel->setVisible (false);
    engine->masterGain = 0.25f;
    panel->setVisible (true);
    EXPECT_DOUBLE_EQ (master.getValue(), 0.25) << "the drawer opening shows the gain in force";
    EXPECT_FLOAT_EQ (engine->masterGain.load(), 0.25f);
}

TEST_F (MasterLimiterPanelTest, RefreshTakesTheLimiterSettingsWithoutWritingThemBack)
{
    PanelTest::click (button ("soft"));
    // A refresh keeps the lit character as long as the limiter still has that character's values,
    // so an unrelated refresh does not darken it.
    panel->refreshFromEngine();
    EXPECT_EQ (litCharacters(), "S") << "the limiter still holds SOFT's values";

    engine->limiter.ceiling = 0.6f;
    engine->limiter.attackMs = 20.0f;
    // The setter is used instead of the field because it also updates the release coefficient,
    // which is stored below and must be unchanged after the refresh.
    engine->limiter.setReleaseMs (500.0f);
    engine->limiter.enabled = false;
    const auto coefficient = engine->limiter.releaseCoefficient.load();

    panel->refreshFromEngine();
    EXPECT_EQ (textOf (dial ("ceiling")), "-4.4 dB");
    EXPECT_EQ (textOf (dial ("attack")), "20.0 ms");
    EXPECT_EQ (textOf (dial ("release")), "500 ms");
    EXPECT_FALSE (button ("on").getToggleState());
    EXPECT_EQ (button ("on").getButtonText(), "LIMITER");
    EXPECT_EQ (litCharacters(), "") << "SOFT no longer plays";
    EXPECT_EQ (engine->limiter.releaseCoefficient.load(), coefficient);

    // Values that happen to be a preset's light nothing: the knees name a choice.
    engine->limiter.ceiling = 0.891f;
    engine->limiter.attackMs = 3.0f;
    engine->limiter.setReleaseMs (200.0f);
    panel->refreshFromEngine();
    EXPECT_EQ (litCharacters(), "");

    EXPECT_EQ (panel->findControlForParameter ("gain"), nullptr);
    EXPECT_EQ (panel->findControlForParameter (""), nullptr);
    // Names are matched with their case, so "Soft" does not find "soft".
    EXPECT_EQ (panel->findControlForParameter ("Soft"), nullptr);
}

TEST_F (MasterLimiterPanelTest, GainReductionReadoutAndColumn)
{
    auto litReductionSegments = [&]
    {
        const auto image = renderComponent (*panel);
        int lit = 0;
        // Samples one pixel per segment: the 63 segments are 8 pixels apart from y = 60, and 3
        // pixels in lies inside a segment, so the probes run from y = 63 to 559. Any colour other
        // than the unlit one counts as lit. Moving or recolouring the column means changing these
        // numbers too.
        for (int i = 0; i < 63; ++i)
            if (image.getPixelAt (117, 60 + 8 * i + 3) != juce::Colour (0xff0e1208))
                ++lit;
        return lit;
    };

    EXPECT_EQ (panel->getPeakReadoutText(), "-inf dB");
    EXPECT_EQ (panel->getGainReductionReadoutText(), "0.0 dB");
    EXPECT_EQ (litReductionSegments(), 0);

    // Zero stands for no reduction, and 0.5 reads as 20 log10 (1 - 0.5), which is -6.0 dB.
    engine->limiter.gainReduction = 0.5f;
    panel->timerCallback();
    EXPECT_EQ (panel->getGainReductionReadoutText(), "-6.0 dB");
    EXPECT_EQ (litReductionSegments(), 21) << "a third of 63";

    engine->limiter.gainReduction = 0.0f;
    // The display falls back over several ticks, so it gets plenty of them before it has to be at
    // rest.
    for (int i = 0; i < 200; ++i)
        panel->timerCallback();
    EXPECT_EQ (panel->getGainReductionReadoutText(), "0.0 dB");
    EXPECT_EQ (litReductionSegments(), 0);
}

TEST_F (MasterLimiterPanelTest, PeakHoldFallsFromTheThirtiethTickAfterThePeak)
{
    engine->outputPeakL = 0.5f;
    panel->timerCallback();
    EXPECT_EQ (panel->getPeakReadoutText(), "-6.0 dB");

    engine->outputPeakL = 0.0f;
    // These are ticks 1 to 29, all within the hold. The next one is the thirtieth and the first to
    // fall: 0.5 x 0.95 = 0.475 is -6.5 dB, then 0.451 is -6.9 dB.
    for (int tick = 1; tick < 30; ++tick)
        panel->timerCallback();
    EXPECT_EQ (panel->getPeakReadoutText(), "-6.0 dB");

    panel->timerCallback();
    EXPECT_EQ (panel->getPeakReadoutText(), "-6.5 dB") << "0.5 x 0.95";
    panel->timerCallback();
    EXPECT_EQ (panel->getPeakReadoutText(), "-6.9 dB") << "and 5 % on every tick";

    // A new peak above the held one replaces it at once, from either channel: 0.9 is -0.9 dB.
    engine->outputPeakR = 0.9f;
    panel->timerCallback();
    EXPECT_EQ (panel->getPeakReadoutText(), "-0.9 dB") << "the louder side";
}

TEST_F (MasterLimiterPanelTest, RepaintsWhileItsMetersMoveAndRestsOnceTheyReachTheFloor)
{
    RepaintWatch watch (*panel);
    panel->timerCallback();
    // Looking here takes the paints of opening and of the first tick out of the count, so the
    // quiet ticks below start from zero.
    watch.look();

    for (int tick = 0; tick < 30; ++tick)
        panel->timerCallback();
    EXPECT_EQ (watch.paints(), 0) << "silence, no reduction";

    engine->outputPeakL = 0.5f;
    engine->limiter.gainReduction = 0.3f;
    panel->timerCallback();
    EXPECT_GT (watch.paints(), 0);

    engine->outputPeakL = 0.0f;
    engine->limiter.gainReduction = 0.0f;
    panel->timerCallback();
    EXPECT_GT (watch.paints(), 0) << "the meters fall";

    // The hold ends after 30 ticks and falls 5 % a tick: well within 600 ticks it is gone.
    for (int tick = 0; tick < 600; ++tick)
        panel->timerCallback();
    watch.look();
    EXPECT_EQ (panel->getPeakReadoutText(), "-inf dB");
    EXPECT_EQ (panel->getGainReductionReadoutText(), "0.0 dB");

    for (int tick = 0; tick < 30; ++tick)
        panel->timerCallback();
    EXPECT_EQ (watch.paints(), 0) << "at the floor nothing moves";
}

TEST_F (MasterLimiterPanelTest, NeitherThePanelNorItsButtonsTakeKeyboardFocus)
{
    juce::Component window;
    juce::TextEditor editor;
    // The panel still belongs to the fixture; the local window only parents it and, like any JUCE
    // component, lets go of its children when it is destroyed.
    window.addAndMakeVisible (editor);
    window.addAndMakeVisible (*panel);
    editor.setBounds (0, 0, 100, 24);
    panel->setTopLeftPosition (0, 30);
    window.setSize (480, 630);
    // Keyboard focus needs a real window on the desktop, and the pumping gives the window system
    // time to deliver its events. Where no focus can be had, the test is skipped, since it could
    // not tell right from wrong.
    PanelTest::showOnDesktop (window);
    pumpFor (100);

    editor.grabKeyboardFocus();
    pumpFor (100);
    if (! editor.hasKeyboardFocus (false))
        GTEST_SKIP() << "this display gives no window the keyboard focus";

    for (auto* caption : { "SOFT", "MEDIUM", "HARD", "LIMITER", "RESET" })
    {
        auto& b = PanelTest::button (*panel, caption);
        const auto before = b.getToggleState();
        ASSERT_TRUE (PanelTest::clickThroughWindow (b));
        EXPECT_TRUE (editor.hasKeyboardFocus (false)) << caption;
        // The changed state proves that the click arrived. A click that missed the button would
        // leave the focus in the editor too, and the check above would pass for nothing.
        if (b.getClickingTogglesState() && juce::String (caption) != "SOFT")
            EXPECT_NE (b.getToggleState(), before) << caption << " was pressed";
    }

    ASSERT_TRUE (PanelTest::clickThroughWindow (*panel));
    EXPECT_TRUE (editor.hasKeyboardFocus (false));
    window.removeFromDesktop();
}

TEST_F (MasterLimiterPanelTest, Screenshot)
{
    // Two ticks with falling peaks: the first sets the hold at 0.98, the second lowers the levels,
    // so the picture has a held peak above the current level.
    engine->outputPeakL = 0.7f;
    engine->outputPeakR = 0.98f;
    engine->limiter.gainReduction = 0.3f;
    PanelTest::click (button ("medium"));
    panel->timerCallback();
    engine->outputPeakL = 0.3f;
    engine->outputPeakR = 0.5f;
    panel->timerCallback();

    const auto file = PanelTest::saveScreenshot (renderComponent (*panel), "master-limiter-panel.png");
    EXPECT_GT (file.getSize(), 20000);
}
