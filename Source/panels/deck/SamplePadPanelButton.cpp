/*
 * Draws one sample pad and turns presses, menu choices and dropped files into callbacks that carry
 * the pad's index. The pad record is only read here, for its loaded flag, so playing, loading and
 * clearing are left to whoever set the callbacks, and an unset callback makes its action do
 * nothing. The code here writes just the flash and drag flags; the label, the playing state and
 * the master volume are painted as they were last set from outside, and need a repaint to show.
 */
#include "panels/deck/SamplePadPanel.h"

#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/LearnHighlight.h"
#include "lookandfeel/ThemePalette.h"
#include "platform/DelayedCall.h"

#include <cmath>
#include "platform/OutsideText.h"

namespace
{
    constexpr int flashMs = 120;

    /** Each channel moved towards white, keeping 1/1.1 of its distance; alpha kept. */
    juce::Colour lightened (juce::Colour c)
    {
        // The cast drops the fraction: 0 becomes 23, 100 becomes 114, and 255 stays 255.
        const auto channel = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0 - (255.0 - v) * 0.9090909); };
        return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
    }

    // Swings between 0 and 1 about every 571 ms (2 pi / 0.011). It depends on the clock alone, so
    // pads painted together pulse in step, but the movement shows only while something keeps
    // repainting them.
    float pulse()
    {
        return 0.5f + 0.5f * (float) std::sin (0.011 * juce::Time::getMillisecondCounterHiRes());
    }
}

// The record is held by reference and must outlive the button.
SamplePadPanel::PadButton::PadButton (int index, const SamplePad& padRecord)
    : padIndex (index), pad (padRecord)
{
    setTooltip ("Sample pad - click to play; right-click to load a sample or set its volume, pitch and loop.");
}

void SamplePadPanel::PadButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        menu.addItem (loadItem, "Load Sample...");
        menu.addItem (clearItem, "Clear Pad");
        // The menu returns at once and answers later, when the button may already be gone, so the
        // callback holds a pointer that turns null with it.
        juce::Component::SafePointer<PadButton> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                            [safe] (int result)
                            {
                                if (safe != nullptr)
                                    safe->menuResult (result);
                            });
        return;
    }

    // Whether the pad holds a sample is the engine's word, not the label's: a sample may be
    // called "---".
    if (! isLoaded())
    {
        if (onLoadRequest)
            onLoadRequest (padIndex);
        return;
    }

    if (onClick)
        onClick (padIndex);

    flashing = true;
    repaint();
    juce::Component::SafePointer<PadButton> safe (this);
    DelayedCall::after (flashMs, [safe]
    {
        if (safe != nullptr)
        {
            safe->flashing = false;
            safe->repaint();
        }
    });
}

// A menu dismissed without a choice gives 0, which matches neither item because their ids start at
// 1.
void SamplePadPanel::PadButton::menuResult (int itemId)
{
    if (itemId == loadItem && onLoadRequest)
        onLoadRequest (padIndex);
    else if (itemId == clearItem && onClearRequest)
        onClearRequest (padIndex);
}

//==================================================================================================
bool SamplePadPanel::PadButton::isInterestedInFileDrag (const juce::StringArray& offered)
{
    const auto files = OutsideText::strictOnly (offered);

    // One acceptable file among those dragged is enough; filesDropped then picks the first such
    // file and ignores the rest.
    return std::any_of (files.begin(), files.end(), SamplePadPanel::isAcceptedAudioFile);
}

void SamplePadPanel::PadButton::setDragOver (bool isOver)
{
    // Set before the callback, so that a listener reading the flag sees the new state.
    dragOver = isOver;

    if (onDragStateChanged)
        onDragStateChanged();

    repaint();
}

void SamplePadPanel::PadButton::fileDragEnter (const juce::StringArray&, int, int)   { setDragOver (true); }
void SamplePadPanel::PadButton::fileDragExit (const juce::StringArray&)              { setDragOver (false); }

void SamplePadPanel::PadButton::filesDropped (const juce::StringArray& offered, int, int)
{
    const auto files = OutsideText::strictOnly (offered);

    // Cleared before the file is handed on, so the drop callback already finds the drag finished.
    dragOver = false;
    const auto* first = std::find_if (files.begin(), files.end(), SamplePadPanel::isAcceptedAudioFile);

    if (first != files.end() && onFileDropped)
        onFileDropped (padIndex, juce::File (*first));

    // A drop need not be followed by fileDragExit, so the highlight is ended here, also when no
    // file was accepted.
    setDragOver (false);
}

