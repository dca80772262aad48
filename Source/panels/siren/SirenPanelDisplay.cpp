/*
 * Draws the siren panel's curves: LFO and oscillator shapes, the scrolling pitch and level
 * histories, and a note ladder. screenValues() condenses the engine's atomics into a few display
 * values, and the larger displays read fields of those names from the shared screen member, so it
 * must be current before they run. The compact displays load from the engine directly. Shape
 * functions turn a position in the cycle into a height, ColumnPath joins one such height per pixel
 * column into a path, and the stroke helpers paint it. sweepPhase moves the running waves; the
 * idle drawings leave it out and stand still.
 */
#include "panels/siren/SirenPanel.h"

#include "engine/dsp/ParameterWord.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/siren/SirenTables.h"

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    // These numbers match the order of waveIds and lfoIds in SirenPanelBridge.cpp, whose index is
    // stored as the waveform; 0 is the sine. Reordering one side makes the screen show a different
    // wave from the button.
    constexpr int triangleWave = 1, sawWave = 2, pulseWave = 3;
    const juce::Colour teal (0xff4a9080);
    const juce::Colour pale (0xff6fc7b0);

    /** The LFO's shape over x in 0..2, 0..1. */
    float lfoShape (int wave, float x)
    {
        // One cycle spans x = 0..2, so callers wrap with fmod (…, 2). At x = 1.5 the triangle
        // gives 0.5, the saw 0.75 and the pulse 0. A wave number outside 1..3 draws as a sine.
        switch (wave)
        {
            case triangleWave: return x < 1.0f ? x : 2.0f - x;
            case sawWave:      return x / 2.0f;
            case pulseWave:    return x < 1.0f ? 1.0f : 0.0f;
            default:           return std::sin (pi * x) / 2.0f + 0.5f;
        }
    }

    /** One oscillator cycle over p in 0..1, -1..1: the ZB 2 waves or the transistor pulse. */
    float oscillatorShape (bool transistor, int wave, float pulseWidth, float p)
    {
        if (transistor)
        {
            // Each part of the pulse restarts a decay from full height: s runs 0..1 within the
            // part, and the part after w is negated. With w = 0.25 and p = 0.625, s is 0.5 and the
            // result is -exp (-2.25), about -0.11. The 0.02 floors prevent a division by zero at
            // widths 0 and 1.
            const auto w = pulseWidth;
            const auto s = p < w ? p / juce::jmax (w, 0.02f) : (p - w) / juce::jmax (1.0f - w, 0.02f);
            const auto o = std::exp (-4.5f * s);
            return p >= w ? -o : o;
        }

        // Here the default is the pulse, while in lfoShape it is the sine, so an unknown number
        // gives different shapes in the two functions.
        switch (wave)
        {
            case 0:            return std::sin (2.0f * pi * p);
            case triangleWave: return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
            case sawWave:      return 2.0f * p - 1.0f;
            default:           return p < 0.5f ? 1.0f : -1.0f;
        }
    }

    // floor rounds downwards, so a negative phase also lands in 0..1: -0.25 becomes 0.75, where
    // fmod would keep the minus sign.
    float frac (float x)   { return x - std::floor (x); }

    /** Builds a curve of one point per pixel column; a stepped curve gets vertical edges. */
    class ColumnPath
    {
    public:
        explicit ColumnPath (bool isStepped) : stepped (isStepped) {}

        void add (float x, float y)
        {
            // A non-finite height is skipped without touching lastY, so the line bridges the gap
            // between its neighbours and the path never receives a NaN.
            if (! std::isfinite (y))
                return;

            if (! started)
            {
                path.startNewSubPath (x, y);
                started = true;
            }
            else
            {
                // The old height is first carried over to the new x, then the line goes straight
                // up or down. From (4, 10) to (5, 30) it passes through (5, 10); without that
                // point the edge would slant.
                if (stepped && y != lastY)
                    path.lineTo (x, lastY);

                path.lineTo (x, y);
            }

            lastY = y;
        }

        // Stays empty when no finite point was added.
        juce::Path path;

    private:
        bool stepped;
        bool started = false;
        // Means nothing until started is true; add() reads it only after the first point.
        float lastY = 0.0f;
    };

    void stroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
    {
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    /** A curve drawn wide and faint, then narrow and strong. */
    void glowAndLine (juce::Graphics& g, const juce::Path& path, juce::Colour glow, float glowWidth, juce::Colour line, float lineWidth)
    {
        // The glow goes first so that the narrow line lies on top of it.
        stroke (g, path, glow, glowWidth);
        stroke (g, path, line, lineWidth);
    }

    // The cast picks the withAlpha overload that takes 0..255; the float overload expects 0..1.
    juce::Colour green (int alpha)   { return ThemePalette::green.withAlpha ((juce::uint8) alpha); }

    void drawNowMarker (juce::Graphics& g, float x, float y, float top, float bottom, float outer, float inner)
    {
        // Painted from back to front: a hairline centred on x, the translucent halo, then the
        // bright core.
        g.setColour (juce::Colour (0x1affffff));
        g.fillRect (x - 0.5f, top, 1.0f, bottom - top);
        g.setColour (juce::Colour (0x666fc7b0));
        g.fillEllipse (juce::Rectangle<float> (outer, outer).withCentre ({ x, y }));
        g.setColour (juce::Colour (0xffbff0e0));
        g.fillEllipse (juce::Rectangle<float> (inner, inner).withCentre ({ x, y }));
    }

    using History = std::array<float, SirenPanel::historyLength>;

    /** Where point k of a history lies across the box: the oldest at the left edge, the newest at the right. */
    float historyX (juce::Rectangle<float> box, int k)
    {
        // Dividing by the length minus one puts the last point exactly on the right edge.
        return box.getX() + (float) k / (float) (SirenPanel::historyLength - 1) * box.getWidth();
    }

    /** A level history as an area standing on the box's bottom edge. */
    juce::Path levelArea (const History& levels, juce::Rectangle<float> box)
    {
        // Level 0 lies on the bottom edge and 1 on the top. Nothing is clamped here, so a level
        // outside 0..1 leaves the box.
        const auto bottom = box.getBottom(), H = box.getHeight();
        juce::Path area;
        area.startNewSubPath (box.getX(), bottom);

        for (int k = 0; k < SirenPanel::historyLength; ++k)
            area.lineTo (historyX (box, k), bottom - levels[(size_t) k] * H);

        // Dropping to the bottom right corner lets the closing segment run along the base;
        // otherwise it would cut diagonally across the area.
        area.lineTo (box.getRight(), bottom);
        area.closeSubPath();
        return area;
    }

    /** A pitch history as a line across the box. */
    juce::Path pitchLine (const History& pitches, juce::Rectangle<float> box)
    {
        const auto bottom = box.getBottom(), H = box.getHeight();
        juce::Path line;

        for (int k = 0; k < SirenPanel::historyLength; ++k)
        {
            const auto y = bottom - pitches[(size_t) k] * H;
            if (k == 0) line.startNewSubPath (historyX (box, k), y);
            else line.lineTo (historyX (box, k), y);
        }

        return line;
    }

    /** The faint lines along the top and bottom of a history. */
    void drawHistoryRails (juce::Graphics& g, juce::Rectangle<float> box)
    {
        g.setColour (juce::Colour (0x1a00aa44));
        g.fillRect (box.getX(), box.getY(), box.getWidth(), 1.0f);
        g.fillRect (box.getX(), box.getBottom() - 1.0f, box.getWidth(), 1.0f);
    }
}

