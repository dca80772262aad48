/*
 * Runs openbox under a watching shell and drives windows through command-line tools. The
 * constructor starts the shell and pumps messages until the root window carries a manager's mark
 * or the shell has ended, and the destructor undoes this. Requests to the manager turn the native
 * handle into a window id for wmctrl, while state and geometry are parsed from what xprop and
 * xwininfo print. Keyboard and mouse input goes through xdotool without a window id, so focus and
 * pointer position decide where it lands.
 */
#include "WindowManager.h"

#include "MessageThreadTest.h"

#include <unistd.h>

WindowManager::WindowManager()
{
    // Leaving here keeps `running` false and the watcher unstarted, so the destructor has nothing
    // to stop.
    if (! isInstalled())
        return;

    // The shell stops the manager once the test process or the manager itself has gone.
    const auto script = "openbox --sm-disable & manager=$!; "
                        "while kill -0 " + juce::String ((int) getpid()) + " 2>/dev/null && kill -0 $manager 2>/dev/null; "
                        "do sleep 0.2; done; kill $manager 2>/dev/null; wait";

    if (! watcher.start (juce::StringArray { "sh", "-c", script }, 0))
        return;

    // The wait also ends with the shell, so a manager that fails to start does not hold it up. The
    // second look at the shell keeps `running` false in that case, whatever mark the root window
    // carries.
    running = pumpMessagesUntil ([this] { return managesTheScreen() || ! watcher.isRunning(); })
              && watcher.isRunning();
}

WindowManager::~WindowManager()
{
    if (watcher.isRunning())
    {
        // Once openbox has gone, the shell's loop notices at its next 0.2 second check and ends by
        // itself, which the wait below gives it time to do.
        run ({ "openbox", "--exit" });
        watcher.waitForProcessToFinish (10000);
    }

    if (watcher.isRunning())
        watcher.kill();
}

bool WindowManager::isInstalled()
{
    return juce::File ("/usr/bin/openbox").existsAsFile() && juce::File ("/usr/bin/wmctrl").existsAsFile()
           && juce::File ("/usr/bin/xprop").existsAsFile() && juce::File ("/usr/bin/xwininfo").existsAsFile()
           && juce::File ("/usr/bin/xdotool").existsAsFile();
}

// Two lookups must agree: if the root names window 0x400003, that window's own property must name
// 0x400003 too.
bool WindowManager::managesTheScreen()
{
    // A manager that has gone can leave the root's mark behind: its window must still name itself.
    const auto markOf = [] (const juce::StringArray& where) {
        auto command = juce::StringArray { "xprop" };
        command.addArray (where);
        command.add ("_NET_SUPPORTING_WM_CHECK");
        // A line ending in "window id # 0x400003" yields "0x400003". Without the property the
        // marker text is absent and the result is empty, which counts as no manager.
        return run (command).fromFirstOccurrenceOf ("window id # ", false, false).trim();
    };

    const auto check = markOf ({ "-root" });
    return check.isNotEmpty() && markOf ({ "-id", check }) == check;
}

// Returns what the command printed, or an empty string if it could not start, and does not look at
// the exit code. Callers must therefore read empty text as "no answer".
juce::String WindowManager::run (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    // Reading comes before waiting, because a child that fills the output pipe blocks until
    // someone empties it.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output;
}

// The tools take ids as hexadecimal text: the handle 4194307 becomes "0x400003".
juce::String WindowManager::idOf (void* nativeWindow)
{
    return "0x" + juce::String::toHexString ((juce::pointer_sized_int) nativeWindow);
}

