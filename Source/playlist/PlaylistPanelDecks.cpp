/*
 * Loads playlist rows into the two decks and keeps the list in step with them. A load opens the
 * file asynchronously, may ask before replacing a playing track, then hands the reader to the deck
 * and marks the row. A timer compares each deck with its state on the previous tick to sync the
 * play buttons, cue the siren and detect a track's end, on which AUTO opens the next row on the
 * other deck. currentRow and currentDeck hold the last load and are the base for next, previous
 * and AUTO. Pending loads carry a path, since indexes can change before the answer comes.
 */
#include "playlist/PlaylistPanel.h"

#include "engine/AudioFilePlayer.h"
#include "lookandfeel/LearnHighlight.h"
#include "lookandfeel/ThemePalette.h"

#include <cmath>

// Getting rows into the two decks, following what the decks do, and AUTO.

namespace
{
    // Longer than nearEndSeconds, so the siren is cued before a deck counts as near its end.
    constexpr double sirenCueSeconds = 1.5;
    constexpr double nearEndSeconds = 1.0;
    // Timer ticks for which end detection rests after an advance, while the next file is being
    // opened.
    constexpr int graceTicksAfterAdvance = 8;
    constexpr juce::uint32 fileDragTimeoutMs = 1500;   // a file drag that stops moving counts as gone

    // Minutes are not split into hours: 125.7 gives "2:05" and 3725 gives "62:05".
    juce::String minutesSeconds (double seconds)
    {
        // Negative and non-finite values become 0, and the upper limit keeps the conversion to a
        // 64-bit integer in range.
        const auto whole = (juce::int64) juce::jlimit (0.0, 9.0e15, std::isfinite (seconds) ? seconds : 0.0);
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }
}

bool PlaylistPanel::isDeckPlaying (const AudioFilePlayer& deckPlayer)
{
    return deckPlayer.isPlaying();
}

//==================================================================================================
juce::String PlaylistPanel::replaceQuestionText (int deck, const juce::String& path)
{
    return juce::String (deck == 1 ? "Deck 2" : "Deck 1") + " is currently playing. Load \""
         + PlaylistTrack::titleFromPath (path) + "\" and replace it?";
}

// For loads the user should be able to decline: asks first if the deck is playing. The empty path
// is filled in by openRow.
void PlaylistPanel::loadRowIntoDeck (int trackIndex, int deck, bool autoPlayAfterLoad)
{
    openRow (trackIndex, { {}, deck, autoPlayAfterLoad, true, 0 });
}

// Same as loadRowIntoDeck but without the question, for next, previous and a replacement already
// confirmed.
void PlaylistPanel::loadRowNow (int trackIndex, int deck, bool autoPlayAfterLoad)
{
    openRow (trackIndex, { {}, deck, autoPlayAfterLoad, false, 0 });
}

// Common entry for all row loads. An index outside the list is ignored, so callers may pass the -1
// of an empty selection.
void PlaylistPanel::openRow (int trackIndex, RowLoad how)
{
    if (trackIndex < 0 || trackIndex >= (int) tracks.size())
        return;

    how.path = tracks[(size_t) trackIndex].path;
    // Any deck number other than 1 is treated as Deck 1.
    how.deck = how.deck == 1 ? 1 : 0;
    juce::Component::SafePointer<PlaylistPanel> safe (this);

    // The callback holds its own copy of the request, path included, so it does not depend on the
    // list staying unchanged.
    player (how.deck).openFileAsync (how.path, [safe, how] (AudioFormats::OpenedFile opened)
    {
        if (safe != nullptr)
            safe->rowOpened (how, std::move (opened));
    });
}

