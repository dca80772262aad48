/*
 * Connects the controls of the reverb panel to a SpringReverb, which holds the actual settings. A
 * moved or clicked control writes to the engine from its lambda, while refreshFromEngine carries
 * the engine's values back to the controls. The output filter knob takes one more step:
 * steppedFilterPoint turns its position into a filter point that sets both the engine and the
 * read-out. timerCallback polls what changes without the panel, the send flags and the level, and
 * asks for a repaint when the picture differs. resized empties all bounds before placing anything,
 * and paint uses those bounds to decide which expanded details to draw.
 */
#include "panels/echo_reverb/ReverbPanel.h"

#include "engine/dsp/SpringReverb.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/echo_reverb/EffectPanelDrawing.h"
#include "panels/echo_reverb/PanelKnobs.h"
#include "panels/echo_reverb/PresetFileValues.h"

#include <cmath>

namespace
{
    // Cutoffs in Hz, in rising order. lowPassAt reads them from the top down and highPassAt from
    // the bottom up, so a higher step always means a stronger cut.
    constexpr std::array<float, 8> filterLadder { 50.0f, 120.0f, 330.0f, 1030.0f, 2200.0f, 3300.0f, 4700.0f, 8100.0f };
    constexpr double defaultQ = 0.707;
    const juce::Colour readoutColour (0xfff2ecdc);

    /** The ladder step of a knob travel 0..8; halves go to the even step. */
    int ladderStep (double travel)
    {
        // The upper limit protects the ladder lookups, which accept steps up to 8. Callers pass
        // travel that is not negative.
        return juce::jmin ((int) std::nearbyint (travel), 8);
    }

    ReverbFilterPoint lowPassAt (int step)
    {
        // Step 0 would read element 8, one past the end, so it returns the empty point instead.
        // Step 1 gives 8100 Hz and step 8 gives 50 Hz.
        if (step <= 0)
            return {};

        return { filterLadder[(size_t) (8 - step)], false, true };
    }

    ReverbFilterPoint highPassAt (int step)
    {
        // Step 0 would make the index wrap round to a huge value. It returns an inactive point at
        // 38 Hz, the low end of the range refreshFromEngine uses. Step 1 gives 50 Hz and step 8
        // gives 8100 Hz.
        if (step <= 0)
            return { 38.0f, true, false };

        return { filterLadder[(size_t) (step - 1)], true, true };
    }

    /** The filter knobs show their values in labels of the panel, so their dials fill them. */
    void fillWithDial (KnobComponent& knob)
    {
        knob.getSlider().setBounds (knob.getLocalBounds());
    }
}

//==================================================================================================
ReverbPanel::ReverbPanel (SpringReverb& springReverb)
    : PresetPanel (presetFormat()), FrameTimer (this), reverb (springReverb)
{
    // The build functions create the knobs held by pointer, so they must run before the list below
    // collects those pointers.
    buildTankKnobs();
    buildButtons();
    buildOutputFilter();
    buildPresetControls ("Browse and select a built-in reverb preset.");

    for (auto* c : std::initializer_list<juce::Component*> {
             &reverbButton, decayKnob.get(), toneKnob.get(), mixKnob.get(), widthKnob.get(), boingKnob.get(),
             dwellKnob.get(), &lowButton, &midButton, &highButton, &crashButton, filterKnob.get(), qKnob.get(),
             &stepButton, &morphButton, &lowPassButton, &highPassButton, &outputFilterLabel, &qLabel,
             &filterValueLabel, &qValueLabel, &send1Indicator, &send2Indicator, &meter,
             &presetButton, &saveButton, &loadButton, &initButton, &previousArrow, &nextArrow })
        addAndMakeVisible (c);

    startTimer (66);

    // Puts the engine in the state the freshly built controls show: reverb on, filter open,
    // default Q. The knob's step grid is set here too, since the knob was built without one.
    reverb.enabled.store (true);
    reverb.outputFilter.setEnabled (false);
    reverb.outputFilter.setResonance ((float) defaultQ);
    updateFilterKnobStep();

    // The panel starts on row 1, counted from 0. Storing the index as well lets the arrows step on
    // from that row.
    applyFactoryPreset (1);
    setKnobsFromPreset (1);
    currentPresetIndex = 1;
}

ReverbPanel::~ReverbPanel()
{
    // Stopped while the members are still whole, because timerCallback reads the indicators, the
    // meter and levelSource.
    stopTimer();
}

