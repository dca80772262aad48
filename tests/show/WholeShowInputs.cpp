#include "WholeShow.h"

void WholeShow::micAndLineWithTheFeedbackKiller()
{
}
