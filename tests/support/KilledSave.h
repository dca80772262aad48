#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <sys/types.h>
#include <vector>

/** A save of a file with a second name, made by a child process (the test binary run again) that
    is killed in the middle of it: the roads the console saves such a file by, the child, and the
    moments a save reaches. */
namespace KilledSave
{
    /** One way the console saves a hard-linked file, with the loader that reads it back. Its two
        texts are documents of a few megabytes whose root has a "mark" of "old" or "new", a
        "Master" section whose gain is 0.25 or 0.5, and then their rows. */
    struct Road
    {
        const char* name;
        bool isSession;
        const char* rootName;
        int oldRows, newRows;
        std::function<bool (const juce::File& file, const juce::String& text)> save;
        std::function<std::unique_ptr<juce::XmlElement> (const juce::File& file)> load;

        /** Made when first asked for: a child makes only its own road's. */
        const juce::String& oldText() const;
        const juce::String& newText() const;

        mutable juce::String oldCache, newCache;
    };

    const std::vector<Road>& roads();
    const Road& roadNamed (const juce::String& name);

    /** The child: saves the road's new text and its old one in turn over the target until it is
        killed, telling as each save begins. Run by the test InPlaceWriteKilled.DISABLED_SavesUntilKilled
        when the environment names its target and road, and the folder of the texts the parent made. */
    void saveUntilKilled();

    /** The test binary run as that child. */
    struct SavingChild
    {
        SavingChild (const juce::File& target, const Road& road, const juce::File& scratch);
        ~SavingChild();
        SavingChild (const SavingChild&) = delete;
        SavingChild& operator= (const SavingChild&) = delete;

        /** Waits until the child has begun its n-th save; false when it ended first. */
        bool waitForSave (int n);
        void kill();

        pid_t pid = -1;
        int report = -1;
    };

    /** Tells when a file in the folder is made or opened: the moments a save reaches a stage. */
    struct FolderWatch
    {
        explicit FolderWatch (const juce::File& folder);
        ~FolderWatch();
        FolderWatch (const FolderWatch&) = delete;
        FolderWatch& operator= (const FolderWatch&) = delete;

        /** Waits, in the order they came, until the file of that name has had that event (IN_CREATE,
            IN_OPEN) n more times; false when it has not within a minute, far longer than any save takes. */
        bool waitFor (uint32_t kind, const juce::String& name, int n);

    private:
        bool readMore();

        int descriptor;
        alignas (inotify_event) char buffer[64 * 1024];
        size_t at = 0, filled = 0;
    };

    /** Kills a child saving over the file at the moment given by `kill` of `kills`: the first
        third at moments spread across a whole save (of `saveTime`), the rest once the save has
        reached its write in place (its record made and the file opened), from none to a few
        milliseconds after, in the first save (old to new) or the second (new to old). */
    ::testing::AssertionResult killMidSave (const juce::File& file, const Road& road, int kill, int kills,
                                            std::chrono::microseconds saveTime);

    std::string bytesOf (const juce::File& file);

    /** Written over the file itself, to the disk, as a write in place is. */
    void writeStraight (const juce::File& file, const juce::String& text);

    /** How long one save of the road takes here, to spread the kills across. */
    std::chrono::microseconds timeOfASave (const Road& road);
}
