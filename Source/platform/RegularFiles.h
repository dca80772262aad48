#pragma once

#include <juce_core/juce_core.h>

/** Paths that users and files name are opened only when they are plain files: reading a FIFO
    waits forever for a writer, and a device such as /dev/zero never ends. */
namespace RegularFiles
{
    /** True for a regular file, following links; false for a FIFO, device, socket, folder or a
        path that does not exist. Never opens the path, so it never blocks. */
    bool isRegular (const juce::File& file);
}
