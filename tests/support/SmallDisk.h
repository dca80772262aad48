#pragma once

#include <juce_core/juce_core.h>

/** A real file system of a few megabytes, mounted as tmpfs on a fresh folder while it lives, so
    that a write past its size fails as on a full drive. Mounting needs root (or CAP_SYS_ADMIN);
    elsewhere isMounted() is false and the test that needs it skips. */
class SmallDisk
{
public:
    explicit SmallDisk (int megabytes);
    ~SmallDisk();

    bool isMounted() const noexcept         { return mounted; }

    /** Writes a file that takes every byte left, as on a disk already full. */
    bool fill() const;
    const juce::File& folder() const noexcept { return mountPoint; }

    SmallDisk (const SmallDisk&) = delete;
    SmallDisk& operator= (const SmallDisk&) = delete;

private:
    juce::File mountPoint;
    bool mounted = false;
};
