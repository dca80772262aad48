/*
 * Draws the deck's display in one of three forms: the radio panel, an empty view when there is no
 * track length, or a track's waveform, zoomed or plain. The path starts in paint, which works from
 * the kept frame `shown`, so that a partial repaint agrees with the pixels left around it. In the
 * zoomed view the main area is usually copied from a kept picture whose columns are redrawn only
 * when stale, and the rest is painted around it. That picture is blended by hand in
 * drawAreaColumns, so a change to the grid, the colours or the played shade must be made there and
 * in the ordinary drawing alike. Playhead and countdown come last, over everything else.
 */
#include "panels/deck/WaveformDisplay.h"

#include "lookandfeel/ThemePalette.h"

#include <array>
#include <cmath>

namespace
{
    // The sizes worked out below depend on these margins as plain numbers: w - 8 is two side
    // margins of 4 and h - 12 is two of 6. Changing one here means changing paint and
    // fillsItsBounds as well.
    constexpr int areaX = 4, areaY = 6;
    constexpr int overviewStripHeight = 28;
    // Matches the corner radius of 4 used for the rounded rectangles, so the curve lies wholly
    // within these squares.
    constexpr int cornerSquare = 4;
    const juce::Colour playedShade (0xff1a2030);
    const juce::Colour gridColour (0xff1c3322);

    juce::Rectangle<float> frameBounds (int w, int h)
    {
        // The half-pixel inset puts the centre of a one-pixel stroke on pixel centres, so the line
        // covers whole pixels instead of smearing over two. The limits keep an empty component
        // from giving a negative size.
        return { 0.5f, 0.5f, (float) juce::jmax (0, w - 1), (float) juce::jmax (0, h - 1) };
    }

    /** Fills the rounded rectangle of the whole bounds as the renderer fills it: every pixel
        whole, but in the corner squares and in the right-hand column, where the renderer ends
        the shape a fraction short of the edge. Only those are left to the shape, so that a
        repaint of the inside fills plain rows. */
    void fillRoundedBounds (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        // The regions filled plainly and by shape must not overlap. The red tint of paintFrame is
        // translucent, and a pixel filled twice would come out darker than its neighbours.
        const auto c = cornerSquare;
        juce::RectangleList<int> shaped;
        shaped.add ({ bounds.getX(), bounds.getY(), c, c });
        shaped.add ({ bounds.getRight() - c, bounds.getY(), c, c });
        shaped.add ({ bounds.getX(), bounds.getBottom() - c, c, c });
        shaped.add ({ bounds.getRight() - c, bounds.getBottom() - c, c, c });
        // This column overlaps the two right-hand corner squares; the list holds the union, so the
        // overlap does no harm.
        shaped.add ({ bounds.getRight() - 1, bounds.getY(), 1, bounds.getHeight() });

        {
            juce::Graphics::ScopedSaveState state (g);

            for (const auto& r : shaped)
                g.excludeClipRegion (r);

            g.fillRect (bounds);
        }

        // Building and filling the rounded shape is the costly part, so it is skipped when the
        // clip lies wholly inside the plain region.
        bool touched = false;
        for (const auto& r : shaped)
            touched = touched || g.clipRegionIntersects (r);

        if (touched)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (shaped);
            g.fillRoundedRectangle (bounds.toFloat(), 4.0f);
        }
    }
}

