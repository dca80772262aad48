#include "platform/StrictWindowText.h"

#include "platform/OutsideText.h"

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" void* __real_dlsym (void*, const char*);

namespace
{
    using GetProperty = int (*) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                 unsigned long*, unsigned char**);
    using GetAtomName = char* (*) (Display*, Atom);
    using InternAtom = Atom (*) (Display*, const char*, Bool);
    using Free = int (*) (void*);
    using ConvertSelection = int (*) (Display*, Atom, Atom, Atom, Window, Time);

    std::atomic<GetProperty> realGetProperty { nullptr };
    std::atomic<GetAtomName> realGetAtomName { nullptr };
    std::atomic<InternAtom> realInternAtom { nullptr };
    std::atomic<Free> realFree { nullptr };
    std::atomic<ConvertSelection> realConvertSelection { nullptr };

    /** Which type a window last asked to have a selection converted to, into which of its
        properties: the framework judges the answer by what it asked for, not by the type the
        other program gives it. */
    class Requests
    {
    public:
        void note (Display* display, Window window, Atom property, bool forFiles)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            auto* slot = find (display, window, property);

            if (slot == nullptr)
            {
                slot = &requests[next];
                next = (next + 1) % requests.size();
            }

            *slot = { display, window, property, forFiles };
        }

        // Every property the framework reads is looked up here: a lookup that found nothing must
        // leave the requests as they were, or reads of other properties would push a request
        // still waiting for its answer out of the way of the next one noted.
        bool askedForFiles (Display* display, Window window, Atom property)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto* slot = find (display, window, property);
            return slot != nullptr && slot->forFiles;
        }

    private:
        struct Request
        {
            Display* display = nullptr;
            Window window = 0;
            Atom property = None;
            bool forFiles = false;
        };

        /** The request for that property, if one was noted. */
        Request* find (Display* display, Window window, Atom property)
        {
            for (auto& request : requests)
                if (request.display == display && request.window == window && request.property == property)
                    return &request;

            return nullptr;
        }

        std::mutex mutex;
        std::array<Request, 16> requests;
        size_t next = 0;
    };

    Requests requests;

    int hexValue (char c) noexcept
    {
        return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c);
    }

    /** The line with its %-escapes decoded, as the framework decodes a dropped file's name. */
    std::string unescaped (const std::string& line)
    {
        std::string bytes;

        for (size_t i = 0; i < line.size(); ++i)
        {
            if (line[i] == '%' && i + 2 < line.size() && hexValue (line[i + 1]) >= 0 && hexValue (line[i + 2]) >= 0)
            {
                bytes += (char) ((hexValue (line[i + 1]) << 4) | hexValue (line[i + 2]));
                i += 2;
            }
            else
            {
                bytes += line[i];
            }
        }

        return bytes;
    }

    bool isStrict (const std::string& bytes) noexcept
    {
        return OutsideText::isStrictUtf8 (bytes.data(), bytes.size());
    }

    /** The strict line as the framework rewrites it before it decodes its escapes: every "file://"
        is taken out wherever it stands, whatever its case, so that "%file://C0" becomes "%C0". */
    std::string rewrittenAsTheFrameworkDoes (const std::string& line)
    {
        return juce::String::fromUTF8 (line.data(), (int) line.size())
                   .replace ("+", "%2B")
                   .replace ("file://", juce::String(), true)
                   .toStdString();
    }

    bool namesAFileInStrictUtf8 (const std::string& line)
    {
        return ! line.empty() && isStrict (line) && isStrict (unescaped (rewrittenAsTheFrameworkDoes (line)));
    }

    bool isFileListType (const std::string& type)
    {
        return juce::String (type).equalsIgnoreCase ("text/uri-list");
    }

    std::string strictFileList (const std::string& list)
    {
        std::string kept;

        // Lines end where the framework ends them: at a CR, an LF, or the two together.
        for (size_t start = 0; start < list.size();)
        {
            auto end = list.find_first_of ("\r\n", start);
            end = end == std::string::npos ? list.size() : end;
            const auto line = list.substr (start, end - start);
            start = end + (list.compare (end, 2, "\r\n") == 0 ? 2 : 1);

            if (namesAFileInStrictUtf8 (line))
                kept += line + "\r\n";
        }

        return kept;
    }

    std::string typeName (Display* display, Atom type)
    {
        auto* name = realGetAtomName.load() (display, type);

        if (name == nullptr)
            return {};

        std::string copy (name);
        realFree.load() (name);
        return copy;
    }

    /** Leaves the property read as nothing at all: the framework takes that for a failed read. */
    int readAsNothing (int read, unsigned long* items, unsigned long* after, unsigned char** data)
    {
        if (*data != nullptr)
            realFree.load() (*data);

        *data = nullptr;
        *items = *after = 0;
        return read;
    }

    int strictGetProperty (Display* display, Window window, Atom property, long offset, long length, Bool remove,
                           Atom type, Atom* actualType, int* format, unsigned long* items, unsigned long* after,
                           unsigned char** data)
    {
        const auto get = realGetProperty.load();
        auto read = get (display, window, property, offset, length, remove, type, actualType, format, items, after, data);

        // Text is what the framework reads whatever its type: the clipboard and a drag's data.
        if (read != Success || *data == nullptr || *format != 8 || type != AnyPropertyType)
            return read;

        if (offset != 0)
            return readAsNothing (read, items, after, data);

        if (*after > 0)
        {
            const auto whole = (long) ((*items + *after + 3) / 4);
            readAsNothing (read, items, after, data);
            read = get (display, window, property, 0, whole, remove, type, actualType, format, items, after, data);

            // Grown again in between, or no longer text: not to be judged.
            if (read != Success || *data == nullptr || *format != 8 || *after > 0)
                return readAsNothing (read, items, after, data);
        }

        const auto name = typeName (display, *actualType);
        const auto text = StrictWindowText::strictText (reinterpret_cast<const char*> (*data), *items, name,
                                                        requests.askedForFiles (display, window, property));

        if (text.size() == *items && std::memcmp (text.data(), *data, text.size()) == 0)
            return read;

        // The caller frees the data with XFree, which is free().
        auto* copy = static_cast<unsigned char*> (std::malloc (text.size() + 1));

        if (copy == nullptr)
            return readAsNothing (read, items, after, data);

        std::memcpy (copy, text.data(), text.size());
        copy[text.size()] = 0;
        realFree.load() (*data);
        *data = copy;
        *items = text.size();

        if (name == "STRING")
            *actualType = realInternAtom.load() (display, "UTF8_STRING", False);

        return read;
    }

    int convertSelectionNoting (Display* display, Atom selection, Atom target, Atom property, Window requestor, Time time)
    {
        requests.note (display, requestor, property, target != None && isFileListType (typeName (display, target)));
        return realConvertSelection.load() (display, selection, target, property, requestor, time);
    }
}

