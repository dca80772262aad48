#include "WholeShow.h"

#include "app/AppTestSupport.h"
#include "lookandfeel/DrawingHelpers.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/siren/SirenFactoryPreset.h"
#include "panels/siren/SirenPanel.h"
#include "support/TestWav.h"

#include <cmath>

namespace
{
    // The pads' own tones, apart from the decks' 220, 330, 440 and 550 Hz and their harmonics.
    constexpr double padOneHz = 620.0, padTwoHz = 740.0;
    constexpr double deck2Hz = 330.0;

    juce::ModifierKeys leftButton() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }

    /** A mouse event through the component's window at a point of the component. */
    bool mouseThroughWindow (juce::Component& target, juce::Point<int> local, juce::ModifierKeys buttons)
    {
        if (target.getPeer() == nullptr)
            return false;

        AppTest::mouseEvent (target, local, buttons, juce::Time::currentTimeMillis());
        return true;
    }

    /** The left button pressed on the component and held there. */
    bool pressThroughWindow (juce::Component& target)
    {
        const auto centre = target.getLocalBounds().getCentre();
        return mouseThroughWindow (target, centre, {}) && mouseThroughWindow (target, centre, leftButton());
    }

    bool releaseThroughWindow (juce::Component& target)
    {
        return mouseThroughWindow (target, target.getLocalBounds().getCentre(), {});
    }

    bool clickAtThroughWindow (juce::Component& target, juce::Point<int> local)
    {
        return mouseThroughWindow (target, local, {}) && mouseThroughWindow (target, local, leftButton())
            && mouseThroughWindow (target, local, {});
    }

    juce::File padSample (const juce::File& folder, double frequency, double seconds)
    {
        const auto file = folder.getChildFile ("Pad " + juce::String (frequency, 0) + ".wav");
        return TestWav::write (file, { TestWav::Shape::sine, frequency, 0.5f }, 2, seconds, 48000.0, 24);
    }

    double db (double level) { return SignalMeter::decibels (level); }

    /** The level of a tone in short windows across the audio: its envelope, one value per hop. */
    std::vector<double> toneEnvelope (const juce::AudioBuffer<float>& audio, double frequency, double sampleRate,
                                      int windowSamples, int hopSamples)
    {
        std::vector<double> envelope;
        for (int start = 0; start + windowSamples <= audio.getNumSamples(); start += hopSamples)
            envelope.push_back (SignalMeter::toneLevel (audio, 0, frequency, sampleRate, start, windowSamples));
        return envelope;
    }

    /** Where, in hops after the burst's start, the burst comes back most strongly, searched
        between the two lags: the first repeat of an echo, since each later one is weaker. */
    int repeatLag (const std::vector<double>& envelope, size_t burstStart, int burstHops, int shortestLag, int longestLag)
    {
        auto best = -1;
        auto bestScore = 0.0;

        for (int lag = shortestLag; lag <= longestLag; ++lag)
        {
            double score = 0.0;
            for (size_t i = burstStart; i < burstStart + (size_t) burstHops && i + (size_t) lag < envelope.size(); ++i)
                score += envelope[i] * envelope[i + (size_t) lag];

            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }

        return best;
    }

    /** The first hop at which the envelope reaches half its largest value. */
    size_t onsetOf (const std::vector<double>& envelope)
    {
        const auto largest = *std::max_element (envelope.begin(), envelope.end());
        for (size_t i = 0; i < envelope.size(); ++i)
            if (envelope[i] >= 0.5 * largest)
                return i;
        return 0;
    }

    /** What the audio holds besides one steady tone, weighted towards the highs: the tone is
        cancelled by the recursion every sine obeys (x[n+1] = 2 cos w x[n] - x[n-1]) and the median
        of what is left is taken. A block that the server delivers out of turn under load leaves
        only a spike at each of its two ends, and the median does not see it. */
    double levelBesides (const juce::AudioBuffer<float>& audio, double sampleRate, double tone)
    {
        const auto* x = audio.getReadPointer (0);
        const auto k = 2.0 * std::cos (juce::MathConstants<double>::twoPi * tone / sampleRate);
        std::vector<double> rest;
        for (int n = 1; n + 1 < audio.getNumSamples(); ++n)
            rest.push_back (std::abs ((double) x[n + 1] - k * x[n] + x[n - 1]));

        if (rest.empty())
            return 0.0;

        const auto middle = rest.begin() + (std::ptrdiff_t) (rest.size() / 2);
        std::nth_element (rest.begin(), middle, rest.end());
        return *middle;
    }

    /** What the output's last stretch holds besides deck 2's tone, in decibels of that measure. */
    double besidesDeck2Db (const JackPatchClient& patch)
    {
        return SignalMeter::decibels (levelBesides (patch.lastSeconds (0.3), patch.getSampleRate(), deck2Hz));
    }

    /** The frequency between the two limits where the audio's strongest tone sits, to a tenth of a hertz. */
    double strongestFrequency (const juce::AudioBuffer<float>& audio, double sampleRate, double lowest, double highest)
    {
        auto best = lowest;
        auto bestLevel = -1.0;
        for (auto f = lowest; f <= highest; f += 0.1)
        {
            const auto level = SignalMeter::toneLevel (audio, 0, f, sampleRate);
            if (level > bestLevel)
            {
                bestLevel = level;
                best = f;
            }
        }
        return best;
    }
}

