#include "app/MainComponent.h"

void MainComponent::buildTargetTable()
{
    // The registry of mappable parameters, the mapping and pad files are read here once the
    // registry exists; until then the console starts with no mappings and no pads.
}
