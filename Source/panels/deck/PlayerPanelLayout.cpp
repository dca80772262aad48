/*
 * Places the child components of a deck strip and paints the background, frames and lamp around
 * them. resized() cuts pieces off one shrinking rectangle and passes the rest to the layout
 * helpers, which also store frame rectangles and separator positions in members. The paint methods
 * read those members back, so frames and children stay aligned only while the layout code updates
 * both. An empty rectangle or a separator at 0 means that nothing is drawn there. FileLine is
 * separate from this: it shortens the middle part of its own text at paint time, using the borders
 * that resized() gave it.
 */
#include "panels/deck/PlayerPanel.h"

#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"

#include <cmath>

namespace
{
    // The constants are ARGB and fully opaque; each use that needs transparency sets its own alpha
    // while drawing.
    const juce::Colour cream (0xfff0e6d0);
    const juce::Colour frameFill (0xff020604);
    const juce::Colour dragGrey (0xffaaaaaa);
    const juce::Colour padDropGreen (0xff8fe39a);
    const juce::Colour slotPulseGreen (0xff22dd66);

    juce::Font frameTitleFont()
    {
        return juce::Font (uiTypefaceName(), 9.5f, juce::Font::bold);
    }

    /** Takes n (or what is left) from the top of r. */
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int n)    { return r.removeFromTop (juce::jmin (n, r.getHeight())); }
    // Like takeTop, these shrink r as a side effect, so the order of the calls is the layout:
    // swapping two of them swaps the pieces on screen. When r runs out they return narrower and
    // finally empty pieces.
    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int n)   { return r.removeFromLeft (juce::jmin (n, r.getWidth())); }
    juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int n)  { return r.removeFromRight (juce::jmin (n, r.getWidth())); }

    /** A titled area: the dark box and its outline, with the title breaking the top edge. */
    void drawSectionFrame (juce::Graphics& g, juce::Rectangle<int> rect, const juce::String& title,
                           juce::Colour outline, juce::Colour titleColour, float outlineAlpha, bool withBox)
    {
        // The title stands above the top edge; a label repainted elsewhere draws nothing here.
        if (rect.isEmpty() || ! g.clipRegionIntersects (rect.expanded (2, 8)))
            return;

        const auto r = rect.toFloat();

        if (withBox)
        {
            // The cast picks the 0 to 255 overload of withAlpha; a plain int would be ambiguous
            // between that one and the float overload, which takes 0 to 1.
            g.setColour (frameFill.withAlpha ((juce::uint8) 128));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (outline.withAlpha (outlineAlpha));
            g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 0.9f);
        }

        if (title.isEmpty() || title == "PITCHBTN" || title == "PITCH")
            return;

        const auto font = frameTitleFont();
        const auto tw = (float) std::ceil (font.getStringWidthFloat (title)) + 10.0f;

        // A title that would not fit between the corners is left out, and the box stays. A 46 px
        // wide frame takes a title of up to 42 px, including its 10 px of padding.
        if (tw > r.getWidth() - 4.0f)
            return;

        if (withBox)
        {
            // Covers the outline behind the title with the panel colour, so this has to come after
            // the box and before the text. The patch is 1 px narrower than the title's rectangle
            // on either side.
            g.setColour (ThemePalette::panel);
            g.fillRect (juce::Rectangle<float> (r.getX() + 7.0f, r.getY() - 5.5f, tw - 2.0f, 11.0f));
        }

        g.setFont (font);
        g.setColour (titleColour.withAlpha ((juce::uint8) 217));
        g.drawText (title, juce::Rectangle<float> (r.getX() + 6.0f, r.getY() - 5.5f, tw, 11.0f),
                    juce::Justification::centred, false);
    }

    juce::Colour timesBrightness (juce::Colour c, float factor)
    {
        // Hue, saturation and alpha stay as they are. The cap keeps the brightness in range for
        // factors above 1.
        return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor));
    }
}

//==================================================================================================
void PlayerPanel::placeNotice()
{
    // Across the middle of the waveform, where the eye already is; two lines fit when the strip
    // is narrow.
    const auto wave = waveform->getBounds();
    // Relies on the waveform's bounds being set already, so resized() calls this right after
    // placing it. A 500 x 116 waveform gives a notice of 484 x 44; one only 20 px high leaves 12
    // px. The jmax calls below turn a negative size into an empty one.
    const auto width = juce::jmin (wave.getWidth() - 16, 620);
    const auto height = juce::jmin (wave.getHeight() - 8, 44);
    notice.setBounds (wave.withSizeKeepingCentre (juce::jmax (width, 0), juce::jmax (height, 0)));
}

