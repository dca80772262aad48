#include "support/UnwritableFolder.h"

#include "support/TestEnvironment.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;

    bool setMode (const juce::File& folder, mode_t mode)
    {
        return ::chmod (folder.getFullPathName().toRawUTF8(), mode) == 0;
    }

    mode_t modeOf (const juce::File& folder)
    {
        struct stat status {};
        ::stat (folder.getFullPathName().toRawUTF8(), &status);
        return status.st_mode & 07777;
    }
}

UnwritableFolder::UnwritableFolder (const juce::File& folder)
{
    const auto asRoot = ::geteuid() == 0;

    if (asRoot)
    {
        // "nobody" must be able to walk down to the folder, or every write would fail for that
        // reason instead of the one under test.
        for (auto above = folder.getParentDirectory(); above.isAChildOf (TestEnvironment::home().getParentDirectory());
             above = above.getParentDirectory())
        {
            savedModes.push_back ({ above, modeOf (above) });
            setMode (above, modeOf (above) | S_IXOTH);
        }
    }

    savedModes.push_back ({ folder, modeOf (folder) });
    setMode (folder, 0555);

    if (asRoot)
    {
        // The group first: root's group would otherwise be matched before the bits for others.
        previousGroup = (gid_t) ::setfsgid (nogroup);
        ::setfsuid (nobody);
        actingAsNobody = ::setfsuid ((uid_t) -1) == nobody;
    }
}

UnwritableFolder::~UnwritableFolder()
{
    if (actingAsNobody)
    {
        ::setfsuid (0);
        ::setfsgid (previousGroup);
    }

    for (auto saved = savedModes.rbegin(); saved != savedModes.rend(); ++saved)
        setMode (saved->folder, saved->mode);
}
