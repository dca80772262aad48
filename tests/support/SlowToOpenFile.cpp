#include "support/SlowToOpenFile.h"

#include <fcntl.h>
#include <unistd.h>

SlowToOpenFile::SlowToOpenFile (const juce::File& file)
{
    // An open that breaks the lease signals the holder, and that signal would end the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    sigaction (SIGIO, &ignore, &previousAction);

    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (descriptor >= 0 && ::fcntl (descriptor, F_SETLEASE, F_WRLCK) != 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }

    if (descriptor < 0)
        sigaction (SIGIO, &previousAction, nullptr);
}

SlowToOpenFile::~SlowToOpenFile()
{
    release();
}

bool SlowToOpenFile::isBeingOpened() const
{
    if (descriptor < 0)
        return false;

    // The kernel keeps a waiting open inside the lease's break; only one holder exists at a
    // time, so a thread of this process waiting there waits for this file.
    for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                           juce::File::findDirectories))
        if (task.getFile().getChildFile ("wchan").loadFileAsString().trim() == "__break_lease")
            return true;

    return false;
}

void SlowToOpenFile::release()
{
    if (descriptor < 0)
        return;

    ::fcntl (descriptor, F_SETLEASE, F_UNLCK);
    ::close (descriptor);
    descriptor = -1;
    sigaction (SIGIO, &previousAction, nullptr);
}
