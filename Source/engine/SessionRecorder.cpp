#include "engine/SessionRecorder.h"

#include "platform/AppFolders.h"
#include "platform/ThreadYield.h"

#include <utility>

namespace
{
    constexpr juce::int64 bytesPerMegabyte = 1048576;
    constexpr int drainIntervalMs = 50;

    // Unbuffered, so a write the disk refuses fails in the call that carried it and the WAV header
    // never counts data that is still waiting in a buffer. Every write is a few kilobytes anyway.
    constexpr size_t streamBufferBytes = 0;
}

/** The writer's stream: it hands everything on to the opened file, and can be pointed at a copy
    of that file in the middle of a take without the writer knowing. */
class SessionRecorder::TakeStream  : public juce::OutputStream
{
public:
    explicit TakeStream (std::unique_ptr<juce::OutputStream> stream) : inner (std::move (stream)) {}

    void redirect (std::unique_ptr<juce::OutputStream> stream)   { inner = std::move (stream); }

    void flush() override                                { inner->flush(); }
    bool setPosition (juce::int64 position) override     { return inner->setPosition (position); }
    juce::int64 getPosition() override                   { return inner->getPosition(); }
    bool write (const void* data, size_t numBytes) override { return inner->write (data, numBytes); }

private:
    std::unique_ptr<juce::OutputStream> inner;
};

struct SessionRecorder::TakeFile
{
    juce::File path;
    int part = 0;                       // 0 for a take without parts
    std::unique_ptr<HeldFile> held;     // released at the stop
    bool lost = false;                  // removed, and no rescue folder took it by the stop
    bool notRescuedTold = false;
};

SessionRecorder::SessionRecorder()
    : juce::Thread ("SessionRecorder")
{
}

SessionRecorder::~SessionRecorder()
{
    stop();
}

bool SessionRecorder::start (const juce::File& path, double sampleRate, int sizeLimitMB)
{
    if (isRecording.load() || sampleRate <= 0.0 || path == juce::File())
        return false;

    fileSampleRate = sampleRate;
    basePath = path;
    sizeLimitBytes = sizeLimitMB > 0 ? (juce::int64) sizeLimitMB * bytesPerMegabyte : 0;
    partNumber = 0;
    openStream = nullptr;
    rescueBase = juce::File();
    {
        const juce::ScopedLock sl (filesLock);
        takeFiles.clear();
    }
    {
        const juce::ScopedLock sl (eventsLock);
        events.clear();
    }
    if (! rescueFoldersChosen)
        rescueFolders = { AppFolders::recordings(), AppFolders::home(),
                          juce::File::getSpecialLocation (juce::File::tempDirectory) };
    framesWritten = 0;
    overflowFrames = 0;
    unwrittenFrames = 0;
    diskFailed = false;

    if (! openNextPart())
    {
        writer.reset();
        return false;
    }

    // The audio thread does not touch the FIFO until recording is set below.
    const auto fifoFrames = juce::jmax (1, (int) (fifoSeconds * sampleRate));
    fifo.setTotalSize (fifoFrames + 1);
    fifoSamples.assign ((size_t) (fifoFrames + 1) * numChannels, 0.0f);
    drainBuffer.setSize (numChannels, drainChunkFrames);

    isRecording.store (true);

    if (! startThread (juce::Thread::Priority::normal))
    {
        stop();
        return false;
    }

    return true;
}

void SessionRecorder::stop()
{
    if (! isRecording.load())
        return;

    isRecording.store (false);
    waitForPushesToFinish();

    // No time-out: a thread killed in the middle of a write leaves a corrupt file.
    stopThread (-1);

    drain();
    keepTakeFilesFound();
    writer.reset();
    openStream = nullptr;

    // Closed, the files are looked for once more: one removed since the last pass is copied from
    // its descriptor now, with its final header, and one that cannot be kept is never reported.
    keepTakeFilesFound();

    const juce::ScopedLock sl (filesLock);

    for (auto& file : takeFiles)
    {
        file->lost = file->held != nullptr && file->held->isHeld()
                  && file->held->whereabouts (file->path) == HeldFile::Whereabouts::notAtPath;
        file->held.reset();
    }

    std::vector<float>().swap (fifoSamples);
}

void SessionRecorder::waitForPushesToFinish() const noexcept
{
    // A push that saw recording still set finishes its copy before the final drain, so its frames
    // are either written or counted, and never land in a FIFO that is being released.
    while (pushesInFlight.load() != 0)
        yieldThread();
}