// The order here matters: choose the frame, paint around the pictured area, copy the picture in,
// then draw the playhead and the countdown on top.
void WaveformDisplay::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto aw = juce::jmax (0, w - 8);
    const auto hInner = juce::jmax (0, h - 12);
    // Up to 32 rows at the bottom are kept for the overview strip. A display 100 high has 88 rows
    // inside the margins and 56 for the main area.
    const auto ah = hInner - juce::jmin (32, hInner);

    // The last test is the stricter one for height: at 47 rows ah is only 3 and nothing is drawn,
    // and 48 is the first height that passes.
    if (w < 20 || h < 40 || aw < 4 || ah < 4)
        return;

    // Radio mode leaves before the frame is looked at, so `shown` and lastPaintedPosition keep
    // their earlier values.
    if (radioMode)
    {
        paintRadioView (g, w, h, aw, ah);
        return;
    }

    // A part repainted alone is drawn as the frame around it is shown; a whole repaint may
    // show the transport as it is now. The clip gives only the outline of what is repainted, and
    // a tick's parts can span the whole display without being all of it.
    const auto partsSpanTheDisplay = lastRepaintedAreas.getBounds() == getLocalBounds()
                                     && ! lastRepaintedAreas.containsRectangle (getLocalBounds());
    const auto wholeRepaint = g.getClipBounds().contains (getLocalBounds()) && ! partsSpanTheDisplay;

    // The size is compared as well as the valid flag, because the frame's pixel positions belong
    // to the size it was taken for.
    if (! shown.valid || shown.width != w || shown.height != h || wholeRepaint)
        shown = frameNow();

    const auto& frame = shown;

    // Without a length there is nothing to place a playhead on. This way out also leaves
    // lastPaintedPosition untouched.
    if (frame.total <= 0.0)
    {
        paintBackground (g, w, h, aw, ah);
        paintNoFileView (g, w, h);
        return;
    }

    // The kept picture of the main area stands for everything painted there below the playhead,
    // so the rest is painted around it.
    const auto fromPicture = frame.zoomed && usesAreaPicture (g, frame, aw, ah);
    // An empty list makes the exclusion loop below do nothing, so the main area is then painted in
    // the ordinary way.
    const auto pictured = fromPicture ? picturedArea (aw, ah) : juce::RectangleList<int>();

    {
        // The exclusions must end with this scope, or the picture and the part of the playhead
        // over the main area would be clipped away.
        juce::Graphics::ScopedSaveState state (g);

        for (const auto& r : pictured)
            g.excludeClipRegion (r);

        paintBackground (g, w, h, aw, ah);
        paintFrame (g, w, h, frame.redFrame);

        if (frame.zoomed)
            paintZoomedView (g, w, h, aw, ah, frame);
        else
            paintPlainView (g, aw, ah, frame);
    }

    // Must follow paintZoomedView, whose updateImage call comes before the picture's columns are
    // read from waveformImage.
    if (fromPicture)
        paintAreaPicture (g, pictured, frame, aw, ah);

    if (g.clipRegionIntersects (playheadStrip (frame.playheadX)))
        paintPlayhead (g, h, ah, frame.playheadX);

    if (frame.endWarning)
        paintEndCountdown (g, w, h, frame);

    // Records the position that was drawn, which for a partial repaint may be older than the
    // transport's current one.
    lastPaintedPosition = frame.pos;
}

// Repeats the size limits of paint, so the answer is false whenever paint would return without
// drawing. In radio mode the backdrop colour has full alpha; otherwise the answer rests on the
// opacity of the theme's background colour.
bool WaveformDisplay::fillsItsBounds() const
{
    const auto w = getWidth(), h = getHeight();
    const auto hInner = juce::jmax (0, h - 12);
    const auto ah = hInner - juce::jmin (32, hInner);
    const auto paints = w >= 20 && h >= 40 && w - 8 >= 4 && ah >= 4;
    return paints && (radioMode || ThemePalette::bg.darker (0.3f).isOpaque());
}

//==================================================================================================
void WaveformDisplay::paintBackground (juce::Graphics& g, int w, int h, int aw, int ah)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto clip = g.getClipBounds();
    g.setColour (ThemePalette::bg.darker (0.3f));
    fillRoundedBounds (g, getLocalBounds());

    if (clip.getY() < areaY)
    {
        // The shade is transparent below its sixth row, so only those rows are worth filling.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, 0, w, areaY);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x30), 0.0f, 0.0f,
                                                 juce::Colours::transparentBlack, 0.0f, 6.0f, false));
        // The whole rounded shape is filled under the narrow clip, so the shade follows the top
        // corners and does not square them off.
        g.fillRoundedRectangle (bounds, 4.0f);
    }

    // Leaves out the grid when the area is too small for its lines or when nothing in it is being
    // repainted.
    if (aw <= 8 || ah <= 8 || ! clip.intersects (juce::Rectangle<int> (areaX, areaY, aw, ah)))
        return;

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (areaX, areaY, aw, ah);

    // Nine lines cut the width into tenths, the middle one stronger. With aw at 392 the first
    // falls at 4 + 39.2, which is pixel 43, and the fifth at 200. Dividing by 10.0 keeps the
    // fraction until the final cast, so the rounding error does not build up across the lines.
    for (int i = 1; i <= 9; ++i)
    {
        g.setColour (gridColour.withAlpha (i == 5 ? 0.42f : 0.2f));
        g.drawVerticalLine ((int) (areaX + i * aw / 10.0), (float) areaY, (float) (areaY + ah));
    }

    // The rows follow the same scheme in eighths, with the fourth as the strong middle line. They
    // are drawn after the columns, an order that decides the blended colour where two lines cross.
    for (int j = 1; j <= 7; ++j)
    {
        g.setColour (gridColour.withAlpha (j == 4 ? 0.5f : 0.2f));
        g.fillRect (areaX, (int) (areaY + j * ah / 8.0), aw, 1);
    }
}

