#include "persistence/XmlFile.h"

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

namespace
{
    bool writeAll (int descriptor, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (descriptor, data, size);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            data += written;
            size -= static_cast<size_t> (written);
        }

        return true;
    }

    /** Where a write to the path lands: the file at the end of its chain of links, so that a
        settings file linked from a dotfiles folder is updated there and stays a link. A link
        whose file is gone names the file to create; a loop of links is left as it is, and the
        write then fails on it. */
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

        if (! writeAll (temporary.descriptor, static_cast<const char*> (data), size) || ::fsync (temporary.descriptor) != 0)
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
            default:       break;
        }

        return juce::String (std::strerror (error)).toLowerCase();
    }

    /** Why the target cannot be replaced by a file, or nothing when it can. */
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

        return {};
    }

    bool renameOver (const juce::File& from, const juce::File& to)
    {
        // juce::File::moveFileTo deletes the target before renaming, which would open a window
        // in which neither file exists; rename(2) replaces it in one step.
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    }

    /** A file with more than one name (a hard link) would lose the others to a rename: they
        would keep the old contents. */
    bool hasOtherNames (const juce::File& file)
    {
        struct stat status {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode) && status.st_nlink > 1;
    }

    bool overwriteInPlace (const juce::File& file, const void* data, size_t size)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

        if (descriptor < 0)
            return false;

        auto written = writeAll (descriptor, static_cast<const char*> (data), size)
                    && ::ftruncate (descriptor, (off_t) size) == 0
                    && ::fsync (descriptor) == 0;
        const auto error = errno;
        written = (::close (descriptor) == 0) && written;
        errno = written ? 0 : error;
        return written;
    }

    /** Puts a finished temporary's bytes where the target is. A file of one name is replaced by a
        rename, in one step. A file of several names is written in place, so that every name keeps
        seeing it; the temporary stays on the disk until then, a whole copy should the program stop
        halfway, and the old bytes are written back should the write fail. */
    bool putInPlace (const juce::File& temporary, const juce::File& target, const void* data, size_t size)
    {
        if (! hasOtherNames (target))
            return renameOver (temporary, target);

        juce::MemoryBlock old;

        if (RegularFiles::readWhole (target, XmlReader::maximumFileBytes, old) != RegularFiles::ReadFailure::none)
            return false;

        if (overwriteInPlace (target, data, size))
        {
            temporary.deleteFile();
            return true;
        }

        const auto error = errno;
        overwriteInPlace (target, old.getData(), old.getSize());
        errno = error;
        return false;
    }
}

namespace
{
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
    juce::String nameToFit (const juce::String& name, const juce::String& suffix)
    {
        constexpr size_t longestName = 255;
        auto bytes = name.toStdString();
        const auto suffixBytes = suffix.getNumBytesAsUTF8();

        if (bytes.size() + suffixBytes > longestName)
        {
            auto cut = longestName - juce::jmin (suffixBytes, longestName);

            while (cut > 0 && (static_cast<unsigned char> (bytes[cut]) & 0xc0) == 0x80)
                --cut;

            bytes.resize (cut);
        }

        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()) + suffix;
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

        if (obstacleAt (destination).isNotEmpty())
            return false;

        const auto temporary = writeDurablyBeside (destination, data, size);

        if (temporary.error != 0)
            return false;

        if (putInPlace (temporary.file, destination, data, size))
            return true;

        temporary.file.deleteFile();
        return false;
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
        // A name cut to fit can come back as the file's own (255 bytes ending in ".bak"), and a
        // copy onto itself "succeeds" without keeping anything.
        const auto backup = backupOf (file);
        return RegularFiles::isRegular (file) && backup != file && file.copyFileTo (backup);
    }

    bool update (const juce::File& target, const juce::String& rootName,
                 const std::function<void (juce::XmlElement&)>& change)
    {
        const auto destination = finalTargetOf (target);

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

            const auto error = errno;
            removeTemporaries (i);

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
