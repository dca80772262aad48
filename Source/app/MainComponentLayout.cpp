#include "MainComponent.h"

#include "compact/CompactPlayerComponent.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/siren/SirenPanel.h"
#include "playlist/PlaylistPanel.h"

#include <cmath>

namespace
{
    constexpr int recTimeWidth = 52;
    constexpr int recTimeReserve = 55;
    constexpr int fixedHeaderWidths = 586;
    constexpr int deckAreaMaxHeight = 395;
    constexpr int playlistMinRoom = 59;
    constexpr int playlistCollapsedHeight = 32;

    /** An alpha in 0..1 as a byte: rounded, 0 at or below 0 and 255 at or above 1. */
    juce::uint8 alphaByte (double alpha)
    {
        if (alpha <= 0.0) return 0;
        if (alpha >= 1.0) return 255;
        return (juce::uint8) juce::roundToInt (alpha * 255.0);
    }

    juce::Colour withAlphaByte (juce::Colour c, double alpha)
    {
        return c.withAlpha (alphaByte (alpha));
    }
}

//==================================================================================================
MainComponent::LogoLayout MainComponent::logoLayoutFor (int imageWidth, int imageHeight)
{
    LogoLayout layout;
    if (imageWidth <= 0 || imageHeight <= 0)
        return layout;

    const auto w = (float) imageWidth;
    const auto h = (float) imageHeight;

    const auto c = (int) (w * 0.295f);
    const auto d = (int) (h * 0.561f);
    layout.firstSource = { (int) (w * 0.0851f), (int) (h * 0.202f), c, d };
    const auto c1 = c * 28 / juce::jmax (d, 1);
    layout.firstDestination = { 16, 12, c1, 28 };

    const auto f = (int) (w * 0.4792f);
    const auto e = (int) (h * 0.334f);
    layout.secondSource = { (int) (w * 0.4743f), (int) (h * 0.334f), f, e };
    const auto f1 = f * 32 / juce::jmax (e, 1);
    layout.secondDestination = { c1 + 24, 10, f1, 32 };

    if (f1 < 1)
        layout.area = layout.firstDestination;
    else if (c1 < 1)
        layout.area = layout.secondDestination;
    else
        layout.area = layout.firstDestination.getUnion (layout.secondDestination);

    return layout;
}

bool MainComponent::recordingTimeCounts() const
{
    return recTimeLabel.isVisible() && recTimeLabel.getText().isNotEmpty();
}

