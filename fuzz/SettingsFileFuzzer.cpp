// Any bytes as settings.xml: reading never crashes or hangs, and the next write loses nothing: a
// file that does not read as ours is kept byte for byte as settings.xml.bak, and the written file
// reads back with the key that was set and every key of ours that was there.
#include "persistence/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("settings-" + juce::String ((int) ::getpid()));
    const auto file = folder.getChildFile ("settings.xml");
    const auto backup = folder.getChildFile ("settings.xml.bak");
    folder.createDirectory();
    backup.deleteFile();

    // An empty file is still a file: juce::File would delete it instead of writing nothing.
    file.deleteFile();
    if (! file.create() || (size > 0 && ! file.appendData (data, size)))
        return 0;

    const auto before = SettingsFile::read (file);

    if (! SettingsFile::update (file, [] (juce::XmlElement& root) { root.setAttribute ("uiTheme", "Carbon"); }))
        __builtin_trap();

    if (before == nullptr)
    {
        juce::MemoryBlock kept;
        if (! backup.loadFileAsData (kept) || kept.getSize() != size || (size > 0 && std::memcmp (kept.getData(), data, size) != 0))
            __builtin_trap();
    }

    const auto after = SettingsFile::read (file);

    if (after == nullptr || after->getStringAttribute ("uiTheme") != "Carbon")
        __builtin_trap();

    if (before != nullptr)
        for (int i = 0; i < before->getNumAttributes(); ++i)
            if (before->getAttributeName (i) != "uiTheme" && ! after->hasAttribute (before->getAttributeName (i)))
                __builtin_trap();

    return 0;
}
