#pragma once

/** A key pressed or released on the keyboard, as the X server hands it to one of the program's
    windows. The framework keeps the keyboard's down state from these very events, so a key sent
    here is seen both by the focused component and by anything that polls the keyboard. */
namespace X11KeyEvents
{
    /** Sends the key of that X keysym (Latin-1 characters are their own keysyms, BackSpace is
        0xff08) to the native window; false when no X display or no key for it is found. */
    bool send (void* nativeWindow, int keysym, bool down);

    /** Types the text into the native window, a press and a release for each character, with Shift
        held for the characters that need it; false when a character has no key. */
    bool type (void* nativeWindow, const char* text);

    constexpr int returnKeysym = 0xff0d;
}
