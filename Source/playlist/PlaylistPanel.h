#pragma once

#include "lookandfeel/FrameTimer.h"
#include "lookandfeel/LoadNotice.h"
#include "platform/audioformats/AudioFormats.h"
#include "playlist/PlaylistDropZone.h"
#include "playlist/PlaylistTrack.h"
#include "playlist/TrackAnalysisQueue.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class AudioFilePlayer;

/** The console's track list: rows of PlaylistTrack with search, column sorting, editing (remove,
    move, clear), totals, the three file choosers and playlist files.

    The files of new rows are opened only by one background worker: their lengths first, then
    their tempo and key. A row shows "..." for what has not come back yet, and the table shows
    "ANALYZING..." while any tempo and key are still to come. A result goes to the row with its
    path, wherever that row is by then, and a clear drops every pending result.

    "Track index" is a position in the unfiltered list; "visible row" a row of the table, which
    shows only the matches while a search is active. */
class PlaylistPanel : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::FileDragAndDropTarget,
                      public juce::DragAndDropTarget,
                      public juce::TableListBoxModel,
                      public FrameTimer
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

    /** Whether a key press is the auto-repeat of a key held down; Space and Delete act once per
        press. Without it every press counts. */
    std::function<bool (const juce::KeyPress&)> isKeyRepeat;
    std::function<void (const juce::File&)> onRowDoubleClicked;
    std::function<void (const juce::File&)> onDropTrack;
    std::function<void (const juce::File&, int deck)> onTrackLoaded;
    std::function<void (const juce::File&, bool start)> onCuePreview;
    std::function<void (float)> onTrackBpm;
    /** A row's file would not open for a deck (0 or 1); nothing was stopped or replaced. */
    std::function<void (const juce::File&, int deck, AudioFormats::OpenFailure why)> onLoadRefused;

    /** Every notice the panel shows, so that the compact player can show it too. */
    std::function<void (const juce::String& text)> onNoticeShown;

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
        missing files and other extensions. No file is opened here: the rows show "..." and are
        queued for the worker, which reads their lengths, then their tempo and key; unreadable
        ones, damaged headers included, then show "--:--", "--" and "--". */
    void addFiles (const juce::Array<juce::File>& files, AddOrder order = AddOrder::byPath);

    /** A session's rows in its order: a file that is there is added as addFiles adds it; a path
        that is not listed yet and names nothing at all gets a row marked missing. Returns the
        paths of the missing rows. */
    juce::StringArray addSessionRows (const juce::StringArray& paths);

    /** Marks missing every row whose file is no longer anywhere (a drive pulled mid-show), as a
        session's load marks the rows it cannot find, so that a save keeps them. */
    void markRowsWhoseFilesAreGone();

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

    /** Some row still waits for the worker: its length, or its tempo and key. */
    bool isReadingFiles() const { return pendingReads > 0; }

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
        the analysis worker runs it. Files of 1023 samples or less, and damaged headers, read
        "--" and "--" and keep their tempo and key index. */
    static void analyseTrack (PlaylistTrack& track, juce::AudioFormatReader& reader);

    /** What a row shows for a length, tempo or key the worker has not read yet. */
    static constexpr const char* pendingText = "...";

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
    /** The three presentations besides the console's own: the compact player embeds the panel,
        the drawer shows the transport rows, the now-playing line and the totals bar. */
    void setCompactMode (bool shouldBeCompact);
    void setInDrawer (bool shouldBeInDrawer);
    bool isCompactMode() const { return compactMode; }
    bool isInDrawer() const { return inDrawer; }
    bool isFortyPlusMode() const { return fortyPlusMode; }

    /** AUTO and 40+ as the console sets them (a session, the reset): the buttons follow without
        running their actions. */
    void setAutoPlay (bool on);
    void setFortyPlusMode (bool on);

    /** Sets the played mark of the first row with exactly this path; false when there is none. */
    bool markPlayed (const juce::String& path);

    /** "Save Playlist..." and "Load Playlist..." at the FILE v button. */
    void showFileMenu();
    void fileMenuItemChosen (int itemId);

    /** The row menu of a right click, and its answer for the clicked track. */
    void showRowMenu (int trackIndex);
    juce::PopupMenu buildRowMenu() const;
    void rowMenuItemChosen (int itemId, int trackIndex);

    /** "Siren between tracks" under AUTO's right click. */
    void showAutoPlayOptions();
    void autoPlayOptionChosen (int itemId);

    /** The drawer's totals bar: "3:07" below an hour, "1:00:00" from one hour. */
    static juce::String formatTotalDuration (double seconds);
    juce::String getTotalsBarText() const;
    juce::Rectangle<int> getTotalsBarBounds() const { return totalsBar; }

    //==============================================================================================
    /** A load the playlist started: the row is found again by its path when the load completes or
        the replace question is answered, wherever sorting or dragging has moved it meanwhile. */
    struct RowLoad
    {
        juce::String path;
        int deck = 0;          // 0 deck 1, 1 deck 2
        bool autoPlay = false;
        bool askWhilePlaying = false;
        int stepsLeft = 0;     // rows after this one to try when its file will not open
    };

    /** Loads a row into a deck: its file is opened first, and only a file that opens is put on the
        deck, after "Replace Currently Playing Track?" when that deck plays and vinyl-stop mode is
        off. A file that will not open leaves the deck alone and reaches onLoadRefused. */
    void loadRowIntoDeck (int trackIndex, int deck, bool autoPlay);
    void loadRowNow (int trackIndex, int deck, bool autoPlay);
    /** The replace answer: 1 puts the file opened before the question on the deck (or opens the
        row's file again when there is none), while the row is still listed. */
    void replaceQuestionAnswered (int alertResult, const RowLoad& load,
                                  std::unique_ptr<juce::AudioFormatReader> opened = {});
    void handleRowLoaded (bool success, const RowLoad& load);

    /** The replace question's message for a deck (0/1) and a row's path. */
    static juce::String replaceQuestionText (int deck, const juce::String& path);

    /** A deck loaded the file by another road (deck strip, drop on a deck, console). */
    void markLoadedTrack (const juce::String& path, int deck);

    /** A short notice over the list for a few seconds, such as why a row's preview was refused. */
    void showNotice (const juce::String& text);
    /** The preview's file would not open: CUE goes dark, as nothing is heard, and the notice says why. */
    void previewRefused (const juce::String& text);
    LoadNotice notice;

    /** NEXT TUNE: the row after the last loaded one into the deck that is free. */
    void loadNextTrack();
    void playNextTrack (int deck);
    void playPreviousTrack();
    void autoAdvance (int deckThatEnded);

    /** Row states from the decks, and the "np" and "tr" labels. */
    void updateDeckStatus();

    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** Playing: neither paused nor stopped and the transport runs. */
    static bool isDeckPlaying (const AudioFilePlayer& player);

    int getDropInsertRow() const { return dropInsertRow; }
    bool isFileDragOver() const { return fileDragOver; }
    bool isSirenCued() const { return sirenCued; }
    int getGraceTicks() const { return graceTicks; }

    /** "PlaylistRow:" + first track + ":" + its path, then "|extra:" + the other tracks. */
    static juce::String rowDragDescription (const std::vector<PlaylistTrack>& rows,
                                            const std::vector<int>& trackIndices);

    //==============================================================================================
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    //==============================================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void deleteKeyPressed (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    enum ColumnId { numberColumn = 1, nameColumn = 2, bpmColumn = 3, keyColumn = 4,
                    durationColumn = 5, statusColumn = 6 };

