#include "persistence/InPlaceWrite.h"

#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "platform/RegularFiles.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr const char* recordHeading = "ZembraxSaving 1\n";
    constexpr size_t checkLineBytes = 6 + 16 + 1;   // "check " and sixteen hex digits
    constexpr off_t largestRecord = 64 * 1024;

    std::string hex (juce::uint64 value)
    {
        char text[17] {};
        std::snprintf (text, sizeof (text), "%016" PRIx64, static_cast<uint64_t> (value));
        return text;
    }

    std::string fingerprintText (const void* data, size_t size)
    {
        return hex (XmlFile::fingerprintOf (data, size));
    }

    std::string pathOf (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    /** What the record says: which file is being written, with which bytes, from which temporary. */
    struct Record
    {
        unsigned long long device = 0, inode = 0, size = 0;
        std::string checksum;
        std::string temporaryName;
    };

    std::string encode (const Record& record)
    {
        const auto body = std::string (recordHeading)
                        + "file " + std::to_string (record.device) + " " + std::to_string (record.inode) + "\n"
                        + "bytes " + std::to_string (record.size) + " " + record.checksum + "\n"
                        + "from " + std::to_string (record.temporaryName.size()) + "\n" + record.temporaryName + "\n";

        return body + "check " + fingerprintText (body.data(), body.size()) + "\n";
    }

    enum class Reading
    {
        foreign,    // not a record of ours: someone else's file, never touched
        spoilt,     // ours, but not whole: it was never relied on
        whole
    };

    Reading decode (const std::string& text, Record& record)
    {
        const auto headingBytes = std::strlen (recordHeading);

        if (text.compare (0, headingBytes, recordHeading) != 0)
            return Reading::foreign;

        if (text.size() < headingBytes + checkLineBytes)
            return Reading::spoilt;

        const auto body = text.substr (0, text.size() - checkLineBytes);

        if (text.compare (body.size(), std::string::npos, "check " + fingerprintText (body.data(), body.size()) + "\n") != 0)
            return Reading::spoilt;

        char checksum[17] {};
        unsigned long long nameBytes = 0;
        int consumed = 0;

        if (std::sscanf (body.c_str() + headingBytes, "file %llu %llu bytes %llu %16s from %llu%n",
                         &record.device, &record.inode, &record.size, checksum, &nameBytes, &consumed) != 5)
            return Reading::spoilt;

        const auto rest = body.substr (headingBytes + (size_t) consumed);

        if (rest.size() != nameBytes + 2 || rest.front() != '\n' || rest.back() != '\n')
            return Reading::spoilt;

        record.checksum = checksum;
        record.temporaryName = rest.substr (1, (size_t) nameBytes);

        // The temporary lies beside the file, so its name is a plain one.
        if (record.temporaryName.empty() || record.temporaryName.find ('/') != std::string::npos
             || record.temporaryName == "." || record.temporaryName == "..")
            return Reading::spoilt;

        return Reading::whole;
    }

    /** An open descriptor that is closed with its owner, which releases its lock. */
    struct Descriptor
    {
        explicit Descriptor (int d) : value (d) {}
        ~Descriptor()   { if (value >= 0) ::close (value); }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;

        int value;
    };

    /** opened, when given, tells whether the file was opened for writing at all: a file that
        could not be opened was never touched. */
    bool overwriteInPlace (const juce::File& file, const void* data, size_t size, bool* opened = nullptr)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);

        if (opened != nullptr)
            *opened = descriptor >= 0;

        if (descriptor < 0)
            return false;

        auto written = RegularFiles::writeAll (descriptor, data, size)
                    && ::ftruncate (descriptor, (off_t) size) == 0
                    && ::fsync (descriptor) == 0;
        const auto error = errno;
        written = (::close (descriptor) == 0) && written;
        errno = written ? 0 : error;
        return written;
    }

    /** The record, written whole and to the disk under a name of its own first, then given its
        name in one step: a reader never finds half a record, and never one another file had. */
    bool placeRecord (const juce::File& record, const std::string& text, int& descriptor)
    {
        auto pattern = pathOf (record.getSiblingFile (XmlFile::nameToFit (record.getFileName(), ".XXXXXX.tmp")));
        descriptor = ::mkostemps (pattern.data(), 4, O_CLOEXEC);

        if (descriptor < 0)
            return false;

        // Held until the write in place is over, so that a reader in another process waits for
        // it rather than taking the record for one that was left behind.
        auto placed = ::flock (descriptor, LOCK_EX) == 0
                   && RegularFiles::writeAll (descriptor, text.data(), text.size())
                   && ::fsync (descriptor) == 0
                   && ::link (pattern.c_str(), pathOf (record).c_str()) == 0;
        const auto error = errno;
        ::unlink (pattern.c_str());

        // The temporary's name and the record's are to last before the file is touched.
        if (placed)
            RegularFiles::syncFolderOf (record);

        errno = placed ? 0 : error;
        return placed;
    }

    bool isTheFileRecorded (const juce::File& file, const Record& record)
    {
        struct stat status {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode)
            && (unsigned long long) status.st_dev == record.device && (unsigned long long) status.st_ino == record.inode;
    }

    /** The temporary's bytes, when they are still those the record names. */
    bool readRecordedBytes (const juce::File& temporary, const Record& record, juce::MemoryBlock& bytes)
    {
        return RegularFiles::readWhole (temporary, XmlReader::maximumFileBytes, bytes) == RegularFiles::ReadFailure::none
            && (unsigned long long) bytes.getSize() == record.size
            && fingerprintText (bytes.getData(), bytes.getSize()) == record.checksum;
    }

    std::string readRecordText (int descriptor)
    {
        std::string text;
        char buffer[4096];

        for (;;)
        {
            const auto got = ::read (descriptor, buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0 || text.size() + (size_t) got > (size_t) largestRecord)
                return got == 0 ? text : std::string();

            text.append (buffer, (size_t) got);
        }
    }
}

