#pragma once

#include "platform/audioformats/FFmpegAudioReader.h"

#include <atomic>
#include <memory>

/** Finds where a file's audio ends, on a thread of its own, through a second reader of it: the
    second reader reads the last samples the header claims, where the audio either reaches the
    claimed end or is found to end early; where nothing decodes there at all (a cut M4A's last
    packets lie beyond its bytes), it reads the whole file through. The length is where its read
    finds the audio ending; where it finds no end, the claimed length stands. A FLAC's read, and
    that of a file that states no length, goes on past the claimed end, to where its frames end. */
class FFmpegAudioReader::LengthCount : public juce::Thread
{
public:
    LengthCount (std::unique_ptr<juce::InputStream> streamToRead, Container containerToRead, juce::int64 claimedLength,
                 bool framesTellTheEnd, size_t linksOfTheReader)
        : juce::Thread ("Audio length count"), stream (std::move (streamToRead)),
          container (containerToRead), claimed (claimedLength), readsOnPastTheClaim (framesTellTheEnd),
          links (linksOfTheReader)
    {
    }

    ~LengthCount() override
    {
        // A read is a few frames, so the count notices quickly; it is never killed.
        stopThread (-1);
    }

    /** Only the first call starts the count. */
    void start()
    {
        if (started.exchange (true))
            return;

        // No thread to be had: the caller counts it all, which is slow but never wrong.
        if (! startThread (juce::Thread::Priority::low))
            run();
    }

    bool isComplete() const noexcept { return complete.load (std::memory_order_acquire); }
    juce::int64 measured() const noexcept { return measuredLength.load (std::memory_order_acquire); }

    /** Which file the count measured, as it stood throughout; empty when it changed meanwhile or
        is no file. Only once complete. */
    const juce::String& identityMeasured() const noexcept { return measuredIdentity; }

    bool waitUntilComplete (int timeoutMs)
    {
        start();
        return finished.wait (timeoutMs) || isComplete();
    }

    void run() override;

private:
    std::unique_ptr<juce::InputStream> stream;
    const Container container;
    const juce::int64 claimed;
    const bool readsOnPastTheClaim;   // the frames say where the file ends, whatever it claims
    const size_t links;
    std::atomic<bool> started { false };
    std::atomic<bool> complete { false };
    std::atomic<juce::int64> measuredLength { 0 };
    juce::String measuredIdentity;   // written before complete is set
    juce::WaitableEvent finished { true };
};
