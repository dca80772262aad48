#pragma once

/** A key pressed or released on the keyboard, as the X server hands it to one of the program's
    windows. The framework keeps the keyboard's down state from these very events, so a key sent
    here is seen both by the focused component and by anything that polls the keyboard. */
namespace X11KeyEvents
{
    /** Sends the key with that character (a plain letter or digit) to the native window; false
        when no X display or no key for the character is found. */
    bool send (void* nativeWindow, char character, bool down);
}
