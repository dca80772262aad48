#include "persistence/XmlFile.h"

#include "persistence/InPlaceWrite.h"
#include "persistence/XmlReader.h"
#include "platform/OutsideText.h"
#include "platform/RegularFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    /** The process's file creation mask, read without changing it: umask(2) can only be read by
        setting it, which would give files other threads create meanwhile the wrong bits. */
    std::optional<mode_t> creationMask()
    {
        juce::MemoryBlock status;

        if (RegularFiles::readWhole (juce::File ("/proc/self/status"), 1 << 20, status) != RegularFiles::ReadFailure::none)
            return std::nullopt;

        // The process's name heads the list as the system cut it, maybe inside a character.
        const auto text = OutsideText::fromBytes (static_cast<const char*> (status.getData()), status.getSize());

        for (const auto& line : juce::StringArray::fromLines (text))
        {
            const auto value = line.fromFirstOccurrenceOf ("Umask:", false, false).trim();

            if (line.startsWith ("Umask:") && value.isNotEmpty() && value.containsOnly ("01234567"))
                return (mode_t) std::strtol (value.toRawUTF8(), nullptr, 8);
        }

        return std::nullopt;
    }

    /** The permission bits the replacement gets: those of the file it replaces, so a private
        file stays private; a new file gets the usual ones less what the user's mask withholds,
        as any other program's new file does. Without a readable mask it stays private. */
    mode_t modeFor (const juce::File& target)
    {
        struct stat status {};

        if (::stat (target.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode))
            return status.st_mode & 07777;

        if (const auto mask = creationMask())
            return 0644 & ~*mask;

        return 0600;
    }

    /** A file made for one write: beside its target, under a name no one else has. */
    struct Temporary
    {
        juce::File file;
        int descriptor = -1;
        int error = 0;
    };

    /** A sibling of the file named after it with the suffix appended, cut to fit (XmlFile::nameToFit). */
    std::string siblingPath (const juce::File& file, const std::string& suffix)
    {
        return file.getSiblingFile (XmlFile::nameToFit (file.getFileName(), juce::String::fromUTF8 (suffix.c_str())))
                   .getFullPathName().toStdString();
    }

    /** Creates "<name>.XXXXXX.tmp" beside the target, exclusively: whatever already has a name
        there is a user's, and is neither opened nor removed. */
    Temporary createTemporaryFor (const juce::File& target)
    {
        auto pattern = siblingPath (target, ".XXXXXX.tmp");
        const auto descriptor = ::mkostemps (pattern.data(), 4, O_CLOEXEC);

        if (descriptor < 0)
            return { {}, -1, errno };

        // The pattern is the target's own path with letters mkostemps chose, so it is strict UTF-8
        // whenever the target's path is; a path that is not could not be renamed by its text.
        const auto strict = OutsideText::isStrictUtf8 (pattern.data(), pattern.size());
        const juce::File file (strict ? OutsideText::fromBytes (pattern.data(), pattern.size()) : juce::String());

        if (! strict || ::fchmod (descriptor, modeFor (target)) != 0)
        {
            const auto error = strict ? errno : EILSEQ;
            ::close (descriptor);
            ::unlink (pattern.c_str());
            return { {}, -1, error };
        }

        return { file, descriptor, 0 };
    }

    /** Writes the bytes to a new temporary beside the target and makes sure they reached the
        disk; the temporary, or no file and the system's error number. */
    Temporary writeDurablyBeside (const juce::File& target, const void* data, size_t size)
    {
        auto temporary = createTemporaryFor (target);

        if (temporary.descriptor < 0)
            return temporary;

        auto error = 0;

        if (! RegularFiles::writeAll (temporary.descriptor, data, size) || ::fsync (temporary.descriptor) != 0)
            error = errno;

        if (::close (temporary.descriptor) != 0 && error == 0)
            error = errno;

        temporary.descriptor = -1;

        if (error != 0)
        {
            ::unlink (temporary.file.getFullPathName().toRawUTF8());
            return { {}, -1, error };
        }

        return temporary;
    }

    juce::String describeWriteError (int error)
    {
        switch (error)
        {
            case ENOSPC:
            case EDQUOT:   return "the disk is full";
            case EFBIG:    return "the file is larger than the system allows";
            case EACCES:
            case EPERM:
            case EROFS:    return "the folder is not writable";
            case ENOENT:   return "its folder does not exist";
            case ELOOP:    return "its links lead round in a circle";
            case EEXIST:   return "a file the console did not make has the name its save goes through";
            default:       break;
        }

        return juce::String (std::strerror (error)).toLowerCase();
    }

    /** A file with more than one name (a hard link) would lose the others to a rename: they
        would keep the old contents. */
    bool hasOtherNames (const juce::File& file)
    {
        struct stat status {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode) && status.st_nlink > 1;
    }

    /** Why the target cannot be replaced by a file, or nothing when it can. Any record of a
        stopped write in place is to be finished first: what is left under a record's name then
        is not the console's. */
    juce::String obstacleAt (const juce::File& target)
    {
        if (target.isSymbolicLink())
            return "its links lead round in a circle";

        struct stat status {};

        if (::lstat (target.getFullPathName().toRawUTF8(), &status) == 0 && S_ISLNK (status.st_mode))
            return "it links to a name that is not UTF-8";

        if (target.isDirectory())
            return "a folder of that name is in the way";

        // A device or FIFO named as a target is never replaced: the user made it, not us.
        if (target.exists() && ! RegularFiles::isRegular (target))
            return "something that is not a file is in the way";

        if (hasOtherNames (target) && ::lstat (InPlaceWrite::recordOf (target).getFullPathName().toRawUTF8(), &status) == 0)
            return describeWriteError (EEXIST);

        return {};
    }

    bool renameOver (const juce::File& from, const juce::File& to)
    {
        // juce::File::moveFileTo deletes the target before renaming, which would open a window
        // in which neither file exists; rename(2) replaces it in one step. The folder is synced
        // after, so that what was said to be saved is still there after a power cut; a folder
        // that cannot be opened to be synced has the new file all the same.
        if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) != 0)
            return false;

        RegularFiles::syncFolderOf (to);
        return true;
    }

    /** Puts a finished temporary's bytes where the target is, and sees the temporary gone
        whatever the outcome. A file of one name is replaced by a rename, in one step. A file of
        several names is written in place, so that every name keeps seeing it (InPlaceWrite). */
    bool putInPlace (const juce::File& temporary, const juce::File& target, const void* data, size_t size)
    {
        if (hasOtherNames (target))
            return InPlaceWrite::write (target, temporary, data, size);

        if (renameOver (temporary, target))
            return true;

        const auto error = errno;
        temporary.deleteFile();
        errno = error;
        return false;
    }
}

