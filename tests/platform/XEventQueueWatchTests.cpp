#include "support/MessageThreadTest.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace
{
    /** A connection of its own to the display, watched the way the framework watches its own:
        a callback on its socket that reads every event the library holds. */
    struct WatchedConnection
    {
        WatchedConnection()
        {
            if (library == nullptr || display == nullptr)
                return;

            window = call<Window (*) (Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long)> (
                "XCreateSimpleWindow") (display, call<Window (*) (Display*)> ("XDefaultRootWindow") (display), 0, 0, 1, 1, 0, 0, 0);
        }

        ~WatchedConnection()
        {
            if (watching)
                juce::LinuxEventLoop::unregisterFdCallback (socket());

            if (display != nullptr)
                call<int (*) (Display*)> ("XCloseDisplay") (display);
        }

        template <typename Function>
        Function call (const char* name) const { return reinterpret_cast<Function> (dlsym (library, name)); }

        int socket() const { return call<int (*) (Display*)> ("XConnectionNumber") (display); }
        int queued() const { return call<int (*) (Display*, int)> ("XEventsQueued") (display, QueuedAlready); }

        /** Events sent to its window, and a round trip that reads them into the library's queue
            along with its reply, leaving the socket with nothing to tell. */
        void queueEventsUnread (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                XEvent event {};
                event.xclient.type = ClientMessage;
                event.xclient.window = window;
                event.xclient.format = 32;
                call<Status (*) (Display*, Window, Bool, long, XEvent*)> ("XSendEvent") (display, window, False, 0, &event);
            }

            call<int (*) (Display*, Bool)> ("XSync") (display, False);
        }

        void watch()
        {
            watching = true;
            juce::LinuxEventLoop::registerFdCallback (socket(), [this] (int) {
                ++reads;

                while (call<int (*) (Display*)> ("XPending") (display) > 0)
                {
                    XEvent event;
                    call<int (*) (Display*, XEvent*)> ("XNextEvent") (display, &event);
                }
            });
        }

        void* const library = dlopen ("libX11.so.6", RTLD_LAZY);
        Display* const display = library != nullptr ? call<Display* (*) (const char*)> ("XOpenDisplay") (nullptr) : nullptr;
        Window window = 0;
        bool watching = false;
        int reads = 0;
    };
}

class XEventQueueWatchReads : public MessageThreadTest
{
};

// The framework's calls that wait for a reply (its round trips, its check on each frame for
// finished paints) read whatever else has arrived into the library's queue while the socket goes
// quiet: an Escape so waited unread under an open menu. Once the framework has asked for the
// connection's number to watch it, every event read in that way is read on the message thread.
TEST_F (XEventQueueWatchReads, EventsARoundTripReadsAlongWithItsReplyAreReadOnTheMessageThread)
{
    WatchedConnection connection;
    ASSERT_NE (connection.display, nullptr) << "no X display";
    connection.watch();

    connection.queueEventsUnread (3);
    EXPECT_TRUE (pumpUntil ([&connection] { return connection.reads > 0 && connection.queued() == 0; }));
    EXPECT_EQ (connection.reads, 1) << "one read takes all that waits";

    connection.queueEventsUnread (2);
    EXPECT_TRUE (pumpUntil ([&connection] { return connection.reads > 1 && connection.queued() == 0; }));
}
