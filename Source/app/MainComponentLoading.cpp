#include "app/MainComponent.h"

#include "panels/deck/PlayerPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "playlist/PlaylistPanel.h"

void MainComponent::installPlaylistPreview()
{
    playlistPanel->onCuePreview = [this] (const juce::File& file, bool on) { playlistPreviewRequested (file, on); };
    installDeckLoadingCallbacks();
}

void MainComponent::installDeckLoadingCallbacks()
{
    playlistPanel->onRowDoubleClicked = [this] (const juce::File& file) { playlistRowDoubleClicked (file); };
    playlistPanel->onDropTrack = [this] (const juce::File& file) { playlistTrackDropped (file); };
    playlistPanel->onTrackLoaded = [this] (const juce::File& file, int deck) { playlistTrackLoaded (file, deck); };
    playlistPanel->onTrackBpm = [this] (float bpm) { playlistTempoFound (bpm); };

    for (int deck = 0; deck < 2; ++deck)
    {
        auto& strip = deckStripFor (deck);
        strip.onTrackLoaded = [this, deck] (const juce::String& path) { stripTookFile (deck, path); };
        strip.onLoadRequest = [this, deck] (const juce::String& path) { confirmAndLoadTrack (deck, juce::File (path)); };
    }

    engine.onDeck1LoadedAfterBrake = [this] (const juce::String& path) { deckLoadedAfterBrake (0, path); };
    engine.onDeck2LoadedAfterBrake = [this] (const juce::String& path) { deckLoadedAfterBrake (1, path); };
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

bool MainComponent::isUsableFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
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
    if (! isDeckPlaying (deck))
    {
        loadTrackToDeck (deck, file);
        return;
    }

    // The question has no owner, so it can outlive the console: its answer checks first.
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace Currently Playing Track?",
                                        replaceQuestionMessage (deck, file.getFullPathName()), "Replace", "Cancel",
                                        nullptr,
                                        juce::ModalCallbackFunction::create ([safe, deck, file] (int result)
                                        {
                                            if (safe != nullptr)
                                                safe->replaceQuestionAnswered (result, deck, file);
                                        }));
}

void MainComponent::replaceQuestionAnswered (int result, int deck, const juce::File& file)
{
    if (result == 1)
        loadTrackToDeck (deck, file);
}

//==================================================================================================
void MainComponent::loadDeck (int deck, const juce::File& file, std::function<void (MainComponent&)> whenLoaded)
{
    juce::Component::SafePointer<MainComponent> safe (this);

    deckPlayerFor (deck).loadFileAsync (file.getFullPathName(), [safe, deck, whenLoaded] (bool opened)
    {
        if (safe == nullptr)
            return;

        if (! opened)
            safe->showDeckFileAgain (deck);
        else if (whenLoaded != nullptr)
            whenLoaded (*safe);
    });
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

void MainComponent::loadTrackToDeck (int deck, const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto show = [deck, path] (MainComponent& c) { c.deckStripFor (deck).showLoadedFile (path); };
    const auto startAndShow = [deck, show] (MainComponent& c)
    {
        c.deckPlayerFor (deck).startPlayback();
        show (c);
    };

    if (! singleDeckMode)
    {
        loadDeck (deck, file, show);
        return;
    }

    if (deck == 0 && ! deck1LoadedOnce)
    {
        // Only a load that really happened spends the cue-only first load: after a file that
        // would not open, the next good one must still only cue.
        loadDeck (deck, file, [show] (MainComponent& c)
        {
            c.deck1LoadedOnce = true;
            show (c);
        });
        return;
    }

    if (! isDeckPlaying (deck))
    {
        loadDeck (deck, file, startAndShow);
        return;
    }

    if (vinylStopMode)
    {
        if (deck == 0)
        {
            engine.loadDeck1AfterBrake (path);
        }
        else
        {
            // As for deck 1: a countdown left from an earlier brake would stop the new track soon
            // after the engine has started it.
            engine.deck2BrakeCountdown.exchange (0);
            engine.deck2PendingPath = path;
            engine.deck2LoadPending.exchange (true);
            brakeStopDeck (1);
        }

        show (*this);
        return;
    }

    loadDeck (deck, file, startAndShow);
}

//==================================================================================================
void MainComponent::leaveRadioModeForDeck1()
{
    if (radioMode)
        radioModeOff();
}

void MainComponent::playlistRowDoubleClicked (const juce::File& file)
{
    if (isDeckPlaying (1))
        stopDeck (1);

    leaveRadioModeForDeck1();

    const auto path = file.getFullPathName();
    std::function<void (MainComponent&)> whenLoaded;

    if (deck1LoadedOnce)
    {
        if (isDeckPlaying (0) && vinylStopMode)
        {
            // The strip learns of the file from the engine once the brake has loaded it.
            engine.loadDeck1AfterBrake (path);
            return;
        }

        whenLoaded = [] (MainComponent& c) { c.engine.deck1Player.startPlayback(); };
    }
    else
    {
        whenLoaded = [] (MainComponent& c) { c.deck1LoadedOnce = true; };
    }

    loadDeck (0, file, whenLoaded);
    deck1Panel->showLoadedFile (path);
}

void MainComponent::playlistTrackDropped (const juce::File& file)
{
    if (isDeckPlaying (1))
        stopDeck (1);

    leaveRadioModeForDeck1();

    const auto path = file.getFullPathName();

    if (isDeckPlaying (0))
    {
        engine.loadDeck1AfterBrake (path);
        return;
    }

    loadDeck (0, file, [] (MainComponent& c) { c.engine.deck1Player.startPlayback(); });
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

    if (paths.isEmpty() || ! juce::File::isAbsolutePath (paths[0]) || ! isUsableFile (juce::File (paths[0])))
        return;

    // Deck 1 plays the file, so it cannot stay hidden under the radio.
    leaveRadioModeForDeck1();
    loadDeck (0, juce::File (paths[0]), [] (MainComponent& c) { c.engine.deck1Player.startPlayback(); });
}

void MainComponent::playlistPreviewRequested (const juce::File& file, bool on)
{
    auto& preview = engine.previewPlayer;
    const auto request = ++previewRequest;

    if (! on || ! isUsableFile (file))
    {
        engine.cueDeckPL.exchange (false);
        preview.paused.exchange (true);
        preview.stopped.exchange (true);
        return;
    }

    preview.paused.exchange (true);
    preview.stopped.exchange (true);

    juce::Component::SafePointer<MainComponent> safe (this);
    preview.loadFileAsync (file.getFullPathName(), [safe, request] (bool opened)
    {
        // A preview switched off, or replaced, while this file was opening stays as it is now.
        if (safe == nullptr || ! opened || request != safe->previewRequest)
            return;

        auto& player = safe->engine.previewPlayer;
        player.setGain (juce::jlimit (0.0f, 1.0f, safe->engine.cueVolume.load()));
        player.paused.exchange (false);
        player.stopped.exchange (false);
        player.startPlayback();
        safe->engine.cueDeckPL.exchange (true);
    });
}
