/*
 * Runs a recording from the press of REC to the closing summary. A press opens a chain of dialogs
 * (file, format, overwrite question), and each answer comes back through a callback that checks
 * again whether a take may still start before startPendingTake sets the recorders going. While a
 * take runs, reportRecorderEvents gathers what the recorders met and stopTakeIfDeviceLost watches
 * the audio device. A take ends in stopRecordingAndReport or, when cut short, in stopTakeCutShort;
 * both stop the recorders first, then build the summary, and clear recordingDialogPath last. That
 * path is the shared sign that a take has still to be reported.
 */
#include "app/MainComponent.h"

#include "platform/AppFolders.h"
#include "platform/HeldFile.h"

namespace
{
    const juce::Colour stemsRecordingColour { 0xffff9800 };
    // Goes back on the label whenever its time is hidden, so that a master take, which keeps the
    // label's current colour, does not inherit the stems colour.
    const juce::Colour recordingStoppedColour { 0xffcc2020 };
    // Size limit for one part of a split take; a single-file take passes 0 to the recorder
    // instead.
    constexpr int splitPartMegabytes = 2048;
    constexpr int defaultRecordingRate = 48000;

    // One decimal, so 12.34 becomes "12.3 s". keptText compares these texts rather than frame
    // counts, so a change of precision here also changes when stems count as equally long.
    juce::String secondsText (double seconds)
    {
        return juce::String (seconds, 1) + " s";
    }
}

//==================================================================================================
juce::String MainComponent::defaultRecordingName (juce::Time localTime)
{
    // Year first and zero-padded, so that the names sort by time in a folder. Two names made
    // within the same second are equal.
    return "DubSession_" + localTime.formatted ("%Y%m%d_%H%M%S") + ".wav";
}

// The extension test ignores case, so "take.WAV" stays as it is. Any other extension is replaced,
// not added to: "take.aif" becomes "take.wav".
juce::File MainComponent::recordingFileFor (const juce::File& chosen)
{
    return chosen.hasFileExtension ("wav") ? chosen : chosen.withFileExtension ("wav");
}

// Lists the files on disk that a new take would replace, for the overwrite question. Stems are
// looked at first, so split has no effect when stems is true.
juce::Array<juce::File> MainComponent::existingTakeFiles (const juce::File& path, bool stems, bool split)
{
    juce::Array<juce::File> existing;

    if (stems)
    {
        // A stems take looks only for the three suffixed names; the chosen path itself is not
        // checked here.
        for (auto* suffix : { "_Master", "_Mic", "_LineIn" })
            if (const auto stem = StemRecorder::stemFile (path, suffix); stem.exists())
                existing.add (stem);
        return existing;
    }

    if (! split)
    {
        if (path.exists())
            existing.add (path);
        return existing;
    }

    // Every numbered part counts, not only the first: a long earlier take left more of them. The
    // names are compared by hand, as a wildcard would read characters of the name as patterns.
    const auto prefix = path.getFileNameWithoutExtension() + "_pt";
    // Looks in the take's own folder only, not below it. For "take.wav" the prefix is "take_pt":
    // "take_pt12.wav" leaves "12" and counts, while "take_pt.wav" leaves nothing and
    // "take_pt2b.wav" leaves a letter, so neither does.
    for (const auto& entry : juce::RangedDirectoryIterator (path.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileNameWithoutExtension();
        const auto number = name.substring (prefix.length());

        if (file.getFileExtension() == ".wav" && name.startsWith (prefix) && number.isNotEmpty()
            && number.containsOnly ("0123456789"))
            existing.add (file);
    }

    // A directory scan promises no order, so the list is sorted for the dialog. The order is that
    // of text: "_pt10" comes before "_pt2".
    existing.sort();
    return existing;
}

//==================================================================================================
void MainComponent::toggleRecording()
{
    // The button has already flipped when this runs, so a lit state means that the user has just
    // asked for a recording, and a dark one that a take is to stop.
    if (recButton.getToggleState())
    {
        // REC lights only once a recorder runs: while its dialogs are open it shows that it
        // waits, and a second press withdraws it.
        recButton.setToggleState (false, juce::dontSendNotification);
        // A press also acknowledges the fault mark of a take that was cut short, whatever becomes
        // of the new request.
        if (std::exchange (recordingFault, false))
            repaint (recButton.getBounds());

        // Because the toggle was just put back to off, a press during the dialogs arrives in this
        // branch too, and not in the stop branch below.
        if (recordingPending)
        {
            // The open dialog is not closed. Its answer later finds the wait over and the pending
            // file empty, and so starts nothing.
            endRecordingPending();
            return;
        }

        if (radioMode)
        {
            showAlert (juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::InfoIcon)
                           .withTitle ("Recording Unavailable")
                           .withMessage ("Radio streams cannot be recorded.\n\nStop radio mode to record the master output.")
                           .withButton ("OK")
                           .withAssociatedComponent (this),
                       nullptr);
            return;
        }

        // The folder is made before the chooser is asked to open in it.
        const auto folder = AppFolders::recordings();
        folder.createDirectory();
        // Must come before the chooser is launched: startRecordingToFile turns down an answer when
        // no recording is pending.
        showRecordingPending (true);

        const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                         | juce::FileBrowserComponent::warnAboutOverwriting;
        // The chooser answers later, when this component may be gone; the safe pointer is null by
        // then and the answer is dropped. The other dialogs here guard their callbacks in the same
        // way.
        juce::Component::SafePointer<MainComponent> console (this);

        launchFileChooser ({ "Save Recording As", folder.getChildFile (defaultRecordingName (currentTime())), "*.wav", flags },
                           [console] (const juce::File& result)
                           {
                               if (console != nullptr)
                                   console->startRecordingToFile (result);
                           });
        return;
    }

    // Turning REC off ends any wait as well, so that no dialog still open can start a take after
    // the stop.
    endRecordingPending();
    stopRecordingAndReport();
}