namespace
{
    /** What a backup may replace at its name: nothing, or one regular file of one name, which by
        that name can only be an older copy of the same file. A folder, a link or a file with other
        names there was put there by the user. */
    bool mayHoldAnOlderCopy (const juce::File& backup)
    {
        struct stat status {};

        if (::lstat (backup.getFullPathName().toRawUTF8(), &status) != 0)
            return errno == ENOENT;

        return S_ISREG (status.st_mode) && status.st_nlink == 1;
    }

    bool copyBytes (int from, int to)
    {
        std::vector<char> buffer (64 * 1024);

        for (;;)
        {
            const auto got = ::read (from, buffer.data(), buffer.size());

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                return got == 0;

            if (! RegularFiles::writeAll (to, buffer.data(), (size_t) got))
                return false;
        }
    }

    /** Copies a regular file through a temporary renamed over the copy, so that an older copy is
        only ever replaced by a whole one. */
    bool copyDurably (const juce::File& file, const juce::File& copy)
    {
        const auto source = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (source < 0)
            return false;

        // The copy is as private as the file.
        struct stat status {};
        const auto isFile = ::fstat (source, &status) == 0 && S_ISREG (status.st_mode);
        auto temporary = isFile ? createTemporaryFor (copy) : Temporary { {}, -1, EINVAL };
        auto copied = temporary.descriptor >= 0 && ::fchmod (temporary.descriptor, status.st_mode & 07777) == 0
                   && copyBytes (source, temporary.descriptor) && ::fsync (temporary.descriptor) == 0;
        ::close (source);

        if (temporary.descriptor >= 0)
            copied = (::close (temporary.descriptor) == 0) && copied;

        if (copied && renameOver (temporary.file, copy))
            return true;

        if (temporary.file != juce::File())
            temporary.file.deleteFile();

        return false;
    }

