#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A real window manager (openbox) on the test's display while the object lives. Windows get its
    frame, and its maximise and close reach them the way a performer's title bar sends them: as
    requests to the manager, which then moves, resizes or asks the window itself.

    A watcher stops the manager when the test process ends, however it ends, so a crashed test
    cannot leave it running under the tests that use the display next. */
class WindowManager
{
public:
    /** Starts the manager and waits until it manages the screen; isRunning() tells whether it did. */
    WindowManager();
    ~WindowManager();

    static bool isInstalled();
    bool isRunning() const { return running; }

    /** Asks the manager to maximise the window, or to let it go, as its title bar's maximise
        button does. */
    bool maximise (void* nativeWindow);
    bool unmaximise (void* nativeWindow);

    /** Asks the manager to close the window, as its title bar's close button does. */
    bool close (void* nativeWindow);

    /** Whether the manager holds the window maximised, from the window's own state property. */
    bool isMaximised (void* nativeWindow);

    /** The window's inner area on the screen as the X server has it. */
    juce::Rectangle<int> screenArea (void* nativeWindow);

    /** Types the text and presses Return on the keyboard, as a performer does: the keys go to
        whichever window has the keyboard focus that the manager gave. */
    static bool typeOnKeyboard (const juce::String& text);

    /** Presses the keys ("ctrl+shift+c") on the keyboard and keeps them down, or lets them go, as
        a performer's hand does: the server repeats keys held down, and sends them to whichever
        window has the keyboard focus. */
    static bool holdKeys (const juce::String& keys);
    static bool releaseKeys (const juce::String& keys);
    /** Presses the keys and lets them go at once. */
    static bool tapKeys (const juce::String& keys);

    /** Moves the mouse to the point of the screen and clicks its left button there, as a
        performer does: the click goes to whichever window the server finds under the mouse. */
    static bool click (juce::Point<int> onScreen);
    /** Moves the mouse to the point of the screen, and returns once the server has it there. */
    static bool moveMouse (juce::Point<int> onScreen);
    /** Clicks the left button wherever the mouse is. */
    static bool clickWhereTheMouseIs();

    /** The whole screen as the X server shows it, manager's frames included, without the mouse pointer. */
    static juce::Image grabScreen();

private:
    static juce::String run (const juce::StringArray& command);
    static juce::String idOf (void* nativeWindow);
    bool managesTheScreen();

    juce::ChildProcess watcher;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (WindowManager)
};