// The gate for every dialog answer in the chain. Besides the wait and the radio it checks both
// recorders, so that a late answer cannot start a second take over a running one.
bool MainComponent::recordingMayStart() const
{
    // A dialog answered after REC was withdrawn, or after the radio came on, must not start a
    // take that nothing on screen shows.
    return recordingPending && ! radioMode && ! engine.sessionRecorder.recording()
        && ! engine.stemRecorder.anyRecording();
}

void MainComponent::showRecordingPending (bool pending)
{
    recordingPending = pending;

    if (const auto area = recButton.getBounds(); ! area.isEmpty())
        repaint (area);
}

// Emptying the file as well as the flag matters, as the later dialog answers test both. The
// repaint is spared when nothing was pending.
void MainComponent::endRecordingPending()
{
    pendingRecordingFile = juce::File();

    if (recordingPending)
        showRecordingPending (false);
}

// The rate the file is written at. With no device open there is none to ask, so the default of
// 48000 is used and a take can still be started.
double MainComponent::recordingSampleRate() const
{
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
        return device->getCurrentSampleRate();

    return defaultRecordingRate;
}

// First answer of the chain. An empty path means that no file was chosen; it ends the wait without
// a message.
void MainComponent::startRecordingToFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty() || ! recordingMayStart())
    {
        endRecordingPending();
        return;
    }

    pendingRecordingFile = recordingFileFor (chosen);
    // Fixed here for the whole chain, so that changing recordingMode while a dialog is open does
    // not alter the take being set up.
    pendingRecordingStems = recordingMode == 1;

    if (pendingRecordingStems)
    {
        // Stems have no format question. The chooser asked about the chosen name only, so each
        // stem file found is put to the user.
        askBeforeStartingTake (existingTakeFiles (pendingRecordingFile, true, false));
        return;
    }

    juce::Component::SafePointer<MainComponent> console (this);
    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::NoIcon)
                   .withTitle ("Recording Format")
                   .withMessage ("Record the master output as a single WAV file, or auto-split into multiple parts?\n\n"
                                 "Splitting starts a new file every 2 GB. Single file is simplest for shorter sessions.")
                   .withButton ("Single File")
                   .withButton ("Split (2 GB parts)")
                   .withButton ("Cancel")
                   .withAssociatedComponent (this),
               [console] (int result)
               {
                   if (console != nullptr)
                       console->onRecordingFormatChosen (result);
               });
}