namespace InPlaceWrite
{
    juce::File recordOf (const juce::File& file)
    {
        return file.getSiblingFile (XmlFile::nameToFit (file.getFileName(), ".saving"));
    }

    bool write (const juce::File& file, const juce::File& temporary, const void* data, size_t size)
    {
        finishInterrupted (file);

        struct stat status {};
        juce::MemoryBlock old;

        if (::lstat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode)
             || RegularFiles::readWhole (file, XmlReader::maximumFileBytes, old) != RegularFiles::ReadFailure::none)
        {
            temporary.deleteFile();
            return false;
        }

        const auto record = recordOf (file);
        Record said { (unsigned long long) status.st_dev, (unsigned long long) status.st_ino, (unsigned long long) size,
                      fingerprintText (data, size), temporary.getFileName().toStdString() };
        int held = -1;

        // A file of the record's name that is not ours stops the write here: it is never replaced.
        const auto placed = placeRecord (record, encode (said), held);
        const Descriptor lock (held);

        if (! placed)
        {
            const auto error = errno;
            temporary.deleteFile();
            errno = error;
            return false;
        }

        bool opened = false;

        if (overwriteInPlace (file, data, size, &opened))
        {
            ::unlink (pathOf (record).c_str());
            temporary.deleteFile();
            return true;
        }

        // The old bytes go back; should even that fail, record and temporary stay, so that the
        // next read finishes the new ones rather than find half of each. A file that could not
        // be opened (read-only) still holds the old bytes whole: a save that failed must not be
        // finished by a later read, once the file can be written again.
        const auto error = errno;

        if (! opened || overwriteInPlace (file, old.getData(), old.getSize()))
        {
            ::unlink (pathOf (record).c_str());
            temporary.deleteFile();
        }

        errno = error;
        return false;
    }

    void finishInterrupted (const juce::File& file)
    {
        if (file.getFullPathName().isEmpty())
            return;

        const auto destination = XmlFile::finalTargetOf (file);
        const auto record = recordOf (destination);
        const auto recordPath = pathOf (record);
        struct stat seen {};

        if (::lstat (recordPath.c_str(), &seen) != 0 || ! S_ISREG (seen.st_mode) || seen.st_size > largestRecord)
            return;

        const Descriptor opened (::open (recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {};

        // Waits for a write that is still going on; once it ends, its record is gone.
        if (opened.value < 0 || ::flock (opened.value, LOCK_EX) != 0 || ::fstat (opened.value, &held) != 0
             || ::lstat (recordPath.c_str(), &seen) != 0 || seen.st_ino != held.st_ino || seen.st_dev != held.st_dev)
            return;

        Record said;
        const auto reading = decode (readRecordText (opened.value), said);

        if (reading == Reading::foreign)
            return;

        const auto temporary = reading == Reading::whole ? destination.getSiblingFile (juce::String::fromUTF8 (said.temporaryName.c_str()))
                                                         : juce::File();
        juce::MemoryBlock bytes;

        if (reading == Reading::whole && isTheFileRecorded (destination, said) && readRecordedBytes (temporary, said, bytes)
             && ! overwriteInPlace (destination, bytes.getData(), bytes.getSize()))
            return;   // tried again at the next read

        // Finished now, or a record that was never relied on: the file was replaced since, or
        // the write stopped before it began.
        ::unlink (recordPath.c_str());

        if (temporary != juce::File())
            temporary.deleteFile();

        RegularFiles::syncFolderOf (record);
    }
}
