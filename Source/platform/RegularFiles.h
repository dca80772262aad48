#pragma once

#include <juce_core/juce_core.h>

/** Paths that users and files name are opened only when they are plain files: reading a FIFO
    waits forever for a writer, and a device such as /dev/zero never ends. */
namespace RegularFiles
{
    /** True for a regular file, following links; false for a FIFO, device, socket, folder or a
        path that does not exist. Never opens the path, so it never blocks. */
    bool isRegular (const juce::File& file);

    /** Why a whole file was not read. */
    enum class ReadFailure
    {
        none,
        missing,       // no such path
        notAFile,      // a folder, FIFO, device or socket: never read
        tooLarge,      // more bytes than its kind ever holds
        unreadable     // refused by the system (permissions, I/O error)
    };

    /** The reason as a message shows it: "it is not an ordinary file", "the file is too large"...
        Empty for none. */
    juce::String describe (ReadFailure failure);

    /** Reads the whole of a regular file of at most maximumBytes into `bytes`. A path that is not
        a regular file is refused without being opened, and again once open (it may have been
        swapped meanwhile), so the read never waits on a pipe or runs on without end. */
    ReadFailure readWhole (const juce::File& file, juce::int64 maximumBytes, juce::MemoryBlock& bytes);

    /** Writes all the bytes to an open file, across short writes and interruptions; false, with
        errno set, when the system refused. */
    bool writeAll (int descriptor, const void* data, size_t size);

    /** Makes the folder's entries (a file made, renamed or removed in it) last across a power
        cut, as fsync does a file's bytes. */
    bool syncFolderOf (const juce::File& file);

    /** The regular files in a folder (not its subfolders) whose names match the wildcard. */
    juce::Array<juce::File> findIn (const juce::File& folder, const juce::String& wildcard);
}
