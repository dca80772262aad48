/*
 * Turns XML bytes, text or files into a juce::XmlElement tree by way of Expat, or gives null and a
 * reason. The public functions settle the size limit and the encoding, then meet in parse(), which
 * hands the whole document to Expat in one call. Expat's callbacks reach a TreeBuilder through the
 * user data pointer; it keeps a stack of open elements and leaves the finished tree in its root. A
 * reason the builder records itself takes precedence over Expat's own.
 */
#include "persistence/XmlReader.h"

#include "persistence/InPlaceWrite.h"
#include "platform/RegularFiles.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    /** One open element: its children are gathered here and attached when it closes, because
        appending to a juce::XmlElement walks its whole child list each time. */
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        // Character data not yet made into a child. It stays as raw bytes until the run ends,
        // since Expat may deliver one run in several pieces.
        std::string text;
    };

    class TreeBuilder
    {
    public:
        explicit TreeBuilder (XML_Parser p) : parser (p) {}

        std::unique_ptr<juce::XmlElement> root;
        juce::String failure;

        void startElement (const XML_Char* name, const XML_Char** attributes)
        {
            // The check comes before the push, so exactly maximumDepth elements may be open: with
            // a limit of 3, a fourth nested one stops the parse.
            if (static_cast<int> (open.size()) >= XmlReader::maximumDepth)
                return stop ("the document is nested too deeply");

            // Text before a child becomes a child of its own first, which keeps mixed content in
            // order: "<a>x<b/>y</a>" gives x, b, y.
            if (! open.empty())
                flushText (open.back());

            // Expat hands over strict UTF-8 only: it refuses a document with an overlong form, a
            // surrogate, a stray or missing continuation byte or a code point past U+10FFFF in
            // any name, value or text, and converts documents in other encodings to UTF-8 (the
            // reader's tests hold it to that). So its text may take the framework's UTF-8 reader.
            OpenElement frame;
            frame.element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

            // The array alternates names and values and ends with a null. Expat refuses a repeated
            // attribute, so no value here replaces an earlier one.
            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
                frame.element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])),
                                             juce::String::fromUTF8 (attribute[1]));

            open.push_back (std::move (frame));
        }

        void endElement()
        {
            if (open.empty())
                return;

            auto frame = std::move (open.back());
            open.pop_back();
            flushText (frame);

            // Prepending from last to first restores document order, and no step has to walk the
            // list.
            for (auto child = frame.children.rbegin(); child != frame.children.rend(); ++child)
                frame.element->prependChildElement (child->release());

            if (open.empty())
                root = std::move (frame.element);
            else
                open.back().children.push_back (std::move (frame.element));
        }

        void characters (const XML_Char* data, int length)
        {
            if (! open.empty())
                open.back().text.append (data, static_cast<size_t> (length));
        }

        // Records the first reason and aborts for good. Expat may still make a callback after
        // this, so the tree can be wrong by then; the recorded reason is what makes parse()
        // discard it.
        void stop (const juce::String& reason)
        {
            if (failure.isEmpty())
                failure = reason;

            XML_StopParser (parser, XML_FALSE);
        }

    private:
        static void flushText (OpenElement& frame)
        {
            if (frame.text.empty())
                return;

            auto text = juce::String::fromUTF8 (frame.text.data(), static_cast<int> (frame.text.size()));
            frame.text.clear();

            // A run of only whitespace, such as indentation, is dropped; any other run keeps its
            // outer spaces, so " x " stays " x ".
            if (text.containsNonWhitespaceChars())
                frame.children.push_back (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (text)));
        }

        XML_Parser parser;
        std::vector<OpenElement> open;
    };

    TreeBuilder& builderOf (void* userData)   { return *static_cast<TreeBuilder*> (userData); }

    void XMLCALL onStart (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        builderOf (userData).startElement (name, attributes);
    }

    void XMLCALL onEnd (void* userData, const XML_Char*)
    {
        builderOf (userData).endElement();
    }

    void XMLCALL onCharacters (void* userData, const XML_Char* data, int length)
    {
        builderOf (userData).characters (data, length);
    }

    void XMLCALL onDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        // This stops at the start of the declaration, before any entity it declares could be used
        // in the document.
        builderOf (userData).stop ("document type declarations are not accepted");
    }

    std::unique_ptr<juce::XmlElement> parse (const char* data, size_t size, const XML_Char* encoding,
                                             juce::String* error)
    {
        auto fail = [error] (const juce::String& reason) -> std::unique_ptr<juce::XmlElement>
        {
            if (error != nullptr)
                *error = reason;

            return nullptr;
        };

        // XML_Parse takes its length as an int, so maximumFileBytes must stay within an int's
        // range for the cast below.
        if (size > static_cast<size_t> (XmlReader::maximumFileBytes))
            return fail ("the document is too large");

        auto* parser = XML_ParserCreate (encoding);

        if (parser == nullptr)
            return fail ("out of memory");

        // The handlers hold a plain pointer to this local, which must outlive the XML_Parse call.
        TreeBuilder builder (parser);
        XML_SetUserData (parser, &builder);
        XML_SetElementHandler (parser, onStart, onEnd);
        XML_SetCharacterDataHandler (parser, onCharacters);
        XML_SetStartDoctypeDeclHandler (parser, onDoctype);

        // XML_TRUE marks this as the last piece, so a document cut short is an error.
        const auto status = XML_Parse (parser, data, static_cast<int> (size), XML_TRUE);
        juce::String reason = builder.failure;

        // After a stop, Expat would report only that parsing was aborted, hence the builder's
        // reason is kept. The error code and line must be read before the parser is freed.
        if (status != XML_STATUS_OK && reason.isEmpty())
            reason = juce::String (XML_ErrorString (XML_GetErrorCode (parser)))
                       + " at line " + juce::String (static_cast<juce::int64> (XML_GetCurrentLineNumber (parser)));

        XML_ParserFree (parser);

        if (status != XML_STATUS_OK || reason.isNotEmpty() || builder.root == nullptr)
            return fail (reason.isNotEmpty() ? reason : juce::String ("the document has no root element"));

        if (error != nullptr)
            error->clear();

        return std::move (builder.root);
    }
}

namespace XmlReader
{
    std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size, juce::String* error)
    {
        // With no encoding given, Expat goes by the byte order mark or the XML declaration, and
        // otherwise takes UTF-8.
        return parse (static_cast<const char*> (data), size, nullptr, error);
    }

    std::unique_ptr<juce::XmlElement> parseText (const juce::String& text, juce::String* error)
    {
        const auto* utf8 = text.toRawUTF8();
        // The string is UTF-8 in memory whatever its declaration says; naming the encoding
        // overrides a declaration such as ISO-8859-1, which would garble the text.
        return parse (utf8, std::strlen (utf8), "UTF-8", error);
    }

    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maximumBytes,
                                                 juce::String* error)
    {
        // A save of a file with other names that was stopped halfway is finished first, so that
        // what is read is the old document or the new one, never half of each.
        InPlaceWrite::finishInterrupted (file);

        juce::MemoryBlock bytes;
        // A caller's limit can lower maximumFileBytes but not raise it.
        const auto failure = RegularFiles::readWhole (file, juce::jmin (maximumBytes, maximumFileBytes), bytes);

        if (failure != RegularFiles::ReadFailure::none)
        {
            if (error != nullptr)
                *error = RegularFiles::describe (failure);

            return nullptr;
        }

        return parseBytes (bytes.getData(), bytes.getSize(), error);
    }

    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String* error)
    {
        return parseFile (file, maximumDocumentBytes, error);
    }
}
