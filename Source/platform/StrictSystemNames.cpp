#include "platform/StrictSystemNames.h"

#include "platform/JackCycleGuard.h"
#include "platform/OutsideText.h"
#include "platform/StrictWindowText.h"
#include "platform/XEventQueueWatch.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

extern "C"
{
    struct dirent* __real_readdir (DIR*);
    ssize_t __real_readlink (const char*, char*, size_t);
    char* __real_snd_device_name_get_hint (const void*, const char*);
    void* __real_dlsym (void*, const char*);
    char* __real_getenv (const char*);
    char* __real_getcwd (char*, size_t);
    struct passwd* __real_getpwuid (uid_t);

    struct dirent* __wrap_readdir (DIR*);
    ssize_t __wrap_readlink (const char*, char*, size_t);
    char* __wrap_snd_device_name_get_hint (const void*, const char*);
    void* __wrap_dlsym (void*, const char*);
    char* __wrap_getenv (const char*);
    char* __wrap_getcwd (char*, size_t);
    struct passwd* __wrap_getpwuid (uid_t);
}

namespace
{
    // The sanitizers' runtime calls getenv, getcwd and dlsym while it starts, before it can check
    // any memory or lets the C library's string functions it intercepts be called. These
    // wrappers are left unchecked by it, and judge values only once the program's constructors
    // have begun, after the runtime has started.
    #if defined (__clang__)
     #define ZBX_UNINSTRUMENTED __attribute__ ((no_sanitize ("address", "undefined", "coverage")))
    #else
     #define ZBX_UNINSTRUMENTED __attribute__ ((no_sanitize ("address", "undefined")))
    #endif

    bool constructorsHaveBegun = false;

    __attribute__ ((constructor (101))) ZBX_UNINSTRUMENTED void noteConstructorsHaveBegun()
    {
        constructorsHaveBegun = true;
    }

    thread_local size_t leftOutOnThisThread = 0;

    bool isStrict (const char* name) noexcept
    {
        return name == nullptr || OutsideText::isStrictUtf8 (name, std::strlen (name));
    }

    ZBX_UNINSTRUMENTED bool startsWith (const char* symbol, const char* prefix) noexcept
    {
        if (symbol == nullptr)
            return false;

        for (size_t i = 0; prefix[i] != 0; ++i)
            if (symbol[i] != prefix[i])
                return false;

        return true;
    }

    using JackGetPorts = const char** (*) (void*, const char*, const char*, unsigned long);
    std::atomic<JackGetPorts> realJackGetPorts { nullptr };

    ZBX_UNINSTRUMENTED bool names (const char* symbol, const char* name) noexcept
    {
        if (symbol == nullptr)
            return false;

        for (size_t i = 0;; ++i)
        {
            if (symbol[i] != name[i])
                return false;

            if (symbol[i] == 0)
                return true;
        }
    }

    const char** jackGetStrictPorts (void* client, const char* namePattern, const char* typePattern,
                                     unsigned long flags)
    {
        auto** ports = realJackGetPorts.load() (client, namePattern, typePattern, flags);

        // Only the array is the caller's to free (jack_free), so names are dropped by moving the
        // others up; an empty list is still a list the caller frees.
        if (ports != nullptr)
            StrictSystemNames::keepStrictNames (ports);

        return ports;
    }
}

namespace StrictSystemNames
{
    size_t namesLeftOutOnThisThread() noexcept
    {
        return leftOutOnThisThread;
    }

    size_t keepStrictNames (const char** names) noexcept
    {
        if (names == nullptr)
            return 0;

        size_t kept = 0, leftOut = 0;

        for (size_t i = 0; names[i] != nullptr; ++i)
        {
            if (isStrict (names[i]))
                names[kept++] = names[i];
            else
                ++leftOut;
        }

        names[kept] = nullptr;
        return leftOut;
    }

