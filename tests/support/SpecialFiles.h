#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The things a path can name besides a file: made in a test's own folder, never found. */
namespace SpecialFiles
{
    /** A FIFO with no writer: opening it for reading waits until one comes. */
    juce::File makeFifo (const juce::File& path);

    /** A listening Unix socket bound to the path; it stays bound until the process ends. */
    juce::File makeSocket (const juce::File& path);

    /** A symbolic link at the path pointing at the target (for example "/dev/zero"). */
    juce::File makeLink (const juce::File& path, const juce::String& target);

    /** Runs the action on the calling thread while the FIFO has no writer. True when it returned
        by itself; when it is still busy after a minute (it opened the FIFO), a writer is brought
        in to let it go, and the answer is false. */
    bool returnsWithoutAWriter (const juce::File& fifo, const std::function<void()>& action);
}
