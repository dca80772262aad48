#include "platform/audioformats/OpenFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<OpenFileStream> OpenFileStream::open (const juce::File& file)
{
    // Not blocking: a FIFO put at the path would otherwise wait for a writer before it is seen.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (descriptor < 0)
        return nullptr;

    struct stat status {};

    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        return nullptr;
    }

    return std::unique_ptr<OpenFileStream> (new OpenFileStream (descriptor, file));
}

OpenFileStream::OpenFileStream (int d, const juce::File& f) : descriptor (d), file (f)
{
}

OpenFileStream::~OpenFileStream()
{
    ::close (descriptor);
}

std::unique_ptr<OpenFileStream> OpenFileStream::another() const
{
    // Reads take their position from the stream, never from the descriptor, so two streams may
    // share one file description.
    const auto copy = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 ? std::unique_ptr<OpenFileStream> (new OpenFileStream (copy, file)) : nullptr;
}

juce::String OpenFileStream::identity() const
{
    struct stat status {};

    if (::fstat (descriptor, &status) != 0)
        return {};

    return juce::String ((juce::int64) status.st_dev) + ":" + juce::String ((juce::int64) status.st_ino)
         + "|" + juce::String ((juce::int64) status.st_size)
         + "|" + juce::String ((juce::int64) status.st_mtim.tv_sec) + "." + juce::String ((juce::int64) status.st_mtim.tv_nsec)
         + "|" + juce::String ((juce::int64) status.st_ctim.tv_sec) + "." + juce::String ((juce::int64) status.st_ctim.tv_nsec);
}

juce::int64 OpenFileStream::getTotalLength()
{
    // Asked each time: a file cut short or grown while it is read has its new length at once.
    struct stat status {};
    return ::fstat (descriptor, &status) == 0 ? (juce::int64) status.st_size : -1;
}

bool OpenFileStream::isExhausted()
{
    return position >= getTotalLength();
}

int OpenFileStream::read (void* destination, int maxBytesToRead)
{
    if (maxBytesToRead <= 0)
        return 0;

    for (;;)
    {
        const auto got = ::pread (descriptor, destination, (size_t) maxBytesToRead, (off_t) position);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            return 0;

        position += got;
        return (int) got;
    }
}

bool OpenFileStream::setPosition (juce::int64 newPosition)
{
    position = juce::jmax ((juce::int64) 0, newPosition);
    return true;
}