void PlaylistPanel::rowOpened (const RowLoad& load, AudioFormats::OpenedFile opened)
{
    // Nothing has touched the deck yet: a file that will not open leaves it playing.
    if (opened.reader == nullptr)
    {
        if (onLoadRefused)
            onLoadRefused (juce::File::createFileWithoutCheckingPath (load.path), load.deck, opened.failure);

        // Only AUTO sets stepsLeft above 0; a row the user picked is reported and left at that.
        if (load.stepsLeft > 0)
            stepPastUnreadableRow (load);

        return;
    }

    // The mode is a pointer to a setting held elsewhere, and null counts as off. With it on, a
    // playing deck is replaced without the question.
    const auto vinylStop = vinylStopMode != nullptr && *vinylStopMode;

    if (load.askWhilePlaying && isDeckPlaying (player (load.deck)) && ! vinylStop)
        askBeforeReplacing (load, std::move (opened.reader));
    else
        putRowOnDeck (load, std::move (opened.reader));
}

void PlaylistPanel::askBeforeReplacing (const RowLoad& load, std::unique_ptr<juce::AudioFormatReader> opened)
{
    juce::Component::SafePointer<PlaylistPanel> safe (this);
    // The callback is stored in a std::function, which must be copyable, while a unique_ptr is
    // not. The shared holder gets round that, and the reader is released with it if the user
    // cancels.
    auto waiting = std::make_shared<std::unique_ptr<juce::AudioFormatReader>> (std::move (opened));

    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace Currently Playing Track?",
                                        replaceQuestionText (load.deck, load.path), "Replace", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([safe, load, waiting] (int result)
                                        {
                                            if (safe != nullptr)
                                                safe->replaceQuestionAnswered (result, load, std::move (*waiting));
                                        }));
}

void PlaylistPanel::replaceQuestionAnswered (int alertResult, const RowLoad& load,
                                             std::unique_ptr<juce::AudioFormatReader> opened)
{
    // JUCE passes 1 for the first button, here Replace, and 0 for Cancel.
    if (alertResult != 1)
        return;

    // The list may have been sorted, dragged or edited while the question was open.
    const auto row = firstTrackWithPath (load.path);

    if (row < 0)
        return;

    // The reader opened before the question is used again, so the file is not opened twice.
    // Without one the row is loaded afresh, with no second question.
    if (opened != nullptr)
        putRowOnDeck (load, std::move (opened));
    else
        loadRowNow (row, load.deck, load.autoPlay);
}

void PlaylistPanel::putRowOnDeck (const RowLoad& load, std::unique_ptr<juce::AudioFormatReader> reader)
{
    // The deck takes the reader before the rows are marked, because handleRowLoaded goes on to
    // read the deck's state through updateDeckStatus.
    player (load.deck).loadOpenedFile (std::move (reader), load.path);
    handleRowLoaded (true, load);
}

void PlaylistPanel::stepPastUnreadableRow (const RowLoad& load)
{
    // Looked up by path, as the list may have changed during the open. If the failed row has gone
    // there is no place to step from, and the search ends.
    const auto failed = firstTrackWithPath (load.path);

    if (failed < 0)
        return;

    auto next = load;
    // Each step uses up one try and wraps at the end of the list. With five tracks AUTO starts at
    // 4, so the first try and four steps cover each row once.
    next.stepsLeft = load.stepsLeft - 1;
    openRow (failed + 1 < (int) tracks.size() ? failed + 1 : 0, next);
}

