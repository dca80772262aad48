#include "platform/HeldFile.h"

#include "platform/OutsideText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool sameFile (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    /** A failed lookup that says the path leads nowhere, rather than that it could not be followed. */
    bool leadsNowhere (int error)
    {
        return error == ENOENT || error == ENOTDIR;
    }

    bool writeAll (int out, const char* data, ssize_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (out, data, (size_t) size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            data += written;
            size -= written;
        }

        return true;
    }
}

HeldFile::HeldFile (const juce::File& path)
{
    descriptor = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
}

HeldFile::~HeldFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool HeldFile::isAt (const juce::File& path) const
{
    struct stat held {}, named {};
    return isHeld() && ::fstat (descriptor, &held) == 0
        && ::stat (path.getFullPathName().toRawUTF8(), &named) == 0 && sameFile (held, named);
}

HeldFile::Whereabouts HeldFile::whereabouts (const juce::File& path) const
{
    struct stat held {}, named {};

    if (! isHeld() || ::fstat (descriptor, &held) != 0)
        return Whereabouts::unknown;

    // Unlinked: no name anywhere leads to it any more, whatever a lookup of the path says.
    if (held.st_nlink == 0)
        return Whereabouts::notAtPath;

    if (::stat (path.getFullPathName().toRawUTF8(), &named) == 0)
        return sameFile (held, named) ? Whereabouts::atPath : Whereabouts::notAtPath;

    return leadsNowhere (errno) ? Whereabouts::notAtPath : Whereabouts::unknown;
}

bool HeldFile::mayBeAFileAt (const juce::File& path)
{
    struct stat named {};

    if (::stat (path.getFullPathName().toRawUTF8(), &named) == 0)
        return S_ISREG (named.st_mode);

    return ! leadsNowhere (errno);
}

std::string HeldFile::nameOnDisk() const
{
    struct stat held {}, named {};

    // Unlinked: the system's name for it is its old path with a mark appended, which leads nowhere.
    if (! isHeld() || ::fstat (descriptor, &held) != 0 || held.st_nlink == 0)
        return {};

    // readlinkat, as the program's readlink refuses a target that is not UTF-8: here the bytes
    // are wanted as they are, to tell a name that cannot be shown from none at all. They become
    // text only once they are found to be strict UTF-8.
    char buffer[4096];
    const auto link = "/proc/self/fd/" + juce::String (descriptor);
    const auto length = ::readlinkat (AT_FDCWD, link.toRawUTF8(), buffer, sizeof (buffer) - 1);

    if (length <= 0 || buffer[0] != '/')
        return {};

    std::string name (buffer, (size_t) length);

    if (name.find ('\0') != std::string::npos || ::stat (name.c_str(), &named) != 0 || ! sameFile (held, named))
        return {};

    return name;
}

juce::File HeldFile::currentLocation() const
{
    const auto name = nameOnDisk();

    // A name that is not strict UTF-8 cannot be named by a juce::File: see hasNameThatCannotBeShown.
    if (name.empty() || ! OutsideText::isStrictUtf8 (name.data(), name.size()))
        return {};

    const juce::File location (OutsideText::fromBytes (name.data(), name.size()));
    return isAt (location) ? location : juce::File();
}

bool HeldFile::hasNameThatCannotBeShown() const
{
    const auto name = nameOnDisk();
    return ! name.empty() && ! OutsideText::isStrictUtf8 (name.data(), name.size());
}

std::unique_ptr<HeldFile> HeldFile::holdFolder() const
{
    const auto name = nameOnDisk();
    const auto slash = name.rfind ('/');

    if (name.empty() || slash == std::string::npos)
        return nullptr;

    const auto folder = slash == 0 ? std::string ("/") : name.substr (0, slash);
    const auto held = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (held < 0)
        return nullptr;

    return std::unique_ptr<HeldFile> (new HeldFile (Descriptor { held }));
}

juce::File HeldFile::reach() const
{
    return isHeld() ? juce::File ("/proc/self/fd/" + juce::String (descriptor)) : juce::File();
}

bool HeldFile::copyTo (const juce::File& target) const
{
    if (! isHeld())
        return false;

    const auto out = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (out < 0)
        return false;

    constexpr size_t chunk = 256 * 1024;
    juce::HeapBlock<char> buffer (chunk);
    off_t offset = 0;
    auto copied = true;

    for (;;)
    {
        const auto got = ::pread (descriptor, buffer.get(), chunk, offset);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0 || (got > 0 && ! writeAll (out, buffer.get(), got)))
        {
            copied = false;
            break;
        }

        if (got == 0)
            break;

        offset += got;
    }

    copied = ::close (out) == 0 && copied;

    if (! copied)
        ::unlink (target.getFullPathName().toRawUTF8());

    return copied;
}