void SessionRecorder::pushAudio (const float* const* channels, int numSamples) noexcept
{
    pushesInFlight.fetch_add (1);

    if (isRecording.load() && numSamples > 0)
    {
        const auto accepted = juce::jmin (numSamples, fifo.getFreeSpace());

        if (accepted < numSamples)
            overflowFrames.fetch_add (numSamples - accepted);

        int start1, size1, start2, size2;
        fifo.prepareToWrite (accepted, start1, size1, start2, size2);

        const auto interleave = [&] (int fifoStart, int count, int sourceOffset)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* dest = fifoSamples.data() + (size_t) fifoStart * numChannels + (size_t) ch;
                const float* source = channels != nullptr ? channels[ch] : nullptr;

                for (int i = 0; i < count; ++i)
                    dest[(size_t) i * numChannels] = source != nullptr ? source[sourceOffset + i] : 0.0f;
            }
        };

        interleave (start1, size1, 0);
        interleave (start2, size2, size1);
        fifo.finishedWrite (size1 + size2);
    }

    pushesInFlight.fetch_sub (1);
}

void SessionRecorder::run()
{
    while (! threadShouldExit())
    {
        drain();
        keepTakeFilesFound();
        wait (drainIntervalMs);
    }
}

void SessionRecorder::drain()
{
    // Bounded by what is there now, so an audio thread outrunning the disk cannot keep a pass going.
    auto remaining = fifo.getNumReady();

    while (remaining > 0)
    {
        if (writer != nullptr && partIsFull())
        {
            // A part whose folder has just gone is rescued first, so the next opens beside it.
            keepTakeFilesFound();
            writer.reset();
            openStream = nullptr;

            if (! openNextPart())
                closeAfterFailure();
        }

        auto frames = juce::jmin (remaining, drainChunkFrames);

        if (writer != nullptr && sizeLimitBytes > 0)
            frames = (int) juce::jmin ((juce::int64) frames, framesLeftInPart());

        frames = takeFromFifo (frames);
        remaining -= frames;

        // A writer that failed once refuses every later write, so after a full disk the file keeps
        // a header that matches the data that really reached it.
        if (writer != nullptr && writer->writeFromFloatArrays (drainBuffer.getArrayOfReadPointers(), numChannels, frames))
        {
            framesInPart += frames;
            framesWritten += frames;
        }
        else
        {
            unwrittenFrames += frames;

            if (writer != nullptr)
                closeAfterFailure();
        }
    }
}

int SessionRecorder::takeFromFifo (int maxFrames)
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (maxFrames, start1, size1, start2, size2);

    const auto deinterleave = [this] (int fifoStart, int count, int destOffset)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* source = fifoSamples.data() + (size_t) fifoStart * numChannels + (size_t) ch;
            auto* dest = drainBuffer.getWritePointer (ch, destOffset);

            for (int i = 0; i < count; ++i)
                dest[i] = source[(size_t) i * numChannels];
        }
    };

    deinterleave (start1, size1, 0);
    deinterleave (start2, size2, size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

bool SessionRecorder::partIsFull() const noexcept
{
    return sizeLimitBytes > 0 && framesLeftInPart() <= 0;
}

juce::int64 SessionRecorder::framesLeftInPart() const noexcept
{
    // A part ends with the first frame that brings its sample data to the limit.
    constexpr juce::int64 bytesPerFrame = numChannels * bytesPerSample;
    const auto bytesLeft = sizeLimitBytes - framesInPart * bytesPerFrame;
    return (bytesLeft + bytesPerFrame - 1) / bytesPerFrame;
}

juce::File SessionRecorder::partFileOf (const juce::File& base, int part)
{
    if (part <= 0)
        return base;

    return base.getSiblingFile (base.getFileNameWithoutExtension() + "_pt" + juce::String (part) + base.getFileExtension());
}

juce::File SessionRecorder::partFile() const
{
    return partFileOf (basePath, sizeLimitBytes > 0 ? partNumber : 0);
}

bool SessionRecorder::openNextPart()
{
    if (sizeLimitBytes > 0)
        ++partNumber;

    const auto file = partFile();
    auto fileStream = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);

    if (fileStream->failedToOpen())
        return false;

    // The stream opens an existing file for appending; a new take must replace the old one.
    if (! fileStream->setPosition (0) || fileStream->truncate().failed())
        return false;

    auto held = std::make_unique<HeldFile> (file);
    auto stream = std::make_unique<TakeStream> (wrapped (std::move (fileStream)));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> newWriter (
        wav.createWriterFor (stream.get(), fileSampleRate, juce::AudioChannelSet::canonicalChannelSet (numChannels),
                             bytesPerSample * 8, {}, 0));

    if (newWriter == nullptr)
        return false;

    openStream = stream.release(); // now owned by the writer
    writer = std::move (newWriter);
    framesInPart = 0;

    auto takeFile = std::make_unique<TakeFile>();
    takeFile->path = file;
    takeFile->part = sizeLimitBytes > 0 ? partNumber : 0;
    takeFile->held = std::move (held);

    const juce::ScopedLock sl (filesLock);
    takeFiles.push_back (std::move (takeFile));
    return true;
}

std::unique_ptr<juce::OutputStream> SessionRecorder::wrapped (std::unique_ptr<juce::FileOutputStream> fileStream) const
{
    if (wrapStream)
        return wrapStream (std::move (fileStream));

    return fileStream;
}