namespace StrictWindowText
{
    void* requestInPlaceOf (void* library, void* real) noexcept
    {
        auto* getAtomName = __real_dlsym (library, "XGetAtomName");
        auto* free = __real_dlsym (library, "XFree");

        if (getAtomName == nullptr || free == nullptr)
            return real;

        realGetAtomName.store (reinterpret_cast<GetAtomName> (getAtomName));
        realFree.store (reinterpret_cast<Free> (free));
        realConvertSelection.store (reinterpret_cast<ConvertSelection> (real));
        return reinterpret_cast<void*> (&convertSelectionNoting);
    }

    void* readerInPlaceOf (void* library, void* real) noexcept
    {
        auto* getAtomName = __real_dlsym (library, "XGetAtomName");
        auto* internAtom = __real_dlsym (library, "XInternAtom");
        auto* free = __real_dlsym (library, "XFree");

        if (getAtomName == nullptr || internAtom == nullptr || free == nullptr)
            return real;

        realGetAtomName.store (reinterpret_cast<GetAtomName> (getAtomName));
        realInternAtom.store (reinterpret_cast<InternAtom> (internAtom));
        realFree.store (reinterpret_cast<Free> (free));
        realGetProperty.store (reinterpret_cast<GetProperty> (real));
        return reinterpret_cast<void*> (&strictGetProperty);
    }

    std::string strictText (const char* bytes, size_t size, const std::string& type, bool askedForFiles)
    {
        if (type == "STRING")
        {
            const auto text = OutsideText::fromLatin1 (bytes, size).toStdString();
            return askedForFiles ? strictFileList (text) : text;
        }

        // Taken for a list of files when that is what the reader asked for, whatever type the
        // other program claims for its answer.
        if (askedForFiles || isFileListType (type))
            return strictFileList (std::string (bytes, size));

        return OutsideText::fromBytes (bytes, size).toStdString();
    }
}