// Draws on top of paintBackground, which must have run already.
void WaveformDisplay::paintNoFileView (juce::Graphics& g, int w, int h)
{
    g.setColour (ThemePalette::border);
    strokeFrameOutline (g, w, h, 1.0f);

    if (logoImage.isValid())
    {
        // The logo takes 52 percent of the shorter side and sits 10 pixels above the middle,
        // leaving room for the text. At 400 by 100 it is 52 square with its corner at 174, 14.
        const auto side = 0.52f * (float) juce::jmin (w, h);
        const juce::Rectangle<float> square (w / 2.0f - side / 2.0f, h / 2.0f - side / 2.0f - 10.0f, side, side);
        g.setOpacity (0.07f);
        g.drawImage (logoImage, square, juce::RectanglePlacement::centred);
        g.setOpacity (1.0f);
    }

    g.setColour (ThemePalette::textdim.brighter (0.4f));
    g.setFont (13.0f);
    g.drawText ("Drop an audio file or click Load",
                juce::Rectangle<float> (0.0f, 0.65f * (float) h, (float) w, 0.35f * (float) h),
                juce::Justification::centred, true);
}

void WaveformDisplay::paintFrame (juce::Graphics& g, int w, int h, bool redFrame)
{
    // The outline lies within the corner squares and the outermost two pixels.
    const auto outlineTouched = ! getLocalBounds().reduced (cornerSquare).contains (g.getClipBounds());

    if (redFrame)
    {
        // Only the stroke can be skipped for an inside repaint. The tint below covers the whole
        // bounds and is needed for any clip.
        if (outlineTouched)
        {
            g.setColour (ThemePalette::red.withAlpha (0.85f));
            strokeFrameOutline (g, w, h, 3.0f);
        }

        g.setColour (ThemePalette::red.withAlpha (0.07f));
        fillRoundedBounds (g, getLocalBounds());
        return;
    }

    if (outlineTouched)
    {
        g.setColour (ThemePalette::border);
        strokeFrameOutline (g, w, h, 1.0f);
    }
}

// Fills with whatever colour the caller has set. Only one outline is kept, so a change between the
// 3-pixel red frame and the 1-pixel plain one builds it anew.
void WaveformDisplay::strokeFrameOutline (juce::Graphics& g, int w, int h, float thickness)
{
    // The outline a rounded rectangle's stroke gives, kept: a repaint of the right-hand column
    // every frame would otherwise stroke the whole frame again each time.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    auto& o = outlineStroke;

    // Exact comparison of the floats is enough here, since the stored values are unchanged copies
    // of earlier arguments. The scale is part of the key because the curve is flattened to suit
    // it.
    if (o.width != w || o.height != h || o.thickness != thickness || o.scale != scale)
    {
        juce::Path outline;
        outline.addRoundedRectangle (frameBounds (w, h), 4.0f);
        o.path.clear();
        juce::PathStrokeType (thickness).createStrokedPath (o.path, outline, {}, scale);
        o.width = w;
        o.height = h;
        o.thickness = thickness;
        o.scale = scale;
    }

    g.fillPath (o.path);
}

