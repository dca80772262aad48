#pragma once

#include "app/CustomAudioSettings.h"

#include <memory>

/** The small always-on-top "Audio Settings" window. Closing only hides it, so that it opens again
    as it was left. */
class AudioSettingsWindow : public juce::DocumentWindow
{
public:
    AudioSettingsWindow (juce::AudioDeviceManager& deviceManager, std::function<void()> playTestSound);
    ~AudioSettingsWindow() override;

    void closeButtonPressed() override    { setVisible (false); }

    CustomAudioSettings& getSettings() noexcept { return *settings; }

private:
    std::unique_ptr<CustomAudioSettings> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsWindow)
};