//==================================================================================================
void MainComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    logoLink.setBounds (logoImage.isValid() && ! compactMode ? logoLayout.area : juce::Rectangle<int>());

    // The compact player covers the whole console; the rest keeps its bounds underneath.
    if (compactMode && compactPlayer != nullptr)
    {
        compactPlayer->setBounds (0, 0, width, height);
        return;
    }

    // Header.
    const auto hh = juce::jmin (height, headerHeight);
    const auto tm = juce::jmin (hh, 11);
    const auto bm = juce::jmin (hh - tm, 11);
    const auto rh = hh - tm - bm;
    const auto lm = juce::jmin (width, 14);
    const auto rm = juce::jmin (width - lm, 14);
    const auto iw = width - lm - rm;
    const auto x0 = lm + juce::jmin (iw, 200);
    const auto xr = lm - 100 + iw;

    const auto wSettings = captionButtonWidth (settingsButton.getButtonText(), rh);
    const auto wMic = captionButtonWidth (micButton.getButtonText(), rh);
    const auto wLine = captionButtonWidth (lineButton.getButtonText(), rh);
    const auto withTime = recordingTimeCounts();

    const auto s = juce::jmax (10, (xr - x0 - wSettings - wMic - wLine - fixedHeaderWidths
                                    - (withTime ? recTimeReserve : 0)) / 4);

    const auto y = tm + 4;
    const auto ch = juce::jmax (rh - 8, 0);
    auto x = x0 + s;
    const auto place = [&] (juce::Component& c, int w)
    {
        c.setBounds (x, y, juce::jmax (w, 0), ch);
        x += juce::jmax (w, 0);
    };

    place (settingsButton, wSettings);   x += 5;
    place (midiLearnButton, 78);         x += 5;
    place (keyAssignButton, 84);         x += 5;
    place (micButton, wMic);             x += 5;
    place (lineButton, wLine);
    x += s;
    place (oneDeckButton, 60);           x += 5;
    place (twoDecksButton, 68);          x += 5;
    place (playlistButton, 68);          x += 5;
    place (masterButton, 72);
    x += s;
    place (recButton, 46);
    if (withTime)
    {
        x += 3;
        place (recTimeLabel, recTimeWidth);
    }
    else
    {
        recTimeLabel.setBounds ({});
    }
    x += 5;
    place (sessionButton, 70);
    radioButton.setBounds (xr, y, 100, ch);

    for (auto* c : std::initializer_list<juce::Component*> {
             &audioSetupButton, &themeButton, &cueModeBox, &cueDeviceButton, &initButton, &extInButton, &vinylStopButton,
             samplePadPanel.get() })
        c->setBounds ({});

    // Body: the rows take what they want from the bottom, the decks and the playlist the rest.
    const auto cw = juce::jmax (width - 16, 0);
    const auto av = juce::jmax (height - hh - 16, 0);
    const auto wanted = (eqExpanded ? 232 : 52) + (sirenPadsExpanded ? 240 : 40)
                        - (crossoverExpanded ? 0 : 100) - (echoReverbExpanded ? 0 : 130) + 310;
    const auto rows = juce::jmin (av, wanted);
    const auto da = av - rows;

    auto rowY = hh + 8 + da;
    auto left = rows;
    const auto takeRow = [&] (int wantedHeight)
    {
        const auto rowHeight = juce::jmax (juce::jmin (left, wantedHeight), 0);
        const auto top = rowY;
        left -= rowHeight;
        const auto gap = juce::jmax (juce::jmin (4, left), 0);
        left -= gap;
        rowY += rowHeight + gap;
        return std::make_pair (top, rowHeight);
    };

    const auto [eqY, eqH] = takeRow (eqExpanded ? 220 : 40);
    eqPanel->setBounds (8, eqY, cw, eqH);

    const auto [sirenY, sirenH] = takeRow (sirenPadsExpanded ? 240 : 40);
    sirenPanel->setBounds (8, sirenY, cw, sirenH);

    const auto [echoY, echoH] = takeRow (echoReverbExpanded ? 170 : 40);
    const auto half = cw / 2;
    delayPanel->setBounds (8, echoY, half < 3 ? 0 : half - 2, echoH);
    reverbPanel->setBounds (half + 8, echoY, cw - half, echoH);

    const auto [xoverY, xoverH] = takeRow (crossoverExpanded ? 140 : 40);
    crossoverPanel->setBounds (8, xoverY, cw, xoverH);

    // Deck area, then the playlist below it.
    const auto dh = juce::jmin (da, deckAreaMaxHeight);
    deckContainer->setBounds (8, hh + 8, cw, dh);
    const auto g = juce::jmin (da - dh, 4);
    const auto yp = hh + 8 + dh + g;
    const auto r = da - dh - g;

    if (! playlistDrawerOpen)
    {
        if (r > playlistMinRoom)
        {
            playlistPanel->setBounds (8, yp, cw, juce::jmax (playlistPanel->expanded ? r : playlistCollapsedHeight,
                                                             playlistCollapsedHeight));
            playlistPanel->setVisible (true);
        }
        else
        {
            playlistPanel->setBounds ({});
            playlistPanel->setVisible (false);
        }

        playlistArrowButton.setBounds (cw - 50, yp + 2, 26, 26);
        playlistArrowButton.setButtonText ("^");
    }
    else
    {
        playlistArrowButton.setBounds (cw - 22, yp + 2, 26, 26);
        playlistArrowButton.setButtonText ("v");
    }

    playlistArrowButton.toFront (false);
}

//==================================================================================================
void MainComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    if (width == 0 || height == 0)
        return;

    // A playing deck repaints its waveform every frame; none of the console shows there.
    if (deckContainer != nullptr && clipLiesUnderOpaqueChild (g, *deckContainer, 8.0f, deckContainer->fillsItsBounds()))
        return;

    {
        juce::Graphics::ScopedSaveState state (g);

        if (deckContainer != nullptr)
            excludeOpaqueChild (g, *deckContainer, 8.0f, deckContainer->fillsItsBounds());

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0f0d0b), (float) width / 2.0f, 0.0f,
                                                 juce::Colour (0xff020604), (float) width / 2.0f, (float) height, false));
        g.fillAll();
    }

    const auto hh = juce::jmin (height, headerHeight);
    g.setGradientFill (juce::ColourGradient (ThemePalette::panel, 0.0f, 0.0f, ThemePalette::bg, 0.0f, (float) hh, false));
    g.fillRect (0, 0, width, hh);

    g.setGradientFill (juce::ColourGradient (ThemePalette::border.withAlpha ((juce::uint8) 0x80), 0.0f, (float) (hh - 1),
                                             ThemePalette::border.withAlpha ((juce::uint8) 0), 0.0f, (float) (hh + 4), false));
    g.fillRect (0, hh - 1, width, 5);
    g.setColour (ThemePalette::border.withAlpha ((juce::uint8) 0x59));
    g.fillRect (0.0f, (float) hh - 0.5f, (float) width, 0.5f);
    g.setColour (juce::Colour (0x08ffffff));
    g.fillRect (0, 0, width, 1);

    paintButtonGroup (g, settingsButton, lineButton);
    paintButtonGroup (g, oneDeckButton, masterButton);
    paintButtonGroup (g, recButton, sessionButton);
    paintRadioFrame (g);

    if (logoImage.isValid())
    {
        g.setColour (juce::Colours::white);
        const auto placement = juce::RectanglePlacement::centred;
        const auto drawCrop = [&] (juce::Rectangle<int> source, juce::Rectangle<int> destination)
        {
            if (source.isEmpty() || destination.isEmpty())
                return;
            g.drawImage (logoImage.getClippedImage (source), destination.toFloat(), placement);
        };
        drawCrop (logoLayout.firstSource, logoLayout.firstDestination);
        drawCrop (logoLayout.secondSource, logoLayout.secondDestination);
    }
}

