#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>
#include <vector>

/** Makes a folder read-only for the calling thread while it lives, also when the tests run as
    root, who writes anywhere: then the thread's file access runs as "nobody" meanwhile (which
    drops the right to ignore permissions), and the folders above are opened for it to pass. */
class UnwritableFolder
{
public:
    explicit UnwritableFolder (const juce::File& folder);
    ~UnwritableFolder();

    UnwritableFolder (const UnwritableFolder&) = delete;
    UnwritableFolder& operator= (const UnwritableFolder&) = delete;

private:
    struct SavedMode
    {
        juce::File folder;
        mode_t mode;
    };

    std::vector<SavedMode> savedModes;
    bool actingAsNobody = false;
    gid_t previousGroup = 0;
};