void PlayerPanel::FileLine::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    g.fillAll (findColour (backgroundColourId));

    const auto font = lf.getLabelFont (*this);
    // The border holds the side insets set in resized(), which is what keeps the text clear of
    // LOAD and CLEAR. Measuring against the full width instead would let a long line run beneath
    // them.
    const auto area = lf.getLabelBorderSize (*this).subtractedFrom (getLocalBounds());

    g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);
    g.drawText (fitted (getText(), font, (float) area.getWidth()), area, getJustificationType(), true);
}

// Splits the line at its first and last separator and shortens only what lies between. "A   |
// Song   |   3:20" gives the head "A   |   ", the name "Song" and the tail "   |   3:20". Further
// separators inside the name do no harm, as they simply stay part of it.
juce::String PlayerPanel::FileLine::fitted (const juce::String& line, const juce::Font& font, float width)
{
    static const juce::String separator ("   |   ");

    const auto first = line.indexOf (separator);
    const auto last = line.lastIndexOf (separator);

    if (font.getStringWidthFloat (line) <= width || first < 0 || first == last)
        return line; // fits, or has no name between two parts: drawn with an ellipsis at its end

    const auto head = line.substring (0, first + separator.length());
    const auto name = line.substring (first + separator.length(), last);
    const auto tail = line.substring (last);

    // On a narrow strip the deck's title gives way before the time does.
    for (const auto& start : { head, juce::String() })
        if (const auto shortened = withShortenedName (start, name, tail, font, width); shortened.isNotEmpty())
            return shortened;

    return line; // too narrow even for the time: cut at the end
}

// Returns head, cut name, dots and tail, or an empty string when that cannot fit. The empty string
// is the signal for fitted() to try again without the head.
juce::String PlayerPanel::FileLine::withShortenedName (const juce::String& head, const juce::String& name,
                                                       const juce::String& tail, const juce::Font& font, float width)
{
    static const juce::String ellipsis ("...");
    // What is left for the name once the fixed parts are paid for. Below zero, not even the dots
    // and the tail fit beside this head.
    const auto room = width - font.getStringWidthFloat (head + ellipsis + tail);

    if (room < 0.0f)
        return {};

    // The longest start of the name that fits.
    int fits = 0, tooLong = name.length() + 1;

    // Binary search: a start of `fits` characters is known to fit, one of `tooLong` is taken not
    // to. tooLong begins one past the full length, a value that is never measured because middle
    // stays below it. If 4 of 10 characters fit, the pair goes 0/11, 0/5, 2/5, 3/5, 4/5 and stops.
    while (tooLong - fits > 1)
    {
        const auto middle = (fits + tooLong) / 2;
        (font.getStringWidthFloat (name.substring (0, middle).trimEnd()) <= room ? fits : tooLong) = middle;
    }

    // With a head in front, a name cut to nothing counts as a failure, so the head is given up
    // first. Without a head the result may be just the dots and the tail, which still shows the
    // last part.
    if (fits == 0 && head.isNotEmpty())
        return {};

    // trimEnd() avoids a gap before the dots when the cut falls just after a space; the search
    // above measures the trimmed text too, so both agree.
    return head + name.substring (0, fits).trimEnd() + ellipsis + tail;
}

