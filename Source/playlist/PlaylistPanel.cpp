/*
 * Keeps the playlist rows in one vector, tracks, and shows them in a table whose row numbers are
 * indices into tracks or, while a search is on, into filteredList. rowByPath finds a row by its
 * path, so code that removes or reorders rows must call reindexRows before the next look-up. Added
 * files first get a row with placeholder texts and a request for the analysis queue, whose results
 * return through the callbacks set in the constructor. currentRow is an index as well, so
 * removing, moving and sorting each correct it.
 */
#include "playlist/PlaylistPanel.h"

#include "lookandfeel/ThemePalette.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/KeyboardKeys.h"
#include "platform/RegularFiles.h"

#include <algorithm>

namespace
{
    struct ColumnSpec
    {
        int id;
        const char* header;
        int width, minimum, maximum;
    };

    // Listed from left to right as the table first shows them; the numbers are the width and its
    // limits in pixels.
    constexpr ColumnSpec columns[] {
        { PlaylistPanel::numberColumn,   "#",        30, 30, 60 },
        { PlaylistPanel::statusColumn,   "Status",   58, 46, 90 },
        { PlaylistPanel::nameColumn,     "Name",     300, 100, 9999 },
        { PlaylistPanel::bpmColumn,      "BPM",      56, 40, 120 },
        { PlaylistPanel::keyColumn,      "Key",      50, 30, 100 },
        { PlaylistPanel::durationColumn, "Duration", 72, 50, 150 },
    };

    template <typename T>
    int threeWay (const T& a, const T& b)
    {
        // Comparing instead of subtracting keeps small differences that a cast to int would lose:
        // 120.4 against 120.0 gives 1, not 0.
        return a < b ? -1 : (b < a ? 1 : 0);
    }
}

// Only the addresses of the two players are kept, so both must stay alive for as long as the panel
// uses them.
PlaylistPanel::PlaylistPanel (AudioFilePlayer& deck1, AudioFilePlayer& deck2)
    : FrameTimer (this), deck1Player (&deck1), deck2Player (&deck2)
{
    buildButtons();
    buildTable();
    buildSearchBox();
    buildLabels();
    addChildComponent (dropZone);
    addChildComponent (notice);
    resized();

    reportProblem = [] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    // The queue's callbacks hold this pointer instead of the bare panel: it turns null when the
    // panel is deleted, and a callback that comes later then does nothing.
    juce::Component::SafePointer<PlaylistPanel> safe (this);
    analysisQueue = std::make_unique<TrackAnalysisQueue> (
        [safe] (const TrackAnalysisQueue::Result& result)
        {
            if (safe != nullptr)
                safe->applyReadResult (result);
        },
        [safe]
        {
            if (safe != nullptr)
                safe->readResultsDelivered();
        });

    startTimer (100);
}

PlaylistPanel::~PlaylistPanel()
{
    // The timer stops first, so that no tick meets a panel without its queue. The table is a
    // member and outlives this body, so it must let go of its model, which is the panel itself.
    stopTimer();
    analysisQueue.reset();
    table.setModel (nullptr);
}

void PlaylistPanel::buildTable()
{
    auto& header = table.getHeader();

    for (const auto& column : columns)
        header.addColumn (column.header, column.id, column.width, column.minimum, column.maximum,
                          juce::TableHeaderComponent::defaultFlags);

    table.setModel (this);
    defaultHeaderHeight = table.getHeaderHeight();
    table.setRowHeight (30);
    table.setMultipleSelectionEnabled (true);
    // Rows are selected on release, so pressing on one of several selected rows to drag them does
    // not first reduce the selection to that row.
    table.setRowSelectedOnMouseDown (false);
    table.setOutlineThickness (1);
    table.setColour (juce::ListBox::backgroundColourId, ThemePalette::bg);
    table.setColour (juce::ListBox::outlineColourId, ThemePalette::border);
    header.setColour (juce::TableHeaderComponent::backgroundColourId, ThemePalette::panel2);
    header.setColour (juce::TableHeaderComponent::textColourId, ThemePalette::text);
    header.setColour (juce::TableHeaderComponent::outlineColourId, ThemePalette::border);
    addAndMakeVisible (table);
}

