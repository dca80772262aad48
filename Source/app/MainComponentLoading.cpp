#include "app/MainComponent.h"

#include "lookandfeel/LoadNotice.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "playlist/PlaylistPanel.h"

void MainComponent::installPlaylistPreview()
{
    playlistPanel->onCuePreview = [this] (const juce::File& file, bool on) { playlistPreviewRequested (file, on); };
    playlistPanel->onNoticeShown = [this] (const juce::String& notice) { showNoticeInCompactPlayer (notice); };
    installDeckLoadingCallbacks();
}

void MainComponent::installDeckLoadingCallbacks()
{
    playlistPanel->onRowDoubleClicked = [this] (const juce::File& file) { playlistRowDoubleClicked (file); };
    playlistPanel->onDropTrack = [this] (const juce::File& file) { playlistTrackDropped (file); };
    playlistPanel->onTrackLoaded = [this] (const juce::File& file, int deck) { playlistTrackLoaded (file, deck); };
    playlistPanel->onTrackBpm = [this] (float bpm) { playlistTempoFound (bpm); };
    playlistPanel->onLoadRefused = [this] (const juce::File& file, int deck, AudioFormats::OpenFailure why)
    {
        tellDeckFileRefused (deck == 1 ? 1 : 0, file, why);
    };

    for (int deck = 0; deck < 2; ++deck)
    {
        auto& strip = deckStripFor (deck);
        strip.onTrackLoaded = [this, deck] (const juce::String& path) { stripTookFile (deck, path); };
        strip.onLoadRequest = [this, deck] (const juce::String& path) { confirmAndLoadTrack (deck, juce::File (path)); };
    }

    engine.onDeck1LoadedAfterBrake = [this] (const juce::String& path) { deckLoadedAfterBrake (0, path); };
    engine.onDeck2LoadedAfterBrake = [this] (const juce::String& path) { deckLoadedAfterBrake (1, path); };
    engine.onDeckLoadRefused = [this] (int deck, const juce::String& path, AudioFormats::OpenFailure why)
    {
        deckLoadRefused (deck, path, why);
    };
}

//==================================================================================================
AudioFilePlayer& MainComponent::deckPlayerFor (int deck) const
{
    return deck == 0 ? engine.deck1Player : engine.deck2Player;
}

PlayerPanel& MainComponent::deckStripFor (int deck) const
{
    return deck == 0 ? *deck1Panel : *deck2Panel;
}

bool MainComponent::isDeckPlaying (int deck) const
{
    const auto& player = deckPlayerFor (deck);
    const auto fade = player.fadeState.load();

    // A deck fading out to a pause or a stop is already on its way out.
    return player.isPlaying() && fade != AudioFilePlayer::fadeToPause && fade != AudioFilePlayer::fadeToRewind;
}

void MainComponent::brakeStopDeck (int deck)
{
    auto& tapeStop = deck == 0 ? engine.deck1TapeStop : engine.deck2TapeStop;

    (deck == 0 ? engine.deck1Stopping : engine.deck2Stopping).exchange (true);
    tapeStop.starting.exchange (false);
    tapeStop.stopping.exchange (true);
    tapeStop.speed.exchange (juce::jmax (0.01, tapeStop.speed.load()));
    (deck == 0 ? engine.deck1FinishBrake : engine.deck2FinishBrake).exchange (true);
}

void MainComponent::stopDeck (int deck)
{
    if (vinylStopMode)
        brakeStopDeck (deck);
    else
        deckPlayerFor (deck).stopWithFade();
}

void MainComponent::setMasterTempo (double bpm)
{
    engine.tapTempo.bpm = juce::jlimit (minMasterTempo, maxMasterTempo, bpm);
}

//==================================================================================================
juce::String MainComponent::questionTrackName (const juce::String& path)
{
    const auto start = path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1;
    const auto end = path.lastIndexOfChar ('.');

    return start < end ? path.substring (start, end) : path.substring (start);
}

juce::String MainComponent::replaceQuestionMessage (int deck, const juce::String& path)
{
    return juce::String (deck == 0 ? "Deck 1" : "Deck 2") + " is currently playing. Load \""
         + questionTrackName (path) + "\" and replace it?";
}

void MainComponent::confirmAndLoadTrack (int deck, const juce::File& file)
{
    const auto path = file.getFullPathName();

    openForDeck (deck, file, [deck, path] (MainComponent& c, OpenedReader reader)
    {
        if (c.isDeckPlaying (deck))
            c.askBeforeReplacing (deck, path, std::move (reader));
        else
            c.loadOpenedTrack (deck, std::move (reader), path);
    });
}