//==================================================================================================
void PlayerPanel::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    // Below this size the children keep the bounds they had before.
    if (W < 20 || H < 20)
        return;

    auto area = getLocalBounds().reduced (6);

    const auto fileRow = takeTop (area, 28);
    const auto fh = fileRow.getHeight();
    loadButton.setBounds (6, 6, 52, fh - 2);
    clearButton.setBounds (62, 6, 52, fh - 2);
    fileNameLabel.setBounds (6, 6, W - 12, fh);

    // The line lies under LOAD and CLEAR; its text keeps as far from the right end as CLEAR's
    // right edge lies from the left, so that it stays centred on the strip and never runs under a button.
    const auto textInset = juce::jmin (clearButton.getRight() + 4 - fileNameLabel.getX() + 5, (W - 12) / 2);
    // BorderSize takes top, left, bottom, right, so the same inset applies on both sides. With
    // CLEAR ending at 114 it is 114 + 4 - 6 + 5 = 117 px, or half the label's width on a very
    // narrow strip, so that the two insets never overlap.
    fileNameLabel.setBorderSize ({ 1, textInset, 1, textInset });

    if (fileNameLabel.getJustificationType() != juce::Justification::centred)
    {
        fileNameLabel.setJustificationType (juce::Justification::centred);
        fileNameLabel.repaint();
    }

    positionLabel.setBounds ({});
    lengthLabel.setBounds ({});

    takeTop (area, 4);
    const auto by = area.getY();
    const auto bh = area.getHeight();
    const auto bb = area.getBottom();

    const auto rightColumn = takeRight (area, 52);
    const auto rx = rightColumn.getX();
    const auto rw = rightColumn.getWidth();
    lampBounds = { rx, by, rw, 28 };
    // One box encloses the level meter, the volume caption, the knob and its value. The meter
    // grows downwards from the top of it, while the other three are placed upwards from bb. On a
    // low strip the height can fall to zero or below, which paint() treats as empty.
    meterBoxBounds = { rx, by + 32, rw, bb - by - 32 };
    const auto k = juce::jmin (rw - 8, 44);
    levelMeter.setBounds (rx + 2, by + 36, rw - 4, juce::jmax (bb - k - by - 73, 20));
    volumeCaptionLabel.setBounds (rx, bb - k - 31, rw, 12);
    volumeSlider.setBounds (rx + (rw - k) / 2, bb - k - 18, k, k);
    volumeValueLabel.setBounds (rx, bb - 16, rw, 12);

    takeRight (area, 6);
    const auto pitchColumn = takeRight (area, 30);
    takeRight (area, 6);
    const auto cw = area.getWidth();

    // The waveform takes the height the rows do not need. With bh = 300 it gets 136 - 20 = 116,
    // and after the gaps (10 and 8) and the transport row (28) the controls row has 138. Extra
    // height goes to the waveform alone. Below bh = 204 the waveform stays at 20 and the controls
    // row shrinks instead.
    const auto wh = juce::jmin (bh, juce::jmax (bh - 164, 40) - 20);
    waveform->setBounds (6, by, cw, juce::jmax (wh, 0));
    placeNotice();
    takeTop (area, juce::jmax (wh, 0));
    takeTop (area, 2);
    takeTop (area, 8);

    layoutTransportRow (area, cw);

    takeTop (area, 8);
    layoutControlsRow (area, cw, W);

    // Has to follow layoutTransportRow(), because the column ends at the trim knob's new bottom
    // edge. It must not reach lower: the controls row extends to the right beneath it.
    layoutPitchColumn (pitchColumn.getX(), pitchColumn.getWidth(), by,
                       trimKnob != nullptr ? trimKnob->getBottom() : pitchColumn.getBottom());
}

// Takes its row out of the caller's rectangle, so what remains is the space for the controls row.
// Pieces are cut from the right end first (trim, then cue), and the playback buttons share what is
// left; on a narrow strip it is therefore the buttons on the left that shrink.
void PlayerPanel::layoutTransportRow (juce::Rectangle<int>& area, int contentWidth)
{
    const auto row = takeTop (area, 28);
    transportRowBounds = { 12, row.getY() + 3, contentWidth - 12, row.getHeight() - 6 };
    const auto rh = transportRowBounds.getHeight();
    auto r = transportRowBounds;

    takeRight (r, 18);
    // 115 px for a 22 px high row: caption 32, gap 2, a square knob of 22, gap 3, and the
    // remaining 56 for the value.
    auto trimBlock = takeRight (r, rh + 93);
    separatorBeforeTrim = trimBlock.getX();
    trimCaptionLabel.setBounds (takeLeft (trimBlock, 32));
    takeLeft (trimBlock, 2);
    trimKnob->setBounds (takeLeft (trimBlock, rh));
    takeLeft (trimBlock, 3);
    trimValueLabel.setBounds (trimBlock);
    takeRight (r, 6);

    if (twoDeckLayout)
    {
        cueButton.setBounds (takeRight (r, 44));
        separatorBeforeCue = cueButton.getX() - 6;
        takeRight (r, 11);
    }
    else
    {
        cueButton.setBounds ({});
        // 0 tells paint() to skip this line; without the reset, the line from an earlier two-deck
        // layout would remain.
        separatorBeforeCue = 0;
    }

    playButton.setBounds (takeLeft (r, 40));
    takeLeft (r, 4);
    restartButton.setBounds (takeLeft (r, 28));
    takeLeft (r, 4);
    nextButton.setBounds (takeLeft (r, 28));
    takeLeft (r, 4);
    const auto rewind = takeLeft (r, 88);
    rewindButton.setBounds (rewind.getX(), rewind.getY() - 2, rewind.getWidth(), rh + 4);
    separatorAfterRewind = rewind.getRight() + juce::jmin (11, r.getWidth());

    // Empty bounds take these buttons off the strip without touching their visible flag.
    for (auto* hidden : { &micOnButton, &micMuteButton, &micSetButton, &lineSetButton })
        hidden->setBounds ({});
}