void PlaylistPanel::buildSearchBox()
{
    searchBox.setTextToShowWhenEmpty ("Search...", juce::Colour (0xff6a6a6a));
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0e0e0c));
    searchBox.setColour (juce::TextEditor::textColourId, ThemePalette::text);
    searchBox.setColour (juce::TextEditor::outlineColourId, ThemePalette::border);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, ThemePalette::accent);
    searchBox.setColour (juce::CaretComponent::caretColourId, ThemePalette::accent);
    searchBox.setFont (juce::Font (14.0f));
    searchBox.setMultiLine (false);
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.onTextChange = [this] { applySearchFilter(); };
    // Clearing the editor from code does not report a text change, so the filter has to be applied
    // here by hand.
    searchBox.onEscapeKey = [this]
    {
        searchBox.clear();
        applySearchFilter();
    };
    addAndMakeVisible (searchBox);
}

void PlaylistPanel::buildLabels()
{
    const auto mono = juce::Font::getDefaultMonospacedFontName();
    const auto style = [] (juce::Label& label, const char* name, juce::Font font, juce::Colour colour,
                           juce::Justification justification)
    {
        label.setName (name);
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label.setJustificationType (justification);
    };

    style (nowPlayingLabel, "np", juce::Font (mono, 14.0f, juce::Font::bold), ThemePalette::accent,
           juce::Justification::centredLeft);
    style (remainingLabel, "tr", juce::Font (mono, 19.0f, juce::Font::bold), juce::Colour (0xffff9800),
           juce::Justification::centredRight);
    style (totalsLabel, "td", juce::Font (mono, 11.0f, juce::Font::plain), ThemePalette::text,
           juce::Justification::centredRight);

    addChildComponent (nowPlayingLabel);
    addAndMakeVisible (remainingLabel);
    addAndMakeVisible (totalsLabel);
}

//==================================================================================================
bool PlaylistPanel::isPlaylistAudioFile (const juce::File& file)
{
    return AudioFormats::hasAudioFileExtension (file.getFileName());
}

bool PlaylistPanel::containsPath (const juce::String& path) const
{
    return rowByPath.find (path) != rowByPath.end();
}

int PlaylistPanel::firstTrackWithPath (const juce::String& path) const
{
    // Paths are unique in the list, so the first row with a path is the only one.
    const auto found = rowByPath.find (path);
    return found != rowByPath.end() ? found->second : -1;
}

// Rebuilds the whole map from the current order. The cost grows with the list, so callers do it
// once after all their changes, not per row.
void PlaylistPanel::reindexRows()
{
    rowByPath.clear();
    rowByPath.reserve (tracks.size());

    for (size_t i = 0; i < tracks.size(); ++i)
        rowByPath.emplace (tracks[i].path, (int) i);
}

void PlaylistPanel::appendRow (PlaylistTrack track)
{
    // The size before the push is the new row's index, and the path must be copied into the map
    // before the track is moved away.
    rowByPath.emplace (track.path, (int) tracks.size());
    tracks.push_back (std::move (track));
}

void PlaylistPanel::addFiles (const juce::Array<juce::File>& files, AddOrder order)
{
    auto ordered = files;

    // The sort works on the copy and compares full paths with letter case; any other order keeps
    // the files as they were given.
    if (order == AddOrder::byPath)
        std::stable_sort (ordered.begin(), ordered.end(), [] (const juce::File& a, const juce::File& b)
                          {
                              return a.getFullPathName().compare (b.getFullPathName()) < 0;
                          });

    std::vector<TrackAnalysisQueue::Request> toRead;

    for (const auto& file : ordered)
        appendFileRow (file, toRead);

    // The table, filter and totals are refreshed once for the whole batch, and the rows are in the
    // list before their reads are queued.
    listChanged();
    queueReads (toRead);
    repaint();
}

// Adds a placeholder row and a matching request together, or returns false and leaves both the
// list and toRead untouched. A path already listed is refused, which keeps paths unique.
bool PlaylistPanel::appendFileRow (const juce::File& file, std::vector<TrackAnalysisQueue::Request>& toRead)
{
    const auto path = file.getFullPathName();

    // Only regular files: a FIFO or a device would hold the open for ever.
    if (path.isEmpty() || ! RegularFiles::isRegular (file) || ! isPlaylistAudioFile (file) || containsPath (path))
        return false;

    // The file is opened by the worker; until it answers, the row shows what is still to come.
    PlaylistTrack track;
    track.path = path;
    track.title = PlaylistTrack::titleFromPath (path);
    track.durationText = pendingText;
    track.bpmText = pendingText;
    track.key = pendingText;
    appendRow (std::move (track));
    toRead.push_back ({ path, true, false });
    return true;
}

