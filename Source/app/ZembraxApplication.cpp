/*
 * Creates the main window at start-up, releases it at shutdown and passes quit requests to it.
 */
#include "ZembraxApplication.h"

ZembraxApplication::ZembraxApplication() = default;

ZembraxApplication::~ZembraxApplication()
{
    // After shutdown() this is already null, and resetting again does nothing.
    mainWindow.reset();
}

const juce::String ZembraxApplication::getApplicationName()    { return "Zembrax"; }
const juce::String ZembraxApplication::getApplicationVersion() { return "1.3.8"; }
bool ZembraxApplication::moreThanOneInstanceAllowed()          { return true; }

void ZembraxApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void ZembraxApplication::shutdown()
{
    mainWindow.reset();
}

void ZembraxApplication::anotherInstanceStarted (const juce::String&) {}

void ZembraxApplication::systemRequestedQuit()
{
    // Before initialise() or after shutdown() there is no window to ask.
    if (mainWindow != nullptr)
        mainWindow->requestClose();
    else
        quit();
}
