/*
 * Owns the engine and saves its device settings on destruction; compact mode is reported at each
 * call, even when unchanged, and quitting goes ahead unasked.
 */
#include "ConsoleStandIn.h"

ConsoleStandIn::ConsoleStandIn()
    : engine (std::make_unique<AudioEngine>())
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
}

ConsoleStandIn::~ConsoleStandIn()
{
    engine->saveDeviceSettings();
}

void ConsoleStandIn::setCompactPlayerMode (bool compact)
{
    compactPlayerMode = compact;

    if (onCompactModeChanged)
        onCompactModeChanged (compact);
}

void ConsoleStandIn::confirmQuit (std::function<void()> quitNow)
{
    if (quitNow)
        quitNow();
}

void ConsoleStandIn::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff181614));
}
