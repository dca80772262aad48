#pragma once

#include "engine/SessionRecorder.h"

#include <array>
#include <atomic>

/** Three recorders that write the stems of one performance side by side: "<name>_Master.wav",
    "<name>_Mic.wav" and "<name>_LineIn.wav", each a single file without a size limit.

    The stems of a take line up frame for frame: the audio thread hands all three their blocks
    through pushAudio, which passes them on only between the moment all three files are open and
    the moment the take stops, so every stem starts and ends with the same block. */
class StemRecorder
{
public:
    StemRecorder() = default;
    ~StemRecorder();

    /** Starts all three stems in the folder of path, named after its file name. False, with none
        recording and no stem file left behind, while any stem records or when any stem file cannot
        be begun; startFailure() then says which and why. */
    bool start (const juce::File& path, double sampleRate);

    /** The stem file that the last start could not begin, and why. */
    SessionRecorder::StartFailure startFailure() const   { return whyStartFailed; }

    /** Stops all three, each writing everything pushed before the call. */
    void stop();

    /** Audio thread: one block for each stem, all three or none. Never blocks or allocates. */
    void pushAudio (const float* const* master, const float* const* mic, const float* const* lineIn, int numSamples) noexcept;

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
    void waitForPushesToFinish() const noexcept;

    std::array<SessionRecorder, 3> recorders;   // master, mic, line-in
    std::atomic<bool> taking { false };          // all three are open and take the same blocks
    std::atomic<int> pushesInFlight { 0 };
    SessionRecorder::StartFailure whyStartFailed;

    JUCE_DECLARE_NON_COPYABLE (StemRecorder)
};
