/*
 * Saves and loads console sessions, and runs the dialogs, the SESSION menu and the quit question
 * that lead to them. A save gathers engine state, console settings and MIDI mappings and writes
 * them as two files, the session and its sidecar. A load applies the engine part first and stops
 * if it is refused, then applies the mappings, siren slots, playlist and vinyl settings, and
 * finally refreshes the panels. Dialogs answer later through callbacks, which hold a SafePointer
 * because the console may be gone by then. quitDialogOpen stays set from the quit question until
 * its answer is settled.
 */
#include "app/MainComponent.h"

#include "app/FileChooserLauncher.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/mixer/ExtInputPanel.h"
#include "panels/mixer/MasterLimiterPanel.h"
#include "panels/siren/SirenPanel.h"
#include "persistence/RecentSessions.h"
#include "persistence/SessionFile.h"
#include "persistence/XmlFile.h"
#include "platform/AppFolders.h"
#include "platform/RegularFiles.h"
#include "playlist/PlaylistPanel.h"

namespace
{
    enum SessionMenuId
    {
        saveSessionId = 1,
        loadSessionId = 2,
        resetToDefaultsId = 3,
        loadLastSessionId = 4
    };

    constexpr const char* sessionExtension = ".zbx";

    SessionFile::ConsolePart consolePartOf (const MainComponent& console)
    {
        SessionFile::ConsolePart part;

        if (console.sirenPanel != nullptr)
            part.slots = console.sirenPanel->slots;

        if (auto* playlist = console.playlistPanel.get())
        {
            SessionFile::PlaylistPart rows;
            rows.autoPlay = playlist->autoPlay;
            rows.autoSiren = playlist->autoSiren;

            for (const auto& track : playlist->getTracks())
                rows.rows.push_back ({ track.path, track.played, track.missing });

            part.playlist = std::move (rows);
        }

        auto& vinyl = part.vinyl;
        vinyl.stopMode = console.vinylStopMode;
        vinyl.stopSpeed = console.vinylStopSpeed;
        vinyl.stopDelayOn = console.stopDelayOn;
        vinyl.rewindDelayOn = console.rewindDelayOn;
        vinyl.radioStation = console.radioStation;
        vinyl.filterStep1 = console.deck1Panel != nullptr && console.deck1Panel->filterStepped;
        vinyl.filterStep2 = console.deck2Panel != nullptr && console.deck2Panel->filterStepped;
        return part;
    }

    void applyFilterStep (PlayerPanel* strip, bool stepped)
    {
        if (strip == nullptr)
            return;

        strip->setFilterStepped (stepped);
    }

    /** Returns the paths of the rows whose files were not found. */
    juce::StringArray applyPlaylist (PlaylistPanel& playlist, const SessionFile::PlaylistPart& part)
    {
        playlist.setAutoPlay (part.autoPlay);
        playlist.autoSiren = part.autoSiren;
        // Cleared before adding, so the session's rows replace the old list; a path left over from
        // it would otherwise count as already listed and keep its old place.
        playlist.clearTracks();

        juce::StringArray paths;
        for (const auto& row : part.rows)
            paths.add (row.path);

        // A path given twice gives one row: what is listed already is skipped.
        const auto missing = playlist.addSessionRows (paths);

        // Marks go on after the rows exist and find them by path. If a path occurs twice, played
        // once and unplayed once, its single row ends up marked played.
        for (const auto& row : part.rows)
            if (row.played)
                playlist.markPlayed (row.path);

        return missing;
    }

    // Combo box ids start at 1, because JUCE keeps 0 for no selection: mode 0 gives id 1, mode 1
    // gives id 2, and any other value gives id 3.
    int cueBoxIdForMode (int mode)
    {
        return mode == 0 ? 1 : (mode == 1 ? 2 : 3);
    }
}

//==================================================================================================
// Session files

