#include "app/MainComponent.h"

// The window's two entry points into the console. The compact mode switch and the quit question
// with its offer to save replace these bodies with their own.

void MainComponent::setCompactPlayerMode (bool compact)
{
    compactMode = compact;

    if (onCompactModeChanged)
        onCompactModeChanged (compact);

    resized();
    repaint();
}

void MainComponent::confirmQuit (std::function<void()> quitNow)
{
    if (quitNow)
        quitNow();
}