void ReverbPanel::buildTankKnobs()
{
    using PanelKnobs::makeDotsKnob;
    using PanelKnobs::valueOr;

    decayKnob = makeDotsKnob ("DECAY", 0.0, 1.0, 0.75, {}, "Decay - how long the tank rings, from a short splash to a long wash.");
    toneKnob = makeDotsKnob ("TONE", 0.0, 1.0, 0.7, {}, "Tone - low is the dark, gooey valve tank; high is a brighter modern spring.");
    mixKnob = makeDotsKnob ("MIX", 0.0, 1.0, 0.45, {}, "Mix - the wet return level from the spring tank.");
    widthKnob = makeDotsKnob ("WIDTH", 0.0, 1.0, 0.9, {}, "Stereo width of the reverb tail - low = narrow/mono, high = wide.");
    // Starts from the engine's own dispersion, and its travel ends at 0.9 rather than 1.
    boingKnob = makeDotsKnob ("BOING", 0.0, 0.9, reverb.getDispersion(), {},
                              "Spring dispersion - the metallic chirp / 'boing' of the Orvald spring tank");
    dwellKnob = makeDotsKnob ("DWELL", 0.0, 1.0, 0.35, {}, "Drive into the tank - clean through to filthy. The dub knob.");

    // Scales the 0..0.9 travel to a read-out of 0..1: a value of 0.62 reads 0.69 and the top reads
    // 1.00. The engine still gets the unscaled value.
    boingKnob->setValueFormatter ([] (double v) { return juce::String (v / 0.9, 2); });

    decayKnob->getSlider().onValueChange = [this]
    {
        reverb.setRoomSize ((float) valueOr (*decayKnob, 0.75));
        decayKnob->updateValueLabel();
    };
    toneKnob->getSlider().onValueChange = [this]
    {
        // Tone is damping turned round, so a knob at 0.7 sets a damping of 0.3. refreshFromEngine
        // applies the same inversion on the way back, and the two must stay matched.
        reverb.setDamping (1.0f - (float) valueOr (*toneKnob, 0.7));
        toneKnob->updateValueLabel();
    };
    mixKnob->getSlider().onValueChange = [this]
    {
        reverb.setWetLevel ((float) valueOr (*mixKnob, 0.45));
        mixKnob->updateValueLabel();
    };
    widthKnob->getSlider().onValueChange = [this]
    {
        reverb.setWidth ((float) valueOr (*widthKnob, 0.9));
        widthKnob->updateValueLabel();
    };
    boingKnob->getSlider().onValueChange = [this]
    {
        reverb.setDispersion ((float) valueOr (*boingKnob, 0.62));
        boingKnob->updateValueLabel();
    };
    dwellKnob->getSlider().onValueChange = [this]
    {
        // Dwell is stored directly instead of through a setter, so the range is enforced here.
        reverb.dwell.store (juce::jlimit (0.0f, 1.0f, (float) valueOr (*dwellKnob, 0.35)));
        dwellKnob->updateValueLabel();
    };
}

void ReverbPanel::buildButtons()
{
    for (auto* b : { &reverbButton, &lowButton, &midButton, &highButton, &crashButton })
        b->setTriggeredOnMouseDown (true);

    // These buttons flip their own state before onClick runs, so the handlers read the new state.
    // CRASH is left out because it is a momentary strike with no state to keep.
    for (auto* b : { &reverbButton, &lowButton, &midButton, &highButton, &stepButton })
        b->setClickingTogglesState (true);

    reverbButton.setComponentID ("reverb_on");
    reverbButton.setToggleState (true, juce::dontSendNotification);
    reverbButton.setTooltip ("Enable/disable the spring reverb effect");
    reverbButton.onClick = [this]
    {
        reverb.enabled.store (reverbButton.getToggleState());
        setPanelAlphaFromEngine();
    };

    lowButton.setTooltip ("Send the LOW crossover band into the reverb.");
    midButton.setTooltip ("Send the MID crossover band into the reverb.");
    highButton.setTooltip ("Send the HIGH crossover band into the reverb.");
    // Sets only the look of the buttons; without a notification the band handler below does not
    // run.
    midButton.setToggleState (true, juce::dontSendNotification);
    highButton.setToggleState (true, juce::dontSendNotification);

    // One handler serves all three buttons by storing all three flags, whichever was clicked. The
    // flags must be stored before updateBandFilters is called, so that it finds the new selection.
    for (auto* b : { &lowButton, &midButton, &highButton })
        b->onClick = [this]
        {
            reverb.bandLow.store (lowButton.getToggleState());
            reverb.bandMid.store (midButton.getToggleState());
            reverb.bandTop.store (highButton.getToggleState());
            reverb.updateBandFilters();
        };

    crashButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffcf4418));
    crashButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffcf6418));
    crashButton.getProperties().set ("midiParam", "reverb_crash");
    crashButton.setTooltip ("Strike the tank - the dub reverb crash.");
    crashButton.onClick = [this] { reverb.crash (1.0f); };

    // Clicking must not flip the indicators, whose state mirrors the engine's send flags.
    for (auto* indicator : { &send1Indicator, &send2Indicator })
        indicator->setClickingTogglesState (false);
}

