/*
 * Paints the captions of text buttons, either as text or as small drawn symbols. drawButtonText
 * tests the button's component ID, caption and class in a fixed order and hands it to the first
 * painter that fits, so moving a test can change how a button looks. Buttons that match no case
 * end in drawCaption, followed by the learn highlight. The painters build on captionFont,
 * drawCentred and drawGlowText, and read size, toggle state and caption from the button on each
 * paint, so nothing is remembered between calls.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/ButtonClassification.h"
#include "lookandfeel/DrawingHelpers.h"

namespace
{
    using namespace ButtonClassification;
    using juce::Colour;
    using Rect = juce::Rectangle<float>;

    // As fractions these are 0.2 and about 0.42, the alphas for the two sets of glow passes in
    // drawGlowText.
    constexpr float glowInner = (float) 0x33 / 255.0f;
    constexpr float glowOuter = (float) 0x6b / 255.0f;

    // Insets taken off a small button can go below zero, so negative sizes become zero: a width of
    // 6 less a margin of 8 gives 0. The position is left as it is.
    Rect box (float x, float y, float w, float h)
    {
        return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
    }

    /** The caption font: bold interface face at k x height, clamped, with extra kerning. */
    juce::Font captionFont (float height, float k, float smallest, float largest, float kerning)
    {
        // With k = 0.4 and limits 9 to 13, a 20 px button asks for 8 and gets 9, a 30 px one gets
        // 12, and a 40 px one asks for 16 and gets 13. Kerning is a fraction of the font height,
        // so it scales along with the text.
        return juce::Font (uiTypefaceName(), juce::jlimit (smallest, largest, k * height), juce::Font::bold)
                   .withExtraKerningFactor (kerning);
    }

    void drawCentred (juce::Graphics& g, const juce::String& text, Rect area, bool withEllipsis = false)
    {
        // Without the ellipsis flag, text too long for the area is curtailed with no dots to show
        // it.
        g.drawText (text, area, juce::Justification::centred, withEllipsis);
    }

    /** An unlit caption glowing in c: repeated passes around the glyphs, then the caption itself. */
    void drawGlowText (juce::Graphics& g, const juce::String& text, float w, float h, Colour c, float a1, float a2, Colour final)
    {
        // The enlarged boxes keep the button's centre, so a caption that fits lands on the same
        // spot in each pass and opacity builds up. Four passes at 0.2 reach 1 - 0.8^4, about 0.59,
        // and three more at 0.42 bring it to about 0.92.
        g.setColour (c.withAlpha (a1));
        for (int i = 0; i < 4; ++i)
            drawCentred (g, text, box (-2.0f, -2.0f, w + 4.0f, h + 4.0f));

        g.setColour (c.withAlpha (a2));
        for (int i = 0; i < 3; ++i)
            drawCentred (g, text, box (-1.0f, -1.0f, w + 2.0f, h + 2.0f));

        // The final pass has to come last so that the crisp caption lies on top of the built-up
        // glow.
        g.setColour (final);
        drawCentred (g, text, box (0.0f, 0.0f, w, h));
    }

    void drawDarkOrGlowing (juce::Graphics& g, const juce::String& caption, float w, float h, bool lit, Colour c)
    {
        // A lit caption is plain black with no glow. An unlit one uses c both for the glow and for
        // the text itself.
        if (lit)
        {
            g.setColour (Colour (0xff000000));
            drawCentred (g, caption, box (0.0f, 0.0f, w, h));
            return;
        }

        drawGlowText (g, caption, w, h, c, glowInner, glowOuter, c);
    }

    //==============================================================================
    void drawAlertCaption (juce::Graphics& g, const juce::Button& b, bool isDown)
    {
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        g.setFont (captionFont (h, 0.4f, 12.0f, 15.0f, 0.02f));
        g.setColour (Colour (isPrimaryAlertCaption (b.getButtonText()) ? 0xff1c1206 : 0xebe8dcc8));
        // The text moves down by 1 px while the button is held, which is the only pressed effect
        // given here.
        drawCentred (g, b.getButtonText(), box (0.0f, isDown ? 1.0f : 0.0f, w, h));
    }

    void drawSirenControlCaption (juce::Graphics& g, const juce::Button& b, bool lit)
    {
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        const auto caption = b.getButtonText();
        auto font = captionFont (h, 0.38f, 8.0f, 12.0f, 0.06f);

        // Long captions shrink to fit the lamp rather than being cut.
        const auto room = w - 16.0f;
        // The width must be measured with the font at its normal clamped size, because the shrink
        // factor is taken from it. On an 80 px button room is 64, so a caption 80 px wide at
        // height 12 is set at 64 / 80 * 12 = 9.6. The floor of 6.5 wins over fitting, and a button
        // of 16 px or less skips the shrink altogether.
        const auto width = font.getStringWidthFloat (caption);
        if (room > 0.0f && width > room)
            font = font.withHeight (juce::jmax (room / width * font.getHeight(), 6.5f));

        g.setFont (font);
        drawDarkOrGlowing (g, caption, w, h, lit, VavidAvizizaLookAndFeel::sirenLampColour (b));
    }

    void drawSirenKeyCaption (juce::Graphics& g, const juce::Button& b, bool isDown)
    {
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        const auto caption = b.getButtonText();
        const auto toggled = b.getToggleState();
        // A toggled key counts as pressed only if it is toggleable. Any other key with its toggle
        // state on gets the milder brightening below but does not sink.
        const auto pressed = isDown || (isToggleable (b) && toggled);

        Colour colour;
        // These captions use a fixed grey and ignore sirenKeyColour, so only their alpha shows
        // whether the key is pressed.
        if (isOneOf (caption, { "S1", "S2", "S3", "S4" }) || caption.startsWith ("SET S"))
        {
            colour = Colour (0xffb8b4ac).withAlpha (pressed ? 1.0f : 0.8f);
        }
        else
        {
            const auto c = VavidAvizizaLookAndFeel::sirenKeyColour (b);
            colour = pressed ? c.brighter (0.5f) : (toggled ? c.brighter (0.3f) : c.withAlpha (0.8f));
        }

        // The caption sinks with the key.
        const auto e = pressed ? 1.5f : 0.0f;
        g.setFont (captionFont (h, 0.35f, 8.0f, 12.5f, 0.05f));
        // The shadow goes first, 1 px below the caption, and moves with it: a pressed key has its
        // text at 1.5 and its shadow at 2.5.
        g.setColour (Colour (0x55000000));
        drawCentred (g, caption, box (0.0f, e + 1.0f, w, h), true);
        g.setColour (colour);
        drawCentred (g, caption, box (0.0f, e, w, h), true);
    }

    void drawPlainDialogCaption (juce::Graphics& g, const juce::Button& b)
    {
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        // Set before the branch because the PLAY triangle and the text both use this colour.
        g.setColour (b.findColour (b.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));

        if (b.getButtonText() == "PLAY")
        {
            // Insets are 22% of each side with a minimum of 6 and 4 px. A 60 x 30 button gives
            // 13.2 and 6.6, leaving a triangle 33.6 wide and 16.8 high that points right.
            const auto ix = juce::jmax (0.22f * w, 6.0f), iy = juce::jmax (0.22f * h, 4.0f);
            const auto area = box (ix, iy, w - 2.0f * ix, h - 2.0f * iy);
            juce::Path triangle;
            triangle.addTriangle (area.getTopLeft(), area.getBottomLeft(), { area.getRight(), area.getCentreY() });
            g.fillPath (triangle);
            return;
        }

        g.setFont (captionFont (h, 0.38f, 10.0f, 13.0f, 0.0f));
        drawCentred (g, b.getButtonText(), box (4.0f, 4.0f, w - 8.0f, h - 8.0f), true);
    }

    void drawHeaderCaption (juce::Graphics& g, const juce::Button& b)
    {
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        const auto caption = b.getButtonText();

        Colour tone (0xfff0e6d0);
        // The first match wins, so a caption holding both REC and DECK would turn red, not amber.
        // Keep the order in mind when adding a word.
        if (caption.contains ("RADIO"))          tone = Colour (0xff55dd55);
        else if (caption.contains ("REC"))       tone = Colour (0xffff4040);
        else if (caption.contains ("PLAYLIST"))  tone = ThemePalette::green;
        else if (caption.contains ("DECK"))      tone = Colour (0xffffb41f);

        auto colour = tone.withAlpha (0.85f);
        // When toggled on, the tone is dropped entirely and replaced by a dark colour, or by the
        // theme's text colour for KILL and MUTE.
        if (b.getToggleState())
            colour = caption.contains ("RADIO ON") ? Colour (0xff000000)
                   : (caption.contains ("KILL") || caption.contains ("MUTE")) ? ThemePalette::text
                   : Colour (0xff111111);

        g.setFont (captionFont (h, 0.4f, 10.0f, 13.0f, 0.06f));
        g.setColour (colour);
        drawCentred (g, caption, box (0.0f, 0.0f, w, h), true);
    }

    bool isTransportSymbolCaption (const juce::String& caption)
    {
        // drawTransportSymbol treats whatever is not one of its named captions as STOP, so a
        // caption added here also needs its own branch there.
        return isOneOf (caption, { "PLAY", "PAUSE", "STOP", "RESTART", "NEXT" });
    }

    void drawTransportSymbol (juce::Graphics& g, const juce::Button& b)
    {
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        const auto caption = b.getButtonText();
        // A 50 x 30 button gives insets of 9 and 6, so the symbol gets 32 x 18.
        const auto ix = juce::jmax (0.18f * w, 4.0f), iy = juce::jmax (0.2f * h, 3.0f);
        const auto bw = w - 2.0f * ix, bh = h - 2.0f * iy;

        // Below 2 px there is no room for a symbol, and the STOP block, which is 2 px narrower
        // than bw, would get a negative width.
        if (bw < 2.0f || bh < 2.0f)
            return;

        Colour colour (0xffaaaaaa);
        if (b.getToggleState())
            colour = caption == "PLAY" ? ThemePalette::green
                   : caption == "STOP" ? Colour (0xffff3b5c)
                   : caption == "RESTART" ? Colour (0xffe08040)
                   : ThemePalette::accent;

        juce::Path symbol;
        if (caption == "PLAY")
        {
            symbol.addTriangle (ix, iy, ix, iy + bh, ix + bw, iy + bh * 0.5f);
        }
        else if (caption == "RESTART")
        {
            // A 2 px bar on the left, a 2 px gap, then a triangle whose tip at ix + 4 points back
            // towards the bar. NEXT mirrors this layout.
            symbol.addRectangle (ix, iy, 2.0f, bh);
            symbol.addTriangle (ix + bw, iy, ix + bw, iy + bh, ix + 4.0f, iy + bh * 0.5f);
        }
        else if (caption == "NEXT")
        {
            symbol.addTriangle (ix, iy, ix, iy + bh, ix + bw - 4.0f, iy + bh * 0.5f);
            symbol.addRectangle (ix + bw - 2.0f, iy, 2.0f, bh);
        }
        else if (caption == "PAUSE")
        {
            // Two bars of 30% each leave a 40% gap: a width of 30 splits into 9, 12 and 9.
            symbol.addRectangle (ix, iy, 0.3f * bw, bh);
            symbol.addRectangle (ix + 0.7f * bw, iy, 0.3f * bw, bh);
        }
        else
        {
            symbol.addRectangle (ix + 1.0f, iy, bw - 2.0f, bh);
        }

        g.setColour (colour);
        g.fillPath (symbol);
    }

    void drawRewindCaption (juce::Graphics& g, const juce::Button& b, bool isDown)
    {
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        g.setFont (captionFont (h, 0.4f, 9.0f, 13.0f, 0.06f));

        // Held and toggled look the same here: solid black without glow.
        if (isDown || b.getToggleState())
        {
            g.setColour (Colour (0xff000000));
            drawCentred (g, b.getButtonText(), box (0.0f, 0.0f, w, h));
            return;
        }

        // Unlike drawDarkOrGlowing, the caption on top has its own colour and not that of the
        // glow.
        drawGlowText (g, b.getButtonText(), w, h, VavidAvizizaLookAndFeel::buttonCaptionColour ("REWIND"), 0.2f, 0.42f,
                      Colour (0xfff4b077).withAlpha (0.95f));
    }

    /** The big EQ / DELAY / REVERB section switches; deck strips and the compact player keep their own. */
    bool isSectionSwitch (const juce::Button& b)
    {
        const auto id = b.getComponentID();
        const auto caption = b.getButtonText();
        const auto w = b.getWidth();

        // The widths tell the big switches from small buttons with the same caption. An EQ button
        // 33 px wide fails the test and is drawn by drawCaption instead.
        return ! id.startsWith ("d1_") && ! id.startsWith ("d2_") && id != "cp_eq_on"
            && ((caption == "EQ" && w >= 34) || (caption == "DELAY" && w >= 66) || (caption == "REVERB" && w >= 74));
    }

    void drawSectionCaption (juce::Graphics& g, const juce::Button& b)
    {
        // The size is fixed at 13 and does not follow the button height as captionFont would.
        g.setFont (juce::Font (uiTypefaceName(), 13.0f, juce::Font::bold).withExtraKerningFactor (0.06f));
        g.setColour (b.getToggleState() ? Colour (0xff000000) : ThemePalette::text);
        drawCentred (g, b.getButtonText(), box (0.0f, 0.0f, (float) b.getWidth(), (float) b.getHeight()), true);
    }

    bool isPadLetter (const juce::Button& b)
    {
        const auto caption = b.getButtonText();
        // A to G count on any button, but H only on one whose ID is "preset_screen". Elsewhere an
        // H falls through to drawCaption.
        return isSingleLetterBetween (caption, 'A', 'H') && ! (caption == "H" && b.getComponentID() != "preset_screen");
    }

    void drawPadLetter (juce::Graphics& g, const juce::Button& b)
    {
        const auto h = (float) b.getHeight();
        g.setFont (captionFont (h, 0.45f, 9.0f, 13.0f, 0.0f));

        if (b.getComponentID() == "preset_screen")
            g.setColour (b.getToggleState() ? Colour (0xff88ffaa) : Colour (0xff3cb43c).withAlpha (0.85f));
        else
            g.setColour (ThemePalette::text);

        drawCentred (g, b.getButtonText(), box (0.0f, 0.0f, (float) b.getWidth(), h));
    }

    void drawCaptionLearnHighlight (juce::Graphics& g, const juce::Button& b)
    {
        if (! mayDrawLearnHighlight (&b, false))
            return;

        const auto p = learnHighlightPulse();
        const auto c = learnHighlightColour();
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        // Both rings take their alpha from the pulse, so they fade together. The second lies 2 px
        // outside the button and shows only where painting is not clipped to its bounds.
        g.setColour (c.withAlpha (0.45f * p));
        g.drawRoundedRectangle (box (0.5f, 0.5f, w - 1.0f, h - 1.0f), 3.0f, 2.0f);
        g.setColour (c.withAlpha (0.15f * p));
        g.drawRoundedRectangle (box (-2.0f, -2.0f, w + 4.0f, h + 4.0f), 5.0f, 1.5f);
    }
}

