/*
 * Waits on a timer for the reverb's output to stay quiet, then restores the wet level, refreshes
 * the panel if it still exists and reports the end.
 */
#include "app/TailWatcher.h"

#include "engine/dsp/SpringReverb.h"
#include "panels/echo_reverb/ReverbPanel.h"

TailWatcher::TailWatcher (SpringReverb& reverbToWatch, ReverbPanel* panelToRefresh, float wetToRestore_)
    : reverb (reverbToWatch), panel (panelToRefresh), wetToRestore (wetToRestore_)
{
}

TailWatcher::~TailWatcher()
{
    stopTimer();
}

void TailWatcher::timerCallback()
{
    // One louder tick starts the count again, so a short gap in the tail does not end the wait.
    if (reverb.getOutputLevel() < quietLevel)
        ++quietTicks;
    else
        quietTicks = 0;

    if (quietTicks < quietTicksNeeded)
        return;

    reverb.wetLevel.store (wetToRestore);

    if (auto* reverbPanel = dynamic_cast<ReverbPanel*> (panel.getComponent()))
        reverbPanel->refreshFromEngine();

    stopTimer();

    // Last, and from a copy: the owner may delete this watcher from inside the call.
    if (auto finished = onFinished)
        finished();
}
