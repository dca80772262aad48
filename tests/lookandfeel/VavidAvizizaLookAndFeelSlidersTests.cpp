/*
 * Paints knobs and faders straight into off-screen images and judges the look-and-feel by single
 * pixels or by comparing whole images. The two draw helpers build a transparent canvas and call
 * the look-and-feel's slider method directly, so the position comes from the test and not from the
 * slider's value. The slider itself supplies range, component ID, colours, properties and enabled
 * state. Tests that compare with palette colours call applyTheme (0) before drawing, while the
 * tests that compare two drawings with each other do without it.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using LF = VavidAvizizaLookAndFeel;

    // JUCE measures these angles clockwise from 12 o'clock, so the travel runs from 1.2 pi to 2.8
    // pi and its middle, 2.0 pi, points straight up. A position p lies at (1.2 + 1.6 p) pi, which
    // is the sum behind the arc checks below.
    constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
    constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

    // Knobs draw their learn ring outside their area, so they get a margin.
    constexpr int knobMargin = 20;

    // Position is the share of travel from 0 to 1. A size of 100 gives a 140 px image with the
    // knob's area starting at (20, 20), so pixel coordinates read from the result must include
    // knobMargin.
    juce::Image drawKnob (LF& lf, juce::Slider& slider, int size, float position)
    {
        juce::Image image (juce::Image::ARGB, size + 2 * knobMargin, size + 2 * knobMargin, true);
        juce::Graphics g (image);
        lf.drawRotarySlider (g, knobMargin, knobMargin, size, size, position, startAngle, endAngle, slider);
        return image;
    }

    juce::Image drawFader (LF& lf, juce::Slider& slider, int w, int h, float sliderPos, juce::Slider::SliderStyle style)
    {
        // An image needs at least one pixel each way, so the canvas is clamped while the draw call
        // still gets the unclamped w and h.
        juce::Image image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true);
        juce::Graphics g (image);
        // Unlike a knob's position, sliderPos is a pixel coordinate along the track. The two zeros
        // are the minimum and maximum thumb positions, which a single-thumb style has no use for.
        lf.drawLinearSlider (g, 0, 0, w, h, sliderPos, 0.0f, 0.0f, style, slider);
        return image;
    }

    /** The arc of a 100 px knob at full travel passes 12 o'clock at radius 33.5. */
    juce::Colour arcTop (const juce::Image& knob) { return knob.getPixelAt (50 + knobMargin, 16 + knobMargin); }
}

// The checks build on one another: the slider keeps the colour and property set by the step
// before, so their order decides which rule is being tested.
TEST (VavidAvizizaLookAndFeelSliders, KnobRingColourFollowsThumbColourDimmingAndAmber)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    // The amber flag outlives this test, so its value is put back further down. EXPECT checks
    // don't leave the test early, so that line is reached even when one of them fails.
    const auto savedAmber = knobRingAmber;

    LF lf;
    juce::Slider slider;
    slider.setLookAndFeel (&lf);
    slider.setRange (0.0, 1.0);

    // At position 1.0 the arc covers the whole travel and must cross 12 o'clock, where arcTop
    // reads. The knob is drawn anew on each call and so picks up the latest slider state.
    const auto ringOf = [&] { return arcTop (drawKnob (lf, slider, 100, 1.0f)); };

    EXPECT_LT (channelDistance (ringOf(), ThemePalette::accent), 16) << "no own thumb colour: the look-and-feel's accent";

    slider.setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);
    EXPECT_LT (channelDistance (ringOf(), ThemePalette::knobRing), 16) << "transparent: knobRing";

    knobRingAmber = true;
    EXPECT_LT (channelDistance (ringOf(), juce::Colour (0xffd49a1e)), 16) << "amber replaces knobRing";

    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff3060ff));
    EXPECT_LT (channelDistance (ringOf(), juce::Colour (0xff3060ff)), 16) << "amber leaves an own colour alone";
    knobRingAmber = savedAmber;

    // The slider still has its own blue thumb colour here, so this also shows that dimming wins
    // over an own colour.
    slider.getProperties().set ("ringDimmed", true);
    EXPECT_LT (channelDistance (ringOf(), juce::Colour (0xff1a2a10)), 16) << "dimmed";

    slider.setLookAndFeel (nullptr);
}

TEST (VavidAvizizaLookAndFeelSliders, ValueArcRules)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;
    juce::Slider slider;
    slider.setLookAndFeel (&lf);

    // Full accent colour is not required: a distance below 40 counts as an arc, which is looser
    // than the 16 used for exact ring colours.
    const auto hasArcAtTop = [&] (float position)
    {
        return channelDistance (arcTop (drawKnob (lf, slider, 100, position)), ThemePalette::accent) < 40;
    };

    // A range that spans zero makes the knob bipolar. Position 0.51 is 0.01 from the middle and
    // inside the dead zone; 0.6 gives an arc from 2.0 pi to 2.16 pi, whose first point is the
    // sampled pixel.
    slider.setRange (-12.0, 12.0);
    EXPECT_FALSE (hasArcAtTop (0.51f)) << "bipolar, within 0.015 of the middle: no arc";
    EXPECT_TRUE (hasArcAtTop (0.6f)) << "bipolar arc starts at the middle angle (12 o'clock)";

    // The range no longer reaches below zero, so the bipolar rule can't interfere with the filter
    // IDs. At 0.3 the low-pass arc runs from 1.68 pi to 2.8 pi and crosses the top at 2.0 pi; at
    // 0.7 it starts at 2.32 pi, already past it.
    slider.setRange (0.0, 1.0);
    slider.setComponentID ("filtLP");
    EXPECT_TRUE (hasArcAtTop (0.3f)) << "low-pass arc runs from the value to the end";
    EXPECT_FALSE (hasArcAtTop (0.7f));

    // The high-pass arc runs the other way, from the start to the value: 0.7 reaches 2.32 pi and
    // covers the top, 0.3 stops at 1.68 pi.
    slider.setComponentID ("filtHP");
    EXPECT_TRUE (hasArcAtTop (0.7f));
    EXPECT_FALSE (hasArcAtTop (0.3f));

    slider.setLookAndFeel (nullptr);
}

