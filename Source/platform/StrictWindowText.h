#pragma once

#include <cstddef>
#include <string>

/** Text that another program hands the console through the X server: what it pastes from the
    clipboard and the files or text dragged onto one of its windows. The framework reads both from
    a window property and takes its bytes for UTF-8 as they are, so a pasted overlong NUL or a
    sequence cut short makes a text editor's walks read and write past the text. It reads every
    property through XGetWindowProperty, which it looks up with dlsym; the console's dlsym (see
    StrictSystemNames) hands it readerInPlaceOf() instead, and that reader gives every text it
    reads as strict UTF-8:

    - a property typed STRING is Latin-1 by the X conventions, and is handed on as the same text in
      UTF-8, typed UTF8_STRING;
    - any other text that is not strict UTF-8 is read as Latin-1, one character for each byte;
    - a list of dragged files keeps only the lines that name a file in strict UTF-8, as the bytes
      stand and once the framework has rewritten them as it does (every "file://" taken out,
      wherever it stands) and decoded their %-escapes: the others name nothing a folder lists.
      The framework takes the answer to its request for a list of files for one, whatever type
      the other program gives it; so it is judged as one too, by the request that the console's
      XConvertSelection (handed out by dlsym as requestInPlaceOf()) noted.

    A text property is handed over whole, however little of it was asked for, since a part of it
    may end inside a character. */
namespace StrictWindowText
{
    /** The reader to hand a caller of dlsym in place of XGetWindowProperty, found at `real` in
        `library`. */
    void* readerInPlaceOf (void* library, void* real) noexcept;

    /** The call to hand a caller of dlsym in place of XConvertSelection, found at `real` in
        `library`: it notes which properties were asked to receive a list of files. */
    void* requestInPlaceOf (void* library, void* real) noexcept;

    /** What a property of that type holding those bytes is handed on as; `askedForFiles` when it
        answers a request for a list of files. */
    std::string strictText (const char* bytes, size_t size, const std::string& type, bool askedForFiles = false);
}
