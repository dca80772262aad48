/*
 * Turns slider moves, held buttons and route presses into writes on the engine, and engine values
 * back into slider positions and lit cells. One constant row per knob, in KnobIndex order,
 * supplies its range, its skew and the id it is looked up by. A controller value moves the slider
 * with a synchronous notification, so it runs the same callback as a drag, while syncFromEngine
 * sets the sliders with notifications off. The constructor makes the controls before wiring or
 * lighting them. The layout leaves behind the two section frames that paint draws.
 */
#include "panels/siren/VorlaPanel.h"

#include "engine/dsp/ParameterWord.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/siren/SirenDrawing.h"

namespace
{
    // A row's position is the knob's index: makeKnobs, syncFromEngine and knobIndexOf all rely on
    // it, so a new knob needs its row, its enum entry and its place in the list of values in
    // syncFromEngine to agree.
    struct KnobSpec
    {
        const char* title;
        double minimum, maximum, defaultValue;
        const char* unit;
        // The value that sits at half of the slider's travel: with 400, FREQUENCY gives its lower
        // half to 40..400 Hz and its upper half to 400..2200 Hz.
        double skewMidPoint;   // 0: linear
        // Serves as the knob's component id and as the key that controller calls are matched
        // against.
        const char* parameterId;
    };

    // In VorlaPanel::KnobIndex order.
    constexpr std::array<KnobSpec, VorlaPanel::knobCount> knobSpecs { {
        { "FREQUENCY", 40.0,  2200.0,  250.0,  "Hz", 400.0, "siren_pitch" },
        { "DEPTH",     0.0,   44.0,    17.5,   "st", 0.0,   "siren_mod_depth" },
        { "SPEED",     0.03,  30.0,    1.23,   "Hz", 2.0,   "siren_rate" },
        { "TONE",      500.0, 8000.0,  4000.0, "Hz", 0.0,   "siren_tone" },
        { "VOLUME",    0.0,   1.0,     0.7,    "",   0.0,   "siren_volume" },
        { "CHARGE",    5.0,   12000.0, 100.0,  "ms", 300.0, "siren_charge" },
        { "FALL",      5.0,   12000.0, 440.0,  "ms", 300.0, "siren_fall" },
        { "SHAPE",     0.08,  0.97,    0.47,   "",   0.0,   "siren_shape" },
        { "DECAY",     0.01,  5.0,     0.3,    "s",  0.0,   "siren_decay" },
        { "DRIVE",     1.0,   8.0,     4.0,    "",   0.0,   "siren_drive" },
    } };

    /** The controller mappings that ignore the knob's skew: value = offset + span * x. */
    struct LinearMapping
    {
        // Rows are found by this field, so their order is free, unlike that of knobSpecs.
        int knob;
        double offset, span;
    };

    // Offset and offset + span repeat the minimum and maximum in knobSpecs (FREQUENCY: 40 and 40 +
    // 2160 = 2200), so a changed range must be changed in both tables. CHARGE and FALL have no row
    // here.
    constexpr std::array<LinearMapping, 8> linearMappings { {
        { VorlaPanel::frequencyKnob, 40.0, 2160.0 },  { VorlaPanel::speedKnob, 0.03, 29.97 },
        { VorlaPanel::depthKnob, 0.0, 44.0 },         { VorlaPanel::toneKnob, 500.0, 7500.0 },
        { VorlaPanel::driveKnob, 1.0, 7.0 },          { VorlaPanel::volumeKnob, 0.0, 1.0 },
        { VorlaPanel::decayKnob, 0.01, 4.99 },        { VorlaPanel::shapeKnob, 0.08, 0.89 },
    } };

    // Null means that the slider's own skew applies. Setting and reading a controller value both
    // ask here, which keeps the two directions inverse to each other.
    const LinearMapping* linearMappingOf (int knob)
    {
        for (auto& m : linearMappings)
            if (m.knob == knob)
                return &m;

        return nullptr;
    }