// The two sliders differ in nothing but their component ID, so equal images mean that the trim ID
// takes the same drawing path as "noring".
TEST (VavidAvizizaLookAndFeelSliders, TrimKnobsAreDrawnLikeNoRingKnobs)
{
    LF lf;
    juce::Slider a, b;
    a.setComponentID ("noring");
    b.setComponentID ("xover_trim_mid");
    EXPECT_TRUE (imagesEqual (drawKnob (lf, a, 80, 0.4f), drawKnob (lf, b, 80, 0.4f)));
}

TEST (VavidAvizizaLookAndFeelSliders, DisabledKnobIsVeiled)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;
    juce::Slider slider;
    slider.setLookAndFeel (&lf);

    // Drawn before the slider is disabled, as the reference. Comparing the same pixel relative to
    // it keeps the check independent of the accent's own brightness: a brightness of 1.0 has to
    // fall below 0.7.
    const auto enabledTop = arcTop (drawKnob (lf, slider, 100, 1.0f));
    slider.setEnabled (false);
    const auto disabledTop = arcTop (drawKnob (lf, slider, 100, 1.0f));
    EXPECT_LT (disabledTop.getBrightness(), enabledTop.getBrightness() * 0.7f);

    slider.setLookAndFeel (nullptr);
}

TEST (VavidAvizizaLookAndFeelSliders, MidiLearnHighlightsSlidersAndKeyAssignDoesNot)
{
    LF lf;
    juce::Slider knob, fader;
    knob.setSize (100, 100);
    fader.setSize (40, 200);

    juce::Image plainKnob, plainFader;
    {
        // The first flag is MIDI learn and the second key assign. These images with both off are
        // the reference for the two blocks that follow.
        ScopedLearnModes modes (false, false);
        plainKnob = drawKnob (lf, knob, 100, 0.3f);
        plainFader = drawFader (lf, fader, 40, 200, 120.0f, juce::Slider::LinearVertical);
    }

    {
        ScopedLearnModes modes (false, true);
        EXPECT_TRUE (imagesEqual (drawKnob (lf, knob, 100, 0.3f), plainKnob));
        EXPECT_TRUE (imagesEqual (drawFader (lf, fader, 40, 200, 120.0f, juce::Slider::LinearVertical), plainFader));
    }

    {
        ScopedLearnModes modes (true, false);
        const auto learning = drawKnob (lf, knob, 100, 0.3f);
        EXPECT_FALSE (imagesEqual (learning, plainKnob));

        // The ring sits 1.511 R + 4 = 51.6 px left of the centre, outside the knob's own area.
        const auto ring = learning.getPixelAt (50 + knobMargin - 52, 50 + knobMargin);
        // The sampled x is 50 + 20 - 52 = 18, two pixels left of the knob's area, which starts at
        // 20. Without the margin this point would fall outside the image.
        EXPECT_GT (ring.getBlue(), ring.getRed());

        EXPECT_FALSE (imagesEqual (drawFader (lf, fader, 40, 200, 120.0f, juce::Slider::LinearVertical), plainFader));
    }
}

// In each call one dimension is beyond its limit while the other is ample, so a failure points to
// a single guard. The canvas starts transparent, hence one painted pixel is enough to fail.
TEST (VavidAvizizaLookAndFeelSliders, GuardsDrawNothing)
{
    LF lf;
    juce::Slider slider;

    EXPECT_TRUE (isFullyTransparent (drawKnob (lf, slider, 8, 0.5f))) << "radius 4";
    EXPECT_TRUE (isFullyTransparent (drawFader (lf, slider, 7, 30, 3.0f, juce::Slider::LinearHorizontal))) << "lying fader 7 wide";
    EXPECT_TRUE (isFullyTransparent (drawFader (lf, slider, 60, 3, 3.0f, juce::Slider::LinearHorizontal))) << "lying fader 3 high";
    EXPECT_TRUE (isFullyTransparent (drawFader (lf, slider, 4001, 20, 3.0f, juce::Slider::LinearHorizontal)));
    EXPECT_TRUE (isFullyTransparent (drawFader (lf, slider, 2, 100, 30.0f, juce::Slider::LinearVertical)));
}

// Both pixels are read at (20, 170): centred across the 40 px width, 70 px below the cap at y =
// 100 and 30 px above the bottom, so inside the filled part of the slot.
TEST (VavidAvizizaLookAndFeelSliders, UprightFaderFillAndPadLevelBar)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;
    juce::Slider slider;
    slider.setRange (0.0, 1.0);

    // Value at mid height: the slot below the cap carries the accent fill.
    const auto filled = drawFader (lf, slider, 40, 200, 100.0f, juce::Slider::LinearVertical).getPixelAt (20, 170);
    EXPECT_GT (filled.getRed(), 60);
    EXPECT_GT (filled.getRed(), filled.getBlue() + 30);

    // The component ID alone switches the level bar on; position, range and sampled pixel stay as
    // before.
    slider.setComponentID ("padVolSliderPlaying");
    const auto playing = drawFader (lf, slider, 40, 200, 100.0f, juce::Slider::LinearVertical).getPixelAt (20, 170);
    EXPECT_GT (playing.getRed(), playing.getGreen() + 30) << "red bar under the translucent fill";
}
