/*
 * Shows the sample pads with a shared fader and meter, and passes presses to the engine and loads
 * and clears to the pad operations. Chosen and dropped files meet in loadFile, whose answer comes
 * back through a callback that either labels the pad or shows a notice. A timer copies the
 * engine's playing flags and master volume into the controls without notification, while the fader
 * writes to the engine when the user moves it. The expanded flag governs the layout in resized and
 * the sign drawn by paint.
 */
#include "panels/deck/SamplePadPanel.h"

#include "app/FileChooserLauncher.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/OutsideText.h"

namespace
{
    // About 15 ticks a second (1000 / 66), so the pads, fader and meter can trail the engine by
    // roughly that interval.
    constexpr int timerIntervalMs = 66;
    const juce::String emptyLabel ("---");
}

SamplePadPanel::SamplePadPanel (SamplePadEngine& padEngine, PadOperations& padOperations)
    : FrameTimer (this), pads (padEngine), operations (padOperations)
{
    for (int i = 0; i < SamplePadEngine::numPads; ++i)
    {
        // Each button is built on its engine slot, so the engine must outlive this panel. The
        // handlers can capture this because the panel owns the buttons. Moving the unique_ptr into
        // the array afterwards leaves the button's address unchanged, so the child pointer held by
        // JUCE stays valid.
        auto button = std::make_unique<PadButton> (i, pads.slots[(size_t) i]);
        button->onClick = [this] (int pad) { playPad (pad); };
        button->onLoadRequest = [this] (int pad) { showLoadDialog (pad); };
        button->onClearRequest = [this] (int pad) { clearPads ({ pad }); };
        button->onFileDropped = [this] (int pad, const juce::File& file) { loadFile (pad, file); };
        button->onDragStateChanged = [this] { repaint(); };
        addAndMakeVisible (*button);
        padButtons[(size_t) i] = std::move (button);
    }

    clearAllButton.setTriggeredOnMouseDown (true);
    clearAllButton.setTooltip ("Clear all sample pads (removes every loaded sample).");
    // One call with the full list makes clearPads send onPadsChanged once and not once for each
    // pad.
    clearAllButton.onClick = [this] { clearPads ({ 0, 1, 2, 3, 4, 5, 6, 7 }); };
    addAndMakeVisible (clearAllButton);

    padVolumeSlider.setSliderStyle (juce::Slider::LinearVertical);
    padVolumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    padVolumeSlider.setRange (0.0, 1.0, 0.0);
    // Set without notification and before onValueChange is assigned, so building the panel shows
    // the engine's volume and does not write to it.
    padVolumeSlider.setValue (pads.masterVolume.load(), juce::dontSendNotification);
    padVolumeSlider.setComponentID ("padVolSlider");
    padVolumeSlider.setTooltip ("Master volume for all sample pads.");
    padVolumeSlider.onValueChange = [this]
    {
        pads.masterVolume.store (juce::jlimit (0.0f, 1.0f, (float) padVolumeSlider.getValue()), std::memory_order_relaxed);
    };
    addAndMakeVisible (padVolumeSlider);

    addAndMakeVisible (padMeter);
    // Added without being made visible, so the notice takes no part in the first display of the
    // panel.
    addChildComponent (notice);
    startTimer (timerIntervalMs);
}

SamplePadPanel::~SamplePadPanel()
{
    // Ends the ticks before the members are destroyed, since timerCallback uses the buttons, the
    // fader and the meter.
    stopTimer();
}

//==================================================================================================
void SamplePadPanel::refreshPadLabels()
{
    for (auto& button : padButtons)
    {
        button->label = button->isLoaded() ? button->pad.name : emptyLabel;
        button->repaint();
    }
}

void SamplePadPanel::playPad (int pad)
{
    // The engine's trigger also survives an audio block that is running at this moment.
    pads.triggerPad (pad);
}

void SamplePadPanel::showLoadDialog (int pad)
{
    // Held in a member because the answer comes after this method returns. Opening another dialog
    // destroys the previous chooser.
    chooser = std::make_unique<juce::FileChooser> ("Load Sample", juce::File(), AudioFormats::fileChooserPatterns());
    juce::Component::SafePointer<SamplePadPanel> safe (this);

    FileChooserLauncher::launch (*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [safe, pad] (const juce::FileChooser& fc)
                                 {
                                     if (safe != nullptr)
                                         safe->loadChosenSample (pad, fc.getResult());
                                 });
}

void SamplePadPanel::loadChosenSample (int pad, const juce::File& file)
{
    // A cancelled dialog gives an empty path and is dropped without a word. A file that has
    // vanished in the meantime passes this test and is reported by loadFile.
    if (file.getFullPathName().isNotEmpty() && ! file.isDirectory())
        loadFile (pad, file);
}

