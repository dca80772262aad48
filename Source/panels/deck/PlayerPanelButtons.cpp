/*
 * Mouse handling and drawing for three kinds of deck button: one that reports right-clicks without
 * being pressed by them, one that reports press and release, and a sample pad. The pad does not
 * play or load anything itself; it passes what the user did to callbacks its owner sets. Its label
 * decides whether it counts as loaded, and that in turn decides which clicks, menu items and
 * drawing apply. Its volume can change by Ctrl-drag, wheel or menu, and each route stores the new
 * value, calls onVolumeChanged and repaints.
 */
#include "panels/deck/PlayerPanel.h"

#include "lookandfeel/LearnHighlight.h"

#include <cmath>
#include <utility>
#include "platform/audioformats/AudioFormats.h"
#include "platform/OutsideText.h"

//==================================================================================================
PlayerPanel::RightClickTextButton::RightClickTextButton (const juce::String& caption)
    : juce::TextButton (caption)
{
}

PlayerPanel::RightClickTextButton::~RightClickTextButton()
{
    // Drops the callback before the base class is torn down, so nothing it captured can be called
    // from there.
    onMouseDown = nullptr;
}

// Reports each press to onMouseDown but keeps a right press from the base class, so it neither
// presses the button nor leads to a click. rightClickHeld carries that decision on to mouseDrag
// and mouseUp.
void PlayerPanel::RightClickTextButton::mouseDown (const juce::MouseEvent& e)
{
    rightClickHeld = e.mods.isRightButtonDown();

    if (onMouseDown != nullptr)
        onMouseDown (e);

    if (! rightClickHeld)
        juce::TextButton::mouseDown (e);
}

void PlayerPanel::RightClickTextButton::mouseDrag (const juce::MouseEvent& e)
{
    // The framework would press the button as soon as a right-click moves over it.
    if (! rightClickHeld)
        juce::TextButton::mouseDrag (e);
}

void PlayerPanel::RightClickTextButton::mouseUp (const juce::MouseEvent& e)
{
    // Reads and clears the flag in one step: the release that ends a right-click is swallowed, and
    // the next gesture starts fresh. The base class saw no press for it, so it must see no release
    // either.
    if (std::exchange (rightClickHeld, false))
        return;

    juce::TextButton::mouseUp (e);
}

//==================================================================================================
PlayerPanel::HoldActionButton::~HoldActionButton()
{
    onHold = nullptr;
}

void PlayerPanel::HoldActionButton::mouseDown (const juce::MouseEvent& e)
{
    // The base class goes first, so the toggle state set below wins over whatever the base did to
    // it. No notification is sent because onHold is this button's report.
    juce::TextButton::mouseDown (e);
    setToggleState (true, juce::dontSendNotification);
    repaint();

    if (onHold != nullptr)
        onHold (true);
}

void PlayerPanel::HoldActionButton::mouseUp (const juce::MouseEvent& e)
{
    // Same order as in mouseDown: the base class ends its press and may fire a click, then the
    // toggle state is forced off and onHold (false) goes out last.
    juce::TextButton::mouseUp (e);
    setToggleState (false, juce::dontSendNotification);
    repaint();

    if (onHold != nullptr)
        onHold (false);
}

//==================================================================================================
namespace
{
    struct VolumeChoice
    {
        int item;
        const char* text;
        float volume;
    };

    // Read by both buildMenu and handleMenuResult, so a preset added here with its own item id is
    // offered and handled without further code.
    const VolumeChoice volumeChoices[] {
        { PlayerPanel::SamplePadButton::volume25Item, "25%", 0.25f },
        { PlayerPanel::SamplePadButton::volume50Item, "50%", 0.5f },
        { PlayerPanel::SamplePadButton::volume75Item, "75%", 0.75f },
        { PlayerPanel::SamplePadButton::volume100Item, "100%", 1.0f },
    };

    // Pulse between 0 and 1 taken from the millisecond clock: 2 pi / 0.011 gives one cycle in
    // about 571 ms. It keeps no state per pad, so pads that play at the same time pulse together.
    float padPulse()
    {
        return (float) (std::sin (juce::Time::getMillisecondCounterHiRes() * 0.011) * 0.5 + 0.5);
    }
}

PlayerPanel::SamplePadButton::SamplePadButton() = default;

PlayerPanel::SamplePadButton::~SamplePadButton()
{
    onTriggered = nullptr;
    onLoadRequested = nullptr;
    onCleared = nullptr;
    onVolumeChanged = nullptr;
    onFileDropped = nullptr;
    onDragActivity = nullptr;
}

