/*
 * Draws and runs the start screen from a single counter. The timer raises tick and repaints the
 * whole component, and the quote, its fade and the brightening line are worked out from that tick
 * in paint(). The two buttons report through onChoice, while the sign-up link is plain drawn text:
 * paintNewsLine() measures it and stores subscribeArea, which the mouse handlers then test. The
 * link therefore cannot be clicked before the first paint. Button positions depend on the size
 * alone and are set in resized().
 */
#include "WelcomeScreen.h"

#include "WebPageOpener.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
    // Each quote pairs with the caption at the same index, so both tables must be reordered
    // together. A \n forces a line break inside the quote.
    const char* const quotes[WelcomeScreen::numQuotes] = {
        u8"\u201cThe bass is the floor the whole room stands on.\u201d",
        u8"\u201cLeave space in the mix,\nand the echo will fill it.\u201d",
        u8"\u201cEvery dub begins by taking something away.\u201d",
        u8"\u201cRide the fader as if the night depends on it.\u201d",
        u8"\u201cA siren is a question the crowd answers.\u201d",
        u8"\u201cThe spring remembers every shout you give it.\u201d",
        u8"\u201cPlay the room, not the record.\u201d",
        u8"\u201cWhen the riddim drops out,\nthe people sing.\u201d",
        u8"\u201cTurn it down to make it heavier.\u201d",
    };

    const char* const captions[WelcomeScreen::numQuotes] = {
        "On the low end",
        "On the delay",
        "On the mute",
        "On the live mix",
        "On the siren",
        "On the spring reverb",
        "On the selector's craft",
        "On the cut",
        "On headroom",
    };

    const juce::String helvetica ("Helvetica Neue");
    const juce::String georgia ("Georgia");

    // At 33 ms a tick, a quote stays for 150 ticks, about 5 seconds, of which the fades at either
    // end take about 0.8 seconds each.
    constexpr int quoteTicks = 150;
    constexpr int quoteFadeTicks = 25;

    // The kerning is a fraction of the font height added between letters: 0.1 at size 19 gives 1.9
    // px.
    juce::Font interfaceFont (float size, float kerning, int style = juce::Font::plain)
    {
        return juce::Font (helvetica, size, style).withExtraKerningFactor (kerning);
    }
}

const juce::String WelcomeScreen::signUpAddress ("https://zembrax.example.org/news/subscribe");

//==================================================================================================
WelcomeScreen::ChoiceBtn::ChoiceBtn (const juce::String& caption, juce::Colour accentColour, bool small, bool isSubdued)
    : juce::Button (caption), accent (accentColour), smallStyle (small), subdued (isSubdued)
{
}

void WelcomeScreen::ChoiceBtn::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (juce::Colour (0xff060605));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    // A press outranks hovering, and hovering outranks the subdued look. The thickness below looks
    // at hovering only.
    const auto borderAlpha = down ? 1.0f : over ? 0.9f : subdued ? 0.34f : 0.55f;
    const auto borderThickness = over ? 1.7f : subdued ? 1.0f : 1.3f;
    g.setColour (accent.withAlpha (borderAlpha));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f, borderThickness);

    paintIcon (g, down || over ? 1.0f : 0.85f);
    paintCaption (g, down || over ? 1.0f : 0.92f);
}