    constexpr const char* routeId = "siren_route";
    constexpr std::array<const char*, 4> routeLabels { "OFF", "SQ", "TRI", "BOTH" };

    // Keeps a route within the four cells, whatever number the engine holds: 7 lights BOTH, -1
    // lights OFF.
    int clampedRoute (int route)   { return juce::jlimit (0, 3, route); }

    // The tab straddles the section's top edge: it starts 7 px above and is 13 px high. The layout
    // has to leave that room above each section. Its width follows the text, with 7 px on either
    // side.
    void drawSectionTab (juce::Graphics& g, juce::Rectangle<int> section, const juce::String& text)
    {
        const auto font = juce::Font (uiTypefaceName(), 9.0f, juce::Font::bold);
        const auto tab = juce::Rectangle<float> ((float) section.getX() + 10.0f, (float) section.getY() - 7.0f,
                                                 font.getStringWidthFloat (text) + 14.0f, 13.0f);
        g.setColour (ThemePalette::panel);
        g.fillRoundedRectangle (tab, 3.0f);
        g.setColour (juce::Colour (0x8caaaaaa));
        g.drawRoundedRectangle (tab, 3.0f, 0.8f);
        g.setColour (ThemePalette::text.withAlpha ((juce::uint8) 0xd9));
        g.setFont (font);
        g.drawText (text, tab, juce::Justification::centred, false);
    }
}

// Of the engine's values only the route is read here; the knobs show the engine's sound after a
// call of syncFromEngine. The engine is kept by reference and must outlive the panel.
VorlaPanel::VorlaPanel (SirenEngine& sirenEngine)
    : siren (sirenEngine)
{
    makeButtons();
    makeKnobs();

    for (int i = 0; i < 4; ++i)
    {
        // The index is captured by value, since the action runs long after the loop has ended. It
        // writes the engine first, because refreshRouteCells reads the route back from there.
        routeCells[(size_t) i] = std::make_unique<RouteCell> (routeLabels[(size_t) i], [this, i]
        {
            siren.voice.voRoute.exchange (i);
            refreshRouteCells();
        });
        // All four cells share one id, as together they stand for a single parameter.
        routeCells[(size_t) i]->setComponentID (routeId);
        addAndMakeVisible (*routeCells[(size_t) i]);
    }

    refreshRouteCells();
}

// The buttons are members and still exist here, so the panel can be taken off their listener lists
// before any part of it is destroyed.
VorlaPanel::~VorlaPanel()
{
    for (auto* b : { &fastButton, &slowButton, &riseButton, &diveButton })
        b->removeMouseListener (this);
}

void VorlaPanel::makeButtons()
{
    const struct { juce::TextButton& button; const char* id; const char* tooltip; } specs[] {
        { fastButton, "siren_wailf", "Hold: fast manual wail -- sounds while held" },
        { slowButton, "siren_wails", "Hold: slow manual wail -- sounds while held" },
        { riseButton, "siren_rise", "Hold: ride the pitch up an octave, release to glide back" },
        { diveButton, "siren_dive", "Hold: dive the pitch down an octave, release to glide back" },
    };

    for (auto& s : specs)
    {
        s.button.setComponentID (s.id);
        s.button.setTooltip (s.tooltip);
        // The panel listens to the buttons itself because a gesture needs both press and release;
        // a click callback would tell of just one moment. False leaves out events from children of
        // the button.
        s.button.addMouseListener (this, false);
        addAndMakeVisible (s.button);
    }
}