void PlayerPanel::layoutControlsRow (juce::Rectangle<int> row, int contentWidth, int stripWidth)
{
    const auto cy = row.getY();
    const auto ch = row.getHeight();
    const auto cb = row.getBottom();
    const auto wide = contentWidth >= 500;
    // Spare width is shared out in ninths, one ninth to each send group, and the pads area picks
    // up the remainder. A content width of 850 gives (850 - 751) / 9 = 11, so gw is 69. Below 500
    // the extra is 0 and gw stays 58.
    const auto extra = juce::jmax (contentWidth - (wide ? 751 : 617), 0) / 9;
    const auto gw = 58 + extra;
    // Ends 6 px before the right column, which starts at stripWidth - 58. This is beyond
    // contentWidth, as the row also uses the space under the pitch column.
    const auto rightEnd = stripWidth - 64;
    int x = 6;

    // Hands out groups from left to right by moving x, so the calls must stay in screen order.
    // Each width is cut to what is left before rightEnd; once that is used up, later groups have
    // width 0.
    const auto takeGroup = [&] (int width)
    {
        const auto w = juce::jlimit (0, juce::jmax (rightEnd - x, 0), width);
        const juce::Rectangle<int> group (x, cy, w, ch);
        x += w + 6;
        return group;
    };

    const auto delayGroup = takeGroup (gw);
    const auto echoGroup = takeGroup (gw);
    const auto phaserGroup = wide ? takeGroup (gw) : juce::Rectangle<int>();
    const auto reverbGroup = takeGroup (gw);
    const auto filterGroup = takeGroup (110);
    const auto sirenGroup = wide ? takeGroup (46) : juce::Rectangle<int>();
    const auto padsArea = juce::Rectangle<int> (x, cy, juce::jmax (rightEnd - x, 0), ch);

    // A single frame spans all the send groups from the left margin to the right edge of the
    // reverb group, with the phaser in between when it is shown.
    sendsBounds = juce::Rectangle<int> (6, cy, juce::jmax (reverbGroup.getRight() - 6, 0), ch);
    filterBounds = filterGroup;
    sirenBounds = wide ? sirenGroup : juce::Rectangle<int>();
    padsBounds = padsArea;

    // 108 is the height of one stack: a 20 px caption, a 4 px gap and an 84 px knob. A 138 px row
    // puts the stack 15 px down; a lower row starts it at the top.
    const auto stackTop = cy + juce::jmax ((ch - 108) / 2, 0);

    const auto placeStack = [&] (juce::Rectangle<int> group, juce::Component& caption, int captionWidth,
                                 juce::Component& knob)
    {
        caption.setBounds (group.getX() + (group.getWidth() - captionWidth) / 2, stackTop, captionWidth, 20);
        knob.setBounds (group.getX() + (group.getWidth() - 70) / 2, stackTop + 24, 70, 84);
    };

    const auto bottomButton = [&] (juce::Rectangle<int> group, juce::Component& button, const juce::String& text)
    {
        const auto w = juce::jmin (captionButtonWidth (text, 20) + 16, group.getWidth() - 2);
        button.setBounds (group.getX() + (group.getWidth() - w) / 2, cb - 24, juce::jmax (w, 0), 20);
    };

    const auto limitedCaption = [&] (const juce::String& text) { return juce::jmin (captionButtonWidth (text, 20), gw - 6); };

    placeStack (delayGroup, delaySendButton, limitedCaption ("DELAY"), *delaySendKnob);
    placeStack (echoGroup, delayKnobCaption, captionButtonWidth (delayKnobCaption.getButtonText(), 20), *delayKnob);
    bottomButton (echoGroup, dubButton, "DUB IT");

    if (wide && phaserGroup.getWidth() >= 11)
    {
        placeStack (phaserGroup, phaserButton, limitedCaption ("PHASER"), *phaserRateKnob);
        bottomButton (phaserGroup, phaseButton, "PHASE");
    }
    else
    {
        for (juce::Component* hidden : { (juce::Component*) &phaserButton, (juce::Component*) &phaseButton,
                                         (juce::Component*) phaserRateKnob.get() })
            hidden->setBounds ({});
    }

    placeStack (reverbGroup, reverbSendButton, limitedCaption ("REVERB"), *reverbSendKnob);
    bottomButton (reverbGroup, throwButton, "THROW");

    for (auto* hidden : { &delayBandLowButton, &delayBandMidButton, &delayBandHighButton, &killButton, &infButton })
        hidden->setBounds ({});

    layoutFilterGroup (filterGroup, stackTop);
    layoutSirenGroup (sirenGroup);
    layoutPadsArea (padsArea);
}

