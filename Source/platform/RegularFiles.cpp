/*
 * Reads and writes whole files through POSIX descriptors, with a check that what is read is a
 * regular file. readWhole checks the path, opens it, checks the descriptor again and only then
 * lets readAll collect the bytes; a failure at any step comes back as a ReadFailure, which
 * describe turns into words. writeAll and syncFolderOf serve the writing side: the first works on
 * a descriptor its caller owns, the second opens and closes its own.
 */
#include "platform/RegularFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFiles
{
    bool isRegular (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        struct stat status {};
        return path.isNotEmpty() && ::stat (path.toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
    }

    juce::String describe (ReadFailure failure)
    {
        switch (failure)
        {
            case ReadFailure::none:         return {};
            case ReadFailure::missing:      return "the file does not exist";
            case ReadFailure::notAFile:     return "it is not an ordinary file";
            case ReadFailure::tooLarge:     return "the file is too large";
            case ReadFailure::unreadable:   break;
        }

        // Reached for `unreadable` and for a value outside the enumeration, so there is always a
        // text to return.
        return "the system refused to read it";
    }

    namespace
    {
        /** Reads until the end of the file or one byte past the limit, whichever comes first. */
        ReadFailure readAll (int descriptor, juce::int64 maximumBytes, juce::MemoryBlock& bytes)
        {
            constexpr size_t chunk = 64 * 1024;
            // `false` makes the stream overwrite the block from its start instead of appending.
            juce::MemoryOutputStream out (bytes, false);
            juce::HeapBlock<char> buffer (chunk);

            for (;;)
            {
                const auto got = ::read (descriptor, buffer.get(), chunk);

                // A signal interrupted the read before any data came, so it is simply tried again.
                if (got < 0 && errno == EINTR)
                    continue;

                if (got < 0)
                    return ReadFailure::unreadable;

                if (got == 0)
                    break;

                // Tested before the write, so the block never holds more than the limit. With a
                // limit of 100000, reads of 65536 and 34464 bytes pass; one byte more is too
                // large.
                if ((juce::int64) out.getDataSize() + got > maximumBytes)
                    return ReadFailure::tooLarge;

                out.write (buffer.get(), (size_t) got);
            }

            out.flush();
            // The stream may have grown the block beyond the data, so it is trimmed to the bytes
            // read.
            bytes.setSize (out.getDataSize());
            return ReadFailure::none;
        }
    }

    ReadFailure readWhole (const juce::File& file, juce::int64 maximumBytes, juce::MemoryBlock& bytes)
    {
        // Emptied first, so that the early returns below leave no old contents behind.
        bytes.reset();
        const auto path = file.getFullPathName();

        if (path.isEmpty() || ! file.exists())
            return ReadFailure::missing;

        // Opening some devices has effects of its own, so they are not even opened.
        if (! isRegular (file))
            return ReadFailure::notAFile;

        // Non-blocking, so that a FIFO put in its place since cannot hold the open.
        const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        // The path existed a moment ago; ENOENT here means it went away before the open.
        if (descriptor < 0)
            return errno == ENOENT ? ReadFailure::missing : ReadFailure::unreadable;

        struct stat status {};
        auto failure = ReadFailure::none;

        // fstat judges what was really opened, whatever the path names by now. The branches only
        // set `failure`, so all of them reach the close.
        if (::fstat (descriptor, &status) != 0)
            failure = ReadFailure::unreadable;
        else if (! S_ISREG (status.st_mode))
            failure = ReadFailure::notAFile;
        else if ((juce::int64) status.st_size > maximumBytes)
            failure = ReadFailure::tooLarge;
        else
            failure = readAll (descriptor, maximumBytes, bytes);   // the size may lie (/proc) or grow

        ::close (descriptor);

        // readAll may have stored part of the file before it failed; callers get the whole or
        // nothing.
        if (failure != ReadFailure::none)
            bytes.reset();

        return failure;
    }

    bool writeAll (int descriptor, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        // If 4 of 10 bytes are written, the next round starts at the fifth with 6 to go. A size of
        // 0 succeeds without a write.
        while (size > 0)
        {
            const auto written = ::write (descriptor, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written < 0)
                return false;

            bytes += written;
            size -= static_cast<size_t> (written);
        }

        return true;
    }

    bool syncFolderOf (const juce::File& file)
    {
        const auto descriptor = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (descriptor < 0)
            return false;

        // The result is kept before the close, so the descriptor is released whether or not the
        // sync worked.
        const auto synced = ::fsync (descriptor) == 0;
        ::close (descriptor);
        return synced;
    }

    juce::Array<juce::File> findIn (const juce::File& folder, const juce::String& wildcard)
    {
        juce::Array<juce::File> found;

        // findFiles leaves out folders only, so isRegular drops FIFOs, devices and sockets. The
        // order is the iterator's, not sorted.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, wildcard, juce::File::findFiles))
            if (isRegular (entry.getFile()))
                found.add (entry.getFile());

        return found;
    }
}