// Bookkeeping after a load. If the row was removed in the meantime the file stays on the deck, but
// nothing is marked, reported or started here.
void PlaylistPanel::handleRowLoaded (bool success, const RowLoad& load)
{
    const auto t = success ? firstTrackWithPath (load.path) : -1;

    if (t < 0)
        return;

    // Clears the marks of the previous load in the same pass. The updateDeckStatus call below then
    // sets them again from what both decks really hold.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        tracks[i].onDeck = (int) i == t;
        tracks[i].playing = false;
    }

    auto& row = tracks[(size_t) t];
    // Loading is enough to count as played, whether or not playback follows.
    row.played = true;
    currentRow = t;
    currentDeck = load.deck;

    // The drive is back: the row is a track again, and its length, tempo and key are read.
    if (row.missing)
    {
        row.missing = false;
        // Set to pending before updateDeckStatus runs, since takeDeckLength leaves pending rows to
        // the queued read.
        row.durationText = pendingText;
        row.bpmText = pendingText;
        row.key = pendingText;
        queueReads ({ { row.path, true, false } });
    }

    table.updateContent();
    updateDeckStatus();
    repaint();

    if (onTrackLoaded)
        onTrackLoaded (juce::File (row.path), load.deck);

    // A tempo of 0 or less is treated as unknown and not reported.
    if (onTrackBpm && row.bpm > 0.0f)
        onTrackBpm (row.bpm);

    // Comes last, so that the owner has heard about the track before playback starts.
    if (load.autoPlay)
        playDeck (load.deck);
}

void PlaylistPanel::showNotice (const juce::String& text)
{
    notice.show (text);

    if (onNoticeShown)
        onNoticeShown (text);
}

void PlaylistPanel::previewRefused (const juce::String& text)
{
    // Cue is lit as soon as a preview is requested, so a refusal has to unlight it.
    cueButton.setToggleState (false, juce::dontSendNotification);
    showNotice (text);
}

// For a file that reached the deck by another route: marks the rows without loading or running the
// load callbacks. With duplicates each one is marked and the last becomes currentRow; with no
// match currentRow keeps its value.
void PlaylistPanel::markLoadedTrack (const juce::String& path, int deck)
{
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto& track = tracks[i];
        track.onDeck = track.path == path;
        track.playing = false;

        if (track.onDeck)
        {
            track.played = true;
            currentRow = (int) i;
            currentDeck = deck;
        }
    }

    table.repaint();
    updateDeckStatus();
    repaint();
}

//==================================================================================================
void PlaylistPanel::loadNextTrack()
{
    if (tracks.empty())
        return;

    // Wraps to the top. With five tracks, row 2 gives 3, row 4 gives 0, and no current row gives
    // 0.
    const auto next = currentRow >= 0 && currentRow < (int) tracks.size() - 1 ? currentRow + 1 : 0;
    // Deck 2 is chosen only if Deck 1 plays and Deck 2 does not. In all other cases it is Deck 1,
    // and if both play the user is asked before it is replaced.
    const auto deck = isDeckPlaying (*deck1Player) && ! isDeckPlaying (*deck2Player) ? 1 : 0;

    loadRowIntoDeck (next, deck, false);
    selectAndReveal (next);
}

void PlaylistPanel::playNextTrack (int deck)
{
    if (tracks.empty())
        return;

    // Without a valid current row the selected one is the base: selecting row 3 leads to row 4.
    // After the last row it wraps to the first.
    auto base = currentRow >= 0 && currentRow < (int) tracks.size() ? currentRow : firstSelectedTrack();
    base = juce::jmax (base, 0);
    const auto next = base + 1 < (int) tracks.size() ? base + 1 : 0;

    loadRowNow (next, deck, true);
    selectAndReveal (next);
}

void PlaylistPanel::playPreviousTrack()
{
    // More than three seconds in, the command restarts the track; a second call soon after then
    // goes to the row before.
    if (deck1Player->loaded && deck1Player->getCurrentPosition() > 3.0)
    {
        deck1Player->setPosition (0.0);
        return;
    }

    auto base = currentRow >= 0 && currentRow < (int) tracks.size() ? currentRow : firstSelectedTrack();
    base = juce::jmax (base, 0);
    // Stops at the first row instead of wrapping. In an empty list this gives 0, which the next
    // test rejects.
    const auto previous = juce::jmax (0, base - 1);

    if (previous >= (int) tracks.size())
        return;

    loadRowNow (previous, 0, true);
    selectAndReveal (previous);
}

