#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <sys/types.h>
#include <vector>

/** Makes a folder unreadable (no permissions at all) while it lives, as when its mode is changed
    under a program writing in it: a lookup of a path inside fails with EACCES, while descriptors
    already open on its files go on working. Root ignores permissions, so when the tests run as
    root the whole process, every thread of it, acts as "nobody" meanwhile, and the folders above
    are opened for it to pass. */
class UnreadableFolder
{
public:
    explicit UnreadableFolder (const juce::File& folder);
    ~UnreadableFolder();

    /** Runs step with the folder readable again and as the tests' own user, then locks it again. */
    void whileReadable (const std::function<void()>& step);

    UnreadableFolder (const UnreadableFolder&) = delete;
    UnreadableFolder& operator= (const UnreadableFolder&) = delete;

private:
    void lock();
    void unlock();

    struct SavedMode
    {
        juce::File folder;
        mode_t mode;
    };

    juce::File locked;
    mode_t lockedMode = 0;
    std::vector<SavedMode> openedAbove;
    bool asRoot = false;
    gid_t previousGroup = 0;
};
