#include "WholeShow.h"

#include "engine/StemRecorder.h"
#include "platform/AppFolders.h"

#include <vector>

namespace
{
    constexpr double takeSeconds = 20.0;
    const juce::String takeName { "Whole Show Take" };

    /** The id of an item of one of the menu's submenus, as the performer would pick it. */
    int menuItemId (const juce::PopupMenu& menu, const juce::String& subMenu, const juce::String& item)
    {
        for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
        {
            const auto& entry = top.getItem();
            if (entry.text != subMenu || entry.subMenu == nullptr)
                continue;

            for (juce::PopupMenu::MenuItemIterator inner (*entry.subMenu); inner.next();)
                if (inner.getItem().text == item)
                    return inner.getItem().itemID;
        }

        return 0;
    }

    template <typename T>
    T* onDesktop()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = dynamic_cast<T*> (desktop.getComponent (i)); c != nullptr && c->isShowing())
                return c;
        return nullptr;
    }

    juce::TextButton* buttonIn (juce::Component& root, const juce::String& caption)
    {
        return PanelTest::find<juce::TextButton> (root, [&] (juce::TextButton& b) { return b.getButtonText() == caption; });
    }

    double toneDecibels (const juce::AudioBuffer<float>& audio, double frequency, double sampleRate, juce::int64 start, double seconds)
    {
        const auto from = (int) juce::jlimit ((juce::int64) 0, (juce::int64) audio.getNumSamples(), start);
        const auto count = juce::jmin ((int) (seconds * sampleRate), audio.getNumSamples() - from);
        if (count <= 0)
            return -200.0;
        return SignalMeter::decibels (SignalMeter::toneLevel (audio, 0, frequency, sampleRate, from, count));
    }
}

namespace
{
    /** Every place where `wanted` appears in `within` sample for sample (the file's 24-bit steps aside). */
    std::vector<int> matchesOf (const float* wanted, int count, const float* within, int withinCount)
    {
        const auto limit = (double) count * 1.0e-10;
        std::vector<int> found;

        for (int offset = 0; offset + count <= withinCount; ++offset)
        {
            auto error = 0.0;
            for (int i = 0; i < count && error <= limit; ++i)
                error += (double) (within[offset + i] - wanted[i]) * (within[offset + i] - wanted[i]);

            if (error <= limit)
                found.push_back (offset);
        }

        return found;
    }

    /** The place nearest `expected` when a steady tone makes `wanted` appear more than once, -1 if nowhere. */
    int nearestMatch (const float* wanted, int count, const float* within, int withinCount, int expected)
    {
        auto best = -1;
        for (auto offset : matchesOf (wanted, count, within, withinCount))
            if (best < 0 || std::abs (offset - expected) < std::abs (best - expected))
                best = offset;
        return best;
    }
}

juce::int64 WholeShow::findInOutput (const juce::AudioBuffer<float>& stem, int from, int count,
                                     juce::int64 firstCandidate, juce::int64 lastCandidate)
{
    const auto output = patch->framesFrom (firstCandidate, (int) (lastCandidate - firstCandidate) + count);
    if (output.getNumSamples() < count || from < 0 || from + count > stem.getNumSamples())
        return -1;

    // A steady tone repeats itself sample for sample every few periods, so a stretch of one alone
    // fits several places and says nothing of where the take began or ended.
    const auto found = matchesOf (stem.getReadPointer (0, from), count, output.getReadPointer (0), output.getNumSamples());
    return found.size() == 1 ? firstCandidate + found.front() : -1;
}

juce::int64 WholeShow::stemFrameOf (const juce::AudioBuffer<float>& stem, juce::int64 outputFrame, juce::int64 startAt,
                                    juce::int64 span, int count)
{
    // Cycles the console or the patch missed under load spread the error of a plain proportion;
    // the output's own samples, found in the stem near it, place the moment exactly.
    const auto length = (juce::int64) stem.getNumSamples();
    const auto estimate = (juce::int64) ((double) (outputFrame - startAt) * (double) length / (double) juce::jmax ((juce::int64) 1, span));
    const auto reach = std::abs (span - length) + 4096;
    const auto from = juce::jlimit ((juce::int64) 0, length, estimate - reach);
    const auto to = juce::jlimit ((juce::int64) 0, length, estimate + reach + count);
    const auto output = patch->framesFrom (outputFrame, count);

    if (output.getNumSamples() == count && to - from >= count)
        if (const auto match = nearestMatch (output.getReadPointer (0), count, stem.getReadPointer (0, (int) from),
                                             (int) (to - from), (int) (estimate - from)); match >= 0)
            return from + match;

    return estimate;
}