void PlaylistPanel::cellDoubleClicked (int rowNumber, int, const juce::MouseEvent&)
{
    const auto index = trackForVisibleRow (rowNumber);

    if (index < 0 || index >= (int) tracks.size())
        return;

    // An owner that sets this callback takes over the double click completely.
    if (onRowDoubleClicked)
    {
        onRowDoubleClicked (juce::File (tracks[(size_t) index].path));
        return;
    }

    loadRowIntoDeck (index, 0, false);
    playDeck (0);
}

// Space toggles playback. Returning true consumes the key, while Space with Shift, Ctrl or Alt is
// passed on.
bool PlaylistPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (key.getKeyCode() != juce::KeyPress::spaceKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    // Held, Space would start and stop the decks at the keyboard's repeat rate.
    if (isKeyRepeat && isKeyRepeat (key))
        return true;

    const auto playing1 = isDeckPlaying (*deck1Player);
    const auto playing2 = isDeckPlaying (*deck2Player);

    if (playing1 || playing2)
    {
        // Remembered so that the next Space resumes the deck it stopped. If both were playing,
        // both stop but only Deck 1 is resumed.
        lastStoppedDeck = playing1 ? 0 : 1;

        if (playing1)
            stopDeck (0);

        if (playing2)
            stopDeck (1);
    }
    else if (lastStoppedDeck == 0 || lastStoppedDeck == 1)
    {
        player (lastStoppedDeck).startPlayback();
    }
    else if (currentRow < 0)
    {
        loadRowIntoDeck (firstSelectedTrack(), 0, true);
    }
    else
    {
        player (currentDeck != 0 ? 1 : 0).startPlayback();
    }

    return true;
}

//==================================================================================================
/** A deck learns its track's true length as it reads it (a file cut short, an MP3 whose frames
    have been counted): a row whose file has been read shows the length the deck plays. A row
    still waiting for its read is left to the read, which keeps the running totals. */
bool PlaylistPanel::takeDeckLength (PlaylistTrack& track, double deckSeconds)
{
    // The tolerance of a millisecond keeps tiny rounding differences from counting as a change,
    // which would refresh the totals and repaint the table on every tick.
    if (deckSeconds <= 0.0 || track.durationText == pendingText || std::abs (deckSeconds - track.durationSeconds) < 1.0e-3)
        return false;

    track.durationSeconds = deckSeconds;
    track.durationText = formatTrackDuration (deckSeconds);
    return true;
}

