// Any bytes as a mapping preset or an imported mapping file, read through the loader the mapping
// editor uses for both (the file is parsed, its root must be exactly "ZembraxMidi", then both
// tables are replaced). A file that is refused changes nothing at all; one that is taken leaves
// only mappings that can be used safely, and the editor's listings of them agree with the tables.
#include "mapping/MidiMapper.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    juce::String written (const MidiMapper& mapper)
    {
        juce::XmlElement root (MidiMapper::documentRootName);
        mapper.writeMappings (root);
        return root.toString();
    }

    bool isUsable (const MidiMapping& mapping)
    {
        return mapping.cc >= 0 && mapping.cc <= 255
            && mapping.ch >= -1 && mapping.ch <= 15
            && mapping.param.isNotEmpty()
            && std::isfinite (mapping.rmin) && std::isfinite (mapping.rmax) && std::isfinite (mapping.sval);
    }

    /** Memory-backed when the system has such a folder: a disk would make every input cost a write. */
    juce::File scratchFolder()
    {
        const juce::File shared ("/dev/shm");
        return shared.isDirectory() ? shared : juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    void registerTargets (MidiMapper& mapper)
    {
        static float value = 0.0f;
        const auto setter = [] (float v) { value = v; };
        const auto getter = [] { return value; };
        mapper.registerTarget ("master_gain", "Master Gain", setter, getter, false, false);
        mapper.registerTarget ("d1_play", "Deck 1 Play", setter, getter, true, false);
        mapper.registerTarget ("sample_pad1", "Sample Pad 1", setter, getter, false, true);
    }

    /** A table the previous input left behind, so that a refusal has something to keep. */
    void fillTables (MidiMapper& mapper)
    {
        MidiMapping mapping;
        mapping.cc = 7;
        mapping.ch = 0;
        mapping.param = "master_gain";
        mapper.mappings = { { mapping.key(), mapping } };
        mapper.keyMappings = { { 97, "sample_pad1" } };
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Reading keys starts the mapper's timer, which needs a message manager. Both live until the
    // process ends: torn down among the other statics, the framework's shutdown list would be gone.
    static auto* juceForTimers = new juce::ScopedJuceInitialiser_GUI();
    static auto& mapper = *[] { auto* m = new MidiMapper(); registerTargets (*m); return m; }();
    static const auto file = scratchFolder().getChildFile ("Fuzzed Mapping " + juce::String (juce::Random().nextInt64()) + ".xml");
    static const bool cleanedUpAtExit = std::atexit ([] { file.deleteFile(); }) == 0;
    juce::ignoreUnused (juceForTimers, cleanedUpAtExit);

    // Written with plain stdio: the framework's file stream syncs to the disk on every close.
    auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr || std::fwrite (data, 1, size, out) != size || std::fclose (out) != 0)
        __builtin_trap();

    fillTables (mapper);
    const auto before = written (mapper);

    if (! mapper.loadMappingsFile (file))
    {
        if (written (mapper) != before)
            __builtin_trap();

        return 0;
    }

    for (const auto& [key, mapping] : mapper.mappings)
        if (! isUsable (mapping) || key != mapping.key())
            __builtin_trap();

    for (const auto& [code, id] : mapper.keyMappings)
        if (code == 0 || id.isEmpty())
            __builtin_trap();

    const auto midiRows = mapper.getMidiMappingList();
    const auto keyRows = mapper.getKeyMappingList();

    if (midiRows.size() != mapper.mappings.size() || keyRows.size() != mapper.keyMappings.size())
        __builtin_trap();

    for (const auto& row : midiRows)
        if (row.isRegistered != (mapper.findTarget (row.param) != nullptr) || row.name.isEmpty())
            __builtin_trap();

    return 0;
}
