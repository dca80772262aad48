// Any bytes as a playlist row's file, under each extension the playlist lists, read as the
// playlist's worker reads it: the length is a finite, non-negative number of seconds or the file
// is unreadable; a readable file's tempo lies in 70..170 BPM, its key is one of the 24, and both
// texts say what was found ("--" and "--" when nothing was). The first byte picks the extension;
// only files of at most half a second are analysed.
#include "playlist/TrackAnalysis.h"
#include "playlist/TrackAnalysisQueue.h"
#include "platform/audioformats/AudioFormats.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace
{
    constexpr double longestAnalysedSeconds = 0.5;

    juce::AudioFormatManager& formats()
    {
        static juce::AudioFormatManager manager;
        static const bool registered = [] { AudioFormats::registerAll (manager); return true; }();
        juce::ignoreUnused (registered);
        return manager;
    }

    /** One folder per process: parallel jobs share HOME. */
    juce::File scratchFolder()
    {
        static const auto folder = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                         .getChildFile ("playlist-row-fuzz-" + juce::String ((int) getpid()));
            f.createDirectory();
            return f;
        }();

        return folder;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    static const char* const extensions[] { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".aif" };
    const auto file = scratchFolder().getChildFile (juce::String ("row") + extensions[data[0] % std::size (extensions)]);

    if (! file.replaceWithData (data + 1, size - 1))
        return 0;

    const TrackAnalysisQueue::Request request { file.getFullPathName(), true, false };
    const auto length = TrackAnalysisQueue::readLength (formats(), request);

    if (! length.readable)
        return 0;

    if (! std::isfinite (length.durationSeconds) || length.durationSeconds < 0.0)
        __builtin_trap();

    // The analysis reads up to 30 s of audio, seconds of a run in this instrumented build; files
    // whose header calls them short take the same road at a pace that reaches many inputs.
    if (length.durationSeconds > longestAnalysedSeconds)
        return 0;

    const auto analysis = TrackAnalysisQueue::analyse (formats(), request);

    if (! analysis.readable)
    {
        if (analysis.bpmText != "--" || analysis.key != "--")
            __builtin_trap();

        return 0;
    }

    if (! (analysis.bpm >= 70.0f && analysis.bpm <= 170.0f) || analysis.keyIndex < 0 || analysis.keyIndex > 23
        || analysis.bpmText != TrackAnalysis::bpmText (analysis.bpm)
        || analysis.key != TrackAnalysis::keyName (analysis.keyIndex))
        __builtin_trap();

    return 0;
}