void VorlaPanel::makeKnobs()
{
    for (size_t i = 0; i < knobSpecs.size(); ++i)
    {
        const auto& s = knobSpecs[i];
        auto k = std::make_unique<KnobComponent> (s.title, s.minimum, s.maximum, s.defaultValue, s.unit);
        k->setDotsStyle (ThemePalette::knobRing);
        k->titleOnTop = true;

        // Rows with 0 keep the slider linear.
        if (s.skewMidPoint > 0.0)
            k->getSlider().setSkewFactorFromMidPoint (s.skewMidPoint);

        k->setComponentID (s.parameterId);
        k->getSlider().setComponentID ("dots");
        addAndMakeVisible (*k);
        knobs[i] = std::move (k);
    }

    // Wiring follows the loop because wire dereferences the knobs made there.
    auto& voice = siren.voice;
    const auto wire = [this] (int index, std::function<void (float)> write)
    {
        auto& k = *knobs[(size_t) index];
        // Capturing the knob by reference holds because the callback lives in that knob's own
        // slider, and the knob stays at its heap address when its pointer moves.
        k.getSlider().onValueChange = [&k, write = std::move (write)]
        {
            write ((float) k.getSlider().getValue());
            k.updateValueLabel();
        };
    };

    wire (frequencyKnob, [&voice] (float v) { voice.voPitch.exchange (v); });
    wire (depthKnob,     [&voice] (float v) { voice.voDepth.exchange (v); });
    wire (speedKnob,     [&voice] (float v) { voice.voRate.exchange (v); });
    wire (toneKnob,      [&voice] (float v) { voice.voTone.exchange (v); });
    // Volume and decay belong to the engine and not to its voice; both are held to their knob's
    // range before they are stored.
    wire (volumeKnob,    [this] (float v) { siren.volume.exchange (ParameterWord::clamped (0.0f, 1.0f, v)); });
    wire (chargeKnob,    [this] (float) { writeChargeAndFall(); });
    wire (fallKnob,      [this] (float) { writeChargeAndFall(); });
    wire (shapeKnob,     [&voice] (float v) { voice.voPW.exchange (v); });
    wire (decayKnob,     [this] (float v) { siren.decay.exchange (ParameterWord::clamped (0.01f, 5.0f, v)); });
    wire (driveKnob,     [&voice] (float v) { voice.voDrive.exchange (v); });
}

// Moving either knob writes both values from the sliders. After an outside change to the voice,
// syncFromEngine must therefore run first, or turning FALL would also put the old CHARGE back.
void VorlaPanel::writeChargeAndFall()
{
    siren.voice.voCharge.exchange ((float) knob (chargeKnob).getSlider().getValue());
    siren.voice.voFall.exchange ((float) knob (fallKnob).getSlider().getValue());
}

//==================================================================================================
void VorlaPanel::syncFromEngine()
{
    const auto& voice = siren.voice;
    // The order must be that of KnobIndex, since the loop below pairs values, knobs and specs by
    // position.
    const std::array<float, knobCount> values {
        voice.voPitch.load(), voice.voDepth.load(), voice.voRate.load(), voice.voTone.load(), siren.volume.load(),
        voice.voCharge.load(), voice.voFall.load(), voice.voPW.load(), siren.decay.load(), voice.voDrive.load(),
    };

    for (size_t i = 0; i < values.size(); ++i)
    {
        auto& k = *knobs[i];
        // NaN would pass through jlimit, as each comparison with it is false, so a value that is
        // not finite shows the knob's default instead.
        const auto v = std::isfinite (values[i]) ? (double) values[i] : knobSpecs[i].defaultValue;
        // Without a notification the wired callback stays silent and the engine keeps its own
        // value: a depth of 60 shows as 44 but is not written back. The label then has to be
        // refreshed by hand.
        k.getSlider().setValue (juce::jlimit (k.getSlider().getMinimum(), k.getSlider().getMaximum(), v),
                                juce::dontSendNotification);
        k.updateValueLabel();
    }

    refreshRouteCells();
}

// The route's id is not in the table and gives -1, which is why callers test for it first.
int VorlaPanel::knobIndexOf (const juce::String& parameterId) const
{
    for (size_t i = 0; i < knobSpecs.size(); ++i)
        if (parameterId == knobSpecs[i].parameterId)
            return (int) i;

    return -1;
}