XmlFile::Outcome MainComponent::writeSessionFiles (const juce::File& file)
{
    // Has to run before consolePartOf, which copies each track's missing flag into the document;
    // otherwise the saved flags could be out of date.
    if (playlistPanel != nullptr)
        playlistPanel->markRowsWhoseFilesAreGone();

    auto document = SessionFile::createEngineDocument (engine);
    SessionFile::setConsolePart (*document, consolePartOf (*this));

    juce::XmlElement mappings (SessionFile::mappingsRootName);
    midiMapper.writeMappings (mappings);

    // Both or neither: a new session beside the old session's mappings would play with the
    // wrong controller set. The small sidecar goes first, since it is the one copied meanwhile.
    return XmlFile::replaceTogether ({ { SessionFile::sidecarFor (file), XmlFile::toText (mappings) },
                                       { file, XmlFile::toText (*document) } });
}

bool MainComponent::saveSessionFile (const juce::File& file)
{
    const auto outcome = writeSessionFiles (file);

    if (! outcome.written)
    {
        const auto what = outcome.failedFile == file
                              ? "The session could not be written to\n" + file.getFullPathName()
                              : "The session\n" + file.getFullPathName() + "\nwas not saved: its MIDI mappings file "
                                    + outcome.failedFile.getFileName() + " could not be written";

        reportFileProblem ("Session Not Saved",
                           what + ", because " + outcome.reason + ".\n\n"
                               + "Nothing was changed: the session and its mappings file are as they were.");
        return false;
    }

    // Reached only after both files are written, so a failed save is not listed as recent. The
    // result of updating the list is ignored: the session itself is saved either way.
    addRecentSession (file.getFullPathName());
    return true;
}

bool MainComponent::loadSessionFile (const juce::File& file)
{
    // An empty path or a missing file returns false silently; the alert below is for a file that
    // exists but cannot be used.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    // Read once: the engine part and the console part come from the same document, so a file
    // that is damaged or foreign changes nothing at all.
    const auto document = SessionFile::read (file);

    // The null test comes first, so the engine is never handed a document that could not be read.
    // Everything below this check changes the console, so refusals must stay above it.
    if (document == nullptr || ! SessionFile::applyEngineDocument (engine, *document))
    {
        reportFileProblem ("Session Not Loaded",
                           file.getFullPathName() + "\n\nis not a Zembrax session, or it is damaged. Nothing was changed.");
        return false;
    }

    // Without a readable sidecar the current MIDI mappings stay in force, and the load still
    // counts as successful.
    if (const auto mappings = SessionFile::readSidecar (SessionFile::sidecarFor (file)))
        midiMapper.readMappings (*mappings);

    const auto part = SessionFile::readConsolePart (*document);

    if (sirenPanel != nullptr)
    {
        for (size_t slot = 0; slot < part.slots.size(); ++slot)
        {
            // A slot the session has no value for keeps the sound it holds now.
            if (part.slots[slot].has_value())
            {
                sirenPanel->slots[slot] = *part.slots[slot];

                // The slot holds another sound now: its next press must play it.
                if (sirenPanel->lastRecalledSlot == (int) slot)
                    sirenPanel->lastRecalledSlot = -1;
            }
        }
    }

    juce::StringArray missingRows;

    // A session without a playlist part leaves the current list alone, while one with an empty
    // playlist clears it.
    if (playlistPanel != nullptr && part.playlist.has_value())
        missingRows = applyPlaylist (*playlistPanel, *part.playlist);

    if (part.vinyl.has_value())
    {
        const auto& vinyl = *part.vinyl;

        // While the radio plays, the index names the live station: the menu tick, NEXT and the
        // failover text follow it, so a session must not move it under them.
        if (! radioMode)
            radioStation = vinyl.radioStation;

        applyFilterStep (deck1Panel.get(), vinyl.filterStep1);
        applyFilterStep (deck2Panel.get(), vinyl.filterStep2);
        applyVinylSettings (vinyl.stopSpeed, vinyl.stopDelayOn, vinyl.rewindDelayOn, vinyl.stopMode);
    }

    addRecentSession (file.getFullPathName());
    // Comes after every part has been applied, because the panels are refreshed from the engine's
    // values and would otherwise show the previous session's.
    refreshPanelsAfterSessionLoad();

    if (! missingRows.isEmpty())
        sessionRowsNotFound (missingRows);

    return true;
}

