/*
 * Packs selected playlist rows into a text description for dragging, and unpacks that text on a
 * drop to move one row within the list. Audio files dropped from outside go to addFiles instead.
 * During a row drag, dropRowAt turns the pointer position into dropInsertRow, which the painting
 * code reads for its indicator and which goes back to -1 on exit or drop.
 */
#include "playlist/PlaylistPanel.h"
#include "platform/OutsideText.h"

// Rows dragged out of the table (to reorder, or onto a deck strip) and audio files dropped in.

namespace
{
    const juce::String rowPrefix = "PlaylistRow:";
}

// Rows 2, 5 and 7 give "PlaylistRow:2:" plus the path of row 2, then "|extra:5,7". An empty
// selection or a first index outside the list gives an empty string, so nothing is dragged.
juce::String PlaylistPanel::rowDragDescription (const std::vector<PlaylistTrack>& rows,
                                                const std::vector<int>& trackIndices)
{
    if (trackIndices.empty())
        return {};

    const auto first = trackIndices.front();

    if (first < 0 || first >= (int) rows.size())
        return {};

    auto description = rowPrefix + juce::String (first) + ":" + rows[(size_t) first].path;

    juce::StringArray others;

    for (size_t i = 1; i < trackIndices.size(); ++i)
        if (trackIndices[i] >= 0)
            others.add (juce::String (trackIndices[i]));

    if (trackIndices.size() > 1)
        description << "|extra:" << others.joinIntoString (",");

    return description;
}

juce::var PlaylistPanel::getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe)
{
    std::vector<int> indices;

    // Selected rows are positions in the visible list, so each is mapped to its index in tracks
    // before it goes into the text.
    for (int i = 0; i < rowsToDescribe.size(); ++i)
        indices.push_back (trackForVisibleRow (rowsToDescribe[i]));

    const auto description = rowDragDescription (tracks, indices);
    return description.isEmpty() ? juce::var() : juce::var (description);
}

bool PlaylistPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (rowPrefix);
}

// Returns tracks.size(), meaning after the last row, for a point beside the table or not on a
// filled row. While a filter is active the result counts filtered rows, not tracks; itemDropped
// refuses that case.
int PlaylistPanel::dropRowAt (juce::Point<int> panelPosition) const
{
    const auto inTable = table.getLocalPoint (this, panelPosition);

    if (inTable.x < 0 || inTable.x >= table.getWidth())
        return (int) tracks.size();

    const auto row = table.getRowContainingPosition (inTable.x, inTable.y);
    const auto visibleRows = filterActive ? (int) filteredList.size() : (int) tracks.size();
    return row >= 0 && row < visibleRows ? row : (int) tracks.size();
}

void PlaylistPanel::itemDragMove (const SourceDetails& details)
{
    const auto candidate = dropRowAt (details.localPosition);

    if (candidate != dropInsertRow)
    {
        dropInsertRow = candidate;
        repaint();
    }
}

void PlaylistPanel::itemDragExit (const SourceDetails&)
{
    dropInsertRow = -1;
    repaint();
}

void PlaylistPanel::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    const auto target = dropRowAt (details.localPosition);
    // Cleared ahead of the early returns, so the indicator disappears even when the drop changes
    // nothing.
    dropInsertRow = -1;
    repaint();

    if (filterActive || ! text.startsWith (rowPrefix))
        return;

    const auto indexText = text.substring (rowPrefix.length()).upToFirstOccurrenceOf (":", false, false);

    // Nine digits at most keep the number within an int; signs and other characters are refused
    // too.
    if (indexText.isEmpty() || indexText.length() > 9 || ! indexText.containsOnly ("0123456789"))
        return;

    const auto source = indexText.getIntValue();
    const auto count = (int) tracks.size();

    if (source >= count || target == source)
        return;

    // Below the last row means after it; on a row means just above that row.
    const auto destination = target > source ? target - 1 : target;

    // Dropping row 2 on row 3 asks for a place just above row 3, where row 2 already is: target 3
    // becomes destination 2.
    if (destination == source)
        return;

    auto moved = std::move (tracks[(size_t) source]);
    tracks.erase (tracks.begin() + source);
    tracks.insert (tracks.begin() + destination, std::move (moved));
    reindexRows();

    // Keeps currentRow on the same track. Moving row 1 to 3 shifts rows 2 and 3 up, so a current
    // row of 2 becomes 1.
    if (currentRow == source)
        currentRow = destination;
    else if (source < currentRow && currentRow <= destination)
        --currentRow;
    else if (destination <= currentRow && currentRow < source)
        ++currentRow;

    table.updateContent();
    selectAndReveal (destination);
    repaint();
}

//==================================================================================================
bool PlaylistPanel::isInterestedInFileDrag (const juce::StringArray& offered)
{
    const auto files = OutsideText::strictOnly (offered);

    for (const auto& path : files)
        if (isPlaylistAudioFile (juce::File (path)))
            return true;

    return false;
}

void PlaylistPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    lastFileDragTime = juce::Time::getMillisecondCounter();
    repaint();
}

void PlaylistPanel::fileDragMove (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    lastFileDragTime = juce::Time::getMillisecondCounter();
}

void PlaylistPanel::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void PlaylistPanel::filesDropped (const juce::StringArray& offered, int, int)
{
    const auto files = OutsideText::strictOnly (offered);

    fileDragOver = false;

    juce::Array<juce::File> dropped;

    for (const auto& path : files)
        dropped.add (juce::File (path));

    addFiles (dropped);

    if (! expanded)
    {
        expanded = true;

        if (onLayoutChanged)
            onLayoutChanged();

        // JUCE calls resized() by itself only when the size changes, so the unfolded children are
        // laid out here even if the callback left the size alone.
        resized();
    }

    repaint();
}
