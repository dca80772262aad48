#include "platform/AppFolders.h"

namespace
{
    const char* const programFolderName = "Zembrax";

    juce::File special (juce::File::SpecialLocationType type)
    {
        return juce::File::getSpecialLocation (type);
    }
}

namespace AppFolders
{
    juce::File appData()    { return special (juce::File::userApplicationDataDirectory).getChildFile (programFolderName); }
    juce::File documents()  { return special (juce::File::userDocumentsDirectory).getChildFile (programFolderName); }
    juce::File desktop()    { return special (juce::File::userDesktopDirectory); }
    juce::File music()      { return special (juce::File::userMusicDirectory); }
    juce::File presets()    { return appData().getChildFile ("Presets"); }
    juce::File sessions()   { return documents().getChildFile ("Sessions"); }
    juce::File recordings() { return documents().getChildFile ("Recordings"); }
}
