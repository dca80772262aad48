/*
 * Draws the learn feedback over the console: a green flash on the control just learned, a fading
 * confirmation, a badge on each visible stamped control that has a mapping, and a pulsing red
 * outline around the armed control. Flash and confirmation run to deadlines in milliseconds and
 * outlast the learn modes, while badges and outline need a mode to be on. Painting also clears the
 * flash and the message once they have expired, so it changes state.
 */
#include "app/MainComponent.h"

#include "lookandfeel/LearnHighlight.h"
#include "platform/MillisecondClock.h"

#include <cmath>

namespace
{
    const juce::Colour flashGreen (0xff22dd66);
    const juce::Colour confirmationFill (0xff0e1a0e);
    const juce::Colour confirmationBorder (0xff22dd66);
    const juce::Colour midiBadgeFill (0xff0e2e44), midiBadgeBorder (0xff2fa8e0);
    const juce::Colour keyBadgeFill (0xff241038), keyBadgeBorder (0xffb070e0);
    const juce::Colour armedRed (0xffff3344);
    constexpr juce::uint8 badgeAlpha = 0xf2;

    bool isBefore (juce::uint32 now, juce::uint32 until) noexcept
    {
        return now < until;
    }

    // The share of the span still to run: 350 ms left of 700 gives 0.5. The difference is read as
    // signed, so a deadline just passed turns negative and is held at 0 instead of becoming a huge
    // number.
    float remainingFraction (juce::uint32 now, juce::uint32 until, int spanMs) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, (float) (juce::int32) (until - now) / (float) spanMs);
    }

    /** The rectangle the overlay outlines: half a pixel in, never of negative size. */
    juce::Rectangle<float> insetOutline (juce::Rectangle<int> area)
    {
        // An area of 100 by 40 at 10, 20 becomes 99 by 39 at 10.5, 20.5.
        return { (float) area.getX() + 0.5f, (float) area.getY() + 0.5f,
                 (float) juce::jmax (area.getWidth() - 1, 0), (float) juce::jmax (area.getHeight() - 1, 0) };
    }

    juce::Rectangle<float> outsetGlow (juce::Rectangle<int> area)
    {
        // Three pixels are added on each side, so a width of 40 becomes 46.
        return { (float) area.getX() - 3.0f, (float) area.getY() - 3.0f,
                 (float) juce::jmax (area.getWidth() + 6, 0), (float) juce::jmax (area.getHeight() + 6, 0) };
    }

    juce::String firstKeyDescription (const MidiMapper& mapper, const juce::String& id)
    {
        // Several keys may lead to the same id; the first one found stands for them all.
        for (const auto& [code, mappedId] : mapper.keyMappings)
            if (mappedId == id)
                return juce::KeyPress (code).getTextDescription().toUpperCase();

        return {};
    }
}

bool MainComponent::learnOverlayNeedsRepaint() const
{
    const auto now = MillisecondClock::now();
    return midiLearnMode || keyAssignMode || midiLearnActive || keyAssignActive
        || isBefore (now, learnFlashUntil) || isBefore (now, learnMessageUntil);
}

