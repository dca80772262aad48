#include "WholeShow.h"

void WholeShow::recordingStartedFromTheRecDialog()
{
}

void WholeShow::recordingStoppedAndStemsChecked()
{
}
