#pragma once

/** The desktop's window manager, asked directly for what the framework gets subtly wrong on X11.

    The framework's own maximise of a window with a native title bar asks the manager and then at
    once moves the window to where it stood, placed with the frame it had before: the frame of a
    maximised window differs, so a manager that honours that move leaves the window a title bar too
    low, and one that ignores it can leave the framework believing so. Asked here, the manager
    alone places the window, and the framework hears of the result as of any other move. */
class DesktopWindowManager
{
public:
    /** Whether a window manager that follows the desktop conventions runs on the display. */
    static bool isRunning();

    /** Whether the manager has taken the window on: a request about a window it has not yet
        taken on is dropped. */
    static bool manages (void* nativeWindow);

    /** Asks the manager to maximise the top-level window (or let it go); false when there is no
        display or manager to ask. */
    static bool requestMaximised (void* nativeWindow, bool maximised);
};
