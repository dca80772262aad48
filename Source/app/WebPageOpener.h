#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The one road by which the program opens a web page. Tests replace the opener to record the
    address instead of starting a browser. */
namespace WebPageOpener
{
    using Opener = std::function<void (const juce::String& address)>;

    /** Opens the page with the current opener (the default browser unless replaced). */
    void open (const juce::String& address);

    /** Installs another opener; an empty one restores the default browser. Returns the previous one. */
    Opener replace (Opener opener);
}
