#include "app/MainComponent.h"

// The window's entry point for quitting; the quit question with its offer to save replaces this
// body with its own. The compact switch is the window's other entry point.

void MainComponent::confirmQuit (std::function<void()> quitNow)
{
    if (quitNow)
        quitNow();
}
