#pragma once

#include "engine/SessionRecorder.h"

#include <array>

/** Three recorders that write the stems of one performance side by side: "<name>_Master.wav",
    "<name>_Mic.wav" and "<name>_LineIn.wav", each a single file without a size limit. */
class StemRecorder
{
public:
    StemRecorder() = default;
    ~StemRecorder();

    /** Starts all three stems in the folder of path, named after its file name. False, with none
        recording, while any stem records or when any stem file cannot be created. */
    bool start (const juce::File& path, double sampleRate);

    /** Stops all three, each writing everything pushed before the call. */
    void stop();

    /** True while any of the three records. */
    bool anyRecording() const noexcept;

    /** Frames of all three stems that will never reach the disk. */
    juce::int64 droppedFrames() const noexcept;

    /** True when the disk refused data for any stem. */
    bool writeFailed() const noexcept;

    SessionRecorder& master() noexcept    { return recorders[0]; }
    SessionRecorder& mic() noexcept       { return recorders[1]; }
    SessionRecorder& lineIn() noexcept    { return recorders[2]; }

    /** The file of one stem: suffix "_Master", "_Mic" or "_LineIn" after the name of path. */
    static juce::File stemFile (const juce::File& path, const juce::String& suffix);

private:
    std::array<SessionRecorder, 3> recorders;   // master, mic, line-in

    JUCE_DECLARE_NON_COPYABLE (StemRecorder)
};