WholeShow::Stem WholeShow::readStem (const juce::File& file)
{
    Stem stem;
    stem.name = file.getFileName();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return stem;

    stem.bits = (int) reader->bitsPerSample;
    stem.sampleRate = reader->sampleRate;
    stem.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    stem.valid = reader->read (&stem.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return stem;
}

void WholeShow::recordingStartedFromTheRecDialog()
{
    // SETTINGS > RECORDING > Multitrack > "Use this mode", answered as the menu answers.
    const auto multitrack = menuItemId (console().buildSettingsMenu(), "Multitrack", "Use this mode");
    ASSERT_GT (multitrack, 0);
    console().handleSettingsMenuResult (multitrack);
    ASSERT_EQ (console().recordingMode, 1);

    // REC asks for a name in the save dialog; the performer types one and presses Save.
    ASSERT_TRUE (clickWhereSeen (console().recButton));
    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = onDesktop<juce::FileChooserDialogBox>()) != nullptr; }))
        << "REC opens the save dialog";
    auto* browser = PanelTest::find<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
    auto* save = buttonIn (*dialog, "Save");
    ASSERT_TRUE (browser != nullptr && save != nullptr);
    EXPECT_EQ (browser->getRoot(), AppFolders::recordings()) << "the dialog opens in the recordings folder";
    browser->setFileName (takeName);
    pumpFor (200);
    PanelTest::saveScreenshot (dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f),
                               "whole_show_07_save_recording.png");

    xrunsAtRecordingStart = engine().deviceManager.getCurrentAudioDevice()->getXRunCount();
    lateCyclesAtRecordingStart = patch->lateCyclesReported();
    missedFramesAtRecordingStart = patch->missedFrames();
    recordingStartedAfter = patch->framesCaptured();
    ASSERT_TRUE (PanelTest::clickThroughWindow (*save));
    ASSERT_TRUE (pumpUntil ([this] { return engine().stemRecorder.anyRecording(); })) << "the stems record";
    recordingStartedBy = patch->framesCaptured();
    recordingFile = AppFolders::recordings().getChildFile (takeName + ".wav");

    EXPECT_TRUE (console().recButton.getToggleState());
    EXPECT_TRUE (console().recTimeLabel.isVisible());
    EXPECT_EQ (console().recTimeLabel.findColour (juce::Label::textColourId), juce::Colour (0xffff9800));
    for (auto* suffix : { "_Master", "_Mic", "_LineIn" })
        EXPECT_TRUE (StemRecorder::stemFile (recordingFile, suffix).existsAsFile()) << suffix;

    pumpFor (300);
    log.step ("7 multitrack recording started as " + recordingFile.getFileName() + " within "
              + juce::String ((double) (recordingStartedBy - recordingStartedAfter) / patch->getSampleRate(), 3)
              + " s of Save; time shown " + console().recTimeLabel.getText());
    screenshot ("07_recording");
}