//==================================================================================================
void WholeShow::dubGesturesSirenPadsEchoAndCrash()
{
    ASSERT_TRUE (deckPlays (1)) << "deck 2 plays into the effects";
    auto& strip2 = *console().deck2Panel;
    deck2Volume = strip2.volumeSlider.getValue();

    // What deck 2 alone leaves besides its tone: the effects have ended when the output is back there.
    waitForNextSeconds (0.3);
    quietBesidesDeck2 = besidesDeck2Db (*patch);

    padsDroppedAndPlayed();
    if (HasFatalFailure()) return;
    echoRepeatsAtItsTime();
    if (HasFatalFailure()) return;
    dubItFreezesTheEchoAndLetsItGo();
    if (HasFatalFailure()) return;
    throwWashesTheReverbAndItsTailDies();
    if (HasFatalFailure()) return;
    sirenPlayedFromASlot();
    if (HasFatalFailure()) return;
    crashStrikesTheTank();
    if (HasFatalFailure()) return;

    // Quiet of effects again: nothing held, nothing sounding but deck 2.
    EXPECT_FALSE (engine().delay.hold.load());
    EXPECT_FALSE (engine().delay.send1.load() || engine().delay.send2.load());
    EXPECT_FALSE (engine().reverb.send1.load() || engine().reverb.send2.load());
    EXPECT_FALSE (engine().reverb.dub.load());
    EXPECT_FALSE (engine().siren.gate.load());
    EXPECT_FALSE (engine().crossover.bandKill[2].load() || engine().crossover.bandKill[3].load());
    EXPECT_TRUE (deckPlays (1));
    EXPECT_TRUE (toneRisesAbove (deck2Hz, -30.0)) << "deck 2 is heard again";
    EXPECT_TRUE (effectsFallQuiet (eventTimeoutMs)) << "nothing but deck 2 sounds";
    const auto besides = besidesDeck2Db (*patch);
    log.step ("5 effects quiet, deck 2 plays: " + levels ({ deck2Hz, padOneHz, padTwoHz, sirenHz }) + ", all else "
              + juce::String (besides, 1) + " dB (" + juce::String (quietBesidesDeck2, 1) + " dB before the step)");
}

juce::AudioBuffer<float> WholeShow::cleanNextSeconds (double seconds, int timeoutMs, bool* wasClean)
{
    // A late cycle puts a block out of turn into what the server hands on, and a cycle the patch
    // missed leaves a jump in its ring: either smears a pitch. The server reports a late cycle
    // from a thread of its own some time after the fact, so a stretch counts as clean only once
    // no report has come in from its start to a while after its end.
    const auto rate = patch->getSampleRate();
    const auto count = (int) (seconds * rate);
    const auto reportFrames = (juce::int64) (0.3 * rate);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const auto from = patch->framesCaptured();
        const auto lateBefore = patch->lateCyclesReported();
        const auto missedBefore = patch->missedFrames();
        if (! pumpUntil ([&] { return patch->framesCaptured() >= from + count + reportFrames; }, timeoutMs))
            break;

        if (patch->lateCyclesReported() == lateBefore && patch->missedFrames() == missedBefore)
        {
            if (wasClean != nullptr)
                *wasClean = true;
            return patch->framesFrom (from, count);
        }
    }

    if (wasClean != nullptr)
        *wasClean = false;

    // On a loaded machine there may be none: the pitch is then read through the smear, and the
    // check that follows judges it.
    log.step ("  (no stretch of " + juce::String (seconds, 1) + " s without a late cycle within "
              + juce::String (timeoutMs) + " ms)");
    return patch->lastSeconds (seconds);
}

