#pragma once

/** The events that the X server holds for one of the program's native windows.

    The framework reads its connection's events only when the connection has new data: events
    that one of its own requests read along with a reply wait in the connection's queue until
    something else arrives. A window that the manager has just taken on can so miss where it was
    put, its frame and its first pictures until the mouse moves over it. */
class NativeWindowEvents
{
public:
    /** Sends the window an event that means nothing to it, from a connection of its own, so that
        the framework reads all it holds for the window; false when there is no display. */
    static bool wake (void* nativeWindow);
};
