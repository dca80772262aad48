/*
 * Sums amounts over a sliding stretch of time, dropping old entries whenever one is noted or the
 * total is asked for.
 */
#include "app/RadioTroubleWindow.h"

void RadioTroubleWindow::note (double nowMs, double amount)
{
    if (amount <= 0.0)
        return;

    noted.emplace_back (nowMs, amount);
    forgetBefore (nowMs);
}

double RadioTroubleWindow::total (double nowMs)
{
    forgetBefore (nowMs);

    double sum = 0.0;
    for (const auto& entry : noted)
        sum += entry.second;
    return sum;
}

void RadioTroubleWindow::forgetBefore (double nowMs)
{
    // The oldest entry is in front because times never go back; one exactly `length` old still
    // counts.
    while (! noted.empty() && nowMs - noted.front().first > length)
        noted.pop_front();
}