//==================================================================================================
void PlaylistPanel::updateDeckStatus()
{
    struct DeckView
    {
        bool loaded, playing, pastStart;
        juce::String path;
        double length, position;
    };

    const auto view = [] (const AudioFilePlayer& p)
    {
        const auto position = p.getCurrentPosition();
        // A stopped deck shows as paused only beyond a quarter of a second; at the very start it
        // is merely loaded.
        return DeckView { p.loaded.load(), isDeckPlaying (p), p.sampleRate > 0.0 && position > 0.25,
                          p.loaded ? p.filePath : juce::String(), p.getLengthInSeconds(), position };
    };

    const DeckView decks[2] { view (*deck1Player), view (*deck2Player) };

    int playingRow = -1, playingDeck = -1, idleRow = -1, idleDeck = -1;
    auto lengthsTaken = false;

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto& track = tracks[i];
        // If both decks hold the same file, the row is shown on Deck 1. Rows are matched by path,
        // so duplicates get the same marks.
        track.deck = decks[0].loaded && decks[0].path == track.path ? 0
                   : decks[1].loaded && decks[1].path == track.path ? 1 : -1;

        if (track.deck < 0)
        {
            track.onDeck = track.playing = track.paused = false;
            continue;
        }

        const auto& deck = decks[track.deck];
        // The call stands left of the || so that it runs for every row, even after an earlier one
        // has taken a new length.
        lengthsTaken = takeDeckLength (track, deck.length) || lengthsTaken;
        track.onDeck = true;
        track.playing = deck.playing;
        track.paused = ! deck.playing && deck.pastStart;

        if (track.playing)
        {
            // Later rows overwrite earlier ones, so with two playing rows the lower one in the
            // list is shown. For idle rows the first one is kept.
            playingRow = (int) i;
            playingDeck = track.deck;
        }
        else if (idleRow < 0)
        {
            idleRow = (int) i;
            idleDeck = track.deck;
        }
    }

    juce::String signature;

    // A playing Deck 1 at its very start and an empty Deck 2 give "110", the path, "#" and "000".
    // The table is repainted only when this text or a length changes, not on every tick.
    for (const auto& deck : decks)
        signature << (deck.loaded ? "1" : "0") << (deck.playing ? "1" : "0") << (deck.pastStart ? "1" : "0")
                  << deck.path << (&deck == &decks[0] ? "#" : "");

    if (lengthsTaken)
        updateTotals();

    if (signature != deckStateSignature || lengthsTaken)
    {
        deckStateSignature = signature;
        table.repaint();
    }

    int statusRow = playingRow, statusDeck = playingDeck;

    if (playingRow >= 0)
    {
        // Scrolls once per newly playing row, which leaves the user free to scroll elsewhere
        // during the track.
        if (playingRow != lastScrolledRow)
        {
            if (const auto visible = visibleRowForTrack (playingRow); visible >= 0)
                table.scrollToEnsureRowIsOnscreen (visible);

            lastScrolledRow = playingRow;
        }
    }
    else
    {
        lastScrolledRow = -1;
        statusRow = idleRow >= 0 ? idleRow : currentRow;
        statusDeck = idleRow >= 0 ? idleDeck : currentDeck;
    }

    // currentRow may no longer fit the list, or nothing has been loaded yet; the labels are then
    // emptied.
    if (statusRow < 0 || statusRow >= (int) tracks.size() || (statusDeck != 0 && statusDeck != 1))
    {
        nowPlayingLabel.setText ({}, juce::dontSendNotification);
        remainingLabel.setText ({}, juce::dontSendNotification);
        return;
    }

    const auto& deckPlayer = player (statusDeck);
    const auto playing = isDeckPlaying (deckPlayer);
    const auto remaining = juce::jmax (0.0, deckPlayer.getLengthInSeconds() - deckPlayer.getCurrentPosition());

    nowPlayingLabel.setText (juce::String (playing ? ">> " : "|| ") + (statusDeck == 0 ? "DECK 1" : "DECK 2") + ": "
                                 + PlaylistTrack::titleFromPath (tracks[(size_t) statusRow].path),
                             juce::dontSendNotification);
    nowPlayingLabel.setColour (juce::Label::textColourId, playing ? ThemePalette::accent : ThemePalette::textdim);
    remainingLabel.setText ("-" + minutesSeconds (remaining), juce::dontSendNotification);
    remainingLabel.setColour (juce::Label::textColourId, playing ? juce::Colour (0xffff9800) : ThemePalette::textdim);
}

