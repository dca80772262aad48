/*
 * Loads, clears and saves pad samples, with one generation counter per pad deciding which request
 * still counts. A load raises the pad's counter and records a pending entry, a pool job decodes
 * the file, and the result is posted back to finishLoad, which installs it only if the counter has
 * not moved since. Clearing or cancelling raises the counter too, so a late result is dropped.
 * padsChanged then refreshes the views and writes the pad file.
 */
#include "app/PadOperations.h"

#include "app/FileChooserLauncher.h"
#include "persistence/SamplePadFile.h"
#include "platform/audioformats/AudioFormats.h"

/** Decodes one requested file on the worker, then posts the result to the message thread. */
class PadOperations::DecodeJob : public juce::ThreadPoolJob
{
public:
    // The generation is held by reference so that the job sees later requests, while `requested`
    // keeps the value it was started for.
    DecodeJob (PadOperations& owner, int padIndex, juce::uint32 requestGeneration, const juce::File& fileToDecode)
        : juce::ThreadPoolJob ("Pad sample decode"),
          operations (&owner), formats (owner.workerFormats),
          generation (owner.generations[(size_t) padIndex]),
          pad (padIndex), requested (requestGeneration), file (fileToDecode)
    {
    }

    JobStatus runJob() override
    {
        // Both the worker pool and the generations live as long as the owner, which waits for
        // this job before it goes.
        const auto superseded = [this] { return shouldExit() || generation.load() != requested; };

        // A job that waited behind another may already be out of date, and then its file is not
        // even opened.
        if (superseded())
            return jobHasFinished;

        // The posted callback is stored as a std::function, which may be copied; sharing the
        // buffer keeps such copies from duplicating the samples.
        auto decoded = std::make_shared<std::optional<juce::AudioBuffer<float>>>();
        const auto whyNot = decode (*decoded, superseded);

        juce::MessageManager::callAsync ([owner = operations, padIndex = pad, generationOfRequest = requested, decoded, whyNot]
        {
            // The owner may be gone by now, since its destructor waits for jobs but does not
            // withdraw callbacks already posted.
            if (auto* o = owner.get())
                o->finishLoad (padIndex, generationOfRequest, std::move (*decoded), whyNot);
        });

        return jobHasFinished;
    }

private:
    /** The file is first opened the one safe way, which refuses FIFOs and devices without reading
        them and says why a file is refused; only a file that opens is decoded. Returns why the pad
        would not take the file, should `decoded` stay empty. */
    LoadRefusal decode (std::optional<juce::AudioBuffer<float>>& decoded, const std::function<bool()>& superseded)
    {
        auto opened = AudioFormats::openFile (formats, file);
        // Worked out while the reader is still there to give the length, though it matters only if
        // decoding yields nothing.
        const auto whyNot = refusalOf (opened);

        if (opened.reader == nullptr)
            return whyNot;

        // The reader has served its purpose, and the file is closed before decodePadSample is
        // given its path.
        opened.reader.reset();
        decoded = SamplePadEngine::decodePadSample (formats, file.getFullPathName(), superseded);
        return whyNot;
    }

    juce::WeakReference<PadOperations> operations;
    juce::AudioFormatManager& formats;
    const std::atomic<juce::uint32>& generation;
    const int pad;
    const juce::uint32 requested;
    const juce::File file;
};

//==================================================================================================
LoadRefusal PadOperations::refusalOf (const AudioFormats::OpenedFile& opened)
{
    if (opened.reader == nullptr)
        return LoadNotice::refusalOf (opened.failure);

    // A rate of zero counts as 0 seconds instead of dividing by it, and so ends as unreadable. At
    // a rate of 44100, 441000 samples make 10 seconds; a length of exactly maxSampleSeconds is not
    // too long.
    const auto rate = opened.reader->sampleRate;
    const auto seconds = rate > 0.0 ? (double) opened.reader->lengthInSamples / rate : 0.0;
    return seconds > SamplePadEngine::maxSampleSeconds ? LoadRefusal::tooLongForPad : LoadRefusal::unreadable;
}

PadOperations::PadOperations (SamplePadEngine& padEngine, juce::File file)
    : pads (padEngine), padsFile (std::move (file))
{
    AudioFormats::registerAll (workerFormats);
}

PadOperations::~PadOperations()
{
    // Raising the generations first lets a running decode notice that it is superseded. The pool
    // then waits up to 10 seconds for it, because the job refers to this object's formats and
    // generations.
    cancelAllLoads();
    worker.removeAllJobs (true, 10000);
}