//==================================================================================================
void WaveformDisplay::paintZoomedView (juce::Graphics& g, int w, int h, int aw, int ah, const Frame& frame)
{
    const auto playheadX = frame.playheadX;

    // Called even when the main area is clipped out, because the picture painted afterwards copies
    // its columns from waveformImage.
    updateImage (frame.window, aw, ah);

    if (waveformImage.isValid() && g.clipRegionIntersects ({ areaX, areaY, aw, ah }))
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (areaX, areaY, aw, ah);

        // Counts the columns left of the playhead. A playhead at 204.6 gives 200, so with aw at
        // 392 the first 200 columns are drawn faint and the other 192 in full. A negative value
        // makes all columns unplayed, and one beyond aw makes all of them played.
        const auto p = (int) (playheadX - areaX);
        const auto played = juce::jmin (p, aw);

        if (played > 0)
        {
            g.setOpacity (0.2f);
            g.drawImage (waveformImage, areaX, areaY, played, ah, 0, 0, played, ah);
            g.setColour (playedShade.withAlpha (0.32f));
            g.fillRect (areaX, areaY, played, ah);
        }

        if (p < aw)
        {
            const auto from = juce::jmax (0, p);
            g.setOpacity (1.0f);
            g.drawImage (waveformImage, areaX + from, areaY, aw - from, ah, from, 0, aw - from, ah);
        }
    }

    // The overview's top line is two pixels above the strip, its well one.
    if (g.clipRegionIntersects ({ 0, h - 33, w, 33 }))
        paintOverview (g, w, h, frame);
}

//==================================================================================================
bool WaveformDisplay::usesAreaPicture (juce::Graphics& g, const Frame& frame, int aw, int ah) const
{
    // The picture holds the renderer's own pixels only where one pixel of it is one of the
    // screen's and covers what lies below, and keeps a column to each grid line only from ten
    // columns up; a blinking red frame tints the area, and is drawn as it always was.
    return keepsAreaPicture && ! frame.redFrame && aw >= 10 && ah > 8 && ThemePalette::bg.darker (0.3f).isOpaque()
           && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
}

// The same list is excluded from the ordinary painting and then used as the clip for the picture.
// Sharing it means the two can neither leave a gap nor overlap.
juce::RectangleList<int> WaveformDisplay::picturedArea (int aw, int ah)
{
    return juce::RectangleList<int> ({ areaX, areaY, aw, ah });
}

void WaveformDisplay::paintAreaPicture (juce::Graphics& g, const juce::RectangleList<int>& pictured, const Frame& frame,
                                        int aw, int ah)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (pictured);

    // Returning before the refresh loses nothing: the stale ranges and the old split stay stored
    // until a later paint reaches the area.
    if (g.isClipEmpty())
        return;

    // Cut to a whole column exactly as paintZoomedView does it, so both ways of drawing change
    // from played to ahead at the same column.
    refreshAreaPicture (juce::jlimit (0, aw, (int) (frame.playheadX - areaX)), aw, ah);
    // The picture is a ring: the area's first column is its column `origin`.
    const auto& picture = areaPicture;
    // With aw at 392 and origin at 30, picture columns 30 to 391 go to the left edge of the area,
    // and columns 0 to 29 follow at x 366.
    const auto head = aw - picture.origin;
    g.setOpacity (1.0f);
    g.drawImage (picture.image, areaX, areaY, head, ah, picture.origin, 0, head, ah);

    if (picture.origin > 0)
        g.drawImage (picture.image, areaX + head, areaY, picture.origin, ah, 0, 0, picture.origin, ah);
}

// Brings the picture up to date by redrawing the stale columns alone. A new size or background
// colour makes a new picture with every column stale, because the background is blended into its
// pixels.
void WaveformDisplay::refreshAreaPicture (int split, int aw, int ah)
{
    auto& picture = areaPicture;
    const auto background = ThemePalette::bg.darker (0.3f);

    if (! picture.image.isValid() || picture.image.getWidth() != aw || picture.image.getHeight() != ah
        || picture.background != background)
    {
        // The image is created uncleared, which is sound only because the full range is marked
        // stale below and drawAreaColumns sets every pixel of a column before blending.
        picture.image = juce::Image (juce::Image::RGB, aw, ah, false, juce::SoftwareImageType());
        picture.background = background;
        picture.split = split;
        picture.origin = 0;
        picture.stale.clear();
        picture.stale.addRange ({ 0, aw });
    }

    // Columns the playhead passed, or that scrolled past it, change between played and ahead.
    if (picture.split != split)
        picture.stale.addRange ({ juce::jmin (picture.split, split), juce::jmax (picture.split, split) });

    // Stored after the comparison above, which needs the old value. A move from 200 to 203 has by
    // now marked columns 200 to 202, the end of a range being exclusive.
    picture.split = split;

    for (int i = 0; i < picture.stale.getNumRanges(); ++i)
        drawAreaColumns (picture.stale.getRange (i), split, ah);

    // Cleared only once all ranges are drawn, since the loop reads them by index.
    picture.stale.clear();
}

