#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The one reader for every XML file the program reads. It is built on expat, which is small and
    hardened against hostile input, and yields the same juce::XmlElement tree the rest of the code
    uses. A document that is not well-formed gives null and, when asked, a one-line reason.

    Text that holds anything but whitespace becomes a text element, as the program's own files
    expect; entities and character references are decoded; comments and processing instructions
    are dropped. Document type declarations are refused: none of our files has one, and they are
    the door to entity expansion attacks. Depth and size are bounded so that a crafted file can
    neither exhaust the stack nor the memory. */
namespace XmlReader
{
    /** Documents deeper than this are refused (the program's own files are at most 4 deep). */
    inline constexpr int maximumDepth = 256;

    /** Documents larger than this are refused unparsed, whatever their kind. */
    inline constexpr juce::int64 maximumFileBytes = 64 * 1024 * 1024;

    /** The most each kind of file is read of: settings, pads, presets and mappings hold a few
        kilobytes, sessions and playlists a row per track. Anything larger was not written by us. */
    inline constexpr juce::int64 maximumSettingsBytes = 4 * 1024 * 1024;
    inline constexpr juce::int64 maximumDocumentBytes = 32 * 1024 * 1024;

    std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size,
                                                  juce::String* error = nullptr);

    /** The text is taken as UTF-8 whatever its declaration says. */
    std::unique_ptr<juce::XmlElement> parseText (const juce::String& text,
                                                 juce::String* error = nullptr);

    /** Null for a missing, unreadable or malformed file, one larger than maximumBytes, and for
        anything that is not a regular file (a FIFO, a device, a folder), which is never read.
        A write in place of the file that was stopped halfway is finished before it is read
        (InPlaceWrite::finishInterrupted). */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maximumBytes,
                                                 juce::String* error = nullptr);

    /** The same, bounded as a session or playlist is. */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String* error = nullptr);
}