    // XML 1.0 has no way to write these, not even as references: a file holding one is not
    // well-formed and would be read back as corrupt. A file path or a device name can carry them.
    bool isWritableInXml (juce::juce_wchar c)
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
            || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
    }

    bool isWritable (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (! isWritableInXml (*p))
                return false;

        return true;
    }

    juce::String writable (const juce::String& text)
    {
        juce::String result;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            result += isWritableInXml (*p) ? *p : (juce::juce_wchar) 0xfffd;

        return result;
    }

    bool treeIsWritable (const juce::XmlElement& element)
    {
        if (element.isTextElement())
            return isWritable (element.getText());

        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (! isWritable (element.getAttributeValue (i)))
                return false;

        for (auto* child : element.getChildIterator())
            if (! treeIsWritable (*child))
                return false;

        return true;
    }

    void makeTreeWritable (juce::XmlElement& element)
    {
        if (element.isTextElement())
            return element.setText (writable (element.getText()));

        for (int i = 0; i < element.getNumAttributes(); ++i)
            element.setAttribute (element.getAttributeName (i), writable (element.getAttributeValue (i)));

        for (auto* child : element.getChildIterator())
            makeTreeWritable (*child);
    }
}

namespace XmlFile
{
    juce::File finalTargetOf (const juce::File& target)
    {
        auto current = target;

        for (int hop = 0; hop < 40 && current.isSymbolicLink(); ++hop)
        {
            // The program's readlink refuses a target that is not strict UTF-8: such a link reads
            // as no link here, and obstacleAt() keeps it from being written over.
            const auto named = current.getNativeLinkedTarget();

            if (named.isEmpty())
                break;

            // A relative link names its file from the link's own folder.
            current = current.getParentDirectory().getChildFile (named);
        }

        return current;
    }

    juce::uint64 fingerprintOf (const void* data, size_t size)
    {
        // FNV-1a: what names are made from must stay the same from one version to the next.
        juce::uint64 hash = 0xcbf29ce484222325ull;

        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const unsigned char*> (data)[i]) * 0x100000001b3ull;