    std::string valueLeftOutOfEnvironment (const char* name)
    {
        const auto* value = __real_getenv (name);
        return value != nullptr && ! isStrict (value) ? std::string (value) : std::string();
    }

    std::string homeLeftOutOfUserEntry (unsigned int user)
    {
        const auto* entry = __real_getpwuid ((uid_t) user);
        return entry != nullptr && ! isStrict (entry->pw_dir) ? std::string (entry->pw_dir) : std::string();
    }
}

extern "C"
{
    struct dirent* __wrap_readdir (DIR* folder)
    {
        for (;;)
        {
            auto* entry = __real_readdir (folder);

            if (entry == nullptr || isStrict (entry->d_name))
                return entry;

            ++leftOutOnThisThread;
        }
    }

    ssize_t __wrap_readlink (const char* path, char* buffer, size_t size)
    {
        const auto length = __real_readlink (path, buffer, size);

        // A target cut short by the buffer may end inside a sequence; it would be the wrong name
        // anyway.
        if (length > 0 && ! OutsideText::isStrictUtf8 (buffer, (size_t) length))
        {
            errno = EILSEQ;
            return -1;
        }

        return length;
    }

    char* __wrap_snd_device_name_get_hint (const void* hint, const char* id)
    {
        auto* text = __real_snd_device_name_get_hint (hint, id);

        if (isStrict (text))
            return text;

        // The caller frees the hint with free(), so the Latin-1 reading is handed over the same way.
        const auto utf8 = OutsideText::fromTerminated (text).toStdString();
        std::free (text);
        return strdup (utf8.c_str());
    }

    ZBX_UNINSTRUMENTED void* __wrap_dlsym (void* library, const char* symbol)
    {
        auto* found = __real_dlsym (library, symbol);

        if (found != nullptr && names (symbol, "jack_get_ports"))
        {
            realJackGetPorts.store (reinterpret_cast<JackGetPorts> (found));
            return reinterpret_cast<void*> (&jackGetStrictPorts);
        }

        if (found != nullptr && names (symbol, "XGetWindowProperty"))
            return StrictWindowText::readerInPlaceOf (library, found);

        if (found != nullptr && names (symbol, "XConnectionNumber"))
            return XEventQueueWatch::numberInPlaceOf (library, found);

        if (found != nullptr && names (symbol, "XConvertSelection"))
            return StrictWindowText::requestInPlaceOf (library, found);

        // Only the framework asks for JACK's functions, long after the runtime has started.
        if (found != nullptr && startsWith (symbol, "jack_"))
            return JackCycleGuard::inPlaceOf (symbol, found);

        return found;
    }

    ZBX_UNINSTRUMENTED char* __wrap_getenv (const char* name)
    {
        auto* value = __real_getenv (name);

        // A value that is not strict UTF-8 (a home folder named in Latin-1) reads as unset.
        return value == nullptr || ! constructorsHaveBegun || isStrict (value) ? value : nullptr;
    }

    ZBX_UNINSTRUMENTED char* __wrap_getcwd (char* buffer, size_t size)
    {
        auto* folder = __real_getcwd (buffer, size);

        if (folder == nullptr || ! constructorsHaveBegun || isStrict (folder))
            return folder;

        // The working folder cannot be named: as if it had been removed.
        if (buffer == nullptr)
            std::free (folder);

        errno = ENOENT;
        return nullptr;
    }

    struct passwd* __wrap_getpwuid (uid_t user)
    {
        auto* entry = __real_getpwuid (user);

        if (entry == nullptr || (isStrict (entry->pw_name) && isStrict (entry->pw_dir) && isStrict (entry->pw_gecos)))
            return entry;

        // The entry is the C library's own, shared by the thread's next call: a copy is changed.
        static thread_local struct passwd copy;
        static char nothing[] = "";
        copy = *entry;

        for (auto* field : { &copy.pw_name, &copy.pw_dir, &copy.pw_gecos })
            if (! isStrict (*field))
                *field = nothing;

        return &copy;
    }
}