// Only ever sets the mark: a row already marked is not looked at again, even if its file has come
// back. The repaint is skipped when nothing changed.
void PlaylistPanel::markRowsWhoseFilesAreGone()
{
    auto changed = false;

    for (auto& track : tracks)
    {
        if (! track.missing && track.path.isNotEmpty() && ! juce::File (track.path).exists())
        {
            track.missing = true;
            changed = true;
        }
    }

    if (changed)
        repaint();
}

// Restores rows in the given order and keeps those whose file is gone. For an existing A, a
// missing B listed twice and a relative "x.mp3", the rows are A and B, and the result holds B
// once.
juce::StringArray PlaylistPanel::addSessionRows (const juce::StringArray& paths)
{
    std::vector<TrackAnalysisQueue::Request> toRead;
    juce::StringArray missing;

    for (const auto& path : paths)
    {
        // juce::File expects an absolute path, so relative ones are dropped before a File is built
        // from them.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;

        const juce::File file (path);

        if (file.exists())
        {
            // An existing path that appendFileRow refuses, such as a folder, gets no row and is
            // not reported as missing either.
            appendFileRow (file, toRead);
            continue;
        }

        if (containsPath (path))
            continue;

        // No read is requested for this row, so it shows dashes instead of the pending text, which
        // nothing would replace.
        PlaylistTrack track;
        track.path = path;
        track.title = PlaylistTrack::titleFromPath (path);
        track.durationText = "--:--";
        track.bpmText = "--";
        track.key = "--";
        track.missing = true;
        appendRow (std::move (track));
        missing.add (path);
    }

    listChanged();
    queueReads (toRead);
    repaint();
    return missing;
}

// Brings everything derived from the rows up to date. filteredList holds track indices, so after
// rows are added or removed it is stale until applySearchFilter has rebuilt it.
void PlaylistPanel::listChanged()
{
    table.updateContent();
    resized();
    applySearchFilter();
    updateTotals();
    updateDeckStatus();
}

void PlaylistPanel::clearTracks()
{
    // All that refers to the rows goes with them: the path map, the current row, the queued work
    // and its counters. listChanged comes after that and, with no rows left, empties the totals
    // label.
    tracks.clear();
    tracks.shrink_to_fit();
    rowByPath.clear();
    currentRow = -1;

    analysisQueue->cancelAll();
    pendingReads = 0;
    pendingAnalyses = 0;
    analysing = false;

    listChanged();
    repaint();
}

// Translates the table's selected rows into indices of tracks, in the order shown. Rows that no
// longer match a track are dropped, so callers can index tracks with the result directly.
std::vector<int> PlaylistPanel::selectedTracks() const
{
    std::vector<int> result;
    const auto selection = table.getSelectedRows();

    for (int i = 0; i < selection.size(); ++i)
        if (const auto track = trackForVisibleRow (selection[i]); track >= 0 && track < (int) tracks.size())
            result.push_back (track);

    return result;
}

void PlaylistPanel::selectTracks (const std::vector<int>& trackIndices)
{
    juce::SparseSet<int> rows;

    // Tracks hidden by the search have no visible row and are skipped, as is an index of -1 from a
    // failed look-up.
    for (const auto track : trackIndices)
        if (const auto row = visibleRowForTrack (track); row >= 0)
            rows.addRange ({ row, row + 1 });

    table.setSelectedRows (rows, juce::dontSendNotification);
}

void PlaylistPanel::removeSelectedTracks()
{
    auto doomed = selectedTracks();

    if (doomed.empty())
        return;

    // Erasing from the highest index down keeps the remaining indices valid. With rows 1 and 3
    // removed and currentRow at 4, erasing 3 makes it 3 and erasing 1 makes it 2.
    std::sort (doomed.begin(), doomed.end(), std::greater<int>());
    doomed.erase (std::unique (doomed.begin(), doomed.end()), doomed.end());

    for (const auto index : doomed)
    {
        if (index == currentRow)
            currentRow = -1;
        else if (index < currentRow)
            --currentRow;

        tracks.erase (tracks.begin() + index);
    }

    reindexRows();
    // The selected row numbers would now stand for other tracks.
    table.deselectAllRows();
    listChanged();
    repaint();
}

