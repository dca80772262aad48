#pragma once

/** The framework reads its X connection's events only when the connection's socket has new data.
    Any call of its own that waits for a reply (a round trip, its check on each frame for finished
    paints) reads all that has arrived into the X library's queue: an Escape or a click that came
    with the reply then waits there, unread, while the socket has nothing more to tell, and the
    next such call takes the next event off the socket the same way. A menu so stays open under
    the keys and clicks meant for it, and the next click on the header only takes it down.

    The framework asks for a connection's number to watch its socket. The console's dlsym (see
    StrictSystemNames) hands it numberInPlaceOf() instead, which also watches that connection's
    queue: whenever the library takes an event off the socket, whichever call took it, the
    framework's reader of that socket is run on the message thread as if the socket had data. */
class XEventQueueWatch
{
public:
    /** The call to hand a caller of dlsym in place of XConnectionNumber, found at `real` in
        `library`; `real` itself when the library lacks what the watch needs. */
    static void* numberInPlaceOf (void* library, void* real) noexcept;
};
