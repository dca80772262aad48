/*
 * Runs the control surface of a four-band crossover: a fader, kill, solo, meter and range label
 * for each band when expanded, and only a row of kill buttons when collapsed. A user's change goes
 * to the processor at once, while a 33 ms timer copies levels, kills and solos back, so changes
 * made elsewhere show up. Gains and split texts are not polled; after another writer changes them,
 * refreshFromProcessor has to be called. With linkAdjacent set, a kill or solo click also acts on
 * the neighbouring band of its pair.
 */
#include "panels/mixer/CrossoverPanel.h"
#include "persistence/XmlValues.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"

#include <cmath>

namespace
{
    constexpr float minimumGainDb = -24.0f;
    constexpr float lowestSplitHz = 20.0f;
    constexpr float highestSplitHz = 20000.0f;

    struct BandInfo
    {
        const char* name;
        juce::uint32 colour, textColour;
        // Shown until updateRangeLabels replaces it with text made from the processor's split
        // points.
        const char* initialRange;
    };

    const BandInfo bandTable[] {
        { "SUB",  0xffbc3721, 0xffe04630, "20-90 Hz" },
        { "BASS", 0xffefa403, 0xffefa403, "90-200 Hz" },
        { "MID",  0xff409440, 0xff50a850, "200-4.5k" },
        { "HIGH", 0xff2c6ba4, 0xff3c7fb8, "4.5k-20k" },
    };

    // Flipping the lowest bit pairs 0 with 1 and 2 with 3, and the partner's partner is the band
    // itself.
    int partnerOf (int band) { return band ^ 1; }

    juce::Font monospaced (float height, bool bold)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
    }

    /** "90", "4.5k", "20k". */
    juce::String edgeText (float hz)
    {
        // From 10 kHz up the fraction is cut, not rounded: 12700 gives "12k", while 4500 gives
        // "4.5k" below.
        if (hz >= 10000.0f) return juce::String ((int) (hz / 1000.0f)) + "k";
        if (hz >= 1000.0f)  return juce::String (hz / 1000.0f, 1) + "k";
        return juce::String ((int) hz);
    }

    juce::String gainText (double db)
    {
        return juce::String (db, 1) + " dB";
    }

    void setToggleQuietly (juce::Button& button, bool on)
    {
        // Without a notification onClick does not run, so code that mirrors a state cannot set off
        // killClicked or soloClicked.
        if (button.getToggleState() != on)
            button.setToggleState (on, juce::dontSendNotification);
    }
}

// These three accept any index and use the nearest band: -1 reads SUB and 9 reads HIGH.
juce::Colour CrossoverPanel::bandColour (int band)     { return juce::Colour (bandTable[juce::jlimit (0, 3, band)].colour); }
juce::Colour CrossoverPanel::bandTextColour (int band) { return juce::Colour (bandTable[juce::jlimit (0, 3, band)].textColour); }
juce::String CrossoverPanel::bandName (int band)       { return bandTable[juce::jlimit (0, 3, band)].name; }

//==================================================================================================
CrossoverPanel::CrossoverPanel (CrossoverProcessor& crossover)
    : FrameTimer (this), processor (crossover)
{
    for (int b = 0; b < numBands; ++b)
        buildStrip (b);

    for (auto& meter : meters)
        addAndMakeVisible (meter);

    for (int b = 0; b < numBands; ++b)
    {
        auto kill = std::make_unique<juce::TextButton>();
        kill->setClickingTogglesState (true);
        kill->setComponentID ("xoverCollapsedKill");
        // The same id as the component ID of the strip's kill button, so both buttons name one
        // parameter.
        kill->getProperties().set ("midiParam", "xover_kill_" + juce::String (b));
        // The band is captured by value because the loop variable is gone by the time of a click.
        // The flag tells killClicked which of the two buttons to read.
        kill->onClick = [this, b] { killClicked (b, true); };
        addAndMakeVisible (*kill);
        collapsedKills[(size_t) b] = std::move (kill);
    }

    settingsButton.setTriggeredOnMouseDown (true);
    settingsButton.setTooltip ("Crossover settings: band frequencies and filter mode.");
    settingsButton.setColour (juce::TextButton::buttonColourId, ThemePalette::border);
    settingsButton.setColour (juce::TextButton::textColourOffId, ThemePalette::text);
    settingsButton.onClick = [this] { showSettingsDialog(); };
    addAndMakeVisible (settingsButton);

    for (int i = 0; i < numSplits; ++i)
        buildSplitLabel (i);

    // The panel has no switch for the crossover as a whole: it is always in the signal path.
    processor.enabled.exchange (true);

    // Started last, since timerCallback dereferences the strip and collapsed kill buttons built
    // above.
    startTimer (33);
}

