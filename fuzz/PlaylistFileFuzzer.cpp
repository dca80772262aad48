// Any bytes: the playlist reader returns entries or nothing, never crashes or hangs; every entry
// has a path, a tempo that is 0 or believable and a key index of a key, and the entries survive
// being written and read again unchanged.
#include "playlist/PlaylistFile.h"
#include "persistence/XmlFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto entries = PlaylistFile::parse (data, size);

    if (! entries.has_value())
        return 0;

    std::vector<PlaylistTrack> tracks;

    for (const auto& entry : *entries)
    {
        if (entry.path.isEmpty() || ! std::isfinite (entry.bpm) || entry.bpm < 0.0f || entry.bpm > 999.0f
            || entry.keyIndex < 0 || entry.keyIndex > 23)
            __builtin_trap();

        PlaylistTrack track;
        track.path = entry.path;
        track.bpm = entry.bpm;
        track.key = entry.key;
        track.keyIndex = entry.keyIndex;
        tracks.push_back (track);
    }

    const auto text = XmlFile::toText (PlaylistFile::toXml (tracks));
    const auto again = PlaylistFile::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (! again.has_value() || again->size() != entries->size())
        __builtin_trap();

    for (size_t i = 0; i < entries->size(); ++i)
    {
        const auto& a = (*entries)[i];
        const auto& b = (*again)[i];

        if (a.path != b.path || a.bpm != b.bpm || a.key != b.key || a.keyIndex != b.keyIndex)
            __builtin_trap();
    }

    return 0;
}
