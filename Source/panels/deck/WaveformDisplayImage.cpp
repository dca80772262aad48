/*
 * Turns the thumbnail's peaks and the analysed band shares into pixels: a scrolling waveform image
 * for the zoomed window and two small strips for the whole file. A window passed to updateImage
 * either rebuilds the image through renderImage or shifts it through scrollImage, and both run the
 * same chain of raw columns, smoothed columns, gain and rendering. The stages hand over through
 * rawColumns, smoothedColumns and builtGain, so they must run in that order. Whatever changes
 * columns of the image also marks them stale in areaPicture, the kept picture of the main area.
 * The strips are cached separately and have no gain.
 */
#include "panels/deck/WaveformDisplay.h"

#include "lookandfeel/ThemePalette.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int overviewHeight = 28;
    // Relative change of gain that is let through without a redraw: with a built gain of 2.0,
    // anything within 0.02 of it keeps the columns already drawn.
    constexpr float gainTolerance = 0.01f;

    struct Rgb
    {
        float r = 0.0f, g = 0.0f, b = 0.0f;
    };

    /** The band mix before it becomes a colour: bass red, mids green, treble blue, always at full
        brightness in the strongest channel. */
    Rgb bandRgb (float lowShare, float midShare, float highShare)
    {
        // The power below 1 lifts weak bands, so that a small share still tints the colour: shares
        // of 0.8, 0.1 and 0.1 become about 0.87, 0.25 and 0.25 before they are normalised.
        auto l = std::pow (juce::jmax (0.0f, lowShare), 0.6f);
        auto m = std::pow (juce::jmax (0.0f, midShare), 0.6f);
        auto h = std::pow (juce::jmax (0.0f, highShare), 0.6f);
        const auto s = l + m + h;

        // Shares of zero in all three bands skip both divisions and come out black.
        if (s > 0.001f)
        {
            l /= s;
            m /= s;
            h /= s;
        }

        // Each channel takes a little of the neighbouring bands, so mixes blend softly. Three
        // equal shares give about 0.42, 0.47 and 0.35, which the scaling below turns into 0.89,
        // 1.0 and 0.75.
        Rgb c { l + 0.15f * m + 0.1f * h, m + 0.05f * l + 0.35f * h, h + 0.05f * m };
        const auto mx = juce::jmax (c.r, c.g, c.b);

        if (mx > 0.01f)
        {
            c.r /= mx;
            c.g /= mx;
            c.b /= mx;
        }

        return { juce::jmin (1.0f, c.r), juce::jmin (1.0f, c.g), juce::jmin (1.0f, c.b) };
    }

    juce::uint8 towardsWhite (juce::uint8 channel)
    {
        // Moves a channel a fifth of the way to 255: 100 becomes 131, and 255 stays.
        return (juce::uint8) (int) (255.0f - (255.0f - (float) channel) * 0.8f);
    }

    /** Blends a colour over one column of pixels between two heights, with partial cover at the
        ends, asking colourAt for the colour at each row's centre. */
    template <typename ColourAt>
    void blendSpan (juce::Image::BitmapData& pixels, int x, float top, float bottom, ColourAt&& colourAt)
    {
        // The rows are clipped to the image, so callers may pass a span that reaches past its
        // edges. A span from 2.25 to 4.5 touches rows 2, 3 and 4 with covers of 0.75, 1 and 0.5.
        const auto firstRow = juce::jmax (0, (int) std::floor (top));
        const auto endRow = juce::jmin (pixels.height, (int) std::ceil (bottom));

        for (int y = firstRow; y < endRow; ++y)
        {
            const auto cover = juce::jmin ((float) y + 1.0f, bottom) - juce::jmax ((float) y, top);
            if (cover <= 0.0f)
                continue;

            const juce::Colour c = colourAt ((float) y + 0.5f);
            // The cast needs an ARGB image; another pixel format would be read and written with
            // the wrong layout.
            reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->blend (c.withMultipliedAlpha (cover).getPixelARGB());
        }
    }
}