// The label doubles as the loaded flag, so a sample whose label equals emptyLabel would count as
// an empty pad.
bool PlayerPanel::SamplePadButton::isLoaded() const
{
    return label != emptyLabel;
}

// Cuts an extension of at most four characters: "kick.wav" has its dot at 4 and 8 - 4 = 4, giving
// "kick". "mix.backup" has 10 - 3 = 7 and stays whole, and so does ".wav", whose dot is at 0.
juce::String PlayerPanel::SamplePadButton::shortenedLabel (const juce::String& text)
{
    const auto dot = text.lastIndexOfChar ('.');

    if (dot > 0 && text.length() - dot <= 5)
        return text.substring (0, dot);

    return text;
}

bool PlayerPanel::SamplePadButton::isAcceptedAudioFile (const juce::String& path)
{
    return AudioFormats::hasAudioFileExtension (path);
}

// Maps a mouse position to the bar that paintVolumeBar draws, which starts at x = 8 and is 16
// pixels narrower than the pad. For a pad 100 wide the track is 84, so x = 8 gives 0, x = 50 gives
// 0.5 and x = 92 gives 1. Positions outside are clamped, and a track of 0 is divided as 1.
void PlayerPanel::SamplePadButton::setVolumeFromX (int x)
{
    const auto innerW = juce::jmax (0, getWidth() - 4);
    const auto track = juce::jmax (0, innerW - 12);
    volume = juce::jlimit (0.0f, 1.0f, (float) (x - 8) / (float) juce::jmax (1, track));

    if (onVolumeChanged != nullptr)
        onVolumeChanged (padIndex, volume);

    repaint();
}

//==================================================================================================
juce::PopupMenu PlayerPanel::SamplePadButton::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (loadSampleItem, "Load Sample...");

    if (! isLoaded())
        return menu;

    menu.addItem (clearPadItem, "Clear Pad");

    juce::PopupMenu volumeMenu;
    // The preset within 0.05 of the volume gets the mark: 0.72 marks 75%, while 0.6 marks none.
    // The submenu title shows the real volume, cut to a whole percent.
    for (auto& choice : volumeChoices)
        volumeMenu.addItem (choice.item, juce::String (choice.text) + (std::abs (volume - choice.volume) < 0.05f ? " (*)" : ""));

    menu.addSubMenu ("Volume: " + juce::String ((int) (volume * 100.0f)) + "%", volumeMenu);
    return menu;
}

void PlayerPanel::SamplePadButton::showMenu()
{
    // The menu is asynchronous, so the pad may be deleted while it is open. The SafePointer then
    // turns null and the result is dropped.
    buildMenu().showMenuAsync (juce::PopupMenu::Options(),
                               [safe = juce::Component::SafePointer<SamplePadButton> (this)] (int result) {
                                   if (safe != nullptr)
                                       safe->handleMenuResult (result);
                               });
}

// A dismissed menu returns 0, which JUCE does not allow as an item id, so it matches no branch and
// changes nothing.
void PlayerPanel::SamplePadButton::handleMenuResult (int result)
{
    if (result == loadSampleItem)
    {
        if (onLoadRequested != nullptr)
            onLoadRequested (padIndex);
        return;
    }

    if (result == clearPadItem)
    {
        if (onCleared != nullptr)
            onCleared (padIndex);

        // The pad shows itself as empty at once, even when nobody listens. onCleared has already
        // run, so a receiver that looks at the pad still finds the old label. The volume is kept.
        label = emptyLabel;
        playing = false;
        repaint();
        return;
    }

    for (auto& choice : volumeChoices)
    {
        if (result == choice.item)
        {
            volume = choice.volume;

            if (onVolumeChanged != nullptr)
                onVolumeChanged (padIndex, volume);

            repaint();
            return;
        }
    }
}

//==================================================================================================
void PlayerPanel::SamplePadButton::mouseDown (const juce::MouseEvent& e)
{
    // Tested before the right button, so Ctrl on a loaded pad means the fader whichever button is
    // pressed. On an empty pad Ctrl has no effect here and the press falls through to the checks
    // below.
    if (e.mods.isCtrlDown() && isLoaded())
    {
        faderDrag = true;
        setVolumeFromX (e.x);
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        showMenu();
        return;
    }

    // Triggers on the press, not on the release, so the sample does not wait for the finger to
    // lift. The playing flag is not touched here.
    if (isLoaded() && onTriggered != nullptr)
        onTriggered (padIndex);
}

void PlayerPanel::SamplePadButton::mouseDrag (const juce::MouseEvent& e)
{
    // Letting go of Ctrl pauses the fader, and pressing it again before the release resumes it,
    // because faderDrag lasts until mouseUp.
    if (faderDrag && e.mods.isCtrlDown())
        setVolumeFromX (e.x);
}

