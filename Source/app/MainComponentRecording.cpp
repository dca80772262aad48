#include "app/MainComponent.h"

#include "platform/AppFolders.h"

namespace
{
    const juce::Colour stemsRecordingColour { 0xffff9800 };
    const juce::Colour recordingStoppedColour { 0xffcc2020 };
    constexpr int splitPartMegabytes = 2048;
    constexpr int defaultRecordingRate = 48000;

    juce::String secondsText (double seconds)
    {
        return juce::String (seconds, 1) + " s";
    }
}

//==================================================================================================
juce::String MainComponent::defaultRecordingName (juce::Time localTime)
{
    return "DubSession_" + localTime.formatted ("%Y%m%d_%H%M%S") + ".wav";
}

juce::File MainComponent::recordingFileFor (const juce::File& chosen)
{
    return chosen.hasFileExtension ("wav") ? chosen : chosen.withFileExtension ("wav");
}

juce::Array<juce::File> MainComponent::existingTakeFiles (const juce::File& path, bool stems, bool split)
{
    juce::Array<juce::File> existing;

    if (stems)
    {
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
    for (const auto& entry : juce::RangedDirectoryIterator (path.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileNameWithoutExtension();
        const auto number = name.substring (prefix.length());

        if (file.getFileExtension() == ".wav" && name.startsWith (prefix) && number.isNotEmpty()
            && number.containsOnly ("0123456789"))
            existing.add (file);
    }

    existing.sort();
    return existing;
}

//==================================================================================================
void MainComponent::toggleRecording()
{
    if (recButton.getToggleState())
    {
        // REC lights only once a recorder runs: while its dialogs are open it shows that it
        // waits, and a second press withdraws it.
        recButton.setToggleState (false, juce::dontSendNotification);

        if (recordingPending)
        {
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

        const auto folder = AppFolders::recordings();
        folder.createDirectory();
        showRecordingPending (true);

        const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                         | juce::FileBrowserComponent::warnAboutOverwriting;
        juce::Component::SafePointer<MainComponent> console (this);

        launchFileChooser ({ "Save Recording As", folder.getChildFile (defaultRecordingName (currentTime())), "*.wav", flags },
                           [console] (const juce::File& result)
                           {
                               if (console != nullptr)
                                   console->startRecordingToFile (result);
                           });
        return;
    }

    endRecordingPending();
    stopRecordingAndReport();
}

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

void MainComponent::endRecordingPending()
{
    pendingRecordingFile = juce::File();

    if (recordingPending)
        showRecordingPending (false);
}

double MainComponent::recordingSampleRate() const
{
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
        return device->getCurrentSampleRate();

    return defaultRecordingRate;
}

void MainComponent::startRecordingToFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty() || ! recordingMayStart())
    {
        endRecordingPending();
        return;
    }

    pendingRecordingFile = recordingFileFor (chosen);
    pendingRecordingStems = recordingMode == 1;

    if (pendingRecordingStems)
    {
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

void MainComponent::onRecordingFormatChosen (int result)
{
    if ((result != 1 && result != 2) || pendingRecordingFile == juce::File() || ! recordingMayStart())
    {
        endRecordingPending();
        return;
    }

    pendingRecordingFormat = result;
    auto existing = existingTakeFiles (pendingRecordingFile, false, result == 2);

    // The chooser has already asked about the very name it was given.
    if (result == 1)
        existing.removeFirstMatchingValue (pendingRecordingFile);

    askBeforeStartingTake (existing);
}

void MainComponent::askBeforeStartingTake (const juce::Array<juce::File>& existing)
{
    if (existing.isEmpty())
    {
        startPendingTake();
        return;
    }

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
    if (result != 1 || pendingRecordingFile == juce::File() || ! recordingMayStart())
    {
        endRecordingPending();
        return;
    }

    startPendingTake();
}

void MainComponent::startPendingTake()
{
    const auto file = std::exchange (pendingRecordingFile, juce::File());
    const auto rate = recordingSampleRate();

    if (pendingRecordingStems)
    {
        for (auto* recorder : { &engine.stemRecorder.master(), &engine.stemRecorder.mic(), &engine.stemRecorder.lineIn() })
            recorder->setStreamWrapperForTesting (recordingStreamWrapper);

        if (! engine.stemRecorder.start (file, rate))
        {
            recordingStartFailed (file);
            return;
        }

        recordingSplit = false;
        recordingStems = true;
        recordingLabelShown (stemsRecordingColour);
    }
    else
    {
        const auto split = pendingRecordingFormat == 2;
        engine.sessionRecorder.setStreamWrapperForTesting (recordingStreamWrapper);

        if (! engine.sessionRecorder.start (file, rate, split ? splitPartMegabytes : 0))
        {
            recordingStartFailed (file);
            return;
        }

        recordingSplit = split;
        recordingStems = false;
        recordingLabelShown (recTimeLabel.findColour (juce::Label::textColourId));
    }

    recordingDialogPath = file.getFullPathName();
    showRecordingPending (false);
    recButton.setToggleState (true, juce::dontSendNotification);
}

void MainComponent::recordingLabelShown (juce::Colour colour)
{
    recTimeLabel.setColour (juce::Label::textColourId, colour);
    recTimeLabel.setVisible (true);
}

void MainComponent::recordingStartFailed (const juce::File& file)
{
    endRecordingPending();
    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                   .withTitle ("Recording Failed")
                   .withMessage ("The recording could not be started: this file cannot be created.\n\n"
                                 + file.getFullPathName()
                                 + "\n\nChoose a folder you can write to, with space on its disk.")
                   .withButton ("OK")
                   .withAssociatedComponent (this),
               nullptr);
}

//==================================================================================================
void MainComponent::stopRecordingAndReport()
{
    pendingRecordingFile = juce::File();

    auto& session = engine.sessionRecorder;
    auto& stems = engine.stemRecorder;
    const auto stemsWereRecording = stems.anyRecording();

    session.stop();
    if (stemsWereRecording)
        stems.stop();

    recTimeLabel.setVisible (false);
    recTimeLabel.setColour (juce::Label::textColourId, recordingStoppedColour);

    if (recordingDialogPath.isEmpty())
        return;

    const juce::File file (recordingDialogPath);
    const auto folder = file.getParentDirectory();
    const auto stem = file.getFileNameWithoutExtension();

    const auto summary = recordingStems ? "Saved 3 stems: " + stem + "_Master.wav, " + stem + "_Mic.wav, " + stem + "_LineIn.wav"
                       : recordingSplit ? "Saved in parts: " + stem + "_pt1.wav, " + stem + "_pt2.wav, ..."
                                        : "Saved: " + file.getFileName();

    const auto dropped = recordingStems ? stems.droppedFrames() : session.droppedFrames();
    const auto failed = recordingStems ? stems.writeFailed() : session.writeFailed();
    const auto rate = recordingStems ? stems.master().sampleRate() : session.sampleRate();
    const auto incomplete = dropped > 0 || failed;

    juce::String message;
    if (incomplete)
        message << "Part of the recording could not be written"
                << (failed ? " (the disk refused data)" : "") << ": "
                << secondsText (rate > 0.0 ? (double) dropped / rate : 0.0) << " of audio "
                << (recordingStems ? "across the stems " : "") << "were lost.\n\n";

    message << summary << "\n\nLocation:\n" << folder.getFullPathName();

    savedRecordingFolder = folder;
    juce::Component::SafePointer<MainComponent> console (this);
    showAlert (juce::MessageBoxOptions()
                   .withIconType (incomplete ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::InfoIcon)
                   .withTitle (incomplete ? "Recording Incomplete" : "Recording Saved")
                   .withMessage (message)
                   .withButton ("Show in Finder")
                   .withButton ("Close")
                   .withAssociatedComponent (this),
               [console] (int result)
               {
                   if (console != nullptr)
                       console->revealRecordingFolder (result);
               });

    recordingDialogPath.clear();
}

void MainComponent::revealRecordingFolder (int result)
{
    if (result == 1 && revealInFileBrowser)
        revealInFileBrowser (savedRecordingFolder);
}