//==================================================================================================
void PadOperations::showLoadPadSampleDialog (int pad, Refused onRefused)
{
    if (! isPadIndex (pad))
        return;

    // Held as a member so that the chooser outlives this call; a further dialog replaces it.
    chooser = std::make_unique<juce::FileChooser> ("Load sample for pad " + letterOf (pad), juce::File(), AudioFormats::fileChooserPatterns());
    juce::WeakReference<PadOperations> weakThis (this);

    FileChooserLauncher::launch (*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [weakThis, pad, onRefused] (const juce::FileChooser& fc)
                                 {
                                     // A cancelled dialog gives an empty path, which
                                     // loadPadSampleFromFile turns away without a notice.
                                     if (auto* o = weakThis.get())
                                         o->loadPadSampleFromFile (pad, fc.getResult().getFullPathName(), onRefused);
                                 });
}

void PadOperations::loadPadSampleFromFile (int pad, const juce::String& path, Refused onRefused)
{
    // Tested before the File is made, because juce::File asserts on a relative path in debug
    // builds.
    if (! isPadIndex (pad) || ! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);

    if (file.isDirectory())
        return;

    // Refused before requestLoad, so a load already on its way to the pad carries on and nothing
    // is saved.
    if (! file.exists())
    {
        if (onRefused)
            onRefused (LoadNotice::refusalText (file, LoadRefusal::missing));
        return;
    }

    // Whether it loaded or not, the views show what the pads now hold.
    requestLoad (pad, file, [this, file, onRefused] (bool loaded, LoadRefusal whyNot)
    {
        if (! loaded && onRefused)
            onRefused (LoadNotice::refusalText (file, whyNot));

        padsChanged();
    });
}

void PadOperations::clearPadSample (int pad)
{
    if (! isPadIndex (pad))
        return;

    clearPad (pad);
    padsChanged();
}

//==================================================================================================
void PadOperations::requestLoad (int pad, const juce::File& file, LoadFinished finished)
{
    if (! isPadIndex (pad))
        return;

    // With the counter at 4, this request takes 5, and a job still holding 4 stops early or is
    // dropped in finishLoad.
    const auto generation = ++generations[(size_t) pad];
    // Replacing the entry also discards the earlier request's callback, which therefore never
    // runs.
    pendingLoads[(size_t) pad] = { true, file, std::move (finished) };
    // The `true` hands the job to the pool, which deletes it when it has finished.
    worker.addJob (new DecodeJob (*this, pad, generation, file), true);
}

void PadOperations::finishLoad (int pad, juce::uint32 generation, std::optional<juce::AudioBuffer<float>> decoded,
                                LoadRefusal whyNot)
{
    // An outdated result must not touch the pending entry, which by now belongs to a later request
    // or was emptied by a clear.
    if (generations[(size_t) pad].load() != generation)
        return;

    // Taken out before the callback runs, so that isLoadPending already says no and a new request
    // made from the callback is not wiped.
    auto load = std::exchange (pendingLoads[(size_t) pad], {});
    const auto loaded = decoded.has_value() && pads.installPadSample (pad, std::move (*decoded), load.file);

    // The opener's reason fits only when nothing was decoded; samples that the pad did not accept
    // are reported as unreadable.
    if (load.finished)
        load.finished (loaded, decoded.has_value() ? LoadRefusal::unreadable : whyNot);
}

void PadOperations::clearPad (int pad)
{
    if (! isPadIndex (pad))
        return;

    // Without the new generation, a decode under way would put its sample on the pad just emptied.
    ++generations[(size_t) pad];
    pendingLoads[(size_t) pad] = {};
    pads.clearPad (pad);
}

void PadOperations::cancelAllLoads()
{
    for (size_t pad = 0; pad < pendingLoads.size(); ++pad)
    {
        // Raised for idle pads too, where no job is left to notice it. The samples already on the
        // pads stay.
        ++generations[pad];
        pendingLoads[pad] = {};
    }
}

bool PadOperations::isLoadPending (int pad) const
{
    return isPadIndex (pad) && pendingLoads[(size_t) pad].pending;
}

int PadOperations::firstFreePad() const
{
    // With pad 0 loaded and pad 1 still waiting for its decode, the answer is 2.
    for (int pad = 0; pad < SamplePadEngine::numPads; ++pad)
        if (! pads.slots[(size_t) pad].loaded.load() && ! isLoadPending (pad))
            return pad;

    return 0;
}

//==================================================================================================
void PadOperations::padsChanged()
{
    if (onPadsChanged)
        onPadsChanged();

    saveSamplePadsFile();
}

bool PadOperations::saveSamplePadsFile()
{
    return SamplePadFile::save (padsFile, pads);
}