bool VorlaPanel::setParameterFromMidi (const juce::String& parameterId, float x)
{
    const auto amount = (double) ParameterWord::clamped (0.0f, 1.0f, x);

    if (parameterId == routeId)
    {
        // The factor just under 4 gives each route a quarter of the travel and keeps 1.0 at 3: 0.5
        // becomes 1.9995 and so SQ, 0.75 becomes 2.99925 and so TRI.
        siren.voice.voRoute.exchange (clampedRoute ((int) (3.999 * amount)));
        refreshRouteCells();
        return true;
    }

    const auto index = knobIndexOf (parameterId);

    if (index < 0)
        return false;

    auto& k = knob (index);
    auto& slider = k.getSlider();

    // The synchronous notification runs the wired callback, and with it the engine write, before
    // this call returns. At 0.5 FREQUENCY goes to 40 + 2160 * 0.5 = 1120 Hz, whereas CHARGE, which
    // has no linear row, goes to its skew midpoint of 300 ms.
    if (const auto* m = linearMappingOf (index))
        slider.setValue (m->offset + m->span * amount, juce::sendNotificationSync);
    else
        slider.setValue (slider.proportionOfLengthToValue (amount), juce::sendNotificationSync);

    k.updateValueLabel();
    return true;
}

// Knobs answer from their slider and the route from the engine, so knob answers are as fresh as
// the last move or sync. For an unknown id the output is left untouched.
bool VorlaPanel::getParameterNormalised (const juce::String& parameterId, float& value) const
{
    if (parameterId == routeId)
    {
        // Thirds survive the way back: TRI gives 0.667, and 3.999 * 0.667 truncates to 2 again.
        value = (float) clampedRoute (siren.voice.voRoute.load()) / 3.0f;
        return true;
    }

    const auto index = knobIndexOf (parameterId);

    if (index < 0)
        return false;

    auto& slider = knob (index).getSlider();
    const auto v = slider.getValue();
    double proportion;

    // Inverts the mapping used for setting: 400 Hz reads as 360 / 2160 = 0.167, although the
    // slider stands at half of its travel.
    if (const auto* m = linearMappingOf (index))
        proportion = (v - m->offset) / m->span;
    else
        proportion = slider.valueToProportionOfLength (v);

    value = (float) juce::jlimit (0.0, 1.0, proportion);
    return true;
}

void VorlaPanel::refreshRouteCells()
{
    const auto route = clampedRoute (siren.voice.voRoute.load());

    for (int i = 0; i < 4; ++i)
    {
        routeCell (i).selected = (i == route);
        routeCell (i).repaint();
    }
}

//==================================================================================================
std::atomic<bool>* VorlaPanel::gestureFlagOf (const juce::Component* component) const
{
    auto& voice = siren.voice;

    if (component == &fastButton) return &voice.wailFast;
    if (component == &slowButton) return &voice.wailSlow;
    if (component == &riseButton) return &voice.rise;
    if (component == &diveButton) return &voice.dive;
    return nullptr;
}

void VorlaPanel::mouseDown (const juce::MouseEvent& e)
{
    if (auto* flag = gestureFlagOf (e.eventComponent))
        flag->exchange (true);
}

void VorlaPanel::mouseUp (const juce::MouseEvent& e)
{
    // The framework reports the release to the component the press began on, wherever it ends.
    if (auto* flag = gestureFlagOf (e.eventComponent))
        flag->exchange (false);
}