void WaveformDisplay::drawAreaColumns (juce::Range<int> columns, int split, int ah)
{
    // Pixel by pixel as the renderer draws paintBackground and paintZoomedView over the whole
    // area: the background set, the grid's lines down and then across blended whole, the image
    // and the played shade over them. The faint image is one run a row from the area's left
    // edge, and the renderer blends a run's first pixel at its opacity plus one step, the rest
    // at the opacity a cover of full weight gives it. By hand, so that a few columns do not
    // each cost a graphics context and a clip of the whole image.
    auto& picture = areaPicture;
    const auto aw = picture.image.getWidth();
    // The columns are counted from the left edge of the area, not in the picture's ring order.
    // Cutting them to the picture's width keeps the pixel access below in bounds.
    columns = columns.getIntersectionWith ({ 0, aw });

    if (columns.isEmpty())
        return;

    areaPictureColumnsDrawn += columns.getLength();

    const auto background = picture.background.getPixelARGB();
    std::array<juce::PixelARGB, 10> down {};
    // Entry 0 of the two column arrays is unused, so a line's number serves as its index. The row
    // arrays below start at 0 instead, hence their j - 1.
    std::array<int, 10> downColumn {};
    for (int i = 1; i <= 9; ++i)
    {
        down[(size_t) i] = gridColour.withAlpha (i == 5 ? 0.42f : 0.2f).getPixelARGB();
        downColumn[(size_t) i] = gridColumn (i, aw);
    }

    std::array<juce::PixelARGB, 7> across {};
    std::array<int, 7> acrossRow {};
    for (int j = 1; j <= 7; ++j)
    {
        across[(size_t) j - 1] = gridColour.withAlpha (j == 4 ? 0.5f : 0.2f).getPixelARGB();
        // Adding areaY and then taking it away repeats the expression of paintBackground, so both
        // round alike. With ah at 56 the first line is at 6 + 7 = 13, which is row 7 of the area.
        acrossRow[(size_t) j - 1] = (int) (areaY + j * ah / 8.0) - areaY;
    }

    const auto shade = playedShade.withAlpha (0.32f).getPixelARGB();
    constexpr juce::uint32 firstAlpha = 52;                 // 0.2 of 255, plus one
    // 255 times 52 is 13260, and dropping the low eight bits leaves 51, one step under firstAlpha.
    constexpr juce::uint32 runAlpha = (255 * firstAlpha) >> 8;

    // A missing image, or one of another size, leaves the columns with background and grid only.
    const auto hasImage = waveformImage.isValid() && waveformImage.getWidth() == aw && waveformImage.getHeight() == ah;
    // The picture stands in as the source just so that there is a valid image to open; without a
    // waveform image the pixel loop never reads it.
    const juce::Image::BitmapData source (hasImage ? waveformImage : picture.image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (picture.image, juce::Image::BitmapData::readWrite);

    // Which grid line runs down each column, looked up once for all rows.
    std::vector<const juce::PixelARGB*> downHere ((size_t) columns.getLength(), nullptr);
    // The table is indexed from the start of the requested range, not from the area's edge, so
    // lines outside the range have to be passed over.
    for (int i = 1; i <= 9; ++i)
        if (columns.contains (downColumn[(size_t) i]))
            downHere[(size_t) (downColumn[(size_t) i] - columns.getStart())] = &down[(size_t) i];

    for (int y = 0; y < ah; ++y)
    {
        const juce::PixelARGB* acrossHere = nullptr;
        for (size_t j = 0; j < acrossRow.size(); ++j)
            if (acrossRow[j] == y)
                acrossHere = &across[j];

        for (int x = columns.getStart(); x < columns.getEnd(); ++x)
        {
            // Turns an area column into its place in the ring. With origin 30 and aw 392, column
            // 370 is stored at 400 % 392 = 8, where paintAreaPicture finds it again. The cast
            // depends on the picture having been created as RGB.
            auto* to = reinterpret_cast<juce::PixelRGB*> (target.getPixelPointer ((x + picture.origin) % aw, y));
            to->set (background);

            if (const auto* line = downHere[(size_t) (x - columns.getStart())])
                to->blend (*line);

            if (acrossHere != nullptr)
                to->blend (*acrossHere);

            if (! hasImage)
                continue;

            // The cast relies on waveformImage holding ARGB pixels; any other format would be
            // misread. The source is not a ring, so x is used as it is.
            const auto& from = *reinterpret_cast<const juce::PixelARGB*> (source.getPixelPointer (x, y));

            if (x < split)
            {
                // Image first, shade second, as in paintZoomedView. Swapping the two would give
                // other colours.
                to->blend (from, x == 0 ? firstAlpha : runAlpha);
                to->blend (shade);
            }
            else
            {
                to->blend (from);
            }
        }
    }
}

int WaveformDisplay::gridColumn (int line, int aw)
{
    return (int) (areaX + line * aw / 10.0) - areaX;
}

void WaveformDisplay::paintOverview (juce::Graphics& g, int w, int h, const Frame& frame)
{
    const auto total = frame.total;
    // In a display 100 high the strip fills rows 70 to 97, its well spans 69 to 99 and the accent
    // line lies at 68.
    const auto stripTop = (float) (h - 30);
    const auto stripW = juce::jmax (1, w - 8);
    const auto centre = stripTop + 14.0f;
    const auto playedX = frame.marks.playedX;

    g.setColour (ThemePalette::accent.withAlpha (0.15f));
    g.drawHorizontalLine ((int) (stripTop - 2.0f), (float) areaX, (float) (areaX + stripW));

    const juce::Rectangle<float> well (3.0f, stripTop - 1.0f, (float) stripW + 2.0f, 30.0f);
    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (well, 3.0f);
    g.setColour (ThemePalette::border.withAlpha (0.25f));
    g.drawRoundedRectangle (well, 3.0f, 0.5f);

    // Comes before the two strips are drawn and takes the same width by which they are then
    // sliced.
    updateOverview (stripW, total);

    // Columns left of the position are drawn from the faint strip, the rest from the bright one.
    const auto split = juce::jlimit (0, stripW, (int) std::ceil (playedX - areaX));
    // The column holding a fractional position counts as played: playedX at 104.3 gives a split of
    // 101, so columns 0 to 100 come from the faint strip.
    const auto top = (int) stripTop;
    g.setOpacity (1.0f);

    if (split > 0)
        g.drawImage (overviewPlayed, areaX, top, split, overviewStripHeight, 0, 0, split, overviewStripHeight);

    if (split < stripW)
        g.drawImage (overviewAhead, areaX + split, top, stripW - split, overviewStripHeight,
                     split, 0, stripW - split, overviewStripHeight);

    if (playedX > areaX)
    {
        g.setColour (playedShade.withAlpha (0.14f));
        // The shade keeps the fractional width, so its last column is covered only in part and its
        // edge moves smoothly.
        g.fillRect (juce::Rectangle<float> ((float) areaX, stripTop, playedX - areaX, (float) overviewStripHeight));
    }

    g.setColour (juce::Colour (0x14ffffff));
    g.drawHorizontalLine ((int) centre, (float) areaX, (float) (areaX + stripW));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 217));
    g.drawVerticalLine ((int) playedX, stripTop, stripTop + overviewStripHeight);

    const auto box = frame.marks.box;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 26));
    g.fillRect (box);
    g.setColour (juce::Colours::white);
    g.drawRect (box, 1.4f);
}