        return hash;
    }

    juce::String nameToFit (const juce::String& name, const juce::String& suffix)
    {
        constexpr size_t longestName = 255;
        auto bytes = name.toStdString();
        const auto suffixBytes = suffix.getNumBytesAsUTF8();

        if (bytes.size() + suffixBytes <= longestName)
            return name + suffix;

        // Names cut alike would meet: the tag keeps the whole name's mark in what is left.
        const auto hash = fingerprintOf (bytes.data(), bytes.size());
        const auto tag = "~" + juce::String::toHexString ((juce::uint32) (hash ^ (hash >> 32))).paddedLeft ('0', 8);
        auto cut = longestName - juce::jmin (suffixBytes + tag.getNumBytesAsUTF8(), longestName);

        while (cut > 0 && (static_cast<unsigned char> (bytes[cut]) & 0xc0) == 0x80)
            --cut;

        bytes.resize (cut);
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()) + tag + suffix;
    }

    juce::String toText (const juce::XmlElement& root)
    {
        auto format = juce::XmlElement::TextFormat();
        format.newLineChars = "\r\n";
        format.lineWrapLength = 60;

        if (treeIsWritable (root))
            return root.toString (format);

        juce::XmlElement copy (root);
        makeTreeWritable (copy);
        return copy.toString (format);
    }

    bool replaceWithData (const juce::File& target, const void* data, size_t size)
    {
        const auto destination = finalTargetOf (target);
        InPlaceWrite::finishInterrupted (destination);

        if (obstacleAt (destination).isNotEmpty())
            return false;

        const auto temporary = writeDurablyBeside (destination, data, size);

        return temporary.error == 0 && putInPlace (temporary.file, destination, data, size);
    }

    bool replaceWithText (const juce::File& target, const juce::String& text)
    {
        const auto* utf8 = text.toRawUTF8();
        return replaceWithData (target, utf8, text.getNumBytesAsUTF8());
    }

    bool write (const juce::File& target, const juce::XmlElement& root)
    {
        return replaceWithText (target, toText (root));
    }

    juce::File backupOf (const juce::File& file)
    {
        const auto path = siblingPath (file, ".bak");
        return juce::File (juce::String::fromUTF8 (path.data(), (int) path.size()));
    }

    bool keepAsBackup (const juce::File& file)
    {
        // A name cut to fit could come back as the file's own, and a copy onto itself "succeeds"
        // without keeping anything.
        const auto backup = backupOf (file);
        return RegularFiles::isRegular (file) && backup != file && mayHoldAnOlderCopy (backup)
            && copyDurably (file, backup);
    }

    bool update (const juce::File& target, const juce::String& rootName,
                 const std::function<void (juce::XmlElement&)>& change)
    {
        const auto destination = finalTargetOf (target);
        InPlaceWrite::finishInterrupted (destination);

        if (obstacleAt (destination).isNotEmpty() || ! destination.getParentDirectory().createDirectory())
            return false;

        juce::XmlElement root (rootName);

        if (target.exists())
        {
            auto existing = XmlReader::parseFile (target, XmlReader::maximumSettingsBytes);

            if (existing != nullptr && existing->getTagName() == rootName)
                root = *existing;
            else if (! keepAsBackup (target))
                return false;   // never overwrite what we could neither read nor keep
        }

        change (root);
        return write (target, root);
    }

    Outcome replaceTogether (const std::vector<Replacement>& files)
    {
        const auto failed = [] (const juce::File& file, const juce::String& reason) { return Outcome { false, file, reason }; };

        std::vector<juce::File> destinations;

        for (const auto& file : files)
        {
            destinations.push_back (finalTargetOf (file.target));

            // Its old contents are read below: those of a write in place that was stopped are the new ones.
            InPlaceWrite::finishInterrupted (destinations.back());

            if (const auto obstacle = obstacleAt (destinations.back()); obstacle.isNotEmpty())
                return failed (file.target, obstacle);
        }

        // Only the temporaries made here are removed: anything else beside the targets stays.
        std::vector<juce::File> temporaries;

        const auto removeTemporaries = [&temporaries] (size_t from)
        {
            for (auto i = from; i < temporaries.size(); ++i)
                temporaries[i].deleteFile();
        };

        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto& file = files[i];

            if (! destinations[i].getParentDirectory().createDirectory())
            {
                removeTemporaries (0);
                return failed (file.target, "the folder could not be made");
            }

            const auto* utf8 = file.text.toRawUTF8();
            const auto temporary = writeDurablyBeside (destinations[i], utf8, file.text.getNumBytesAsUTF8());

            if (temporary.error != 0)
            {
                removeTemporaries (0);
                return failed (file.target, describeWriteError (temporary.error));
            }

            temporaries.push_back (temporary.file);
        }

        // Every file is complete on the disk; a rename that fails now is put right by giving the
        // files renamed before it their old contents back. The last one needs no copy, unless it
        // is written in place: its own failed write is undone with it.
        std::vector<std::optional<juce::MemoryBlock>> previous (files.size());

        for (size_t i = 0; i < files.size(); ++i)
        {
            if (! destinations[i].exists() || (i + 1 == files.size() && ! hasOtherNames (destinations[i])))
                continue;

            juce::MemoryBlock bytes;

            if (RegularFiles::readWhole (destinations[i], XmlReader::maximumFileBytes, bytes) != RegularFiles::ReadFailure::none)
            {
                removeTemporaries (0);
                return failed (files[i].target, "its old copy could not be kept while it was replaced");
            }

            previous[i] = std::move (bytes);
        }

        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto* utf8 = files[i].text.toRawUTF8();

            if (putInPlace (temporaries[i], destinations[i], utf8, files[i].text.getNumBytesAsUTF8()))
                continue;

            // The failed one's temporary went with it.
            const auto error = errno;
            removeTemporaries (i + 1);

            for (size_t done = 0; done < i; ++done)
            {
                if (previous[done].has_value())
                    replaceWithData (destinations[done], previous[done]->getData(), previous[done]->getSize());
                else
                    destinations[done].deleteFile();
            }

            return failed (files[i].target, describeWriteError (error));
        }

        return { true, {}, {} };
    }
}