void PlayerPanel::SamplePadButton::mouseUp (const juce::MouseEvent&)
{
    faderDrag = false;
}

// Opens the loader on empty pads only; on a loaded pad the two presses have already gone to
// mouseDown as triggers.
void PlayerPanel::SamplePadButton::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() && ! isLoaded() && onLoadRequested != nullptr)
        onLoadRequested (padIndex);
}

void PlayerPanel::SamplePadButton::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (! isLoaded())
        return;

    // Half the wheel delta is added: at volume 0.5 a deltaY of 0.2 gives 0.6.
    volume = juce::jlimit (0.0f, 1.0f, volume + 0.5f * wheel.deltaY);

    if (onVolumeChanged != nullptr)
        onVolumeChanged (padIndex, volume);

    repaint();
}

//==================================================================================================
bool PlayerPanel::SamplePadButton::isInterestedInFileDrag (const juce::StringArray& offered)
{
    const auto files = OutsideText::strictOnly (offered);

    // One acceptable file among several is enough to take the drag.
    for (auto& file : files)
        if (isAcceptedAudioFile (file))
            return true;

    return false;
}

void PlayerPanel::SamplePadButton::setDragOver (bool isOver)
{
    dragOver = isOver;

    if (onDragActivity != nullptr)
        onDragActivity();

    repaint();
}

void PlayerPanel::SamplePadButton::fileDragEnter (const juce::StringArray&, int, int)
{
    setDragOver (true);
}

void PlayerPanel::SamplePadButton::fileDragMove (const juce::StringArray&, int, int)
{
    // Repeats the activity report while the files hover, since setDragOver sends it only on
    // entering and leaving.
    if (onDragActivity != nullptr)
        onDragActivity();
}

void PlayerPanel::SamplePadButton::fileDragExit (const juce::StringArray&)
{
    setDragOver (false);
}

void PlayerPanel::SamplePadButton::filesDropped (const juce::StringArray& offered, int, int)
{
    const auto files = OutsideText::strictOnly (offered);

    // The highlight goes before the receiver is called, so it does not stay lit while the file is
    // handled or when the filtered list is empty.
    setDragOver (false);

    // The first file goes to the receiver even when it is not audio: it decides.
    if (! files.isEmpty() && onFileDropped != nullptr)
        onFileDropped (padIndex, files[0]);
}

//==================================================================================================
void PlayerPanel::SamplePadButton::paint (juce::Graphics& g)
{
    if (getWidth() < 4 || getHeight() < 4)
        return;

    const auto innerW = (float) juce::jmax (0, getWidth() - 4);
    const auto innerH = (float) juce::jmax (0, getHeight() - 4);
    const auto pulse = playing ? padPulse() : 0.0f;
    const bool loaded = isLoaded();
    // The halo lies 1.5 pixels outside the body and the rim 0.4 pixels inside it, so a wide faint
    // stroke glows around a thin sharp edge.
    const juce::Rectangle<float> body (2.0f, 2.0f, innerW, innerH);
    const juce::Rectangle<float> halo (0.5f, 0.5f, juce::jmax (0.0f, innerW + 3.0f), juce::jmax (0.0f, innerH + 3.0f));
    const juce::Rectangle<float> rim (2.4f, 2.4f, juce::jmax (0.0f, innerW - 0.8f), juce::jmax (0.0f, innerH - 0.8f));
    const juce::Colour playingRed (0xffcc2020), loadedGreen (0xff1c5228);

    g.setColour (juce::Colour (0x66000000));
    g.fillRoundedRectangle (3.0f, 4.0f, innerW, innerH, 5.0f);

    g.setColour (playing ? juce::Colour (0xff831414).interpolatedWith (juce::Colour (0xffd03434), pulse)
                         : juce::Colour (0xff0c0a09));
    g.fillRoundedRectangle (body, 5.0f);

    if (playing)
    {
        // The cast selects the 0 to 255 overload of withAlpha instead of the float one that takes
        // 0 to 1; 71 is about 28 percent.
        g.setColour (playingRed.withAlpha ((juce::uint8) 71));
        g.drawRoundedRectangle (halo, 6.0f, 3.0f);
        g.setColour (playingRed.withAlpha ((juce::uint8) 230));
        g.drawRoundedRectangle (rim, 5.0f, 1.4f);
    }
    else
    {
        if (loaded)
        {
            g.setColour (loadedGreen.withAlpha ((juce::uint8) 31));
            g.drawRoundedRectangle (halo, 6.0f, 2.5f);
        }

        g.setColour (loaded ? loadedGreen.withAlpha ((juce::uint8) 204) : juce::Colour (0xff2a5e38).withAlpha ((juce::uint8) 178));
        g.drawRoundedRectangle (rim, 5.0f, 1.0f);
    }

    if (loaded)
    {
        paintName (g, innerW, innerH);
        paintVolumeBar (g, innerW, innerH, pulse);
    }
    else
    {
        g.setColour (juce::Colour (0xff1a5228).withAlpha ((juce::uint8) 140));
        g.setFont (juce::Font (juce::jmin (22.0f, 0.42f * innerH), juce::Font::bold));
        // An empty pad shows its letter, counted from the index: 0 gives A, 2 gives C.
        g.drawText (juce::String::charToString ((juce::juce_wchar) ('A' + padIndex)),
                    juce::Rectangle<int> (2, 2, juce::roundToInt (innerW), juce::roundToInt (innerH)),
                    juce::Justification::centred, false);
    }

    // Comes after the name and bar so that they cannot cover it; the drop tint below goes over
    // everything.
    paintLearnHighlight (g, innerW, innerH);

    if (dragOver)
    {
        const juce::Colour dropGreen (0xff8fe39a);
        g.setColour (dropGreen.withAlpha ((juce::uint8) 89));
        g.fillRoundedRectangle (body, 5.0f);
        g.setColour (dropGreen);
        g.drawRoundedRectangle (rim, 5.0f, 2.0f);
    }
}