bool WholeShow::effectsFallQuiet (int timeoutMs)
{
    return pumpUntil ([this] { return besidesDeck2Db (*patch) < quietBesidesDeck2 + 6.0; }, timeoutMs);
}

//==================================================================================================
void WholeShow::padsDroppedAndPlayed()
{
    const auto folder = TestEnvironment::makeTempFolder ("show-pads");
    const auto padOne = padSample (folder, padOneHz, 0.8);
    const auto padTwo = padSample (folder, padTwoHz, 0.25);

    // Pad 1 from deck 1's strip, pad 2 from deck 2's: the same eight pads on both.
    auto& strip1 = *console().deck1Panel;
    auto& strip2 = *console().deck2Panel;
    ASSERT_TRUE (strip1.padButtons[0].isInterestedInFileDrag ({ padOne.getFullPathName() }));
    strip1.padButtons[0].filesDropped ({ padOne.getFullPathName() }, 5, 5);
    strip2.padButtons[1].filesDropped ({ padTwo.getFullPathName() }, 5, 5);
    ASSERT_TRUE (pumpUntil ([this] { return engine().pads.slots[0].loaded.load() && engine().pads.slots[1].loaded.load(); }))
        << "both dropped samples load";
    ASSERT_TRUE (pumpUntil ([&] { return strip2.padButtons[0].isLoaded() && strip1.padButtons[1].isLoaded(); }))
        << "both strips show both pads";

    ASSERT_TRUE (PanelTest::clickThroughWindow (strip1.padButtons[0]));
    ASSERT_TRUE (pumpUntil ([this] { return engine().pads.slots[0].playing.load(); }));
    nowHeard ("pad 1", padOneHz);
    EXPECT_TRUE (toneRisesAbove (padOneHz, -30.0)) << "pad 1's tone is heard";
    const auto padOneLevels = levels ({ padOneHz, padTwoHz, deck2Hz });
    screenshot ("05_pads");
    EXPECT_TRUE (effectsFallQuiet (eventTimeoutMs)) << "pad 1 and its echoes end";

    log.step ("5 pads dropped on both strips; pad 1 plays: " + padOneLevels);
}