// Needs at least one path, since the first is passed on along with the count; loadSessionFile
// calls it only for a non-empty list.
void MainComponent::sessionRowsNotFound (const juce::StringArray& paths)
{
    // Over the list that holds the rows; when the window leaves the list no room, on deck 1's
    // strip, as a refused pad file is named.
    const auto text = LoadNotice::missingRowsText (paths.size(), juce::File::createFileWithoutCheckingPath (paths[0]));

    if (playlistPanel != nullptr && playlistPanel->isShowing())
        playlistPanel->showNotice (text);
    else
        deckStripFor (0).showNotice (text);
}

void MainComponent::sessionPadFileRefused (const juce::String& path)
{
    // A pad left empty by a session would be a dead pad on stage, so it is named as every other
    // road names a refusal: on deck 1's strip, whose pad buttons are on screen in both views.
    // The session has already been read on this thread.
    const auto file = juce::File::createFileWithoutCheckingPath (path);
    const auto why = PadOperations::refusalOf (AudioFormats::openFile (engine.deck1Player.formatManager, file));
    deckStripFor (0).showNotice (LoadNotice::refusalText (file, why));
}

void MainComponent::setBrakeRatesForSpeed (int speed)
{
    AudioMenus::setBrakeRates (engine, speed);
}

// Each setting is kept twice, in a console member, which consolePartOf saves, and in the engine.
// Changing one side alone would make the saved session differ from what the engine uses. The stop
// speed reaches the engine as brake rates rather than as a stored value.
void MainComponent::applyVinylSettings (int stopSpeed, bool stopDelay, bool rewindDelay, bool stopMode)
{
    vinylStopSpeed = stopSpeed;
    stopDelayOn = stopDelay;
    rewindDelayOn = rewindDelay;
    setBrakeRatesForSpeed (stopSpeed);

    engine.stopDelayOn.store (stopDelay);
    engine.rewindDelayOn.store (rewindDelay);

    vinylStopMode = stopMode;
    // Set without notification, so that showing the mode does not run the button's click handlers.
    vinylStopButton.setToggleState (stopMode, juce::dontSendNotification);
    engine.vinylStopMode.store (stopMode);
}

// The echo, reverb, equaliser, crossover and siren panels must already exist; only the two drawer
// panels may still be null.
void MainComponent::refreshProcessorPanelsFromEngine()
{
    // The echo's bands split where the crossover does; a session or the reset moves the
    // crossover's splits behind its panel's back, and the echo must follow them there too.
    copyCrossoverSplitsIntoEcho();

    delayPanel->refreshFromEngine();
    reverbPanel->refreshFromEngine();
    eqPanel->refreshFromEngine();
    crossoverPanel->refreshFromProcessor();
    eqPanel->showCrossoverTrims (engine.crossover);
    sirenPanel->syncFromEngine();

    // The drawers keep their panels once opened; a closed drawer's dials must not wait for a
    // touch to show what now plays.
    if (audioMenus.inputPanel != nullptr)
        audioMenus.inputPanel->refreshFromEngine();

    if (audioMenus.masterPanel != nullptr)
        audioMenus.masterPanel->refreshFromEngine();
}

void MainComponent::refreshPanelsAfterSessionLoad()
{
    refreshProcessorPanelsFromEngine();
    sirenPanel->delayStrip->refreshFromEngine();

    // Read once and handed to both strips and the echo panel, so all three band displays agree
    // even if the engine's values change meanwhile.
    const auto low = engine.delay.bandLow.load(), mid = engine.delay.bandMid.load(), top = engine.delay.bandTop.load();

    for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
        if (strip != nullptr)
            strip->refreshFromEngine();

    for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
        if (strip != nullptr)
            strip->setDelayBandButtons (low, mid, top);

    delayPanel->setBandButtons (low, mid, top);

    for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
        if (strip != nullptr)
            strip->refreshPadLabels();

    if (samplePadPanel != nullptr)
        samplePadPanel->refreshPadLabels();

    reverbPanel->refreshFromEngine();

    // The engine already holds the session's cue mode. Without a notification the box just shows
    // it and does not run its change handler.
    cueModeBox.setSelectedId (cueBoxIdForMode (engine.cueMode.load()), juce::dontSendNotification);

    if (deck1Panel != nullptr) deck1Panel->cueButton.setToggleState (engine.cueDeck1.load(), juce::dontSendNotification);
    if (deck2Panel != nullptr) deck2Panel->cueButton.setToggleState (engine.cueDeck2.load(), juce::dontSendNotification);

    resized();
    repaint();
}

