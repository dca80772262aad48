/*
 * Converts the console's part of a session to and from three sections of the XML document. Writing
 * clears the sections of those names and appends new ones at the end, so the engine's sections
 * must already be in the document to come first. Reading looks up each section by itself, and an
 * absent one leaves its result empty. Both directions of a siren slot run through one field table,
 * which keeps attribute names and members paired. Playlist rows are checked against the disk on
 * writing and again on reading. The mappings sidecar is named and parsed here too.
 */
#include "persistence/SessionFile.h"

#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "persistence/XmlValues.h"
#include "platform/RegularFiles.h"

#include <functional>

namespace
{
    // These names are the file format and are matched exactly. After a change here, sections in
    // existing sessions would be neither read nor removed by setConsolePart.
    constexpr const char* slotsName = "DeckSlots";
    constexpr const char* playlistName = "Playlist";
    constexpr const char* vinylName = "VinylSettings";
    constexpr int numRadioStations = 3;

    /** The first child of that exact name; getChildByName would also take another case. */
    const juce::XmlElement* findSection (const juce::XmlElement& root, const juce::String& name)
    {
        for (auto* child : root.getChildIterator())
            if (child->getTagName() == name)
                return child;

        return nullptr;
    }

    // Takes out every direct child of that name, not just the first. A duplicate left behind would
    // stand before the newly appended section, and findSection would return the stale one.
    void removeSections (juce::XmlElement& root, const juce::String& name)
    {
        // Counts down because a removal shifts the later children one place lower. Going up, the
        // second of two adjacent matches would be skipped.
        for (int i = root.getNumChildElements(); --i >= 0;)
            if (root.getChildElement (i)->getTagName() == name)
                root.removeChildElement (root.getChildElement (i), true);
    }

    /** A row naming a FIFO or a device is dropped: opening it would wait for ever. */
    bool isExistingFile (const juce::String& path)
    {
        // The absolute test comes before the juce::File is built, since that class expects a full
        // path.
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && RegularFiles::isRegular (juce::File (path));
    }

    /** Nothing at all is at the path: a file deleted, moved, or on a drive not plugged in. */
    bool isNotFound (const juce::String& path)
    {
        // An empty or relative path fails this test as well as isExistingFile, and so does a
        // folder. Callers drop a row when both are false.
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && ! juce::File (path).exists();
    }

    void setFlag (juce::XmlElement& e, const char* name, bool on)   { e.setAttribute (name, on ? 1 : 0); }
    void setReal (juce::XmlElement& e, const char* name, float v)   { e.setAttribute (name, (double) v); }

    /** An integer that stands for a choice: a value the program never writes counts as missing. */
    int readChoice (const juce::XmlElement& e, const char* name, int fallback, int lowest, int highest)
    {
        // Out of range means the fallback, not the nearest bound: with 0 to 3 allowed and a
        // fallback of 1, a stored 4 gives 1. The fallback itself is not checked.
        const auto value = XmlValues::readInteger (e, name, fallback);
        return value >= lowest && value <= highest ? value : fallback;
    }

    //==============================================================================================
    // One slot attribute: how it is written and read. The list gives the order of writing.

    struct SlotField
    {
        // Only the pointer is kept, here and in the lambdas, so the name must outlive the table;
        // string literals do.
        const char* name;
        std::function<void (juce::XmlElement&, const SirenSlot&)> write;
        std::function<void (const juce::XmlElement&, SirenSlot&)> read;
    };

    // The pointer to member lets one function serve every float of the slot. Reading passes the
    // member's present value as the fallback.
    SlotField real (const char* name, float SirenSlot::* member)
    {
        return { name,
                 [name, member] (juce::XmlElement& e, const SirenSlot& s) { setReal (e, name, s.*member); },
                 [name, member] (const juce::XmlElement& e, SirenSlot& s) { s.*member = XmlValues::readReal (e, name, s.*member); } };
    }

    // The bounds apply to reading only; writing stores the member as it is.
    SlotField choice (const char* name, int SirenSlot::* member, int lowest, int highest)
    {
        return { name,
                 [name, member] (juce::XmlElement& e, const SirenSlot& s) { e.setAttribute (name, s.*member); },
                 [name, member, lowest, highest] (const juce::XmlElement& e, SirenSlot& s)
                 {
                     s.*member = readChoice (e, name, s.*member, lowest, highest);
                 } };
    }

    SlotField flag (const char* name, bool SirenSlot::* member)
    {
        return { name,
                 [name, member] (juce::XmlElement& e, const SirenSlot& s) { setFlag (e, name, s.*member); },
                 [name, member] (const juce::XmlElement& e, SirenSlot& s) { s.*member = e.getBoolAttribute (name, s.*member); } };
    }

