#include "support/UnreadableFolder.h"

#include "support/TestEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;

    mode_t modeOf (const juce::File& folder)
    {
        struct stat status {};
        ::stat (folder.getFullPathName().toRawUTF8(), &status);
        return status.st_mode & 07777;
    }

    void setMode (const juce::File& folder, mode_t mode)
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), mode);
    }
}

UnreadableFolder::UnreadableFolder (const juce::File& folder)
    : locked (folder), lockedMode (modeOf (folder)), asRoot (::geteuid() == 0)
{
    if (asRoot)
    {
        // "nobody" must reach the folder, or the lookups would fail above it instead.
        for (auto above = folder.getParentDirectory(); above.isAChildOf (TestEnvironment::home().getParentDirectory());
             above = above.getParentDirectory())
        {
            openedAbove.push_back ({ above, modeOf (above) });
            setMode (above, modeOf (above) | S_IXOTH);
        }
    }

    lock();
}

UnreadableFolder::~UnreadableFolder()
{
    unlock();

    for (auto saved = openedAbove.rbegin(); saved != openedAbove.rend(); ++saved)
        setMode (saved->folder, saved->mode);
}

void UnreadableFolder::whileReadable (const std::function<void()>& step)
{
    unlock();
    step();
    lock();
}

void UnreadableFolder::lock()
{
    setMode (locked, 0);

    // The real ids too, as some lookups (access()) go by them; root is kept as the saved id only,
    // to come back. The group first, while the process may still change it. The C library hands
    // every change to all threads of the process.
    if (asRoot)
    {
        previousGroup = ::getegid();
        const auto changed = ::setresgid (nogroup, nogroup, (gid_t) -1) == 0 && ::setresuid (nobody, nobody, (uid_t) -1) == 0;
        jassert (changed);
        juce::ignoreUnused (changed);
    }
}

void UnreadableFolder::unlock()
{
    if (asRoot)
    {
        ::setresuid (0, 0, (uid_t) -1);
        ::setresgid (previousGroup, previousGroup, (gid_t) -1);
    }

    setMode (locked, lockedMode);
}
