#pragma once

/** Lets windows go on the desktop of a bare X server (Xvfb has no window manager). Some atoms the
    framework sets on new windows then do not exist; outside a standalone app the framework
    installs no X error handler, so Xlib's default one would end the test binary on the first
    such error. Called once by the test main. */
void tolerateMissingWindowManager();