//==================================================================================================
void SamplePadPanel::PadButton::paint (juce::Graphics& g)
{
    if (getWidth() < 4 || getHeight() < 4)
        return;

    const auto fw = (float) juce::jmax (getWidth() - 4, 0);
    const auto fh = (float) juce::jmax (getHeight() - 4, 0);
    // Read once, so that the body, the sheen and the label colour agree within one paint even if
    // the flag changes meanwhile.
    const auto loaded = isLoaded();
    const auto p = pulse();
    const juce::Rectangle<float> body (2.0f, 2.0f, fw, fh);

    g.setColour (juce::Colour (0x66000000));
    g.fillRoundedRectangle (3.0f, 4.0f, fw, fh, 6.0f);

    if (playing)
        g.setColour (juce::Colour (0xffa42929).interpolatedWith (juce::Colour (0xffff5151), p));
    else
        g.setColour (loaded ? lightened (ThemePalette::panel2) : ThemePalette::panel);
    g.fillRoundedRectangle (body, 6.0f);

    if (loaded)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x15ffffff), fw / 2.0f + 2.0f, 2.0f,
                                                 juce::Colours::transparentBlack, fw / 2.0f + 2.0f, fh + 2.0f, false));
        g.fillRoundedRectangle (body, 6.0f);
    }

    // Playing outranks flashing for the outline.
    g.setColour (playing ? juce::Colour (0xffff4040) : flashing ? ThemePalette::accent : ThemePalette::border);
    g.drawRoundedRectangle (body, 6.0f, playing || flashing ? 2.0f : 1.0f);

    if (dragOver)
    {
        // The cast picks the 0 to 255 overload of withAlpha; the other one takes a float from 0 to
        // 1.
        g.setColour (ThemePalette::green.withAlpha ((juce::uint8) 0x4c));
        g.fillRoundedRectangle (body, 6.0f);
        g.setColour (ThemePalette::green);
        g.drawRoundedRectangle (body, 6.0f, 2.5f);
    }

    g.setColour (ThemePalette::textdim);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.0f, juce::Font::plain));
    g.drawText (PadOperations::letterOf (padIndex),
                juce::Rectangle<int> (6, 4, 16, 12), juce::Justification::centred, false);

    const auto labelWidth = juce::roundToInt (juce::jmax (fw - 8.0f, 0.0f));
    const auto labelHeight = juce::roundToInt (juce::jmax (fh - 8.0f, 0.0f));

    if (labelWidth > 0 && labelHeight > 0)
    {
        g.setColour (loaded ? ThemePalette::text : ThemePalette::textdim);
        g.setFont (juce::Font (uiTypefaceName(), 10.0f, juce::Font::plain));
        g.drawText (label, juce::Rectangle<int> (6, 6, labelWidth, labelHeight), juce::Justification::centred, true);
    }

    if (flashing)
    {
        g.setColour (ThemePalette::accent.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (body, 6.0f);
    }

    const auto barY = fh - 4.5f;
    const auto barWidth = fw - 8.0f;
    g.setColour (juce::Colour (0xff111111));
    g.fillRoundedRectangle (6.0f, barY, barWidth, 3.5f, 1.5f);

    // A pad 80 pixels wide has fw 76 and a 68 pixel bar, so a volume of 0.8 fills 54.4 pixels. A
    // fill of one pixel or less is not drawn.
    const auto filled = juce::jlimit (0.0f, 1.0f, masterVolume) * barWidth;

    if (filled > 1.0f)
    {
        const auto barColour = playing ? juce::Colour (0xff7a1414).interpolatedWith (juce::Colour (0xffe83a3a), p)
                                       : ThemePalette::green;
        g.setColour (barColour.withAlpha ((juce::uint8) 0xd9));
        g.fillRoundedRectangle (6.0f, barY, filled, 3.5f, 1.5f);
    }

    if (mayDrawLearnHighlight (this, false))
    {
        const auto colour = learnHighlightColour();
        g.setColour (colour.withAlpha (0.55f * learnHighlightPulse()));
        g.drawRoundedRectangle (body, 6.0f, 2.0f);
    }
}