// The results follow the order of the buttons: 1 is a single file, 2 is split parts. Anything
// else, Cancel included, ends the wait.
void MainComponent::onRecordingFormatChosen (int result)
{
    if ((result != 1 && result != 2) || pendingRecordingFile == juce::File() || ! recordingMayStart())
    {
        endRecordingPending();
        return;
    }

    // Kept for startPendingTake, which reads it only for a master take; a value left from earlier
    // does no harm to a stems take.
    pendingRecordingFormat = result;
    auto existing = existingTakeFiles (pendingRecordingFile, false, result == 2);

    // The chooser has already asked about the very name it was given.
    if (result == 1)
        existing.removeFirstMatchingValue (pendingRecordingFile);

    // For a single file the list held at most that one name and is now empty, so the take starts
    // at once. Only earlier parts of a split take can still raise the question.
    askBeforeStartingTake (existing);
}

// With nothing to replace the take starts directly, without another dialog. The caller must have
// checked recordingMayStart, since that path does not check it again.
void MainComponent::askBeforeStartingTake (const juce::Array<juce::File>& existing)
{
    if (existing.isEmpty())
    {
        startPendingTake();
        return;
    }

    // Bare names are enough, as the message gives the folder once, below the list.
    juce::StringArray names;
    for (const auto& file : existing)
        names.add (file.getFileName());

    juce::Component::SafePointer<MainComponent> console (this);
    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                   .withTitle ("Replace Earlier Recording?")
                   .withMessage ("This recording would replace files of an earlier take:\n\n" + names.joinIntoString ("\n")
                                 + "\n\nin " + pendingRecordingFile.getParentDirectory().getFullPathName()
                                 + "\n\nReplace them?")
                   .withButton ("Replace")
                   .withButton ("Cancel")
                   .withAssociatedComponent (this),
               [console] (int result)
               {
                   if (console != nullptr)
                       console->onRecordingOverwriteAnswered (result);
               });
}

void MainComponent::onRecordingOverwriteAnswered (int result)
{
    // Checked again because the dialog may have stood open for long: meanwhile REC may have been
    // withdrawn or the radio switched on.
    if (result != 1 || pendingRecordingFile == juce::File() || ! recordingMayStart())
    {
        endRecordingPending();
        return;
    }

    startPendingTake();
}

// The end of the dialog chain. The flags that describe the take are changed only after a recorder
// has really started, so a failed start leaves the description of the last take alone.
void MainComponent::startPendingTake()
{
    // Taking the file out leaves the member empty, so a repeated answer finds nothing to start.
    // The local copy is also what a failure message names.
    const auto file = std::exchange (pendingRecordingFile, juce::File());
    const auto rate = recordingSampleRate();

    if (pendingRecordingStems)
    {
        for (auto* recorder : { &engine.stemRecorder.master(), &engine.stemRecorder.mic(), &engine.stemRecorder.lineIn() })
            recorder->setStreamWrapperForTesting (recordingStreamWrapper);

        if (! engine.stemRecorder.start (file, rate))
        {
            recordingStartFailed (engine.stemRecorder.startFailure(), file);
            return;
        }

        // From here on takeRecorders, summariseTake and the dropped-frame count go by these two
        // flags, even after the stop, until another take starts.
        recordingSplit = false;
        recordingStems = true;
        recordingLabelShown (stemsRecordingColour);
    }
    else
    {
        // Only 1 and 2 get past onRecordingFormatChosen, so anything that is not 2 is the single
        // file.
        const auto split = pendingRecordingFormat == 2;
        engine.sessionRecorder.setStreamWrapperForTesting (recordingStreamWrapper);

        if (! engine.sessionRecorder.start (file, rate, split ? splitPartMegabytes : 0))
        {
            recordingStartFailed (engine.sessionRecorder.startFailure(), file);
            return;
        }

        recordingSplit = split;
        recordingStems = false;
        // Passes the label's own colour back to it: a master take changes the text, not the
        // colour.
        recordingLabelShown (recTimeLabel.findColour (juce::Label::textColourId));
    }

    // Set only once the recorder runs. While it is empty, recorder events are thrown away and a
    // stop shows no summary.
    recordingDialogPath = file.getFullPathName();
    // Noted once, at the start: stopTakeIfDeviceLost acts only on a take that had a playing device
    // to lose.
    takeHadDevice = takeDeviceIsPlaying();
    showRecordingPending (false);
    // No notification, so that lighting REC from code is not handled as another press.
    recButton.setToggleState (true, juce::dontSendNotification);
}