void SamplePadPanel::loadFile (int pad, const juce::File& file)
{
    // A missing file is answered here, before the operations are asked to do anything with the
    // pad.
    if (! file.exists())
    {
        showNotice (LoadNotice::refusalText (file, LoadRefusal::missing));
        return;
    }

    juce::Component::SafePointer<SamplePadPanel> safe (this);

    // The callback keeps its own copy of the file, because the notice needs its name after the
    // caller's reference may be gone. The SafePointer covers a panel deleted before the answer
    // arrives.
    operations.requestLoad (pad, file, [safe, pad, file] (bool loaded, LoadRefusal whyNot)
    {
        if (safe == nullptr)
            return;

        if (loaded)
            safe->showLoadedSample (pad);
        else
            safe->showNotice (LoadNotice::refusalText (file, whyNot));
    });
}

void SamplePadPanel::showNotice (const juce::String& text)
{
    notice.show (text);

    if (onNoticeShown)
        onNoticeShown (text);
}

void SamplePadPanel::showLoadedSample (int pad)
{
    auto& button = *padButtons[(size_t) pad];
    button.label = pads.slots[(size_t) pad].name;
    button.repaint();

    // Only a successful load reaches this method, so a refused one sends a notice but no
    // onPadsChanged.
    if (onPadsChanged)
        onPadsChanged();
}

void SamplePadPanel::clearPads (const juce::Array<int>& padIndexes)
{
    // Indexes outside the pads are skipped. onPadsChanged follows once after the loop, even when
    // the list was empty or held no valid index.
    for (const auto pad : padIndexes)
    {
        if (! juce::isPositiveAndBelow (pad, SamplePadEngine::numPads))
            continue;

        operations.clearPad (pad);
        padButtons[(size_t) pad]->label = emptyLabel;
        padButtons[(size_t) pad]->repaint();
    }

    if (onPadsChanged)
        onPadsChanged();
}

//==================================================================================================
void SamplePadPanel::mouseDown (const juce::MouseEvent& e)
{
    handleExpandTogglePress (*this, e, expanded, onLayoutChanged);
}

void SamplePadPanel::resized()
{
    if (getWidth() < 20 || getHeight() < 20)
        return;

    // a and b are the width and height inside a 6 pixel margin. c also leaves 28 pixels free on
    // the right, where paint draws the expand sign. The jmin and jmax steps keep these sizes from
    // going below zero in a small panel.
    auto a = juce::jmax (getWidth() - 12, 0);
    const auto c = a - juce::jmin (a, 28);
    const auto buttonWidth = juce::jmin (c, 72);
    const auto b = juce::jmax (getHeight() - 12, 0);
    const auto headerHeight = juce::jmin (b, 22);

    clearAllButton.setBounds (c - buttonWidth + 6, 6, buttonWidth, headerHeight);

    // Across the middle, over the pads when they show, else over the header row.
    notice.setBounds (getLocalBounds().withSizeKeepingCentre (getWidth() - 8, juce::jmin (getHeight() - 4, 44)));

    if (! expanded)
    {
        // Empty bounds take the pads out of view without changing their visibility, so unfolding
        // needs nothing more than another layout.
        for (auto& button : padButtons)
            button->setBounds ({});

        padMeter.setBounds ({});
        padVolumeSlider.setBounds ({});
        return;
    }

    // The right-hand 36 pixels hold the meter and the fader: 14 for the meter and the other 22 for
    // the fader, less a gap of 2.
    const auto m3 = juce::jmin (a, 36);
    const auto m4 = juce::jmin (m3, 14);
    const auto columnHeight = b - headerHeight;
    padMeter.setBounds (a - m4 + 6, headerHeight + 6, m4, columnHeight);

    a -= m3;
    padVolumeSlider.setBounds (a + 6, headerHeight + 6, (m3 - m4) - juce::jmin (m3 - m4, 2), columnHeight);

    // Two rows of four. In a panel of 412 by 162, a is now 364 and b is 150, which gives a row
    // pitch of (150 - 22 - 4) / 2 = 62 and a column pitch of 360 / 4 = 90. Pad 5 is in column 1 of
    // row 1 and lands at x 98, y 96, with a size of 86 by 58.
    const auto rowPitch = juce::jmax (b - headerHeight - 4, 0) / 2;
    const auto columnPitch = (a - juce::jmin (a, 4)) / 4;

    for (int i = 0; i < SamplePadEngine::numPads; ++i)
        padButtons[(size_t) i]->setBounds (columnPitch * (i % 4) + 8, rowPitch * (i / 4) + headerHeight + 12,
                                           columnPitch - 4, rowPitch - 4);
}