void MainComponent::askBeforeReplacing (int deck, const juce::String& path, OpenedReader reader)
{
    // The question has no owner, so it can outlive the console: its answer checks first. The file
    // opened before it was asked, and waits with it.
    juce::Component::SafePointer<MainComponent> safe (this);
    auto waiting = std::make_shared<OpenedReader> (std::move (reader));

    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace Currently Playing Track?",
                                        replaceQuestionMessage (deck, path), "Replace", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([safe, deck, path, waiting] (int result)
                                        {
                                            if (safe != nullptr)
                                                safe->replaceQuestionAnswered (result, deck, path, std::move (*waiting));
                                        }));
}

void MainComponent::replaceQuestionAnswered (int result, int deck, const juce::String& path, OpenedReader reader)
{
    if (result != 1)
        return;

    if (reader != nullptr)
        loadOpenedTrack (deck, std::move (reader), path);
    else
        loadTrackToDeck (deck, juce::File::createFileWithoutCheckingPath (path));
}

//==================================================================================================
void MainComponent::openForDeck (int deck, const juce::File& file, OpenedStep whenOpened)
{
    juce::Component::SafePointer<MainComponent> safe (this);

    deckPlayerFor (deck).openFileAsync (file.getFullPathName(), [safe, deck, file, whenOpened] (AudioFormats::OpenedFile opened)
    {
        if (safe == nullptr)
            return;

        // Nothing has been stopped, braked or replaced yet: a file that will not open leaves every
        // deck as it is, and the performer is told why.
        if (opened.reader == nullptr)
            safe->tellDeckFileRefused (deck, file, opened.failure);
        else if (whenOpened != nullptr)
            whenOpened (*safe, std::move (opened.reader));
    });
}

void MainComponent::tellDeckFileRefused (int deck, const juce::File& file, AudioFormats::OpenFailure why)
{
    // In the one-deck view deck 2's strip is hidden: the strip on screen tells it instead.
    auto& strip = deckStripFor (deck).isVisible() ? deckStripFor (deck) : deckStripFor (0);
    strip.showNotice (LoadNotice::refusalText (file, why));
}

void MainComponent::putOnDeck (int deck, OpenedReader reader, const juce::String& path)
{
    deckPlayerFor (deck).loadOpenedFile (std::move (reader), path);
}

void MainComponent::showDeckFileAgain (int deck)
{
    auto& player = deckPlayerFor (deck);
    auto& strip = deckStripFor (deck);

    if (player.loaded.load())
        strip.syncLoadedFile (player.filePath);
    else if (strip.loadedFilePath.isNotEmpty() && ! strip.radioMode)
        strip.showLoadedFile ({});
}

void MainComponent::deckLoadRefused (int deck, const juce::String& path, AudioFormats::OpenFailure why)
{
    tellDeckFileRefused (deck, juce::File::createFileWithoutCheckingPath (path), why);

    // A brake that was to end in this file showed it on the strip when it began; the deck kept
    // its old track, and so must the strip.
    showDeckFileAgain (deck);
}

void MainComponent::loadTrackToDeck (int deck, const juce::File& file)
{
    const auto path = file.getFullPathName();

    openForDeck (deck, file, [deck, path] (MainComponent& c, OpenedReader reader)
    {
        c.loadOpenedTrack (deck, std::move (reader), path);
    });
}

void MainComponent::loadOpenedTrack (int deck, OpenedReader reader, const juce::String& path)
{
    auto& strip = deckStripFor (deck);
    const auto twoDecks = ! singleDeckMode;
    const auto firstDeck1Load = deck == 0 && ! deck1LoadedOnce;

    if (! twoDecks && ! firstDeck1Load && isDeckPlaying (deck) && vinylStopMode)
    {
        // The engine brakes the deck to a halt and then starts the file, already open.
        if (deck == 0)
            engine.loadDeck1AfterBrake (path, std::move (reader));
        else
            engine.loadDeck2AfterBrake (path, std::move (reader));

        strip.showLoadedFile (path);
        return;
    }

    putOnDeck (deck, std::move (reader), path);

    if (firstDeck1Load && ! twoDecks)
        deck1LoadedOnce = true;   // the first load only cues
    else if (! twoDecks)
        deckPlayerFor (deck).startPlayback();

    strip.showLoadedFile (path);
}

//==================================================================================================
void MainComponent::leaveRadioModeForDeck1()
{
    if (radioMode)
        radioModeOff();
}

void MainComponent::playlistRowDoubleClicked (const juce::File& file)
{
    const auto path = file.getFullPathName();
    openForDeck (0, file, [path] (MainComponent& c, OpenedReader reader) { c.playDoubleClickedRow (std::move (reader), path); });
}