void WholeShow::echoRepeatsAtItsTime()
{
    // The echo panel's TIME knob turned up a little, as a performer drags it.
    auto& delayPanel = *console().delayPanel;
    auto& reverbPanel = *console().reverbPanel;
    if (! delayPanel.expanded)
    {
        ASSERT_TRUE (clickAtThroughWindow (delayPanel, expandToggleHitArea (delayPanel, false).getCentre()));
        ASSERT_TRUE (pumpUntil ([&] { return delayPanel.expanded && reverbPanel.expanded && delayPanel.timeKnob->isShowing(); }))
            << "the echo and reverb section opens";
    }

    const auto timeBefore = engine().delay.delayMs.load();
    auto& timeSlider = delayPanel.timeKnob->getSlider();
    const auto centre = timeSlider.getLocalBounds().getCentre();
    ASSERT_TRUE (mouseThroughWindow (timeSlider, centre, {}));
    ASSERT_TRUE (mouseThroughWindow (timeSlider, centre, leftButton()));
    for (int dy = 4; dy <= 40; dy += 4)
        mouseThroughWindow (timeSlider, centre.translated (0, -dy), leftButton());
    mouseThroughWindow (timeSlider, centre.translated (0, -40), {});
    pumpFor (100);

    const auto delayMs = (double) engine().delay.delayMs.load();
    ASSERT_GT (delayMs, timeBefore + 20.0) << "dragging TIME up lengthens the echo";
    ASSERT_LT (delayMs, 1000.0);

    // Pad 2 is a short burst into the echo through the pads' DELAY send; its repeats follow at the
    // echo's time.
    ASSERT_TRUE (console().deck2Panel->padDelaySendButton.getToggleState()) << "the pads feed the echo";
    // Frames the patch missed between the burst and its repeats would close the gap in its ring
    // and shorten the lag: the burst is then played again, once the repeats have died.
    const auto rate = patch->getSampleRate();
    juce::AudioBuffer<float> audio;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0)
        {
            log.step ("  (the patch missed frames of pad 2's repeats; pad 2 played again)");
            ASSERT_TRUE (effectsFallQuiet (eventTimeoutMs)) << "the repeats die away";
        }

        const auto missedBefore = patch->missedFrames();
        const auto startFrame = patch->framesCaptured();
        ASSERT_TRUE (PanelTest::clickThroughWindow (console().deck2Panel->padButtons[1]));
        if (attempt == 0)
            nowHeard ("pad 2", padTwoHz);
        ASSERT_TRUE (patch->waitForFrames ((juce::int64) (rate * 1.8), eventTimeoutMs));
        pumpFor (50);

        // From a little before the click, so the burst's start is in the audio.
        audio = patch->lastSeconds ((double) (patch->framesCaptured() - startFrame) / rate + 0.1);
        if (patch->missedFrames() == missedBefore)
            break;
    }
    const auto hop = (int) (rate * 0.005);
    const auto envelope = toneEnvelope (audio, padTwoHz, rate, (int) (rate * 0.04), hop);
    const auto burstStart = onsetOf (envelope);
    const auto lag = repeatLag (envelope, burstStart, (int) (0.25 * rate / hop), (int) (0.3 * rate / hop), (int) (1.2 * rate / hop));
    const auto repeatMs = lag * 5.0;
    EXPECT_NEAR (repeatMs, delayMs, 15.0) << "the echo repeats pad 2 at its time";

    // The first repeat is quieter than the pad itself, and there is one.
    const auto peakAt = burstStart + (size_t) (0.06 * rate / hop);
    const auto firstRepeat = peakAt + (size_t) lag;
    ASSERT_LT (firstRepeat, envelope.size());
    EXPECT_LT (envelope[firstRepeat], envelope[peakAt]);
    EXPECT_GT (db (envelope[firstRepeat]), db (envelope[peakAt]) - 30.0) << "a repeat is heard";

    EXPECT_TRUE (effectsFallQuiet (eventTimeoutMs)) << "the repeats die away";
    log.step ("5 echo TIME " + juce::String (timeBefore, 0) + " -> " + juce::String (delayMs, 1) + " ms: pad 2 at "
              + juce::String (db (envelope[peakAt]), 1) + " dB repeats every " + juce::String (repeatMs, 0)
              + " ms, first repeat " + juce::String (db (envelope[firstRepeat]), 1) + " dB");
}

