/*
 * Renders the echo and reverb panels side by side and saves the pictures for a person to look at.
 * EffectsRow owns both panels and sets their flags and bounds together; the test brings them into
 * a fixed state, ticks their timers by hand and renders each view. The single automatic check
 * comes last and compares an expanded picture with a collapsed one pixel by pixel.
 */
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"

#include "engine/TapTempo.h"
#include "engine/dsp/EchoEngine.h"
#include "engine/dsp/SpringReverb.h"
#include "panels/echo_reverb/EchoReverbTestSupport.h"

namespace
{
    /** The effects row as the console shows it: the echo and the reverb side by side. */
    class EffectsRow : public juce::Component
    {
    public:
        EffectsRow (EchoEngine& echo, TapTempo& tempo, SpringReverb& reverb)
            : delay (echo, &tempo), springs (reverb)
        {
            addAndMakeVisible (delay);
            addAndMakeVisible (springs);
        }

        void show (bool expanded, int panelWidth)
        {
            // The flags come before the bounds, because the panels lay themselves out by them when
            // setBounds() changes their size. With 710 wide panels the row is 2 * 710 + 24 = 1444
            // wide: 8 pixels at each side and between the two.
            delay.expanded = springs.expanded = expanded;
            const auto height = expanded ? 170 : 40;
            setSize (2 * panelWidth + 24, height + 16);
            delay.setBounds (8, 8, panelWidth, height);
            springs.setBounds (16 + panelWidth, 8, panelWidth, height);
        }

        void paint (juce::Graphics& g) override { g.fillAll (ThemePalette::bg); }

        DelayPanel delay;
        ReverbPanel springs;
    };

    class EchoReverbScreenshotTest : public EchoReverbPanelTest {};

    /** One panel at twice its size, so that small captions can be checked by eye. */
    juce::Image renderDoubled (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, 2 * c.getWidth(), 2 * c.getHeight(), true);
        juce::Graphics g (image);
        // Scaling the drawing, not a finished picture, makes text and lines come out at the full
        // double resolution.
        g.addTransform (juce::AffineTransform::scale (2.0f));
        c.paintEntireComponent (g, true);
        return image;
    }

    int countDifferentPixels (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        // Walks over the size of the first image, so both have to be equally large.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    }
}

TEST_F (EchoReverbScreenshotTest, BothPanelsExpandedAndCollapsedAtTheConsolesWidth)
{
    EchoEngine echo;
    TapTempo tempo;
    SpringReverb reverb;
    EffectsRow row (echo, tempo, reverb);

    tempo.bpm = 120.0;
    row.delay.updateBpmLabel();
    row.delay.levelSource = [] { return 0.3f; };
    row.springs.levelSource = [] { return 0.15f; };
    row.springs.filterKnob->getSlider().setValue (-0.5, juce::sendNotificationSync);
    row.delay.applyFactoryPreset (4);
    // Ticks stand in for passing time, so the meters move without waiting. The panel goes before
    // its meter, because the panel's tick hands over the level that the meter's tick then works
    // with.
    for (int i = 0; i < 10; ++i)
    {
        row.delay.timerCallback();
        row.springs.timerCallback();
        row.delay.meter.timerCallback();
        row.springs.meter.timerCallback();
    }

    row.show (true, 710);
    renderComponent (row);  // font caches fill on the first paint
    const auto expanded = renderComponent (row);
    saveArtifact (expanded, "echo-reverb-expanded-710.png");
    saveArtifact (renderDoubled (row.delay), "echo-panel-710-x2.png");
    saveArtifact (renderDoubled (row.springs), "reverb-panel-710-x2.png");

    row.show (false, 710);
    const auto collapsed = renderComponent (row);
    saveArtifact (collapsed, "echo-reverb-collapsed-710.png");

    row.show (true, 1000);
    row.delay.setSyncEnabled (true);
    saveArtifact (renderComponent (row), "echo-reverb-expanded-1000-sync.png");

    // Something is drawn over the frames: the knobs in the expanded view, the strips when collapsed.
    row.show (true, 710);
    // Rendered anew because sync has been switched on since the first picture; otherwise that
    // change would count as a difference too.
    const auto expandedAgain = renderComponent (row);
    // Set directly instead of through show(false, ...), which would shrink the row to 56 pixels.
    // At the same height the two pictures can be compared pixel by pixel.
    row.delay.expanded = row.springs.expanded = false;
    row.delay.resized();
    row.springs.resized();
    juce::Image bare (juce::Image::ARGB, expandedAgain.getWidth(), expandedAgain.getHeight(), true);
    {
        juce::Graphics g (bare);
        row.paintEntireComponent (g, true);
    }
    EXPECT_GT (countDifferentPixels (expandedAgain, bare), 20000);
}
