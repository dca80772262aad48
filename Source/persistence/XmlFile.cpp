#include "persistence/XmlFile.h"

#include "persistence/XmlReader.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

    /** Creates the file anew with the bytes and makes sure they reached the disk. */
    bool writeDurably (const juce::File& file, const void* data, size_t size)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(),
                                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return false;

        const bool ok = writeAll (descriptor, static_cast<const char*> (data), size)
                         && ::fsync (descriptor) == 0;

        return (::close (descriptor) == 0) && ok;
    }
}

namespace XmlFile
{
    juce::String toText (const juce::XmlElement& root)
    {
        auto format = juce::XmlElement::TextFormat();
        format.newLineChars = "\r\n";
        format.lineWrapLength = 60;
        return root.toString (format);
    }

    bool replaceWithData (const juce::File& target, const void* data, size_t size)
    {
        if (target.isDirectory())
            return false;

        const auto temporary = target.getSiblingFile (target.getFileName() + ".tmp");

        // juce::File::moveFileTo deletes the target before renaming, which would open a window
        // in which neither file exists; rename(2) replaces it in one step.
        if (writeDurably (temporary, data, size)
             && std::rename (temporary.getFullPathName().toRawUTF8(),
                             target.getFullPathName().toRawUTF8()) == 0)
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

    bool update (const juce::File& target, const juce::String& rootName,
                 const std::function<void (juce::XmlElement&)>& change)
    {
        if (target.isDirectory() || ! target.getParentDirectory().createDirectory())
            return false;

        juce::XmlElement root (rootName);

        if (target.existsAsFile())
        {
            auto existing = XmlReader::parseFile (target);

            if (existing != nullptr && existing->getTagName() == rootName)
                root = *existing;
            else if (! target.copyFileTo (target.getSiblingFile (target.getFileName() + ".bak")))
                return false;   // never overwrite what we could neither read nor keep
        }

        change (root);
        return write (target, root);
    }
}