//==================================================================================================
// Choosers

juce::File MainComponent::withSessionExtension (const juce::File& chosen)
{
    // The test ignores case, so "Set.ZBX" stays as it is and "Set" becomes "Set.zbx". A different
    // ending is replaced, not extended: "Set.2" becomes "Set.zbx", a name the chooser never asked
    // about, which saveSessionChosen has to catch.
    return chosen.getFileName().endsWithIgnoreCase (sessionExtension) ? chosen
                                                                      : chosen.withFileExtension (sessionExtension);
}

juce::String MainComponent::suggestedSessionName (juce::Time when)
{
    // Year first makes the names sort by time, and the hyphen between hour and minute stands where
    // a colon would not be allowed in a Windows file name. Two suggestions within one minute are
    // equal.
    return "Session " + when.formatted ("%Y-%m-%d %H-%M") + sessionExtension;
}

juce::File MainComponent::getSessionsFolder()
{
    return AppFolders::sessions();
}

juce::File MainComponent::getLastSessionFile()
{
    AppFolders::documents().createDirectory();
    return AppFolders::documents().getChildFile ("last_session.zbx");
}

bool MainComponent::addRecentSession (const juce::String& path)
{
    return RecentSessions::add (RecentSessions::defaultLocation(), path);
}

juce::StringArray MainComponent::readRecentSessions()
{
    return RecentSessions::read (RecentSessions::defaultLocation());
}

void MainComponent::tellWhereFilesAreKeptWithoutAHome()
{
    const auto why = AppFolders::whyNoHome();

    if (why.isEmpty())
        return;

    const auto message = noHomeMessage (why, AppFolders::standIn());

    // A start-up step, so that it comes once the window is up, through the console's own alerts.
    scheduleStep (0, [message] (MainComponent& console)
    {
        console.showAlert (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle (noHomeTitle)
                               .withMessage (message)
                               .withButton ("OK"),
                           [] (int) {});
    });
}

juce::String MainComponent::noHomeMessage (const juce::String& whyNoHome, const juce::File& keptIn)
{
    return "The console cannot name your home folder: " + whyNoHome + ".\n\n"
           "Settings, sessions and recordings are kept in " + keptIn.getFullPathName() + " instead. "
           "That folder may be emptied when you log out or the machine restarts: copy what you want to keep.";
}

void MainComponent::openFileChooser (const ChooserRequest& request, ChooserCallback callback)
{
    // The framework's own browser: there is no native chooser helper to rely on. The chooser
    // lives until its result has been handled, or the next one replaces it.
    sessionChooser = std::make_unique<juce::FileChooser> (request.title, request.initial, request.patterns, false);
    // getResult is an empty File when nothing was chosen; saveSessionChosen and loadSessionChosen
    // rely on that to recognise a cancel.
    FileChooserLauncher::launch (*sessionChooser, request.flags,
                                 [callback] (const juce::FileChooser& chooser) { callback (chooser.getResult()); });
}

// The continuation learns whether the session was really saved, so a quit can wait for it. It is
// dropped uncalled if the console is destroyed while the chooser is open.
void MainComponent::showSaveSessionDialog (std::function<void (bool saved)> continuation)
{
    const auto folder = getSessionsFolder();
    folder.createDirectory();

    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;
    juce::Component::SafePointer<MainComponent> console (this);

    launchFileChooser ({ "Save Session", folder.getChildFile (suggestedSessionName (currentTime())), "*.zbx", flags },
                       [console, continuation] (const juce::File& result)
                       {
                           if (console != nullptr)
                               console->saveSessionChosen (result, continuation);
                       });
}