bool WindowManager::maximise (void* nativeWindow)
{
    juce::ChildProcess process;
    // With -i, wmctrl takes the argument as a window id instead of searching the titles. Both
    // directions go in one request, and true means that wmctrl exited with 0, so the window's new
    // size may still be on its way.
    return process.start (juce::StringArray { "wmctrl", "-i", "-r", idOf (nativeWindow), "-b",
                                              "add,maximized_vert,maximized_horz" })
           && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool WindowManager::unmaximise (void* nativeWindow)
{
    juce::ChildProcess process;
    return process.start (juce::StringArray { "wmctrl", "-i", "-r", idOf (nativeWindow), "-b",
                                              "remove,maximized_vert,maximized_horz" })
           && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool WindowManager::close (void* nativeWindow)
{
    juce::ChildProcess process;
    // The window handles the close request itself, so it can still exist when this returns true.
    return process.start (juce::StringArray { "wmctrl", "-i", "-c", idOf (nativeWindow) })
           && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool WindowManager::isMaximised (void* nativeWindow)
{
    const auto state = run ({ "xprop", "-id", idOf (nativeWindow), "_NET_WM_STATE" });
    // A window maximised in one direction only does not count, and neither does one whose state
    // could not be read.
    return state.contains ("_NET_WM_STATE_MAXIMIZED_VERT") && state.contains ("_NET_WM_STATE_MAXIMIZED_HORZ");
}

juce::Rectangle<int> WindowManager::screenArea (void* nativeWindow)
{
    const auto info = juce::StringArray::fromLines (run ({ "xwininfo", "-id", idOf (nativeWindow) }));
    // Lines are trimmed before matching because xwininfo indents them: "  Width: 640" gives 640
    // for "Width". A missing line gives -1, so a window that could not be queried has a width and
    // height of -1.
    const auto valueOf = [&info] (const char* key)
    {
        for (const auto& line : info)
            if (line.trim().startsWith (key))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        return -1;
    };

    return { valueOf ("Absolute upper-left X"), valueOf ("Absolute upper-left Y"), valueOf ("Width"),
             valueOf ("Height") };
}

bool WindowManager::typeOnKeyboard (const juce::String& text)
{
    juce::ChildProcess typing, enter;
    // The "--" lets text that begins with a dash be typed instead of read as an option. At 15 ms a
    // key, about 4000 characters fill the 60 second limit, and Return is pressed only after the
    // typing has succeeded.
    return typing.start (juce::StringArray { "xdotool", "type", "--delay", "15", "--", text })
           && typing.waitForProcessToFinish (60000) && typing.getExitCode() == 0
           && enter.start (juce::StringArray { "xdotool", "key", "Return" })
           && enter.waitForProcessToFinish (10000) && enter.getExitCode() == 0;
}

namespace
{
    bool xdotoolKey (const char* action, const juce::String& keys)
    {
        juce::ChildProcess process;
        return process.start (juce::StringArray { "xdotool", action, keys })
               && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
    }
}

// Keys held here stay down on the server after xdotool has exited, so each hold needs a release of
// the same keys.
bool WindowManager::holdKeys (const juce::String& keys)    { return xdotoolKey ("keydown", keys); }
bool WindowManager::releaseKeys (const juce::String& keys) { return xdotoolKey ("keyup", keys); }
bool WindowManager::tapKeys (const juce::String& keys)     { return xdotoolKey ("key", keys); }

bool WindowManager::click (juce::Point<int> onScreen)
{
    // Waiting for the mouse to move where it already is would wait for ever.
    if (juce::Desktop::getMousePosition() == onScreen)
        return clickWhereTheMouseIs();

    juce::ChildProcess process;
    // Move and click share one xdotool call, and --sync holds the click back until the pointer has
    // moved.
    return process.start (juce::StringArray { "xdotool", "mousemove", "--sync", juce::String (onScreen.x),
                                              juce::String (onScreen.y), "click", "1" })
           && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool WindowManager::moveMouse (juce::Point<int> onScreen)
{
    // The same guard as in click(): with no movement to wait for, the mouse is already in place.
    if (juce::Desktop::getMousePosition() == onScreen)
        return true;

    juce::ChildProcess process;
    return process.start (juce::StringArray { "xdotool", "mousemove", "--sync", juce::String (onScreen.x),
                                              juce::String (onScreen.y) })
           && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool WindowManager::clickWhereTheMouseIs()
{
    juce::ChildProcess process;
    return process.start (juce::StringArray { "xdotool", "click", "1" })
           && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

juce::Image WindowManager::grabScreen()
{
    const auto file = juce::File::createTempFile (".png");
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", ":0");
    juce::ChildProcess process;

    if (! process.start (juce::StringArray { "ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-i", display,
                                             "-frames:v", "1", file.getFullPathName() }, 0)
        || ! process.waitForProcessToFinish (30000))
        return {};

    // A missing or unreadable file gives a null image, so callers check the image for any failure,
    // including an ffmpeg that did not start.
    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}
