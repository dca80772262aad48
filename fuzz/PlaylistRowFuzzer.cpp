// Any bytes as a file added to the playlist (the first byte picks the extension): the row's length
// is read as the playlist reads it, the tempo and key as its analysis and the echo panel's tempo
// request find them; each is a finite number in its range or the file is refused.
#include "FuzzAudioFile.h"
#include "platform/AudioFormats.h"
#include "playlist/PlaylistPanel.h"
#include "playlist/TrackAnalysis.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    static const bool registered = [] { AudioFormats::registerAll (formats); return true; }();
    juce::ignoreUnused (registered);

    const auto file = FuzzAudioFile::write (data, size, "row");

    if (file == juce::File())
        return 0;

    if (const auto reader = AudioFormats::openFile (formats, file).reader)
    {
        const auto seconds = (double) reader->lengthInSamples / reader->sampleRate;

        if (! std::isfinite (seconds) || seconds < 0.0)
            __builtin_trap();

        PlaylistTrack track;
        PlaylistPanel::analyseTrack (track, *reader);

        if (track.bpmText != "--" && ! (track.bpm >= 70.0f && track.bpm <= 170.0f))
            __builtin_trap();

        if (track.bpmText != "--" && ! (track.keyIndex >= 0 && track.keyIndex < 24))
            __builtin_trap();
    }

    const auto bpm = detectTrackBpm (file.getFullPathName(), formats);

    if (! (bpm == 0.0 || (bpm >= 70.0 && bpm <= 170.0)))
        __builtin_trap();

    file.deleteFile();
    return 0;
}