//==================================================================================================
void VorlaPanel::resized()
{
    // The band at the top leaves room for the badge. For a panel of 600 x 220 the area becomes x
    // 10, y 20, 580 x 196.
    const auto w = getWidth(), h = getHeight();
    const auto titleBand = juce::jmin (h, 16);
    const auto area = juce::Rectangle<int> (0, titleBand, w, h - titleBand).reduced (10, 4);

    // The sections take up to 170 px at the right, 10 of them as a gap to the knobs. At 600 px
    // wide the sections start at 430 and are 160 wide.
    const auto columnWidth = juce::jmin (170, area.getWidth());
    const auto column = area.withTrimmedLeft (area.getWidth() - columnWidth);
    const auto sections = column.withTrimmedLeft (juce::jmin (10, column.getWidth()));
    const auto sectionWidth = sections.getWidth();

    // Sets the height of the route row from the width of a cell: 148 / 4 - 2 = 35 gives cells 31
    // px high with 10 px above and below in a section of 51.
    const auto c = juce::jlimit (30, 44, (sectionWidth - 12) / 4 - 2);
    sweepSection = { sections.getX(), area.getY() + 7, sectionWidth, c + 16 };

    const auto cellWidth = (sectionWidth - 12) / 4;
    const auto cellsX = sweepSection.getX() + (sectionWidth - 4 * cellWidth) / 2;

    for (int i = 0; i < 4; ++i)
        routeCell (i).setBounds (juce::Rectangle<int> (cellsX + i * cellWidth, sweepSection.getY() + 10, cellWidth, c - 4)
                                     .reduced (2, 0));

    // The gap of 13 px makes room for the tab that rises above the lower section.
    const auto performTop = sweepSection.getBottom() + 13;
    performSection = { sections.getX(), performTop, sectionWidth, juce::jmax (0, area.getBottom() - performTop) };

    const auto inner = performSection.reduced (6, 8);
    const auto buttonWidth = (inner.getWidth() - 6) / 2;
    const auto rowHeight = juce::jmax (22, (inner.getHeight() - 6) / 2);
    const auto lowerTop = inner.getY() + rowHeight + 6;
    // The upper row keeps at least 22 px, and the lower one takes what is left, down to nothing,
    // so it does not leave the section: an inner height of 40 gives rows of 22 and 12.
    const auto lowerHeight = juce::jmax (0, juce::jmin (rowHeight, inner.getBottom() - lowerTop));

    fastButton.setBounds (inner.getX(), inner.getY(), buttonWidth, rowHeight);
    slowButton.setBounds (inner.getX() + buttonWidth + 6, inner.getY(), buttonWidth, rowHeight);
    riseButton.setBounds (inner.getX(), lowerTop, buttonWidth, lowerHeight);
    diveButton.setBounds (inner.getX() + buttonWidth + 6, lowerTop, buttonWidth, lowerHeight);

    const auto knobArea = area.withWidth (juce::jmax (0, area.getWidth() - columnWidth));
    const auto knobWidth = juce::jlimit (1, 92, knobArea.getWidth() / 5);
    // Two rows with at least 14 px between them; beyond 94 px the knobs stop growing and the gap
    // widens, as the lower row hangs from the bottom edge.
    const auto knobHeight = juce::jmax (0, juce::jmin ((area.getHeight() - 14) / 2, 94));
    const auto rowX = knobArea.getX() + (knobArea.getWidth() - 5 * knobWidth) / 2;

    const std::array<int, 5> upper { frequencyKnob, depthKnob, speedKnob, toneKnob, volumeKnob };
    // Screen order, not index order: DRIVE comes before DECAY here.
    const std::array<int, 5> lower { chargeKnob, fallKnob, shapeKnob, driveKnob, decayKnob };

    for (int i = 0; i < 5; ++i)
    {
        knob (upper[(size_t) i]).setBounds (rowX + i * knobWidth, area.getY(), knobWidth, knobHeight);
        knob (lower[(size_t) i]).setBounds (rowX + i * knobWidth, area.getBottom() - knobHeight, knobWidth, knobHeight);
    }
}