void ReverbPanel::buildOutputFilter()
{
    // The travel is centred on 0, where the filter is open. In the morph mapping the left half is
    // low-pass and the right half high-pass.
    filterKnob = std::make_unique<KnobComponent> ("", -1.0, 1.0, 0.0, juce::String());
    filterKnob->setDotsStyle();
    filterKnob->getSlider().setTooltip ("Output filter frequency - sweeps the reverb tone filter (low-pass on the left, "
                                        "high-pass on the right in MORPH mode).");
    filterKnob->getSlider().onValueChange = [this] { applyOutputFilter(); };

    qKnob = std::make_unique<KnobComponent> ("", 0.1, 10.0, defaultQ, juce::String());
    qKnob->setDotsStyle();
    // Puts 1.5 at the middle of the travel, so the range 0.1 to 1.5 gets half the dial. On a
    // linear scale the middle would be 5.05 and the low values would be crowded together.
    qKnob->getSlider().setSkewFactorFromMidPoint (1.5);
    qKnob->getSlider().setValue (defaultQ, juce::dontSendNotification);
    qKnob->getSlider().setTooltip ("Output filter Q: 0.1=flat, 0.707=Butterworth, 10=resonant");
    qKnob->getSlider().onValueChange = [this]
    {
        const auto q = juce::jlimit (0.1, 10.0, PanelKnobs::valueOr (*qKnob, defaultQ));
        reverb.outputFilter.setResonance ((float) q);
        qValueLabel.setText (juce::String (q, 2), juce::dontSendNotification);
    };

    for (auto* knob : { filterKnob.get(), qKnob.get() })
    {
        knob->titleLabel.setVisible (false);
        knob->valueLabel.setVisible (false);
    }

    stepButton.setToggleState (true, juce::dontSendNotification);
    stepButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff6ed080));
    stepButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0a140a));
    stepButton.setTooltip ("Stepped filter - jump between fixed filter points instead of a smooth sweep.");
    stepButton.onClick = [this]
    {
        stepMode = stepButton.getToggleState();
        reverb.outputFilter.stepped.store (stepMode);
        // A new grid can move the knob to its nearest step without a notification: 0.30 becomes
        // 0.25 on the 0.125 grid. The filter is therefore applied again afterwards, from the
        // position the knob now has.
        updateFilterKnobStep();
        applyOutputFilter();
    };

    morphButton.setToggleState (true, juce::dontSendNotification);

    outputFilterLabel.setText ("OUTPUT FILTER", juce::dontSendNotification);
    outputFilterLabel.setFont (juce::Font (uiTypefaceName(), 10.0f, juce::Font::bold));
    outputFilterLabel.setColour (juce::Label::textColourId, ThemePalette::text.withAlpha ((juce::uint8) 0xd9));
    outputFilterLabel.setJustificationType (juce::Justification::centred);

    qLabel.setText ("Q", juce::dontSendNotification);
    qLabel.setFont (juce::Font (uiTypefaceName(), 10.0f, juce::Font::bold));
    qLabel.setColour (juce::Label::textColourId, ThemePalette::text);
    qLabel.setJustificationType (juce::Justification::centred);

    for (auto* label : { &filterValueLabel, &qValueLabel })
    {
        label->setComponentID ("valueLabel");
        label->setFont (juce::Font (10.0f));
        label->setColour (juce::Label::textColourId, readoutColour);
        label->setJustificationType (juce::Justification::centred);
    }

    filterValueLabel.setText ("OPEN", juce::dontSendNotification);
    // The default Q of 0.707 as the Q handler would write it with two decimals. The knob's value
    // was set silently, so nothing has filled in this label yet.
    qValueLabel.setText ("0.71", juce::dontSendNotification);
}

