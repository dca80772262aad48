/*
 * Puts the process in a fresh folder with a non-UTF-8 name, and back on destruction.
 */
#include "support/Latin1WorkingFolder.h"

#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Latin1WorkingFolder::Latin1WorkingFolder()
{
    path = TestEnvironment::makeTempFolder ("working").getFullPathName().toStdString() + "/Bal\xe9";
    // Opened before the chdir, since "." names the new folder afterwards; fchdir needs no path.
    previous = ::open (".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    entered = previous >= 0 && ::mkdir (path.c_str(), 0755) == 0 && ::chdir (path.c_str()) == 0;
}

Latin1WorkingFolder::~Latin1WorkingFolder()
{
    if (previous >= 0)
    {
        [[maybe_unused]] const auto back = ::fchdir (previous);
        ::close (previous);
    }
}
