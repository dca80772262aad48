/*
 * Posts one client message to a window over a separate X connection and reports whether Xlib could
 * send it.
 */
#include "platform/NativeWindowEvents.h"

#include "platform/XlibFunctions.h"

bool NativeWindowEvents::wake (void* nativeWindow)
{
    const auto& x = XlibFunctions::get();

    if (! x.isUsable() || nativeWindow == nullptr)
        return false;

    const XlibFunctions::Connection connection;
    auto* display = connection.display;

    if (display == nullptr)
        return false;

    // A message of a type of its own, which the framework passes over.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) nativeWindow;
    event.xclient.message_type = x.internAtom (display, "_ZEMBRAX_WAKE", False);
    event.xclient.format = 32;

    // With an empty event mask, the server delivers to the client that created the window,
    // whatever events it selected. Non-zero does not confirm delivery.
    const auto sent = x.sendEvent (display, (Window) nativeWindow, False, NoEventMask, &event) != 0;
    x.flush (display);
    return sent;
}
