/*
 * Sends synthetic key events to a window through an X connection opened for the call. Both entry
 * points pass through a helper that refuses an unusable Xlib or a null window, then build one
 * event for each press or release. Typing keeps one connection for the whole text and stops at the
 * first failure, so earlier characters may already have been sent.
 */
#include "X11KeyEvents.h"

#include "platform/XlibFunctions.h"

namespace
{
    const XlibFunctions& xlib() { return XlibFunctions::get(); }
}

namespace
{
    bool sendOnDisplay (Display* display, void* nativeWindow, int keysym, bool down)
    {
        const auto& x = xlib();
        const auto keycode = x.keysymToKeycode (display, (KeySym) keysym);

        if (keycode == 0)
            return false;

        // A time of its own for every event: a release followed by a press at the same time
        // would be taken for auto-repeat.
        static Time time = 1000;
        // The counter is shared by all calls: the first event carries 1050, the next 1100.
        time += 50;

        // The key's second level is the shifted one ("A" on the key of "a", "_" on that of "-").
        const bool shifted = x.keycodeToKeysym (display, keycode, 0, 0) != (KeySym) keysym
                             && x.keycodeToKeysym (display, keycode, 0, 1) == (KeySym) keysym;

        XEvent event {};
        auto& key = event.xkey;
        key.type = down ? KeyPress : KeyRelease;
        key.display = display;
        key.window = (Window) nativeWindow;
        key.root = x.defaultRoot (display);
        key.subwindow = 0;
        key.time = time;
        key.x = key.y = key.x_root = key.y_root = 1;
        // For "A" the first level gives "a" and the second "A", so Shift is set. It is only a flag
        // in the event; no Shift key press is sent.
        key.state = shifted ? ShiftMask : 0;
        key.keycode = keycode;
        key.same_screen = True;

        const bool sent = x.sendEvent (display, key.window, False, down ? KeyPressMask : KeyReleaseMask, &event) != 0;
        // Xlib buffers requests, so the flush pushes the event out now.
        x.flush (display);
        return sent;
    }

    template <typename Sending>
    bool withDisplay (void* nativeWindow, Sending&& sending)
    {
        const auto& x = xlib();
        if (! x.isUsable() || nativeWindow == nullptr)
            return false;

        const XlibFunctions::Connection connection;
        return connection.display != nullptr && sending (connection.display);
    }
}

bool X11KeyEvents::send (void* nativeWindow, int keysym, bool down)
{
    return withDisplay (nativeWindow, [&] (Display* display) { return sendOnDisplay (display, nativeWindow, keysym, down); });
}

bool X11KeyEvents::type (void* nativeWindow, const char* text)
{
    return withDisplay (nativeWindow, [&] (Display* display)
    {
        for (auto* c = text; *c != 0; ++c)
        {
            // The cast through unsigned char keeps characters above 127 positive where char is
            // signed: 0xe9 becomes 233. Each byte is one Latin-1 character, so UTF-8 sequences
            // would be split.
            const auto keysym = (int) (unsigned char) *c;
            if (! sendOnDisplay (display, nativeWindow, keysym, true) || ! sendOnDisplay (display, nativeWindow, keysym, false))
                return false;
        }

        return true;
    });
}
