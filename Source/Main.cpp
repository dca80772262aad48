#include "app/ZembraxApplication.h"
#include "platform/StrictArguments.h"

// The framework's own main(), with the command line made safe for its reader first.
JUCE_CREATE_APPLICATION_DEFINE (ZembraxApplication)

int main (int argc, char* argv[])
{
    static StrictArguments arguments (argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (arguments.count(), arguments.values());
}