//==================================================================================================
juce::Colour WaveformDisplay::bandColour (float lowShare, float midShare, float highShare, float alpha)
{
    const auto c = bandRgb (lowShare, midShare, highShare);
    return juce::Colour::fromFloatRGBA (c.r, c.g, c.b, alpha);
}

// Replaces hue and saturation by the mono colour's and keeps the source's alpha, so the glow stays
// faint. Luminance survives as brightness: with a tint of full brightness, black gives 0.55 and
// anything from a luminance of about 0.7 up gives 1. With mono off the colour passes through
// unchanged.
juce::Colour WaveformDisplay::applyMonoTint (juce::Colour colour)
{
    if (! waveformMono)
        return colour;

    const auto lum = 0.3f * colour.getFloatRed() + 0.59f * colour.getFloatGreen() + 0.11f * colour.getFloatBlue();
    const auto tint = waveformMonoColour;
    const auto brightness = juce::jmin (1.0f, (lum * 0.65f + 0.55f) * tint.getBrightness());

    return juce::Colour::fromHSV (tint.getHue(), tint.getSaturation(), brightness, tint.getFloatAlpha())
        .withAlpha (colour.getAlpha());
}

//==================================================================================================
void WaveformDisplay::updateImage (const ZoomWindow& window, int aw, int ah)
{
    const auto span = juce::jmax (0.1, window.end - window.start);
    const auto secondsPerColumn = span / aw;
    // Rounding to a whole column keeps the grid fixed while the window moves. With 7 s over 700
    // columns a column lasts 0.01 s: a start of 12.344 s is column 1234, a start of 12.366 s is
    // column 1237, and the image shifts by 3.
    const auto first = (juce::int64) std::llround (window.start / secondsPerColumn);

    // The image can be shifted only if its size, tint and column length are those it was built
    // with. The column length is compared with a tiny tolerance because end minus start rounds
    // differently as the window moves. imageStart begins at -1 and so forces the first build.
    const bool sameGrid = imageStart >= 0.0 && waveformImage.isValid()
                          && imageWidth == aw && imageHeight == ah
                          && builtMono == waveformMono && builtMonoColour == waveformMonoColour
                          && columnSeconds > 0.0
                          && std::abs (secondsPerColumn - columnSeconds) <= columnSeconds * 1.0e-9;
    const auto shift = first - imageFirstColumn;

    // Set before the choice below because renderImage reads both. The start is the snapped one,
    // not the window's own.
    imageStart = (double) first * secondsPerColumn;
    imageEnd = imageStart + span;

    if (! sameGrid || std::abs (shift) >= aw)
    {
        imageWidth = aw;
        imageHeight = ah;
        builtMono = waveformMono;
        builtMonoColour = waveformMonoColour;
        renderImage();
        return;
    }

    if (shift != 0)
        scrollImage (shift);
}

void WaveformDisplay::renderImage()
{
    const auto w = imageWidth, h = imageHeight;
    if (w <= 0 || h <= 0)
        return;

    if (! waveformImage.isValid() || waveformImage.getWidth() != w || waveformImage.getHeight() != h)
        waveformImage = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    else
        waveformImage.clear (waveformImage.getBounds());

    ++imageRebuilds;
    // Left at zero if the return below is taken, which makes the next updateImage build again
    // instead of scrolling an empty image.
    columnSeconds = 0.0;
    noteAreaColumnsChanged (0, w);

    const auto span = imageEnd - imageStart;
    const auto total = totalSeconds();
    if (span < 0.01 || total <= 0.0)
        return;

    columnSeconds = span / w;
    imageFirstColumn = (juce::int64) std::llround (imageStart / columnSeconds);

    // One column either side of the image, so that smoothing never has to change a column that
    // is already drawn when the image scrolls.
    rawColumns.resize ((size_t) w + 2);
    // Entry i holds grid column imageFirstColumn - 1 + i, so image column x has its raw data at x
    // + 1.
    for (int i = 0; i < w + 2; ++i)
        rawColumns[(size_t) i] = rawColumnAt (imageFirstColumn - 1 + i, total);

    smoothColumns();
    builtGain = gainOfColumns();
    renderColumns (0, w);
}