//==================================================================================================
SirenPanel::ScreenValues SirenPanel::screenValues() const
{
    ScreenValues v;
    const auto& voice = siren.voice;
    v.zb1 = siren.engine.load() == 1;
    v.oscillatorWave = siren.waveform.load();

    if (v.zb1)
    {
        // The two engines use different full scales, 44 here and 48 below, so 22 on this engine
        // and 24 on the other both show as half depth.
        v.depth = ParameterWord::clamped (0.0f, 1.0f, voice.voDepth.load() / 44.0f);
        v.lfoRate = ParameterWord::usable (voice.voRate.load(), 1.0f);
        // Route 2 shows as a triangle; any other route shows as a stepped pulse.
        v.lfoWave = voice.voRoute.load() == 2 ? triangleWave : pulseWave;
        v.pulseWidth = ParameterWord::clamped (0.0f, 1.0f, voice.voPW.load());
        // This engine is shown by its pitch line alone, whatever the ZB 2 destination flags hold.
        v.pitchFlag = true;
        v.levelFlag = false;
    }
    else
    {
        v.depth = ParameterWord::clamped (0.0f, 1.0f, siren.modDepth.load() / 48.0f);
        v.lfoRate = ParameterWord::usable (siren.modRate.load(), 0.5f);
        v.lfoWave = siren.lfoWave.load();
        const auto flags = siren.modDestFlags.load();
        // Tremolo counts only when both its rate and its depth exceed 0.01, since either one at
        // zero leaves the level steady.
        const auto tremolo = siren.tremRate.load() > 0.01f && siren.tremDepth.load() > 0.01f;
        v.pitchFlag = (flags & 1) != 0;
        // Bit 1 selects pitch and bit 4 level: flags of 5 show both curves, and flags of 1 still
        // show the level while tremolo runs.
        v.levelFlag = (flags & 4) != 0 || tremolo;

        // At least one flag is set on return, so the history display has a curve for its marker to
        // sit on.
        if (! v.pitchFlag && ! v.levelFlag)
            v.pitchFlag = true;
    }

    // Bounds the rate before the displays scale it. They clamp the resulting cycle count from
    // below, so a negative rate draws like a very slow one.
    v.lfoRate = juce::jlimit (-1000.0f, 1000.0f, v.lfoRate);
    return v;
}

