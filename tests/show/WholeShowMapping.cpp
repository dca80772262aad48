#include "WholeShow.h"

void WholeShow::learnedControllerKeyAndSoftTakeover()
{
}