void MainComponent::saveSessionChosen (const juce::File& chosen, std::function<void (bool saved)> continuation)
{
    // The continuation may be empty, as when the save comes from the SESSION menu.
    const auto finish = [continuation] (bool saved)
    {
        if (continuation)
            continuation (saved);
    };

    // A cancel still has to report false; otherwise a quit waiting on this save would leave
    // quitDialogOpen set and block later quit questions.
    if (chosen == juce::File())
    {
        finish (false);
        return;
    }

    // The chooser asked only about the name as typed; the names actually written may differ.
    const auto target = withSessionExtension (chosen);
    const auto sidecar = SessionFile::sidecarFor (target);
    juce::StringArray unasked;

    // At most one name is asked about. Typing "Set" while "Set.zbx" exists asks about the session;
    // a new "Set.zbx" beside a leftover sidecar asks about the sidecar. If "Set.zbx" was typed in
    // full and exists, the chooser's own overwrite warning has covered it, so nothing more is
    // asked.
    if (target != chosen && target.exists())
        unasked.add (target.getFileName());
    else if (! target.exists() && sidecar.exists())
        unasked.add (sidecar.getFileName());

    if (unasked.isEmpty())
    {
        finish (saveSessionFile (target));
        return;
    }

    juce::Component::SafePointer<MainComponent> console (this);
    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                   .withTitle ("Replace Session?")
                   .withMessage (unasked[0] + " already exists in\n" + target.getParentDirectory().getFullPathName()
                                 + "\n\nDo you want to replace it?")
                   .withButton ("Replace")
                   .withButton ("Cancel")
                   .withAssociatedComponent (this),
               [console, target, continuation] (int result)
               {
                   if (console != nullptr)
                       console->replaceSessionAnswered (result, target, continuation);
               });
}

void MainComponent::replaceSessionAnswered (int result, const juce::File& target,
                                            std::function<void (bool saved)> continuation)
{
    // 1 is the Replace button. Any other answer skips the write through the short circuit, and the
    // continuation hears false, just as after a failed save.
    const auto saved = result == 1 && saveSessionFile (target);

    if (continuation)
        continuation (saved);
}

void MainComponent::showLoadSessionDialog()
{
    const auto folder = getSessionsFolder();
    folder.createDirectory();

    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    juce::Component::SafePointer<MainComponent> console (this);

    launchFileChooser ({ "Load Session", folder, "*.zbx", flags }, [console] (const juce::File& result)
    {
        if (console != nullptr)
            console->loadSessionChosen (result);
    });
}

void MainComponent::loadSessionChosen (const juce::File& chosen)
{
    if (chosen != juce::File() && chosen.existsAsFile())
        loadSessionFile (chosen);
}

//==================================================================================================
// SESSION menu

juce::PopupMenu MainComponent::buildSessionMenu (const juce::StringArray& recentSessions) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("SESSION");
    menu.addItem (saveSessionId, "Save Session...");
    menu.addItem (loadSessionId, "Load Session...");
    menu.addSeparator();
    menu.addItem (loadLastSessionId, "Load Last Session", RegularFiles::isRegular (getLastSessionFile()));
    menu.addSeparator();

    if (! recentSessions.isEmpty())
    {
        juce::PopupMenu recent;

        // Ids count from the list index, not from the items shown: if the second of three files is
        // gone, the menu holds base + 0 and base + 2, which still lead to the right entries.
        for (int i = 0; i < recentSessions.size(); ++i)
        {
            const juce::File file (recentSessions[i]);

            // A file gone since the list was read gets no item, but the others keep their ids.
            if (RegularFiles::isRegular (file))
                recent.addItem (recentSessionBaseId + i, file.getFileNameWithoutExtension());
        }

        menu.addSubMenu ("Recent Sessions", recent);
        menu.addSeparator();
    }

    menu.addItem (resetToDefaultsId, "Reset to Defaults");
    return menu;
}

void MainComponent::showSessionMenu()
{
    // Read once per opening; the same list is passed on to the result handler, because the ids are
    // indexes into it and the stored list may change while the menu is open.
    const auto recent = readRecentSessions();
    juce::Component::SafePointer<MainComponent> console (this);

    buildSessionMenu (recent).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sessionButton),
                                             [console, recent] (int result)
                                             {
                                                 if (console != nullptr)
                                                     console->handleSessionMenuResult (result, recent);
                                             });
}

