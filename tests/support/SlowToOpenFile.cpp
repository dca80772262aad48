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

void SlowToOpenFile::release()
{
    if (descriptor < 0)
        return;

    ::fcntl (descriptor, F_SETLEASE, F_UNLCK);
    ::close (descriptor);
    descriptor = -1;
    sigaction (SIGIO, &previousAction, nullptr);
}
