#pragma once

/** The X server's own keyboard auto-repeat, switched on for the test's display at a quick rate
    while the object lives, and put back as it was after. A key held down through the server (as
    WindowManager::holdKeys does) is then repeated by the server itself, as a keyboard's is. */
class ServerAutoRepeat
{
public:
    ServerAutoRepeat (int delayMs = 120, int intervalMs = 25);
    ~ServerAutoRepeat();

    ServerAutoRepeat (const ServerAutoRepeat&) = delete;
    ServerAutoRepeat& operator= (const ServerAutoRepeat&) = delete;

    /** Whether the server repeats keys at the rate asked. */
    bool isOn() const noexcept { return on; }

private:
    bool on = false, wasOn = false;
    unsigned int oldDelay = 0, oldInterval = 0;
};