void MainComponent::paintButtonGroup (juce::Graphics& g, const juce::Component& first, const juce::Component& last) const
{
    if (first.getWidth() <= 0 || last.getWidth() <= 0)
        return;

    const auto a = first.getX();
    const auto b = last.getRight();
    if (a <= 0 || a >= b)
        return;

    const auto area = juce::Rectangle<int> (a - 5, 9, b - a + 10, 34).toFloat();
    g.setColour (juce::Colour (0xffaaaaaa).withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colour (0xffaaaaaa).withAlpha ((juce::uint8) 0x38));
    g.drawRoundedRectangle (area, 4.0f, 0.8f);
}

void MainComponent::paintRadioFrame (juce::Graphics& g) const
{
    if (radioButton.getWidth() <= 0)
        return;

    const auto a = radioButton.getX();
    const auto b = radioButton.getRight();
    const auto area = juce::Rectangle<int> (a - 5, 9, b - a + 10, 34).toFloat();

    if (radioMode)
    {
        g.setColour (ThemePalette::green.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (area, 4.0f);
    }
    else
    {
        g.setColour (ThemePalette::green.withAlpha ((juce::uint8) 0x2e));
        g.drawRoundedRectangle (area, 4.0f, 0.8f);
    }
}

//==================================================================================================
// The lamps sit on buttons whose own look fills the whole bezel, so they are drawn over the
// children; the learn overlay, when it arrives, is drawn after them.

juce::Rectangle<int> MainComponent::recLampArea() const
{
    if (! recButton.isVisible() || ! (recButton.getToggleState() || recordingPending || recordingFault) || recButton.getWidth() <= 0)
        return {};

    const auto b = recButton.getBounds();
    return { b.getX() + 6 - 2, b.getY() + b.getHeight() / 2 - 3 - 2, 10, 10 };
}

juce::Rectangle<int> MainComponent::radioLampArea() const
{
    if (! radioButton.isVisible() || ! radioButton.getToggleState() || radioButton.getWidth() <= 0)
        return {};

    const auto b = radioButton.getBounds();
    return { b.getX() + 7 - 2, b.getY() + b.getHeight() / 2 - 3 - 2, 10, 10 };
}

void MainComponent::paintLamps (juce::Graphics& g) const
{
    if (const auto area = recLampArea(); ! area.isEmpty() && recordingFault)
    {
        // The last take was cut short: a steady yellow lamp with a dark "!", never the red pulse.
        const auto x = (float) area.getX(), y = (float) area.getY();
        g.setColour (juce::Colour (0xffffcc00));
        g.fillEllipse (area.toFloat());
        g.setColour (juce::Colour (0xff201000));
        g.fillRect (x + 4.0f, y + 1.5f, 2.0f, 4.5f);
        g.fillRect (x + 4.0f, y + 7.0f, 2.0f, 1.5f);
    }
    else if (! area.isEmpty() && ! recButton.getToggleState())
    {
        // Waiting for its dialogs: an open ring, steady, so that it never passes for the red
        // pulse of a take being written.
        g.setColour (juce::Colour (0xffff9800).withAlpha (0.9f));
        g.drawEllipse (area.toFloat().reduced (1.0f), 1.5f);
    }
    else if (! area.isEmpty())
    {
        const auto t = juce::Time::getMillisecondCounterHiRes();
        const auto p = 0.6 + 0.4 * std::sin (0.006 * t);
        const auto red = juce::Colour (0xffcc2020);
        g.setColour (withAlphaByte (red, 0.4 * p));
        g.fillEllipse (area.toFloat());
        g.setColour (withAlphaByte (red, p));
        g.fillEllipse ((float) area.getX() + 2.0f, (float) area.getY() + 2.0f, 6.0f, 6.0f);
    }

    if (const auto area = radioLampArea(); ! area.isEmpty())
    {
        const auto t = (double) juce::Time::getMillisecondCounter();
        const auto q = 0.5 + 0.5 * std::sin (0.003 * t);
        g.setColour (withAlphaByte (juce::Colour (0xff22dd44), 0.5 * q));
        g.fillEllipse (area.toFloat());
        g.setColour (withAlphaByte (ThemePalette::green, 0.6 + 0.4 * q));
        g.fillEllipse ((float) area.getX() + 2.0f, (float) area.getY() + 2.0f, 6.0f, 6.0f);
    }
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    paintLamps (g);
    paintLearnOverlay (g);
}
