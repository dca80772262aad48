/*
 * Keeps the deck strip current on a timer and turns file choices, drops and mouse presses into
 * engine calls and callbacks. A load goes through player.openFileAsync to fileOpened, which shows
 * a notice, asks for confirmation or passes the reader to takeOpenedFile. Callbacks that arrive
 * later hold a SafePointer, so the panel may be deleted while a file, chooser or menu is still
 * pending. The drag handlers share fileDragOver and fileDragOverPads with the timer, which clears
 * a highlight left behind by a drag that has ended.
 */
#include "panels/deck/PlayerPanel.h"

#include "app/FileChooserLauncher.h"
#include "lookandfeel/ThemePalette.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/OutsideText.h"

namespace
{
    const juce::Colour endWarningRed (0xffff3b3b);
    // A dragged playlist row travels as text: this prefix, a part that ends at a colon, the path,
    // and for several rows the extra marker. pathOfPlaylistRow takes it apart, so whatever starts
    // the drag must write the same form.
    constexpr const char* playlistRowPrefix = "PlaylistRow:";
    constexpr const char* playlistExtraMarker = "|extra:";
}

//==================================================================================================
void PlayerPanel::timerCallback()
{
    clearStaleDragHighlight();

    const auto hasFile = player.loaded.load();

    if (clearButton.isVisible() != (hasFile && ! radioMode))
        clearButton.setVisible (hasFile && ! radioMode);

    for (auto* label : { &positionLabel, &lengthLabel })
        if (label->isVisible() == radioMode)
            label->setVisible (! radioMode);

    if (! radioMode)
        updateTimeLabels();

    // The sources are tried in order: the radio level for both channels, the pair of deck level
    // callbacks, then the player's own levels. A radioLevel of 0 falls through to the next source,
    // and one deck callback without the other is not used.
    float left, right;

    if (radioMode && radioLevel > 0.0f)
        left = right = radioLevel;
    else if (getDeckLevelLeft != nullptr && getDeckLevelRight != nullptr)
        left = getDeckLevelLeft(), right = getDeckLevelRight();
    else
        left = player.levelL.load(), right = player.levelR.load();

    levelMeter.setLevels (left, right);

    // Follows the player and not the click, so the button also falls back when playback stops
    // without a press on it.
    setToggleSilently (playButton, player.isPlaying());

    if (waveform != nullptr)
        waveform->followTransport();

    updateMirrors();

    if (isSirenSlotFlashing (juce::Time::getMillisecondCounter()))
        repaint();
}

void PlayerPanel::clearStaleDragHighlight()
{
    // A drag can end without an exit call reaching this panel, which would leave the highlight on.
    // It is cleared once no drag is active in the parent container and more than staleDragMs have
    // passed since lastPadActivityMs, which a file drag renews as it enters and moves.
    if (! fileDragOver && ! isPadDropHover())
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        if (container->isDragAndDropActive())
            return;

    // Elapsed time, so that the test survives the millisecond counter wrapping.
    if (juce::Time::getMillisecondCounter() - lastPadActivityMs <= staleDragMs)
        return;

    fileDragOver = false;
    fileDragOverPads = false;

    for (auto& pad : padButtons)
        pad.dragOver = false;

    repaint();
}

