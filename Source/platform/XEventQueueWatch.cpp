#include "platform/XEventQueueWatch.h"

#include "platform/FrameClock.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlibint.h>

#include <array>
#include <atomic>

extern "C" void* __real_dlsym (void*, const char*);

namespace
{
    using ConnectionNumber = int (*) (Display*);
    using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);
    using SetWireToEvent = WireToEvent (*) (Display*, int, WireToEvent);

    std::atomic<ConnectionNumber> realConnectionNumber { nullptr };
    std::atomic<SetWireToEvent> realSetWireToEvent { nullptr };

    /** A connection whose socket the framework watches. The framework has one; a few more leave
        room for a test's own. */
    struct WatchedQueue
    {
        std::atomic<Display*> display { nullptr };
        int socket = -1;
        std::array<WireToEvent, LASTEvent> converters {};

        // At most one read waits to run: one read takes all that the queue holds.
        std::atomic<bool> readIsPosted { false };
    };

    std::array<WatchedQueue, 4> watched;

    WatchedQueue* watchedQueueOf (Display* display) noexcept
    {
        for (auto& queue : watched)
            if (queue.display.load() == display)
                return &queue;

        return nullptr;
    }

    void readSocketOnMessageThread (WatchedQueue& queue)
    {
        if (queue.readIsPosted.exchange (true))
            return;

        // Posted rather than run here: the library is in the middle of a read, holding the
        // display's lock, and the framework's reader hands events to components that may close.
        // The queue's slot lives as long as the program; the socket's reader is looked up by number
        // when the step runs, and is gone once the framework has stopped watching it.
        auto* posted = &queue.readIsPosted;
        const auto socket = queue.socket;

        if (! juce::MessageManager::callAsync ([posted, socket] {
                posted->store (false);
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (socket);
            }))
            queue.readIsPosted = false;
    }

    Bool convertThenHaveRead (Display* display, XEvent* event, xEvent* wire)
    {
        auto* queue = watchedQueueOf (display);

        if (queue == nullptr)
            return False;

        const auto type = wire->u.u.type & 0x7f;
        const auto queued = queue->converters[(size_t) type] (display, event, wire);

        // The framework paints what the server shows again straight into the window, past the
        // components that would tell the frame clock.
        if (queued && type == Expose)
            FrameClock::paintWanted();

        if (queued)
            readSocketOnMessageThread (*queue);

        return queued;
    }

    WatchedQueue* slotFor (Display* display) noexcept
    {
        if (auto* queue = watchedQueueOf (display))
            return queue;

        for (auto& queue : watched)
        {
            Display* none = nullptr;

            if (queue.display.compare_exchange_strong (none, display))
                return &queue;
        }

        return nullptr;
    }

    /** Asked again for the same connection, or for a new one the library has put where a closed
        one stood, it leaves the converters it has already put in place as they are. */
    void watchQueue (Display* display, int socket)
    {
        auto* queue = display != nullptr ? slotFor (display) : nullptr;

        if (queue == nullptr)
            return;

        queue->socket = socket;

        // Only the core events; the extensions set their own converters once asked about.
        for (int type = KeyPress; type < GenericEvent; ++type)
            if (auto previous = realSetWireToEvent.load() (display, type, &convertThenHaveRead); previous != &convertThenHaveRead)
                queue->converters[(size_t) type] = previous;
    }

    int numberAndWatchQueue (Display* display)
    {
        const auto socket = realConnectionNumber.load() (display);
        watchQueue (display, socket);
        return socket;
    }
}

void* XEventQueueWatch::numberInPlaceOf (void* library, void* real) noexcept
{
    auto* setWireToEvent = __real_dlsym (library, "XESetWireToEvent");

    if (setWireToEvent == nullptr)
        return real;

    realSetWireToEvent.store (reinterpret_cast<SetWireToEvent> (setWireToEvent));
    realConnectionNumber.store (reinterpret_cast<ConnectionNumber> (real));
    return reinterpret_cast<void*> (&numberAndWatchQueue);
}
