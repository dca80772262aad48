#include "support/SmallDisk.h"

#include "support/TestEnvironment.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

SmallDisk::SmallDisk (int megabytes)
    : mountPoint (TestEnvironment::makeTempFolder ("small-disk"))
{
    const auto options = "size=" + juce::String (megabytes) + "m,mode=0777";
    mounted = ::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                       options.toRawUTF8()) == 0;
}

SmallDisk::~SmallDisk()
{
    // Detached, so that a file a failed test left open cannot keep the mount in place.
    if (mounted)
        ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);

    mountPoint.deleteRecursively();
}

bool SmallDisk::fill() const
{
    const auto filler = ::open (mountPoint.getChildFile ("filler").getFullPathName().toRawUTF8(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (filler < 0)
        return false;

    char block[4096] {};
    auto full = false;

    // A full tmpfs takes the last page in part and then refuses with ENOSPC.
    for (int written = 0; mounted && ! full;)
    {
        written = (int) ::write (filler, block, sizeof (block));
        full = written < 0 && errno == ENOSPC;
        if (written < 0 && errno != EINTR && ! full)
            break;
    }

    ::close (filler);
    return full;
}