void PlayerPanel::updateTimeLabels()
{
    const auto hasFile = player.loaded.load();
    juce::String positionText ("--:--.---"), lengthText ("--:--.---");

    if (hasFile)
    {
        // The player publishes its position and length, so the strip never takes the transport's lock.
        const auto position = player.getCurrentPosition();
        const auto length = player.getLengthInSeconds();

        // positionLabel shows the time left with a minus sign, not the time played. The lower
        // limit of zero keeps the countdown from turning negative if the position runs past the
        // length.
        const auto remaining = juce::jmax (length - position, 0.0);
        positionText = "-" + formatDeckTime (remaining);
        lengthText = formatDeckTime (player.getLengthInSeconds());

        // With a 200.0 second track at 198.8, the remaining 1.2 lies inside the last 1.5 seconds,
        // so the name turns red while the deck plays. Paused at the same place, it stays in the
        // normal text colour, and so does a track at its very end.
        const auto warn = player.isPlaying() && remaining > 0.0 && remaining <= 1.5;
        const auto colour = warn ? endWarningRed : ThemePalette::text;

        if (fileNameLabel.findColour (juce::Label::textColourId) != colour)
            fileNameLabel.setColour (juce::Label::textColourId, colour);
    }

    juce::String line;

    if (hasFile)
    {
        auto name = loadedFilePath.isNotEmpty() ? loadedFilePath : juce::String ("No file loaded");
        // The cut is at the last dot, so a name like "Dub.v2.wav" becomes "Dub.v2"; a name without
        // a dot is left whole.
        const auto dot = name.lastIndexOfChar ('.');

        if (dot >= 0)
            name = name.substring (0, dot);

        line = title + "   |   " + name + "   |   " + positionText;
    }
    else
    {
        line = title + "   |   No file loaded";
    }

    setLabelText (fileNameLabel, line);
    setLabelText (positionLabel, positionText);
    setLabelText (lengthLabel, lengthText);
}

// Called by the timer and, for an immediate result, by refreshFromEngine. The engine's flags
// decide what is shown, and the buttons are set silently so that mirroring a send does not switch
// it again.
void PlayerPanel::updateMirrors()
{
    const auto delayOn = (isDeck1 ? echo.send1 : echo.send2).load();
    const auto reverbOn = (isDeck1 ? reverb.send1 : reverb.send2).load();

    if (delaySendButton.getToggleState() != delayOn)
    {
        setToggleSilently (delaySendButton, delayOn);
        setKnobActive (delaySendKnob.get(), delayOn);
    }

    if (reverbSendButton.getToggleState() != reverbOn)
        setToggleSilently (reverbSendButton, reverbOn);

    // A mapping or a session may have set the button already; the knob and the caption follow
    // the send itself, not a change of the button.
    setKnobActive (reverbSendKnob.get(), reverbOn);

    const auto captionColour = delayOn ? ThemePalette::text : ThemePalette::textdim;

    if (delayKnobCaption.findColour (juce::TextButton::textColourOffId) != captionColour)
    {
        delayKnobCaption.setColour (juce::TextButton::textColourOffId, captionColour);
        delayKnobCaption.repaint();
    }

    setDelayBandButtons (echo.bandLow.load(), echo.bandMid.load(), echo.bandTop.load());

    // The three bands are dimmed together, so the low band's alpha speaks for them all. JUCE
    // stores alpha in 8 bits and 0.3 does not read back exactly; without the tolerance it would be
    // set again on each run.
    const auto bandAlpha = delayOn ? 1.0f : 0.3f;
    if (std::abs (delayBandLowButton.getAlpha() - bandAlpha) > 0.01f)
        for (auto* band : { &delayBandLowButton, &delayBandMidButton, &delayBandHighButton })
            band->setAlpha (bandAlpha);

    // Both knobs follow the send on each run and not just when the button differs, for the same
    // reason as the reverb knob above.
    setKnobActive (delayKnob.get(), delayOn);
    setKnobActive (delaySendKnob.get(), delayOn);

    // INF shows the main echo's hold, which the echo panel, DUB IT and the mapping also set.
    setToggleSilently (infButton, echo.hold.load());

    if (isMicOn != nullptr)
        setToggleSilently (micOnButton, isMicOn());

    if (isMicMuted != nullptr)
        setToggleSilently (micMuteButton, isMicMuted());

    if (pads != nullptr)
    {
        for (int i = 0; i < numPads; ++i)
        {
            auto& pad = padButtons[(size_t) i];
            const auto playing = pads[i].playing.load();

            // A pad that is playing is repainted on each run, so that what it draws of its
            // playback keeps moving; one that is not playing is repainted just once, when it
            // stops.
            if (pad.playing != playing || playing)
            {
                pad.playing = playing;
                pad.repaint();
            }
        }
    }

    // Follows a delay time that was changed elsewhere. Differences up to 0.5 ms are left alone, so
    // slight rounding does not cause an update on each run. In feedback mode nothing is done here;
    // refreshDelayKnob shows that value.
    if (delayKnobShowsTime && delayKnob != nullptr
        && std::abs (delayKnob->getSlider().getValue() - (double) echo.delayMs.load()) > 0.5)
    {
        delayKnob->getSlider().setValue (echo.delayMs.load(), juce::dontSendNotification);
        delayKnob->updateValueLabel();
    }
}