void PlayerPanel::layoutFilterGroup (juce::Rectangle<int> group, int sy)
{
    const auto fx = group.getX();
    const auto fw = group.getWidth();
    const auto cb = group.getBottom();

    // Both buttons are limited by their text and by a share of the group. At 110 px wide the
    // limits come to 59 and 35, so with the 3 px gap the pair needs at most 97 and can be centred
    // inside the frame.
    const auto stepWidth = (int) (0.9 * juce::jmin (0.6 * fw, (double) captionButtonWidth ("STEP", 20) + 18.0));
    const auto onWidth = (int) (0.9 * juce::jmin (0.36 * fw, (double) captionButtonWidth ("ON", 20) + 6.0));
    const auto pairX = fx + (fw - (onWidth + 3 + stepWidth)) / 2;
    filterOnButton.setBounds (pairX, sy - 1, onWidth, 20);
    filterStepButton.setBounds (pairX + onWidth + 3, sy - 1, stepWidth, 20);

    const auto column = juce::jmax (fw - 40, 0);
    // The floor of 70 is applied last and wins over the other limits. A 110 px group leaves a
    // column of 70 after the 40 px for the Q controls; column - 4 gives 66, and the knob is still
    // 70.
    const auto size = juce::jmax (70, juce::jmin (cb - sy - 40, column - 4, 110));
    filterKnob->setBounds (fx + (column - size) / 2, sy + 24, size, size);
    filterCutoffLabel.setBounds (fx, cb - 24, column, 15);
    setLabelText (filterCutoffLabel, filterKnob != nullptr ? filterValueText (filterKnob->getSlider().getValue())
                                                           : juce::String ("OPEN"));

    filterQKnob->setBounds (fx + fw - 35, cb - 58, 30, 30);
    filterQCaptionLabel.setBounds (fx + fw - 31, cb - 79, 22, 20);
    filterQValueLabel.setBounds (juce::jmax (fx + fw - 45, fx + 1), cb - 24, 44, 15);

    for (auto* hidden : { &filterLowPassButton, &filterHighPassButton, &filterMorphButton })
        hidden->setBounds ({});
}

void PlayerPanel::layoutSirenGroup (juce::Rectangle<int> group)
{
    // The group is empty on a strip too narrow for it. Clearing the slots keeps them from staying
    // where a wider layout had put them.
    if (group.isEmpty())
    {
        for (auto& slot : sirenSlotButtons)
            slot.setBounds ({});
        return;
    }

    // 21 is 6 px above, 6 px below and three gaps of 3 px, so the formula is tied to four slots. A
    // 138 px group gives slots of 117 / 4 = 29 px. A larger numSirenSlots would need a new divisor
    // and gap total.
    const auto sh = juce::jmax (16, (group.getHeight() - 21) / 4);

    for (int i = 0; i < numSirenSlots; ++i)
        sirenSlotButtons[(size_t) i].setBounds (group.getX() + 3, group.getY() + 6 + i * (sh + 3),
                                                group.getWidth() - 6, sh);
}