// Expects an existing image on the same grid and a shift smaller than its width, as updateImage
// ensures. A positive shift moves to later times and the picture to the left.
void WaveformDisplay::scrollImage (juce::int64 shift)
{
    const auto w = imageWidth, h = imageHeight;
    const auto n = (int) std::abs (shift);
    const auto total = totalSeconds();
    // Must move before the raw columns are read, since their times are counted from it. The area
    // picture must also scroll before renderColumns marks anything stale, because with stale
    // columns pending it gives up and redraws everything.
    imageFirstColumn += shift;
    scrollAreaPicture (shift);

    if (shift > 0)
    {
        waveformImage.moveImageSection (0, 0, n, 0, w - n, h);
        std::rotate (rawColumns.begin(), rawColumns.begin() + n, rawColumns.end());

        // The n entries that the rotation wrapped round to the end are out of date and are read
        // afresh, the margin column included.
        for (int i = w + 2 - n; i < w + 2; ++i)
            rawColumns[(size_t) i] = rawColumnAt (imageFirstColumn - 1 + i, total);
    }
    else
    {
        waveformImage.moveImageSection (n, 0, 0, 0, w - n, h);
        std::rotate (rawColumns.rbegin(), rawColumns.rbegin() + n, rawColumns.rend());

        for (int i = 0; i < n; ++i)
            rawColumns[(size_t) i] = rawColumnAt (imageFirstColumn - 1 + i, total);
    }

    smoothColumns();
    const auto gain = gainOfColumns();

    // Gain applies to the whole image, so a noticeable change redraws all of it. The comparison is
    // with the gain last drawn, not last measured, so that slow drift cannot add up unseen.
    if (std::abs (gain - builtGain) > gainTolerance * builtGain)
    {
        builtGain = gain;
        renderColumns (0, w);
    }
    else if (shift > 0)
    {
        renderColumns (w - n, w);
    }
    else
    {
        renderColumns (0, n);
    }
}

WaveformDisplay::WaveColumn WaveformDisplay::rawColumnAt (juce::int64 column, double total) const
{
    const auto t = (double) column * columnSeconds;
    // Times outside the track, and every time while there are no bands at all, give zero
    // amplitude. Such a column draws nothing unless smoothing spreads a neighbour into it.
    if (t < 0.0 || t > total || bandBlocks.empty())
        return {};

    const auto* block = bandBlockAt (t);
    const auto a = juce::jlimit (0.0, total, t);
    const auto next = (double) (column + 1) * columnSeconds;
    // A column shorter than 0.1 ms is widened to that length; otherwise the range ends at the next
    // column or at the end of the track.
    const auto e = a + 0.0001 > next ? a + 0.0001 : juce::jmin (total, next);

    float low = 0.0f, high = 0.0f;
    thumbnail.getApproximateMinMax (a, e, 0, low, high);
    const auto amplitude = juce::jmin (1.0f, juce::jmax (std::abs (low), std::abs (high)));

    // The peak is already known here, so the shape is drawn now and the flag selects the plain
    // colour.
    if (block == nullptr)
        return { amplitude, 0.33f, 0.33f, 0.33f, false };

    return { amplitude, block->lowShare, block->midShare, block->highShare, true };
}

