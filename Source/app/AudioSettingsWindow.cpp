/*
 * Builds a fixed-size window around the settings panel and shows it at once.
 */
#include "app/AudioSettingsWindow.h"

#include "lookandfeel/ThemePalette.h"

AudioSettingsWindow::AudioSettingsWindow (juce::AudioDeviceManager& deviceManager, std::function<void()> playTestSound)
    : juce::DocumentWindow ("Audio Settings", ThemePalette::bg, juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (false);
    setTitleBarTextCentred (true);
    setResizable (false, false);

    settings = std::make_unique<CustomAudioSettings> (deviceManager, std::move (playTestSound));
    setContentNonOwned (settings.get(), true);

    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    setAlwaysOnTop (true);
}

AudioSettingsWindow::~AudioSettingsWindow()
{
    // The window only borrows the panel, so it lets go of it before the unique_ptr deletes it.
    clearContentComponent();
}
