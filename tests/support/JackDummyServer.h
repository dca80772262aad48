#pragma once

#include <juce_core/juce_core.h>

/** A JACK server with the dummy driver, private to one test: started with the given number of
    capture channels under a name of its own and stopped when the object goes, or when the test
    process ends without it (an abort, a kill). While it lives, JACK_DEFAULT_SERVER names it, so
    device managers created afterwards connect to it. */
class ScopedJackDummyServer
{
public:
    explicit ScopedJackDummyServer (int captureChannels);
    ~ScopedJackDummyServer();

    bool isRunning() const noexcept            { return running; }
    const juce::String& getName() const noexcept { return name; }
    /** The script's output when the server did not start. */
    const juce::String& getLog() const noexcept  { return log; }

private:
    bool runScript (const juce::String& action, int captureChannels);

    juce::String name;
    juce::File stateFolder;
    juce::String log;
    bool running = false;
    bool hadPreviousServer = false;
    juce::String previousServer;

    JUCE_DECLARE_NON_COPYABLE (ScopedJackDummyServer)
};