void WelcomeScreen::ChoiceBtn::paintIcon (juce::Graphics& g, float alpha) const
{
    // The icon's unit of size: the dial's radius, or the scale of the play triangle.
    const auto s = smallStyle ? 16.0f : 19.0f;
    const auto cx = 0.5f * (float) getWidth(), cy = 0.34f * (float) getHeight();
    g.setColour (accent.withAlpha (alpha));

    if (smallStyle)
    {
        juce::Path play;
        // With s at 16 the triangle runs from 8 px left of cx to 13.6 px right of it, which keeps
        // its visual weight near the centre.
        play.addTriangle (cx - 0.5f * s, cy - 0.72f * s, cx - 0.5f * s, cy + 0.72f * s, cx + 0.85f * s, cy);
        g.strokePath (play, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }

    juce::Path dial;
    // JUCE measures arc angles in radians clockwise from twelve o'clock, so this runs from -140 to
    // +140 degrees and leaves an 80 degree gap at the bottom.
    dial.addCentredArc (cx, cy, s, s, 0.0f, -2.44346f, 2.44346f, true);
    g.strokePath (dial, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // 38 degrees clockwise from the top. Since y grows downwards, the needle's tip is at plus sine
    // and minus cosine.
    const auto needleAngle = 0.6632251f;
    g.setColour (juce::Colour (0xfff0ebdf).withAlpha (alpha));
    g.drawLine (cx, cy, cx + 0.62f * s * std::sin (needleAngle), cy - 0.62f * s * std::cos (needleAngle), 2.2f);
}

void WelcomeScreen::ChoiceBtn::paintCaption (juce::Graphics& g, float alpha) const
{
    const auto size = smallStyle ? 15.0f : 19.0f;
    const auto font = interfaceFont (size, 0.1f, juce::Font::bold);
    const auto caption = getName();
    // The caption splits at its first space: "COMPACT PLAYER" gives a light "COMPACT" and an
    // accented "PLAYER". Without a space the whole caption is light and the second part is
    // skipped.
    const auto space = caption.indexOfChar (' ');
    const auto first = space < 0 ? caption : caption.substring (0, space);
    const auto rest = space < 0 ? juce::String() : caption.substring (space + 1);

    const auto w1 = font.getStringWidthFloat (first);
    const auto ws = space < 0 ? 0.0f : font.getStringWidthFloat (" ");
    const auto w2 = space < 0 ? 0.0f : font.getStringWidthFloat (rest);
    // The two words are drawn separately but centred as one line, so the start comes from their
    // joint width including the space.
    const auto x = juce::roundToInt (0.5f * (float) getWidth() - 0.5f * (w1 + ws + w2));
    const auto y = juce::roundToInt (0.56f * (float) getHeight());
    const auto height = juce::roundToInt (size + 6.0f);

    g.setFont (font);
    g.setColour (juce::Colour (0xfff0ebdf).withAlpha (alpha));
    // The 2 px of extra width keep rounding from cutting off the last letter.
    g.drawText (first, x, y, juce::roundToInt (w1 + 2.0f), height, juce::Justification::centredLeft, false);

    if (space >= 0)
    {
        g.setColour (accent.withAlpha (alpha));
        g.drawText (rest, juce::roundToInt ((float) x + w1 + ws), y, juce::roundToInt (w2 + 2.0f), height,
                    juce::Justification::centredLeft, false);
    }
}

//==================================================================================================
WelcomeScreen::WelcomeScreen()
    : fullButton ("FULL CONTROL", juce::Colour (0xffe8930f), false, false),
      compactButton ("COMPACT PLAYER", juce::Colour (0xff5fb86a), true, true)
{
    // The screen starts fully transparent and nothing in this class raises the alpha; whoever
    // shows it has to fade it in.
    setAlpha (0.0f);
    startTimer (timerIntervalMs);
    // If the picture cannot be decoded the image stays invalid, and paintLogo() draws nothing.
    logo = juce::ImageFileFormat::loadFrom (BinaryData::welcome_logo_png, (size_t) BinaryData::welcome_logo_pngSize);

    fullButton.onClick = [this] { if (onChoice) onChoice (false); };
    compactButton.onClick = [this] { if (onChoice) onChoice (true); };
    addAndMakeVisible (fullButton);
    addAndMakeVisible (compactButton);
}

WelcomeScreen::~WelcomeScreen() = default;

// Expects a tick of 0 or more. Ticks 0 to 149 give quote 0, tick 150 gives quote 1, and tick 1350
// is back at quote 0.
int WelcomeScreen::quoteIndexAt (int t) noexcept
{
    return (t / quoteTicks) % numQuotes;
}

// Rises over the first 25 ticks of a quote, holds, then falls over the last 25. Phase 10 gives
// 0.4, phases 25 to 125 give 1, phase 140 gives 0.4 again. The next quote starts at 0, so the
// change of text is not seen.
float WelcomeScreen::quoteFadeAt (int t) noexcept
{
    const auto phase = t % quoteTicks;

    if (phase < quoteFadeTicks)
        return (float) phase / (float) quoteFadeTicks;

    if (phase <= quoteTicks - quoteFadeTicks)
        return 1.0f;

    return (float) (quoteTicks - phase) / (float) quoteFadeTicks;
}

// The index is not checked here or in captionText(); it must lie in 0 to numQuotes - 1, as
// quoteIndexAt() returns. The table holds UTF-8 bytes, so they are wrapped as such to keep the
// curly quotation marks intact.
juce::String WelcomeScreen::quoteText (int index)   { return juce::String (juce::CharPointer_UTF8 (quotes[index])); }
juce::String WelcomeScreen::captionText (int index) { return juce::String (juce::CharPointer_UTF8 (captions[index])); }

// Grows with the width up to a cap: 1000 px gives size 32, and from 1125 px on it stays at 36.
juce::Font WelcomeScreen::quoteFont (float width)   { return juce::Font (georgia, juce::jmin (36.0f, 0.032f * width), juce::Font::italic); }
juce::Font WelcomeScreen::captionFont (float width) { return juce::Font (georgia, juce::jmin (24.0f, 0.022f * width), juce::Font::plain); }
juce::Font WelcomeScreen::versionFont()             { return interfaceFont (12.0f, 0.2f); }

//==================================================================================================
void WelcomeScreen::timerCallback()
{
    ++tick;
    repaint();
}

void WelcomeScreen::mouseMove (const juce::MouseEvent& e)
{
    // subscribeArea is empty until the first paint, and an empty rectangle contains no point, so
    // the normal cursor shows until then.
    setMouseCursor (subscribeArea.contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                              : juce::MouseCursor::NormalCursor);
}

void WelcomeScreen::mouseDown (const juce::MouseEvent&) {}

void WelcomeScreen::mouseUp (const juce::MouseEvent& e)
{
    // Only the place of the release counts; the press may have begun elsewhere on the screen.
    if (subscribeArea.contains (e.getPosition()))
        WebPageOpener::open (signUpAddress);
}

void WelcomeScreen::resized()
{
    // 472 is the full button's 252, a gap of 30 and the compact button's 190, so the pair is
    // centred as one block.
    const auto x0 = (getWidth() - 472) / 2;
    const auto bottom = (int) ((float) getHeight() - 132.0f);
    // Both buttons stand on the same bottom line. In a window 800 px high that line is at 668,
    // with the tops at 536 and 562.
    fullButton.setBounds (x0, bottom - 132, 252, 132);
    compactButton.setBounds (x0 + 282, bottom - 106, 190, 106);
}

void WelcomeScreen::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The background fills everything, so it has to come first; the other parts draw over it.
    paintBackground (g, w, h);
    paintLogo (g, w, h);
    paintQuote (g, w, h);
    paintCornerMarks (g, w, h);
    paintVersion (g, w, h);
    paintNewsLine (g, w, h);
    paintChooseLine (g, w, h);
}

void WelcomeScreen::paintBackground (juce::Graphics& g, float w, float h) const
{
    g.fillAll (juce::Colour (0xff000000));

    juce::ColourGradient vignette (juce::Colours::transparentBlack, 0.5f * w, 0.42f * h,
                                   juce::Colour (0xb8000000), 0.5f * w, 1.08f * h, true);
    vignette.addColour (0.65, juce::Colour (0x40000000));
    g.setGradientFill (vignette);
    g.fillAll();
}

void WelcomeScreen::paintLogo (juce::Graphics& g, float w, float h) const
{
    if (! logo.isValid())
        return;

    // The logo takes 35.1% of the height up to 310 px, reached at a height of about 883 px. Its
    // width follows from the picture's own proportions.
    const auto e = juce::jmin (310.0f, 0.351f * h);
    const auto f = (float) logo.getWidth() * e / (float) logo.getHeight();
    g.drawImage (logo, { 0.5f * w - 0.5f * f, 0.05f * h, f, e }, juce::RectanglePlacement::centred);
}

void WelcomeScreen::paintQuote (juce::Graphics& g, float w, float h) const
{
    // Quote and caption share one index and one fade, so they change together.
    const auto index = quoteIndexAt (tick);
    const auto fade = quoteFadeAt (tick);
    const auto qFont = quoteFont (w);
    const auto k = qFont.getHeight();

    juce::AttributedString quote;
    quote.setJustification (juce::Justification::centred);
    quote.setLineSpacing (1.3f);
    quote.setWordWrap (juce::AttributedString::byWord);
    quote.append (quoteText (index), qFont, juce::Colour (0xfff0e8d8).withAlpha (0.85f * fade));
    quote.draw (g, { 0.12f * w, 0.36f * h, 0.76f * w, 3.5f * k });

    const auto cFont = captionFont (w);
    const auto l = cFont.getHeight();
    const auto caption = captionText (index).toUpperCase();
    // The caption sits 12 px below a box of fixed height, not below the text itself, so it does
    // not jump between one-line and two-line quotes.
    const auto a = 0.36f * h + 3.5f * k + 12.0f;
    const auto u = cFont.getStringWidthFloat (caption);

    g.setColour (juce::Colour (0xffff9800).withAlpha (0.3f * fade));
    // A 40 px rule on either side, 18 px away from the measured caption. The width is taken after
    // the change to upper case, or the rules would touch longer letters.
    g.fillRect (0.5f * w - 0.5f * u - 18.0f - 40.0f, a + 0.45f * l, 40.0f, 0.8f);
    g.fillRect (0.5f * w + 0.5f * u + 18.0f, a + 0.45f * l, 40.0f, 0.8f);

    g.setColour (juce::Colour (0xffc8a050).withAlpha (0.6f * fade));
    g.setFont (cFont);
    g.drawText (caption, juce::Rectangle<float> (0.2f * w, a, 0.6f * w, l + 8.0f), juce::Justification::centred, false);
}

void WelcomeScreen::paintCornerMarks (juce::Graphics& g, float w, float h) const
{
    constexpr float inset = 20.0f, arm = 25.0f;
    g.setColour (juce::Colour (0x30d49a1e));

    for (const auto corner : { juce::Point<float> (inset, inset), juce::Point<float> (w - inset, inset),
                               juce::Point<float> (inset, h - inset), juce::Point<float> (w - inset, h - inset) })
    {
        // The arms point inwards: right and down from the top left corner, left and up from the
        // bottom right one.
        const auto dx = corner.x < 0.5f * w ? arm : -arm;
        const auto dy = corner.y < 0.5f * h ? arm : -arm;
        g.drawLine (corner.x, corner.y, corner.x + dx, corner.y, 1.0f);
        g.drawLine (corner.x, corner.y, corner.x, corner.y + dy, 1.0f);
    }
}

void WelcomeScreen::paintVersion (juce::Graphics& g, float w, float h) const
{
    g.setColour (juce::Colour (0x66e8dcc8));
    g.setFont (versionFont());
    g.drawText ("v1.3.8", juce::Rectangle<float> (0.0f, h - 44.0f, w, 20.0f), juce::Justification::centred, false);
}

void WelcomeScreen::paintNewsLine (juce::Graphics& g, float w, float h)
{
    const auto font = interfaceFont (13.5f, 0.0f);
    // The two trailing spaces are measured with the question and make the gap before the link.
    const juce::String question ("Want product news and updates?  "), link ("Subscribe");
    const auto a = font.getStringWidthFloat (question);
    const auto b = font.getStringWidthFloat (link);
    const auto x1 = (w - (a + b)) / 2.0f;
    const auto y1 = h - 72.0f;

    g.setFont (font);
    g.setColour (juce::Colour (0xa0e8dcc8));
    g.drawText (question, juce::Rectangle<float> (x1, y1, a, 18.0f).toNearestInt(), juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0xffd49a1e));
    g.drawText (link, juce::Rectangle<float> (x1 + a, y1, b, 18.0f), juce::Justification::centredLeft, false);
    g.fillRect (x1 + a, y1 + 15.0f, b, 1.0f);

    // Renewed on every paint, so the clickable area follows the window's size. It reaches 4 px
    // past the word on both sides.
    subscribeArea = juce::Rectangle<float> (x1 + a - 4.0f, y1, b + 8.0f, 18.0f).toNearestInt();
}

void WelcomeScreen::paintChooseLine (juce::Graphics& g, float w, float h) const
{
    // Over the first 40 ticks, about 1.3 seconds, the alpha climbs from 0.272 to 0.496 and then
    // stays there.
    const auto brightening = juce::jmin ((float) tick / 40.0f, 1.0f);
    g.setColour (juce::Colour (0xffd49a1e).withAlpha ((brightening * 0.28f + 0.34f) * 0.8f));
    g.setFont (interfaceFont (11.0f, 0.34f));
    g.drawText ("CHOOSE YOUR EXPERIENCE", juce::Rectangle<float> (0.0f, h - 104.0f, w, 16.0f), juce::Justification::centred, false);
}
