/*
 * Keeps the compact player's display in step with the engine by polling it on each timer tick. A
 * tick settles the mode and button states, derives the title, sub line, time and level from either
 * the radio or deck 1, and then lets a pending station and a notice overwrite those texts. The
 * result is compared with the picture shown last, so a tick that changes nothing leaves the screen
 * alone. Each tick also watches for deck 1 stopping near the end of its track and then schedules
 * the move to the next one.
 */
#include "compact/CompactPlayerComponent.h"
#include "engine/AudioEngine.h"
#include "lookandfeel/LoadNotice.h"
#include "lookandfeel/ThemePalette.h"
#include "lookandfeel/ValueFormatters.h"
#include "panels/deck/PlayerPanel.h"
#include "platform/DelayedCall.h"

#include <algorithm>
#include <cmath>

// The order matters: refreshToggles settles radioMode before the other steps branch on it, and the
// text refresh writes title and subLine anew before the pending station and then the notice
// replace them. Run earlier, either override would be lost at once.
void CompactPlayerComponent::timerCallback()
{
    endStaleDragHover();
    refreshToggles();
    refreshPlayGlyph();
    recordSirenHistory();

    if (radioMode)
        refreshRadioTexts();
    else
        refreshFileTexts();

    showPendingStationText();
    showNoticeLine();
    advanceMarquee();
    refreshTransportTooltips();
    refreshKillsAndPads();
    checkForTrackEnd();

    if (const auto picture = screenPicture(); ! (picture == shownScreen))
    {
        shownScreen = picture;
        repaint (screenArea.expanded (2));
        repaint (levelMeterArea);
    }
}

// A value that should trigger a repaint of the screen must be copied here; one left out could
// change without the timer noticing. The station name stays empty outside radio mode, so a name
// change there causes no repaint.
CompactPlayerComponent::ScreenPicture CompactPlayerComponent::screenPicture() const
{
    ScreenPicture picture;
    picture.title = title;
    picture.subLine = subLine;
    picture.timeText = timeText;
    picture.radioStatusText = radioStatusText;
    picture.stationName = radioMode ? engine.radio.getStationName() : juce::String();
    picture.progress = progress;
    picture.displayLevel = displayLevel;
    picture.marqueeOffset = marqueeOffset;
    picture.radioMode = radioMode;
    picture.radioOnAir = radioOnAir;
    picture.fileDragHover = fileDragHover;
    picture.deck1Playing = isDeck1Playing();
    return picture;
}

void CompactPlayerComponent::endStaleDragHover()
{
    // A drag that left without telling us (another window took it) must not leave the hover up.
    if (fileDragHover && now() - lastDragActivityMs > dragHoverTimeoutMs)
    {
        fileDragHover = false;
        repaint (screenArea.expanded (3));
    }
}

void CompactPlayerComponent::refreshToggles()
{
    radioMode = inRadioMode();
    radioButton.setToggleState (radioMode, juce::dontSendNotification);
    listButton.setToggleState (showPlaylist, juce::dontSendNotification);
    sectionButton.setToggleState (showCrossoverAndPads, juce::dontSendNotification);
    eqButton.setToggleState (engine.eq.enabled.load(), juce::dontSendNotification);

    // DUB IT belongs to deck 1's strip, which a mapped control or the strip itself also switches:
    // the next press here must release what is on, not switch it on a second time.
    if (deckPanel != nullptr)
        dubButton.setToggleState (deckPanel->dubButton.getToggleState(), juce::dontSendNotification);
}

void CompactPlayerComponent::refreshPlayGlyph()
{
    const auto& deck = engine.deck1Player;
    const auto running = ! deck.paused && ! deck.stopped && deck.transport.isPlaying();

    // Each repaints the button only when it changes.
    playButton.setGlyph (running ? 2 : 1);
    playButton.setGlyphColour (running ? ThemePalette::green : juce::Colour (0xff558855));
}

void CompactPlayerComponent::recordSirenHistory()
{
    const auto& siren = engine.siren;
    // The engine's renderSiren uses the same envelope floor, so the trace goes on through the
    // release after the gate has closed.
    const auto sounding = siren.gate.load() || siren.envelope.load() > 1.0e-5f;

    if (sounding && ! sirenActive)
        sirenHistory.fill (0.0f);

    sirenActive = sounding;

    auto value = 0.0f;

    if (sounding)
    {
        const auto base = juce::jmax (siren.pitch.load(), 20.0f);
        const auto top = base * std::pow (2.0f, siren.modDepth.load() / 12.0f);

        // The trace shows where the frequency lies within its modulation span. With a pitch of 440
        // and a depth of 12 the top is 880, so a current 660 gives 0.5, stored as 0.0 after the
        // offset below. A span of 0.5 or less stays at 0, which avoids dividing by nearly nothing.
        if (top > base + 0.5f)
            value = juce::jlimit (0.0f, 1.0f, (siren.currentFrequency.load() - base) / (top - base));
    }

    std::move (sirenHistory.begin() + 1, sirenHistory.end(), sirenHistory.begin());
    sirenHistory.back() = value - 0.5f;

    // A silent siren's trace flattens as the history moves on, then stays still.
    const auto flat = std::all_of (sirenHistory.begin(), sirenHistory.end(), [] (float v) { return v == -0.5f; });

    if (sounding || ! flat)
        repaint (sirenScopeArea);
}

void CompactPlayerComponent::setTitle (const juce::String& newTitle)
{
    // The text refreshes call this on each tick, so an equal title must leave the scroll position
    // alone.
    if (newTitle != title)
    {
        title = newTitle;
        marqueeOffset = 0.0f;
    }
}

