/*
 * Puts FIFOs, Unix sockets and symbolic links at chosen paths, and runs an action under a watchdog
 * thread that frees it from a blocked FIFO open. The makers delete what the path names first,
 * because mkfifo, bind and symlink refuse a name already taken, and they return an empty File on
 * failure. The watchdog and the calling thread share a future, which says the action has returned,
 * and an atomic flag, which says it had to be let go.
 */
#include "support/SpecialFiles.h"

#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace SpecialFiles
{
    juce::File makeFifo (const juce::File& path)
    {
        path.deleteFile();
        return ::mkfifo (path.getFullPathName().toRawUTF8(), 0644) == 0 ? path : juce::File();
    }

    juce::File makeSocket (const juce::File& path)
    {
        path.deleteFile();
        const auto name = path.getFullPathName();

        sockaddr_un address {};
        address.sun_family = AF_UNIX;

        // The byte count leaves out the terminating zero, so >= keeps room for it: in Linux's
        // 108-byte sun_path, a name of 107 bytes is the longest that fits.
        if ((size_t) name.getNumBytesAsUTF8() >= sizeof (address.sun_path))
            return {};

        std::strcpy (address.sun_path, name.toRawUTF8());
        const auto descriptor = ::socket (AF_UNIX, SOCK_STREAM, 0);

        if (descriptor < 0)
            return {};

        if (::bind (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (descriptor);
            return {};
        }

        ::listen (descriptor, 1);
        return path;   // the descriptor stays open, so the socket stays a live one
    }

    juce::File makeLink (const juce::File& path, const juce::String& target)
    {
        path.deleteFile();
        return ::symlink (target.toRawUTF8(), path.getFullPathName().toRawUTF8()) == 0 ? path : juce::File();
    }

    bool returnsWithoutAWriter (const juce::File& fifo, const std::function<void()>& action)
    {
        std::promise<void> finished;
        auto done = finished.get_future();
        std::atomic<bool> released { false };

        std::thread watchdog ([&fifo, &done, &released]
        {
            // Only a hang guard: what it waits for takes microseconds.
            if (done.wait_for (std::chrono::minutes (1)) == std::future_status::ready)
                return;

            released = true;

            // A writer that comes and goes lets a blocked open return and its read end.
            while (done.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
                if (const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    ::close (writer);
        });

        action();
        finished.set_value();
        watchdog.join();
        // Read after the join, when the watchdog can no longer change it.
        return ! released;
    }
}
