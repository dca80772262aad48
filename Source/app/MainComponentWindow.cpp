#include "app/MainComponent.h"

// The window's entry point into the console's compact mode; the compact mode switch replaces this
// body with its own. The quit question is with the session commands.

void MainComponent::setCompactPlayerMode (bool compact)
{
    compactMode = compact;

    if (onCompactModeChanged)
        onCompactModeChanged (compact);

    resized();
    repaint();
}