void MainComponent::recordingLabelShown (juce::Colour colour)
{
    // A new take starts from nothing, not from the time the last one stopped at.
    recTimeLabel.setText (recordingTimeText (0, 1.0), juce::dontSendNotification);
    recTimeLabel.setColour (juce::Label::textColourId, colour);
    recTimeLabel.setVisible (true);
}

void MainComponent::recordingTimeHidden()
{
    recTimeLabel.setVisible (false);
    recTimeLabel.setColour (juce::Label::textColourId, recordingStoppedColour);
}

// The chosen file comes as an argument because startPendingTake has already emptied
// pendingRecordingFile.
void MainComponent::recordingStartFailed (const SessionRecorder::StartFailure& failure, const juce::File& chosen)
{
    // The file the recorder tried names the folder; a stem names its own file.
    const auto file = failure.file == juce::File() ? chosen : failure.file;
    const auto reason = failure.reason.isNotEmpty() ? failure.reason : juce::String ("it cannot be created");

    // REC was never lit for this take, so ending the wait is all there is to undo on screen.
    endRecordingPending();
    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                   .withTitle ("Recording Failed")
                   .withMessage ("The recording could not be started: \"" + file.getFileName() + "\" cannot be written in the folder\n\n"
                                 + file.getParentDirectory().getFullPathName()
                                 + "\n\nReason: " + reason + "\n\nNothing was recorded, and no file was left there."
                                 + "\n\nChoose a folder you can write to, with space on its disk.")
                   .withButton ("OK")
                   .withAssociatedComponent (this),
               nullptr);
}

//==================================================================================================
std::vector<SessionRecorder*> MainComponent::takeRecorders()
{
    auto& stems = engine.stemRecorder;

    if (recordingStems)
        return { &stems.master(), &stems.mic(), &stems.lineIn() };

    return { &engine.sessionRecorder };
}

void MainComponent::stopTakeRecorders()
{
    // Asked before anything is stopped, so that the answer describes the take as it ran.
    const auto stemsWereRecording = engine.stemRecorder.anyRecording();

    engine.sessionRecorder.stop();
    if (stemsWereRecording)
        engine.stemRecorder.stop();
}

// Taking the events empties the recorders, so each event is handed out once. The caller must tell
// it or hold it, or it is gone.
std::vector<SessionRecorder::Event> MainComponent::takeRecorderEvents()
{
    std::vector<SessionRecorder::Event> events;

    // Every recorder is emptied, so that nothing of an earlier take is told during a later one.
    auto& stems = engine.stemRecorder;
    for (auto* recorder : { &engine.sessionRecorder, &stems.master(), &stems.mic(), &stems.lineIn() })
        for (auto& event : recorder->takeEvents())
            events.push_back (std::move (event));

    return events;
}

juce::String MainComponent::recorderEventText (const SessionRecorder::Event& event)
{
    using Kind = SessionRecorder::Event::Kind;
    const auto name = "\"" + event.before.getFileName() + "\"";

    juce::StringArray refused;
    for (const auto& folder : event.foldersRefused)
        refused.add (folder.getFullPathName());

    // There is no default case, so a compiler that checks enum switches can point here when a new
    // kind is added. The empty text after the switch covers a value outside the list.
    switch (event.kind)
    {
        case Kind::moved:
            return name + " was moved or renamed while recording: it is now\n" + event.now.getFullPathName();

        case Kind::movedOutOfSight:
            return name + " was moved or renamed while recording into a folder whose name cannot be shown "
                          "(it is not written in UTF-8). It is still being recorded there, whole.";

        case Kind::rescued:
            return name + " was removed while recording (its folder or its drive went away). Everything recorded was rescued to\n"
                 + event.now.getFullPathName()
                 + (refused.isEmpty() ? juce::String() : "\n(these folders could not be written: " + refused.joinIntoString (", ") + ")");

        case Kind::notRescued:
            return name + " was removed while recording (its folder or its drive went away), and no folder could take the rescued audio ("
                 + refused.joinIntoString (", ") + " cannot be written). The system still holds it: "
                   "free a folder or reconnect the drive before you stop.";

        case Kind::writeFailed:
            return "The disk refused the recording's data at " + name + " (it may be full).";
    }

    return {};
}