CrossoverPanel::~CrossoverPanel()
{
    // No tick may arrive once the controls that timerCallback uses are being destroyed.
    stopTimer();

    if (settingsCallOut != nullptr)
        settingsCallOut->dismiss();
}

void CrossoverPanel::buildStrip (int b)
{
    auto& strip = strips[(size_t) b];
    const auto index = juce::String (b);
    const auto name = bandName (b);

    strip.fader = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // An interval of 0 leaves the fader continuous, without steps.
    strip.fader->setRange (minimumGainDb, 0.0, 0.0);
    strip.fader->setValue (0.0, juce::dontSendNotification);
    strip.fader->setDoubleClickReturnValue (true, 0.0);
    strip.fader->setComponentID ("xoverFader");
    strip.fader->onValueChange = [this, b] { faderChanged (b); };

    strip.value = std::make_unique<juce::Label> ("gl" + index, "0.0 dB");
    strip.value->setComponentID ("valueLabel");
    strip.value->setJustificationType (juce::Justification::centred);
    strip.value->setFont (monospaced (9.5f, true));
    // Clicks on the read-out pass through to whatever lies beneath it.
    strip.value->setInterceptsMouseClicks (false, false);
    strip.value->setColour (juce::Label::textColourId, ThemePalette::text);
    strip.value->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);

    strip.kill = std::make_unique<juce::TextButton> ("KILL");
    // The button flips its own state before onClick runs, so killClicked and soloClicked read the
    // new state and must not invert it.
    strip.kill->setClickingTogglesState (true);
    strip.kill->setComponentID ("xover_kill_" + index);
    strip.kill->setTooltip ("Kill " + name + " band");
    strip.kill->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffcc2020));
    strip.kill->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff3a0000));
    strip.kill->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff886666));
    strip.kill->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffff5555));
    strip.kill->onClick = [this, b] { killClicked (b, false); };

    strip.solo = std::make_unique<juce::TextButton> ("SOLO");
    strip.solo->setClickingTogglesState (true);
    strip.solo->setComponentID ("xover_solo_" + index);
    strip.solo->setTooltip ("Solo " + name + " band");
    strip.solo->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffff9800));
    strip.solo->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff3a2800));
    strip.solo->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff886620));
    strip.solo->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffff9800));
    strip.solo->onClick = [this, b] { soloClicked (b); };

    strip.name = std::make_unique<juce::Label> ("nm" + index, name);
    strip.name->setJustificationType (juce::Justification::centred);
    strip.name->setFont (juce::Font (uiTypefaceName(), 12.0f, juce::Font::bold));
    strip.name->setColour (juce::Label::textColourId, ThemePalette::text);

    strip.range = std::make_unique<juce::Label> ("fr" + index, bandTable[b].initialRange);
    strip.range->setJustificationType (juce::Justification::centredLeft);
    strip.range->setFont (monospaced (8.0f, false));
    strip.range->setColour (juce::Label::textColourId, ThemePalette::textdim);

    // The casts give the list one element type, as the pointers are to different classes.
    for (juce::Component* c : { (juce::Component*) strip.fader.get(), (juce::Component*) strip.kill.get(),
                                (juce::Component*) strip.solo.get(), (juce::Component*) strip.range.get(),
                                (juce::Component*) strip.name.get(), (juce::Component*) strip.value.get() })
        addAndMakeVisible (c);
}

void CrossoverPanel::buildSplitLabel (int split)
{
    auto label = std::make_unique<juce::Label> ("split" + juce::String (split));
    label->setJustificationType (juce::Justification::centred);
    // A single click opens the editor, and losing focus keeps the typed text, so clicking
    // elsewhere applies a split as well.
    label->setEditable (true, true, false);
    label->setFont (monospaced (11.0f, false));
    label->setColour (juce::Label::textColourId, ThemePalette::text);
    label->setColour (juce::Label::backgroundColourId, ThemePalette::bg);
    label->setColour (juce::Label::outlineColourId, ThemePalette::border);
    label->onTextChange = [this, split] { applySplitText (split); };
    addAndMakeVisible (*label);
    // Has to be in the array before showSplit, which looks the label up there.
    splitLabels[(size_t) split] = std::move (label);
    showSplit (split);
}

