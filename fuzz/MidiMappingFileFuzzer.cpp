// Any bytes as "midi_mappings.xml": the reader never crashes, every mapping it keeps can be used
// safely (a controller or note number, a real channel, finite range and trigger values, a target
// id), and what it read survives being written and read again unchanged.
#include "mapping/MidiMapper.h"
#include "persistence/XmlReader.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    bool isUsable (const MidiMapping& mapping)
    {
        return mapping.cc >= 0 && mapping.cc <= 255
            && mapping.ch >= -1 && mapping.ch <= 15
            && mapping.param.isNotEmpty()
            && std::isfinite (mapping.rmin) && std::isfinite (mapping.rmax) && std::isfinite (mapping.sval);
    }

    juce::String written (const MidiMapper& mapper)
    {
        juce::XmlElement root (MidiMapper::documentRootName);
        mapper.writeMappings (root);
        return root.toString();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Reading keys starts the mapper's timer, which needs a message manager to exist. Both live
    // until the process ends: torn down among the other statics, the framework's shutdown list
    // would already be gone.
    static auto* juceForTimers = new juce::ScopedJuceInitialiser_GUI();
    static auto& mapper = *new MidiMapper();
    juce::ignoreUnused (juceForTimers);

    const auto root = XmlReader::parseBytes (data, size);

    if (root == nullptr || root->getTagName() != MidiMapper::documentRootName)
        return 0;

    mapper.readMappings (*root);

    for (const auto& [key, mapping] : mapper.mappings)
        if (! isUsable (mapping) || key != mapping.key())
            __builtin_trap();

    for (const auto& [code, id] : mapper.keyMappings)
        if (code == 0 || id.isEmpty())
            __builtin_trap();

    const auto first = written (mapper);
    const auto reread = XmlReader::parseText (first);

    if (reread == nullptr)
        __builtin_trap();

    mapper.readMappings (*reread);

    if (written (mapper) != first)
        __builtin_trap();

    return 0;
}
