#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Bytes from outside the console (a radio server, a file's tags, a name from the file system or
    a device) become text only through here.

    The framework's UTF-8 constructors trust their input: they size the new string by decoding it
    and then copy it byte by byte up to the first zero byte. A malformed sequence that decodes to
    NUL (the overlong pair C0 80, a lone continuation byte, a lead byte cut short) makes the size
    too small and the copy writes the rest past the allocation; a lead byte at the very end makes
    later walks over the text step past its terminator. So nothing but strict UTF-8 may reach a
    `juce::String`. */
namespace OutsideText
{
    /** True when the bytes are UTF-8 by its strict rules: no overlong forms, no surrogates, nothing
        past U+10FFFF, no lone or missing continuation bytes and no zero byte. */
    bool isStrictUtf8 (const char* bytes, size_t size) noexcept;

    /** The bytes as text: UTF-8 when they are strict UTF-8, else Latin-1, where every byte is a
        character of its own. The text ends at the first zero byte. */
    juce::String fromBytes (const char* bytes, size_t size);

    /** Bytes in an encoding nobody named, as text up to the first zero byte: UTF-8 when they are
        strict UTF-8; else Windows-1252, the usual encoding of what is not UTF-8, when that reading
        gives no control character; else UTF-8 with each malformed sequence read as U+FFFD. */
    juce::String fromUnnamedEncoding (const char* bytes, size_t size);

    /** The text with its control characters (C0, DEL and C1) taken out; tabs and line ends
        become spaces, so that the words around them stay apart. */
    juce::String withoutControls (const juce::String& text);

    /** The bytes as Latin-1 text, every byte a character of its own, up to the first zero byte. */
    juce::String fromLatin1 (const char* bytes, size_t size);

    /** The same for zero-terminated bytes. */
    juce::String fromTerminated (const char* bytes);

    /** True when a string the framework made itself holds strict UTF-8. Its sized readers (a
        file dropped from the desktop, whose percent-escapes it decodes into raw bytes) copy
        whatever bytes they get; this reads them as bytes, without walking the text. */
    bool isStrict (const juce::String& text) noexcept;

    /** The strings of the list that are strict UTF-8, in order. */
    juce::StringArray strictOnly (const juce::StringArray& texts);
}
