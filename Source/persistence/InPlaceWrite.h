#pragma once

#include <juce_core/juce_core.h>

/** The write in place of a file with other names (hard links), which a rename would split from
    them, made as safe against a kill or a power cut as a rename is.

    The new bytes are first complete on the disk in a temporary beside the file. Then a small
    record, "<name>.saving" beside it, is made: it names the file (by its device and inode), the
    temporary, and the new bytes' length and checksum. Only then is the file written in place;
    once that is on the disk the record goes, then the temporary. A write stopped anywhere between
    leaves the record, and the next read of the file (XmlReader::parseFile) first finishes it from
    the temporary, so that every read gives the old bytes or the new ones.

    A file under the record's name that is not such a record is a user's: it is never opened for
    writing or removed, and a write in place that would need its name fails. */
namespace InPlaceWrite
{
    /** "<name>.saving" beside the file, cut to fit a folder entry as XmlFile::nameToFit cuts. */
    juce::File recordOf (const juce::File& file);

    /** Writes the bytes over the file in place, its finished temporary (holding the same bytes)
        beside it serving as the copy a stopped write is finished from; removes the temporary when
        done. False, with errno set and the file's old bytes written back, when it failed. */
    bool write (const juce::File& file, const juce::File& temporary, const void* data, size_t size);

    /** Finishes a write in place that was stopped before its end, when the file has a record of
        one: the temporary's bytes are written over the file and record and temporary go. A record
        that no longer fits the file (the file was replaced since, or the record was cut short
        before the write began) is removed with its temporary, and the file left as it is. Does
        nothing when there is no record, which is one look at the folder. */
    void finishInterrupted (const juce::File& file);
}
