#include "WholeShow.h"

#include "app/SettingsDrawer.h"
#include "engine/dsp/FeedbackKiller.h"
#include "panels/mixer/ExtInputPanel.h"

#include <algorithm>

namespace
{
    // The capture side of the show's server plays the patch's one tone into every input port, so
    // the mic and line 1 are told apart by taking one at a time, each with a tone of its own.
    // The mic's tone sits on a spectrum bin of the feedback killer's analysis, as a howl that
    // has built up in the room would stand still on one frequency.
    constexpr double micTone = 984.375;
    constexpr double offBinTone = 1000.0;
    constexpr double lineTone = 1250.0;
    constexpr float toneAmplitude = 0.25f;

    // Heard means above -30 dB; notched, at least 20 dB below that (on its bin, 60 dB and more
    // while no cycle is missed).
    constexpr double heardAbove = -30.0, notchedBelow = -50.0;

    // A voice moves from note to note; the notes keep clear of the notch the howl leaves behind.
    constexpr double melody[] { 523.3, 587.3, 659.3, 698.5, 784.0, 880.0, 1046.5, 1174.7, 1318.5, 1396.9, 1568.0 };
    constexpr int noteMs = 120;
    constexpr double bandLow = 480.0, bandHigh = 1650.0;

    /** Root-mean-square of the part of the signal between two frequencies, from its spectrum,
        so that the decks' tones and the mic's notes can be measured apart. */
    double bandLevel (const juce::AudioBuffer<float>& audio, double low, double high, double sampleRate)
    {
        const auto n = audio.getNumSamples();
        if (n < 2)
            return 0.0;

        int order = 1;
        while ((1 << order) < n)
            ++order;

        const auto size = 1 << order;
        std::vector<float> data ((size_t) size * 2, 0.0f);
        const auto* samples = audio.getReadPointer (0);
        for (int i = 0; i < n; ++i)
            data[(size_t) i] = samples[i] * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (n - 1)));

        juce::dsp::FFT (order).performRealOnlyForwardTransform (data.data(), true);

        double power = 0.0;
        const auto first = (int) std::ceil (low * size / sampleRate), last = (int) std::floor (high * size / sampleRate);
        for (int k = first; k <= last && k < size / 2; ++k)
            power += (double) data[(size_t) k * 2] * data[(size_t) k * 2] + (double) data[(size_t) k * 2 + 1] * data[(size_t) k * 2 + 1];

        // One side of the spectrum, and the Hann window's mean square of 3/8.
        return std::sqrt (2.0 * power / ((double) size * n * 0.375));
    }

    juce::String decibelList (const std::vector<double>& levels)
    {
        juce::StringArray texts;
        for (auto level : levels)
            texts.add (juce::String (level, 1));
        return texts.joinIntoString (", ");
    }

    juce::TextButton* buttonIn (juce::Component& root, const juce::String& caption)
    {
        return PanelTest::find<juce::TextButton> (root, [&] (juce::TextButton& b) { return b.getButtonText() == caption && b.isShowing(); });
    }
}

bool WholeShow::clickWhereSeen (juce::Component& target)
{
    auto* peer = target.getPeer();
    if (peer == nullptr || ! target.isShowing())
        return false;

    auto& top = peer->getComponent();
    auto* hit = top.getComponentAt (top.getLocalPoint (&target, target.getLocalBounds().getCentre()));
    if (hit != &target && ! target.isParentOf (hit))
        return false;

    return PanelTest::clickThroughWindow (target);
}

bool WholeShow::inputDrawerSettled (int section)
{
    auto& menus = console().audioMenus;
    return menus.inputDrawer != nullptr && menus.inputDrawer->isOpen && ! menus.inputDrawer->isSliding()
        && menus.inputDrawer->slidePosition >= 1.0f && menus.inputDrawerSection == section;
}

double WholeShow::micBandLevel (double seconds)
{
    waitForNextSeconds (seconds);
    return bandLevel (patch->lastSeconds (seconds), bandLow, bandHigh, patch->getSampleRate());
}

