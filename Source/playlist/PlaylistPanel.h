#pragma once

#include "playlist/PlaylistTrack.h"
#include "playlist/TrackAnalysisQueue.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AudioFilePlayer;

/** The console's track list: rows of PlaylistTrack with search, column sorting, editing (remove,
    move, clear), totals, the three file choosers and playlist files.

    Tempo and key of new rows are found by one background worker; the rows show "..." until their
    result comes back, and the table shows "ANALYZING..." until every queued batch is done. A
    result goes to the row with its path, wherever that row is by then, and a clear drops every
    pending result.

    "Track index" is a position in the unfiltered list; "visible row" a row of the table, which
    shows only the matches while a search is active. */
class PlaylistPanel : public juce::Component,
                      public juce::TableListBoxModel
{
public:
    PlaylistPanel (AudioFilePlayer& deck1, AudioFilePlayer& deck2);
    ~PlaylistPanel() override;

    //==============================================================================================
    /** The panel shows its contents; false = collapsed to the title bar. */
    bool expanded = true;

    std::function<void()> onLayoutChanged;
    std::function<void()> onPlayDeck1;
    std::function<void()> onPlayDeck2;
    std::function<void()> onStopDeck1;
    std::function<void()> onStopDeck2;
    std::function<void()> onPlayNext;
    std::function<void()> onSirenPress;
    std::function<void()> onSirenRelease;
    std::function<void()> onAutoSirenStart;
    std::function<void()> onAutoSirenStop;
    std::function<void()> onRewindPress;
    std::function<void()> onRewindRelease;
    std::function<void (const juce::File&)> onRowDoubleClicked;
    std::function<void (const juce::File&)> onDropTrack;
    std::function<void (const juce::File&, int deck)> onTrackLoaded;
    std::function<void (const juce::File&, bool start)> onCuePreview;
    std::function<void (float)> onTrackBpm;

    /** How a playlist file problem reaches the user; a warning alert unless replaced. */
    std::function<void (const juce::String& title, const juce::String& message)> reportProblem;

    /** AUTO on; "Siren between tracks". Read and written by the session. */
    bool autoPlay = false;
    bool autoSiren = true;

    /** The console's vinyl-stop mode flag; null until the console sets it. */
    const bool* vinylStopMode = nullptr;

    /** Track index of the row last loaded by the playlist, and its deck; -1 none. */
    int currentRow = -1;
    int currentDeck = -1;

    //==============================================================================================
    /** Files from the chooser and from drops are sorted by path; a session hands its rows over in
        the order it saved them. */
    enum class AddOrder { byPath, asGiven };

    /** Adds the audio files that are not listed yet (exact path), skipping empty paths, folders,
        missing files and other extensions. Readable files show "..." and are queued for analysis;
        unreadable ones, damaged headers included, show "--:--", "--" and "--" at once. */
    void addFiles (const juce::Array<juce::File>& files, AddOrder order = AddOrder::byPath);

    /** Removes every row and drops every pending analysis result; the search text stays. */
    void clearTracks();

    void removeSelectedTracks();

    /** Moves the selected rows up (-1) or down (+1); only without a search, and not off the list. */
    void moveSelectedTracks (int delta);

    /** Moves the selection by delta visible rows; no selection selects row 0. */
    void moveSelection (int delta);

    /** Hands the selected track's file to onDropTrack. */
    void dropSelectedTrack();

    /** Re-reads the search box (trimmed) and rebuilds the filtered rows; names only, any case. */
    void applySearchFilter();

    /** Sums the durations and writes the totals label. */
    void updateTotals();

    juce::String getTrackPath (int trackIndex) const;
    float getBpmForPath (const juce::String& path) const;
    const std::vector<PlaylistTrack>& getTracks() const { return tracks; }
    double getTotalSeconds() const { return totalSeconds; }
    juce::String getTotalsText() const;
    bool isAnalysing() const { return analysing; }

    /** The track index of a visible row (-1 past the filtered rows), and back (-1 when filtered out). */
    int trackForVisibleRow (int visibleRow) const;
    int visibleRowForTrack (int trackIndex) const;

    /** The totals label's text: "TOTAL  1h 05m", "TOTAL  12m 07s", "2 tracks", or empty. */
    static juce::String formatTotals (double totalSeconds, int rows);

    /** A file the playlist lists: one of the audio extensions, in any letter case. */
    static bool isPlaylistAudioFile (const juce::File& file);

    /** Stable order of two rows by a column; "#" and "Status" (and unknown ids) compare equal. */
    static int compareRows (const PlaylistTrack& a, const PlaylistTrack& b, int columnId);

    //==============================================================================================
    /** Tempo and key of one row from an open reader (not owned). Touches nothing but the row, so
        the analysis worker runs it too. Files of 1023 samples or less, and damaged headers, read
        "--" and "--" and keep their tempo and key index. */
    static void analyseTrack (PlaylistTrack& track, juce::AudioFormatReader& reader);

    /** Queues the paths for analysis in the background and shows "ANALYZING..." until done. */
    void analysePending (const juce::StringArray& paths);

    //==============================================================================================
    /** "Add Audio Files", "Save Playlist" (nothing for an empty list) and "Load Playlist", opened
        asynchronously; their results go to the methods below. */
    void showAddFilesDialog();
    void showSaveDialog();
    void showLoadDialog();

    void addFilesChosen (const juce::FileChooser& chooser);

    /** The save dialog's result: writes the list as ".zbxpl"; asks first when that file exists.
        True when the file was written now. */
    bool writePlaylistFile (const juce::FileChooser& chooser);
    bool writePlaylistFile (const juce::File& chosen);

    /** The answer to "Replace Playlist?" (1 = Replace). */
    void overwriteQuestionAnswered (int alertResult, const juce::File& target);

    /** The load dialog's result: replaces the list with the file's rows, in the file's order.
        A missing, malformed or foreign file changes nothing; false then. */
    bool readPlaylistFile (const juce::FileChooser& chooser);
    bool readPlaylistFile (const juce::File& file);

    //==============================================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void deleteKeyPressed (int lastRowSelected) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    enum ColumnId { numberColumn = 1, nameColumn = 2, bpmColumn = 3, keyColumn = 4,
                    durationColumn = 5, statusColumn = 6 };