    // Built once, on the first call, then shared by addSlots and readSlots. A new slot member is
    // saved and restored by adding one line here. Renaming an attribute makes older records fall
    // back to the default for it.
    const std::vector<SlotField>& slotFields()
    {
        // A fresh SirenSlot holds the slot reader's defaults, so reading into one fills in what a
        // record leaves out.
        static const std::vector<SlotField> fields {
            real ("pitch", &SirenSlot::pitch),
            real ("rate", &SirenSlot::rate),
            real ("depth", &SirenSlot::depth),
            real ("tone", &SirenSlot::tone),
            real ("porta", &SirenSlot::porta),
            real ("decay", &SirenSlot::decay),
            real ("delaySend", &SirenSlot::delaySend),
            real ("reverbSend", &SirenSlot::reverbSend),
            real ("volume", &SirenSlot::volume),
            choice ("modFlags", &SirenSlot::modFlags, 0, 7),
            choice ("wave", &SirenSlot::wave, 0, 3),
            choice ("lfoWave", &SirenSlot::lfoWave, 0, 3),
            choice ("mode", &SirenSlot::mode, 0, 7),
            flag ("subOn", &SirenSlot::subOn),
            real ("tremRate", &SirenSlot::tremRate),
            real ("tremDepth", &SirenSlot::tremDepth),
            flag ("lfo2On", &SirenSlot::lfo2On),
            real ("lfo2Rate", &SirenSlot::lfo2Rate),
            real ("lfo2Depth", &SirenSlot::lfo2Depth),
            flag ("lfoRetrig", &SirenSlot::lfoRetrig),
            real ("lfoStartPh", &SirenSlot::lfoStartPh),
            choice ("engine", &SirenSlot::engine, 0, 1),
            real ("voPitch", &SirenSlot::voPitch),
            real ("voDepth", &SirenSlot::voDepth),
            real ("voRate", &SirenSlot::voRate),
            real ("voCharge", &SirenSlot::voCharge),
            real ("voFall", &SirenSlot::voFall),
            real ("voPW", &SirenSlot::voPW),
            real ("voTone", &SirenSlot::voTone),
            real ("voDrive", &SirenSlot::voDrive),
            choice ("voRoute", &SirenSlot::voRoute, 0, 3),
        };
        return fields;
    }

    //==============================================================================================
    void addSlots (juce::XmlElement& root, const std::array<SirenSlot, 4>& slots)
    {
        // Created even when all four slots are empty, so the section then stands without records.
        auto* section = root.createNewChildElement (slotsName);

        for (int index = 0; index < (int) slots.size(); ++index)
        {
            const auto& slot = slots[(size_t) index];
            if (! slot.filled)
                continue;

            auto* record = section->createNewChildElement ("Slot");
            // Empty slots are skipped, so a record's position does not tell its slot. With slots 0
            // and 2 filled, the second record carries index 2.
            record->setAttribute ("index", index);

            for (const auto& field : slotFields())
                field.write (*record, slot);
        }
    }

    void addPlaylist (juce::XmlElement& root, const SessionFile::PlaylistPart& playlist)
    {
        auto* section = root.createNewChildElement (playlistName);
        setFlag (*section, "autoPlay", playlist.autoPlay);
        setFlag (*section, "autoSiren", playlist.autoSiren);

        for (const auto& row : playlist.rows)
        {
            // A row whose file is nowhere is kept, whether it was missing at the load or went
            // missing since (a drive pulled mid-show): the drive may come back. Something else in
            // its place (a folder, a FIFO) is no track.
            if (! isExistingFile (row.path) && ! isNotFound (row.path))
                continue;

            // The missing flag is not written, because readPlaylist works it out afresh from the
            // disk.
            auto* track = section->createNewChildElement ("Track");
            track->setAttribute ("path", row.path);
            setFlag (*track, "played", row.played);
        }
    }

    void addVinyl (juce::XmlElement& root, const SessionFile::VinylSettings& vinyl)
    {
        auto* section = root.createNewChildElement (vinylName);
        setFlag (*section, "stopMode", vinyl.stopMode);
        section->setAttribute ("stopSpeed", vinyl.stopSpeed);
        setFlag (*section, "stopDelayOn", vinyl.stopDelayOn);
        setFlag (*section, "rewindDelayOn", vinyl.rewindDelayOn);
        section->setAttribute ("radioStation", vinyl.radioStation);
        setFlag (*section, "filterStep1", vinyl.filterStep1);
        setFlag (*section, "filterStep2", vinyl.filterStep2);
    }