void VorlaPanel::paint (juce::Graphics& g)
{
    // The frame starts 7 px down, so the badge, 14 px high, sits half above its edge.
    const auto body = getLocalBounds().toFloat().withTrimmedTop (7.0f);
    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (ThemePalette::text.withAlpha ((juce::uint8) 0x47));
    g.drawRoundedRectangle (body.reduced (0.5f), 4.0f, 1.0f);

    const auto badgeFont = juce::Font (uiTypefaceName(), 10.0f, juce::Font::bold);
    const auto badge = juce::Rectangle<float> (12.0f, 0.0f, badgeFont.getStringWidthFloat ("ZB 1") + 16.0f, 14.0f);
    g.setColour (ThemePalette::panel);
    g.fillRoundedRectangle (badge, 3.5f);
    g.setColour (juce::Colour (0xb2aaaaaa));
    g.drawRoundedRectangle (badge, 3.5f, 0.9f);
    g.setColour (ThemePalette::text);
    g.setFont (badgeFont);
    g.drawText ("ZB 1", badge, juce::Justification::centred, false);

    for (auto [section, text] : { std::pair { sweepSection, "SWEEP" }, std::pair { performSection, "PERFORM" } })
    {
        // A low panel can leave the lower section without height; its tab would otherwise still be
        // drawn.
        if (section.isEmpty())
            continue;

        g.setColour (juce::Colour (0xff010402));
        g.fillRoundedRectangle (section.toFloat(), 4.0f);
        g.setColour (ThemePalette::text.withAlpha ((juce::uint8) 0x38));
        g.drawRoundedRectangle (section.toFloat().reduced (0.5f), 4.0f, 1.0f);
        drawSectionTab (g, section, text);
    }
}

//==================================================================================================
VorlaPanel::RouteCell::RouteCell (const juce::String& cellLabel, std::function<void()> pressAction)
    : label (cellLabel), onPress (std::move (pressAction)), colour (ThemePalette::knobRing)
{
}

void VorlaPanel::RouteCell::mouseDown (const juce::MouseEvent&)
{
    if (onPress)
        onPress();
}

void VorlaPanel::RouteCell::paint (juce::Graphics& g)
{
    const auto body = getLocalBounds().toFloat().reduced (1.5f);
    constexpr float corner = 2.5f;

    if (selected)
    {
        // The corner radius grows with each layer, which keeps the outlines parallel, and the
        // translucent layers add up where they overlap.
        for (auto grow : { 4.8f, 3.2f, 1.6f })
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
            g.fillRoundedRectangle (body.expanded (grow), corner + grow);
        }

        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1e1c1a), body.getY(),
                                                           juce::Colour (0xff141210), body.getBottom()));
        g.fillRoundedRectangle (body, corner);

        // The radial glow ends 0.65 widths from the centre, past the side edges at 0.5, so the
        // darkest colour is not reached at mid-height.
        juce::ColourGradient glow (colour.interpolatedWith (juce::Colours::white, 0.52f), body.getCentre(),
                                   colour.withMultipliedBrightness (0.28f),
                                   body.getCentre().translated (0.65f * body.getWidth(), 0.0f), true);
        glow.addColour (0.55, colour.withMultipliedBrightness (0.8f));
        g.setGradientFill (glow);
        g.fillRoundedRectangle (body, corner);

        {
            // The clip ends with this block; the outline, label and highlight that follow must not
            // be cut by it.
            juce::Graphics::ScopedSaveState clip (g);
            clipToRoundedRectangle (g, body, corner);
            g.setColour (juce::Colour (0x18000000));

            for (auto y = body.getY(); y < body.getBottom(); y += 2.0f)
                g.fillRect (body.getX(), y, body.getWidth(), 1.0f);
        }

        g.setColour (colour.interpolatedWith (juce::Colours::white, 0.375f).withAlpha ((juce::uint8) 140));
        g.drawLine (3.5f, 2.7f, (float) getWidth() - 3.5f, 2.7f, 1.1f);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1c1814), body.getY(),
                                                           juce::Colour (0xff120f0a), body.getBottom()));
        g.fillRoundedRectangle (body, corner);

        // Relies on the repaints in mouseEnter and mouseExit; a selected cell shows no hover
        // outline.
        if (isMouseOver())
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x38));
            g.drawRoundedRectangle (body, corner, 0.8f);
        }
    }

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (2.0f), corner, 1.0f);

    g.setColour (selected ? juce::Colour (0xff141008) : ThemePalette::text.withAlpha ((juce::uint8) 0xbf));
    g.setFont (juce::Font (uiTypefaceName(), 11.0f, juce::Font::bold));
    g.drawText (label, getLocalBounds(), juce::Justification::centred, false);

    // Comes last so that the cell's own drawing does not cover it.
    SirenDrawing::drawLearnHighlight (g, *this, body, corner);
}
