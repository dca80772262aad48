#pragma once

#include "MainComponent.h"
#include "WelcomeScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

/** The one top-level window: the welcome screen over an empty backdrop until the mode choice, then
    the console, full size or compact. */
class MainWindow final : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& name);
    ~MainWindow() override;

    struct Size
    {
        int width = 0, height = 0;
        bool operator== (const Size& other) const noexcept { return width == other.width && height == other.height; }
    };

    /** The full-mode size (also its minimum) for the main display's user area, or for no display. */
    static Size defaultSizeFor (std::optional<juce::Rectangle<int>> mainUserArea);
    /** The compact window's height for what the compact player shows. */
    static int compactHeightFor (bool hasCompactPlayer, bool showsCrossoverAndPads, bool showsPlaylist);

    static constexpr int compactWidth = 470, compactHeight = 278;
    static constexpr int maximumWidth = 3840, maximumHeight = 2160;
    static constexpr int fadeInMs = 800, fadeOutMs = 600, welcomeLifetimeAfterChoiceMs = 650;

    void handleModeChoice (bool compact);
    void setCompactMode (bool compact);
    void requestClose();

    void closeButtonPressed() override;
    void userTriedToCloseWindow() override;
    void focusGained (FocusChangeType cause) override;
    void moved() override;
    void resized() override;

    /** How a close request ends the program; tests replace it. */
    std::function<void()> quitApplication;

    std::unique_ptr<MainComponent> mainComponent;
    std::unique_ptr<WelcomeScreen> welcomeScreen;
    std::unique_ptr<juce::Component> backdrop;
    int defaultWidth = 1280, defaultHeight = 720;
    juce::Rectangle<int> savedBounds;
    bool savedMaximised = false;   ///< the full window was maximised when compact mode began
    /** Where the full window last stood neither maximised nor compact: where letting go of a
        maximised window leads, also when it was maximised anew on the way back from compact mode. */
    juce::Rectangle<int> plainBounds;
    juce::String savedTitle;

    /** Whether the window fills its display's user area (with its frame, when it has one):
        maximised by the framework, or by a window manager that the framework does not hear of. */
    bool isMaximised() const;
    /** The bounds of a top-level window moved, and shrunk if need be, so that the whole window,
        the peer's frame included, lies in the user area of the display it is mostly on. */
    static juce::Rectangle<int> keptOnScreen (juce::Rectangle<int> bounds, const juce::ComponentPeer* peer);

    /** Keeps the window on top of others or not, with its inner area at the bounds given, under
        a window manager as without one. */
    void keepOnTopAt (bool onTop, juce::Rectangle<int> bounds);

    /** Maximises the window through the desktop's window manager once it has taken the window on
        (the way back from compact mode gives a new native window); without a manager, through the
        framework. */
    void maximiseWhenManaged();

private:
    /** Waits for the window manager to take on a new native window before asking it anything. */
    class PendingMaximise : public juce::Timer
    {
    public:
        explicit PendingMaximise (MainWindow& owner) : window (owner) {}
        void timerCallback() override;

        static constexpr int intervalMs = 20, maximumTries = 250;
        int tries = 0;
        bool requested = false;   ///< asked of the manager: only its answer is awaited

    private:
        MainWindow& window;
    };

    /** Gives the framework the window's own position once the manager has placed a new native
        window by its frame. */
    class PendingPlacement : public juce::Timer
    {
    public:
        explicit PendingPlacement (MainWindow& owner) : window (owner) {}
        void start (juce::Point<int> asked, juce::Point<int> wanted);
        void timerCallback() override;

        static constexpr int intervalMs = 20, maximumTries = 250;

    private:
        MainWindow& window;
        juce::Point<int> framePosition, innerPosition;
        int tries = 0;
    };

    void setLimits (int minimumWidth, int minimumHeight);
    int currentCompactHeight() const;
    void removeWelcomeScreen();
    juce::Rectangle<int> withFrame (juce::Rectangle<int> bounds) const;
    juce::Rectangle<int> plainBoundsOnItsDisplay() const;
    void rememberPlainBounds();

    PendingMaximise pendingMaximise { *this };
    PendingPlacement pendingPlacement { *this };
    bool placingTheWindow = false;   ///< bounds set on the way to where the window goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