//==============================================================================
void VavidAvizizaLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool isDown)
{
    const auto w = button.getWidth(), h = button.getHeight();
    const auto id = button.getComponentID();
    const auto caption = button.getButtonText();
    const auto litOrDown = button.getToggleState() || isDown;

    // Sizes too small for text or beyond 4000 px are skipped, and a button with this ID shows no
    // caption at all.
    if (w <= 2 || h <= 2 || w > 4000 || h > 4000 || id == "xoverCollapsedKill")
        return;

    // Tested before the ID and caption checks, so a button in an alert window keeps the alert
    // style even if its caption would match a later case.
    if (isInsideAlertWindow (button))
        return drawAlertCaption (g, button, isDown);

    if (id == "knobTitleCream")
    {
        g.setFont (captionFont ((float) h, 0.4f, 9.0f, 13.0f, 0.06f));
        g.setColour (button.findColour (juce::TextButton::textColourOffId));
        drawCentred (g, caption, box (0.0f, 0.0f, (float) w, (float) h));
        return;
    }

    if (isLampButton (button))
        return drawLampCaption (g, button, litOrDown);

    if (isSirenControlId (id))
        return drawSirenControlCaption (g, button, litOrDown);

    if (isSirenKey (button))
        return drawSirenKeyCaption (g, button, isDown);

    // This and the header test must stay ahead of the transport test, or a PLAY button in a plain
    // dialog would get the transport symbol.
    if (id == "plainDialog")
        return drawPlainDialogCaption (g, button);

    if (id == "header")
        return drawHeaderCaption (g, button);

    if (isTransportSymbolCaption (caption))
        return drawTransportSymbol (g, button);

    if (caption == "REWIND")
        return drawRewindCaption (g, button, isDown);

    if (isSectionSwitch (button))
        return drawSectionCaption (g, button);

    if (isPadLetter (button))
        return drawPadLetter (g, button);

    // Only buttons that reach this point get the highlight from here, since the cases above have
    // returned already.
    drawCaption (g, button);
    drawCaptionLearnHighlight (g, button);
}