// Draws the thumbnail twice with the same area and time range, once clipped to each side of the
// playhead. Since only clip and colour differ, the two halves meet without a jump in the waveform.
void WaveformDisplay::paintPlainView (juce::Graphics& g, int aw, int ah, const Frame& frame)
{
    const auto total = frame.total;
    const auto playheadX = frame.playheadX;
    const juce::Rectangle<int> area (areaX, areaY, aw, ah);
    const auto playedWidth = (int) (playheadX - areaX);

    if (playheadX > 0.0 && playedWidth > 0)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (areaX, areaY, playedWidth, ah);
        g.setColour (juce::Colour (0xff4a4238).withAlpha (0.6f));
        thumbnail.drawChannels (g, area, 0.0, total, 0.85f);
    }

    // Continues where the played clip ends. For a playhead at 204.6 the played part covers pixels
    // 4 to 203, and the rest starts at 204.
    const auto restStart = (int) playheadX;
    const auto restWidth = areaX + aw - restStart;

    if (restWidth > 0)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (restStart, areaY, restWidth, ah);
        g.setColour (juce::Colour (plainWaveArgb).withAlpha ((juce::uint8) 191));
        thumbnail.drawChannels (g, area, 0.0, total, 0.85f);
    }
}

// The lines snap to whole pixels, while the arrows and the dot keep the fractional position.
// Everything drawn here has to fit within playheadStrip, because paint uses that strip to decide
// whether to call this.
void WaveformDisplay::paintPlayhead (juce::Graphics& g, int h, int ah, double playheadX)
{
    const auto x = (int) playheadX;
    const auto q = (float) playheadX;
    const auto fh = (float) h;

    g.setColour (juce::Colour (0x55000000));
    g.drawVerticalLine (x + 1, 0.0f, fh);
    g.setColour (juce::Colours::white);
    g.drawVerticalLine (x, 0.0f, fh);

    juce::Path arrows;
    arrows.addTriangle (q - 7.0f, 0.0f, q + 7.0f, 0.0f, q, 9.8f);
    arrows.addTriangle (q - 7.0f, fh, q + 7.0f, fh, q, fh - 9.8f);
    g.fillPath (arrows);

    g.setColour (ThemePalette::accent);
    g.fillEllipse (q - 3.0f, areaY + ah / 2.0f - 3.0f, 6.0f, 6.0f);
}