private:
    void buildButtons();
    void buildTable();
    void buildSearchBox();
    void buildLabels();

    bool containsPath (const juce::String& path) const;
    int firstTrackWithPath (const juce::String& path) const;
    bool takeDeckLength (PlaylistTrack& track, double deckSeconds);
    /** Opens the row's file for the load's deck; `how` gives everything but the path. */
    void openRow (int trackIndex, RowLoad how);
    void rowOpened (const RowLoad& load, AudioFormats::OpenedFile opened);
    void askBeforeReplacing (const RowLoad& load, std::unique_ptr<juce::AudioFormatReader> opened);
    void putRowOnDeck (const RowLoad& load, std::unique_ptr<juce::AudioFormatReader> reader);
    /** Automatic advance goes on to the next row whose file opens. */
    void stepPastUnreadableRow (const RowLoad& load);

    /** The path index follows every change of the rows' order. */
    void reindexRows();
    void appendRow (PlaylistTrack track);
    /** Appends a row for a listable file that is not listed yet, with its read queued; false
        when the file is not taken. */
    bool appendFileRow (const juce::File& file, std::vector<TrackAnalysisQueue::Request>& toRead);

    /** Table, layout, search and totals after the list changed. */
    void listChanged();

    /** Hands the rows' files to the worker, and what each of its results changes. */
    void queueReads (const std::vector<TrackAnalysisQueue::Request>& requests);
    void applyReadResult (const TrackAnalysisQueue::Result& result);
    void showReadResult (const TrackAnalysisQueue::Result& result);
    void readResultsDelivered();

    std::vector<int> selectedTracks() const;
    void selectTracks (const std::vector<int>& trackIndices);

    // Layout, one pass per presentation.
    void layOutCompact();
    void layOutConsole();
    void layOutDrawer();
    void layOutCollapsed();
    void setStandardColumnWidths();
    void setRowHeightForPresentation();
    int firstSelectedTrack() const;
    void selectAndReveal (int trackIndex);
    juce::Rectangle<int> collapseToggleArea() const;
    void toggleExpanded();
    void playDeck (int deck);
    void stopDeck (int deck);
    void cueClicked();
    void cueStopClicked();
    void fortyPlusClicked();
    void paintRowBackgroundFortyPlus (juce::Graphics&, int trackIndex, int width, int height, bool selected);
    void paintCellFortyPlus (juce::Graphics&, const PlaylistTrack&, int trackIndex, int columnId,
                             int width, int height, bool selected);
    void paintStatusCell (juce::Graphics&, const PlaylistTrack&, int width, int height, bool selected, bool big);
    void placeNotice();
    void paintDropIndicator (juce::Graphics&);
    void paintTotalsBar (juce::Graphics&);
    int dropRowAt (juce::Point<int> panelPosition) const;

    // The automatic siren and the near-end flags, tick by tick.
    void followDeckEnds (const bool playing[2]);
    void abandonSirenCue();
    AudioFilePlayer& player (int deck) const { return deck == 1 ? *deck2Player : *deck1Player; }

    void writeOrReport (const juce::File& target);
    void askBeforeReplacing (const juce::File& target);
    void report (const juce::String& title, const juce::String& message);

    juce::uint32 lastFileDragTime = 0;

    juce::TextButton addFilesButton { "ADD FILES" }, clearButton { "CLEAR" }, load1Button { "LOAD 1" },
                     play1Button { "PLAY" }, dropButton { "DROP" }, load2Button { "LOAD 2" },
                     play2Button { "PLAY" }, removeButton { "REMOVE" }, autoButton { "AUTO" },
                     saveButton { "SAVE" }, loadButton { "LOAD" }, fileMenuButton { "FILE v" },
                     cueButton { "CUE" }, cueStopButton { "CUE STOP" }, fortyPlusButton { "40+" },
                     nextTuneButton { "NEXT TUNE" }, playNextButton { "PLAY" }, sirenButton { "S1" },
                     rewindButton { "REWIND" };

    std::vector<juce::Line<float>> separatorLines;
    juce::Rectangle<int> totalsBar;

    AudioFilePlayer* deck1Player;
    AudioFilePlayer* deck2Player;

    std::vector<PlaylistTrack> tracks;
    std::unordered_map<juce::String, int> rowByPath;   // path -> track index, for every row
    juce::TableListBox table;

    juce::TextEditor searchBox;
    std::vector<int> filteredList;
    bool filterActive = false;
    juce::String searchText;

    juce::Label nowPlayingLabel, remainingLabel, totalsLabel;
    PlaylistDropZone dropZone;

    bool analysing = false;
    bool fileDragOver = false;
    bool inDrawer = false;
    bool fortyPlusMode = false;
    bool compactMode = false;
    bool autoMenuClick = false;   // the AUTO press now under way is a right click
    int defaultHeaderHeight = 28;

    // Requests the worker has not finished, and those among them that want tempo and key.
    int pendingReads = 0;
    int pendingAnalyses = 0;

    int lastStoppedDeck = -1;
    int lastScrolledRow = -1;
    juce::String deckStateSignature;
    bool wasPlaying[2] { false, false };
    int graceTicks = 0;
    bool nearEnd[2] { false, false };
    bool sirenCued = false;

    // The deck whose end cued the siren, and whether its gate was opened: a transition given up
    // (a loop, a stop or seek back, AUTO switched off) closes it again.
    int sirenCueDeck = -1;
    bool sirenGateOpen = false;

    std::shared_ptr<juce::FileChooser> chooser;
    int dropInsertRow = -1;
    double totalSeconds = 0.0;

    // Last, so the worker is joined before anything it posts to is torn down.
    std::unique_ptr<TrackAnalysisQueue> analysisQueue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistPanel)
};
