// Any bytes as the record of a stopped write in place, beside a file with two names and a
// temporary: reading the file never crashes, and leaves it as it was or as the temporary holds it.
#include "persistence/InPlaceWrite.h"
#include "persistence/XmlReader.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("zbx-record-fuzz-" + juce::String (::getpid()));
    const auto file = folder.getChildFile ("settings.xml");
    const auto otherName = folder.getChildFile ("other.xml");
    const auto temporary = folder.getChildFile ("settings.xml.AbCdEf.tmp");
    const juce::String old ("<ZembraxSettings v=\"old\"/>"), fresh ("<ZembraxSettings v=\"new\"/>");

    folder.deleteRecursively();
    folder.createDirectory();
    file.replaceWithText (old);
    ::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8());
    temporary.replaceWithText (fresh);
    InPlaceWrite::recordOf (file).replaceWithData (data, size);

    XmlReader::parseFile (file);

    const auto now = file.loadFileAsString();

    if ((now != old && now != fresh) || otherName.loadFileAsString() != now)
        __builtin_trap();

    return 0;
}