//==================================================================================================
void PlaylistPanel::timerCallback()
{
    // The highlight is dropped here once drag movement has stopped for the time limit, so it
    // cannot stay on if no further drag event comes.
    if (fileDragOver && juce::Time::getMillisecondCounter() - lastFileDragTime > fileDragTimeoutMs)
    {
        fileDragOver = false;
        repaint();
    }

    if (midiLearnActive || keyAssignActive)
        repaint();

    const bool playing[2] { isDeckPlaying (*deck1Player), isDeckPlaying (*deck2Player) };

    // The deck states are still recorded in this period, so a change during it is not taken for a
    // track's end afterwards.
    if (graceTicks > 0)
    {
        --graceTicks;
        wasPlaying[0] = playing[0];
        wasPlaying[1] = playing[1];
        return;
    }

    if (play1Button.getToggleState() != playing[0])
        play1Button.setToggleState (playing[0], juce::dontSendNotification);

    if (play2Button.getToggleState() != playing[1])
        play2Button.setToggleState (playing[1], juce::dontSendNotification);

    // Runs before the end test, so that a stop which moved the deck back has already cleared
    // nearEnd and does not count as a finished track.
    followDeckEnds (playing);

    for (int deck = 0; deck < 2; ++deck)
    {
        // A track has ended if its deck played on the last tick, does not now, was within its last
        // second and is not looping. A stop in the middle of a track fails the nearEnd test.
        if (wasPlaying[deck] && ! playing[deck] && nearEnd[deck] && ! player (deck).isLooping())
        {
            nearEnd[deck] = false;
            autoAdvance (deck);
            break;
        }
    }

    // A transition that did not happen (the deck looped, was stopped or moved back, or AUTO went
    // off) must not leave the siren sounding, nor keep the next transition from cueing it.
    if (sirenCued && graceTicks == 0)
    {
        const auto& deckPlayer = player (sirenCueDeck);
        const auto remaining = deckPlayer.getLengthInSeconds() - deckPlayer.getCurrentPosition();

        if (! autoPlay || ! playing[sirenCueDeck] || deckPlayer.isLooping() || remaining > sirenCueSeconds)
            abandonSirenCue();
    }

    // Updated after the end test, which needs the previous tick's values.
    wasPlaying[0] = playing[0];
    wasPlaying[1] = playing[1];
    updateDeckStatus();
}

void PlaylistPanel::followDeckEnds (const bool playing[2])
{
    for (int deck = 0; deck < 2; ++deck)
    {
        const auto& deckPlayer = player (deck);
        const auto length = deckPlayer.getLengthInSeconds();
        const auto remaining = length - deckPlayer.getCurrentPosition();

        // Moved back out of the last second (seeked, or rewound by a stop): the end is no longer near.
        if (nearEnd[deck] && remaining >= nearEndSeconds)
            nearEnd[deck] = false;

        // Very short files are not followed: with AUTO on, a clip must be longer than 2 seconds,
        // otherwise longer than 0.1.
        if (! playing[deck] || length <= (autoPlay ? 2.0 : 0.1))
            continue;

        // sirenCued lets this run once per transition; without it the siren would be started again
        // on each tick of the last 1.5 seconds.
        if (autoPlay && remaining <= sirenCueSeconds && ! sirenCued && ! deckPlayer.isLooping())
        {
            sirenCued = true;
            sirenCueDeck = deck;
            // True only if the siren is really started, so that abandonSirenCue does not stop one
            // that never sounded for this cue.
            sirenGateOpen = autoSiren && onAutoSirenStart != nullptr;

            if (sirenGateOpen)
                onAutoSirenStart();
        }

        if (remaining < nearEndSeconds)
            nearEnd[deck] = true;
    }
}

// Drops the pending transition and frees the cue for the next one. The start callback is matched
// by a stop only if the gate was opened.
void PlaylistPanel::abandonSirenCue()
{
    if (sirenGateOpen && onAutoSirenStop)
        onAutoSirenStop();

    sirenCued = false;
    sirenGateOpen = false;
    sirenCueDeck = -1;
}

// AUTO alternates decks: when Deck 1 ends the next row goes to Deck 2, and the other way round. If
// that deck is already playing, the usual question applies.
void PlaylistPanel::autoAdvance (int deckThatEnded)
{
    if (! autoPlay || tracks.empty())
        return;

    // Rows whose files will not open are stepped past, each tried once at most.
    const auto next = currentRow >= 0 && currentRow < (int) tracks.size() - 1 ? currentRow + 1 : 0;
    openRow (next, { {}, deckThatEnded == 0 ? 1 : 0, true, true, (int) tracks.size() - 1 });

    if (autoSiren && onAutoSirenStop)
        onAutoSirenStop();

    // The cue is reset here directly, so the check in timerCallback finds nothing left to abandon.
    sirenCued = false;
    sirenGateOpen = false;
    sirenCueDeck = -1;
    graceTicks = graceTicksAfterAdvance;
    wasPlaying[0] = wasPlaying[1] = false;
}
