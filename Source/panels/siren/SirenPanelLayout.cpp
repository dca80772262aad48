/*
 * Places the siren panel's child components and records the rectangles that its paint code later
 * fills. A resize first empties all bounds, sets two header buttons at the right, then runs either
 * the collapsed row or the expanded layout. The expanded one works from the right edge leftwards:
 * screen, performance column and effects box come first, and the oscillator, LFO and delay boxes
 * share what is left. Later steps read rectangles set by earlier ones, so their order matters.
 */
#include "panels/siren/SirenPanel.h"

#include "lookandfeel/DrawingHelpers.h"

namespace
{
    // Expanded header buttons end at 27 (7 + 20) and the painted box titles start 7 above a box,
    // at 31, so a smaller value brings the two together.
    constexpr int bodyTop = 38;
    constexpr int boxGap = 10;
    constexpr int shapeButtonWidth = 28, shapeButtonHeight = 26, shapeButtonPitch = 31;
    constexpr int buttonRowOffset = 36;    // from the box top
}

// Empty bounds, not the visibility flag, mark a control that the current mode or engine doesn't
// use; the paint code tests for them before it draws captions, lamps or glows.
void SirenPanel::hideAllChildren()
{
    for (auto* child : getChildren())
        child->setBounds ({});
}

void SirenPanel::resized()
{
    if (getWidth() < 20 || getHeight() < 20)
        return;

    hideAllChildren();
    screenArea = miniDisplayArea = oscillatorBox = lfoBox = delayBox = effectsBox = {};

    const auto w = getWidth();
    const auto headerHeight = expanded ? 20 : 24;
    zb2Button.setBounds (w - 33 - 40, 7, 40, headerHeight);
    zb1Button.setBounds (zb2Button.getX() - 3 - 40, 7, 40, headerHeight);

    if (expanded)
        layoutExpanded();
    else
        layoutCollapsed();
}

void SirenPanel::layoutCollapsed()
{
    constexpr int titleArea = 110;
    // At width 507 the row runs from 117 to 379 and zb1Button starts at 391. Extra width moves the
    // row right by the same amount, which keeps that gap of 12 and frees space on the left for the
    // mini display.
    const auto x0 = 117 + juce::jmax (0, getWidth() - 507);
    auto x = x0;

    presetButton.setBounds (x, 7, 92, 24);                 x += 92 + 2;
    previousPresetButton.setBounds (x, 7, 16, 24);         x += 16;
    nextPresetButton.setBounds (x, 7, 16, 24);             x += 16 + 8;
    triggerButton.setBounds (x, 7, 72, 24);                x += 72 + 4;
    holdButton.setBounds (x, 7, 52, 24);

    const auto gap = x0 - titleArea;
    const auto miniWidth = (int) (0.8 * gap);

    // The smallest gap that passes is 27 (0.8 * 27 truncates to 21), reached at a panel width of
    // 527. Below that miniDisplayArea stays empty.
    if (miniWidth >= 21)
    {
        const auto miniHeight = (int) (0.8 * getHeight());
        miniDisplayArea = { titleArea + (gap - miniWidth) / 2, (getHeight() - miniHeight) / 2, miniWidth, miniHeight };
    }
}

void SirenPanel::layoutExpanded()
{
    presetButton.setBounds (107, 7, 130, 20);
    previousPresetButton.setBounds (237, 7, 18, 20);
    nextPresetButton.setBounds (255, 7, 18, 20);

    for (int i = 0; i < 4; ++i)
        setSlotButtons[(size_t) i]->setBounds (281 + i * 54, 7, 50, 20);

    const auto inner = juce::Rectangle<int> (6, bodyTop, getWidth() - 12, juce::jmax (0, getHeight() - 6 - bodyTop));
    const auto screenWidth = (int) (0.22 * inner.getWidth());
    screenArea = inner.withLeft (inner.getRight() - screenWidth);

    const auto column = juce::Rectangle<int> (screenArea.getX() - boxGap - 100, inner.getY(), 100, inner.getHeight());
    layoutPerformanceColumn (column);

    effectsBox = { column.getX() - boxGap - 224, inner.getY(), 224, inner.getHeight() };
    layoutEffectsBox();

    const auto remaining = juce::jmax (0, effectsBox.getX() - boxGap - inner.getX());
    // The 140 is the delay box's 120 plus the two gaps between the three boxes. A panel 1000 wide
    // puts effectsBox at 433, so 417 remains and 277 is shared: 144 for the oscillator, 133 for
    // the LFO. The delay box then ends at 423, one gap before the effects.
    const auto shared = juce::jmax (0, remaining - 140);
    const auto oscillatorWidth = shared * 52 / 100;
    oscillatorBox = { inner.getX(), inner.getY(), oscillatorWidth, inner.getHeight() };
    lfoBox = { oscillatorBox.getRight() + boxGap, inner.getY(), shared - oscillatorWidth, inner.getHeight() };
    delayBox = { lfoBox.getRight() + boxGap, inner.getY(), 120, inner.getHeight() };

    delayStrip->setBounds (delayBox.reduced (8, 0).withTrimmedTop (26).withTrimmedBottom (6));
    // onButton's bounds are relative to the strip, so the strip's position is added to get panel
    // coordinates. They must be read after the strip is sized and before the next line empties
    // them.
    spinButton.setBounds (delayStrip->onButton.getBounds() + delayStrip->getPosition());
    delayStrip->onButton.setBounds ({});
    spinButton.toFront (false);   // over the strip, which would otherwise take its presses

    if (siren.engine.load() == 1)
    {
        // Starts 7 pixels higher than the boxes to reach over their titles, which are painted
        // across the top edge.
        vorlaPanel->setBounds (oscillatorBox.getUnion (lfoBox).withTop (oscillatorBox.getY() - 7));
        vorlaPanel->toFront (false);
    }
    else
    {
        layoutOscillatorBox();
        layoutLfoBox();
    }
}

