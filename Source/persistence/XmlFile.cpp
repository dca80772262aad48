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
