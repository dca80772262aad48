#include "persistence/PresetListing.h"

#include "platform/AppFolders.h"

juce::StringArray listPresetFiles (const juce::String& extensionWithoutDot)
{
    juce::StringArray paths;
    const auto folder = AppFolders::presets();

    if (! folder.createDirectory() || extensionWithoutDot.isEmpty())
        return paths;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*." + extensionWithoutDot))
        paths.add (file.getFullPathName());

    paths.sort (false);
    return paths;
}
