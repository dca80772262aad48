#pragma once

#include <cstddef>
#include <string>

/** The framework turns names it gets from the C library (a folder's entries, a link's target, a
    sound card's hints, JACK's port names, the environment, the working folder, the user's entry)
    into text with its own UTF-8 reader, which trusts its input: a name that is not strict UTF-8
    writes past the string it makes, or leaves bytes that a later walk steps past the end of. Its
    calls cannot be given our reader, so the program is linked with the calls themselves wrapped
    (see CMakeLists.txt: -Wl,--wrap=...): a name that is not strict UTF-8 never reaches the
    framework, nor our own code.

    - readdir passes over such entries: a folder lists as if they were not there (a juce::File
      cannot name them anyway).
    - readlink fails with EILSEQ for such a target: the link reads as one that cannot be followed.
    - a sound card's name hint is given as Latin-1, one character for each byte.
    - jack_get_ports, which the framework looks up with dlsym, leaves such ports out of its list.
    - XGetWindowProperty, looked up the same way, gives text from other programs as strict UTF-8,
      and XConvertSelection notes what that text was asked for as (see StrictWindowText).
    - getenv reads such a value as unset (the home and temporary folders come from it).
    - getcwd fails for such a working folder, as for one that was removed.
    - getpwuid gives such a name or home folder as empty. */
namespace StrictSystemNames
{
    /** How many entries readdir has passed over on this thread since it started: the difference
        across a listing tells how many names it left out. */
    size_t namesLeftOutOnThisThread() noexcept;

    /** Moves the names that are strict UTF-8 to the front of a list ending in nullptr, keeping their
        order, and ends the list after them. The pointers left out still belong to the list's owner.
        Returns how many were left out. */
    size_t keepStrictNames (const char** names) noexcept;

    /** The bytes of the environment's value for the name when getenv reads it as unset for not
        being strict UTF-8; empty when it is unset, or reads as it stands. */
    std::string valueLeftOutOfEnvironment (const char* name);

    /** The bytes of the home folder in the user's entry when getpwuid gives it as empty for not
        being strict UTF-8; empty otherwise. */
    std::string homeLeftOutOfUserEntry (unsigned int user);
}