    //==============================================================================================
    void readSlots (const juce::XmlElement& section, std::array<std::optional<SirenSlot>, 4>& slots)
    {
        // Records are told apart by their index, and the tag name is not looked at. When two carry
        // the same index, the later one replaces the earlier one whole.
        for (auto* record : section.getChildIterator())
        {
            if (! record->hasAttribute ("index"))
                continue;

            const auto index = XmlValues::readInteger (*record, "index", -1);
            // Accepts 0 to 3. The fallback of -1 lies outside that, so it can never select a slot.
            if (! juce::isPositiveAndBelow (index, (int) slots.size()))
                continue;

            // A new slot for each record, so that values from one record cannot fill gaps in the
            // next.
            SirenSlot slot;
            for (const auto& field : slotFields())
                field.read (*record, slot);

            // No attribute holds this. addSlots writes filled slots only, so the record's
            // existence stands for it.
            slot.filled = true;
            // Clamping comes after all fields are read, so the stored copy has been through it
            // whatever the record held.
            slots[(size_t) index] = slot.clamped();
        }
    }

    SessionFile::PlaylistPart readPlaylist (const juce::XmlElement& section)
    {
        SessionFile::PlaylistPart playlist;
        playlist.autoPlay = section.getBoolAttribute ("autoPlay", false);
        // This default, like the others here, repeats the initialiser in PlaylistPart. The two
        // must agree, or a missing attribute would differ from a fresh playlist.
        playlist.autoSiren = section.getBoolAttribute ("autoSiren", true);

        for (auto* track : section.getChildIterator())
        {
            // A child without a path gives an empty string, which fails both tests below and adds
            // no row.
            const auto path = track->getStringAttribute ("path");
            const auto played = track->getBoolAttribute ("played", false);

            if (isExistingFile (path))
                playlist.rows.push_back ({ path, played, false });
            else if (isNotFound (path))
                playlist.rows.push_back ({ path, played, true });
        }

        return playlist;
    }

    SessionFile::VinylSettings readVinyl (const juce::XmlElement& section)
    {
        SessionFile::VinylSettings vinyl;
        vinyl.stopMode = section.getBoolAttribute ("stopMode", false);
        // Kept as read: any choice but slow and fast brakes as medium.
        vinyl.stopSpeed = XmlValues::readInteger (section, "stopSpeed", 1);
        vinyl.stopDelayOn = section.getBoolAttribute ("stopDelayOn", true);
        vinyl.rewindDelayOn = section.getBoolAttribute ("rewindDelayOn", true);
        // With three stations the range is 0 to 2, so a stored 3 selects station 0, not 2.
        vinyl.radioStation = readChoice (section, "radioStation", 0, 0, numRadioStations - 1);
        vinyl.filterStep1 = section.getBoolAttribute ("filterStep1", false);
        vinyl.filterStep2 = section.getBoolAttribute ("filterStep2", false);
        return vinyl;
    }
}

//==================================================================================================
namespace SessionFile
{
    void setConsolePart (juce::XmlElement& document, const ConsolePart& part)
    {
        // All three go before anything is added. A console without a playlist therefore leaves no
        // "Playlist" section, even if the document came with one.
        for (auto* name : { slotsName, playlistName, vinylName })
            removeSections (document, name);

        addSlots (document, part.slots);

        if (part.playlist.has_value())
            addPlaylist (document, *part.playlist);

        addVinyl (document, part.vinyl);
    }

    ConsolePartRead readConsolePart (const juce::XmlElement& document)
    {
        ConsolePartRead part;

        if (auto* section = findSection (document, slotsName))
            readSlots (*section, part.slots);

        // A section without usable tracks still gives a playlist, with no rows. Only an absent
        // section leaves the optional empty, so a caller can tell the two apart.
        if (auto* section = findSection (document, playlistName))
            part.playlist = readPlaylist (*section);

        if (auto* section = findSection (document, vinylName))
            part.vinyl = readVinyl (*section);

        return part;
    }

    juce::File sidecarFor (const juce::File& session)
    {
        return session.getSiblingFile (XmlFile::nameToFit (session.getFileNameWithoutExtension(), "_midi.xml"));
    }

    std::unique_ptr<juce::XmlElement> readSidecar (const juce::File& sidecar)
    {
        if (! sidecar.existsAsFile())
            return nullptr;

        auto root = XmlReader::parseFile (sidecar, XmlReader::maximumSettingsBytes);
        // The null test must come first, as a failed parse leaves no element to ask for its name.
        // A foreign root is freed on return.
        return root != nullptr && root->getTagName() == mappingsRootName ? std::move (root) : nullptr;
    }
}
