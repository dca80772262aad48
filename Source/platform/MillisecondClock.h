#pragma once

#include <atomic>
#include <cstdint>

/** The millisecond counter used for tap tempo, gestures and time-outs.
    Tests replace the source to step time by hand; the program uses JUCE's monotonic counter. */
class MillisecondClock
{
public:
    using Source = std::uint32_t (*)();

    /** Milliseconds from an arbitrary start; wraps after about 49 days. */
    static std::uint32_t now() noexcept;

    /** High-resolution milliseconds, for animation phases. */
    static double nowHiRes() noexcept;

    /** Replaces the source of now(); nullptr restores the system counter. */
    static void setSource (Source source) noexcept;

private:
    static std::atomic<Source> source;
};