void WholeShow::dubItFreezesTheEchoAndLetsItGo()
{
    auto& strip2 = *console().deck2Panel;
    const auto dryLevel = db (toneLevel (deck2Hz));
    const auto dryRms = db (outputLevel (0.5));

    ASSERT_TRUE (PanelTest::clickThroughWindow (strip2.dubButton));
    ASSERT_TRUE (strip2.dubButton.getToggleState());
    EXPECT_TRUE (engine().delay.send2.load()) << "DUB IT opens deck 2's echo send at once";
    ASSERT_TRUE (pumpUntil ([this] { return engine().delay.hold.load(); })) << "after one echo time, the loop freezes";
    EXPECT_TRUE (engine().crossover.bandKill[2].load() && engine().crossover.bandKill[3].load()) << "the mids and highs are killed";
    EXPECT_FLOAT_EQ (engine().delay.send2Level.load(), 1.0f);

    // The track pulled out: all that still sounds is the frozen loop. Its splice makes the tone's
    // phase jump once a turn, so the loop is measured by its rms, not as a tone.
    waitForNextSeconds (0.3);
    strip2.volumeSlider.setValue (0.0, juce::sendNotificationSync);
    waitForNextSeconds (0.2);
    const auto frozenStart = db (outputLevel (0.5));
    waitForNextSeconds (0.8);
    const auto frozenLater = db (outputLevel (0.5));
    EXPECT_GT (frozenStart, dryRms - 20.0) << "the frozen loop holds deck 2's tone without the deck";
    EXPECT_NEAR (frozenLater, frozenStart, 4.0) << "the loop neither dies nor grows while frozen";
    screenshot ("05_dub_it");

    // Released: the send closes and the loop glides back to its feedback, so the tail dies away.
    ASSERT_TRUE (PanelTest::clickThroughWindow (strip2.dubButton));
    EXPECT_FALSE (strip2.dubButton.getToggleState());
    EXPECT_FALSE (engine().delay.send2.load());
    ASSERT_TRUE (pumpUntil ([this] { return ! engine().delay.hold.load() && ! engine().crossover.bandKill[2].load()
                                            && ! engine().crossover.bandKill[3].load(); }))
        << "the hold and the kill are released";
    const auto tail = db (outputLevel (0.3));
    EXPECT_GT (tail, dryRms - 30.0) << "the echo's tail goes on after the send closed";
    EXPECT_TRUE (pumpUntil ([this] { return db (SignalMeter::rms (patch->lastSeconds (0.3).getReadPointer (0),
                                                                  (int) (0.3 * patch->getSampleRate()))) < -65.0; }))
        << "the tail dies away";

    strip2.volumeSlider.setValue (deck2Volume, juce::sendNotificationSync);
    EXPECT_TRUE (toneRisesAbove (deck2Hz, dryLevel - 3.0)) << "deck 2 back at its level";
    log.step ("5 DUB IT on deck 2: dry " + juce::String (dryRms, 1) + " dB rms, frozen loop with the fader down "
              + juce::String (frozenStart, 1) + " / " + juce::String (frozenLater, 1) + " dB rms, tail after release "
              + juce::String (tail, 1) + " dB rms, then gone");
}

void WholeShow::throwWashesTheReverbAndItsTailDies()
{
    auto& strip1 = *console().deck1Panel;
    auto& strip2 = *console().deck2Panel;
    auto& reverb = engine().reverb;
    const auto wetBefore = reverb.wetLevel.load();
    const auto dryLevel = db (toneLevel (deck2Hz));
    const auto dryApart = besidesDeck2Db (*patch);

    // THROW on deck 1's strip washes both decks into the spring.
    ASSERT_TRUE (pressThroughWindow (strip1.throwButton));
    pumpFor (50);
    EXPECT_TRUE (reverb.send1.load() && reverb.send2.load()) << "both decks go into the reverb";
    EXPECT_GE (reverb.wetLevel.load(), 0.7f);
    waitForNextSeconds (1.2);
    const auto washed = besidesDeck2Db (*patch);
    EXPECT_GT (washed, dryApart + 20.0) << "the spring's wash is heard over deck 2";
    screenshot ("05_throw");

    // The track cut under the throw, then THROW let go: the tank rings on.
    strip2.volumeSlider.setValue (0.0, juce::sendNotificationSync);
    pumpFor (60);
    ASSERT_TRUE (releaseThroughWindow (strip1.throwButton));
    pumpFor (50);
    EXPECT_FALSE (reverb.send1.load() || reverb.send2.load()) << "the sends are as they were";
    const auto tail = db (outputLevel (0.25));
    EXPECT_GT (tail, dryLevel - 30.0) << "the reverb's tail goes on after THROW";
    EXPECT_TRUE (pumpUntil ([this] { return db (SignalMeter::rms (patch->lastSeconds (0.3).getReadPointer (0),
                                                                  (int) (0.3 * patch->getSampleRate()))) < -65.0; }))
        << "the tail dies away";
    EXPECT_TRUE (pumpUntil ([&] { return reverb.wetLevel.load() == wetBefore; }))
        << "the wet level comes back once the tail is quiet";

    strip2.volumeSlider.setValue (deck2Volume, juce::sendNotificationSync);
    EXPECT_TRUE (toneRisesAbove (deck2Hz, dryLevel - 3.0)) << "deck 2 back at its level";
    log.step ("5 THROW: deck 2 " + juce::String (dryLevel, 1) + " dB, besides it " + juce::String (dryApart, 1)
              + " dB before and " + juce::String (washed, 1) + " dB in the wash, reverb tail with the fader down "
              + juce::String (tail, 1) + " dB rms, wet back to "
              + juce::String (reverb.wetLevel.load(), 2));
}

