#include "platform/KeyboardKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

int KeyboardKeys::numberPadSymbolFor (int keyCode) noexcept
{
    // The number pad's X key symbols (keysymdef.h), for the codes its presses are given with
    // Num Lock on or off.
    if (keyCode >= '0' && keyCode <= '9')
        return 0xffb0 + (keyCode - '0');

    using K = juce::KeyPress;
    const std::pair<int, int> table[] {
        { '+', 0xffab }, { '-', 0xffad }, { '*', 0xffaa }, { '/', 0xffaf }, { '.', 0xffae }, { '=', 0xffbd },
        { K::returnKey, 0xff8d }, { K::insertKey, 0xff9e }, { K::deleteKey, 0xff9f },
        { K::homeKey, 0xff95 }, { K::leftKey, 0xff96 }, { K::upKey, 0xff97 }, { K::rightKey, 0xff98 },
        { K::downKey, 0xff99 }, { K::pageUpKey, 0xff9a }, { K::pageDownKey, 0xff9b }, { K::endKey, 0xff9c } };

    for (const auto& [code, symbol] : table)
        if (code == keyCode)
            return symbol;

    return 0;
}

bool KeyboardKeys::isDown (int keyCode)
{
    if (juce::KeyPress::isKeyCurrentlyDown (keyCode))
        return true;

    // On X the framework's down test takes a code that is none of its own as the key symbol.
   #if JUCE_LINUX || JUCE_BSD
    if (const auto symbol = numberPadSymbolFor (keyCode); symbol != 0)
        return juce::KeyPress::isKeyCurrentlyDown (symbol);
   #endif

    return false;
}
