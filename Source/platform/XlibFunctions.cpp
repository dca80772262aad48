/*
 * Loads libX11 at run time and looks up the Xlib calls as function pointers, once for the process.
 * A missing library or symbol leaves its pointers null, so isUsable() comes before any call, as in
 * Connection.
 */
#include "platform/XlibFunctions.h"

#include <dlfcn.h>

XlibFunctions::XlibFunctions()
{
    // The handle is never closed, so the pointers taken from it stay valid until the process ends.
    auto* lib = dlopen ("libX11.so.6", RTLD_LAZY);

    if (lib == nullptr)
        return;

    openDisplay = (decltype (openDisplay)) dlsym (lib, "XOpenDisplay");
    closeDisplay = (decltype (closeDisplay)) dlsym (lib, "XCloseDisplay");
    defaultRoot = (decltype (defaultRoot)) dlsym (lib, "XDefaultRootWindow");
    internAtom = (decltype (internAtom)) dlsym (lib, "XInternAtom");
    getWindowProperty = (decltype (getWindowProperty)) dlsym (lib, "XGetWindowProperty");
    sendEvent = (decltype (sendEvent)) dlsym (lib, "XSendEvent");
    flush = (decltype (flush)) dlsym (lib, "XFlush");
    free = (decltype (free)) dlsym (lib, "XFree");
    keysymToKeycode = (decltype (keysymToKeycode)) dlsym (lib, "XKeysymToKeycode");
    keycodeToKeysym = (decltype (keycodeToKeysym)) dlsym (lib, "XkbKeycodeToKeysym");
    setDetectableAutoRepeat = (decltype (setDetectableAutoRepeat)) dlsym (lib, "XkbSetDetectableAutoRepeat");
}

const XlibFunctions& XlibFunctions::get()
{
    static const XlibFunctions instance;
    return instance;
}

bool XlibFunctions::isUsable() const
{
    // Leaves out setDetectableAutoRepeat, which can be null even when this returns true.
    return openDisplay && closeDisplay && defaultRoot && internAtom && getWindowProperty && sendEvent && flush
           && free && keysymToKeycode && keycodeToKeysym;
}

XlibFunctions::Connection::Connection()
    : display (get().isUsable() ? get().openDisplay (nullptr) : nullptr)
{
}

XlibFunctions::Connection::~Connection()
{
    // Null when the calls were not usable or XOpenDisplay failed; XCloseDisplay needs an open
    // connection.
    if (display != nullptr)
        get().closeDisplay (display);
}