void PlaylistPanel::moveSelectedTracks (int delta)
{
    auto selected = selectedTracks();

    // Under a search the row next to one on screen need not be its neighbour in tracks, so moving
    // is refused. Other steps than one are refused because each move is a swap with the neighbour.
    if (filterActive || selected.empty() || (delta != -1 && delta != 1))
        return;

    std::sort (selected.begin(), selected.end());
    selected.erase (std::unique (selected.begin(), selected.end()), selected.end());

    // If the outermost selected row is already at the edge, nothing moves at all, so the selected
    // rows keep their distances.
    if ((delta < 0 && selected.front() == 0) || (delta > 0 && selected.back() == (int) tracks.size() - 1))
        return;

    // The row in front must go first, or selected rows would swap with each other. With B and C
    // selected in A B C D, moving down swaps C with D, then B with D, and gives A D B C.
    if (delta > 0)
        std::reverse (selected.begin(), selected.end());

    for (auto& index : selected)
    {
        const auto other = index + delta;
        std::swap (tracks[(size_t) index], tracks[(size_t) other]);

        // The current track may be the one moved or the one that makes room for it; either way
        // currentRow follows it.
        if (currentRow == index)
            currentRow = other;
        else if (currentRow == other)
            currentRow = index;

        index = other;
    }

    reindexRows();
    table.updateContent();
    selectTracks (selected);
    repaint();
}

void PlaylistPanel::moveSelection (int delta)
{
    const auto rows = getNumRows();

    if (rows == 0)
        return;

    const auto selected = table.getSelectedRow();
    // Works on visible rows. Without a selection the first row is taken whatever the step;
    // otherwise the target stops at the ends, so in 10 rows a step of 1 from row 9 stays on 9.
    const auto target = selected < 0 ? 0 : juce::jlimit (0, rows - 1, selected + delta);
    table.selectRow (target);
    table.scrollToEnsureRowIsOnscreen (target);
}

void PlaylistPanel::dropSelectedTrack()
{
    const auto selected = selectedTracks();

    // Of several selected tracks only the first one shown is handed on, and nothing happens while
    // no callback is set.
    if (! selected.empty() && onDropTrack)
        onDropTrack (juce::File (tracks[(size_t) selected.front()].path));
}

//==================================================================================================
void PlaylistPanel::applySearchFilter()
{
    // Trimmed first, so a text of spaces alone counts as no search and shows the whole list.
    searchText = searchBox.getText().trim();
    filterActive = searchText.isNotEmpty();
    filteredList.clear();

    if (filterActive)
    {
        const auto wanted = searchText.toLowerCase();

        // Matches the text anywhere in the title, ignoring letter case. Indices are collected in
        // ascending order, so a search hides rows but does not reorder them.
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            const auto& track = tracks[i];
            const auto name = track.title.isNotEmpty() ? track.title : PlaylistTrack::titleFromPath (track.path);

            if (name.toLowerCase().contains (wanted))
                filteredList.push_back ((int) i);
        }
    }

    table.updateContent();
    table.repaint();
}

// Gives -1 for a row outside what is shown, with or without a search. Callers must check for it
// before indexing tracks.
int PlaylistPanel::trackForVisibleRow (int visibleRow) const
{
    if (! filterActive)
        return visibleRow >= 0 && visibleRow < (int) tracks.size() ? visibleRow : -1;

    return visibleRow >= 0 && visibleRow < (int) filteredList.size() ? filteredList[(size_t) visibleRow] : -1;
}

int PlaylistPanel::visibleRowForTrack (int trackIndex) const
{
    // Without a search the index comes back unchecked, so -1 stays -1 and the caller sees it as
    // not found.
    if (! filterActive)
        return trackIndex;

    const auto found = std::find (filteredList.begin(), filteredList.end(), trackIndex);
    return found != filteredList.end() ? (int) (found - filteredList.begin()) : -1;
}

//==================================================================================================
int PlaylistPanel::compareRows (const PlaylistTrack& a, const PlaylistTrack& b, int columnId)
{
    // Keys are ordered by their index, not by their text. Columns without a case compare as equal,
    // so the stable sort leaves the list as it is.
    switch (columnId)
    {
        case nameColumn:     return a.title.compare (b.title);
        case bpmColumn:      return threeWay (a.bpm, b.bpm);
        case keyColumn:      return threeWay (a.keyIndex, b.keyIndex);
        case durationColumn: return threeWay (a.durationSeconds, b.durationSeconds);
        default:             return 0;
    }
}

