#include "support/X11ErrorTolerance.h"

#include <dlfcn.h>

void tolerateMissingWindowManager()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    // The framework loads Xlib itself at run time, so it is reached the same way here.
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
    auto setHandler = x11 != nullptr ? (SetHandler) dlsym (x11, "XSetErrorHandler") : nullptr;

    if (setHandler != nullptr)
        setHandler ([] (void*, void*) { return 0; });
}
