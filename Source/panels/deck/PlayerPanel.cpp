#include "panels/deck/PlayerPanel.h"

PlayerPanel::PlayerPanel()
{
    for (int i = 0; i < numPads; ++i)
    {
        auto& pad = padButtons[(size_t) i];
        pad.padIndex = i;
        addAndMakeVisible (pad);
    }
}

PlayerPanel::~PlayerPanel() = default;

//==================================================================================================
void PlayerPanel::fileDragEnter (const juce::StringArray&, int x, int y)
{
    fileDragOver = true;
    fileDragOverPads = padsBounds.contains (x, y);
    lastPadActivityMs = juce::Time::getMillisecondCounter();
    repaint();
}

void PlayerPanel::fileDragMove (const juce::StringArray&, int x, int y)
{
    fileDragOver = true;
    lastPadActivityMs = juce::Time::getMillisecondCounter();

    const auto overPads = padsBounds.contains (x, y);
    if (std::exchange (fileDragOverPads, overPads) != overPads)
        repaint();
}

void PlayerPanel::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    fileDragOverPads = false;
    repaint();
}

void PlayerPanel::itemDragEnter (const juce::DragAndDropTarget::SourceDetails&)
{
    fileDragOver = true;
    repaint();
}

void PlayerPanel::itemDragExit (const juce::DragAndDropTarget::SourceDetails&)
{
    fileDragOver = false;
    repaint();
}

bool PlayerPanel::isPadDropHover() const
{
    if (fileDragOverPads)
        return true;

    for (auto& pad : padButtons)
        if (pad.dragOver)
            return true;

    return false;
}
