/*
 * Holds one process-wide name that a Scope swaps in and puts back, so nested scopes must end in
 * reverse order.
 */
#include "JackClientName.h"

#include <atomic>

namespace
{
    std::atomic<const char*> currentName { JackClientName::console };
}

extern "C" const char* zbxJackClientName (void)
{
    return currentName.load();
}

namespace JackClientName
{
    Scope::Scope (const char* name) : previous (currentName.exchange (name)) {}

    Scope::~Scope()
    {
        currentName.store (previous);
    }
}
