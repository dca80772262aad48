/*
 * Fills playlist rows with length, tempo and key, and loads and saves the list through file
 * dialogs. Loading lists its rows at once with placeholder texts and hands one request per row to
 * the analysis queue. Each result returns through applyReadResult, which counts it off and updates
 * the row, and readResultsDelivered then refreshes the totals. The pending counts decide when the
 * totals are final and when the analysing state ends.
 */
#include "playlist/PlaylistPanel.h"

#include "app/FileChooserLauncher.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/RegularFiles.h"
#include "playlist/PlaylistFile.h"
#include "playlist/TrackAnalysis.h"

namespace
{
    const char* const playlistPattern = "*.zbxpl";
}

//==================================================================================================
void PlaylistPanel::analyseTrack (PlaylistTrack& track, juce::AudioFormatReader& reader)
{
    // A reader that is too short or has an implausible format gets dashes as text, while the
    // numeric bpm and keyIndex stay as they were.
    if (! TrackAnalysis::hasPlausibleFormat (reader) || reader.lengthInSamples < TrackAnalysis::shortestReadableLength)
    {
        track.bpmText = "--";
        track.key = "--";
        return;
    }

    // Tempo and key are both worked out from this one window, so the audio is read once.
    const auto mono = TrackAnalysis::readMonoWindow (reader);
    track.bpm = (float) TrackAnalysis::tempoOfMono (mono, reader.sampleRate, TrackAnalysis::LagRange::lenient);
    track.bpmText = TrackAnalysis::bpmText (track.bpm);
    track.keyIndex = TrackAnalysis::keyOfMono (mono, reader.sampleRate);
    track.key = TrackAnalysis::keyName (track.keyIndex);
}

void PlaylistPanel::queueReads (const std::vector<TrackAnalysisQueue::Request>& requests)
{
    if (requests.empty())
        return;

    if (! analysisQueue->enqueue (requests))
    {
        // Past the queue's bound: the rows are listed but not read, and say so.
        for (const auto& request : requests)
        {
            TrackAnalysisQueue::Result unread;
            unread.request = request;
            // Goes straight to showReadResult, because refused requests were never added to the
            // pending counts that applyReadResult takes down.
            showReadResult (unread);
        }

        updateTotals();
        table.repaint();
        return;
    }

    // Raised only after the queue has accepted the whole batch. pendingAnalyses counts the subset
    // that also wants tempo and key, and analysing follows that count alone, so a batch that needs
    // lengths only doesn't set it.
    pendingReads += (int) requests.size();

    for (const auto& request : requests)
        if (request.analyse)
            ++pendingAnalyses;

    analysing = pendingAnalyses > 0;
    repaint();
}

void PlaylistPanel::applyReadResult (const TrackAnalysisQueue::Result& result)
{
    // A result that doesn't finish its request updates the row but leaves the counts alone, so a
    // request is not counted off early. The floor of zero keeps a surplus result from driving a
    // count negative.
    if (result.finishesRequest())
    {
        pendingReads = juce::jmax (0, pendingReads - 1);

        if (result.request.analyse)
            pendingAnalyses = juce::jmax (0, pendingAnalyses - 1);
    }

    showReadResult (result);
}

void PlaylistPanel::showReadResult (const TrackAnalysisQueue::Result& result)
{
    // Looked up by path and not by index, since rows can be moved or removed while the read is
    // under way. A result whose row is gone is dropped.
    const auto index = firstTrackWithPath (result.request.path);

    if (index < 0)
        return;

    auto& track = tracks[(size_t) index];
    const auto fromFile = result.request.fromPlaylistFile;

    if (result.kind == TrackAnalysisQueue::Result::Kind::analysis)
    {
        track.bpmText = result.bpmText;
        track.key = result.key;

        // The texts are replaced either way, but the numbers only by a readable result, so a
        // failed analysis leaves the earlier bpm and keyIndex in place.
        if (result.readable)
        {
            track.bpm = result.bpm;
            track.keyIndex = result.keyIndex;
        }

        return;
    }

    if (result.readable)
    {
        // Adds only the difference, so reading a row again doesn't count it twice: a row held at
        // 180 s and now read as 200 s adds 20.
        totalSeconds += result.durationSeconds - track.durationSeconds;
        track.durationSeconds = result.durationSeconds;
        track.durationText = formatTrackDuration (result.durationSeconds);
        return;
    }

    if (! fromFile)
    {
        track.durationText = "--:--";
        track.bpmText = "--";
        track.key = "--";
        return;
    }

    // A listed row keeps what its file stored; only what was still to come reads as empty.
    track.durationText = {};

    if (result.request.analyse)
        track.bpmText = {};

    // A row saved before its analysis came back stored the mark of a pending key.
    if (track.key == pendingText)
        track.key = "--";
}

void PlaylistPanel::readResultsDelivered()
{
    // The running sum is exact once every length is in; then the rows are summed once more, so
    // the totals are the same as after any other change of the list.
    if (pendingReads == 0)
        updateTotals();
    else
        totalsLabel.setText (formatTotals (totalSeconds, (int) tracks.size()), juce::dontSendNotification);

    // Ends once, when the last analysis has come in; requests for lengths alone may still be
    // pending then.
    if (analysing && pendingAnalyses == 0)
    {
        analysing = false;
        table.updateContent();
    }

    repaint();
}