private:
    void buildTable();
    void buildSearchBox();
    void buildLabels();

    /** A reader for the file, or null when no format reads it or its header is not believable. */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);
    bool containsPath (const juce::String& path) const;
    int firstTrackWithPath (const juce::String& path) const;

    /** Table, layout, search and totals after the list changed. */
    void listChanged();

    void applyAnalysisResult (const TrackAnalysisQueue::Result& result);
    void analysisBatchFinished();
    void markUnanalysed (const juce::StringArray& paths);

    std::vector<int> selectedTracks() const;
    void selectTracks (const std::vector<int>& trackIndices);

    void writeOrReport (const juce::File& target);
    void askBeforeReplacing (const juce::File& target);
    void report (const juce::String& title, const juce::String& message);

    AudioFilePlayer* deck1Player;
    AudioFilePlayer* deck2Player;

    std::vector<PlaylistTrack> tracks;
    juce::TableListBox table;
    juce::AudioFormatManager formatManager;

    juce::TextEditor searchBox;
    std::vector<int> filteredList;
    bool filterActive = false;
    juce::String searchText;

    juce::Label nowPlayingLabel, remainingLabel, totalsLabel;

    bool analysing = false;
    int pendingAnalysisBatches = 0;

    std::shared_ptr<juce::FileChooser> chooser;
    double totalSeconds = 0.0;

    // Last, so the worker is joined before anything it posts to is torn down.
    std::unique_ptr<TrackAnalysisQueue> analysisQueue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistPanel)
};