//==================================================================================================
void SessionRecorder::closeAfterFailure()
{
    // The writer has put the header of what reached the disk; closing now keeps that file whole
    // instead of holding it open on a disk that takes nothing more.
    writer.reset();
    openStream = nullptr;

    if (! diskFailed.exchange (true))
    {
        const juce::ScopedLock sl (filesLock);
        post ({ Event::Kind::writeFailed, takeFiles.empty() ? basePath : takeFiles.back()->path, {}, {} });
    }
}

void SessionRecorder::keepTakeFilesFound()
{
    for (size_t i = 0; i < takeFiles.size(); ++i)
    {
        auto& file = *takeFiles[i];

        // A folder that only cannot be looked into now (its permissions changed, a share failing
        // for a while) still holds the file, which the writer goes on writing: a copy would leave
        // the original without its final header. The next pass looks again.
        if (file.held == nullptr || ! file.held->isHeld()
            || file.held->whereabouts (file.path) != HeldFile::Whereabouts::notAtPath)
            continue;

        const auto isOpenPart = writer != nullptr && i + 1 == takeFiles.size();

        if (const auto now = file.held->currentLocation(); now != juce::File())
        {
            post ({ Event::Kind::moved, file.path, now, {} });

            if (isOpenPart)
                basePath = sizeLimitBytes > 0 ? now.getParentDirectory().getChildFile (basePath.getFileName()) : now;

            const juce::ScopedLock sl (filesLock);
            file.path = now;
            continue;
        }

        rescue (file, isOpenPart);
    }
}

void SessionRecorder::rescue (TakeFile& file, bool isOpenPart)
{
    juce::Array<juce::File> refused;

    for (const auto& folder : rescueFolders)
    {
        if (folder.createDirectory().failed())
        {
            refused.add (folder);
            continue;
        }

        const auto target = rescueTarget (folder, file.part);

        if (! file.held->copyTo (target))
        {
            refused.add (folder);
            continue;
        }

        if (isOpenPart && ! redirectOpenPart (target))
        {
            target.deleteFile();
            refused.add (folder);
            continue;
        }

        post ({ Event::Kind::rescued, file.path, target, refused });

        if (isOpenPart)
            basePath = rescueBase;

        const juce::ScopedLock sl (filesLock);
        file.path = target;
        file.held = std::make_unique<HeldFile> (target);
        file.notRescuedTold = false;
        return;
    }

    // The descriptor keeps the bytes meanwhile; every pass tries again.
    if (! std::exchange (file.notRescuedTold, true))
        post ({ Event::Kind::notRescued, file.path, {}, refused });
}

juce::File SessionRecorder::rescueTarget (const juce::File& folder, int part)
{
    if (rescueBase.getParentDirectory() == folder && ! partFileOf (rescueBase, part).exists())
        return partFileOf (rescueBase, part);

    // A new name that no file of the folder starts with, so that no later part lands on one.
    const auto stem = basePath.getFileNameWithoutExtension() + "_rescued";
    const auto isTaken = [&folder] (const juce::String& name)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto existing = entry.getFile().getFileNameWithoutExtension();

            if (existing == name || existing.startsWith (name + "_pt"))
                return true;
        }

        return false;
    };

    auto name = stem;
    for (int n = 2; isTaken (name); ++n)
        name = stem + juce::String (n);

    rescueBase = folder.getChildFile (name + basePath.getFileExtension());
    return partFileOf (rescueBase, part);
}

bool SessionRecorder::redirectOpenPart (const juce::File& target)
{
    auto fileStream = std::make_unique<juce::FileOutputStream> (target, streamBufferBytes);

    if (fileStream->failedToOpen() || ! fileStream->setPosition (openStream->getPosition()))
        return false;

    openStream->redirect (wrapped (std::move (fileStream)));

    // The copy carries the header of the moment it was opened; the rescued file is whole at once.
    writer->flush();
    return true;
}

void SessionRecorder::post (Event event)
{
    const juce::ScopedLock sl (eventsLock);
    events.push_back (std::move (event));
}

std::vector<SessionRecorder::Event> SessionRecorder::takeEvents()
{
    const juce::ScopedLock sl (eventsLock);
    return std::exchange (events, {});
}

juce::Array<juce::File> SessionRecorder::filesWritten() const
{
    const juce::ScopedLock sl (filesLock);
    juce::Array<juce::File> files;

    for (auto& file : takeFiles)
        if (! file->lost)
            files.add (file->path);

    return files;
}

juce::Array<juce::File> SessionRecorder::filesLost() const
{
    const juce::ScopedLock sl (filesLock);
    juce::Array<juce::File> files;

    for (auto& file : takeFiles)
        if (file->lost)
            files.add (file->path);

    return files;
}

void SessionRecorder::setRescueFolders (juce::Array<juce::File> folders)
{
    rescueFolders = std::move (folders);
    rescueFoldersChosen = true;
}
