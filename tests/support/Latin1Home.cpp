/*
 * Makes a home folder whose name is not valid UTF-8 and points HOME and XDG_RUNTIME_DIR at fresh
 * folders.
 */
#include "support/Latin1Home.h"

#include "platform/OutsideText.h"
#include "support/TestEnvironment.h"

#include <sys/stat.h>

Latin1Home::Latin1Home()
{
    const auto parent = TestEnvironment::makeTempFolder ("home");
    // The lone byte 0xfc is not UTF-8, so the path stays a byte string.
    home = parent.getFullPathName().toStdString() + "/j\xfcrgen";
    ::mkdir (home.c_str(), 0700);

    runtime = TestEnvironment::makeTempFolder ("runtime");
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);

    environment.set ("HOME", home);
    environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString());
}

juce::String Latin1Home::shownHome() const
{
    return OutsideText::fromBytes (home.data(), home.size());
}
