#include "persistence/PresetListing.h"

#include "platform/AppFolders.h"
#include "platform/RegularFiles.h"

juce::StringArray listPresetFiles (const juce::String& extensionWithoutDot)
{
    juce::StringArray paths;
    const auto folder = AppFolders::presets();

    if (! folder.createDirectory() || extensionWithoutDot.isEmpty())
        return paths;

    // A FIFO or device given a preset's name would be listed as a preset that can never load.
    for (const auto& file : RegularFiles::findIn (folder, "*." + extensionWithoutDot))
        paths.add (file.getFullPathName());

    paths.sort (false);
    return paths;
}
