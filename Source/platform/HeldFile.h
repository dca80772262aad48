#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

/** A read descriptor kept open on a file that is being written. Whatever happens to the file's
    path meanwhile (its folder removed, renamed, its drive pulled), the descriptor still reaches
    every byte the file holds, so the file can be found where it went or copied somewhere safe. */
class HeldFile
{
public:
    /** Holds the file now at path; isHeld() is false when it cannot be opened for reading. */
    explicit HeldFile (const juce::File& path);
    ~HeldFile();

    bool isHeld() const noexcept   { return descriptor >= 0; }

    /** True while path names this very file (the same device and inode), not just any file. */
    bool isAt (const juce::File& path) const;

    enum class Whereabouts
    {
        atPath,         // path names this very file
        notAtPath,      // path names nothing or another file, or the file has no name left at all
        unknown         // path cannot be looked along now (no permission, a share that fails for a
                        // while), and the file still has a name: it may well be where it was
    };

    /** Tells a file that has gone from path from a path that only cannot be looked at. */
    Whereabouts whereabouts (const juce::File& path) const;

    /** False only when path surely names no file: nothing is there, or something else is. A path
        that cannot be looked along now may still name one. */
    static bool mayBeAFileAt (const juce::File& path);

    /** Where the file is now when it still has a name on disk (a renamed folder moves it), else
        an empty File (it was removed, and lives on only through the descriptors). */
    juce::File currentLocation() const;

    /** True when the file still has a name on disk that leads to it, but one whose bytes are not
        UTF-8 (its folder renamed in another encoding): it is there, and only cannot be named by a
        juce::File, so it is written on where it is rather than taken for removed. */
    bool hasNameThatCannotBeShown() const;

    /** The folder the file is in now, held open in turn, so that files can be made beside it by
        reach() whatever its name; nullptr when the file has no name left on disk. */
    std::unique_ptr<HeldFile> holdFolder() const;

    /** A path that reaches the held file or folder through its descriptor, wherever it went and
        whatever it is named, for as long as this object lives. */
    juce::File reach() const;

    /** Copies every byte of the file into a new file at target, which must not exist yet. False,
        with no partial copy left behind, when target cannot be created or written. */
    bool copyTo (const juce::File& target) const;

private:
    struct Descriptor { int value; };
    explicit HeldFile (Descriptor held) : descriptor (held.value) {}

    /** The bytes of the name the file has now, when that name leads back to this very file. */
    std::string nameOnDisk() const;

    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (HeldFile)
};
