#pragma once

#include <array>
#include <memory>
#include <string>

/** Another program that offers text through the X server: it owns a selection (the clipboard,
    or the one a drag offers its data through) on a connection and a window of its own, and
    answers every request for it with the same bytes, in whatever type was asked for, or in the
    type it was told to give. */
class X11TextOffer
{
public:
    /** Owns `selection` ("CLIPBOARD", "XdndSelection") from now on; `type` names the type the
        bytes are given in, or is empty for the one the requestor asked for. */
    X11TextOffer (const char* selection, std::string bytes, std::string type = {});
    ~X11TextOffer();

    /** False when there is no display, or the selection could not be taken. */
    bool isOwner() const;

    /** How many requests for the bytes it has answered. */
    int answered() const;

    /** Sends one of the drag-and-drop messages ("XdndEnter", "XdndPosition", "XdndDrop") to the
        native window as this program's drag: the first word of its data is this program's own
        window, the other four are given. */
    bool sendDragMessage (void* nativeWindow, const char* message, std::array<long, 4> words) const;

    /** The X server's number for the name, as such a message carries it. */
    static long atom (const char* name);

private:
    struct Owner;
    std::unique_ptr<Owner> owner;
};