// Averages each column with its two neighbours: amplitudes of 0, 0.9 and 0.3 give 0.4. The result
// is two entries shorter than rawColumns, and the analysed flag is the middle column's alone.
void WaveformDisplay::smoothColumns()
{
    const auto w = (int) rawColumns.size() - 2;
    smoothedColumns.resize ((size_t) juce::jmax (0, w));

    for (int c = 0; c < w; ++c)
    {
        const auto& a = rawColumns[(size_t) c];
        const auto& b = rawColumns[(size_t) c + 1];
        const auto& d = rawColumns[(size_t) c + 2];
        constexpr float third = 1.0f / 3.0f;

        smoothedColumns[(size_t) c] = { (a.amplitude + b.amplitude + d.amplitude) * third,
                                        (a.lowShare + b.lowShare + d.lowShare) * third,
                                        (a.midShare + b.midShare + d.midShare) * third,
                                        (a.highShare + b.highShare + d.highShare) * third,
                                        b.analysed };
    }
}

float WaveformDisplay::gainOfColumns() const
{
    float peak = 0.0f;
    for (auto& c : smoothedColumns)
        peak = juce::jmax (peak, c.amplitude);

    // Scales the loudest visible column to full height, at most threefold: a peak of 0.5 gives 2,
    // a peak of 0.2 gives 3 rather than 5. At 0.05 or below the gain is 1, so near silence is not
    // blown up.
    return peak > 0.05f ? juce::jmin (3.0f, 1.0f / peak) : 1.0f;
}

void WaveformDisplay::noteAreaColumnsChanged (int from, int to)
{
    // Negative columns collapse to an empty range, which scrollAreaPicture relies on for columns
    // that moved out on the left. The upper end is not clipped to the width.
    areaPicture.stale.addRange ({ juce::jmax (0, from), juce::jmax (0, from, to) });
}

void WaveformDisplay::scrollAreaPicture (juce::int64 shift)
{
    auto& picture = areaPicture;
    const auto w = picture.image.getWidth();
    const auto n = (int) std::abs (shift);

    // Columns still to draw would have to move with it; rare enough to draw them all instead.
    if (! picture.image.isValid() || ! picture.stale.isEmpty() || n >= w)
    {
        noteAreaColumnsChanged (0, w);
        return;
    }

    // Nothing moves: the ring's start follows the waveform.
    picture.origin = (int) ((picture.origin + shift % w + w) % w);
    // The played look belongs to the waveform, so its edge moves with it. Columns that came into
    // view are not marked here; scrollImage does that through renderColumns.
    picture.split = juce::jlimit (0, w, picture.split - (int) shift);

    // The grid stays where it is, and so does the area's first column, which the played look
    // blends a step stronger: those columns, and the ones they moved into, are drawn again.
    for (int i = 0; i <= 9; ++i)
    {
        const auto x = i == 0 ? 0 : gridColumn (i, w);
        noteAreaColumnsChanged (x, x + 1);
        noteAreaColumnsChanged (x - (int) shift, x - (int) shift + 1);
    }
}

void WaveformDisplay::renderColumns (int from, int to)
{
    noteAreaColumnsChanged (from, to);

    juce::Image::BitmapData pixels (waveformImage, juce::Image::BitmapData::readWrite);

    for (int x = juce::jmax (0, from); x < juce::jmin (to, (int) smoothedColumns.size()); ++x)
        renderColumn (pixels, x, smoothedColumns[(size_t) x]);
}

