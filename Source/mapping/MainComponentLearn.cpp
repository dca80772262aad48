#include "app/MainComponent.h"

void MainComponent::installLearnHandlers()
{
    // The mapper's learn callbacks are installed here with the learn modes.
}
