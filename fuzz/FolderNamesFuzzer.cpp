// Any bytes as the name of a file and the target of a link in a folder the performer opens: every
// listing, the framework's and the console's, holds only names that are strict UTF-8 and tells
// how many it left out; a link reads as one only when its target is such a name; a file held
// open and renamed to the bytes is found again only by a name the console can hold.
#include "platform/HeldFile.h"
#include "platform/OutsideText.h"
#include "platform/RegularFiles.h"
#include "platform/StrictSystemNames.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
    bool allStrict (const juce::Array<juce::File>& files)
    {
        for (const auto& file : files)
            if (! OutsideText::isStrict (file.getFileName()))
                return false;

        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("names-" + juce::String ((int) ::getpid()));
        f.createDirectory();
        return f;
    }();

    const auto base = folder.getFullPathName().toStdString() + "/";
    std::string name;

    for (size_t i = 0; i < size && name.size() < 250; ++i)
        if (data[i] != 0 && data[i] != '/')
            name += (char) data[i];

    // The framework's listings pass over names made of dots alone.
    if (name.find_first_not_of ('.') == std::string::npos || name == "link")
        return 0;

    const std::string target (reinterpret_cast<const char*> (data), juce::jmin (size, (size_t) 4000));
    const auto strictName = OutsideText::isStrictUtf8 (name.data(), name.size());
    const auto strictTarget = OutsideText::isStrictUtf8 (target.c_str(), std::strlen (target.c_str()));

    // A file held open, then given the name: found again only by a name the console can hold.
    const auto held = folder.getChildFile ("held");
    held.replaceWithText ("x");
    HeldFile holder (held);

    if (std::rename (held.getFullPathName().toRawUTF8(), (base + name).c_str()) != 0)
        return 0;

    if (holder.currentLocation() != (strictName ? juce::File (folder.getFullPathName() + "/" + OutsideText::fromBytes (name.data(), name.size())) : juce::File()))
        __builtin_trap();

    const auto hasLink = ! target.empty() && target[0] != 0 && ::symlink (target.c_str(), (base + "link").c_str()) == 0;

    const auto before = StrictSystemNames::namesLeftOutOnThisThread();
    juce::Array<juce::File> listed;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        listed.add (entry.getFile());

    const auto leftOut = StrictSystemNames::namesLeftOutOnThisThread() - before;

    if (! allStrict (listed) || (size_t) listed.size() + leftOut != (hasLink ? 2u : 1u) || leftOut != (strictName ? 0u : 1u))
        __builtin_trap();

    if (! allStrict (RegularFiles::findIn (folder, "*")) || ! allStrict (folder.findChildFiles (juce::File::findFiles, false)))
        __builtin_trap();

    if (hasLink)
    {
        const auto link = folder.getChildFile ("link");

        if (link.isSymbolicLink() != strictTarget || ! OutsideText::isStrict (link.getLinkedTarget().getFullPathName()))
            __builtin_trap();

        ::unlink ((base + "link").c_str());
    }

    ::unlink ((base + name).c_str());
    return 0;
}
