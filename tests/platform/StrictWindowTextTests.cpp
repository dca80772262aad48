#include "platform/OutsideText.h"
#include "platform/StrictWindowText.h"

#include "support/MalformedNames.h"
#include "support/MessageThreadTest.h"
#include "support/X11TextOffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

namespace
{
    struct Offered
    {
        const char* what;
        std::string type, bytes;
        juce::String expected;
    };
}

// The framework reads the clipboard of another program as UTF-8 when it is typed so, copying its
// bytes as they are: a text editor's walks over a pasted overlong NUL or a lead byte cut short
// read and write past the text.
TEST (StrictWindowText, TextPastedFromAnotherProgramIsStrictUtf8)
{
    const auto latin1 = [] (const std::string& bytes)
    {
        juce::String text;
        for (auto byte : bytes)
            text += juce::String::charToString ((juce::juce_wchar) (unsigned char) byte);
        return text;
    };

    std::vector<Offered> offers {
        { "UTF-8", "", "Caf\xc3\xa9 \xe2\x9c\x93", juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x9c\x93") },
        { "Latin-1 as its own type", "STRING", "Caf\xe9", juce::String::fromUTF8 ("Caf\xc3\xa9") },
    };

    for (const auto& bad : MalformedNames::all())
        offers.push_back ({ bad.what, "", bad.bytes, latin1 (bad.bytes) });

    for (const auto& offer : offers)
    {
        SCOPED_TRACE (offer.what);
        X11TextOffer owner ("CLIPBOARD", offer.bytes, offer.type);
        ASSERT_TRUE (owner.isOwner()) << "no X display";

        const auto pasted = juce::SystemClipboard::getTextFromClipboard();
        EXPECT_EQ (pasted, offer.expected);
        EXPECT_TRUE (OutsideText::isStrict (pasted));

        juce::TextEditor editor;
        editor.setMultiLine (true);
        editor.setText ("On air: ");
        editor.moveCaretToEnd();
        editor.paste();
        EXPECT_EQ (editor.getText(), "On air: " + offer.expected);
        EXPECT_GE (owner.answered(), 2);
    }
}

namespace
{
    /** A window that takes whatever files or text are dragged onto it. */
    struct DropWindow : public juce::Component,
                        public juce::FileDragAndDropTarget
    {
        DropWindow()
        {
            setBounds (100, 100, 200, 200);
            addToDesktop (0);
            setVisible (true);
        }

        bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
        void filesDropped (const juce::StringArray& files, int, int) override { dropped = files; ++drops; }

        juce::StringArray dropped;
        int drops = 0;
    };
}

class StrictWindowTextDrop : public MessageThreadTest
{
protected:
    /** Drags the list onto a window of the console's as another program would, answering the
        request for it in `type` (empty: in the type asked for), and gives what was dropped. */
    juce::StringArray dragOnto (const std::string& list, const std::string& type)
    {
        DropWindow window;
        EXPECT_NE (window.getPeer(), nullptr);

        X11TextOffer source ("XdndSelection", list, type);
        EXPECT_TRUE (source.isOwner()) << "no X display";

        if (window.getPeer() == nullptr || ! source.isOwner())
            return {};

        auto* native = window.getPeer()->getNativeHandle();
        const auto centre = window.getScreenBounds().getCentre();
        const auto copy = X11TextOffer::atom ("XdndActionCopy");

        EXPECT_TRUE (source.sendDragMessage (native, "XdndEnter", { 3L << 24, X11TextOffer::atom ("text/uri-list"), 0, 0 }));
        EXPECT_TRUE (pumpUntil ([&] { return source.answered() >= 1; }));
        EXPECT_TRUE (source.sendDragMessage (native, "XdndPosition", { 0, ((long) centre.x << 16) | centre.y, 0, copy }));
        EXPECT_TRUE (source.sendDragMessage (native, "XdndDrop", { 0, 0, 0, 0 }));
        EXPECT_TRUE (pumpUntil ([&] { return window.drops > 0; }));
        return window.dropped;
    }
};

// The framework takes a dragged list of files apart itself and decodes each one's escapes into
// raw bytes, then trims them, before any target sees them. It takes the answer to its request for
// a list for one, whatever type the other program gives it, and it takes every "file://" out of a
// line, wherever it stands and whatever its case, before it decodes.
TEST_F (StrictWindowTextDrop, OnlyFilesNamedInStrictUtf8AreDroppedFromAnotherProgram)
{
    const std::string list = "file:///music/Caf%C3%A9.wav\r\n"
                             // Cut short at the end, behind a space the framework trims.
                             "file://%20/music/dubbed%E2\r\n"
                             "file:///music/a%C0%80" + std::string (200, 'A') + ".wav\r\n"
                             "file:///music/Caf%E9.wav\r\n"
                             "file:///music/raw\xe9.wav\r\n"
                             // ASCII as it stands, an overlong NUL once the framework has taken
                             // out the "file://" between each escape's parts.
                             "file:///music/b%file://C0%file://80.wav\r\n"
                             "file:///music/c%FILE://C0%File://80.wav\n"
                             "file:///music/d%E2%file://82\r"
                             "file:///music/siren.wav\r\n";

    const juce::StringArray strict { juce::String::fromUTF8 ("/music/Caf\xc3\xa9.wav"), "/music/siren.wav" };

    struct Answer
    {
        const char* type;
        juce::StringArray expected;
    };

    // In STRING, the Latin-1 byte of the raw name is the same name in UTF-8 by the X conventions.
    const Answer answers[] {
        { "", strict },
        { "UTF8_STRING", strict },
        { "text/plain", strict },
        { "STRING", { strict[0], juce::String::fromUTF8 ("/music/raw\xc3\xa9.wav"), strict[1] } },
    };

    for (const auto& answer : answers)
    {
        SCOPED_TRACE (answer.type);
        const auto dropped = dragOnto (list, answer.type);
        EXPECT_EQ (dropped, answer.expected) << dropped.joinIntoString ("|");

        for (const auto& file : dropped)
            EXPECT_TRUE (OutsideText::isStrict (file));
    }
}

TEST (StrictWindowText, TextThatIsNoListOfFilesKeepsItsEscapesAsTheyStand)
{
    // Dragged text is not decoded by the framework: its lines are not names.
    const std::string text = "tune%file://C0%file://80 at 140 bpm\nnext: %E9";
    EXPECT_EQ (StrictWindowText::strictText (text.data(), text.size(), "UTF8_STRING"), text);
    EXPECT_EQ (StrictWindowText::strictText (text.data(), text.size(), "UTF8_STRING", true), "");
}

// The framework reads many properties of its windows between asking for a drag's list and reading
// the answer; none of those reads may cost the request its place, whatever is asked for next.
TEST (StrictWindowText, AListAskedForIsJudgedAsOneAfterReadsOfOtherProperties)
{
    using ConvertSelection = int (*) (Display*, Atom, Atom, Atom, Window, Time);
    using GetProperty = int (*) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                                 unsigned long*, unsigned long*, unsigned char**);

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";
    auto* library = dlopen ("libX11.so.6", RTLD_LAZY);
    ASSERT_NE (library, nullptr);

    // Handed out as the framework gets them, in place of Xlib's own.
    const auto convert = reinterpret_cast<ConvertSelection> (dlsym (library, "XConvertSelection"));
    const auto getProperty = reinterpret_cast<GetProperty> (dlsym (library, "XGetWindowProperty"));
    ASSERT_NE (convert, nullptr);
    ASSERT_NE (getProperty, nullptr);

    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
    const auto selection = XInternAtom (display, "ZBX_TEST_SELECTION", False);
    const auto atom = [&] (const std::string& name) { return XInternAtom (display, name.c_str(), False); };

    const auto readWhole = [&] (Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        getProperty (display, window, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &items, &after, &data);
        std::string bytes (data != nullptr ? reinterpret_cast<const char*> (data) : "", items);
        if (data != nullptr)
            XFree (data);
        return bytes;
    };

    const auto put = [&] (Atom property, const std::string& bytes)
    {
        XChangeProperty (display, window, property, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (bytes.data()), (int) bytes.size());
        XSync (display, False);
    };

    const std::string list = "file:///music/Caf%E9.wav\r\nfile:///music/siren.wav\r\n";
    const auto other = atom ("ZBX_TEST_OTHER");
    put (other, "on air");

    // However many other reads come between: the count that reaches any one slot is among them.
    for (int reads = 0; reads < 40; ++reads)
    {
        SCOPED_TRACE (reads);
        const auto dropProperty = atom ("ZBX_TEST_DROP_" + std::to_string (reads));
        convert (display, selection, atom ("text/uri-list"), dropProperty, window, CurrentTime);

        for (int read = 0; read < reads; ++read)
            readWhole (other);

        // Another request, for text, comes before the list's answer is read.
        convert (display, selection, atom ("UTF8_STRING"), atom ("ZBX_TEST_TEXT_" + std::to_string (reads)),
                 window, CurrentTime);

        put (dropProperty, list);
        EXPECT_EQ (readWhole (dropProperty), "file:///music/siren.wav\r\n");
    }

    XDestroyWindow (display, window);
    XCloseDisplay (display);
    dlclose (library);
}