// Gives the MIDI note numbers the ladder must cover, with a spare note below the base and one
// above the top of the sweep.
juce::Range<int> SirenPanel::noteLadderSpan (double frequencyHz, double depthSemitones)
{
    // The empty range tells drawNoteLadder to draw nothing.
    if (! std::isfinite (frequencyHz))
        return {};

    const auto depth = std::isfinite (depthSemitones) ? juce::jlimit (0.0, 48.0, depthSemitones) : 0.0;
    // Note 69 is 440 Hz and each semitone is a twelfth of an octave. The 20 Hz floor keeps zero
    // and negative frequencies out of the logarithm.
    const auto base = 12.0 * std::log2 (juce::jmax (frequencyHz, 20.0) / 440.0) + 69.0;
    const auto range = juce::jmax (depth, 1.0);
    // For 440 Hz and a depth of 12, base is 69 and the span is 68..82. With depth 0 the range is
    // still one semitone, giving 68..71.
    return { (int) std::floor (base) - 1, (int) std::ceil (base + range) + 1 };
}

//==================================================================================================
void SirenPanel::drawPitchHistory (juce::Graphics& g, juce::Rectangle<float> area, bool withPreview)
{
    const auto W = area.getWidth(), H = area.getHeight();
    const auto left = area.getX(), right = area.getRight(), top = area.getY(), bottom = area.getBottom();
    const auto columns = (int) W;

    drawHistoryRails (g, area);

    // Chooses both the preview's scale and the HIGH/LOW or LOUD/QUIET wording; pitch wins when
    // both flags are set.
    const auto pitchLike = screen.pitchFlag || ! screen.levelFlag;

    if (withPreview && columns > 0)
    {
        // A pitch preview keeps at least a quarter of the height so that a depth of 0 still shows
        // the LFO's shape. A level preview uses the full height.
        const auto b = pitchLike ? juce::jmax (screen.depth, 0.25f) : 1.0f;
        ColumnPath preview (screen.lfoWave == pulseWave);

        // The factor 4 fits two LFO cycles across the box: at W = 200, column 50 is half a cycle
        // and column 100 starts the second.
        for (int i = 0; i < columns; ++i)
            preview.add (left + (float) i, bottom - lfoShape (screen.lfoWave, std::fmod (4.0f * (float) i / W, 2.0f)) * b * H);

        stroke (g, preview.path, juce::Colour (0xff8fe0c8).withAlpha ((juce::uint8) 0x8c), 1.4f);
    }

    if (screen.levelFlag)
    {
        // The filled level area is painted before the pitch line so that it doesn't cover it.
        const auto levels = levelArea (levelHistory, area);
        g.setColour (green (0x2e));
        g.fillPath (levels);
        stroke (g, levels, green (0xe6), 1.3f);
    }

    if (screen.pitchFlag)
        glowAndLine (g, pitchLine (pitchHistory, area), green (0x26), 3.0f, green (0xf2), 1.5f);

    // The marker follows the pitch line when both curves are shown.
    const auto newest = screen.pitchFlag ? pitchHistory.back() : levelHistory.back();
    drawNowMarker (g, right, bottom - newest * H, top, bottom, 10.0f, 6.0f);

    if (withPreview)
    {
        g.setFont (juce::Font (uiTypefaceName(), 8.0f, juce::Font::bold));
        g.setColour (green (0x73));
        g.drawText (pitchLike ? "HIGH" : "LOUD", juce::Rectangle<float> (left + 2.0f, top - 1.0f, 44.0f, 10.0f),
                    juce::Justification::centredLeft, false);
        g.setColour (green (0x59));
        g.drawText (pitchLike ? "LOW" : "QUIET", juce::Rectangle<float> (left + 2.0f, bottom - 9.0f, 44.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }
}

void SirenPanel::drawScrollingWaveform (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto W = area.getWidth(), H = area.getHeight();
    const auto columns = (int) W;

    if (columns < 1)
        return;

    // A faster LFO shows more cycles: a rate of 5 gives 2.5. Rates below 1.25 stay at one cycle
    // and rates above 8.75 at four.
    const auto n = juce::jlimit (1.0f, 4.0f, screen.lfoRate * 0.4f + 0.5f);
    ColumnPath lfo (screen.lfoWave == pulseWave);

    for (int i = 0; i < columns; ++i)
    {
        // The sum counts cycles and the factor 2 turns it into lfoShape's x. With n = 2.5, W =
        // 100, i = 30 and sweepPhase 0, that is 0.75 cycles, so x = 1.5. fmod keeps the sign, so
        // this relies on sweepPhase not being negative.
        const auto value = lfoShape (screen.lfoWave, std::fmod ((n * sweepPhase + n * (float) i / W) * 2.0f, 2.0f));
        // Depth has no minimum here: at 0 the LFO lies flat on the bottom edge.
        lfo.add (area.getX() + (float) i, area.getBottom() - value * screen.depth * H * 0.95f);
    }

    stroke (g, lfo.path, juce::Colour (0x4c6fc7b0), 1.1f);

    // Depth squeezes the oscillator from 4 cycles at 0 to 10 at full depth.
    const auto cycles = 6.0f * screen.depth + 4.0f;
    const auto start = n * sweepPhase;
    // Only the ZB 2 pulse needs upright edges. The test is >= because oscillatorShape draws higher
    // numbers as a pulse too.
    ColumnPath osc (! screen.zb1 && screen.oscillatorWave >= pulseWave);

    for (int i = 0; i < columns; ++i)
    {
        const auto o = oscillatorShape (screen.zb1, screen.oscillatorWave, screen.pulseWidth, frac (start + (float) (i + 1) * cycles / W));
        // The wave reaches 42 % of the height to either side of the centre line, which leaves a
        // margin for the glow.
        osc.add (area.getX() + (float) i, area.getCentreY() - o * H * 0.42f);
    }

    glowAndLine (g, osc.path, green (0x26), 3.0f, green (0xe6), 1.3f);
}

void SirenPanel::drawWaveStrip (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto W = area.getWidth(), H = area.getHeight();
    const auto columns = (int) W;

    if (columns < 1 || H <= 0.0f)
        return;

    const auto cycles = 6.0f * screen.depth + 4.0f;
    ColumnPath osc (! screen.zb1 && screen.oscillatorWave >= pulseWave);

    for (int i = 0; i < columns; ++i)
    {
        // sweepPhase is added unscaled, so raising it by 1 moves the wave exactly one cycle and
        // the picture repeats. The LFO below behaves the same way.
        const auto o = oscillatorShape (screen.zb1, screen.oscillatorWave, screen.pulseWidth, frac (sweepPhase + (float) i * cycles / W));
        osc.add (area.getX() + (float) i, area.getCentreY() - o * H * 0.42f);
    }

    glowAndLine (g, osc.path, green (0x24), 3.0f, green (0xe0), 1.2f);

    ColumnPath lfo (screen.lfoWave == pulseWave);

    for (int i = 0; i < columns; ++i)
    {
        const auto v = lfoShape (screen.lfoWave, std::fmod ((2.0f * (float) i / W + sweepPhase) * 2.0f, 2.0f));
        // Recentres 0..1 to -1..1, then scales by depth with a floor of 0.4. For v = 0.75 and
        // depth 0.2, e is 0.5 * 0.4 = 0.2.
        const auto e = (v - 0.5f) * 2.0f * juce::jmax (screen.depth, 0.4f);
        lfo.add (area.getX() + (float) i, area.getCentreY() - e * H * 0.4f);
    }

    // Unlike in drawScrollingWaveform, the LFO is the foreground here and goes over the
    // oscillator.
    glowAndLine (g, lfo.path, juce::Colour (0x293a9aaa), 3.0f, juce::Colour (0xf23a9aaa), 1.5f);
}

void SirenPanel::drawClassicDisplay (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto W = area.getWidth(), H = area.getHeight();
    const auto columns = (int) W;

    // The LFO loop below runs over columns - 4 and divides by W - 4, so fewer than five columns
    // would leave it without points or a usable divisor.
    if (columns < 5)
        return;

    const auto n = juce::jlimit (1.0f, 3.0f, screen.lfoRate * 0.3f + 0.5f);
    ColumnPath lfo (screen.lfoWave == pulseWave);

    for (int i = 0; i < columns - 4; ++i)
    {
        const auto value = lfoShape (screen.lfoWave, std::fmod ((n * sweepPhase + n * (float) i / (W - 4.0f)) * 2.0f, 2.0f))
                           * juce::jmax (screen.depth, 0.15f);
        lfo.add (area.getX() + 2.0f + (float) i, (area.getBottom() - 3.0f) - value * 0.85f * H);
    }

    stroke (g, lfo.path, juce::Colour (0x4c6fc7b0), 1.2f);

    // The oscillator's cycle count follows the LFO rate here, not the depth: a rate of 5 gives 4
    // cycles, within limits of 3 and 8.
    const auto c = juce::jlimit (3.0f, 8.0f, screen.lfoRate * 0.4f + 2.0f);
    // Tests the destination bit itself, not screen.levelFlag, so tremolo from its own rate and
    // depth does not change the wave's shape.
    const auto tremoloShape = ! screen.zb1 && (siren.modDestFlags.load() & 4) != 0;
    ColumnPath osc (! screen.zb1 && screen.oscillatorWave >= pulseWave);

    for (int i = 0; i < columns; ++i)
    {
        const auto p = frac (c * (float) i / W + c * sweepPhase);
        auto a = oscillatorShape (screen.zb1, screen.oscillatorWave, screen.pulseWidth, p);

        // The second half of each cycle shrinks to a fifth: a sine's -1 at p = 0.75 becomes -0.2.
        if (tremoloShape && p >= 0.5f)
            a *= 0.2f;

        // Scaling by the bare depth makes the oscillator a flat centre line at depth 0.
        osc.add (area.getX() + (float) i, area.getCentreY() - a * screen.depth * 0.42f * H);
    }

    glowAndLine (g, osc.path, green (0x1f), 3.5f, green (0xbf), 1.2f);
}

void SirenPanel::drawNoteLadder (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto H = area.getHeight();
    const auto frequency = screen.zb1 ? siren.voice.voPitch.load() : siren.pitch.load();
    const auto depth = screen.zb1 ? siren.voice.voDepth.load() : siren.modDepth.load();
    const auto span = noteLadderSpan (frequency, depth);

    if (span.isEmpty())
        return;

    // Repeats the base and range arithmetic of noteLadderSpan. The two must change together, or
    // the curve no longer fits the rungs.
    const auto base = 12.0f * std::log2 (juce::jmax (frequency, 20.0f) / 440.0f) + 69.0f;
    const auto range = juce::jmax (std::isfinite (depth) ? juce::jlimit (0.0f, 48.0f, depth) : 0.0f, 1.0f);
    const auto low = (float) span.getStart();
    const auto steps = juce::jmax ((float) span.getLength(), 2.0f);
    // The lowest note sits on the bottom edge and the highest on the top. In a span of 68..82,
    // note 75 is 7 / 14, half way up.
    const auto yOf = [&] (float note) { return area.getBottom() - (note - low) / steps * H; };

    g.setFont (juce::Font (uiTypefaceName(), 7.5f, juce::Font::plain));

    // The end is included, although a Range normally excludes it, so that the top edge gets its
    // rung.
    for (int n = span.getStart(); n <= span.getEnd(); ++n)
    {
        const auto y = yOf ((float) n);
        // % keeps the sign of n in C++; adding 12 and wrapping again gives 0..11 for negative
        // notes too. Class 0 is C, and 9 is A, as in 69 % 12.
        const auto pitchClass = ((n % 12) + 12) % 12;
        g.setColour (teal.withAlpha (pitchClass == 0 ? 0.28f : 0.1f));
        g.fillRect (area.getX(), y, area.getWidth(), 1.0f);

        if (pitchClass == 0 || pitchClass == 9)
        {
            g.setColour (pale.withAlpha ((juce::uint8) 0x8c));
            g.drawText (SirenTables::noteName (n), juce::Rectangle<float> (area.getX() + 2.0f, y - 5.0f, 30.0f, 10.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    g.setColour (green (0x4c));
    // These two lines mark the limits of the sweep, the base note and the base plus range.
    g.fillRect (area.getX(), yOf (base), area.getWidth(), 1.0f);
    g.fillRect (area.getX(), yOf (base + range), area.getWidth(), 1.0f);

    const auto xOf = [&] (int k) { return area.getX() + (float) k / (float) (historyLength - 1) * area.getWidth(); };
    juce::Path line;

    for (int k = 0; k < historyLength; ++k)
    {
        // History value 0 lies on the base line and 1 on the upper one: with base 69 and range 12,
        // 0.5 is drawn at note 75.
        const auto y = yOf (base + pitchHistory[(size_t) k] * range);
        if (k == 0) line.startNewSubPath (xOf (k), y);
        else line.lineTo (xOf (k), y);
    }

    glowAndLine (g, line, green (0x26), 3.0f, green (0xf2), 1.6f);

    const auto newestNote = base + pitchHistory.back() * range;
    const auto markerY = yOf (newestNote);
    drawNowMarker (g, area.getRight(), markerY, area.getY(), area.getBottom(), 10.0f, 6.0f);

    g.setFont (juce::Font (uiTypefaceName(), 9.0f, juce::Font::bold));
    g.setColour (green (0xe6));
    // Only the printed name is held to MIDI's 0..127; the marker keeps the unclamped position.
    g.drawText (SirenTables::noteName ((int) juce::jlimit (0.0f, 127.0f, std::round (newestNote))),
                juce::Rectangle<float> (area.getRight() - 34.0f, markerY - 12.0f - 5.0f, 32.0f, 10.0f),
                juce::Justification::centredRight, false);
}

// A still picture of two LFO cycles behind three oscillator cycles, independent of sweepPhase and
// the histories.
void SirenPanel::drawIdlePreview (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto W = area.getWidth(), H = area.getHeight();
    const auto columns = (int) W;

    if (columns < 8 || H <= 0.0f)
        return;

    ColumnPath lfo (screen.lfoWave == pulseWave);

    for (int i = 0; i < columns; ++i)
        lfo.add (area.getX() + (float) i, area.getBottom() - juce::jmax (screen.depth, 0.15f)
                                              * lfoShape (screen.lfoWave, std::fmod (4.0f * (float) i / W, 2.0f)) * H * 0.9f);

    stroke (g, lfo.path, juce::Colour (0x406fc7b0), 1.0f);

    ColumnPath osc (! screen.zb1 && screen.oscillatorWave >= pulseWave);

    for (int i = 0; i < columns; ++i)
    {
        const auto o = oscillatorShape (screen.zb1, screen.oscillatorWave, screen.pulseWidth, std::fmod (3.0f * (float) i / W, 1.0f));
        osc.add (area.getX() + (float) i, area.getCentreY() - o * H * 0.4f);
    }

    glowAndLine (g, osc.path, green (0x26), 3.0f, green (0xe6), 1.4f);
}

void SirenPanel::drawIdleLfo (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto W = area.getWidth(), H = area.getHeight();
    const auto columns = (int) W;

    if (columns < 8)
        return;

    // Follows the preview rule of drawPitchHistory, but with a higher pitch minimum of 0.3.
    const auto e = (screen.pitchFlag || ! screen.levelFlag) ? juce::jmax (screen.depth, 0.3f) : 1.0f;
    ColumnPath lfo (screen.lfoWave == pulseWave);

    for (int i = 0; i < columns; ++i)
        lfo.add (area.getX() + (float) i, area.getBottom() - lfoShape (screen.lfoWave, std::fmod (4.0f * (float) i / W, 2.0f)) * e * H);

    stroke (g, lfo.path, juce::Colour (0x4c6fc7b0), 1.1f);
    stroke (g, lfo.path, green (0x8c), 1.5f);
}

//==================================================================================================
void SirenPanel::drawCompactWave (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto W = area.getWidth(), H = area.getHeight();
    const auto columns = (int) W;

    if (columns < 1)
        return;

    // Depth, rate and LFO shape come from the ZB 2 settings whichever engine plays; only the
    // oscillator below follows the engine.
    const auto d = ParameterWord::clamped (0.0f, 1.0f, siren.modDepth.load() / 48.0f);
    const auto rate = ParameterWord::usable (siren.modRate.load(), 0.5f);
    const auto wave = siren.lfoWave.load();
    const auto n = juce::jlimit (1.0f, 4.0f, rate * 0.4f + 0.5f);
    ColumnPath lfo (wave == pulseWave);

    for (int i = 0; i < columns; ++i)
    {
        const auto l = lfoShape (wave, std::fmod ((n * (float) i / W + sweepPhase) * 2.0f, 2.0f));
        const auto e = (l - 0.5f) * 2.0f * juce::jmax (d, 0.4f);
        lfo.add (area.getX() + (float) i, area.getCentreY() - e * H * 0.4f);
    }

    stroke (g, lfo.path, juce::Colour (0xf23a9aaa), 1.2f);

    const auto zb1 = siren.engine.load() == 1;
    // The 0.47 has no effect on the curve, since oscillatorShape reads the width only for the
    // transistor pulse.
    const auto pulseWidth = zb1 ? ParameterWord::clamped (0.0f, 1.0f, siren.voice.voPW.load()) : 0.47f;
    const auto cycles = 6.0f * d + 4.0f;
    ColumnPath osc (! zb1 && siren.waveform.load() >= pulseWave);

    for (int i = 0; i < columns; ++i)
    {
        const auto o = oscillatorShape (zb1, siren.waveform.load(), pulseWidth, frac (sweepPhase + (float) i * cycles / W));
        osc.add (area.getX() + (float) i, area.getCentreY() - o * H * 0.42f);
    }

    glowAndLine (g, osc.path, green (0x24), 2.5f, green (0xe6), 1.2f);
}

void SirenPanel::drawCompactHistory (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto H = area.getHeight(), right = area.getRight(), bottom = area.getBottom();

    // The ZB 2 destinations, whichever engine plays.
    const auto flags = siren.modDestFlags.load();
    // Uses the same thresholds and flag bits as screenValues(); keep them equal, or the compact
    // and large displays will disagree about which curves to show.
    const auto tremolo = siren.tremRate.load() > 0.01f && siren.tremDepth.load() > 0.01f;
    auto pitchFlag = (flags & 1) != 0;
    const auto levelFlag = (flags & 4) != 0 || tremolo;

    // With no destination set, the pitch line is shown so that the marker has a curve to follow.
    if (! pitchFlag && ! levelFlag)
        pitchFlag = true;

    drawHistoryRails (g, area);

    if (levelFlag)
    {
        const auto levels = levelArea (levelHistory, area);
        g.setColour (green (0x1f));
        g.fillPath (levels);
        stroke (g, levels, green (0xd9), 1.1f);
    }

    if (pitchFlag)
        glowAndLine (g, pitchLine (pitchHistory, area), green (0x26), 3.0f, green (0xf2), 1.5f);

    const auto newest = pitchFlag ? pitchHistory.back() : levelHistory.back();
    // The smaller marker is centred one pixel inside the right edge, while the curve itself ends
    // on the edge.
    drawNowMarker (g, right - 1.0f, bottom - newest * H, area.getY(), bottom, 8.0f, 5.0f);
}