void SamplePadPanel::paint (juce::Graphics& g)
{
    if (getWidth() < 20 || getHeight() < 20)
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    g.setColour (ThemePalette::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (ThemePalette::border);
    // The half pixel inset keeps the 1 pixel line inside the bounds, where the component's
    // clipping does not cut it.
    g.drawRoundedRectangle (0.5f, 0.5f, width - 1.0f, height - 1.0f, 6.0f, 1.0f);

    if (height > 16.0f)
    {
        // The cast selects the withAlpha overload that counts from 0 to 255; 0x99 is 153, or 60
        // percent.
        g.setColour (ThemePalette::accent.withAlpha ((juce::uint8) 0x99));
        g.fillRoundedRectangle (1.0f, 4.0f, 3.0f, juce::jmax (height - 8.0f, 1.0f), 1.5f);
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (uiTypefaceName(), "Bold", 13.0f));
    g.drawText ("SAMPLE PADS", juce::Rectangle<int> (10, 4, 200, 22), juce::Justification::centredLeft, true);

    g.setColour (ThemePalette::text);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    // Unfolded, the sign stays in the header at 6. Folded, it is centred in the height: a panel 34
    // pixels high gives (34 - 20) / 2 = 7.
    const auto boxTop = expanded ? 6 : (getHeight() - 20) / 2;
    g.drawText (expanded ? "-" : "+", juce::Rectangle<int> (getWidth() - 28, boxTop, 20, 20),
                juce::Justification::centred, false);
}

void SamplePadPanel::paintOverChildren (juce::Graphics& g)
{
    if (getWidth() < 20 || getHeight() < 20)
        return;

    // A drag over a pad is tracked by that button, so either flag lights the frame;
    // onDragStateChanged makes the panel repaint when a button reports a change. The frame is
    // painted over the children, since the pads would otherwise cover it.
    const auto anyButtonDragOver = std::any_of (padButtons.begin(), padButtons.end(),
                                                [] (const auto& button) { return button->dragOver; });

    if (! fileDragOver && ! anyButtonDragOver)
        return;

    g.setColour (ThemePalette::green.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (ThemePalette::green);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 6.0f, 2.5f);
}

//==================================================================================================
bool SamplePadPanel::isAcceptedAudioFile (const juce::String& path)
{
    return AudioFormats::hasAudioFileExtension (path);
}

bool SamplePadPanel::isInterestedInFileDrag (const juce::StringArray& offered)
{
    const auto files = OutsideText::strictOnly (offered);

    return std::any_of (files.begin(), files.end(), isAcceptedAudioFile);
}

void SamplePadPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void SamplePadPanel::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void SamplePadPanel::filesDropped (const juce::StringArray& offered, int, int)
{
    const auto files = OutsideText::strictOnly (offered);

    fileDragOver = false;
    // StringArray iterates with plain pointers, so first points into files and is valid only as
    // long as that array. One file is taken from a drop; further audio files in it are ignored.
    const auto* first = std::find_if (files.begin(), files.end(), isAcceptedAudioFile);

    // Each drop takes its own pad at once, so a second drop before this one has decoded finds
    // the next empty pad.
    if (first != files.end())
        loadFile (operations.firstFreePad(), juce::File (*first));

    repaint();
}

//==================================================================================================
void SamplePadPanel::followEngineVolume()
{
    // The strips' knobs, a mapping target and a session set the same value: the fader shows it,
    // except while the user holds it.
    const auto engineVolume = pads.masterVolume.load (std::memory_order_relaxed);

    // The slider has no step size, so a float within its range comes back unchanged through the
    // cast and the exact comparison settles after one update. Without notification, the engine is
    // not written to in return.
    if (! padVolumeSlider.isMouseButtonDown() && (float) padVolumeSlider.getValue() != engineVolume)
        padVolumeSlider.setValue (engineVolume, juce::dontSendNotification);
}

void SamplePadPanel::timerCallback()
{
    const auto anyPlaying = std::any_of (pads.slots.begin(), pads.slots.end(),
                                         [] (const SamplePad& pad) { return pad.playing.load(); });

    const juce::String faderId (anyPlaying ? "padVolSliderPlaying" : "padVolSlider");

    // Changing the ID does not redraw a component in JUCE, hence the explicit repaint, made just
    // when playback of the pads as a group starts or stops.
    if (padVolumeSlider.getComponentID() != faderId)
    {
        padVolumeSlider.setComponentID (faderId);
        padVolumeSlider.repaint();
    }

    followEngineVolume();
    // Read after followEngineVolume, so the pads and the meter use what the fader shows now,
    // including a position the user is holding.
    const auto volume = (float) padVolumeSlider.getValue();
    bool repaintAll = false;

    for (auto& button : padButtons)
    {
        const auto padPlaying = button->pad.playing.load();

        // A change of one pad's playing state, or of the volume, repaints the whole set after the
        // loop, when the buttons hold their new values. With no change, only pads that are playing
        // are repainted.
        if (button->playing != padPlaying || button->masterVolume != volume)
        {
            button->playing = padPlaying;
            button->masterVolume = volume;
            repaintAll = true;
        }
        else if (padPlaying)
        {
            button->repaint();
        }
    }

    if (repaintAll)
        for (auto& button : padButtons)
            button->repaint();

    // The meter is derived from the fader and does not measure the sound. With the fader at 0.8
    // and at least one pad playing, both channels show 0.68; with none playing they show 0.
    const auto level = anyPlaying ? volume * 0.85f : 0.0f;
    padMeter.setLevels (level, level);
}
