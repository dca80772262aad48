#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "platform/HeldFile.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** Records what the audio thread hands it into a 24-bit stereo WAV file.

    The audio thread pushes each block into a lock-free FIFO and never waits; a thread named
    "SessionRecorder" drains the FIFO every 50 ms into the file. With a size limit the recording
    is split into "<name>_pt1.wav", "<name>_pt2.wav", ... that join seamlessly.

    Nothing is lost silently: frames that could not reach the disk (FIFO overflow, a part that
    failed to open, a failed write) are counted in droppedFrames(), and writeFailed() reports a
    disk that refused data. The file written so far always stays a valid WAV: once the disk
    refuses data the take is closed at once and nothing more is written.

    The take's files are watched: a file whose path no longer names it (its folder renamed or
    removed, as when a drive is pulled) is followed to where it went, or copied from the
    descriptor still open on it into the first rescue folder that can be written, and the
    recording goes on there. Each such step, and a failed write, is told through takeEvents(). */
class SessionRecorder  : private juce::Thread
{
public:
    SessionRecorder();
    ~SessionRecorder() override;

    /** Starts a recording at path (replacing any file there), or, with a size limit in MB above 0,
        at numbered part files next to it. False while already recording, or when the first file
        cannot be created or its header cannot be written (a full disk): then no file of it is
        left behind, and startFailure() says why. */
    bool start (const juce::File& path, double sampleRate, int sizeLimitMB = 0);

    /** Why the last start failed: the file it could not begin, and the system's words for it
        (empty when no file was tried). */
    struct StartFailure
    {
        juce::File file;
        juce::String reason;
    };

    StartFailure startFailure() const               { return whyStartFailed; }

    /** Writes everything pushed before this call and closes a valid file. Waits for the writer
        thread however long the disk takes: killing it mid-write would corrupt the file. */
    void stop();

    /** Audio thread: queues numSamples frames of two channels (a null channel records silence).
        Never blocks or allocates; frames that do not fit are counted as dropped. Ignored while
        not recording. */
    void pushAudio (const float* const* channels, int numSamples) noexcept;

    /** True between a successful start and stop. */
    bool recording() const noexcept                 { return isRecording.load(); }

    /** Frames that reached the file(s) since start. */
    juce::int64 framesTotal() const noexcept        { return framesWritten.load(); }

    /** The rate written into the file(s). */
    double sampleRate() const noexcept              { return fileSampleRate; }

    /** Frames pushed since start that will never reach the disk. */
    juce::int64 droppedFrames() const noexcept      { return overflowFrames.load() + unwrittenFrames.load(); }

    /** True when, since start, a part could not be opened or the disk refused a write. */
    bool writeFailed() const noexcept               { return diskFailed.load(); }

    /** What happened to a take on its way to the disk. */
    struct Event
    {
        enum class Kind
        {
            moved,          // the file was renamed with its folder: it goes on where it is now
            movedOutOfSight,// the same, to a name that cannot be shown (not UTF-8): it goes on there,
                            // and `now` is empty
            rescued,        // the file was removed: its bytes were copied to `now`, and it goes on there
            notRescued,     // the file was removed and no rescue folder could take it (yet)
            writeFailed     // the disk refused data or a part: the take was closed with what it kept
        };

        Kind kind;
        juce::File before, now;
        /** Rescue folders that could not be written before the one that took the file. */
        juce::Array<juce::File> foldersRefused;
    };

    /** The events since the last call, oldest first; safe from any thread but the audio thread. */
    std::vector<Event> takeEvents();

    /** Where each file of the take is now, in the order they were opened; after stop, only the
        files that were found where they are said to be. */
    juce::Array<juce::File> filesWritten() const;

    /** Files of the take that were written and closed whole in a folder whose name cannot be
        shown, by the names they had when last seen (their file names still hold). */
    juce::Array<juce::File> filesOutOfSight() const;

    /** Files of the take that were removed and could not be rescued by the time of the stop. */
    juce::Array<juce::File> filesLost() const;

    /** Where removed files go, tried in this order: by default the recordings folder (made anew
        when it was removed), the home folder and the temporary folder. Set before a start. */
    void setRescueFolders (juce::Array<juce::File> folders);

    using juce::Thread::getThreadName;

    /** Lets tests put a failing or stalling layer between the WAV writer and the opened file. */
    using StreamWrapper = std::function<std::unique_ptr<juce::OutputStream> (std::unique_ptr<juce::FileOutputStream>)>;
    void setStreamWrapperForTesting (StreamWrapper wrapper)   { wrapStream = std::move (wrapper); }

    /** Seconds of audio the FIFO holds: room for a disk that stalls for several seconds. */
    static constexpr double fifoSeconds = 10.0;

private:
    void run() override;
    void drain();
    bool openNextPart();
    bool partIsFull() const noexcept;
    juce::int64 framesLeftInPart() const noexcept;
    juce::File partFile() const;
    int takeFromFifo (int maxFrames);
    void waitForPushesToFinish() const noexcept;

    class TakeStream;
    struct TakeFile;
    void keepTakeFilesFound();
    void rescue (TakeFile& file, bool isOpenPart);
    void followOutOfSight (TakeFile& file, bool isOpenPart);
    void settleTakeFiles();
    void discardPart (std::unique_ptr<juce::AudioFormatWriter> newWriter, TakeStream* stream, const juce::File& file);
    bool redirectOpenPart (const juce::File& target);
    juce::File rescueTarget (const juce::File& folder, int part);
    void closeAfterFailure();
    void post (Event event);
    static juce::File partFileOf (const juce::File& base, int part);
    std::unique_ptr<juce::OutputStream> wrapped (std::unique_ptr<juce::FileOutputStream> fileStream) const;

    static constexpr int numChannels = 2;
    static constexpr int bytesPerSample = 3;
    static constexpr int drainChunkFrames = 2048;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<float> fifoSamples;                  // interleaved, channel by channel within a frame
    juce::AbstractFifo fifo { 1 };                   // counts frames
    juce::AudioBuffer<float> drainBuffer;
    StreamWrapper wrapStream;

    juce::File basePath;
    double fileSampleRate = 44100.0;
    juce::int64 framesInPart = 0;
    juce::int64 sizeLimitBytes = 0;                  // 0 = one file
    int partNumber = 0;

    TakeStream* openStream = nullptr;               // owned by the writer
    std::vector<std::unique_ptr<TakeFile>> takeFiles;
    juce::Array<juce::File> rescueFolders;
    bool rescueFoldersChosen = false;
    juce::File rescueBase;                          // the new name of a rescued take, once chosen
    std::vector<std::unique_ptr<HeldFile>> unshownFolders;  // folders of parts whose names cannot be shown
    bool partsOutOfSight = false;                   // new parts are made in the last unshown folder
    StartFailure whyStartFailed;
    mutable juce::CriticalSection filesLock, eventsLock;
    std::vector<Event> events;

    std::atomic<bool> isRecording { false };
    std::atomic<int> pushesInFlight { 0 };
    std::atomic<juce::int64> framesWritten { 0 };
    std::atomic<juce::int64> overflowFrames { 0 };   // written by the audio thread only
    std::atomic<juce::int64> unwrittenFrames { 0 };  // written by the draining side only
    std::atomic<bool> diskFailed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionRecorder)
};