//==================================================================================================
bool PlayerPanel::deckIsPlaying() const
{
    return player.isPlaying();
}

void PlayerPanel::loadFile (const juce::String& path)
{
    // Loads without asking, even over a playing track. The file chooser and the drop route pass
    // true instead.
    openThenLoad (path, false);
}

void PlayerPanel::openThenLoad (const juce::String& path, bool askWhilePlaying)
{
    // Opening is asynchronous, so the path and the choice to ask travel inside the callback.
    // Whether the deck is playing is tested when the file has opened, not when it was requested.
    player.openFileAsync (path, [safe = juce::Component::SafePointer<PlayerPanel> (this), path, askWhilePlaying]
                                (AudioFormats::OpenedFile opened)
    {
        if (safe != nullptr)
            safe->fileOpened (path, askWhilePlaying, std::move (opened));
    });
}

void PlayerPanel::fileOpened (const juce::String& path, bool askWhilePlaying, AudioFormats::OpenedFile opened)
{
    // A null reader means the file was refused, and the deck keeps what it has. Otherwise
    // ownership of the reader moves on, either to the pending question or straight to the player.
    if (opened.reader == nullptr)
        showNotice (LoadNotice::refusalText (juce::File::createFileWithoutCheckingPath (path), opened.failure));
    else if (askWhilePlaying && deckIsPlaying())
        askLoadConfirmation (path, std::move (opened.reader));
    else
        takeOpenedFile (path, std::move (opened.reader));
}

void PlayerPanel::takeOpenedFile (const juce::String& path, std::unique_ptr<juce::AudioFormatReader> reader)
{
    // The player receives the track before the strip and the listener hear of it, so onTrackLoaded
    // runs after the hand-over. The reader is moved from here and must not be used below.
    player.loadOpenedFile (std::move (reader), path);
    showLoadedFile (path);

    if (onTrackLoaded != nullptr)
        onTrackLoaded (path);
}

void PlayerPanel::showNotice (const juce::String& text)
{
    notice.show (text);

    if (onNoticeShown != nullptr)
        onNoticeShown (text);
}

void PlayerPanel::launchLoadChooser()
{
    // Kept in a member because the chooser answers after this method has returned; a local one
    // would be destroyed while its window is still open.
    fileChooser = std::make_shared<juce::FileChooser> ("Open Audio File", juce::File(),
                                                       AudioFormats::fileChooserPatterns());
    FileChooserLauncher::launch (*fileChooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [safe = juce::Component::SafePointer<PlayerPanel> (this)] (const juce::FileChooser& chooser)
                                 {
                                     if (safe != nullptr)
                                         safe->loadChosenFile (chooser.getResult());
                                 });
}

void PlayerPanel::loadChosenFile (const juce::File& file)
{
    // A cancelled chooser returns an empty File, which ends here without a notice.
    if (file == juce::File() || file.isDirectory())
        return;

    openThenLoad (file.getFullPathName(), true);
}

