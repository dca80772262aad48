#include "app/MainComponent.h"

void MainComponent::installPlaylistPreview()
{
    // The playlist's preview callback comes with the deck loading work.
}