void MainComponent::paintLearnOverlay (juce::Graphics& g)
{
    const auto now = MillisecondClock::now();

    // The pointer turns null when the control is deleted, which ends the flash before its time.
    if (auto* flashed = learnFlashComponent.getComponent(); flashed == nullptr || ! isBefore (now, learnFlashUntil))
    {
        learnFlashComponent = nullptr;
    }
    else if (flashed->isShowing())
    {
        const auto area = insetOutline (getLocalArea (flashed, flashed->getLocalBounds()));
        const auto fade = remainingFraction (now, learnFlashUntil, learnFlashMs);
        const auto pulse = (float) std::sin ((double) now * 0.03);
        // The sine moves between -1 and 1, which gives a strength from 0.45 to 1 before the fade;
        // the flash thus pulses without vanishing. One pulse takes about 209 ms.
        const auto strength = ((pulse * 0.5f + 0.5f) * 0.55f + 0.45f) * fade;

        g.setColour (flashGreen.withAlpha (strength * 0.2f));
        g.fillRoundedRectangle (area, 5.0f);
        g.setColour (flashGreen.withAlpha (strength));
        g.drawRoundedRectangle (area, 5.0f, 3.0f);
    }

    if (learnMessage.isNotEmpty())
    {
        if (isBefore (now, learnMessageUntil))
            drawLearnConfirmation (g, now);
        else
            learnMessage.clear();
    }

    if (! midiLearnMode && ! keyAssignMode)
        return;

    const auto isMidi = midiLearnActive;

    for (const auto& [control, id] : controlTargets)
    {
        if (! control->isShowing())
            continue;

        const auto text = isMidi ? midiMapper.describeMidiSourceShort (id) : firstKeyDescription (midiMapper, id);

        // Controls without a mapping have no text and get no badge. Controls that share an id,
        // such as a crossover band's fader and name, each get one.
        if (text.isNotEmpty())
            drawLearnBadge (g, getLocalArea (control, control->getLocalBounds()), text, isMidi);
    }

    if (auto* armed = armedLearnComponent.getComponent(); armed != nullptr && armed->isShowing())
    {
        const auto area = getLocalArea (armed, armed->getLocalBounds());
        // The pulse swings between 0.15 and 0.85 about once a second, so the armed outline stays
        // visible throughout.
        const auto pulse = (float) (std::sin (MillisecondClock::nowHiRes() * 0.006) * 0.35 + 0.5);

        g.setColour (armedRed.withAlpha (pulse * 0.85f));
        g.drawRoundedRectangle (insetOutline (area), 5.0f, 2.5f);
        g.setColour (armedRed.withAlpha (pulse * 0.25f));
        g.drawRoundedRectangle (outsetGlow (area), 7.5f, 1.5f);
    }
}

void MainComponent::drawLearnConfirmation (juce::Graphics& g, juce::uint32 now)
{
    // Measured against the fade time, not the full display time: while more than that is left, the
    // fraction is held at 1 and the box stays at full strength.
    const auto fade = remainingFraction (now, learnMessageUntil, learnMessageFadeMs);
    const juce::Font font (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::bold);

    // A text 180.3 wide gives 181 + 44 = 225; one 100 wide is raised to the minimum of 200.
    const auto boxWidth = juce::jmax ((int) std::ceil (font.getStringWidthFloat (learnMessage)) + 44, 200);
    // The top lies 72 above the console's lower edge and the box is 34 high, which leaves 38 free
    // below it.
    const juce::Rectangle<int> box ((getWidth() - boxWidth) / 2, getHeight() - 72, boxWidth, 34);

    g.setColour (confirmationFill.withAlpha (0.92f * fade));
    g.fillRoundedRectangle (box.toFloat(), 8.0f);
    g.setColour (confirmationBorder.withAlpha (0.9f * fade));
    g.drawRoundedRectangle (box.toFloat(), 8.0f, 1.5f);

    // The box is made wide enough for the whole text, so it is never shortened.
    g.setFont (font);
    g.setColour (juce::Colours::white.withAlpha (fade));
    g.drawText (learnMessage, box, juce::Justification::centred, false);
}

void MainComponent::drawLearnBadge (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool isMidi)
{
    const juce::Font font (juce::Font::getDefaultMonospacedFontName(), 9.5f, juce::Font::bold);
    const auto width = juce::jmax ((int) std::ceil (font.getStringWidthFloat (text)) + 8, 18);
    // The badge sits in the top right corner, but does not start left of its control. For a
    // control from 100 to 120 and a badge 39 wide, 120 - 39 - 1 = 80 is raised to 100, and the
    // badge runs out to the right.
    const juce::Rectangle<int> badge (juce::jmax (area.getRight() - width - 1, area.getX()), area.getY() + 1, width, 13);

    g.setColour ((isMidi ? midiBadgeFill : keyBadgeFill).withAlpha (badgeAlpha));
    g.fillRoundedRectangle (badge.toFloat(), 3.0f);
    g.setColour ((isMidi ? midiBadgeBorder : keyBadgeBorder).withAlpha (badgeAlpha));
    g.drawRoundedRectangle (badge.toFloat(), 3.0f, 1.0f);
    g.setFont (font);
    g.setColour (juce::Colours::white.withAlpha (badgeAlpha));
    g.drawText (text, badge, juce::Justification::centred, false);
}