//==================================================================================================
void CrossoverPanel::faderChanged (int b)
{
    const auto value = strips[(size_t) b].fader->getValue();
    // Processor and read-out are updated before the callback, so a listener that reads either
    // finds the new gain.
    processor.bandGainDb[(size_t) b].exchange ((float) value);
    strips[(size_t) b].value->setText (gainText (value), juce::dontSendNotification);

    if (onBandGainChanged)
        onBandGainChanged (b);
}

// Brings the strip button, the collapsed button and the processor to one state for a single band.
// Turning a kill on drops the band's solo; turning it off does not bring the solo back.
void CrossoverPanel::setKill (int b, bool on)
{
    auto& strip = strips[(size_t) b];
    setToggleQuietly (*strip.kill, on);
    setToggleQuietly (*collapsedKills[(size_t) b], on);

    if (on)
    {
        setToggleQuietly (*strip.solo, false);
        // The solo is cleared before the kill is stored, so this call never leaves the processor
        // with both set, even briefly.
        processor.bandSolo[(size_t) b].exchange (false);
    }

    processor.bandKill[(size_t) b].exchange (on);
}

void CrossoverPanel::killClicked (int b, bool fromCollapsed)
{
    // Only the clicked button has flipped so far and its twin still shows the old state, so the
    // clicked one must be read.
    const auto on = fromCollapsed ? collapsedKills[(size_t) b]->getToggleState()
                                  : strips[(size_t) b].kill->getToggleState();
    setKill (b, on);

    // The partner takes the same state instead of toggling: killing band 2 leaves band 3 killed
    // even if it already was.
    if (linkAdjacent)
        setKill (partnerOf (b), on);

    repaint();
}

void CrossoverPanel::soloClicked (int b)
{
    const auto on = strips[(size_t) b].solo->getToggleState();

    // Applies only when a solo goes on; switching one off leaves the other bands as they are.
    if (on && exclusiveSolo)
    {
        setToggleQuietly (*strips[(size_t) b].kill, false);
        processor.bandKill[(size_t) b].exchange (false);

        for (int other = 0; other < numBands; ++other)
        {
            if (other == b)
                continue;

            setToggleQuietly (*strips[(size_t) other].solo, false);
            processor.bandSolo[(size_t) other].exchange (false);
        }
    }

    processor.bandSolo[(size_t) b].exchange (on);

    // Must follow the exclusive loop, which has just cleared the partner as well. With both
    // options on, soloing band 2 clears 0, 1 and 3, then sets 3 again, so the pair 2 and 3 plays.
    if (linkAdjacent)
    {
        const auto p = partnerOf (b);
        setToggleQuietly (*strips[(size_t) p].solo, on);

        // The partner's kill is lifted only when the solo goes on; ending the solo does not touch
        // it.
        if (on)
        {
            setToggleQuietly (*strips[(size_t) p].kill, false);
            processor.bandKill[(size_t) p].exchange (false);
        }

        processor.bandSolo[(size_t) p].exchange (on);
    }

    repaint();
}

//==================================================================================================
void CrossoverPanel::showSplit (int split)
{
    const auto hz = processor.getSplitFrequency (split);
    // Shows whole hertz with the fraction cut. No notification is sent, so onTextChange does not
    // run applySplitText again.
    splitLabels[(size_t) split]->setText (juce::String ((int) hz), juce::dontSendNotification);
}

void CrossoverPanel::applySplitText (int split)
{
    if (split < 0 || split >= numSplits)
        return;

    auto& label = *splitLabels[(size_t) split];
    const auto typed = XmlValues::leadingNumber (label.getText());

    // "nan" and "inf" read as numbers, and NaN would pass the clamp into the filters.
    if (! std::isfinite (typed))
    {
        // Puts the processor's current frequency back in place of the rejected text; the processor
        // and the callback are left alone.
        showSplit (split);
        return;
    }

    // Limited while still a double, so a huge number is in range before it is narrowed: 5 becomes
    // 20 and 30000 becomes 20000.
    const auto hz = (float) juce::jlimit ((double) lowestSplitHz, (double) highestSplitHz, typed);
    // The label drops the fraction but the processor keeps it: 90.7 shows as 90 and is set as
    // 90.7.
    label.setText (juce::String ((int) hz), juce::dontSendNotification);
    processor.setSplitFrequency (split, hz);

    if (onSplitFrequencyChanged)
        onSplitFrequencyChanged (split, hz);
}