void PlayerPanel::loadDroppedFile (const juce::String& path)
{
    // A host that sets onLoadRequest takes over the whole load, including whether to ask first.
    // Without it, the panel opens the file and asks if the deck is playing.
    if (onLoadRequest != nullptr)
    {
        onLoadRequest (path);
        return;
    }

    openThenLoad (path, true);
}

void PlayerPanel::askLoadConfirmation (const juce::String& path, std::unique_ptr<juce::AudioFormatReader> opened)
{
    // Stored before the box opens, because loadConfirmationFinished takes the path and the reader
    // from these members. Keeping the opened reader means that a yes does not open the file a
    // second time.
    pendingLoadPath = path;
    pendingLoadReader = std::move (opened);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Load New Track?",
                                        "The deck is currently playing. Load the new track anyway?",
                                        "Load", "Cancel", this,
                                        juce::ModalCallbackFunction::create (
                                            [safe = juce::Component::SafePointer<PlayerPanel> (this)] (int result)
                                            {
                                                if (safe != nullptr)
                                                    safe->loadConfirmationFinished (result);
                                            }));
}

void PlayerPanel::loadConfirmationFinished (int result)
{
    // Both members are emptied before the answer is examined, so Cancel also gives up the reader,
    // which is destroyed on return. The box reports 1 for its first button, Load, and 0 for
    // Cancel.
    const auto path = std::exchange (pendingLoadPath, {});
    auto reader = std::move (pendingLoadReader);

    if (result != 1 || path.isEmpty())
        return;

    // The file opened before the question; without it (the answer given for a path alone) it is
    // opened now, with the same word on the strip if it will not.
    if (reader != nullptr)
        takeOpenedFile (path, std::move (reader));
    else
        loadFile (path);
}

void PlayerPanel::clearDeck()
{
    player.unloadFile();
    loadedFilePath.clear();
    setToggleSilently (playButton, false);
    // updateTimeLabels changes this colour only while a file is loaded, so a deck cleared during
    // its last 1.5 seconds would otherwise keep the red.
    fileNameLabel.setColour (juce::Label::textColourId, ThemePalette::text);

    if (waveform != nullptr)
        waveform->repaint();
}

//==================================================================================================
void PlayerPanel::fileDragEnter (const juce::StringArray&, int x, int y)
{
    fileDragOver = true;
    fileDragOverPads = padsBounds.contains (x, y);
    lastPadActivityMs = juce::Time::getMillisecondCounter();
    repaint();
}

void PlayerPanel::fileDragMove (const juce::StringArray&, int x, int y)
{
    fileDragOver = true;
    lastPadActivityMs = juce::Time::getMillisecondCounter();

    const auto overPads = padsBounds.contains (x, y);
    // std::exchange stores the new zone and returns the old one, so a repaint is requested when
    // the pointer crosses the edge of the pads and not on each small move.
    if (std::exchange (fileDragOverPads, overPads) != overPads)
        repaint();
}

void PlayerPanel::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    fileDragOverPads = false;
    repaint();
}

void PlayerPanel::itemDragEnter (const juce::DragAndDropTarget::SourceDetails&)
{
    // A playlist row shares the highlight flag with files but leaves fileDragOverPads alone,
    // because itemDropped sends a row to the deck wherever it lands on the panel.
    fileDragOver = true;
    repaint();
}

void PlayerPanel::itemDragExit (const juce::DragAndDropTarget::SourceDetails&)
{
    fileDragOver = false;
    repaint();
}

bool PlayerPanel::isPadDropHover() const
{
    if (fileDragOverPads)
        return true;

    for (auto& pad : padButtons)
        if (pad.dragOver)
            return true;

    return false;
}

bool PlayerPanel::isInterestedInFileDrag (const juce::StringArray& offered)
{
    // One audio file among those offered is enough to accept the drag; filesDropped sorts out the
    // others later. It applies the same strictOnly filter, so both work from the same selection.
    const auto files = OutsideText::strictOnly (offered);

    for (auto& path : files)
        if (isAudioFileName (path))
            return true;

    return false;
}