void WaveformDisplay::paintEndCountdown (juce::Graphics& g, int w, int h, const Frame& frame)
{
    // The text box gives up 4 pixels on each side: a display 400 wide gets one from x 360, 36
    // wide. Very narrow displays end at zero width, not a negative one.
    const auto box = juce::jmin (44, w);
    g.setColour (ThemePalette::red);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (countdownText (frame.total - frame.pos),
                juce::Rectangle<int> (w - box + 4, 2, juce::jmax (0, box - 8), juce::jmax (0, h - 4)),
                juce::Justification::centredRight, true);
}

juce::String WaveformDisplay::countdownText (double remainingSeconds)
{
    // Rounds up, so 9.2 seconds left reads -10s and the last fraction of a second still reads -1s.
    return "-" + juce::String ((int) std::ceil (remainingSeconds)) + "s";
}

// Starts at 64 percent of the box height, held between 11 and 45, and shrinks only if the title is
// too wide for one line.
float WaveformDisplay::radioTitleFontHeight (const juce::String& title, juce::Rectangle<int> box)
{
    auto fh = juce::jlimit (11.0f, 45.0f, (float) box.getHeight() * 0.64f);
    juce::Font font (fh, juce::Font::bold);

    // A title too wide for one line gets a font small enough for two.
    if (font.getStringWidthFloat (title) > (float) box.getWidth() - 10.0f && fh > 10.0f)
    {
        do
        {
            // Only the height of two lines is tested, not whether the title fits them in width. In
            // a box 50 high the font starts at 32 and stops at 23, where two lines take 46.
            if (2.0f * font.getHeight() <= (float) box.getHeight() - 4.0f)
                break;

            // The limit of 10 is tested after the step, so the result can end slightly below it:
            // 11 becomes 9.5.
            fh -= 1.5f;
            font = juce::Font (fh, juce::Font::bold);
        }
        while (fh > 10.0f);
    }

    return fh;
}

//==================================================================================================
juce::String WaveformDisplay::defaultTickerText() const
{
    // The trailing spaces are the gap between one run of the text and the next.
    return ">>  You are listening to " + titleText + "  --  24/7 Live          ";
}

