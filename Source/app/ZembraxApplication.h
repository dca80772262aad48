#pragma once

#include "MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application object: it owns the main window. The default look-and-feel is the console's,
    installed when the window builds it and cleared when it goes, so that the theme read at start-up
    lands in the look-and-feel everything draws with. */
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
};
