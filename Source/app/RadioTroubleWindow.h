#pragma once

#include <deque>
#include <utility>

/** What has gone wrong with a station lately: amounts (seconds of silence, drops) noted at the
    times they were seen, summed over the last stretch of a fixed length. */
class RadioTroubleWindow
{
public:
    explicit RadioTroubleWindow (double lengthMs) : length (lengthMs) {}

    /** Forgets everything noted. */
    void clear()  { noted.clear(); }

    /** Notes an amount seen at a time; times never go back. */
    void note (double nowMs, double amount);

    /** The sum of what was noted within the stretch that ends now. */
    double total (double nowMs);

private:
    void forgetBefore (double nowMs);

    double length;
    std::deque<std::pair<double, double>> noted;
};