// Meant to be called on each tick. If the first tick brings a moved master stem, the second the
// mic and line-in stems, and the third nothing, the third shows one box with all three notes.
void MainComponent::reportRecorderEvents()
{
    // Drained before the check for a running take, so that leftovers of an earlier one are removed
    // even when there is nothing to tell.
    const auto events = takeRecorderEvents();

    if (recordingDialogPath.isEmpty())
    {
        heldRecorderNotes.clear();
        return;
    }

    auto diskRefused = false;

    for (const auto& event : events)
    {
        diskRefused = diskRefused || event.kind == SessionRecorder::Event::Kind::writeFailed;
        // Stays set over several ticks: one file that could not be rescued gives the whole burst
        // the graver title.
        heldNotesAtRisk = heldNotesAtRisk || event.kind == SessionRecorder::Event::Kind::notRescued;

        if (event.kind != SessionRecorder::Event::Kind::writeFailed)
            heldRecorderNotes.add (recorderEventText (event));
    }

    // A refused write does not wait for the burst to end. The notes held so far move into the
    // message of the stop, so that they are told there and not a second time.
    if (diskRefused)
    {
        heldNotesAtRisk = false;
        stopTakeAfterDiskFault (std::exchange (heldRecorderNotes, {}));
        return;
    }

    // Each stem's recorder finds a removed folder on a pass of its own: what comes in one burst
    // is told in one box, on the first tick that brings nothing more.
    if (! events.empty() || heldRecorderNotes.isEmpty())
        return;

    // The take goes on: the notice says where it is now, and the stop's summary will name it.
    juce::String message;
    message << heldRecorderNotes.joinIntoString ("\n\n") << "\n\nThe recording goes on.";
    const auto title = std::exchange (heldNotesAtRisk, false) ? "Recording At Risk" : "Recording Moved";
    heldRecorderNotes.clear();

    reportFileProblem (title, message);
}

// Length of audio in the files, per recorder: 480000 frames at 48000 give "10.0 s". A rate of
// zero, from a recorder without one, gives 0.0 instead of a division by zero.
juce::String MainComponent::keptText()
{
    const auto recorders = takeRecorders();
    juce::StringArray kept;
    auto allEqual = true;

    for (auto* recorder : recorders)
    {
        const auto rate = recorder->sampleRate();
        kept.add (secondsText (rate > 0.0 ? (double) recorder->framesTotal() / rate : 0.0));
        // Compares the rounded texts: 61.18 s and 61.23 s both read "61.2 s" and are told as one
        // length for all stems.
        allEqual = allEqual && kept[kept.size() - 1] == kept[0];
    }

    if (recorders.size() == 1)
        return kept[0] + " of audio were kept.";

    if (allEqual)
        return kept[0] + " of audio were kept in each stem.";

    // Reached only with the three stems, so the three positions exist.
    return "Kept: " + kept[0] + " of the master stem, " + kept[1] + " of the mic stem, " + kept[2] + " of the line-in stem.";
}

void MainComponent::stopTakeAfterDiskFault (const juce::StringArray& notes)
{
    stopTakeCutShort ("The disk refused the recording's data (it may be full), so the take was stopped and closed as a valid file. ",
                      notes);
}

// An open device is not enough: it must also be playing, since a stopped one delivers no audio to
// record.
bool MainComponent::takeDeviceIsPlaying() const
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isPlaying();
}