void ReverbPanel::setPanelAlphaFromEngine()
{
    // Reads the engine rather than the button, so the same call serves a click and a refresh.
    // Fading does not disable the controls, and the reverb can still be switched back on.
    setAlpha (reverb.enabled.load() ? 1.0f : 0.4f);
}

//==================================================================================================
ReverbFilterPoint ReverbPanel::steppedFilterPoint (double x, FilterMode mode)
{
    // A NaN would pass through the limits below and reach a conversion to int, which has no
    // defined result for it. Such a position counts as the centre.
    if (! std::isfinite (x))
        x = 0.0;

    switch (mode)
    {
        case FilterMode::lowPass:
            // Uses the whole travel for one filter type: x = 1 is step 0, x = 0 is step 4 (2200
            // Hz) and x = -1 is step 8 (50 Hz).
            return lowPassAt (ladderStep (8.0 * juce::jlimit (0.0, 1.0, (1.0 - x) / 2.0)));

        case FilterMode::highPass:
            // Runs the opposite way to the low-pass: x = -1 is step 0, x = 0 is step 4 (1030 Hz)
            // and x = 1 is step 8 (8100 Hz).
            return highPassAt (ladderStep (8.0 * juce::jlimit (0.0, 1.0, (x + 1.0) / 2.0)));

        case FilterMode::morph:
            break;
    }

    // A small zone round the centre is open at once. Rounding widens it in effect: x = 0.0625
    // gives 0.5, which goes to step 0 and is inactive too, while x = 0.07 gives step 1, a 50 Hz
    // high-pass.
    if (std::abs (x) < 0.03)
        return {};

    // Each half has all 8 steps to itself, so x = -0.5 gives step 4, a low-pass at 2200 Hz.
    if (x < 0.0)
        return lowPassAt (ladderStep (-8.0 * x));

    return highPassAt (ladderStep (8.0 * x));
}

juce::String ReverbPanel::formatFilterValue (const ReverbFilterPoint& point)
{
    if (! point.active)
        return "OPEN";

    // From 1000 Hz up the value is shown in thousands with one decimal, so 8100 reads "8.1k" and
    // 1030 reads "1.0k". Below that the fraction is dropped, not rounded: 999.6 reads "999 Hz".
    const auto frequency = point.cutoff >= 1000.0f ? juce::String (point.cutoff / 1000.0f, 1) + "k"
                                                   : juce::String ((int) point.cutoff) + " Hz";
    return frequency + (point.highPass ? " HP" : " LP");
}

void ReverbPanel::applyOutputFilter()
{
    const auto point = steppedFilterPoint (filterKnob->getSlider().getValue());
    auto& filter = reverb.outputFilter;

    // The type and cutoff are set before the filter is enabled, so it does not start on old
    // settings. An inactive point only switches it off and leaves its cutoff as it was.
    if (point.active)
    {
        filter.setHighPass (point.highPass);
        filter.stepped.store (true);
        filter.setCutoff (point.cutoff);
        filter.setEnabled (true);
    }
    else
    {
        filter.setEnabled (false);
    }

    filterValueLabel.setText (formatFilterValue (point), juce::dontSendNotification);
}

void ReverbPanel::updateFilterKnobStep()
{
    // An interval of 0 makes the knob continuous. The grids match the ladder: morph needs 8 steps
    // on each side of the centre, 2 / 0.125 = 16 in all, while a single filter type spreads 8
    // steps over the whole travel, 2 / 0.25 = 8.
    const auto interval = ! stepMode ? 0.0 : (filterMode == FilterMode::morph ? 0.125 : 0.25);
    filterKnob->getSlider().setRange (-1.0, 1.0, interval);
}

void ReverbPanel::setFilterMode (FilterMode mode)
{
    // Changes only the panel: the mode, the three buttons and the knob's grid. The buttons are set
    // without notification and the engine's filter is not touched. The mode must be stored before
    // updateFilterKnobStep, which reads it.
    filterMode = mode;
    morphMode = mode == FilterMode::morph;
    morphButton.setToggleState (mode == FilterMode::morph, juce::dontSendNotification);
    lowPassButton.setToggleState (mode == FilterMode::lowPass, juce::dontSendNotification);
    highPassButton.setToggleState (mode == FilterMode::highPass, juce::dontSendNotification);
    updateFilterKnobStep();
}