void VavidAvizizaLookAndFeel::drawLampCaption (juce::Graphics& g, const juce::Button& button, bool lit)
{
    const auto h = (float) button.getHeight();
    g.setFont (captionFont (h, 0.4f, 9.0f, 13.0f, 0.06f));
    drawDarkOrGlowing (g, button.getButtonText(), (float) button.getWidth(), h, lit, buttonLampColour (button));
}

void VavidAvizizaLookAndFeel::drawCaption (juce::Graphics& g, const juce::Button& button)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto caption = button.getButtonText();
    const auto c = buttonCaptionColour (caption);

    auto font = captionFont (h, 0.4f, 9.0f, 13.0f, 0.06f);
    // The property is void when it was not set. The scale applies after the clamp, so 1.5 on a 30
    // px button turns 12 into 18, above the usual limit of 13.
    const auto& scale = button.getProperties()["fontScale"];
    if (! scale.isVoid())
        font = font.withHeight (font.getHeight() * (float) (double) scale);

    g.setFont (font);

    // Momentary captions light up while held, others only through their toggle state.
    const auto lit = button.getToggleState() || (isMomentaryCaption (caption) && button.isDown());
    const auto whole = box (0.0f, 0.0f, w, h);

    // Transport captions keep their glow when lit, with a brighter text on top, so they must be
    // picked out before the plain black lit case.
    if (lit && isTransportCaption (caption))
    {
        drawGlowText (g, caption, w, h, c, glowInner, glowOuter, c.brighter (0.5f).withAlpha ((juce::uint8) 0xf2));
        return;
    }

    if (lit)
    {
        g.setColour (Colour (0xeb000000));
        drawCentred (g, caption, whole);
        return;
    }

    // A colour set on the button itself wins over the caption table.
    const auto own = button.findColour (juce::TextButton::textColourOffId);
    // A colour that differs from this look-and-feel's own value counts as set on the button.
    // Setting the very same colour, or a fully transparent one, therefore has no effect and the
    // caption table is used.
    const auto hasOwn = own.getAlpha() != 0 && own != findColour (juce::TextButton::textColourOffId);
    const auto alpha = isOneOf (caption, { "TRIGGER", "HOLD", "MAN", "BEND" }) ? 0.9f : 0.58f;

    // withAlpha replaces the alpha, so a half-transparent colour set on a button is still drawn at
    // 0.58 or 0.9.
    g.setColour ((hasOwn ? own : c).withAlpha (alpha));
    drawCentred (g, caption, whole);
}