void MainComponent::stopTakeIfDeviceLost()
{
    // A take started without a device records what comes once one opens; one whose device
    // stops would go on showing a take that nothing feeds, and one that comes back may run at
    // another rate than the file's.
    if (! takeHadDevice || recordingDialogPath.isEmpty() || takeDeviceIsPlaying()
        || ! (engine.sessionRecorder.recording() || engine.stemRecorder.anyRecording()))
        return;

    // Notes still waiting for a quiet tick go into this message, because the take they belong to
    // ends here.
    auto notes = std::exchange (heldRecorderNotes, {});
    heldNotesAtRisk = false;
    stopTakeCutShort ("The audio device stopped, so the take was stopped and closed as a valid file. ", notes);
}

// The common end of a take that the program stops by itself. The notes come by value, as those met
// during the stop are added to them.
void MainComponent::stopTakeCutShort (const juce::String& why, juce::StringArray notes)
{
    stopTakeRecorders();

    // What the recorders met up to the stop, a rescue at the stop included.
    for (const auto& event : takeRecorderEvents())
        if (event.kind != SessionRecorder::Event::Kind::writeFailed)
            notes.add (recorderEventText (event));

    // Nothing records any more, so REC goes dark and the time goes, as after any stop; only the
    // steady fault mark stays, so that the next press starts a new take instead of clearing it.
    recButton.setToggleState (false, juce::dontSendNotification);
    recordingTimeHidden();
    recordingFault = true;
    if (const auto area = recLampArea(); ! area.isEmpty())
        repaint (area);

    // Needs recordingDialogPath, its fallback for the folder, so the path is cleared only at the
    // end.
    const auto summary = summariseTake();
    juce::String message;
    message << why << keptText() << "\n\n";

    if (! notes.isEmpty())
        message << notes.joinIntoString ("\n\n") << "\n\n";

    message << summary.text;
    showRecordingSummary ("Recording Stopped", juce::MessageBoxIconType::WarningIcon, message, summary.folder);

    recordingDialogPath.clear();
}

// Sorts the take's files into kept, lost and unshown (in a folder whose name cannot be displayed)
// and words each group. It must run after the stop, when the recorders' lists are complete.
MainComponent::TakeSummary MainComponent::summariseTake()
{
    juce::Array<juce::File> kept, lost, unshown;

    for (auto* recorder : takeRecorders())
    {
        // Only a file that is there is named as saved; one in a folder that cannot be looked
        // into now is not taken for lost.
        for (const auto& file : recorder->filesWritten())
            (HeldFile::mayBeAFileAt (file) ? kept : lost).add (file);

        lost.addArray (recorder->filesLost());
        unshown.addArray (recorder->filesOutOfSight());
    }

    TakeSummary summary;
    // A file in an unshown folder still exists, so it keeps the take from being titled as lost.
    summary.nothingKept = kept.isEmpty() && unshown.isEmpty();
    summary.somethingLost = ! lost.isEmpty();
    // The last kept file decides, as the files may have moved since the start. With none kept, the
    // folder of the path the take was started with is used.
    summary.folder = kept.isEmpty() ? juce::File (recordingDialogPath).getParentDirectory() : kept.getLast().getParentDirectory();

    // If the files ended up in different folders, bare names under one location would mislead.
    // With one part in folder A and the last in folder B, the location is B and both are listed
    // with full paths.
    auto oneFolder = true;
    for (const auto& file : kept)
        oneFolder = oneFolder && file.getParentDirectory() == summary.folder;

    juce::StringArray names;
    for (const auto& file : kept)
        names.add (oneFolder ? file.getFileName() : file.getFullPathName());

    if (! kept.isEmpty())
    {
        const auto list = names.joinIntoString (", ");
        // With one stem lost this reads "Saved 2 of the 3 stems: ".
        const auto heading = recordingStems ? (kept.size() == 3 ? juce::String ("Saved 3 stems: ")
                                                                : "Saved " + juce::String (kept.size()) + " of the 3 stems: ")
                           : recordingSplit ? juce::String ("Saved in parts: ")
                                            : juce::String ("Saved: ");
        summary.text = heading + list;
        summary.text << "\n\nLocation:\n" << summary.folder.getFullPathName();
    }

    if (! unshown.isEmpty())
    {
        juce::StringArray names;
        for (const auto& file : unshown)
            names.add (file.getFileName());

        if (summary.text.isNotEmpty())
            summary.text << "\n\n";

        summary.text << "Saved in a folder whose name cannot be shown (it was renamed while recording, "
                        "and its name is not written in UTF-8): " << names.joinIntoString (", ");
    }

    if (! lost.isEmpty())
    {
        juce::StringArray lostNames;
        for (const auto& file : lost)
            lostNames.add (file.getFullPathName());

        if (summary.text.isNotEmpty())
            summary.text << "\n\n";

        summary.text << "Lost (removed from the disk, and no folder could take the rescued audio):\n"
                     << lostNames.joinIntoString ("\n");
    }

    return summary;
}

