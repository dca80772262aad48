#pragma once

#include "engine/SamplePadEngine.h"
#include "lookandfeel/LoadNotice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

/** The console's loads and clears of the sample pads, for the deck strips' pad buttons and the pad
    panel, and "sample_pads.xml" after each change. A sample is decoded on a worker thread, so a
    long file does not stall the console, and handed to its pad on the message thread. A later
    request for a pad supersedes an earlier one still decoding, and a clear cancels it.
    Message thread, apart from the decoding. */
class PadOperations
{
public:
    PadOperations (SamplePadEngine& pads, juce::File padsFile);
    ~PadOperations();

    /** After every change reported here: the console refreshes the pad labels of both deck
        strips and of the pad panel. */
    std::function<void()> onPadsChanged;

    /** Told the notice for a file a pad would not take. */
    using Refused = std::function<void (const juce::String& notice)>;

    // The deck strips' pad buttons and the compact player's pads. Each change refreshes the views
    // and writes the pad file.
    /** Asks for a file for the pad; the chooser's result goes to loadPadSampleFromFile. */
    void showLoadPadSampleDialog (int pad, Refused onRefused = {});
    /** Loads a file into the pad; a missing or unreadable one reaches onRefused. Empty or relative
        paths, folders and other pads do nothing. */
    void loadPadSampleFromFile (int pad, const juce::String& path, Refused onRefused = {});
    void clearPadSample (int pad);

    // What the pad panel builds on.
    /** Whether the pad now holds the file, and, when it does not, why. */
    using LoadFinished = std::function<void (bool loaded, LoadRefusal whyNot)>;

    /** Decodes the file and puts it on the pad; `finished` runs on the message thread with
        whether the pad now holds it, unless a later request or a clear for the pad came first
        (then it never runs). Pads outside 0..7 are ignored. */
    void requestLoad (int pad, const juce::File& file, LoadFinished finished);

    /** Empties the pad and cancels a load still on its way to it. Reports nothing. */
    void clearPad (int pad);

    /** Cancels every load on its way, for callers that set all pads at once (a session load). */
    void cancelAllLoads();

    bool isLoadPending (int pad) const;

    /** Where a dropped file goes: the first pad that is neither loaded nor waiting for a load,
        so that quick drops each find their own pad; pad A when there is none. */
    int firstFreePad() const;

    /** Refreshes the views and writes the pad file, after a change made elsewhere (the panel). */
    void padsChanged();

    /** Writes the loaded pads to the pad file; false when that failed (the old file stays). */
    bool saveSamplePadsFile();

    /** Why a pad does not hold a file that was opened for it, or would not open: the opener's
        word, too long for a pad, or sound that would not decode. */
    static LoadRefusal refusalOf (const AudioFormats::OpenedFile& opened);

    static juce::String letterOf (int pad)   { return juce::String::charToString ((juce::juce_wchar) ('A' + pad)); }

private:
    class DecodeJob;

    struct PendingLoad
    {
        bool pending = false;
        juce::File file;
        LoadFinished finished;
    };

    static bool isPadIndex (int pad)   { return juce::isPositiveAndBelow (pad, SamplePadEngine::numPads); }
    void finishLoad (int pad, juce::uint32 generation, std::optional<juce::AudioBuffer<float>> decoded, LoadRefusal whyNot);

    SamplePadEngine& pads;
    const juce::File padsFile;

    // Written here, read by the worker so that a superseded decode stops early.
    std::array<std::atomic<juce::uint32>, SamplePadEngine::numPads> generations {};
    std::array<PendingLoad, SamplePadEngine::numPads> pendingLoads;

    juce::AudioFormatManager workerFormats;  ///< used by the worker only
    std::unique_ptr<juce::FileChooser> chooser;
    juce::ThreadPool worker { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadOperations)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadOperations)
};