void WholeShow::recordingStoppedAndStemsChecked()
{
    auto& stems = engine().stemRecorder;
    ASSERT_TRUE (stems.anyRecording());
    const auto deviceRate = engine().deviceManager.getCurrentAudioDevice()->getCurrentSampleRate();
    const auto blockSize = engine().deviceManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples();
    ASSERT_TRUE (pumpUntil ([&] { return (double) stems.master().framesTotal() >= takeSeconds * deviceRate; }, 30000))
        << "the take reaches " << takeSeconds << " s";

    // REC again stops the take and reports it. The box's text is kept on its way to the screen.
    const auto showAlert = console().showAlert;
    juce::String reported;
    console().showAlert = [&] (const juce::MessageBoxOptions& options, std::function<void (int)> callback)
    {
        reported = options.getMessage();
        showAlert (options, std::move (callback));
    };
    const auto stopAfter = patch->framesCaptured();
    ASSERT_TRUE (clickWhereSeen (console().recButton));
    const auto stoppedBy = patch->framesCaptured();
    console().showAlert = showAlert;
    EXPECT_FALSE (stems.anyRecording());
    EXPECT_FALSE (console().recButton.getToggleState());

    juce::AlertWindow* saved = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (saved = onDesktop<juce::AlertWindow>()) != nullptr; })) << "the saved box";
    EXPECT_EQ (saved->getName(), "Recording Saved");
    EXPECT_EQ (reported, "Saved 3 stems: " + takeName + "_Master.wav, " + takeName + "_Mic.wav, " + takeName
                         + "_LineIn.wav\n\nLocation:\n" + AppFolders::recordings().getFullPathName());
    PanelTest::saveScreenshot (saved->createComponentSnapshot (saved->getLocalBounds(), true, 1.0f),
                               "whole_show_07_recording_saved.png");
    auto* close = buttonIn (*saved, "Close");
    ASSERT_NE (close, nullptr);
    ASSERT_TRUE (PanelTest::clickThroughWindow (*close));
    ASSERT_TRUE (pumpUntil ([] { return onDesktop<juce::AlertWindow>() == nullptr; })) << "Close closes the box";

    // The files as written.
    std::vector<Stem> files;
    for (auto* suffix : { "_Master", "_Mic", "_LineIn" })
        files.push_back (readStem (StemRecorder::stemFile (recordingFile, suffix)));

    juce::StringArray lengths;
    for (auto& stem : files)
    {
        ASSERT_TRUE (stem.valid) << stem.name << " reads back as WAV";
        EXPECT_EQ (stem.bits, 24) << stem.name;
        EXPECT_EQ (stem.sampleRate, deviceRate) << stem.name;
        EXPECT_EQ (stem.audio.getNumChannels(), 2) << stem.name;
        EXPECT_TRUE (SignalMeter::allFinite (stem.audio)) << stem.name;
        lengths.add (stem.name + " " + juce::String (stem.audio.getNumSamples()) + " frames");
    }

    auto& master = files[0].audio;
    auto& mic = files[1].audio;
    auto& line = files[2].audio;
    const auto length = (juce::int64) master.getNumSamples();
    EXPECT_EQ (mic.getNumSamples(), master.getNumSamples()) << "the stems line up";
    EXPECT_EQ (line.getNumSamples(), master.getNumSamples()) << "the stems line up";
    EXPECT_EQ (length, stems.master().framesTotal());

    juce::StringArray decksInMic;
    for (auto deckTone : { 220.0, 330.0 })
    {
        const auto level = toneDecibels (mic, deckTone, deviceRate, 0, (double) length / deviceRate);
        decksInMic.add (juce::String (deckTone, 0) + " Hz " + juce::String (level, 1) + " dB");
        EXPECT_LT (level, -60.0) << "the mic stem holds no deck";
    }

    // The take's frames equal the output's only when every cycle ran in turn: a cycle the server
    // skipped for the console, or one the patch missed (its ring holds only what it heard), moves
    // the count. The server tells each client of a late cycle from a thread of its own, some time
    // after the fact, so the counts are read once the news of the take's last cycles is in.
    patch->waitForFrames ((juce::int64) (0.5 * deviceRate), eventTimeoutMs);
    const auto xruns = engine().deviceManager.getCurrentAudioDevice()->getXRunCount() - xrunsAtRecordingStart;
    const auto lateCycles = patch->lateCyclesReported() - lateCyclesAtRecordingStart;
    const auto missedFrames = patch->missedFrames() - missedFramesAtRecordingStart;
    const auto everyCycleRan = xruns == 0 && lateCycles == 0 && missedFrames == 0;

    // The take's first and last blocks, found sample for sample in what the audience heard: the
    // take began at Save and ended at REC, and the master stem is the output. A cycle the server
    // read before the program had rendered it differs from the stem, and a steady tone fits more
    // than one place, so a later (earlier) stretch stands in for the first (last) one when it
    // must: one that holds the start or the end of a sound is found exactly once.
    const auto slack = (juce::int64) blockSize + 256;
    const auto probe = (int) (0.05 * deviceRate);
    const auto probeStep = probe / 2;
    // Reaching well past the take's first sound and its last change, however long the steps
    // around Save and REC took on this machine.
    const auto searchedSeconds = juce::jmin (12.0, 0.5 * (double) length / deviceRate);
    juce::int64 startAt = -1, lastProbeAt = -1, startShift = 0, endShift = 0;
    for (int tries = 0; tries * probeStep < searchedSeconds * deviceRate && (startAt < 0 || lastProbeAt < 0); ++tries)
    {
        const auto shift = (juce::int64) tries * probeStep;

        if (startAt < 0)
            if (const auto at = findInOutput (master, (int) shift, probe, recordingStartedAfter - slack + shift,
                                              recordingStartedBy + slack + 2 * shift); at >= 0)
                startAt = at - shift, startShift = shift;

        if (lastProbeAt < 0)
            if (const auto at = findInOutput (master, (int) (length - probe - shift), probe, stopAfter - probe - slack - 2 * shift,
                                              stoppedBy - probe + slack - shift); at >= 0)
                lastProbeAt = at + shift, endShift = shift;
    }

    // A machine so loaded that broken cycles leave no stretch of the take whole in the output
    // cannot place it there; only then is the take's placement left unjudged.
    const auto cycles = juce::String (xruns) + " device xruns, " + juce::String (lateCycles) + " late cycles reported to the patch and "
                        + juce::String (missedFrames) + " output frames missed by it during the take";
    if ((startAt < 0 || lastProbeAt < 0) && ! everyCycleRan)
    {
        log.step ("7 recording stopped: " + lengths.joinIntoString (", ") + "; not placed in the output, whose cycles broke: " + cycles
                  + "; decks in the mic stem: " + decksInMic.joinIntoString (", "));
        screenshot ("07_recording_stopped");
        return;
    }
    ASSERT_GE (startAt, 0) << "the take's first seconds are in the output, from between Save and the start";
    ASSERT_GE (lastProbeAt, 0) << "the take's last seconds are in the output, up to REC";
    const auto span = lastProbeAt + probe - startAt;

    if (everyCycleRan)
        EXPECT_EQ (length, span) << "every frame the console played is in the take";
    EXPECT_GE ((double) length / deviceRate, takeSeconds);

    // Every sound that began after the start is in the master stem at its time; the mic stem
    // holds the mic and never the decks, the line stem line 1.
    juce::StringArray found;
    for (auto& sound : heard)
    {
        if (sound.outputFrame < recordingStartedBy)
            continue;

        const auto at = stemFrameOf (master, sound.outputFrame, startAt, span, probe);
        const auto level = toneDecibels (master, sound.frequency, deviceRate, at, 0.3);
        found.add (sound.what + " " + juce::String (sound.frequency, 0) + " Hz at " + juce::String ((double) at / deviceRate, 2)
                   + " s " + juce::String (level, 1) + " dB");
        EXPECT_GT (level, -40.0) << sound.what << " is in the master stem at " << (double) at / deviceRate << " s";

        if (sound.what == "mic")
        {
            const auto micLevel = toneDecibels (mic, sound.frequency, deviceRate, at, 0.3);
            const auto lineLevel = toneDecibels (line, sound.frequency, deviceRate, at, 0.3);
            found.add ("  mic stem " + juce::String (micLevel, 1) + " dB, line stem " + juce::String (lineLevel, 1) + " dB");
            EXPECT_GT (micLevel, -40.0) << "the mic stem holds the mic";
            EXPECT_LT (lineLevel, -90.0) << "the line stem does not";
        }

        if (sound.what == "line 1")
        {
            const auto lineLevel = toneDecibels (line, sound.frequency, deviceRate, at, 0.3);
            found.add ("  line stem " + juce::String (lineLevel, 1) + " dB");
            EXPECT_GT (lineLevel, -40.0) << "the line stem holds line 1";
        }
    }

    log.step ("7 recording stopped: " + lengths.joinIntoString (", ") + " (" + juce::String ((double) length / deviceRate, 3)
              + " s), in the output from frame " + juce::String (startAt) + " over " + juce::String (span) + " frames (placed by the take's stretches at "
              + juce::String ((double) startShift / deviceRate, 3) + " s and " + juce::String ((double) (endShift + probe) / deviceRate, 3)
              + " s before its end; " + cycles + "; save at " + juce::String (recordingStartedAfter) + ".." + juce::String (recordingStartedBy) + ", stop at "
              + juce::String (stopAfter) + ".." + juce::String (stoppedBy) + "); " + found.joinIntoString ("; ")
              + "; decks in the mic stem: " + decksInMic.joinIntoString (", "));
    screenshot ("07_recording_stopped");
}