void MainComponent::showRecordingSummary (const juce::String& title, juce::MessageBoxIconType icon,
                                          const juce::String& message, const juce::File& folder)
{
    // Held in a member because the button is answered later. There is one such folder, that of the
    // latest summary.
    savedRecordingFolder = folder;
    juce::Component::SafePointer<MainComponent> console (this);
    showAlert (juce::MessageBoxOptions()
                   .withIconType (icon)
                   .withTitle (title)
                   .withMessage (message)
                   .withButton ("Show in Finder")
                   .withButton ("Close")
                   .withAssociatedComponent (this),
               [console] (int result)
               {
                   if (console != nullptr)
                       console->revealRecordingFolder (result);
               });
}

// The ordinary stop. It may also be called with no take running: the recorders and the label are
// still put to rest, but no summary appears. A non-empty why is placed at the top of the message.
void MainComponent::stopRecordingAndReport (const juce::String& why)
{
    pendingRecordingFile = juce::File();

    auto& session = engine.sessionRecorder;
    auto& stems = engine.stemRecorder;
    // Comes before the events, the counts and the summary are read, so that they include what
    // happened during the stop itself.
    stopTakeRecorders();
    recordingTimeHidden();

    if (std::exchange (recordingFault, false))
        repaint();

    // Told now, in the summary: what the recorders met since the last tick, a rescue at the stop
    // included.
    auto notes = std::exchange (heldRecorderNotes, {});
    heldNotesAtRisk = false;
    for (const auto& event : takeRecorderEvents())
        if (event.kind != SessionRecorder::Event::Kind::writeFailed)
            notes.add (recorderEventText (event));

    // No take is waiting to be reported, so the notes gathered above are dropped. This also keeps
    // a second stop from showing the same summary again.
    if (recordingDialogPath.isEmpty())
        return;

    const auto summary = summariseTake();
    // The counters come from the kind of recorder the take used, as do the failure flag and the
    // rate. For example, 24000 dropped frames at 48000 are told as "0.5 s".
    const auto dropped = recordingStems ? stems.droppedFrames() : session.droppedFrames();
    const auto failed = recordingStems ? stems.writeFailed() : session.writeFailed();
    const auto rate = recordingStems ? stems.master().sampleRate() : session.sampleRate();
    const auto incomplete = dropped > 0 || failed || summary.somethingLost;

    juce::String message;
    if (why.isNotEmpty())
        message << why << "\n\n";

    if (dropped > 0 || failed)
        message << "Part of the recording could not be written"
                << (failed ? " (the disk refused data)" : "") << ": "
                << secondsText (rate > 0.0 ? (double) dropped / rate : 0.0) << " of audio "
                << (recordingStems ? "across the stems " : "") << "were lost.\n\n";

    if (! notes.isEmpty())
        message << notes.joinIntoString ("\n\n") << "\n\n";

    message << summary.text;

    // The gravest title wins: nothing kept comes before incomplete, and incomplete before saved.
    const juce::String title = summary.nothingKept ? "Recording Lost" : incomplete ? "Recording Incomplete" : "Recording Saved";
    showRecordingSummary (title, incomplete ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::InfoIcon,
                          message, summary.folder);

    // Cleared last, since summariseTake reads it. From now on recorder events are discarded until
    // another take starts.
    recordingDialogPath.clear();
}

void MainComponent::revealRecordingFolder (int result)
{
    // Result 1 is the "Show in Finder" button. The function may be unset, and the answer then does
    // nothing.
    if (result == 1 && revealInFileBrowser)
        revealInFileBrowser (savedRecordingFolder);
}
