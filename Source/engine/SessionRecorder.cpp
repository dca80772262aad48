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
    of that file in the middle of a take without the writer knowing.

    It remembers where the last write the disk took in full ended. A write refused part way (a
    full disk takes what fits) leaves bytes past the chunks the header counts, so once the writer
    has put its last header, a file that was refused is cut back to end where its chunks do. */
class SessionRecorder::TakeStream  : public juce::OutputStream
{
public:
    TakeStream (std::unique_ptr<juce::OutputStream> stream, juce::FileOutputStream* file)
        : inner (std::move (stream)), fileStream (file) {}

    ~TakeStream() override
    {
        if (refused && fileStream != nullptr && fileStream->setPosition (chunksEnd))
            fileStream->truncate();
    }

    /** file is the opened file inside stream, or nullptr. */
    void redirect (std::unique_ptr<juce::OutputStream> stream, juce::FileOutputStream* file)
    {
        inner = std::move (stream);
        fileStream = file;
    }

    bool wasRefused() const noexcept                     { return refused; }

    /** The system's words for the refusal, where the file has them. */
    juce::String refusal() const
    {
        if (fileStream != nullptr && fileStream->getStatus().failed())
            return fileStream->getStatus().getErrorMessage();

        return "the disk refused the data";
    }

    void flush() override                                { inner->flush(); }
    bool setPosition (juce::int64 position) override     { return inner->setPosition (position); }
    juce::int64 getPosition() override                   { return inner->getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        const auto at = inner->getPosition();

        if (! inner->write (data, numBytes))
        {
            refused = true;
            return false;
        }

        chunksEnd = juce::jmax (chunksEnd, at + (juce::int64) numBytes);
        return true;
    }

private:
    std::unique_ptr<juce::OutputStream> inner;
    juce::FileOutputStream* fileStream = nullptr;   // inside inner
    juce::int64 chunksEnd = 0;
    bool refused = false;
};

struct SessionRecorder::TakeFile
{
    juce::File path;
    int part = 0;                       // 0 for a take without parts
    std::unique_ptr<HeldFile> held;     // released at the stop
    bool lost = false;                  // removed, and no rescue folder took it by the stop
    bool outOfSight = false;            // in a folder whose name cannot be shown; path is the
                                        // last name it was seen by, or one through a held folder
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
    unshownFolders.clear();
    partsOutOfSight = false;
    whyStartFailed = {};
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
    settleTakeFiles();

    std::vector<float>().swap (fifoSamples);
}

void SessionRecorder::settleTakeFiles()
{
    const juce::ScopedLock sl (filesLock);

    for (auto& file : takeFiles)
    {
        if (file->held != nullptr && file->held->isHeld())
        {
            if (! file->outOfSight)
                file->lost = file->held->whereabouts (file->path) == HeldFile::Whereabouts::notAtPath;
            else if (const auto now = file->held->currentLocation(); now != juce::File())
            {
                // Its folder was named anew, in text.
                file->path = now;
                file->outOfSight = false;
            }
            else
                file->lost = ! file->held->hasNameThatCannotBeShown();
        }

        file->held.reset();
    }

    // The paths through them mean nothing once they are closed.
    unshownFolders.clear();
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
    {
        whyStartFailed = { file, fileStream->getStatus().getErrorMessage() };
        return false;
    }

    // The stream opens an existing file for appending; a new take must replace the old one.
    if (! fileStream->setPosition (0) || fileStream->truncate().failed())
    {
        whyStartFailed = { file, fileStream->getStatus().getErrorMessage() };
        return false;
    }

    auto held = std::make_unique<HeldFile> (file);
    auto* opened = fileStream.get();
    auto stream = std::make_unique<TakeStream> (wrapped (std::move (fileStream)), opened);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> newWriter (
        wav.createWriterFor (stream.get(), fileSampleRate, juce::AudioChannelSet::canonicalChannelSet (numChannels),
                             bytesPerSample * 8, {}, 0));

    if (newWriter == nullptr)
    {
        whyStartFailed = { file, "no WAV writer for this format" };
        stream.reset();
        file.deleteFile();
        return false;
    }

    auto* takeStream = stream.release(); // now owned by the writer

    // A disk already full takes no header: such a file is no take at all, and is not left behind.
    if (takeStream->wasRefused())
    {
        discardPart (std::move (newWriter), takeStream, file);
        return false;
    }

    openStream = takeStream;
    writer = std::move (newWriter);
    framesInPart = 0;

    auto takeFile = std::make_unique<TakeFile>();
    takeFile->path = file;
    takeFile->part = sizeLimitBytes > 0 ? partNumber : 0;
    takeFile->held = std::move (held);
    takeFile->outOfSight = partsOutOfSight;

    const juce::ScopedLock sl (filesLock);
    takeFiles.push_back (std::move (takeFile));
    return true;
}

void SessionRecorder::discardPart (std::unique_ptr<juce::AudioFormatWriter> newWriter, TakeStream* stream, const juce::File& file)
{
    whyStartFailed = { file, stream->refusal() };
    newWriter.reset();   // closes the stream with it
    file.deleteFile();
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
            {
                basePath = sizeLimitBytes > 0 ? now.getParentDirectory().getChildFile (basePath.getFileName()) : now;
                partsOutOfSight = false;
            }

            const juce::ScopedLock sl (filesLock);
            file.path = now;
            file.outOfSight = false;
            continue;
        }

        // Renamed, only to bytes that are no text: the file is still there and still open, so the
        // writer goes on writing it and closes it with its true header, as after any rename.
        if (file.held->hasNameThatCannotBeShown())
        {
            followOutOfSight (file, isOpenPart);
            continue;
        }

        rescue (file, isOpenPart);
    }
}

void SessionRecorder::followOutOfSight (TakeFile& file, bool isOpenPart)
{
    if (file.outOfSight)
        return;

    post ({ Event::Kind::movedOutOfSight, file.path, {}, {} });

    // Later parts are made beside it, through a descriptor held on the folder wherever it goes.
    if (isOpenPart && sizeLimitBytes > 0)
    {
        if (auto folder = file.held->holdFolder())
        {
            basePath = folder->reach().getChildFile (basePath.getFileName());
            partsOutOfSight = true;
            unshownFolders.push_back (std::move (folder));
        }
    }

    const juce::ScopedLock sl (filesLock);
    file.outOfSight = true;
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
        {
            basePath = rescueBase;
            partsOutOfSight = false;
        }

        const juce::ScopedLock sl (filesLock);
        file.path = target;
        file.outOfSight = false;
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

    auto* opened = fileStream.get();
    openStream->redirect (wrapped (std::move (fileStream)), opened);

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
        if (! file->lost && ! file->outOfSight)
            files.add (file->path);

    return files;
}

juce::Array<juce::File> SessionRecorder::filesOutOfSight() const
{
    const juce::ScopedLock sl (filesLock);
    juce::Array<juce::File> files;

    for (auto& file : takeFiles)
        if (! file->lost && file->outOfSight)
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
