// Any bytes as a session document, read for its console part: no crash, and every slot it fills
// playable as it stands (finite and within its controls' ranges), every playlist row an existing
// file or, marked missing, an absolute path that names nothing, the radio station one of the three.
#include "persistence/SessionFile.h"
#include "persistence/XmlReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
    bool same (const SirenSlot& a, const SirenSlot& b)
    {
        const float* fa[] { &a.pitch, &a.rate, &a.depth, &a.tone, &a.porta, &a.decay, &a.delaySend, &a.reverbSend,
                            &a.volume, &a.tremRate, &a.tremDepth, &a.lfo2Rate, &a.lfo2Depth, &a.lfoStartPh,
                            &a.voPitch, &a.voDepth, &a.voRate, &a.voCharge, &a.voFall, &a.voPW, &a.voTone, &a.voDrive };
        const float* fb[] { &b.pitch, &b.rate, &b.depth, &b.tone, &b.porta, &b.decay, &b.delaySend, &b.reverbSend,
                            &b.volume, &b.tremRate, &b.tremDepth, &b.lfo2Rate, &b.lfo2Depth, &b.lfoStartPh,
                            &b.voPitch, &b.voDepth, &b.voRate, &b.voCharge, &b.voFall, &b.voPW, &b.voTone, &b.voDrive };

        for (size_t i = 0; i < std::size (fa); ++i)
            if (! std::isfinite (*fa[i]) || *fa[i] != *fb[i])
                return false;

        return a.modFlags == b.modFlags && a.wave == b.wave && a.lfoWave == b.lfoWave && a.mode == b.mode
            && a.engine == b.engine && a.voRoute == b.voRoute;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto document = XmlReader::parseBytes (data, size);
    if (document == nullptr)
        return 0;

    const auto part = SessionFile::readConsolePart (*document);

    for (const auto& slot : part.slots)
        if (slot.has_value() && (! slot->filled || ! same (*slot, slot->clamped())))
            __builtin_trap();

    if (part.playlist.has_value())
        for (const auto& row : part.playlist->rows)
            if (row.missing ? (! juce::File::isAbsolutePath (row.path) || juce::File (row.path).exists())
                            : ! juce::File (row.path).existsAsFile())
                __builtin_trap();

    if (part.vinyl.has_value() && (part.vinyl->radioStation < 0 || part.vinyl->radioStation > 2))
        __builtin_trap();

    // Writing what was read must give a document that reads back the same slots.
    SessionFile::ConsolePart again;
    for (size_t i = 0; i < part.slots.size(); ++i)
        if (part.slots[i].has_value())
            again.slots[i] = *part.slots[i];
    again.playlist = part.playlist;

    juce::XmlElement written (SessionFile::rootName);
    SessionFile::setConsolePart (written, again);
    const auto reread = SessionFile::readConsolePart (written);

    for (size_t i = 0; i < part.slots.size(); ++i)
        if (part.slots[i].has_value() != reread.slots[i].has_value()
             || (part.slots[i].has_value() && ! same (*part.slots[i], *reread.slots[i])))
            __builtin_trap();

    // Every row read, missing ones included, is written again and reads back in its place.
    if (part.playlist.has_value())
    {
        if (! reread.playlist.has_value() || reread.playlist->rows.size() != part.playlist->rows.size())
            __builtin_trap();

        for (size_t i = 0; i < part.playlist->rows.size(); ++i)
            if (reread.playlist->rows[i].path != part.playlist->rows[i].path
                 || reread.playlist->rows[i].missing != part.playlist->rows[i].missing)
                __builtin_trap();
    }

    return 0;
}