//==================================================================================================
void PlaylistPanel::showAddFilesDialog()
{
    // Kept in a member so that the chooser outlives this call while its dialog is open. The
    // SafePointer turns null if the panel is deleted first, and the callback then does nothing.
    chooser = std::make_shared<juce::FileChooser> ("Add Audio Files", juce::File(), AudioFormats::fileChooserPatterns());
    juce::Component::SafePointer<PlaylistPanel> safe (this);
    FileChooserLauncher::launch (*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::canSelectMultipleItems,
                                 [safe] (const juce::FileChooser& fc)
                                 {
                                     if (safe != nullptr)
                                         safe->addFilesChosen (fc);
                                 });
}

void PlaylistPanel::addFilesChosen (const juce::FileChooser& fc)
{
    addFiles (fc.getResults());
}

void PlaylistPanel::showSaveDialog()
{
    if (tracks.empty())
        return;

    chooser = std::make_shared<juce::FileChooser> ("Save Playlist", juce::File(), playlistPattern);
    juce::Component::SafePointer<PlaylistPanel> safe (this);
    FileChooserLauncher::launch (*chooser, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                 [safe] (const juce::FileChooser& fc)
                                 {
                                     if (safe != nullptr)
                                         safe->writePlaylistFile (fc);
                                 });
}

void PlaylistPanel::showLoadDialog()
{
    chooser = std::make_shared<juce::FileChooser> ("Load Playlist", juce::File(), playlistPattern);
    juce::Component::SafePointer<PlaylistPanel> safe (this);
    FileChooserLauncher::launch (*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [safe] (const juce::FileChooser& fc)
                                 {
                                     if (safe != nullptr)
                                         safe->readPlaylistFile (fc);
                                 });
}

//==================================================================================================
bool PlaylistPanel::writePlaylistFile (const juce::FileChooser& fc)
{
    return writePlaylistFile (fc.getResult());
}

// A cancelled dialog gives an empty file and ends here. False is also returned when the replace
// question is asked, because the writing then waits for the answer.
bool PlaylistPanel::writePlaylistFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return false;

    const auto target = PlaylistFile::withPlaylistExtension (chosen);

    // The chooser only warned about the name as typed, if at all; "x" may have become an existing
    // "x.zbxpl".
    if (target.exists())
    {
        askBeforeReplacing (target);
        return false;
    }

    writeOrReport (target);
    // The target didn't exist before the write, so finding it now shows that a file was created.
    return target.existsAsFile();
}

void PlaylistPanel::askBeforeReplacing (const juce::File& target)
{
    juce::Component::SafePointer<PlaylistPanel> safe (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace Playlist?",
                                        "\"" + target.getFileName() + "\" already exists. Replace it?",
                                        "Replace", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([safe, target] (int result)
                                        {
                                            // The lambda holds its own copy of target, as the
                                            // answer comes after this method has returned.
                                            if (safe != nullptr)
                                                safe->overwriteQuestionAnswered (result, target);
                                        }));
}

void PlaylistPanel::overwriteQuestionAnswered (int alertResult, const juce::File& target)
{
    // JUCE passes 1 for the first button, "Replace"; Cancel gives 0 and leaves the existing file
    // untouched.
    if (alertResult == 1)
        writeOrReport (target);
}

void PlaylistPanel::writeOrReport (const juce::File& target)
{
    if (target.isDirectory() || ! PlaylistFile::write (target, tracks))
        report ("Playlist Not Saved", "Could not write " + target.getFullPathName() + ".");
}

void PlaylistPanel::report (const juce::String& title, const juce::String& message)
{
    if (reportProblem)
        reportProblem (title, message);
}

//==================================================================================================
bool PlaylistPanel::readPlaylistFile (const juce::FileChooser& fc)
{
    return readPlaylistFile (fc.getResult());
}

bool PlaylistPanel::readPlaylistFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    // Read before clearTracks, so a file that can't be parsed leaves the current list as it is.
    const auto entries = PlaylistFile::read (file);

    if (! entries.has_value())
        return false;

    clearTracks();
    std::vector<TrackAnalysisQueue::Request> toRead;

    for (const auto& entry : *entries)
    {
        // juce::File expects an absolute path, so a relative entry is skipped before one is built
        // from it.
        if (! juce::File::isAbsolutePath (entry.path))
            continue;

        const juce::File audio (entry.path);

        // A row naming a FIFO or a device is dropped like one whose file has gone: opening it
        // would hold the console for ever.
        if (! RegularFiles::isRegular (audio) || containsPath (entry.path))
            continue;

        // Tempo and key stay as stored until the worker replaces them, so a list saved again
        // before its rows are read keeps what this file had.
        PlaylistTrack track;
        track.path = entry.path;
        track.title = PlaylistTrack::titleFromPath (entry.path);
        track.durationText = pendingText;
        track.bpm = entry.bpm;
        track.key = entry.key;
        track.keyIndex = entry.keyIndex;

        // A stored tempo saves the analysis: an entry with bpm 128 shows its text at once and asks
        // only for its length, while one with 0 shows the pending text and asks for both.
        const auto analyse = track.bpm <= 0.0f;
        track.bpmText = analyse ? juce::String (pendingText) : TrackAnalysis::bpmText (track.bpm);

        appendRow (std::move (track));
        toRead.push_back ({ entry.path, analyse, true });
    }

    // The rows must be in the list before queueReads runs, because a refused batch is written into
    // them straight away, found by path. True is returned even if every entry was skipped.
    listChanged();
    queueReads (toRead);
    repaint();
    return true;
}
