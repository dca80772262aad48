/*
 * Sends an address through one replaceable function, which open() calls and replace() swaps.
 */
#include "WebPageOpener.h"

namespace
{
    void openInDefaultBrowser (const juce::String& address)
    {
        juce::URL (address).launchInDefaultBrowser();
    }

    WebPageOpener::Opener& currentOpener()
    {
        // Built on first use, so a call during static initialisation finds it ready.
        static WebPageOpener::Opener opener = openInDefaultBrowser;
        return opener;
    }
}

void WebPageOpener::open (const juce::String& address)
{
    currentOpener() (address);
}

WebPageOpener::Opener WebPageOpener::replace (Opener opener)
{
    auto previous = std::move (currentOpener());
    currentOpener() = opener ? std::move (opener) : Opener (openInDefaultBrowser);
    return previous;
}