juce::String CrossoverPanel::rangeText (int band) const
{
    const auto split = [this] (int i) { return processor.getSplitFrequency (i); };
    // Five edges bound four bands, band b lying between edges b and b + 1. Splits at 90, 200 and
    // 4500 make band 2 read "200 - 4.5k Hz". The limited index keeps b + 1 inside the array.
    const float edges[] { lowestSplitHz, split (0), split (1), split (2), highestSplitHz };
    const auto b = juce::jlimit (0, numBands - 1, band);
    return edgeText (edges[b]) + " - " + edgeText (edges[b + 1]) + " Hz";
}

void CrossoverPanel::updateRangeLabels (bool onlyShown)
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& label = *strips[(size_t) b].range;

        // The collapsed layout gives these labels zero width, which serves as the hidden test
        // here; refreshFromProcessor passes false to update them anyway.
        if (onlyShown && label.getWidth() <= 0)
            continue;

        const auto text = rangeText (b);

        // Called on each timer tick, so an unchanged text is left alone.
        if (label.getText() != text)
            label.setText (text, juce::dontSendNotification);
    }
}

//==================================================================================================
void CrossoverPanel::refreshFromProcessor()
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& strip = strips[(size_t) b];
        const auto gain = processor.bandGainDb[(size_t) b].load();
        // Sent without notification, or faderChanged would write the gain back and call
        // onBandGainChanged.
        strip.fader->setValue (gain, juce::dontSendNotification);
        strip.value->setText (gainText (gain), juce::dontSendNotification);
        strip.kill->setToggleState (processor.bandKill[(size_t) b].load(), juce::dontSendNotification);
        strip.solo->setToggleState (processor.bandSolo[(size_t) b].load(), juce::dontSendNotification);
    }

    // A session, a reset or a mapping may have moved the split points behind the panel.
    for (int i = 0; i < numSplits; ++i)
        showSplit (i);

    updateRangeLabels (false);
    repaint();
}

float CrossoverPanel::getBandGainNormalised (int band) const
{
    if (band < 0 || band >= numBands)
        return 0.0f;

    // Maps -24 dB to 0, -12 dB to 0.5 and 0 dB to 1. It reads the fader, so a gain changed
    // directly in the processor counts only after refreshFromProcessor.
    return juce::jlimit (0.0f, 1.0f, (float) (strips[(size_t) band].fader->getValue() + 24.0) / 24.0f);
}

void CrossoverPanel::setBandGainNormalised (int band, float value)
{
    if (band < 0 || band >= numBands)
        return;

    // A NaN from a mapping counts as the bottom of the fader rather than reaching the processor.
    const auto x = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
    // The inverse mapping: 0.75 gives -6 dB. The synchronous notification runs faderChanged before
    // this returns, and that is what writes the processor; a value equal to the current one
    // notifies nobody.
    strips[(size_t) band].fader->setValue (x * 24.0 - 24.0, juce::sendNotificationSync);
}

//==================================================================================================
void CrossoverPanel::timerCallback()
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& strip = strips[(size_t) b];
        auto& meter = meters[(size_t) b];
        // Also wakes a meter whose own timer has stopped at its floor.
        meter.setInputLevel (processor.bandLevel[(size_t) b].load());

        const auto kill = processor.bandKill[(size_t) b].load();
        const auto solo = processor.bandSolo[(size_t) b].load();
        // The processor's flags win here, so a button state that was not written to the processor
        // lasts only until the next tick.
        setToggleQuietly (*strip.kill, kill);
        setToggleQuietly (*collapsedKills[(size_t) b], kill);
        setToggleQuietly (*strip.solo, solo);

        // The meter's own timer repaints it as its level moves; its kill and solo glow are ours.
        if (meter.killed != kill || meter.soloed != solo)
        {
            meter.killed = kill;
            meter.soloed = solo;
            meter.repaint();
        }
    }

    updateRangeLabels (true);

    if (! expanded)
    {
        // The last drawn state is kept for comparison, so the collapsed panel repaints only when
        // its picture differs.
        if (const auto picture = collapsedPicture(); ! (picture == shownCollapsed))
        {
            shownCollapsed = picture;
            repaint();
        }
    }
}

