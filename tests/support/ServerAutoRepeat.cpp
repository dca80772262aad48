/*
 * Sets the X server's key repeat to the given rate in the constructor and restores the saved rate
 * and on/off state in the destructor. Each opens its own short connection, as the settings belong
 * to the server and outlast the client that made them.
 */
#include "ServerAutoRepeat.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace
{
    struct Connection
    {
        Connection() : display (XOpenDisplay (nullptr)) {}
        ~Connection() { if (display != nullptr) XCloseDisplay (display); }
        Display* const display;
    };

    bool repeatsAtAll (Display* display)
    {
        XKeyboardState state {};
        XGetKeyboardControl (display, &state);
        return state.global_auto_repeat == AutoRepeatModeOn;
    }
}

ServerAutoRepeat::ServerAutoRepeat (int delayMs, int intervalMs)
{
    const Connection connection;

    if (connection.display == nullptr
        || ! XkbGetAutoRepeatRate (connection.display, XkbUseCoreKbd, &oldDelay, &oldInterval))
        return;

    wasOn = repeatsAtAll (connection.display);
    XAutoRepeatOn (connection.display);
    XkbSetAutoRepeatRate (connection.display, XkbUseCoreKbd, (unsigned int) delayMs, (unsigned int) intervalMs);

    // Read back from the server, so isOn() reports what took effect rather than what was asked.
    unsigned int delay = 0, interval = 0;
    on = XkbGetAutoRepeatRate (connection.display, XkbUseCoreKbd, &delay, &interval)
         && delay == (unsigned int) delayMs && interval == (unsigned int) intervalMs && repeatsAtAll (connection.display);
}

ServerAutoRepeat::~ServerAutoRepeat()
{
    const Connection connection;

    // The interval is still zero when the constructor found no display, so there is nothing to put
    // back.
    if (connection.display == nullptr || oldInterval == 0)
        return;

    XkbSetAutoRepeatRate (connection.display, XkbUseCoreKbd, oldDelay, oldInterval);

    if (! wasOn)
        XAutoRepeatOff (connection.display);

    XSync (connection.display, False);
}