void PlayerPanel::layoutPadsArea (juce::Rectangle<int> area)
{
    const auto kw = twoDeckLayout ? 44 : 70;
    const auto kh = twoDeckLayout ? 74 : 84;
    const auto inner = area.reduced (5);
    // The knobs claim their width first and the pad grid gets the rest. The upper limit keeps
    // knobPart within inner even when the area has no width.
    const auto knobPartWidth = juce::jlimit (0, inner.getWidth(), juce::jmin (area.getWidth() - 10, twoDeckLayout ? 98 : 150));
    const juce::Rectangle<int> knobPart (inner.getRight() - knobPartWidth, area.getY() + 5, knobPartWidth, area.getHeight() - 10);

    const auto gridWidth = juce::jmax (knobPart.getX() - inner.getX(), 0);
    const auto columnWidth = juce::jmax (12, (gridWidth - 10 - 3) / 2);
    const auto rowHeight = juce::jmax (14, (area.getHeight() - 10 - 9) / 4);
    const auto gridTop = inner.getY() + (inner.getHeight() - (4 * rowHeight + 9)) / 2;

    // Pads fill row by row in two columns: index 5 lands in the right column of the third row.
    // rowHeight above allows for four rows and their three gaps.
    for (int i = 0; i < numPads; ++i)
        padButtons[(size_t) i].setBounds (inner.getX() + (i % 2) * (columnWidth + 3), gridTop + (i / 2) * (rowHeight + 3),
                                          columnWidth, rowHeight);

    const auto captionTop = knobPart.getY() + juce::jmax ((knobPart.getHeight() - kh - 24) / 2, 0);
    // Both columns need 92 px with two decks and 144 otherwise. In a 112 px area outside the
    // two-deck layout the knob part is only 102 px, so the volume knob is dropped and the delay
    // knob moves to the right edge.
    const auto hasVolumeColumn = knobPart.getWidth() >= 2 * kw + 4;
    const auto volumeX = knobPart.getRight() - kw;
    const auto delayX = hasVolumeColumn ? volumeX - 6 - kw : knobPart.getRight() - kw;

    const auto delayCaptionWidth = juce::jmin (captionButtonWidth (padDelaySendButton.getButtonText(), 20), kw);
    padDelaySendButton.setBounds (delayX + (kw - delayCaptionWidth) / 2, captionTop, delayCaptionWidth, 20);
    padDelaySendKnob->setBounds (delayX, captionTop + 24, kw, kh);

    if (hasVolumeColumn)
    {
        padVolumeCaption.setBounds (volumeX, captionTop, kw, 20);
        padVolumeKnob->setBounds (volumeX, captionTop + 24, kw, kh);
    }
    else
    {
        padVolumeCaption.setBounds ({});
        padVolumeKnob->setBounds ({});
    }
}

// The buttons and the value are placed upwards from pb, and the slider takes the height above, at
// least 40 px. The value label is 4 px wider than the column on either side, which stays within
// the 6 px gaps next to it.
void PlayerPanel::layoutPitchColumn (int px, int pw, int by, int pb)
{
    pitchUpButton.setBounds (px + 1, pb - 16, pw - 2, 16);
    pitchDownButton.setBounds (px + 1, pb - 34, pw - 2, 16);
    pitchValueLabel.setBounds (px - 4, pb - 53, pw + 8, 13);
    pitchSlider.setBounds (px, by - 8, pw, juce::jmax (pb - by - 41, 40));
    pitchCaptionLabel.setBounds ({});
}

//==================================================================================================
bool PlayerPanel::fillsItsBounds() const
{
    // The size limits must match the early return in paint(), since a strip that draws nothing
    // covers nothing. A translucent panel colour rules it out as well. The background has 6 px
    // rounded corners, so the corners themselves are not covered.
    return getWidth() > 3 && getHeight() > 3 && ThemePalette::panel.isOpaque();
}

