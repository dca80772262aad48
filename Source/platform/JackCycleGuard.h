#pragma once

/** Keeps the framework's JACK device from racing its own JACK thread.

    The device reads its sets of active ports in every JACK cycle, before it takes any lock, and
    rewrites them on the message thread whenever the connections of its ports change: at the end
    of each open, and whenever the server's news of a connection comes in. Nothing orders the two,
    and JACK ends a client's thread by cancelling it wherever it is, so a cycle caught in the
    middle of anything slow (a lock, a sanitizer's report) takes the program down with it.

    So the framework's JACK functions are handed to it through here (the program's dlsym calls
    inPlaceOf for each one it loads) and each client gets a lock of its own. Its JACK thread runs
    the framework's cycle only with that lock, and a cycle that finds it held plays silence in its
    place and never waits. The message thread holds the lock whenever the framework may rewrite
    the sets: from its first look at the connections until the sets are written, and while the
    client is deactivated or closed, so no cycle is cut off half done. */
namespace JackCycleGuard
{
    /** The replacement for a JACK function the framework loads, or found itself. */
    void* inPlaceOf (const char* symbol, void* found);

    /** Message thread: lets the cycles run again where the sets have just been rewritten. The
        framework's own roads are followed by it through the message loop; a change of setup
        made here calls it as soon as the change is done. */
    void releaseHeldClients();
}
