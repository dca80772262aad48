#include "WholeShow.h"

void WholeShow::dubGesturesSirenPadsEchoAndCrash()
{
}