void PlayerPanel::paint (juce::Graphics& g)
{
    const auto W = getWidth();
    const auto H = getHeight();

    if (W <= 3 || H <= 3)
        return;

    // The waveform of a playing deck repaints its inside every frame; the strip shows none there.
    if (waveform != nullptr && clipLiesUnderOpaqueChild (g, *waveform, 4.0f, waveform->fillsItsBounds()))
        return;

    {
        // The saved state limits the cut-out of the waveform to the background fill; the frames
        // and overlays below are drawn with the original clip again.
        juce::Graphics::ScopedSaveState state (g);

        if (waveform != nullptr)
            excludeOpaqueChild (g, *waveform, 4.0f, waveform->fillsItsBounds());

        g.setColour (ThemePalette::panel);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    }

    if (! transportRowBounds.isEmpty())
    {
        g.setColour (cream.withAlpha ((juce::uint8) 46));

        for (auto sx : { separatorAfterRewind, separatorBeforeCue, separatorBeforeTrim })
            if (sx > 0)
                g.fillRect (sx, transportRowBounds.getY() + 2, 1, transportRowBounds.getHeight() - 4);
    }

    drawSectionFrame (g, sendsBounds, "SENDS", cream, cream, 0.5f, true);
    drawSectionFrame (g, filterBounds, "FILTER", cream, cream, 0.5f, true);

    // The strip draws these recesses itself because a parent paints before its children, which
    // puts the label text on top. Labels outside the clip are skipped.
    for (auto* label : { &filterCutoffLabel, &filterQValueLabel, &pitchValueLabel })
        if (label->isVisible() && label->getWidth() > 0 && g.clipRegionIntersects (label->getBounds()))
            drawRecessedSlot (g, label->getBounds().toFloat(), (float) label->getWidth() * 0.08f, 1.5f);

    drawSectionFrame (g, sirenBounds, "SIREN", cream, cream, 0.5f, false);
    paintPadsFrame (g);

    if (! meterBoxBounds.isEmpty())
    {
        const auto box = meterBoxBounds.toFloat();
        g.setColour (ThemePalette::bg);
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (cream.withAlpha ((juce::uint8) 71));
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
    }

    // The grey tint for the whole strip gives way while the pads are the drop target;
    // paintOverChildren() highlights them instead.
    if (fileDragOver && ! isPadDropHover())
    {
        const auto all = getLocalBounds().toFloat();
        g.setColour (dragGrey.withAlpha ((juce::uint8) 38));
        g.fillRoundedRectangle (all, 6.0f);
        g.setColour (dragGrey);
        g.drawRoundedRectangle (all.reduced (0.5f), 6.0f, 2.5f);
    }

    // Comes last because the glow reaches past lampBounds and falls on the top of the meter box.
    paintLimiterLamp (g);
}

// Repeats the patch and title geometry of drawSectionFrame(), so a change to one usually belongs
// in the other. It differs in its 1 px outline and in taking the title colour from the theme.
void PlayerPanel::paintPadsFrame (juce::Graphics& g) const
{
    if (padsBounds.isEmpty())
        return;

    const auto r = padsBounds.toFloat();
    g.setColour (frameFill.withAlpha ((juce::uint8) 128));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (cream.withAlpha ((juce::uint8) 128));
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);

    const auto font = frameTitleFont();
    const auto tw = (float) std::ceil (font.getStringWidthFloat ("SAMPLES")) + 10.0f;
    g.setColour (ThemePalette::panel);
    g.fillRect (juce::Rectangle<float> (r.getX() + 7.0f, r.getY() - 5.5f, tw - 2.0f, 11.0f));
    g.setFont (font);
    g.setColour (ThemePalette::text.withAlpha ((juce::uint8) 217));
    g.drawText ("SAMPLES", juce::Rectangle<float> (r.getX() + 6.0f, r.getY() - 5.5f, tw, 11.0f),
                juce::Justification::centred, false);
}

