#pragma once

#include "engine/AudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** What the main window needs of the console until the console itself is built: the engine, the
    compact-mode callback and the quit confirmation. It draws an empty console. */
class ConsoleStandIn final : public juce::Component
{
public:
    ConsoleStandIn();
    ~ConsoleStandIn() override;

    /** Called whenever the console enters or leaves compact player mode. */
    std::function<void (bool compact)> onCompactModeChanged;

    void setCompactPlayerMode (bool compact);
    bool isCompactPlayerMode() const noexcept { return compactPlayerMode; }

    /** There is no compact player yet, so no rows or playlist lengthen the compact window. */
    bool hasCompactPlayer() const noexcept { return false; }
    bool compactShowsCrossoverAndPads() const noexcept { return false; }
    bool compactShowsPlaylist() const noexcept { return false; }

    /** Without the quit question (and its offer to save) the program may quit at once. */
    void confirmQuit (std::function<void()> quitNow);

    void paint (juce::Graphics& g) override;

    std::unique_ptr<AudioEngine> engine;

private:
    bool compactPlayerMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleStandIn)
};