void MainComponent::handleSessionMenuResult (int itemId, const juce::StringArray& recentSessions)
{
    switch (itemId)
    {
        case saveSessionId:       showSaveSessionDialog(); return;
        case loadSessionId:       showLoadSessionDialog(); return;
        case resetToDefaultsId:   confirmResetEverything(); return;
        case loadLastSessionId:
            if (const auto last = getLastSessionFile(); RegularFiles::isRegular (last))
                loadSessionFile (last);
            return;
        default: break;
    }

    const auto index = itemId - recentSessionBaseId;

    // The range test reserves 100 ids for recent sessions and, together with the size test, keeps
    // the index inside the list: an id of base + 2 opens entry 2 only if the list has at least
    // three entries.
    if (itemId >= recentSessionBaseId && itemId < recentSessionBaseId + 100 && index < recentSessions.size())
        if (const juce::File file (recentSessions[index]); RegularFiles::isRegular (file))
            loadSessionFile (file);
}

//==================================================================================================
// Quit question

bool MainComponent::isPlayingOrRecording() const
{
    // Radio mode counts as playing by itself, whether or not the station is being heard at the
    // moment.
    return engine.deck1Player.isPlaying() || engine.deck2Player.isPlaying() || radioMode
           || engine.sessionRecorder.recording() || engine.stemRecorder.anyRecording();
}

void MainComponent::confirmQuit (std::function<void()> quitAction)
{
    // A second close request while the question is open is dropped together with its quitAction;
    // the first one's action is still the one that runs.
    if (quitDialogOpen)
        return;

    quitDialogOpen = true;
    juce::Component::SafePointer<MainComponent> console (this);

    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::QuestionIcon)
                   .withTitle ("Quit Zembrax")
                   .withMessage ("Do you want to save the current session before quitting?")
                   .withButton ("Save")
                   .withButton ("Don't Save")
                   .withButton ("Cancel")
                   .withAssociatedComponent (this),
               [console, quitAction] (int result)
               {
                   if (console != nullptr)
                       console->quitQuestionAnswered (result, quitAction);
               });

    // Must follow showAlert, because it looks for the alert as the current modal component and
    // does nothing if it finds none.
    keepKeyTapsFromAnsweringTheQuitQuestion();
}

void MainComponent::keepKeyTapsFromAnsweringTheQuitQuestion()
{
    // The alert answers "Don't Save" to a tap of D, and the question takes the keys the moment it
    // shows: a performer's tap on an assigned key would quit before the question was ever seen.
    // Only the mouse answers; Escape still cancels.
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

    // The name has to match the title given in confirmQuit word for word; change one alone and the
    // shortcuts are left in place. The test also keeps any other modal alert untouched.
    if (alert == nullptr || alert->getName() != "Quit Zembrax")
        return;

    for (auto* child : alert->getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            // Clearing comes first for every button, Cancel included, so that Escape is its only
            // shortcut afterwards.
            button->clearShortcuts();

            if (button->getButtonText() == "Cancel")
                button->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
        }
    }
}

// Takes 1 as Save and 2 as Don't Save, in the order confirmQuit adds the buttons. Any other result
// only lowers the flag, so the console stays open.
void MainComponent::quitQuestionAnswered (int result, std::function<void()> quitAction)
{
    if (result == 1)
    {
        juce::Component::SafePointer<MainComponent> console (this);

        // The flag stays up while the chooser is open, so a close meanwhile asks nothing more.
        showSaveSessionDialog ([console, quitAction] (bool saved)
        {
            // Lowered whether or not the save worked, so that after a cancelled chooser the next
            // close asks again.
            if (console != nullptr)
                console->quitDialogOpen = false;

            // A cancelled or failed save does not quit, so the unsaved session is not lost.
            if (saved && quitAction)
                quitAction();
        });
        return;
    }

    quitDialogOpen = false;

    if (result == 2 && quitAction)
        quitAction();
}

//==================================================================================================
void MainComponent::reportFileProblem (const juce::String& title, const juce::String& message)
{
    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                   .withTitle (title)
                   .withMessage (message)
                   .withButton ("OK")
                   .withAssociatedComponent (this),
               [] (int) {});
}

// initButton and the menu's Reset to Defaults share confirmResetEverything, so a change there
// affects both. The handlers may capture this directly because the buttons are members and go away
// with the console.
void MainComponent::connectSessionAndSettingsButtons()
{
    sessionButton.onClick = [this] { showSessionMenu(); };
    initButton.onClick = [this] { confirmResetEverything(); };
    settingsButton.onClick = [this] { showSettingsMenu(); };
    themeButton.onClick = [this] { showThemeMenu(); };
}