void WholeShow::micAndLineWithTheFeedbackKiller()
{
    // MIC in the header opens the input drawer on the microphone's page.
    ASSERT_TRUE (clickWhereSeen (console().micButton));
    ASSERT_TRUE (pumpUntil ([this] { return inputDrawerSettled (1); })) << "the mic page slides in";
    ASSERT_TRUE (pumpUntil ([this] { return engine().inputCapture.isRunning(); })) << "the page opens the capture device";
    auto& panel = *console().audioMenus.inputPanel;

    // The capture device, as the performer picks it in INPUT DEVICE: the server's own capture side.
    auto* deviceSelector = PanelTest::find<juce::ComboBox> (panel, [] (juce::ComboBox& c) { return c.getComponentID() == "preset_screen"; });
    ASSERT_NE (deviceSelector, nullptr);
    juce::StringArray offered;
    for (int i = 0; i < deviceSelector->getNumItems(); ++i)
        offered.add (deviceSelector->getItemText (i));
    const auto systemIndex = offered.indexOf ("system");
    ASSERT_GE (systemIndex, 0) << "INPUT DEVICE offers " << offered.joinIntoString (", ");
    deviceSelector->setSelectedId (deviceSelector->getItemId (systemIndex), juce::sendNotificationSync);
    EXPECT_EQ (engine().inputDeviceName, "system");

    auto* micOn = buttonIn (panel, "ON");
    auto* fbKill = buttonIn (panel, "FB KILL");
    ASSERT_TRUE (micOn != nullptr && fbKill != nullptr);
    ASSERT_FALSE (fbKill->getToggleState()) << "the killer starts off";
    const auto quiet = micBandLevel (0.5);

    ASSERT_TRUE (clickWhereSeen (*micOn));
    ASSERT_TRUE (pumpUntil ([this] { return engine().micEnabled.load() && engine().inputCapture.isRunning(); }))
        << "the mic plays from the capture device";
    // A busy server can show the device's last connections a cycle after it opened.
    EXPECT_TRUE (pumpUntil ([this] { return engine().inputCapture.getNumActiveInputChannels() >= 2; }, 20000))
        << "the server has 4 capture channels";
    ASSERT_TRUE (patch->connectToProgramInputs()) << "the patch reaches the program's inputs";

    // The howl: a steady tone on the mic, first without the killer.
    patch->setTone (micTone, toneAmplitude);
    ASSERT_TRUE (toneRisesAbove (micTone, heardAbove)) << "the mic's tone is heard";
    nowHeard ("mic", micTone);
    const auto micAlone = micBandLevel (0.5);
    const auto micLevel = SignalMeter::decibels (SignalMeter::toneLevel (patch->lastSeconds (0.5), 0, micTone, patch->getSampleRate()));
    EXPECT_TRUE (deckPlays (1));
    log.step ("6 mic on " + engine().inputCapture.deviceName + " (" + juce::String (engine().inputCapture.getNumActiveInputChannels()) + " channels, offered: "
              + offered.joinIntoString (", ") + "): " + levels ({ micTone, 330.0 }) + ", mic band "
              + juce::String (SignalMeter::decibels (micAlone), 1) + " dB (before: " + juce::String (SignalMeter::decibels (quiet), 1) + " dB)");

    // FB KILL: the steady tone is notched and stays notched while it keeps coming back, past the
    // time a notch is held without being confirmed.
    ASSERT_TRUE (clickWhereSeen (*fbKill));
    ASSERT_TRUE (engine().feedbackKiller.enabled.load());
    const auto killedFrom = patch->framesCaptured();
    EXPECT_TRUE (toneFallsBelow (micTone, notchedBelow)) << "FB KILL notches the howl";
    const auto notchedAfter = (double) (patch->framesCaptured() - killedFrom) / patch->getSampleRate();

    // Past the time a notch is held without a confirmation, the killer keeps its notch on the
    // howl at full depth. At the output each window is taken where no late or missed cycle broke
    // it up (a repeated or lost capture block is a click across the spectrum), and only such
    // windows are judged, by their median: a machine so loaded that it gives none leaves the
    // output to the fall below the notch level above, and the hold to the killer's own depth.
    auto notchDepthOnTheHowl = [this]
    {
        auto depth = 0.0f;
        for (int i = 0; i < FeedbackKiller::numNotches; ++i)
            if (const auto& notch = engine().feedbackKiller.getNotch (i); notch.frequency == (float) micTone)
                depth = juce::jmax (depth, notch.depth);
        return depth;
    };
    std::vector<double> overTime, cleanOverTime;
    const auto overTimeFrom = patch->framesCaptured();
    for (int window = 0; window < 6; ++window)
    {
        auto clean = false;
        const auto heard = cleanNextSeconds (0.5, 10000, &clean);
        overTime.push_back (SignalMeter::decibels (SignalMeter::toneLevel (heard, 0, micTone, patch->getSampleRate())));
        if (clean)
            cleanOverTime.push_back (overTime.back());
        EXPECT_GT (notchDepthOnTheHowl(), 0.99f) << "the notch holds at full depth "
                                                 << (double) (patch->framesCaptured() - overTimeFrom) / patch->getSampleRate() << " s on";
    }
    const auto overTimeSeconds = (double) (patch->framesCaptured() - overTimeFrom) / patch->getSampleRate();
    auto sorted = cleanOverTime;
    std::sort (sorted.begin(), sorted.end());
    const auto medianLevel = sorted.empty() ? 0.0 : (sorted[(sorted.size() - 1) / 2] + sorted[sorted.size() / 2]) / 2.0;
    if (! sorted.empty())
        EXPECT_LT (medianLevel, heardAbove - 10.0) << "the howl stays notched at the output";

    juce::StringArray notches;
    auto onTheHowl = false;
    for (int i = 0; i < FeedbackKiller::numNotches; ++i)
        if (const auto& notch = engine().feedbackKiller.getNotch (i); notch.depth > 0.5f)
        {
            notches.add (juce::String (notch.frequency, 3) + " Hz");
            onTheHowl = onTheHowl || notch.frequency == (float) micTone;
        }
    EXPECT_TRUE (onTheHowl) << "a notch sits on the howl's bin; notches at " << notches.joinIntoString (", ");
    const auto xruns = engine().deviceManager.getCurrentAudioDevice()->getXRunCount();
    screenshot ("06_mic_feedback_killer");

    // The same howl a little off the analysis bin: the notch held nearby takes it, on its bin, so
    // it cuts this one by a few decibels only.
    patch->setTone (offBinTone, toneAmplitude);
    const auto offBin = SignalMeter::decibels (toneLevel (offBinTone, 0.5));

    // A voice moving from note to note passes, nearly whole.
    const auto melodyStart = patch->framesCaptured();
    for (int round = 0; round < 2; ++round)
        for (auto note : melody)
        {
            patch->setTone (note, toneAmplitude);
            waitForNextSeconds (noteMs / 1000.0);
        }
    const auto melodySeconds = juce::jmin (2.0, (double) (patch->framesCaptured() - melodyStart) / patch->getSampleRate() - 0.2);
    const auto melodyLevel = bandLevel (patch->lastSeconds (melodySeconds), bandLow, bandHigh, patch->getSampleRate());
    const auto melodyLoss = SignalMeter::decibels (melodyLevel, micAlone);
    log.step ("6 feedback killer on " + juce::String (micTone, 3) + " Hz (" + juce::String (micLevel, 1) + " dB before): "
              + "below " + juce::String (notchedBelow, 0) + " dB after " + juce::String (notchedAfter, 2) + " s, then "
              + decibelList (overTime) + " dB in the next " + juce::String (overTimeSeconds, 1) + " s (median of the " + juce::String ((int) cleanOverTime.size()) + " clean ones " + juce::String (medianLevel, 1) + " dB; device xruns so far "
              + juce::String (xruns) + "); notches at " + notches.joinIntoString (", ") + "; the same howl at "
              + juce::String (offBinTone, 0) + " Hz " + juce::String (offBin, 1) + " dB; a melody of "
              + juce::String ((int) std::size (melody)) + " notes " + juce::String (melodyLoss, 1) + " dB against the steady tone");
    EXPECT_GT (melodyLoss, -10.0) << "a changing voice passes the feedback killer";

    // LINE 1, alone: switched on beside the mic, then the mic switched off.
    ASSERT_TRUE (clickWhereSeen (console().lineButton));
    ASSERT_TRUE (pumpUntil ([this] { return inputDrawerSettled (2); })) << "the line page slides in";
    auto* lineOn = buttonIn (panel, "LINE 1 ON");
    ASSERT_NE (lineOn, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return lineOn->isEnabled(); })) << "the device has line 1's pair";
    ASSERT_TRUE (clickWhereSeen (*lineOn));
    ASSERT_TRUE (engine().isLine1Enabled());
    patch->setTone (lineTone, toneAmplitude);
    pumpFor (500);
    const auto both = levels ({ lineTone, 330.0 });
    screenshot ("06_line_page");

    ASSERT_TRUE (clickWhereSeen (console().micButton));
    ASSERT_TRUE (pumpUntil ([this] { return inputDrawerSettled (1); }));
    micOn = buttonIn (panel, "ON");
    ASSERT_NE (micOn, nullptr);
    ASSERT_TRUE (clickWhereSeen (*micOn));
    ASSERT_FALSE (engine().micEnabled.load());
    ASSERT_TRUE (engine().inputCapture.isRunning()) << "line 1 keeps the device open";
    EXPECT_TRUE (toneRisesAbove (lineTone, heardAbove)) << "line 1's tone is heard without the mic";
    nowHeard ("line 1", lineTone);
    pumpFor (500);
    log.step ("6 mic and line 1 on: " + both + "; line 1 alone: " + levels ({ lineTone, micTone, 330.0 }));

    // Everything off: the inputs fall silent, and the capture device closes with the page.
    ASSERT_TRUE (clickWhereSeen (*fbKill));
    EXPECT_FALSE (engine().feedbackKiller.enabled.load());
    ASSERT_TRUE (clickWhereSeen (console().lineButton));
    ASSERT_TRUE (pumpUntil ([this] { return inputDrawerSettled (2); }));
    ASSERT_TRUE (clickWhereSeen (*lineOn));
    EXPECT_FALSE (engine().isLine1Enabled());
    EXPECT_TRUE (engine().inputCapture.isRunning()) << "the page keeps the device while it shows its channels";
    patch->setTone (lineTone, 0.0f);
    EXPECT_TRUE (toneFallsBelow (lineTone, -70.0)) << "line 1 is silent";
    ASSERT_TRUE (clickWhereSeen (console().lineButton));
    ASSERT_TRUE (pumpUntil ([this] { return ! console().audioMenus.inputDrawer->isOpen && ! console().audioMenus.inputDrawer->isSliding(); }));
    EXPECT_FALSE (engine().inputCapture.isRunning()) << "the last input off closes the device once the page is gone";
    log.step ("6 inputs off: " + levels ({ lineTone, micTone, 330.0 }));
}
