#include "platform/DesktopWindowManager.h"

#include "platform/XlibFunctions.h"

#include <X11/Xatom.h>

#include <optional>

namespace
{
    const XlibFunctions& xlib() { return XlibFunctions::get(); }
    using Connection = XlibFunctions::Connection;

    /** The first 32-bit item of the window's property of that type, if the window has one set. */
    std::optional<unsigned long> firstItemOf (Display* display, Window window, const char* name, Atom type)
    {
        const auto& x = xlib();
        const auto property = x.internAtom (display, name, True);

        if (property == 0)
            return {};

        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const auto read = x.getWindowProperty (display, window, property, 0, 1, False, type, &actualType, &format,
                                               &items, &after, &data);
        std::optional<unsigned long> item;

        if (read == Success && actualType == type && format == 32 && items >= 1 && data != nullptr)
            item = *reinterpret_cast<unsigned long*> (data);

        if (data != nullptr)
            x.free (data);

        return item;
    }

    /** The window a property of type WINDOW names, or 0 when it has none (or the window is gone). */
    Window windowNamedBy (Display* display, Window window, const char* name)
    {
        return (Window) firstItemOf (display, window, name, XA_WINDOW).value_or (0);
    }

    bool managerRuns (Display* display)
    {
        // A manager that has gone leaves the root's mark behind, naming a window that went with
        // it: only a window that still names itself shows a manager at work.
        const auto check = windowNamedBy (display, xlib().defaultRoot (display), "_NET_SUPPORTING_WM_CHECK");
        return check != 0 && windowNamedBy (display, check, "_NET_SUPPORTING_WM_CHECK") == check;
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
    return wmState != 0 && firstItemOf (connection.display, (Window) nativeWindow, "WM_STATE", wmState).has_value();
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
