#include "support/SmallDisk.h"

#include "support/TestEnvironment.h"

#include <sys/mount.h>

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