void CrossoverPanel::mouseDown (const juce::MouseEvent& e)
{
    handleExpandTogglePress (*this, e, expanded, onLayoutChanged);
}

//==================================================================================================
void CrossoverPanel::resized()
{
    // Below 20 px either way the children keep their previous bounds, which spares the layouts
    // such small sizes.
    if (getWidth() <= 19 || getHeight() <= 19)
        return;

    // Neither layout places the split labels, so they stay at zero size within the panel.
    for (auto& label : splitLabels)
        label->setBounds ({});

    if (expanded)
        layoutExpanded();
    else
        layoutCollapsed();
}

void CrossoverPanel::layoutExpanded()
{
    const auto w = getWidth(), h = getHeight();

    for (auto& kill : collapsedKills)
        kill->setBounds ({});

    settingsButton.setBounds (w - 100, 4, 64, 18);

    auto contentWidth = juce::jmax (w - 12, 0);
    // At 640 px wide, 628 less 28 leaves 600, so each band column is 150 px.
    contentWidth -= juce::jmin (contentWidth, 28);
    const auto cw = contentWidth / 4;
    const auto r = h >= 38 ? h - 37 : 0;
    // Kill takes about 60 percent of the button row. In a 150 px column it gets 76 px, then a 6 px
    // gap and 52 px for solo, together the 134 px that the meter and fader span.
    const auto k = (int) ((float) (cw - 22) * 0.6f);
    const auto faderTop = 68;
    // Ends 27 px above the buttons, leaving room for the meter at r - 15: a height of 200 gives r
    // = 163 and a fader of 68 px. In a low panel the minimum of 14 px takes over.
    const auto faderHeight = juce::jmax (r - 27 - faderTop, 14);

    for (int b = 0; b < numBands; ++b)
    {
        auto& strip = strips[(size_t) b];
        const auto x = 14 + b * cw;

        strip.name->setBounds (x, 36, cw - 16, 14);
        strip.name->setFont (juce::Font (uiTypefaceName(), 11.0f, juce::Font::bold).withExtraKerningFactor (0.05f));
        strip.name->setColour (juce::Label::textColourId, bandTextColour (b));

        strip.range->setBounds (x, 50, cw - 16, 13);
        strip.range->setJustificationType (juce::Justification::centred);
        strip.range->setFont (monospaced (10.0f, false));
        strip.range->setColour (juce::Label::textColourId, bandTextColour (b));

        strip.value->setBounds (x + cw - 64, 36, 46, 13);
        strip.kill->setBounds (x, r, k, 24);
        strip.solo->setBounds (x + k + 6, r, cw - k - 22, 24);
        meters[(size_t) b].setBounds (x, r - 15, cw - 16, 10);

        strip.fader->setBounds (x, faderTop, cw - 16, faderHeight);
        strip.fader->setColour (juce::Slider::thumbColourId, bandColour (b));
    }

    // The timer skipped these labels while they had no width, so their text may be old.
    updateRangeLabels (true);
}

void CrossoverPanel::layoutCollapsed()
{
    const auto w = getWidth(), h = getHeight();

    for (int b = 0; b < numBands; ++b)
    {
        auto& strip = strips[(size_t) b];

        for (juce::Component* c : { (juce::Component*) strip.fader.get(), (juce::Component*) strip.kill.get(),
                                    (juce::Component*) strip.solo.get(), (juce::Component*) strip.range.get(),
                                    (juce::Component*) strip.name.get(), (juce::Component*) strip.value.get(),
                                    (juce::Component*) &meters[(size_t) b] })
            c->setBounds ({});
    }

    settingsButton.setBounds ({});

    const auto titleArea = juce::jmin (w - 8, 120);
    const auto rest = w - 8 - titleArea;
    // At 500 px wide the title keeps 120, the remaining 372 lose 40, and each kill gets a pitch of
    // 83 px, 79 of them button.
    const auto pitch = (rest - juce::jmin (rest, 40)) / 4;

    for (int b = 0; b < numBands; ++b)
    {
        auto& kill = *collapsedKills[(size_t) b];
        kill.setBounds (titleArea + 4 + b * pitch, 4, pitch - 4, h - 8);
        // refreshFromProcessor sets only the strip's buttons, so the collapsed ones catch up here
        // without waiting for a tick.
        kill.setToggleState (strips[(size_t) b].kill->getToggleState(), juce::dontSendNotification);
    }
}
