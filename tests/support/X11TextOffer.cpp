/*
 * Takes an X selection with a window that is never shown and serves its bytes from a background
 * thread. The selection is claimed before the thread starts; after that the owner's connection
 * belongs to the thread until it is joined. Destruction wakes the thread through a pipe, joins it,
 * and only then closes the connection. Drag messages and atom lookups open short connections of
 * their own, so they can run beside the thread.
 */
#include "X11TextOffer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

struct X11TextOffer::Owner
{
    Owner (const char* selectionName, std::string bytesToGive, std::string typeToGive)
        : bytes (std::move (bytesToGive)), type (std::move (typeToGive))
    {
        display = XOpenDisplay (nullptr);

        // On failure no thread starts and `owns` stays false; the destructor still closes whatever
        // was opened.
        if (display == nullptr || ::pipe (stopPipe) != 0)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        selection = XInternAtom (display, selectionName, False);
        XSetSelectionOwner (display, selection, window, CurrentTime);
        // Claiming a selection reports no failure, so the server is asked who owns it now.
        owns = XGetSelectionOwner (display, selection) == window;
        XFlush (display);
        thread = std::thread ([this] { answerUntilStopped(); });
    }

    ~Owner()
    {
        if (thread.joinable())
        {
            // The byte makes the pipe readable, which ends a poll that has no time limit.
            [[maybe_unused]] const auto written = ::write (stopPipe[1], "x", 1);
            thread.join();
        }

        if (display != nullptr)
            XCloseDisplay (display);

        for (auto end : stopPipe)
            if (end >= 0)
                ::close (end);
    }

    void answerUntilStopped()
    {
        pollfd waits[] = { { ConnectionNumber (display), POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };

        for (;;)
        {
            // Xlib may already have read events into its own queue, where poll cannot see them, so
            // the queue is emptied before each wait.
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == SelectionRequest)
                    answer (event.xselectionrequest);
            }

            if (::poll (waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0)
                return;
        }
    }

    // The bytes are stored on the requestor's window before the notification goes out, because the
    // requestor reads them when it is notified.
    void answer (const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        auto& notify = reply.xselection;
        notify.type = SelectionNotify;
        notify.display = display;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.time = request.time;
        // A requestor that names no property gets the bytes under the target's name.
        notify.property = request.property == None ? request.target : request.property;

        // A request for UTF8_STRING is given as UTF8_STRING when `type` is empty; with `type`
        // "STRING" the data is marked STRING, while the notification still names UTF8_STRING.
        const auto given = type.empty() ? request.target : XInternAtom (display, type.c_str(), False);
        XChangeProperty (display, request.requestor, notify.property, given, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (bytes.data()), (int) bytes.size());
        XSendEvent (display, request.requestor, False, NoEventMask, &reply);
        XFlush (display);
        // Counted after the flush, so a test that sees the number rise knows the reply has been
        // sent.
        ++answers;
    }

    Display* display = nullptr;
    Window window = 0;
    Atom selection = None;
    bool owns = false;
    const std::string bytes, type;
    // -1 marks an end that was never opened, which the destructor skips.
    int stopPipe[2] = { -1, -1 };
    std::atomic<int> answers { 0 };
    std::thread thread;
};

X11TextOffer::X11TextOffer (const char* selection, std::string bytes, std::string type)
    : owner (std::make_unique<Owner> (selection, std::move (bytes), std::move (type)))
{
}

X11TextOffer::~X11TextOffer() = default;

bool X11TextOffer::isOwner() const { return owner->owns; }

int X11TextOffer::answered() const { return owner->answers.load(); }

bool X11TextOffer::sendDragMessage (void* nativeWindow, const char* message, std::array<long, 4> words) const
{
    // A connection of the test's own: the owner's belongs to its thread.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    XEvent event {};
    auto& client = event.xclient;
    client.type = ClientMessage;
    client.display = display;
    client.window = (Window) nativeWindow;
    client.message_type = XInternAtom (display, message, False);
    client.format = 32;
    // The owner's window fills the first of five words, and the given four follow in places 1 to
    // 4.
    client.data.l[0] = (long) owner->window;

    for (size_t i = 0; i < words.size(); ++i)
        client.data.l[i + 1] = words[i];

    const auto sent = XSendEvent (display, (Window) nativeWindow, False, NoEventMask, &event) != 0;
    // Waits until the server has processed the message before the connection closes.
    XSync (display, False);
    XCloseDisplay (display);
    return sent;
}

// The number belongs to the server, not the connection, so other connections can use it. A name
// not yet known is created, and None is returned when no display opens.
long X11TextOffer::atom (const char* name)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return None;

    const auto found = (long) XInternAtom (display, name, False);
    XCloseDisplay (display);
    return found;
}
