#pragma once

/** Whether a key is down, by the code the framework gives its presses.

    The framework gives a key on the number pad the code of the key it stands for (its 1 the
    code of 1, its Enter that of Return, its Delete that of Delete), but asked whether that code
    is down it looks at the main keyboard's key alone: a number-pad key held down reads as up,
    and each of its repeats as a new press. Asked here, either key counts. */
class KeyboardKeys
{
public:
    /** True while the main keyboard's key or the number pad's key of this code is held down. */
    static bool isDown (int keyCode);

    /** The X key symbol of the number-pad key that gives this code, or 0 when none does. */
    static int numberPadSymbolFor (int keyCode) noexcept;
};
