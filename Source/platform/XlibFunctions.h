#pragma once

// Only for sources that include no framework header: Xlib's macros (None, Bool, KeyPress...)
// clash with them.
#include <X11/Xlib.h>

/** The Xlib calls that the program and its tests make themselves, reached at run time as the
    framework reaches Xlib, so that nothing more is linked and the program still starts where no X
    libraries are installed. */
struct XlibFunctions
{
    /** The one set of the process, loaded on first use; isUsable() tells whether it loaded. */
    static const XlibFunctions& get();

    bool isUsable() const;

    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Window (*defaultRoot) (Display*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    int (*getWindowProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**) = nullptr;
    Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush) (Display*) = nullptr;
    int (*free) (void*) = nullptr;
    KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;
    KeySym (*keycodeToKeysym) (Display*, KeyCode, int, int) = nullptr;

    /** XkbSetDetectableAutoRepeat; not needed for isUsable(). */
    Bool (*setDetectableAutoRepeat) (Display*, Bool, Bool*) = nullptr;

    /** A connection of its own to the display named by DISPLAY, closed when it goes. */
    struct Connection
    {
        Connection();
        ~Connection();
        Connection (const Connection&) = delete;
        Connection& operator= (const Connection&) = delete;

        Display* const display;
    };

private:
    XlibFunctions();
};
