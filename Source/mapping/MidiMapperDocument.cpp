#include "mapping/MidiMapper.h"

#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "persistence/XmlValues.h"
#include "platform/AppFolders.h"

#include <cfloat>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
    /** The first child with this tag in any letter case: files edited by hand keep working. */
    const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const char* tag)
    {
        for (const auto* child : parent.getChildIterator())
            if (! child->isTextElement() && child->getTagName().equalsIgnoreCase (tag))
                return child;

        return nullptr;
    }

    /** A float attribute, or nothing when its value is not a finite float ("nan", "inf", 1e39).
        Text that is no number reads as 0, as it always has. */
    std::optional<float> readFiniteFloat (const juce::XmlElement& element, const char* name, float fallback)
    {
        if (! element.hasAttribute (name))
            return fallback;

        const auto value = XmlValues::leadingNumber (element.getStringAttribute (name));

        if (! std::isfinite (value) || std::abs (value) > (double) FLT_MAX)
            return std::nullopt;

        return (float) value;
    }

    /** A mapping read from one element, or nothing when it cannot be used safely. */
    std::optional<MidiMapping> readMapping (const juce::XmlElement& element)
    {
        MidiMapping mapping;
        mapping.cc = XmlValues::readInteger (element, "cc", -1);
        mapping.ch = XmlValues::readInteger (element, "ch", MidiMapping::anyChannel);
        mapping.param = element.getStringAttribute ("param");
        mapping.mode = XmlValues::readInteger (element, "mode", MidiMappingMode::Auto);
        mapping.inv = XmlValues::readInteger (element, "inv", 0) != 0;
        mapping.st = XmlValues::readInteger (element, "st", 0) != 0;

        const auto rmin = readFiniteFloat (element, "rmin", 0.0f);
        const auto rmax = readFiniteFloat (element, "rmax", 1.0f);
        const auto sval = readFiniteFloat (element, "sval", 1.0f);

        // A channel below -1 would make an invalid status byte in feedback, and a number of 256 or
        // more would share its key with another controller on another channel.
        const bool usable = mapping.param.isNotEmpty()
                            && mapping.cc >= 0 && mapping.cc <= 255
                            && mapping.ch >= MidiMapping::anyChannel && mapping.ch <= 15
                            && rmin && rmax && sval;

        if (! usable)
            return std::nullopt;

        mapping.rmin = *rmin;
        mapping.rmax = *rmax;
        mapping.sval = *sval;
        return mapping;
    }

    bool isMappingDocument (const juce::XmlElement* root)
    {
        return root != nullptr && root->getTagName() == MidiMapper::documentRootName;
    }
}

//==================================================================================================
void MidiMapper::writeMappings (juce::XmlElement& parent) const
{
    auto* list = parent.createNewChildElement (midiMappingsTag);

    for (const auto& [key, mapping] : mappings)
    {
        auto* map = list->createNewChildElement ("Map");
        map->setAttribute ("cc", mapping.cc);
        map->setAttribute ("ch", mapping.ch);
        map->setAttribute ("param", mapping.param);
        map->setAttribute ("mode", mapping.mode);
        map->setAttribute ("inv", mapping.inv ? 1 : 0);
        map->setAttribute ("rmin", (double) mapping.rmin);
        map->setAttribute ("rmax", (double) mapping.rmax);
        map->setAttribute ("sval", (double) mapping.sval);
        map->setAttribute ("st", mapping.st ? 1 : 0);
    }

    writeKeyMappings (parent);
}

void MidiMapper::writeKeyMappings (juce::XmlElement& parent) const
{
    auto* list = parent.createNewChildElement (keyMappingsTag);

    for (const auto& [code, id] : keyMappings)
    {
        auto* key = list->createNewChildElement ("Key");
        key->setAttribute ("code", code);
        key->setAttribute ("param", id);
    }
}

void MidiMapper::readMappings (const juce::XmlElement& element)
{
    mappings.clear();

    if (const auto* list = findChildIgnoringCase (element, midiMappingsTag))
        readMidiMappings (*list);

    keyMappings.clear();
    keyDownStates.clear();
    keyEvents.clear();

    if (const auto* list = findChildIgnoringCase (element, keyMappingsTag))
        readKeyMappings (*list);

    if (! keyMappings.empty())
        startTimerIfStopped();

    feedbackLastSent.clear();

    if (! mappings.empty() && hasFeedbackOutput())
    {
        startTimerIfStopped();
        sendAllFeedback();
    }
}

void MidiMapper::readMidiMappings (const juce::XmlElement& list)
{
    for (const auto* element : list.getChildIterator())
    {
        if (element->isTextElement())
            continue;

        // A later entry for the same controller and channel replaces an earlier one.
        if (auto mapping = readMapping (*element))
            mappings[mapping->key()] = *mapping;
    }
}

void MidiMapper::readKeyMappings (const juce::XmlElement& list)
{
    for (const auto* element : list.getChildIterator())
    {
        if (element->isTextElement())
            continue;

        const int code = XmlValues::readInteger (*element, "code", 0);
        const auto id = element->getStringAttribute ("param");

        if (code == 0 || id.isEmpty())
            continue;

        keyMappings[code] = id;
        keyDownStates[code] = false;
    }
}

//==================================================================================================
juce::File MidiMapper::getMidiMappingsFile()
{
    return AppFolders::appData().getChildFile ("midi_mappings.xml");
}

bool MidiMapper::loadMappingsFile (const juce::File& file, juce::String* error)
{
    if (! file.exists())
        return false;

    // A folder, FIFO or device in the file's place is refused by the reader like a damaged file.
    juce::String parseError;
    const auto root = XmlReader::parseFile (file, XmlReader::maximumSettingsBytes, &parseError);

    if (! isMappingDocument (root.get()))
    {
        if (error != nullptr)
            *error = root == nullptr ? parseError : juce::String ("it is not a mapping file");

        return false;
    }

    readMappings (*root);
    return true;
}

bool MidiMapper::saveMappingsFile (const juce::File& file, bool force) const
{
    if (mappings.empty() && keyMappings.empty() && ! force)
        return true;

    // The whole document is ours; a file there that is not a mapping document is kept as ".bak".
    return XmlFile::update (file, documentRootName, [this] (juce::XmlElement& root)
    {
        root.deleteAllChildElements();
        writeMappings (root);
    });
}
