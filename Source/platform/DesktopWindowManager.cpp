#include "platform/DesktopWindowManager.h"

// Kept apart from every framework header: Xlib's macros (None, Bool, Status...) clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

namespace
{
    /** Xlib, reached at run time as the framework reaches it, so that the program links nothing
        more and still starts where no X libraries are installed. */
    struct Xlib
    {
        Xlib()
        {
            if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY))
            {
                openDisplay = (decltype (openDisplay)) dlsym (lib, "XOpenDisplay");
                closeDisplay = (decltype (closeDisplay)) dlsym (lib, "XCloseDisplay");
                defaultRoot = (decltype (defaultRoot)) dlsym (lib, "XDefaultRootWindow");
                internAtom = (decltype (internAtom)) dlsym (lib, "XInternAtom");
                getWindowProperty = (decltype (getWindowProperty)) dlsym (lib, "XGetWindowProperty");
                sendEvent = (decltype (sendEvent)) dlsym (lib, "XSendEvent");
                flush = (decltype (flush)) dlsym (lib, "XFlush");
                free = (decltype (free)) dlsym (lib, "XFree");
            }
        }

        bool isUsable() const
        {
            return openDisplay && closeDisplay && defaultRoot && internAtom && getWindowProperty && sendEvent
                   && flush && free;
        }

        Display* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (Display*) = nullptr;
        Window (*defaultRoot) (Display*) = nullptr;
        Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
        int (*getWindowProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                  unsigned long*, unsigned char**) = nullptr;
        Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
        int (*flush) (Display*) = nullptr;
        int (*free) (void*) = nullptr;
    };

    const Xlib& xlib()
    {
        static const Xlib instance;
        return instance;
    }

    /** A connection of its own for one request, closed when done. */
    struct Connection
    {
        Connection() : display (xlib().isUsable() ? xlib().openDisplay (nullptr) : nullptr) {}
        ~Connection()
        {
            if (display != nullptr)
                xlib().closeDisplay (display);
        }

        Display* display;
    };

    /** Whether the window has the property, of that type, set at all. */
    bool hasProperty (Display* display, Window window, const char* name, Atom type)
    {
        const auto& x = xlib();
        const auto property = x.internAtom (display, name, True);

        if (property == 0)
            return false;

        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const auto read = x.getWindowProperty (display, window, property, 0, 1, False, type, &actualType, &format,
                                               &items, &after, &data);
        const auto found = read == Success && actualType == type && items >= 1 && data != nullptr;

        if (data != nullptr)
            x.free (data);

        return found;
    }

    bool managerRuns (Display* display)
    {
        return hasProperty (display, xlib().defaultRoot (display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    }
}

bool DesktopWindowManager::isRunning()
{
    const Connection connection;
    return connection.display != nullptr && managerRuns (connection.display);
}

bool DesktopWindowManager::manages (void* nativeWindow)
{
    const Connection connection;

    if (connection.display == nullptr || nativeWindow == nullptr)
        return false;

    // The manager sets WM_STATE on every window it takes on, and only then.
    const auto wmState = xlib().internAtom (connection.display, "WM_STATE", True);
    return wmState != 0 && hasProperty (connection.display, (Window) nativeWindow, "WM_STATE", wmState);
}

bool DesktopWindowManager::requestMaximised (void* nativeWindow, bool maximised)
{
    const Connection connection;
    auto* display = connection.display;

    if (display == nullptr || nativeWindow == nullptr || ! managerRuns (display))
        return false;

    const auto& x = xlib();
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) nativeWindow;
    event.xclient.message_type = x.internAtom (display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = maximised ? 1 : 0;   // add or remove
    event.xclient.data.l[1] = (long) x.internAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    event.xclient.data.l[2] = (long) x.internAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    event.xclient.data.l[3] = 1;                   // asked by an application

    const auto sent = x.sendEvent (display, x.defaultRoot (display), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    x.flush (display);
    return sent;
}
