#pragma once

#include <vector>

/** Tells a key's own press from the keyboard's auto-repeat while the key is held.

    The X server repeats a held key as a release and a press that come together. The framework
    takes the pair for a repeat only when the press has already come in with the release; when it
    comes a moment later, the key is taken as let go and pressed anew. Asked here, the server sends
    the program's windows a held key's repeats as presses alone, so the key stays down from its
    press to its release. Each repeat is still handed on as a key press, and the one who acts on a
    press keeps a KeyboardRepeat to know which presses are the keyboard's own. */
class KeyboardRepeat
{
public:
    /** Asks the X server, on the framework's own connection, to send repeats as presses alone;
        false where there is no X display or its server cannot. */
    static bool sendRepeatsAsPressesAlone();

    /** Takes note of a key press; true when the key was down already, so that the press is the
        keyboard's auto-repeat. Letters count alike with or without Shift. */
    bool isRepeat (int keyCode);

    /** Takes the key, when it is down now, for one held since before: its presses are then the
        keyboard's repeats until it is let go. For a window that shows under a key still held
        from the step that opened it. */
    void takeAsHeldIfDown (int keyCode);

    /** Forgets the keys that are up again: called on each key release and whenever the window
        may have missed one (when it gets the keyboard back). */
    void forgetReleasedKeys();

    bool holdsKeys() const noexcept { return ! held.empty(); }

private:
    std::vector<int> held;
};