//==================================================================================================
void ReverbPanel::setTankKnobs (double decay, double tone, double mix, double width, double boing, double dwell)
{
    // Takes knob values, not engine values: the caller has already turned damping into tone.
    PanelKnobs::setSilently (*decayKnob, decay);
    PanelKnobs::setSilently (*toneKnob, tone);
    PanelKnobs::setSilently (*mixKnob, mix);
    PanelKnobs::setSilently (*widthKnob, width);
    PanelKnobs::setSilently (*boingKnob, boing);
    PanelKnobs::setSilently (*dwellKnob, dwell);
}

void ReverbPanel::refreshFromEngine()
{
    setTankKnobs (reverb.getRoomSize(), 1.0f - reverb.getDamping(), reverb.wetLevel.load(), reverb.getWidth(),
                  reverb.getDispersion(), reverb.dwell.load());

    send1Indicator.setToggleState (reverb.send1.load(), juce::dontSendNotification);
    send2Indicator.setToggleState (reverb.send2.load(), juce::dontSendNotification);
    lowButton.setToggleState (reverb.bandLow.load(), juce::dontSendNotification);
    midButton.setToggleState (reverb.bandMid.load(), juce::dontSendNotification);
    highButton.setToggleState (reverb.bandTop.load(), juce::dontSendNotification);
    reverbButton.setToggleState (reverb.enabled.load(), juce::dontSendNotification);
    setPanelAlphaFromEngine();

    auto& filter = reverb.outputFilter;
    const auto q = filter.getResonance();
    // Set without notification, otherwise the knob's handler would write the value straight back
    // to the engine.
    qKnob->getSlider().setValue (q, juce::dontSendNotification);
    qValueLabel.setText (juce::String (q, 2), juce::dontSendNotification);

    if (filter.isEnabled())
    {
        // The knob goes where the cutoff lies on its continuous travel, but the engine keeps the
        // cutoff it has: the label shows that cutoff, so a refresh never moves the filter.
        const auto cutoff = juce::jlimit (38.0f, 20000.0f, filter.getCutoff());
        const auto highPass = filter.isHighPass();
        // Inverts an exponential sweep between 38 Hz and 20 kHz; 526.3157... is 20000 / 38 and
        // 0.0019 is 38 / 20000. A high-pass at 1030 Hz lands at about 0.05 and a low-pass at 2200
        // Hz at about 0.30. Both types have about 872 Hz at the centre.
        const auto x = highPass ? 2.0 * std::log (cutoff / 38.0) / std::log (526.3157894736842) - 1.0
                                : 1.0 - 2.0 * std::log (cutoff / 20000.0) / std::log (0.0019);

        // Comes before setValue because the mode decides the grid the slider snaps to. In step
        // mode a position of 0.30 then shows as 0.25, while the label keeps the real cutoff.
        setFilterMode (highPass ? FilterMode::highPass : FilterMode::lowPass);
        filterKnob->getSlider().setValue (juce::jlimit (-1.0, 1.0, x), juce::dontSendNotification);
        filterValueLabel.setText (formatFilterValue ({ cutoff, highPass, true }), juce::dontSendNotification);
    }
    else
    {
        // With the filter off there is no type to show, so the knob rests at the morph centre,
        // which means open.
        setFilterMode (FilterMode::morph);
        filterKnob->getSlider().setValue (0.0, juce::dontSendNotification);
        filterValueLabel.setText ("OPEN", juce::dontSendNotification);
    }

    repaint();
}

juce::Component* ReverbPanel::findControlForParameter (const juce::String& suffix)
{
    // The suffixes follow the engine's terms, not the captions: "room" is DECAY, "disp" is BOING,
    // and "damp" is TONE, which runs opposite to damping. The match is case-sensitive, and an
    // unknown suffix gives nullptr, which callers must expect.
    if (suffix == "mix")        return mixKnob.get();
    if (suffix == "room")       return decayKnob.get();
    if (suffix == "damp")       return toneKnob.get();
    if (suffix == "width")      return widthKnob.get();
    if (suffix == "disp")       return boingKnob.get();
    if (suffix == "filt")       return filterKnob.get();
    if (suffix == "filtq")      return qKnob.get();
    if (suffix == "band_low")   return &lowButton;
    if (suffix == "band_mid")   return &midButton;
    if (suffix == "band_top")   return &highButton;
    if (suffix == "filt_step")  return &stepButton;
    if (suffix == "dwell")      return dwellKnob.get();
    if (suffix == "crash")      return &crashButton;
    return nullptr;
}