void PlayerPanel::paintLimiterLamp (juce::Graphics& g) const
{
    if (lampBounds.isEmpty())
        return;

    const auto x = (float) lampBounds.getX();
    const auto y = (float) lampBounds.getY();
    const auto w = (float) lampBounds.getWidth();
    const auto h = (float) lampBounds.getHeight();
    // For the 28 px high lamp r is about 8. The outer glow has a radius of 3r, about 24 px, and so
    // extends roughly 11 px to the left of lampBounds and 10 px above and below. A repaint of
    // lampBounds alone would leave old glow around it.
    const auto r = 0.285f * h;
    const auto cx = x + r + 5.0f;
    const auto cy = y + h / 2.0f;
    const auto circle = [&] (float radius) { return juce::Rectangle<float> (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius); };
    juce::Colour textColour (0xff555555);

    if (limiterActive)
    {
        // The glow is already full at a limiterAmount of 1/6. An amount of 0.1 gives glow 0.6 and
        // f = 0.82; at 0 the lit lamp still has f = 0.55, so it stays distinct from the unlit one.
        const auto glow = juce::jlimit (0.0f, 1.0f, limiterAmount * 6.0f);
        const auto f = 0.55f + 0.45f * glow;
        const auto core = juce::Colour (limiterHot ? 0xfff02805 : 0xffe08a10);
        const auto light = juce::Colour (limiterHot ? 0xffffb49c : 0xffffe0a0);
        const auto rim = juce::Colour (limiterHot ? 0xffe01e10 : 0xfff09018);
        const auto dark = juce::Colour (limiterHot ? 0xff500700 : 0xff522a00);
        textColour = juce::Colour (limiterHot ? 0xffff4444 : 0xffffa030);

        // Painted from the outside in: wide halo, tight halo, body, rim, then two highlights. Both
        // halos fade to alpha 0 exactly at the radius of their circle, so no edge shows.
        g.setGradientFill (juce::ColourGradient (core.withAlpha (0.14f + 0.2f * glow), cx, cy,
                                                 core.withAlpha (0.0f), cx + 3.0f * r, cy, true));
        g.fillEllipse (circle (3.0f * r));

        g.setGradientFill (juce::ColourGradient (core.withAlpha (0.26f + 0.32f * glow), cx, cy,
                                                 core.withAlpha (0.0f), cx + 1.7f * r, cy, true));
        g.fillEllipse (circle (1.7f * r));

        juce::ColourGradient body (timesBrightness (light, f), cx - 0.35f * r, cy - 0.38f * r,
                                   dark, cx + 0.9f * r, cy + 0.95f * r, true);
        body.addColour (0.45, timesBrightness (rim, 0.8f + 0.2f * f));
        g.setGradientFill (body);
        g.fillEllipse (circle (r));

        g.setColour (juce::Colour (0xb4200400));
        g.drawEllipse (circle (r), 1.0f);

        g.setColour (juce::Colours::white.withAlpha (0.16f + 0.1f * f));
        g.fillEllipse (cx - 0.62f * r, cy - 0.68f * r, 0.6f * r, 0.46f * r);
        g.setColour (juce::Colours::white.withAlpha (0.5f + 0.3f * f));
        g.fillEllipse (cx - 0.42f * r, cy - 0.48f * r, 0.2f * r, 0.2f * r);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff252220), cx - 0.3f * r, cy - 0.3f * r,
                                                 juce::Colour (0xff020604), cx + r, cy + r, true));
        g.fillEllipse (circle (r));
        g.setColour (juce::Colour (0xd9000000));
        g.drawEllipse (circle (r), 0.6f);
        g.setColour (juce::Colour (0x0affffff));
        g.fillEllipse (cx - 0.54f * r, cy - 0.56f * r, 0.44f * r, 0.44f * r);
    }

    const auto textX = cx + r + 4.0f;
    g.setColour (textColour);
    g.setFont (juce::Font (uiTypefaceName(), 9.0f, juce::Font::bold));
    g.drawText ("LIM", juce::Rectangle<float> (textX, y, x + w - textX - 2.0f, h),
                juce::Justification::centredLeft, true);
}

// JUCE calls this after the children are drawn. In paint() the pad and siren buttons would cover
// these highlights.
void PlayerPanel::paintOverChildren (juce::Graphics& g)
{
    if (isPadDropHover() && ! padsBounds.isEmpty())
    {
        const auto r = padsBounds.toFloat();
        g.setColour (padDropGreen.withAlpha ((juce::uint8) 41));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (padDropGreen);
        g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, 2.5f);
    }

    paintSirenSlotPulse (g);
}

// Draws one frame of the flash for the current time, so the animation depends on repeated
// repaints. The call that finds the time expired also resets flashingSirenSlot to -1, which is why
// this method is not const.
void PlayerPanel::paintSirenSlotPulse (juce::Graphics& g)
{
    if (! juce::isPositiveAndBelow (flashingSirenSlot, numSirenSlots))
        return;

    const auto now = juce::Time::getMillisecondCounter();

    if (! isSirenSlotFlashing (now))
    {
        flashingSirenSlot = -1;
        return;
    }

    auto& button = sirenSlotButtons[(size_t) flashingSirenSlot];

    if (button.getWidth() < 5)
        return;

    const auto remaining = (float) (sirenSlotFlashEndMs - now);
    const auto fade = juce::jlimit (0.0f, 1.0f, remaining / (float) sirenSlotFlashMs);
    // The sine moves the pulse between 0.45 and 1.0 about every 314 ms, while fade falls steadily
    // to 0 at the end of the flash. Halfway through, at a peak, a is 0.5: the outline has alpha
    // 0.5 and the fill 0.15.
    const auto pulse = 0.45f + 0.55f * (0.5f + 0.5f * std::sin (0.02f * (float) now));
    const auto a = pulse * fade;
    const auto bounds = button.getBounds().toFloat();
    const juce::Rectangle<float> r (bounds.getX() + 0.5f, bounds.getY() + 0.5f, bounds.getWidth() - 1.0f, bounds.getHeight() - 1.0f);

    g.setColour (slotPulseGreen.withAlpha (0.3f * a));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (slotPulseGreen.withAlpha (a));
    g.drawRoundedRectangle (r, 4.0f, 2.5f);
}
