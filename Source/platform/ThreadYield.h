#pragma once

#include <thread>

/** Gives the rest of this thread's time slice to any other ready thread, as Sleep(0) does. */
inline void yieldThread() noexcept
{
    std::this_thread::yield();
}