void PlayerPanel::SamplePadButton::paintName (juce::Graphics& g, float innerW, float innerH) const
{
    // A pad 40 high has innerH 36, so nameHeight is 38 - 10 = 28. Pads 16 high or lower leave 4 or
    // less and show no name.
    const auto nameHeight = (int) (innerH + 2.0f) - 10;
    if (nameHeight <= 4)
        return;

    g.setFont (juce::Font (juce::jlimit (7.0f, 10.0f, 0.55f * (float) nameHeight)));
    g.setColour (playing ? juce::Colour (0xfffff0e8).withAlpha ((juce::uint8) 242)
                         : juce::Colour (0xff236131).withAlpha ((juce::uint8) 230));
    g.drawFittedText (shortenedLabel (label), juce::Rectangle<int> (6, 4, (int) (innerW - 8.0f), nameHeight),
                      juce::Justification::centred, 2, 0.8f);
}

void PlayerPanel::SamplePadButton::paintVolumeBar (juce::Graphics& g, float innerW, float innerH, float pulse) const
{
    // Must match the track and the start at x = 8 in setVolumeFromX, or the handle drifts away
    // from the mouse.
    const auto barW = innerW - 12.0f;
    const auto barY = innerH - 6.0f;
    if (barW <= 4.0f)
        return;

    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (8.0f, barY, barW, 5.0f, 1.0f);

    const auto fill = barW * juce::jlimit (0.0f, 1.0f, volume);

    if (fill > 1.0f)
    {
        const juce::Colour darkRed (0xff7a1414), green (0xff236131);
        const auto top = playing ? darkRed.interpolatedWith (juce::Colour (0xffe83a3a), pulse) : green;
        const auto bottom = playing ? darkRed : green;
        g.setGradientFill (juce::ColourGradient (top, 8.0f, barY, bottom, 8.0f, barY + 5.0f, false));
        g.fillRoundedRectangle (8.0f, barY, fill, 5.0f, 1.0f);
    }

    g.setColour (juce::Colour (playing ? 0xffff6060u : 0xff519d6du));
    // The handle is 3 pixels wide, so 1.5 is taken off to centre it on the end of the fill. It is
    // drawn at volume 0 too, where there is no fill.
    g.fillRoundedRectangle (juce::jmin (barW, juce::jmax (0.0f, fill)) + 8.0f - 1.5f, barY - 1.0f, 3.0f, 7.0f, 1.0f);
}

void PlayerPanel::SamplePadButton::paintLearnHighlight (juce::Graphics& g, float innerW, float innerH) const
{
    if (! mayDrawLearnHighlight (this, false))
        return;

    const auto f = learnHighlightPulse();
    const auto colour = learnHighlightColour();

    g.setColour (colour.withAlpha (0.55f * f));
    g.drawRoundedRectangle (2.0f, 2.0f, innerW, innerH, 5.0f, 2.0f);
    g.setColour (colour.withAlpha (0.2f * f));
    g.drawRoundedRectangle (-0.5f, -0.5f, juce::jmax (0.0f, innerW + 5.0f), juce::jmax (0.0f, innerH + 5.0f), 7.5f, 1.5f);
}