void WaveformDisplay::renderColumn (juce::Image::BitmapData& pixels, int x, const WaveColumn& column)
{
    ++columnsRendered;

    // After a scroll the column still holds pixels of an older one, and the spans below blend onto
    // what is there.
    for (int y = 0; y < pixels.height; ++y)
        reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->setARGB (0, 0, 0, 0);

    const auto half = (float) pixels.height * 0.5f;
    // Half the body's height in pixels: at height 100, a gain of 2 and an amplitude of 0.25 give
    // 0.5 * 50 * 0.96 = 24. At full amplitude the halo, 1.06 times as tall, passes the image edge
    // slightly and is clipped by blendSpan.
    const auto hc = juce::jmin (1.0f, builtGain * column.amplitude) * half * 0.96f;
    if (hc < 0.3f)
        return;

    const auto colour = column.analysed ? bandColour (column.lowShare, column.midShare, column.highShare, 1.0f)
                                        : juce::Colour (plainWaveArgb);
    const auto glow = applyMonoTint (colour.withAlpha (0.18f));
    const auto body = applyMonoTint (colour);
    const auto light = juce::Colour (towardsWhite (body.getRed()), towardsWhite (body.getGreen()),
                                     towardsWhite (body.getBlue()), body.getAlpha());
    const auto dark = body.withAlpha ((juce::uint8) 140);

    // A faint halo a little taller than the body, then the body: brightest at the centre line,
    // fading towards its peaks, mirrored.
    blendSpan (pixels, x, half - 1.06f * hc, half + 1.06f * hc, [&] (float) { return glow; });
    blendSpan (pixels, x, half - hc, half, [&] (float yc) {
        return light.interpolatedWith (dark, juce::jlimit (0.0f, 1.0f, (half - yc) / hc));
    });
    blendSpan (pixels, x, half, half + hc, [&] (float yc) {
        return light.interpolatedWith (dark, juce::jlimit (0.0f, 1.0f, (yc - half) / hc));
    });
}

//==================================================================================================
void WaveformDisplay::updateOverview (int stripWidth, double total)
{
    // Neither the bands nor the thumbnail are compared, so new data appears in the strips only
    // once overviewValid has been cleared.
    if (overviewValid && overviewPlayed.getWidth() == stripWidth && overviewTotal == total
        && overviewMono == waveformMono && overviewMonoColour == waveformMonoColour)
        return;

    overviewValid = true;
    overviewTotal = total;
    overviewMono = waveformMono;
    overviewMonoColour = waveformMonoColour;
    overviewPlayed = juce::Image (juce::Image::ARGB, stripWidth, overviewHeight, true, juce::SoftwareImageType());
    overviewAhead = juce::Image (juce::Image::ARGB, stripWidth, overviewHeight, true, juce::SoftwareImageType());

    juce::Graphics played (overviewPlayed), ahead (overviewAhead);
    const auto centre = overviewHeight / 2.0f;

    for (int i = 0; i < stripWidth; ++i)
    {
        const auto t0 = (double) i / stripWidth * total;
        const auto t1 = (double) (i + 1) / stripWidth * total;
        float low = 0.0f, high = 0.0f;
        thumbnail.getApproximateMinMax (t0, t1, 0, low, high);

        const auto amplitude = juce::jmin (1.0f, juce::jmax (std::abs (low), std::abs (high)));
        // Full amplitude reaches 12.48 pixels either side of the centre at 14. Silence keeps half
        // a pixel each way, a thin line along the strip.
        const auto hh = juce::jmax (0.5f, amplitude * 13.0f * 0.96f);
        const auto* block = bandBlockAt (t0);
        const juce::Colour plain (plainWaveArgb);

        // A little greyed, so that the strip stays quieter than the main waveform.
        const auto c = block != nullptr ? bandRgb (block->lowShare, block->midShare, block->highShare)
                                        : Rgb { plain.getFloatRed(), plain.getFloatGreen(), plain.getFloatBlue() };
        // Keeps three quarters of the colour and adds a quarter of its luminance to all channels:
        // pure red becomes 0.825, 0.075, 0.075.
        const auto lum = (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * 0.25f;
        const auto r = juce::jmin (1.0f, 0.75f * c.r + lum);
        const auto g = juce::jmin (1.0f, 0.75f * c.g + lum);
        const auto b = juce::jmin (1.0f, 0.75f * c.b + lum);
        const juce::Rectangle<float> bar ((float) i, centre - hh, 1.0f, 2.0f * hh);

        // Both strips get the same bar and differ in alpha alone, so the played part looks dimmer
        // without being drawn again as the position moves.
        played.setColour (applyMonoTint (juce::Colour::fromFloatRGBA (r, g, b, 0.35f)));
        played.fillRect (bar);
        ahead.setColour (applyMonoTint (juce::Colour::fromFloatRGBA (r, g, b, 0.72f)));
        ahead.fillRect (bar);
    }
}
