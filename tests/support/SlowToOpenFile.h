#pragma once

#include <juce_core/juce_core.h>

#include <csignal>

/** Holds a file so that every other open of it waits until `release` (or the holder's end), as a
    file on a stalled network share does; asking whether it exists still answers at once. Made
    with a kernel lease, so the open really blocks inside the kernel, whichever thread makes it.

    Only one holder at a time: while it holds, the lease's break signal is ignored. */
class SlowToOpenFile
{
public:
    explicit SlowToOpenFile (const juce::File& file);
    ~SlowToOpenFile();

    bool isHeld() const { return descriptor >= 0; }

    /** A thread of this process is inside an open of the file, waiting for this holder. */
    bool isBeingOpened() const;
    void release();

    SlowToOpenFile (const SlowToOpenFile&) = delete;
    SlowToOpenFile& operator= (const SlowToOpenFile&) = delete;

private:
    int descriptor = -1;
    struct sigaction previousAction {};
};
