// The framework's X11 declarations come with its module header only on request, and the shared
// precompiled header is built without them: this source is compiled on its own.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/KeyboardRepeat.h"
#include "platform/KeyboardKeys.h"
#include "platform/XlibFunctions.h"

#include <algorithm>

namespace
{
    int folded (int keyCode) noexcept
    {
        return keyCode >= 'A' && keyCode <= 'Z' ? keyCode + ('a' - 'A') : keyCode;
    }
}

bool KeyboardRepeat::sendRepeatsAsPressesAlone()
{
    const auto setDetectable = XlibFunctions::get().setDetectableAutoRepeat;

    if (setDetectable == nullptr)
        return false;

    // The setting belongs to the connection that asks: it must be the one the framework reads.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return false;

    Bool supported = False;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        setDetectable (display, True, &supported);
    }

    return supported == True;
}

bool KeyboardRepeat::isRepeat (int keyCode)
{
    forgetReleasedKeys();
    const auto code = folded (keyCode);

    if (std::find (held.begin(), held.end(), code) != held.end())
        return true;

    held.push_back (code);
    return false;
}

void KeyboardRepeat::takeAsHeldIfDown (int keyCode)
{
    forgetReleasedKeys();
    const auto code = folded (keyCode);

    if (KeyboardKeys::isDown (code) && std::find (held.begin(), held.end(), code) == held.end())
        held.push_back (code);
}

void KeyboardRepeat::forgetReleasedKeys()
{
    held.erase (std::remove_if (held.begin(), held.end(), [] (int code) { return ! KeyboardKeys::isDown (code); }),
                held.end());
}
