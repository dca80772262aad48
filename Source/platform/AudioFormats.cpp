#include "platform/AudioFormats.h"

namespace AudioFormats
{
    void registerAll (juce::AudioFormatManager& manager)
    {
        manager.registerBasicFormats();
    }
}