void MainComponent::playDoubleClickedRow (OpenedReader reader, const juce::String& path)
{
    if (isDeckPlaying (1))
        stopDeck (1);

    leaveRadioModeForDeck1();

    if (! deck1LoadedOnce)
    {
        deck1LoadedOnce = true;
        putOnDeck (0, std::move (reader), path);
    }
    else if (isDeckPlaying (0) && vinylStopMode)
    {
        // The strip learns of the file from the engine once the brake has loaded it.
        engine.loadDeck1AfterBrake (path, std::move (reader));
        return;
    }
    else
    {
        putOnDeck (0, std::move (reader), path);
        engine.deck1Player.startPlayback();
    }

    deck1Panel->showLoadedFile (path);
}

void MainComponent::playlistTrackDropped (const juce::File& file)
{
    const auto path = file.getFullPathName();
    openForDeck (0, file, [path] (MainComponent& c, OpenedReader reader) { c.playDroppedTrack (std::move (reader), path); });
}

void MainComponent::playDroppedTrack (OpenedReader reader, const juce::String& path)
{
    if (isDeckPlaying (1))
        stopDeck (1);

    leaveRadioModeForDeck1();

    if (isDeckPlaying (0))
    {
        engine.loadDeck1AfterBrake (path, std::move (reader));
        return;
    }

    putOnDeck (0, std::move (reader), path);
    engine.deck1Player.startPlayback();
    deck1Panel->showLoadedFile (path);
}

void MainComponent::playlistTrackLoaded (const juce::File& file, int deck)
{
    const auto path = file.getFullPathName();

    if (const auto bpm = playlistPanel->getBpmForPath (path); bpm > 0.0f)
    {
        setMasterTempo (bpm);
        delayPanel->updateBpmLabel();
    }

    deckStripFor (deck == 0 ? 0 : 1).showLoadedFile (path);
}

void MainComponent::playlistTempoFound (float bpm)
{
    setMasterTempo (bpm);
}

void MainComponent::stripTookFile (int deck, const juce::String& path)
{
    playlistPanel->markLoadedTrack (path, deck);

    if (const auto bpm = playlistPanel->getBpmForPath (path); bpm > 0.0f)
        setMasterTempo (bpm);

    delayPanel->updateBpmLabel();
}

void MainComponent::deckLoadedAfterBrake (int deck, const juce::String& path)
{
    deckStripFor (deck).showLoadedFile (path);
}

void MainComponent::compactFilesRequested (const juce::StringArray& paths)
{
    juce::Array<juce::File> files;
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            files.add (juce::File (path));

    playlistPanel->addFiles (files);

    if (paths.isEmpty() || ! juce::File::isAbsolutePath (paths[0]) || juce::File (paths[0]).isDirectory())
        return;

    const auto path = paths[0];
    openForDeck (0, juce::File (path), [path] (MainComponent& c, OpenedReader reader)
    {
        // Deck 1 plays the file, so it cannot stay hidden under the radio.
        c.leaveRadioModeForDeck1();
        c.putOnDeck (0, std::move (reader), path);
        c.engine.deck1Player.startPlayback();
    });
}

void MainComponent::playlistPreviewRequested (const juce::File& file, bool on)
{
    auto& preview = engine.previewPlayer;
    const auto request = ++previewRequest;

    if (! on || file.getFullPathName().isEmpty() || file.isDirectory())
    {
        engine.cueDeckPL.exchange (false);
        preview.paused.exchange (true);
        preview.stopped.exchange (true);
        return;
    }

    preview.paused.exchange (true);
    preview.stopped.exchange (true);

    // Silent headphones under a lit CUE would pass for a dead button: a refusal is named and
    // CUE goes dark.
    if (! file.exists())
    {
        engine.cueDeckPL.exchange (false);
        playlistPanel->previewRefused (LoadNotice::refusalText (file, LoadRefusal::missing));
        return;
    }

    juce::Component::SafePointer<MainComponent> safe (this);
    const auto path = file.getFullPathName();
    preview.openFileAsync (path, [safe, request, file, path] (AudioFormats::OpenedFile opened)
    {
        if (safe == nullptr)
            return;

        auto& player = safe->engine.previewPlayer;
        const auto current = request == safe->previewRequest;

        if (opened.reader == nullptr)
        {
            if (current)
            {
                safe->engine.cueDeckPL.exchange (false);
                safe->playlistPanel->previewRefused (LoadNotice::refusalText (file, opened.failure));
            }

            return;
        }

        player.loadOpenedFile (std::move (opened.reader), path);

        // A preview switched off, or replaced, while this file was opening stays as it is now.
        if (! current)
            return;

        player.setGain (juce::jlimit (0.0f, 1.0f, safe->engine.cueVolume.load()));
        player.paused.exchange (false);
        player.stopped.exchange (false);
        player.startPlayback();
        safe->engine.cueDeckPL.exchange (true);
    });
}
