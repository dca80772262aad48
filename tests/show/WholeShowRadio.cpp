#include "WholeShow.h"

void WholeShow::radioPlayedThenFailedOver()
{
}