void PlayerPanel::filesDropped (const juce::StringArray& offered, int x, int y)
{
    const auto files = OutsideText::strictOnly (offered);

    fileDragOver = false;

    // A drop on a pad ends there: the pad gets the first file it accepts, and the deck gets
    // nothing even if no file fits. Beside the pads, a song, a text file and a second song dropped
    // together load the first song, skip the text and send the second song to the playlist.
    for (auto& pad : padButtons)
    {
        if (! pad.getBounds().contains (x, y))
            continue;

        for (auto& path : files)
        {
            if (path.isNotEmpty() && juce::File (path).existsAsFile() && SamplePadButton::isAcceptedAudioFile (path))
            {
                if (onPadFileDropped != nullptr)
                    onPadFileDropped (pad.padIndex, path);
                break;
            }
        }

        repaint();
        return;
    }

    // Only audio files: a text file that happens to sit among them is never handed to the deck.
    juce::StringArray toPlaylist;
    bool deckTaken = false;

    for (auto& path : files)
    {
        if (path.isEmpty() || ! juce::File (path).existsAsFile() || ! isAudioFileName (path))
            continue;

        if (! deckTaken)
        {
            // Set when the load is requested, not when it succeeds. If the first file later
            // refuses to open, the next one still goes to the playlist and does not replace it.
            deckTaken = true;
            loadDroppedFile (path);
        }
        else
        {
            toPlaylist.add (path);
        }
    }

    if (! toPlaylist.isEmpty() && onAddToPlaylist != nullptr)
        onAddToPlaylist (toPlaylist);

    repaint();
}

juce::String PlayerPanel::pathOfPlaylistRow (const juce::String& description)
{
    if (! description.startsWith (playlistRowPrefix))
        return {};

    // For "PlaylistRow:3:/music/one.wav" the rest is "3:/music/one.wav" and its first colon is at
    // index 1, which leaves "/music/one.wav". Taking the first colon keeps later ones, such as the
    // one after a drive letter, inside the path.
    const auto rest = description.substring (juce::String (playlistRowPrefix).length());
    const auto colon = rest.indexOfChar (':');

    if (colon < 0)
        return {};

    auto path = rest.substring (colon + 1);

    // Several rows dragged together: the first row's path ends where the other rows' list begins.
    const auto extra = path.indexOf (playlistExtraMarker);
    return extra >= 0 ? path.substring (0, extra) : path;
}

bool PlayerPanel::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    // The description is a juce::var and may hold something other than text, so its type is tested
    // first. The prefix alone is enough to show interest; a description without a path is found in
    // itemDropped, where the empty result loads nothing.
    return details.description.isString() && details.description.toString().startsWith (playlistRowPrefix);
}

void PlayerPanel::itemDropped (const juce::DragAndDropTarget::SourceDetails& details)
{
    fileDragOver = false;
    const auto path = pathOfPlaylistRow (details.description.toString());

    // A row whose file has gone since it was listed is worth a word: the performer dragged it.
    if (path.isNotEmpty() && isAudioFileName (path))
    {
        // juce::File expects an absolute path, so that is tested before one is built from the
        // dragged text. A relative path gets the same notice as a missing file.
        if (juce::File::isAbsolutePath (path) && juce::File (path).exists())
            loadDroppedFile (path);
        else
            showNotice (LoadNotice::refusalText (juce::File::createFileWithoutCheckingPath (path), LoadRefusal::missing));
    }

    repaint();
}

//==================================================================================================
int PlayerPanel::sirenSlotOf (const juce::Component* component) const
{
    // Compares addresses, so a component that is not one of the slot buttons gives -1, which
    // mouseDown and mouseUp treat as no slot.
    for (int i = 0; i < numSirenSlots; ++i)
        if (component == &sirenSlotButtons[(size_t) i])
            return i;

    return -1;
}

