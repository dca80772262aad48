/*
 * Turns playlist rows into XML and back. Bytes and files both pass through XmlReader and then
 * entriesOf, so the two ways in follow the same rules. A failed parse or a wrong root name gives
 * nullopt, while a damaged tempo or key index only becomes 0 in its own entry. A playlist without
 * usable rows is still a playlist and gives an empty vector, so callers must tell the two apart.
 */
#include "playlist/PlaylistFile.h"

#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "persistence/XmlValues.h"
#include "playlist/TrackAnalysis.h"


namespace
{
    double tempoOf (const juce::String& text)
    {
        return XmlValues::leadingNumber (text);
    }

    // Parsed by hand: the framework's integer parse overflows on long digit runs.
    int keyIndexOf (const juce::String& text)
    {
        const auto digits = text.trim();

        // With at most two digits let through, the conversion below cannot overflow: "07" gives 7
        // and "23" gives 23, while "24", "123", "-1" and an empty text give 0.
        if (digits.isEmpty() || digits.length() > 2 || ! digits.containsOnly ("0123456789"))
            return 0;

        const auto keyIndex = digits.getIntValue();
        return keyIndex <= 23 ? keyIndex : 0;
    }
}

namespace PlaylistFile
{
    juce::XmlElement toXml (const std::vector<PlaylistTrack>& tracks)
    {
        juce::XmlElement root (rootName);
        root.setAttribute ("version", "1");

        for (const auto& track : tracks)
        {
            auto* element = root.createNewChildElement ("Track");
            element->setAttribute ("path", track.path);
            element->setAttribute ("bpm", (double) track.bpm);
            element->setAttribute ("key", track.key);
            element->setAttribute ("keyIndex", track.keyIndex);
        }

        return root;
    }

    std::optional<std::vector<Entry>> entriesOf (const juce::XmlElement& root)
    {
        if (root.getTagName() != rootName)
            return std::nullopt;

        std::vector<Entry> entries;

        for (auto* element : root.getChildWithTagNameIterator ("Track"))
        {
            Entry entry;
            entry.path = element->getStringAttribute ("path");

            // A row without a path is left out on its own; the rows after it are still read.
            if (entry.path.isEmpty())
                continue;

            // Read as a double first: "1e300" would become an infinite float, "1e30" a float
            // that no whole-number cast survives.
            const auto bpm = tempoOf (element->getStringAttribute ("bpm"));
            entry.bpm = TrackAnalysis::isUsableTempo (bpm) ? (float) bpm : 0.0f;
            entry.key = element->getStringAttribute ("key");

            entry.keyIndex = keyIndexOf (element->getStringAttribute ("keyIndex"));
            entries.push_back (std::move (entry));
        }

        return entries;
    }

    std::optional<std::vector<Entry>> parse (const void* data, size_t size)
    {
        const auto root = XmlReader::parseBytes (data, size);
        return root != nullptr ? entriesOf (*root) : std::nullopt;
    }

    std::optional<std::vector<Entry>> read (const juce::File& file)
    {
        if (! file.existsAsFile())
            return std::nullopt;

        const auto root = XmlReader::parseFile (file, XmlReader::maximumDocumentBytes);
        return root != nullptr ? entriesOf (*root) : std::nullopt;
    }

    juce::File withPlaylistExtension (const juce::File& chosen)
    {
        // Otherwise whatever follows the last dot is replaced: "list.txt" becomes "list.zbxpl",
        // while "list.ZBXPL" stays as it is.
        if (chosen.getFileName().endsWithIgnoreCase (extension))
            return chosen;

        return chosen.withFileExtension (extension);
    }

    bool write (const juce::File& target, const std::vector<PlaylistTrack>& tracks)
    {
        return XmlFile::write (target, toXml (tracks));
    }
}
