#include "playlist/PlaylistPanel.h"

#include "platform/RegularFiles.h"
#include "playlist/PlaylistFile.h"
#include "playlist/TrackAnalysis.h"

namespace
{
    const char* const audioFilePatterns = "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg;*.m4a";
    const char* const playlistPattern = "*.zbxpl";
}

//==================================================================================================
void PlaylistPanel::analyseTrack (PlaylistTrack& track, juce::AudioFormatReader& reader)
{
    if (! TrackAnalysis::hasPlausibleFormat (reader) || reader.lengthInSamples < TrackAnalysis::shortestReadableLength)
    {
        track.bpmText = "--";
        track.key = "--";
        return;
    }

    const auto mono = TrackAnalysis::readMonoWindow (reader);
    track.bpm = (float) TrackAnalysis::tempoOfMono (mono, reader.sampleRate, TrackAnalysis::LagRange::lenient);
    track.bpmText = TrackAnalysis::bpmText (track.bpm);
    track.keyIndex = TrackAnalysis::keyOfMono (mono, reader.sampleRate);
    track.key = TrackAnalysis::keyName (track.keyIndex);
}

void PlaylistPanel::analysePending (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;

    if (! analysisQueue->enqueue (paths))
    {
        markUnanalysed (paths);
        return;
    }

    ++pendingAnalysisBatches;
    analysing = true;
    repaint();
}

void PlaylistPanel::markUnanalysed (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (const auto index = firstTrackWithPath (path); index >= 0)
        {
            tracks[(size_t) index].bpmText = "--";
            tracks[(size_t) index].key = "--";
        }

    table.repaint();
}

void PlaylistPanel::applyAnalysisResult (const TrackAnalysisQueue::Result& result)
{
    const auto index = firstTrackWithPath (result.path);

    if (index < 0)
        return;

    auto& track = tracks[(size_t) index];
    track.bpmText = result.bpmText;
    track.key = result.key;

    if (result.readable)
    {
        track.bpm = result.bpm;
        track.keyIndex = result.keyIndex;
    }

    if (const auto row = visibleRowForTrack (index); row >= 0)
        table.repaintRow (row);
}

void PlaylistPanel::analysisBatchFinished()
{
    if (pendingAnalysisBatches > 0 && --pendingAnalysisBatches > 0)
        return;

    analysing = false;
    table.updateContent();
    repaint();
}

//==================================================================================================
void PlaylistPanel::showAddFilesDialog()
{
    chooser = std::make_shared<juce::FileChooser> ("Add Audio Files", juce::File(), audioFilePatterns);
    juce::Component::SafePointer<PlaylistPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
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
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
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
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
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
                                            if (safe != nullptr)
                                                safe->overwriteQuestionAnswered (result, target);
                                        }));
}

void PlaylistPanel::overwriteQuestionAnswered (int alertResult, const juce::File& target)
{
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

    const auto entries = PlaylistFile::read (file);

    if (! entries.has_value())
        return false;

    clearTracks();
    juce::StringArray toAnalyse;

    for (const auto& entry : *entries)
    {
        if (! juce::File::isAbsolutePath (entry.path))
            continue;

        const juce::File audio (entry.path);

        // A row naming a FIFO or a device is dropped like one whose file has gone: opening it
        // would hold the console for ever.
        if (! RegularFiles::isRegular (audio) || containsPath (entry.path))
            continue;

        PlaylistTrack track;
        track.path = entry.path;
        track.title = PlaylistTrack::titleFromPath (entry.path);
        track.bpm = entry.bpm;
        track.key = entry.key;
        track.keyIndex = entry.keyIndex;

        if (track.bpm > 0.0f)
            track.bpmText = TrackAnalysis::bpmText (track.bpm);

        if (const auto reader = openReader (audio))
        {
            track.durationSeconds = (double) reader->lengthInSamples / reader->sampleRate;
            track.durationText = formatTrackDuration (track.durationSeconds);

            if (track.bpm <= 0.0f)
            {
                track.bpmText = "...";
                track.key = "...";
                toAnalyse.add (entry.path);
            }
        }

        tracks.push_back (std::move (track));
    }

    listChanged();
    analysePending (toAnalyse);
    repaint();
    return true;
}