void PlayerPanel::mouseDown (const juce::MouseEvent& e)
{
    // The event may come from a child, so its position is converted to panel coordinates before it
    // is tested against bounds. The order of the tests matters: the lamp and the radio waveform
    // return early and do not report a deck click, while rewind and the siren slots report one
    // before their own press.
    const auto position = e.getEventRelativeTo (this).getPosition();

    if (! lampBounds.isEmpty() && ! e.mods.isRightButtonDown() && lampBounds.contains (position))
    {
        if (onLimiterLampClicked != nullptr)
            onLimiterLampClicked();
        return;
    }

    if (radioMode && waveform != nullptr && waveform->getBounds().contains (position))
    {
        if (waveform->openUrl != nullptr)
            waveform->openUrl (juce::URL (WaveformDisplay::defaultStationPage));
        return;
    }

    if (onDeckClicked != nullptr)
        onDeckClicked();

    if (e.eventComponent == &rewindButton)
    {
        if (waveform != nullptr)
            waveform->cancelPendingBackspinRelease();

        if (onRewindPressed != nullptr)
            onRewindPressed();
        return;
    }

    const auto slot = sirenSlotOf (e.eventComponent);

    if (slot >= 0 && ! e.mods.isRightButtonDown() && onSirenSlotPressed != nullptr)
        onSirenSlotPressed (slot);
}

void PlayerPanel::mouseUp (const juce::MouseEvent& e)
{
    // JUCE delivers the release to the component that received the press, even if the pointer has
    // left it, so a rewind hold ends wherever the button is let go.
    if (e.eventComponent == &rewindButton)
    {
        if (onRewindReleased != nullptr)
            onRewindReleased();
        return;
    }

    // The right button only opens the slot's menu; its release must not close the gate of a
    // siren that is sounding from another press.
    const auto slot = sirenSlotOf (e.eventComponent);

    if (slot >= 0 && ! e.mods.isRightButtonDown() && onSirenSlotReleased != nullptr)
        onSirenSlotReleased (slot);
}

void PlayerPanel::showSirenSlotMenu (int slot)
{
    juce::PopupMenu menu;
    // Id 1 is what sirenSlotMenuFinished looks for; a menu closed without a choice returns 0 and
    // stores nothing. Slots count from 0 and captions from 1, so slot 0 reads "SET S1". The slot
    // must be valid, since it also indexes the button array below.
    menu.addItem (1, "SET S" + juce::String (slot + 1));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sirenSlotButtons[(size_t) slot]),
                        [safe = juce::Component::SafePointer<PlayerPanel> (this), slot] (int result)
                        {
                            if (safe != nullptr)
                                safe->sirenSlotMenuFinished (slot, result);
                        });
}

void PlayerPanel::sirenSlotMenuFinished (int slot, int result)
{
    if (result == 1 && onSirenSlotStore != nullptr)
        onSirenSlotStore (slot);
}

void PlayerPanel::flashSirenSlot (int slot)
{
    if (! juce::isPositiveAndBelow (slot, numSirenSlots))
        return;

    // There is one index and one end time, so a new flash replaces one that is still running on
    // another slot.
    flashingSirenSlot = slot;
    sirenSlotFlashEndMs = juce::Time::getMillisecondCounter() + sirenSlotFlashMs;
    repaint();
}

bool PlayerPanel::isSirenSlotFlashing (juce::uint32 now) const
{
    if (! juce::isPositiveAndBelow (flashingSirenSlot, numSirenSlots))
        return false;

    // Elapsed since the start, in unsigned arithmetic, so a wrap of the counter ends the pulse too.
    const auto started = sirenSlotFlashEndMs - sirenSlotFlashMs;
    // For a start at 4294967290 and a counter that has wrapped to 4, the unsigned difference is
    // 10, the true number of milliseconds elapsed. Comparing now with the end time directly would
    // go wrong around the wrap.
    return now - started < sirenSlotFlashMs;
}