void CompactPlayerComponent::refreshRadioTexts()
{
    // The streamer's text is the stream title once one has come, else its status or the name.
    const auto streamText = engine.radio.getDisplayText();
    const auto station = engine.radio.getStationName();

    const auto status = engine.radio.getStatus();
    radioOnAir = status == RadioStreamer::Status::onAir;
    radioStatusText = RadioStreamer::statusText (status);

    setTitle (streamText.isNotEmpty() ? streamText : station);
    subLine = (radioOnAir ? "ON AIR  -  " : "RADIO  -  ") + station;
    timeText = {};
    progress = 0.0f;
    displayLevel = engine.radioDisplayLevel.load();
}

void CompactPlayerComponent::refreshFileTexts()
{
    const auto& deck = engine.deck1Player;
    const auto path = deck.filePath;
    // juce::File expects an absolute path, so an empty or relative one becomes an empty File and
    // counts as no file.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    const auto isFile = file != juce::File() && ! file.isDirectory();

    if (isFile)
        setTitle (file.getFileNameWithoutExtension());
    else
        setTitle (deck.loaded.load() ? "Ready" : "No file loaded");

    const auto length = deck.getLengthInSeconds();

    // A length of 0.1 s or less shows neither time nor progress, which also keeps the division
    // below away from zero.
    if (length > 0.1)
    {
        const auto position = deck.getCurrentPosition();

        // During a seek drag the progress belongs to the drag, and playback must not pull it back;
        // the time text still follows the deck.
        if (! seekDragging)
            progress = (float) juce::jlimit (0.0, 1.0, position / length);

        timeText = formatMinutesSeconds (position) + " / " + formatMinutesSeconds (length);
    }
    else
    {
        progress = 0.0f;
        timeText = {};
    }

    subLine = isFile ? file.getParentDirectory().getFileName() : juce::String();
    displayLevel = deck.level.load();
}

void CompactPlayerComponent::showPendingStationText()
{
    if (pendingStationText.isEmpty())
        return;

    // Until the deadline the requested station hides whatever the streamer still reports.
    // Afterwards the text is dropped, and an empty text ends the override.
    if (pendingStationDeadline > now())
    {
        setTitle (pendingStationText);
        subLine = "RADIO  -  SWITCHING STATION";
    }
    else
    {
        pendingStationText = {};
    }
}

void CompactPlayerComponent::showNotice (const juce::String& text)
{
    noticeText = text;
    noticeDeadline = now() + LoadNotice::shownForMs;
    showNoticeLine();
    repaint (screenArea.expanded (2));
}

void CompactPlayerComponent::showNoticeLine()
{
    // On a tick this runs after the texts are refreshed, so an expired notice needs no undo: the
    // regular subLine is already back in place.
    noticeShown = noticeText.isNotEmpty() && noticeDeadline > now();

    if (noticeShown)
        subLine = noticeText;
    else
        noticeText = {};
}

void CompactPlayerComponent::advanceMarquee()
{
    const auto pendingShown = pendingStationText.isNotEmpty();

    if ((radioMode || isDeck1Playing() || pendingShown) && title.isNotEmpty())
        marqueeOffset += 0.85f;
}

void CompactPlayerComponent::refreshTransportTooltips()
{
    if (radioMode == tooltipsShowRadio)
        return;

    tooltipsShowRadio = radioMode;
    previousButton.setTooltip (radioMode ? "Previous radio station" : "Previous / restart");
    nextButton.setTooltip (radioMode ? "Next radio station" : "Next track");
}

void CompactPlayerComponent::refreshKillsAndPads()
{
    for (int i = 0; i < killButtons.size(); ++i)
        killButtons[i]->setToggleState (engine.crossover.bandKill[(size_t) i].load(), juce::dontSendNotification);

    for (int i = 0; i < padButtons.size(); ++i)
    {
        const auto& pad = engine.pads.slots[(size_t) i];
        auto* button = padButtons[i];
        button->setToggleState (pad.playing.load(), juce::dontSendNotification);

        const auto colour = pad.loaded.load() ? juce::Colour (0xff1a5a2a) : ThemePalette::panel;
        if (button->findColour (juce::TextButton::buttonColourId) != colour)
            button->setColour (juce::TextButton::buttonColourId, colour);
    }
}

void CompactPlayerComponent::checkForTrackEnd()
{
    const auto playingNow = isDeck1Playing();

    // Only the change from playing to not playing counts, and only near the end: a 180 s track
    // must have reached 178.5 s. A pause earlier in the track therefore does not skip ahead.
    if (! radioMode && deck1WasPlaying && ! playingNow)
    {
        const auto& deck = engine.deck1Player;
        const auto length = deck.getLengthInSeconds();

        if (length > 0.5 && deck.getCurrentPosition() >= length - 1.5)
        {
            // The component may be deleted before the delay runs out; the safe pointer then reads
            // as null and the call is dropped.
            juce::Component::SafePointer<CompactPlayerComponent> safe (this);
            DelayedCall::after (advanceDelayMs, [safe] { if (safe != nullptr) safe->advanceAfterTrackEnd(); });
        }
    }

    deck1WasPlaying = playingNow;
}

void CompactPlayerComponent::advanceAfterTrackEnd()
{
    // The playlist's AUTO moves on by itself, and a hidden player is not the one playing.
    const auto playlistAdvances = isPlaylistAutoPlay && isPlaylistAutoPlay();

    if (! playlistAdvances && isVisibleInConsole() && onNext)
        onNext();
}