juce::String ReverbPanel::summaryText() const
{
    // The bullet is made from its code point because a juce::String built from a plain char
    // literal expects ASCII.
    const juce::String separator ("  " + juce::String::charToString ((juce::juce_wchar) 0x2022) + "  ");
    // Read from the engine, so the text is right even when the knobs have not been refreshed. The
    // casts drop the fraction, so 0.456 shows as 45%. DAMP is the engine's damping: a TONE of 0.7
    // appears here as about 30%.
    return "DECAY " + juce::String ((int) (reverb.getRoomSize() * 100.0f)) + "%" + separator
         + "DAMP " + juce::String ((int) (reverb.getDamping() * 100.0f)) + "%" + separator
         + "WET " + juce::String ((int) (reverb.wetLevel.load() * 100.0f)) + "%";
}

//==================================================================================================
void ReverbPanel::timerCallback()
{
    // The indicators are updated first because ownPicture reads their toggle states.
    send1Indicator.setToggleState (reverb.send1.load(), juce::dontSendNotification);
    send2Indicator.setToggleState (reverb.send2.load(), juce::dontSendNotification);

    // Calling an empty std::function would throw, so a panel without a source counts as silent.
    // The single level feeds both sides of the meter.
    const auto level = levelSource ? levelSource() : 0.0f;
    meter.setLevels (level, level);

    if (ownPicture().replaces (shownPicture))
        repaint();
}

EffectPanelDrawing::OwnPicture ReverbPanel::ownPicture() const
{
    // The summary is passed as a function, not as finished text, so it need not be built for a
    // picture that does not use it.
    return EffectPanelDrawing::OwnPicture::of (expanded, send1Indicator.getToggleState() || send2Indicator.getToggleState(),
                                               levelSource ? levelSource() : 0.0f, [this] { return summaryText(); });
}

void ReverbPanel::mouseDown (const juce::MouseEvent& e)
{
    handleExpandTogglePress (*this, e, expanded, onLayoutChanged);
}

void ReverbPanel::paint (juce::Graphics& g)
{
    if (getWidth() <= 3 || getHeight() <= 3)
        return;

    PanelFrameStyle style;
    style.expanded = expanded;
    style.accentBright = send1Indicator.getToggleState() || send2Indicator.getToggleState();
    style.accentColour = ThemePalette::accent;
    style.showAccent = true;
    drawPanelFrame (g, *this, style);
    drawExpandToggle (g, *this, style);

    if (! expanded)
    {
        EffectPanelDrawing::drawLevelStrip (g, getWidth(), getHeight(), levelSource ? levelSource() : 0.0f);
        // Starts to the right of the reverb button, which ends at 86 at most, and stops 30 px
        // before the right edge, where the expand toggle sits.
        EffectPanelDrawing::drawSummary (g, summaryText(), { 110, 0, getWidth() - 140, getHeight() });
        return;
    }

    if (meter.getWidth() > 4 && meter.getHeight() > 8)
        EffectPanelDrawing::drawOutputCaption (g, outputCaptionArea, juce::Colour (0xff999999));

    if (dividerArea.getHeight() > 0)
    {
        // The colour has zero alpha at both ends and is about 30% opaque in the middle, so the
        // divider fades out towards its top and bottom.
        const juce::Colour line (0x00f0e6d0);
        juce::ColourGradient fill (line, 0.0f, (float) dividerArea.getY(), line, 0.0f, (float) dividerArea.getBottom(), false);
        fill.addColour (0.5, line.withAlpha ((juce::uint8) 0x4c));
        g.setGradientFill (fill);
        g.fillRect (dividerArea);
    }

    // Child components are painted after their parent, so these slots lie behind the label text.
    for (auto* label : { &filterValueLabel, &qValueLabel })
        if (label->getWidth() > 0)
            drawRecessedSlot (g, label->getBounds().toFloat(), 0.08f * (float) label->getWidth(), 1.5f);

    if (lowButton.getWidth() > 0)
        EffectPanelDrawing::drawInputFilterCaption (g, { lowButton.getX() - 4 - 88, lowButton.getY(), 88, lowButton.getHeight() });
}

