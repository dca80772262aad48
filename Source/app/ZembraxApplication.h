#pragma once

#include "MainWindow.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application object: the default look-and-feel and the main window. */
class ZembraxApplication final : public juce::JUCEApplication
{
public:
    ZembraxApplication();
    ~ZembraxApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<VavidAvizizaLookAndFeel> lookAndFeel;
};
