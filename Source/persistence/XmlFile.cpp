#include "persistence/XmlFile.h"

#include "persistence/XmlReader.h"
#include "platform/RegularFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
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

    /** Creates the file anew with the bytes and makes sure they reached the disk; 0, or the
        system's error number. Whatever had the name is unlinked first and the file is created
        exclusively, so a FIFO or a link left under the temporary name is never written through. */
    int writeDurably (const juce::File& file, const void* data, size_t size)
    {
        const auto* path = file.getFullPathName().toRawUTF8();
        ::unlink (path);

        const auto descriptor = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return errno;

        auto error = 0;

        if (! writeAll (descriptor, static_cast<const char*> (data), size) || ::fsync (descriptor) != 0)
            error = errno;

        if (::close (descriptor) != 0 && error == 0)
            error = errno;

        if (error != 0)
            ::unlink (path);

        return error;
    }

    juce::File temporaryFor (const juce::File& target)
    {
        return target.getSiblingFile (target.getFileName() + ".tmp");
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
            case EEXIST:
            case EISDIR:   return "a folder is in the way of its temporary file";
            default:       break;
        }

        return juce::String (std::strerror (error)).toLowerCase();
    }

    /** Why the target cannot be replaced by a file, or nothing when it can. */
    juce::String obstacleAt (const juce::File& target)
    {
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
        if (obstacleAt (target).isNotEmpty())
            return false;

        const auto temporary = temporaryFor (target);

        if (writeDurably (temporary, data, size) != 0)
            return false;

        if (renameOver (temporary, target))
            return true;

        temporary.deleteFile();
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

    bool keepAsBackup (const juce::File& file)
    {
        return RegularFiles::isRegular (file) && file.copyFileTo (file.getSiblingFile (file.getFileName() + ".bak"));
    }

    bool update (const juce::File& target, const juce::String& rootName,
                 const std::function<void (juce::XmlElement&)>& change)
    {
        if (obstacleAt (target).isNotEmpty() || ! target.getParentDirectory().createDirectory())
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

        for (const auto& file : files)
            if (const auto obstacle = obstacleAt (file.target); obstacle.isNotEmpty())
                return failed (file.target, obstacle);

        // Only the temporaries written here are removed: anything else under their names stays.
        const auto removeTemporaries = [&files] (size_t from, size_t to)
        {
            for (auto i = from; i < to; ++i)
                temporaryFor (files[i].target).deleteFile();
        };

        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto& file = files[i];

            if (! file.target.getParentDirectory().createDirectory())
            {
                removeTemporaries (0, i);
                return failed (file.target, "the folder could not be made");
            }

            const auto* utf8 = file.text.toRawUTF8();

            if (const auto error = writeDurably (temporaryFor (file.target), utf8, file.text.getNumBytesAsUTF8()); error != 0)
            {
                removeTemporaries (0, i);
                return failed (file.target, describeWriteError (error));
            }
        }

        // Every file is complete on the disk; a rename that fails now is put right by giving the
        // files renamed before it their old contents back. The last one needs no copy.
        std::vector<std::optional<juce::MemoryBlock>> previous (files.size());

        for (size_t i = 0; i + 1 < files.size(); ++i)
        {
            if (! files[i].target.exists())
                continue;

            juce::MemoryBlock bytes;

            if (RegularFiles::readWhole (files[i].target, XmlReader::maximumFileBytes, bytes) != RegularFiles::ReadFailure::none)
            {
                removeTemporaries (0, files.size());
                return failed (files[i].target, "its old copy could not be kept while it was replaced");
            }

            previous[i] = std::move (bytes);
        }

        for (size_t i = 0; i < files.size(); ++i)
        {
            if (renameOver (temporaryFor (files[i].target), files[i].target))
                continue;

            const auto error = errno;
            removeTemporaries (i, files.size());

            for (size_t done = 0; done < i; ++done)
            {
                if (previous[done].has_value())
                    replaceWithData (files[done].target, previous[done]->getData(), previous[done]->getSize());
                else
                    files[done].target.deleteFile();
            }

            return failed (files[i].target, describeWriteError (error));
        }

        return { true, {}, {} };
    }
}