//==================================================================================================
void ReverbPanel::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (w < 20 || h < 20)
        return;

    // Children that are not placed again below keep empty bounds and do not show. This is how
    // collapsing hides the expanded controls, and it also makes the size checks in paint fail for
    // them.
    for (auto* c : getChildren())
        c->setBounds ({});

    outputCaptionArea = dividerArea = {};

    const auto toggleWidth = juce::jmin (80, w - 40);
    const auto rowHeight = juce::jmin (24, h - 14);
    reverbButton.setBounds (6, 7, toggleWidth, rowHeight);

    if (! expanded)
        return;

    layOutPresetRow (6 + toggleWidth + 10, rowHeight);
    layOutExpanded();
}

void ReverbPanel::layOutExpanded()
{
    const auto w = getWidth(), h = getHeight();

    const auto bandLeft = (w - 202) / 2;
    lowButton.setBounds (bandLeft + 6, 36, 38, 18);
    midButton.setBounds (bandLeft + 46, 36, 38, 18);
    highButton.setBounds (bandLeft + 86, 36, 38, 18);
    crashButton.setBounds (bandLeft + 136, 36, 58, 18);

    constexpr int top = 64;
    // Seven equal columns, six for the tank knobs and one for the filter, with 124 px left for the
    // Q group and the meter. A width of 600 gives (600 - 124) / 7 = 68.
    const auto column = (w - 124) / 7;
    // The knob's 32 px of extra height and the 64 px above it add up to 96, so h - 98 leaves 2 px
    // at the bottom. With w = 600 and h = 200 the choice is between 102, 56 and 66, and 56 wins.
    const auto size = juce::jmax (20, juce::jmin (h - 98, column - 12, 66));

    int i = 0;
    for (auto* knob : { decayKnob.get(), toneKnob.get(), mixKnob.get(), widthKnob.get(), boingKnob.get(), dwellKnob.get() })
    {
        knob->setBounds (6 + i * column + (column - size) / 2, top, size, size + 32);
        ++i;
    }

    const auto filterColumnX = 6 * column + 6;
    outputFilterLabel.setBounds (6 * column - 9, 35, column + 70, 20);

    const auto stepWidth = captionButtonWidth ("STEP", 20) + 16;
    stepButton.setBounds (filterColumnX + (column - stepWidth) / 2, 61, stepWidth, 20);

    const auto dial = juce::jmax (20, juce::jmin (size - 7, column - 4));
    // When size - 7 sets the dial, its lower edge falls at top + size + 15, 2 px above the
    // read-out.
    filterKnob->setBounds (filterColumnX + (column - dial) / 2, top + (size - dial - 7) / 2 + 22, dial, dial);
    // The Q read-out starts inside the column's right part: the filter read-out ends 4 px before
    // it, and on narrow panels, where that would leave no room for "8.1k HP", the Q group moves right.
    const auto filterReadoutWidth = juce::jmax (40, juce::jmin (column, 7 * column - 12 - 4 - filterColumnX));
    // With a column of 68 the filter read-out is 46 px wide and the Q group stays at 464. With a
    // column of 40 the read-out is held at 40 px, and the Q group moves from 268 to 246 + 40 + 4 =
    // 290.
    const auto qReadoutX = juce::jmax (7 * column - 12, filterColumnX + filterReadoutWidth + 4);
    filterValueLabel.setBounds (filterColumnX, top + size + 17, filterReadoutWidth, 15);

    qKnob->setBounds (qReadoutX + 6, top + size - 15, 28, 28);
    qLabel.setBounds (qReadoutX, top + size - 35, 40, 20);
    qValueLabel.setBounds (qReadoutX, top + size + 17, 40, 15);

    // Must follow the setBounds calls above, because it copies each knob's current size to its
    // slider.
    fillWithDial (*filterKnob);
    fillWithDial (*qKnob);

    outputCaptionArea = { w - 72, top, 52, 14 };
    // The 14 px caption and the height of size + 18 make the meter end level with the knobs and
    // the divider, at top + size + 32.
    meter.setBounds (w - 72, top + 14, 52, size + 18);
    meter.segmentSize = 5.0f;

    dividerArea = { 6 * column + 3, top, 1, size + 32 };
}
