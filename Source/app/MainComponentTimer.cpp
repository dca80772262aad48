#include "app/MainComponent.h"

void MainComponent::timerCallback()
{
    // The lamps pulse: only their own areas are repainted, and nothing while both are dark.
    if (const auto area = recLampArea(); ! area.isEmpty())
        repaint (area);
    if (const auto area = radioLampArea(); ! area.isEmpty())
        repaint (area);

    if (learnOverlayNeedsRepaint())
        repaint();
}