void PlaylistPanel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    if (tracks.size() < 2)
        return;

    // Reorders tracks itself, not just the view, so the current row is remembered by its path,
    // which survives the sort while its index does not.
    const auto remembered = currentRow >= 0 && currentRow < (int) tracks.size()
                              ? std::optional<juce::String> (tracks[(size_t) currentRow].path)
                              : std::nullopt;

    // The selection follows its tracks, not the row numbers they had.
    juce::StringArray selectedPaths;

    for (const auto index : selectedTracks())
        selectedPaths.add (tracks[(size_t) index].path);

    std::stable_sort (tracks.begin(), tracks.end(), [=] (const PlaylistTrack& a, const PlaylistTrack& b)
                      {
                          const auto order = compareRows (a, b, newSortColumnId);
                          // Asking for greater than 0, instead of reversing a sorted list, lets
                          // equal rows keep their relative order in both directions.
                          return isForwards ? order < 0 : order > 0;
                      });

    // Must come before the look-ups by path below, which would otherwise return the old positions.
    reindexRows();

    currentRow = remembered.has_value() ? firstTrackWithPath (*remembered) : -1;

    table.updateContent();
    // The filter is rebuilt before the selection is restored, because selectTracks finds visible
    // rows through filteredList.
    applySearchFilter();

    std::vector<int> reselected;

    for (const auto& path : selectedPaths)
        reselected.push_back (firstTrackWithPath (path));

    selectTracks (reselected);
    repaint();
}

void PlaylistPanel::deleteKeyPressed (int)
{
    // The list reports Delete and Backspace alike; held, either would empty the list row by row.
    const auto code = KeyboardKeys::isDown (juce::KeyPress::deleteKey) ? juce::KeyPress::deleteKey
                                                                                     : juce::KeyPress::backspaceKey;

    // Without the callback every report counts as a fresh press and removes the selection.
    if (isKeyRepeat && isKeyRepeat (juce::KeyPress (code)))
        return;

    removeSelectedTracks();
}

//==================================================================================================
juce::String PlaylistPanel::getTrackPath (int trackIndex) const
{
    return trackIndex >= 0 && trackIndex < (int) tracks.size() ? tracks[(size_t) trackIndex].path : juce::String();
}

float PlaylistPanel::getBpmForPath (const juce::String& path) const
{
    const auto index = firstTrackWithPath (path);
    // The result 0 stands both for a path that is not listed and for a row without a tempo.
    return index >= 0 ? tracks[(size_t) index].bpm : 0.0f;
}

juce::String PlaylistPanel::formatTotals (double seconds, int rows)
{
    // Written as a negation so that a total that is not a number ends up here too. Three rows
    // without any known length give "3 tracks", an empty list gives no text.
    if (! (seconds > 0.0))
    {
        if (rows == 0)
            return {};

        return juce::String (rows) + (rows == 1 ? " track" : " tracks");
    }

    // 64 bits: a damaged header's length must not wrap the hours negative.
    const auto whole = (juce::int64) juce::jmin (seconds, 9.0e15);
    const auto two = [] (juce::int64 value) { return juce::String (value).paddedLeft ('0', 2); };

    // From one hour on the seconds are dropped: 3725 gives 1 hour and 62 % 60 = 2 minutes, "TOTAL
    // 1h 02m", while 59.9 is cut to 59 and gives "TOTAL  0m 59s".
    if (whole >= 3600)
        return "TOTAL  " + juce::String (whole / 3600) + "h " + two ((whole / 60) % 60) + "m";

    return "TOTAL  " + juce::String (whole / 60) + "m " + two (whole % 60) + "s";
}

void PlaylistPanel::updateTotals()
{
    // Summed afresh over every row, including those a search hides, so the total cannot drift as
    // rows come and go.
    totalSeconds = 0.0;

    for (const auto& track : tracks)
        totalSeconds += track.durationSeconds;

    totalsLabel.setText (formatTotals (totalSeconds, (int) tracks.size()), juce::dontSendNotification);
}

juce::String PlaylistPanel::getTotalsText() const
{
    return totalsLabel.getText();
}

//==================================================================================================
int PlaylistPanel::getNumRows()
{
    // Must count the same list that trackForVisibleRow reads, or the table would ask for rows that
    // lead to no track.
    return filterActive ? (int) filteredList.size() : (int) tracks.size();
}