void WaveformDisplay::paintRadioTicker (juce::Graphics& g)
{
    const auto text = tickerText.isNotEmpty() ? tickerText : defaultTickerText();
    const juce::Font tickerFont (16.0f);
    // Measured with the font used for drawing and kept in the member, so that the wrap matches the
    // text shown.
    tickerWidth = tickerFont.getStringWidthFloat (text);

    // An empty width would make the remainder below undefined.
    if (tickerWidth > 0.0f)
    {
        // Wraps the running offset into one text width, and a second copy one width to the right
        // closes the gap. With a width of 500 and an offset of 1230 the shift is 230, so the
        // copies start at -226 and 274.
        const auto offset = (int) std::floor (std::fmod (tickerOffset, tickerWidth));
        g.setColour (juce::Colour (0xddcccccc));
        g.setFont (tickerFont);
        g.drawSingleLineText (text, areaX - offset, 27);
        g.drawSingleLineText (text, areaX + (int) tickerWidth - offset, 27);
    }
}

// Still, and clear of the strip's faded left edge, so that it reads at a glance.
void WaveformDisplay::paintRadioStatus (juce::Graphics& g, juce::Rectangle<int> strip)
{
    g.setColour (juce::Colour (0xffffc845));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    // Trimming 34 on each side clears the 30-pixel fades, which paintRadioView lays over the text
    // afterwards.
    g.drawText (radioStatusText, strip.withTrimmedLeft (34).withTrimmedRight (34), juce::Justification::centredLeft, true);
}

void WaveformDisplay::paintRadioView (juce::Graphics& g, int w, int h, int aw, int ah)
{
    const auto right = areaX + aw;
    g.setColour (juce::Colour (0xff0a0a12));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    const juce::Rectangle<int> strip (areaX, areaY, aw, 32);
    g.setColour (juce::Colour (0xa0000000));
    g.fillRect (strip);
    g.setColour (juce::Colour (0x40ffc845));
    g.drawHorizontalLine (38, (float) areaX, (float) right);

    {
        juce::Graphics::ScopedSaveState state (g);
        // Needed because the ticker text starts left of the strip and runs on past its right end.
        g.reduceClipRegion (strip);

        if (radioOnAir)
            paintRadioTicker (g);
        else
            paintRadioStatus (g, strip);

        // The fades come after the text, so that the letters dissolve into black at both edges.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black, (float) areaX, 0.0f,
                                                 juce::Colours::transparentBlack, (float) areaX + 30.0f, 0.0f, false));
        g.fillRect (areaX, areaY, 30, 32);
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, (float) right - 30.0f, 0.0f,
                                                 juce::Colours::black, (float) right, 0.0f, false));
        g.fillRect (right - 30, areaY, 30, 32);
    }

    if (radioOnAir)
    {
        // Drawn once the strip's clip and fades are done, so the badge stays at full strength
        // above the moving text.
        const juce::Rectangle<float> badge ((float) right - 54.0f, 10.0f, 46.0f, 22.0f);
        g.setColour (juce::Colour (0xffdd2222));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText ("LIVE", badge, juce::Justification::centred, false);
    }

    // Starting at 34 with a width of aw - 60 centres the box: at 400 wide it runs from 34 to 366.
    // The minimum height of 20 holds when ah is small.
    const juce::Rectangle<int> nameBox (34, 46, juce::jmax (0, aw - 60), juce::jmax (20, ah - 68));
    g.setColour (juce::Colour (0xffffc845));
    g.setFont (juce::Font (radioTitleFontHeight (titleText, nameBox), juce::Font::bold));
    // Uses the box the font was sized for. The two lines allowed match the two-line test in
    // radioTitleFontHeight, and the scale of 1.0 forbids squeezing the letters.
    g.drawFittedText (titleText, nameBox, juce::Justification::centred, 2, 1.0f);

    // Kept in a member, so it holds the place from the last radio paint. The button ends 12 pixels
    // from the right edge and 10 above the bottom, and the radius of 14 is half its height, which
    // rounds the ends fully.
    linkButtonArea = { w - 232, h - 38, 220, 28 };
    const auto link = linkButtonArea.toFloat();
    g.setColour (juce::Colour (0xee1a1008));
    g.fillRoundedRectangle (link, 14.0f);
    g.setColour (ThemePalette::text.withAlpha (0.65f));
    g.drawRoundedRectangle (link, 14.0f, 1.2f);
    g.setColour (ThemePalette::text);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (supportLinkText(), linkButtonArea, juce::Justification::centred, true);
}

juce::String WaveformDisplay::supportLinkText() const
{
    // Falls back to a general wording, so the button still reads as a sentence when the station
    // has no name.
    return "Support " + (stationName.isNotEmpty() ? stationName : juce::String ("the Station"));
}