void WholeShow::sirenPlayedFromASlot()
{
    auto& siren = *console().sirenPanel;
    auto& strip2 = *console().deck2Panel;

    // A steady sine from the PRESET menu, kept in S2 through the strip's "SET S2", then another
    // sound chosen: S2 must bring its own back.
    siren.handlePresetMenu (SirenPanel::firstFactoryId + SirenFactoryPreset::indexOf ("MANUAL SINE"), {});
    strip2.sirenSlotMenuFinished (1, 1);
    ASSERT_TRUE (siren.slots[1].filled);
    siren.handlePresetMenu (SirenPanel::firstFactoryId + SirenFactoryPreset::indexOf ("ROOTS WAIL"), {});

    const auto& slot = siren.slots[1];
    ASSERT_EQ (slot.engine, 0);
    ASSERT_EQ (slot.mode, 1) << "manual: the pitch stays where the slot puts it";
    sirenHz = 440.0 * std::pow (2.0, std::round (12.0 * std::log2 (slot.pitch / 440.0)) / 12.0);

    ASSERT_TRUE (pressThroughWindow (strip2.sirenSlotButtons[1]));
    ASSERT_TRUE (pumpUntil ([this] { return engine().siren.gate.load(); }));
    nowHeard ("siren S2", sirenHz);
    EXPECT_TRUE (toneRisesAbove (sirenHz, -40.0)) << "the siren is heard";
    pumpFor (500);
    const auto heardAt = cleanNextSeconds (0.8, 6000);
    const auto measured = strongestFrequency (heardAt, patch->getSampleRate(), sirenHz * 0.94, sirenHz * 1.06);
    const auto sirenLevel = db (SignalMeter::toneLevel (heardAt, 0, sirenHz, patch->getSampleRate()));
    screenshot ("05_siren");
    ASSERT_TRUE (releaseThroughWindow (strip2.sirenSlotButtons[1]));

    EXPECT_NEAR (measured, sirenHz, sirenHz * 0.005) << "the siren plays the slot's note, not the preset's";
    EXPECT_FALSE (engine().siren.gate.load());
    EXPECT_TRUE (effectsFallQuiet (eventTimeoutMs)) << "the siren and its echo die away";
    log.step ("5 siren S2 (" + juce::String (slot.pitch, 1) + " Hz in the slot): heard at " + juce::String (measured, 1)
              + " Hz, " + juce::String (sirenLevel, 1) + " dB, expected " + juce::String (sirenHz, 1) + " Hz; released");
}

void WholeShow::crashStrikesTheTank()
{
    auto& reverbPanel = *console().reverbPanel;
    ASSERT_TRUE (reverbPanel.crashButton.isShowing());
    ASSERT_TRUE (engine().reverb.enabled.load());

    const auto crashNoise = [this] { return besidesDeck2Db (*patch); };

    waitForNextSeconds (0.3);
    const auto before = crashNoise();
    ASSERT_TRUE (PanelTest::clickThroughWindow (reverbPanel.crashButton));
    waitForNextSeconds (0.25);
    const auto burst = crashNoise();
    screenshot ("05_crash");
    EXPECT_GT (burst, before + 20.0) << "CRASH strikes the tank: a burst of noise";
    EXPECT_TRUE (effectsFallQuiet (eventTimeoutMs)) << "the crash rings out";

    // The section closes again, as the show found it.
    if (reverbPanel.expanded)
    {
        ASSERT_TRUE (clickAtThroughWindow (reverbPanel, expandToggleHitArea (reverbPanel, true).getCentre()));
        EXPECT_TRUE (pumpUntil ([&] { return ! reverbPanel.expanded && ! console().delayPanel->expanded; }));
    }

    log.step ("5 CRASH: besides deck 2's tone " + juce::String (before, 1) + " dB before, "
              + juce::String (burst, 1) + " dB in the burst, " + juce::String (crashNoise(), 1) + " dB after");
}
