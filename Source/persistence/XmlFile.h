#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** The one road by which the program writes a user's file. A write goes to a temporary file
    beside the target, "<name>.XXXXXX.tmp" under a name made unique at that moment (so it is never
    a user's file), is flushed to the disk and is then renamed over the target in one step: a crash
    or a full disk leaves either the old file or the new one, never half of one. A target that is a
    symbolic link is written through: the file at the end of its links is replaced, beside itself,
    and the link stays; a link whose file is gone creates that file. A file with other names (hard
    links) is written in place once its temporary is complete, so that all its names keep it; a
    write in place stopped halfway is finished from the temporary at the next read of the file
    (InPlaceWrite), so that it too reads as the old file or the new one. A name too long to take
    the temporary's suffix is cut for the temporary alone. */
namespace XmlFile
{
    /** The text of a root as the program writes its XML files: UTF-8, line wrap 60, "\r\n".
        Characters that XML cannot hold (control characters other than tab and line ends) are
        written as U+FFFD, so that every file written reads back. */
    juce::String toText (const juce::XmlElement& root);

    /** Writes the text through a temporary file beside the target. False, with the old file
        untouched and no temporary left behind, when any step fails. */
    bool replaceWithText (const juce::File& target, const juce::String& text);

    /** The same for the bytes of a text that is already encoded. */
    bool replaceWithData (const juce::File& target, const void* data, size_t size);

    /** Writes the root as toText makes it. */
    bool write (const juce::File& target, const juce::XmlElement& root);

    /** The name with the suffix appended. Where both would pass the 255 bytes a folder entry
        holds, the name is cut at a character's start and "~" with eight hex digits of the whole
        name's fingerprint comes before the suffix, so that a long name that loads also saves and
        two long names alike up to the cut still get names of their own. */
    juce::String nameToFit (const juce::String& name, const juce::String& suffix);

    /** Where a write to the path lands: the file at the end of its chain of links, so that a
        settings file linked from a dotfiles folder is updated there and stays a link. A link
        whose file is gone names the file to create; a loop of links is left as it is, and the
        write then fails on it. */
    juce::File finalTargetOf (const juce::File& target);

    /** A 64-bit fingerprint of the bytes (FNV-1a), the same in every version of the program. */
    juce::uint64 fingerprintOf (const void* data, size_t size);

    /** "<name>.bak" beside the file, the name cut to fit as nameToFit cuts. */
    juce::File backupOf (const juce::File& file);

    /** Copies a regular file to "<name>.bak" beside it, through a temporary, replacing an older
        copy. False when it is not a regular file, the copy failed, or what has the backup's name
        cannot be an older copy (a folder, a link, a file with other names): that is the user's,
        and is left alone. */
    bool keepAsBackup (const juce::File& file);

    /** Reads the file, lets `change` set its own keys on the root and writes it back: everything
        else in the file is kept. A file that cannot be parsed, or whose root is not exactly
        `rootName`, is first kept as "<name>.bak" and a fresh root is used; if the copy fails,
        nothing is written. False when nothing could be written. */
    bool update (const juce::File& target, const juce::String& rootName,
                 const std::function<void (juce::XmlElement&)>& change);

    /** One file of a set that must change together. */
    struct Replacement
    {
        juce::File target;
        juce::String text;
    };

    /** What became of a set: on failure, the file that could not be written and why, in words
        that follow "could not be written because". */
    struct Outcome
    {
        bool written = false;
        juce::File failedFile;
        juce::String reason;
    };

    /** Writes every text to a temporary sibling of its target, and only when all of them are
        complete renames them over their targets in the order given, so that a set such as a
        session and its mappings file is never left half old and half new. When any step fails,
        every target keeps what it held before and no temporary is left. The files before the
        last are copied while they are replaced, so put the largest last. */
    Outcome replaceTogether (const std::vector<Replacement>& files);
}