void SirenPanel::layoutPerformanceColumn (juce::Rectangle<int> column)
{
    if (siren.engine.load() == 1)
    {
        const auto triggerHeight = (int) (0.56 * (column.getHeight() - 6));
        triggerButton.setBounds (column.withHeight (triggerHeight));
        holdButton.setBounds (column.withTrimmedTop (triggerHeight + 6));
        return;
    }

    // A column 256 high hits the upper limit of 56, so the manual and bend buttons start 154 below
    // its top and get the remaining 102.
    const auto stack = juce::jlimit (28, 56, (column.getHeight() - 56) / 2);
    auto y = column.getY();
    triggerButton.setBounds (column.getX(), y, column.getWidth(), stack);   y += stack + 6;
    holdButton.setBounds (column.getX(), y, column.getWidth(), stack);      y += stack + 6;
    retriggerButton.setBounds (column.getX(), y, column.getWidth(), 24);    y += 24 + 6;

    const auto lowerHeight = juce::jmax (14, screenArea.getBottom() - y);
    const auto half = (column.getWidth() - 4) / 2;
    manualButton.setBounds (column.getX(), y, half, lowerHeight);
    bendButton.setBounds (column.getRight() - half, y, half, lowerHeight);
}

void SirenPanel::layoutEffectsBox()
{
    const auto columnWidth = (effectsBox.getWidth() - 16) / 3;
    const auto knobHeight = juce::jmin (84, effectsBox.getHeight() - 60);
    const auto groupHeight = 24 + knobHeight;
    // Centres the 24 pixel button row and the knobs as one group below the top 14 pixels, then
    // steps past the row. With a box top of 38 and a height of 256, the knobs start at 143.
    const auto knobTop = effectsBox.getY() + 14 + (effectsBox.getHeight() - 14 - groupHeight) / 2 + 24;

    const std::array<KnobComponent*, 3> knobs { delaySendKnob.get(), reverbSendKnob.get(), outputKnob.get() };

    for (int i = 0; i < 3; ++i)
        knobs[(size_t) i]->setBounds (effectsBox.getX() + 8 + i * columnWidth, knobTop, columnWidth, knobHeight);

    for (auto [toggle, knob] : { std::pair { &delaySendButton, knobs[0] }, std::pair { &reverbSendButton, knobs[1] } })
    {
        const auto width = juce::jmin (captionButtonWidth (toggle->getButtonText(), 20), columnWidth - 2);
        toggle->setBounds (knob->getBounds().getCentreX() - width / 2, knobTop - 24, width, 20);
    }

    outputLabel.setBounds (knobs[2]->getX(), knobTop - 24, columnWidth, 20);
}

void SirenPanel::layoutOscillatorBox()
{
    constexpr int groupWidth = 138 + shapeButtonWidth;
    const auto x0 = oscillatorBox.getX() + (oscillatorBox.getWidth() - groupWidth) / 2;
    const auto y = oscillatorBox.getY() + buttonRowOffset;

    for (int i = 0; i < 4; ++i)
        waveButtons[(size_t) i]->setBounds (x0 + i * shapeButtonPitch, y, shapeButtonWidth, shapeButtonHeight);

    // The four shape buttons end at offset 121 (3 * 31 + 28), so 138 sets this one 17 pixels
    // apart.
    waveButtons[WaveButton::sub]->setBounds (x0 + 138, y, shapeButtonWidth, shapeButtonHeight);

    const auto knobTop = y + shapeButtonHeight + 10;
    const auto knobWidth = juce::jmin (88, oscillatorBox.getWidth() / 4);
    const auto knobHeight = juce::jmin (90, oscillatorBox.getBottom() - 4 - knobTop);
    const auto rowX = oscillatorBox.getX() + (oscillatorBox.getWidth() - 4 * knobWidth) / 2;
    const std::array<KnobComponent*, 4> row { pitchKnob.get(), glideKnob.get(), toneKnob.get(), decayKnob.get() };

    for (int i = 0; i < 4; ++i)
        row[(size_t) i]->setBounds (rowX + i * knobWidth, knobTop, knobWidth, knobHeight);
}

void SirenPanel::layoutLfoBox()
{
    // The last button starts at 176 and is 42 wide. If the offsets below change, this sum has to
    // follow or the group is no longer centred.
    constexpr int groupWidth = 176 + 42;
    const auto x0 = lfoBox.getX() + (lfoBox.getWidth() - groupWidth) / 2;
    const auto y = lfoBox.getY() + buttonRowOffset;

    for (int i = 0; i < 4; ++i)
        lfoShapeButtons[(size_t) i]->setBounds (x0 + i * shapeButtonPitch, y, shapeButtonWidth, shapeButtonHeight);

    modPitchButton.setBounds (x0 + 131, y, 42, shapeButtonHeight);
    modAmpButton.setBounds (x0 + 176, y, 42, shapeButtonHeight);

    const auto knobTop = y + shapeButtonHeight + 10;
    const auto knobWidth = juce::jmin (88, lfoBox.getWidth() / 4);
    const auto knobHeight = juce::jmin (90, lfoBox.getBottom() - 4 - knobTop);
    const auto rowX = lfoBox.getX() + (lfoBox.getWidth() - 4 * knobWidth) / 2;
    const std::array<KnobComponent*, 4> row { modRateKnob.get(), modDepthKnob.get(), wobRateKnob.get(), wobbleKnob.get() };

    for (int i = 0; i < 4; ++i)
        row[(size_t) i]->setBounds (rowX + i * knobWidth, knobTop, knobWidth, knobHeight);
}
