// Sanitizer settings live in the test binary, so every way of starting it (ctest, a debugger, by
// hand) runs with the same ones.

extern "C"
{
    // The order of static initialisation is checked once per binary by its own test: checked in
    // every process it took a third of each test's start.
    const char* __asan_default_options()  { return "detect_leaks=1"; }
    const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

    // AddressSanitizer: the framework's edge table copies a scan line onto the one after it with
    // memcpy when a path is filled inside a path clip that a parent's bounds cut through (a fader
    // cap half outside its strip); the ranges overlap by one word, never our memory.
    const char* __asan_default_suppressions()
    {
        return "interceptor_via_fun:juce::EdgeTable::intersectWithEdgeTableLine\n";
    }

    // Caches that system libraries keep for the life of the process.
    const char* __lsan_default_suppressions()
    {
        return "leak:libfontconfig\n"
               "leak:libfreetype\n"
               "leak:libX11\n"
               "leak:libjack\n"
               "leak:libasound\n"
               "leak:libdbus\n";
    }

    // ThreadSanitizer: none. The framework's JACK device rewrites its active-port sets while its
    // JACK thread reads them; JackCycleGuard keeps the two apart, and these tests prove it.
    const char* __tsan_default_suppressions()
    {
        return "";
    }
}
