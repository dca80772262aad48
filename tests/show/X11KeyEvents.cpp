#include "X11KeyEvents.h"

// Kept apart from every framework header: Xlib's macros (KeyPress, None, Bool...) clash with them.
#include <X11/Xlib.h>

#include <dlfcn.h>

namespace
{
    /** Xlib, reached at run time the way the framework reaches it, so the binary links nothing more. */
    struct Xlib
    {
        Xlib()
        {
            if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY))
            {
                openDisplay = (decltype (openDisplay)) dlsym (lib, "XOpenDisplay");
                closeDisplay = (decltype (closeDisplay)) dlsym (lib, "XCloseDisplay");
                defaultRoot = (decltype (defaultRoot)) dlsym (lib, "XDefaultRootWindow");
                keysymToKeycode = (decltype (keysymToKeycode)) dlsym (lib, "XKeysymToKeycode");
                sendEvent = (decltype (sendEvent)) dlsym (lib, "XSendEvent");
                flush = (decltype (flush)) dlsym (lib, "XFlush");
            }
        }

        bool isUsable() const
        {
            return openDisplay && closeDisplay && defaultRoot && keysymToKeycode && sendEvent && flush;
        }

        Display* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (Display*) = nullptr;
        Window (*defaultRoot) (Display*) = nullptr;
        KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;
        Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
        int (*flush) (Display*) = nullptr;
    };

    const Xlib& xlib()
    {
        static const Xlib instance;
        return instance;
    }
}

bool X11KeyEvents::send (void* nativeWindow, int keysym, bool down)
{
    const auto& x = xlib();
    if (! x.isUsable() || nativeWindow == nullptr)
        return false;

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto keycode = x.keysymToKeycode (display, (KeySym) keysym);
    bool sent = false;

    if (keycode != 0)
    {
        // A time of its own for every event: a release followed by a press at the same time
        // would be taken for auto-repeat.
        static Time time = 1000;
        time += 50;

        XEvent event {};
        auto& key = event.xkey;
        key.type = down ? KeyPress : KeyRelease;
        key.display = display;
        key.window = (Window) nativeWindow;
        key.root = x.defaultRoot (display);
        key.subwindow = 0;
        key.time = time;
        key.x = key.y = key.x_root = key.y_root = 1;
        key.state = 0;
        key.keycode = keycode;
        key.same_screen = True;

        sent = x.sendEvent (display, key.window, False, down ? KeyPressMask : KeyReleaseMask, &event) != 0;
        x.flush (display);
    }

    x.closeDisplay (display);
    return sent;
}
