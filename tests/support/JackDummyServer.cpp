#include "support/JackDummyServer.h"
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
    int nextServerNumber = 0;
}

ScopedJackDummyServer::ScopedJackDummyServer (int captureChannels)
    : name ("zbx_own_" + juce::String ((int) getpid()) + "_" + juce::String (++nextServerNumber)),
      stateFolder (TestEnvironment::makeTempFolder ("jack"))
{
    if (const auto* previous = std::getenv ("JACK_DEFAULT_SERVER"))
    {
        hadPreviousServer = true;
        previousServer = previous;
    }

    running = runScript ("start", captureChannels);
    if (running)
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
}

ScopedJackDummyServer::~ScopedJackDummyServer()
{
    if (hadPreviousServer)
        setenv ("JACK_DEFAULT_SERVER", previousServer.toRawUTF8(), 1);
    else
        unsetenv ("JACK_DEFAULT_SERVER");

    runScript ("stop", 0);
}

bool ScopedJackDummyServer::runScript (const juce::String& action, int captureChannels)
{
    juce::StringArray command { ZBX_JACK_DUMMY_SCRIPT, action, name, stateFolder.getFullPathName() };
    // The server is this process's own, and goes with it however it ends.
    if (captureChannels > 0)
    {
        command.add (juce::String (captureChannels));
        command.add (juce::String ((int) getpid()));
    }

    juce::ChildProcess script;
    if (! script.start (command))
        return false;

    log = script.readAllProcessOutput();
    // The script waits at most ten seconds for the server; this bounds a hung script too.
    return script.waitForProcessToFinish (20000) && script.getExitCode() == 0;
}
