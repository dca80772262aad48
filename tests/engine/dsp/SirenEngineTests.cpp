/*
 * Checks the siren's pitch patterns, envelope, limits and gate handling against worked-out values.
 * Most tests set the engine's parameters on a prepared `Siren`, open the gate, render a known
 * number of samples and then read what the engine shows: `currentFrequency`, `envelope` and the
 * audio itself. Those shown values are single numbers that stand for the end of the last block, so
 * tests that need a value at an exact sample choose their block lengths to end there. The last
 * test runs the ZB 1 engine beside `OneLoopTransistorSiren` and demands the same bits from both.
 */
#include "engine/dsp/SirenEngine.h"
#include "engine/dsp/ReferenceSirenVoice.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    // The numbers are the values `setEngineType` takes and the ones `engine` holds after clamping.
    constexpr int zb2 = 0, zb1 = 1;

    /** A prepared siren on one engine with the pitch decorations (glide, wobble) switched off, so
        the frequency shown is the pitch mode's own. */
    struct Siren
    {
        explicit Siren (int engineType)
        {
            siren.setEngineType (engineType);
            siren.porta = 0.0f;
            siren.lfo2Depth = 0.0f;
            siren.prepare (rate);
        }

        /** Renders `numSamples` into a fresh stereo buffer in blocks of `blockSize`. */
        juce::AudioBuffer<float> render (int numSamples, int blockSize = 512)
        {
            juce::AudioBuffer<float> out (2, numSamples);
            // The buffer must start from zero, because a silent siren leaves its block as it found
            // it and a sounding one need not overwrite what is there.
            out.clear();
            for (int start = 0; start < numSamples; start += blockSize)
            {
                juce::dsp::AudioBlock<float> block (out);
                // The block refers to the samples of `out`, so the siren writes straight into it.
                // The last block is cut to what is left: 4096 samples in blocks of 1000 end with
                // one of 96.
                siren.renderBlock (block.getSubBlock ((size_t) start, (size_t) std::min (blockSize, numSamples - start)));
            }
            return out;
        }

        /** Renders one sample at a time and returns the frequency shown after each. */
        std::vector<float> frequencies (int numSamples)
        {
            std::vector<float> shown;
            // The engine shows one frequency per block, so a block of one sample is what makes a
            // value for each sample visible.
            juce::AudioBuffer<float> one (2, 1);
            for (int i = 0; i < numSamples; ++i)
            {
                one.clear();
                siren.renderBlock (juce::dsp::AudioBlock<float> (one));
                shown.push_back (siren.currentFrequency);
            }
            return shown;
        }

        SirenEngine siren;
    };

    /** The oscillator adds a drift of at most 0.006 % to every frequency. */
    constexpr float drift = 1.0e-4f;
}

TEST (SirenEngine, StepModeWalksTheTableInEqualSteps)
{
    Siren s (zb2);
    s.siren.mode = 6;
    s.siren.modRate = 0.5f;
    s.siren.pitch = 1000.0f;  // ignored by the step pattern
    s.siren.setGate (true);

    // At a rate of 0.5 a step lasts 48000 samples, so nine seconds cover the eight steps and the
    // return to the first.
    const auto shown = s.frequencies (9 * 48000);
    for (size_t i = 0; i < shown.size(); ++i)
    {
        // Sample 47999 still belongs to step 0 and sample 48000 is the first of step 1; sample
        // 384000 gives 8 % 8 = 0, the wrap. The tolerance grows with the frequency because the
        // drift is a share of it.
        const auto expected = SirenEngine::stepTable[(i / 48000) % 8];
        ASSERT_NEAR (shown[i], expected, expected * drift) << "sample " << i;
    }
}

TEST (SirenEngine, StepModeHoldsItsStepWhenTheRateIsNotPositive)
{
    // The last rate is positive but so small that a step would outlast the render by far. It
    // guards against a step length that grows too large to be handled as a number of samples.
    for (const auto modRate : { 0.0f, -1.0f, std::nanf ("") , 1.0e-30f })
    {
        Siren s (zb2);
        s.siren.mode = 6;
        s.siren.modRate = modRate;
        s.siren.setGate (true);
        const auto out = s.render (96000);

        // Two seconds would have crossed two step borders at a rate of 0.5, so a frequency still
        // at 519 shows that the pattern never left its first step.
        EXPECT_NEAR (s.siren.currentFrequency.load(), 519.0f, 519.0f * drift) << "rate " << modRate;
        EXPECT_TRUE (SignalMeter::allFinite (out)) << "rate " << modRate;
    }
}

TEST (SirenEngine, RiseAndHoldReachesTheTopAfterTwoSeconds)
{
    Siren s (zb2);
    s.siren.mode = 7;
    s.siren.pitch = 300.0f;
    s.siren.modDepth = 12.0f;
    s.siren.setGate (true);

    const auto shown = s.frequencies (3 * 48000);
    // A depth of 12 semitones puts the top at 600 Hz, and the rise follows the square of the time
    // passed: 300 + 300 * (1 / 2)^2 = 375 after one second and 300 + 300 * (1.5 / 2)^2 = 468.75
    // after one and a half. Index 48000 - 1 is the value after 48000 samples.
    EXPECT_NEAR (shown[48000 - 1], 375.0f, 375.0f * drift);
    EXPECT_NEAR (shown[48000 * 3 / 2 - 1], 468.75f, 468.75f * drift);
    for (size_t i = 2 * 48000 - 1; i < shown.size(); ++i)
        ASSERT_NEAR (shown[i], 600.0f, 600.0f * drift) << "sample " << i;
}

TEST (SirenEngine, RestartedSweepRisesAgainFromTheBase)
{
    Siren s (zb2);
    s.siren.mode = 7;
    s.siren.pitch = 300.0f;
    s.siren.modDepth = 12.0f;
    s.siren.setGate (true);
    s.frequencies (3 * 48000);

    // The gate stays open from the first rise, so the sweep has to start again without a new note.
    // By now it has held its top for a second, and the first value must be back at 300 Hz.
    s.siren.restartSweep();
    const auto shown = s.frequencies (48000);
    EXPECT_NEAR (shown.front(), 300.0f, 1.0f);
    EXPECT_NEAR (shown.back(), 375.0f, 375.0f * drift);
}

TEST (SirenEngine, AttackIsLinearAndReachesFullLevelOnTime)
{
    struct Case { int engineType; int attackSamples; };
    // The attack lasts 8 ms on ZB 2 and 4 ms on ZB 1, at 48 samples per millisecond.
    for (const auto& c : { Case { zb2, 384 }, Case { zb1, 192 } })
    {
        Siren s (c.engineType);
        s.siren.setGate (true);
        s.render (c.attackSamples - 1, 1);
        // One sample before the end the level is 383 / 384 or 191 / 192. The tolerance is far
        // smaller than one step, so an attack that is a sample early or late fails here.
        EXPECT_NEAR (s.siren.envelope.load(), (c.attackSamples - 1) / (float) c.attackSamples, 1.0e-4f);
        EXPECT_LT (s.siren.envelope.load(), 1.0f);

        s.render (1, 1);
        // The comparison is exact: adding the step hundreds of times gathers rounding errors, and
        // the envelope must still land on 1.0 itself.
        EXPECT_EQ (s.siren.envelope.load(), 1.0f) << "engine " << c.engineType;
    }
}

TEST (SirenEngine, ReleaseFallsLinearlyOverTheDecayTime)
{
    struct Case { int engineType; float decay; float usedDecay; };
    // The decay is held between 0.01 and 5 seconds. A wish for 0.001 therefore releases over 480
    // samples and one for 9 over 240000.
    for (const auto& c : { Case { zb2, 0.1f, 0.1f }, Case { zb1, 0.1f, 0.1f }, Case { zb2, 0.001f, 0.01f },
                           Case { zb2, 9.0f, 5.0f } })
    {
        Siren s (c.engineType);
        s.siren.decay = c.decay;
        s.siren.setGate (true);
        // 4800 samples outlast the attack of both engines, so the release starts from full level
        // and its quarters can be checked at 0.75 and 0.25.
        s.render (4800);
        s.siren.setGate (false);

        const auto total = (int) std::round (c.usedDecay * rate);
        s.render (total / 4, 1);
        EXPECT_NEAR (s.siren.envelope.load(), 0.75f, 2.0e-3f) << "decay " << c.decay;
        s.render (total / 2, 1);
        EXPECT_NEAR (s.siren.envelope.load(), 0.25f, 2.0e-3f) << "decay " << c.decay;
        // The two extra samples leave room for rounding in the step and in the integer division of
        // the quarters.
        s.render (total / 4 + 2, 1);
        EXPECT_LT (s.siren.envelope.load(), 1.0e-5f) << "decay " << c.decay;
    }
}

TEST (SirenEngine, HarmonicsAreDroppedBeforeTheyPassNyquist)
{
    // At phase 1/8 the second harmonic is at its crest and the third at 0.707 of it.
    const double p = 0.125;
    // The phase is given and stays the same, so two calls at frequencies 2 Hz apart differ by the
    // harmonic that was dropped between them.
    const auto sample = [p] (int wave, double frequency) { return SirenEngine::oscillatorSample (wave, p, 0.0, frequency, rate, false); };

    // The second harmonic meets Nyquist at a quarter of the rate: 11999 Hz puts it at 23998 Hz,
    // still kept, and 12001 Hz at 24002 Hz, dropped. The third does the same at a sixth of the
    // rate, 8000 Hz.
    EXPECT_NEAR (sample (0, rate / 4 - 1) - sample (0, rate / 4 + 1), 0.2 * 0.12, 1.0e-4);
    EXPECT_NEAR (sample (0, rate / 6 - 1) - sample (0, rate / 6 + 1), 0.1 * 0.08 * std::sqrt (0.5), 1.0e-4);
    EXPECT_NEAR (sample (3, rate / 4 - 1) - sample (3, rate / 4 + 1), 0.1 * 0.12, 1.0e-4);
    EXPECT_NEAR (sample (3, rate / 6 - 1) - sample (3, rate / 6 + 1), 0.42 * 0.08 * std::sqrt (0.5), 1.0e-4);
}

TEST (SirenEngine, OutputIsBoundedAndFiniteInEveryEngineAndMode)
{
    struct Setting { float tone, drive, volume; };
    const Setting settings[] { { 0.5f, 2.8f, 0.7f }, { 1.0f, 40.0f, 1.0f }, { 0.0f, 2.8f, 8.0f } };

    for (const auto& setting : settings)
    {
        for (int wave = 0; wave <= 4; ++wave)
        {
            for (int mode = 0; mode <= 8; ++mode)
            {
                Siren s (zb2);
                s.siren.waveform = wave;
                s.siren.mode = mode;
                s.siren.tone = setting.tone;
                s.siren.drive = setting.drive;
                s.siren.volume = setting.volume;
                // The modulation targets, sub, wobble and bend are all switched on together, so
                // that their effects add up before the limit is checked.
                s.siren.modDestFlags = 7;
                s.siren.modRate = 4.0f;
                s.siren.subOn = true;
                s.siren.lfo2Depth = 3.0f;
                s.siren.bend = true;
                s.siren.setGate (true);
                const auto out = s.render (9600);

                // Finiteness is checked before the peak, because comparisons with NaN are false
                // and a search for the largest value can pass over one.
                ASSERT_TRUE (SignalMeter::allFinite (out)) << "wave " << wave << " mode " << mode;
                ASSERT_LE (out.getMagnitude (0, out.getNumSamples()), 1.0f) << "wave " << wave << " mode " << mode;
            }
        }

        for (int route = 0; route <= 4; ++route)
        {
            Siren s (zb1);
            s.siren.voice.voRoute = route;
            s.siren.voice.voDrive = setting.drive;
            // The shared tone setting of 0, 0.5 or 1 becomes 1000, 6000 or 11000 for the voice's
            // own word.
            s.siren.voice.voTone = 1000.0f + 10000.0f * setting.tone;
            s.siren.voice.wailFast = true;
            s.siren.volume = setting.volume;
            s.siren.setGate (true);
            const auto out = s.render (9600);

            ASSERT_TRUE (SignalMeter::allFinite (out)) << "route " << route;
            ASSERT_LE (out.getMagnitude (0, out.getNumSamples()), 1.0f) << "route " << route;
        }
    }
}

TEST (SirenEngine, DamagedParameterWordsNeverGiveNaN)
{
    // A damaged session can leave any number in a word. The siren stays finite and within 1.0
    // while it plays, releases and plays again, and sounds once the word is mended: no phase,
    // glide or filter state keeps the damage.
    struct Word { const char* name; std::atomic<float> SirenEngine::* engineWord; std::atomic<float> SirenVoice::* voiceWord; };
    const Word words[] {
        { "pitch", &SirenEngine::pitch, nullptr },       { "modRate", &SirenEngine::modRate, nullptr },
        { "modDepth", &SirenEngine::modDepth, nullptr }, { "tone", &SirenEngine::tone, nullptr },
        { "volume", &SirenEngine::volume, nullptr },     { "tremRate", &SirenEngine::tremRate, nullptr },
        { "tremDepth", &SirenEngine::tremDepth, nullptr }, { "porta", &SirenEngine::porta, nullptr },
        { "decay", &SirenEngine::decay, nullptr },       { "lfo2Rate", &SirenEngine::lfo2Rate, nullptr },
        { "lfo2Depth", &SirenEngine::lfo2Depth, nullptr }, { "drive", &SirenEngine::drive, nullptr },
        { "voPitch", nullptr, &SirenVoice::voPitch },    { "voDepth", nullptr, &SirenVoice::voDepth },
        { "voRate", nullptr, &SirenVoice::voRate },      { "voCharge", nullptr, &SirenVoice::voCharge },
        { "voFall", nullptr, &SirenVoice::voFall },      { "voPW", nullptr, &SirenVoice::voPW },
        { "voTone", nullptr, &SirenVoice::voTone },      { "voDrive", nullptr, &SirenVoice::voDrive },
        { "level", nullptr, &SirenVoice::level },        { "wailDepth", nullptr, &SirenVoice::wailDepth },
    };
    const float damaged[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max() };

    for (const auto& word : words)
    {
        for (const auto value : damaged)
        {
            for (const auto engineType : { zb2, zb1 })
            {
                Siren s (engineType);
                // The optional parts are switched on so that a damaged word has phases, filters
                // and glides to reach.
                s.siren.modDestFlags = 3;
                s.siren.subOn = true;
                s.siren.lfo2Depth = 3.0f;
                s.siren.porta = 0.05f;
                s.siren.tremRate = 6.0f;
                s.siren.tremDepth = 0.5f;
                s.siren.voice.voRoute = 3;
                s.siren.voice.wailFast = true;

                auto& atom = word.engineWord != nullptr ? s.siren.*word.engineWord : s.siren.voice.*word.voiceWord;
                // The good value is read after the set-up above, so mending `lfo2Depth` brings
                // back 3.0 and not the engine's default.
                const auto mended = atom.load();
                const auto where = std::string (word.name) + " = " + std::to_string (value) + " engine "
                                   + std::to_string (engineType);

                atom = value;
                s.siren.setGate (true);
                const auto held = s.render (4800);
                s.siren.setGate (false);
                const auto released = s.render (4800);

                // The same siren plays on without a new `prepare`, so whatever the damaged word
                // left in its state is still there when the gate opens again.
                atom = mended;
                s.siren.setGate (true);
                const auto again = s.render (9600);

                for (const auto* out : { &held, &released, &again })
                {
                    ASSERT_TRUE (SignalMeter::allFinite (*out)) << where;
                    ASSERT_LE (out->getMagnitude (0, out->getNumSamples()), 1.0f) << where;
                }
                // The first 4800 samples are left out of the level. They are 100 ms, two time
                // constants of the 0.05 s glide, in which the siren may find its way back.
                EXPECT_GT (again.getRMSLevel (0, 4800, 4800), 0.01f) << where;
            }
        }
    }
}

TEST (SirenEngine, BlockSizeDoesNotChangeTheSound)
{
    for (const auto engineType : { zb2, zb1 })
    {
        Siren whole (engineType), pieces (engineType);
        whole.siren.setGate (true);
        pieces.siren.setGate (true);

        // Blocks of 1000 and of 37 put their borders at different samples, so anything worked out
        // once per block instead of once per sample would make the two renders part. The samples
        // must be equal, not just close.
        const auto a = whole.render (4096, 1000);
        const auto b = pieces.render (4096, 37);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (a.getSample (1, i), b.getSample (1, i)) << "engine " << engineType << " sample " << i;
        // Two silent buffers would be equal too, so the sound itself is checked as well.
        EXPECT_GT (a.getRMSLevel (0, 0, 4096), 0.01f);
    }
}

TEST (SirenEngine, SilentSirenLeavesTheBlockUntouched)
{
    for (const auto engineType : { zb2, zb1 })
    {
        Siren s (engineType);
        juce::AudioBuffer<float> out (2, 256);
        // The fill stands for sound already in the block. A minimum and maximum both at 0.3
        // afterwards mean that no sample was cleared or changed.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c), 0.3f, 256);

        s.siren.renderBlock (juce::dsp::AudioBlock<float> (out));
        EXPECT_EQ (out.findMinMax (0, 0, 256), juce::Range<float> (0.3f, 0.3f));
        EXPECT_EQ (out.findMinMax (1, 0, 256), juce::Range<float> (0.3f, 0.3f));
    }
}

TEST (SirenEngine, RetriggerIsCarriedOutByTheNextBlock)
{
    Siren s (zb2);
    s.siren.setGate (true);
    s.render (2048);
    ASSERT_EQ (s.siren.envelope.load(), 1.0f);

    // The request leaves the running note alone until the audio thread takes it up.
    s.siren.retrigger();
    EXPECT_EQ (s.siren.envelope.load(), 1.0f);
    EXPECT_TRUE (s.siren.voice.trigger);

    s.render (1, 1);
    // A retrigger drops the envelope to zero before the attack runs again: after one sample it
    // stands at the first of 384 steps, not near the full level it held.
    EXPECT_FLOAT_EQ (s.siren.envelope.load(), 1.0f / 384.0f);
}

TEST (SirenEngine, NewGateStartsTheLfoAtItsStartPhase)
{
    // The falling sweep starts at the top of its range in the first half of the LFO cycle and
    // sits at the base pitch in the second half.
    struct Case { float startPhase; bool retrig; float expected; };
    const auto top = 280.0f * 4.0f;
    // A start of 1.0 falls into the second half of the cycle and gives 280 Hz. The starts 7, -3
    // and NaN behave like 0, and with `lfoRetrig` off the start phase is ignored, so a new siren
    // begins at the top.
    for (const auto& c : { Case { 0.0f, true, top }, Case { 1.0f, true, 280.0f }, Case { 7.0f, true, top },
                           Case { 1.0f, false, top }, Case { -3.0f, true, top },
                           Case { std::numeric_limits<float>::quiet_NaN(), true, top } })
    {
        Siren s (zb2);
        s.siren.mode = 4;
        s.siren.lfoStartPh = c.startPhase;
        s.siren.lfoRetrig = c.retrig;
        s.siren.setGate (true);
        s.render (1, 1);
        EXPECT_NEAR (s.siren.currentFrequency.load(), c.expected, c.expected * 1.0e-3f)
            << "start " << c.startPhase << " retrig " << c.retrig;
    }
}

TEST (SirenEngine, EngineSwitchClampsAndReleasesTheWails)
{
    Siren s (zb1);
    s.siren.voice.wailFast = true;
    s.siren.voice.wailSlow = true;
    s.siren.voice.rise = true;

    // Type 7 is clamped to 1, the engine already in use, and the wails stay on. Type -2 becomes 0,
    // and that switch turns both wails off but leaves `rise` alone.
    s.siren.setEngineType (7);
    EXPECT_EQ (s.siren.engine.load(), 1);
    EXPECT_TRUE (s.siren.voice.wailFast);

    s.siren.setEngineType (-2);
    EXPECT_EQ (s.siren.engine.load(), 0);
    EXPECT_FALSE (s.siren.voice.wailFast);
    EXPECT_FALSE (s.siren.voice.wailSlow);
    EXPECT_TRUE (s.siren.voice.rise);
}

TEST (SirenEngine, EnvelopeCarriesOverAnEngineSwitch)
{
    Siren s (zb2);
    s.siren.setGate (true);
    s.render (1024);
    // The gate is neither closed nor opened again, so the note has to go on at the level the other
    // engine had reached.
    s.siren.setEngineType (zb1);
    const auto out = s.render (2048);

    EXPECT_EQ (s.siren.envelope.load(), 1.0f);
    EXPECT_GT (out.getRMSLevel (0, 0, 256), 0.01f);  // no new attack from silence
    // The band of 50 to 450 Hz merely places the reading around the voice's 250 Hz; the next test
    // pins it exactly on route 0.
    EXPECT_NEAR (s.siren.currentFrequency.load(), 250.0f, 250.0f * 0.8f);
}

TEST (SirenEngine, ZB1ShowsTheVoicesFrequencyAndEnvelope)
{
    Siren s (zb1);
    s.siren.voice.voRoute = 0;
    s.siren.prepare (rate);
    s.siren.setGate (true);
    s.render (4800);
    // ZB 1 shows the voice's frequency without the drift of ZB 2, so the comparison can be exact.
    EXPECT_EQ (s.siren.currentFrequency.load(), 250.0f);
    EXPECT_EQ (s.siren.outputLevel.load(), 1.0f);
    EXPECT_TRUE (s.siren.voice.active);
}

TEST (SirenEngine, RendersWithoutAllocating)
{
    for (const auto engineType : { zb2, zb1 })
    {
        Siren s (engineType);
        s.siren.mode = 6;
        s.siren.setGate (true);
        juce::AudioBuffer<float> out (2, 1024);
        juce::dsp::AudioBlock<float> block (out);

        // The siren and its buffer are made before the guard, which watches from here to the end
        // of the loop body. Being declared last, it is also destroyed first, so the buffer's own
        // release falls outside it.
        AllocationGuard guard;
        for (int i = 0; i < 50; ++i)
            s.siren.renderBlock (block);
        // A retrigger and a closing gate are both waiting when the last block starts, so taking
        // them up is watched as well.
        s.siren.retrigger();
        s.siren.setGate (false);
        s.siren.renderBlock (block);
    }
}

TEST (SirenEngine, ManualBendTravelsItsRangeIn120Milliseconds)
{
    Siren s (zb2);
    s.siren.mode = 1;
    s.siren.modDepth = 12.0f;
    s.siren.setGate (true);
    s.render (480);
    EXPECT_NEAR (s.siren.currentFrequency.load(), 280.0f, 280.0f * drift);

    s.siren.bend = true;
    s.render (2880, 1);
    // The bend moves evenly in Hz, not in semitones: halfway through its 5760 samples it is at 420
    // Hz, where an even path in semitones would be at about 396.
    EXPECT_NEAR (s.siren.currentFrequency.load(), 280.0f * 1.5f, 280.0f * 1.5f * 1.0e-3f);
    s.render (2880, 1);
    EXPECT_NEAR (s.siren.currentFrequency.load(), 560.0f, 560.0f * drift);

    s.siren.bend = false;
    s.render (5760, 1);
    EXPECT_NEAR (s.siren.currentFrequency.load(), 280.0f, 280.0f * drift);
}

TEST (SirenEngine, GlideFollowsWithItsTimeConstant)
{
    Siren s (zb2);
    s.siren.mode = 0;
    s.siren.porta = 0.08f;
    s.siren.setGate (true);
    // The glide gets time to settle at 280 Hz before the target moves.
    s.render (4800);

    s.siren.pitch = 560.0f;
    s.render ((int) (0.08 * rate));
    // After one time constant, 3840 samples, 1 / e of the distance is left: 560 - 280 * 0.368 is
    // about 457 Hz.
    const auto expected = 560.0f - 280.0f * std::exp (-1.0f);
    EXPECT_NEAR (s.siren.currentFrequency.load(), expected, expected * 1.0e-3f);
}

namespace
{
    /** The ZB 1 siren as the engine rendered it, sample by sample, around the voice as it was while
        it rendered in one loop: the reference the engine is held to. */
    struct OneLoopTransistorSiren
    {
        void renderBlock (juce::AudioBuffer<float>& out, int start, int count, bool gate, float volume, float decay)
        {
            // A finished release returns before the voice runs, so the voice's state stands still
            // through the silence. `lastGate` has to be cleared here, or the next open gate would
            // not count as a new one and would not trigger the voice.
            if (! gate && envelope < 1.0e-5f)
            {
                lastGate = false;
                envelope = 0.0f;
                return;
            }

            const juce::ScopedNoDenormals noDenormals;

            if (gate && ! lastGate)
                voice.trigger = true;
            lastGate = gate;
            // The voice counts as inactive once the envelope is down to 1.0e-4, while the loop
            // itself goes on until 1.0e-5.
            voice.active = gate || envelope > 1.0e-4f;

            const auto attack = (float) (1.0 / (0.004 * rate));
            const auto release = (float) (1.0 / (juce::jlimit (0.01f, 5.0f, decay) * rate));

            // The voice renders up to 256 samples at a time, counted from the start of the block:
            // a block of 700 becomes 256, 256 and 188.
            for (int chunkStart = 0; chunkStart < count; chunkStart += 256)
            {
                const auto chunkLength = std::min (256, count - chunkStart);
                std::vector<float> chunk ((size_t) chunkLength, 0.0f);
                voice.render (chunk.data(), chunkLength);

                for (int n = 0; n < chunkLength; ++n)
                {
                    const auto target = gate ? 1.0f : 0.0f, step = gate ? attack : release;

                    if (envelope < target)
                    {
                        envelope += step;
                        // Within half a step of the target the envelope jumps onto it, so rounding
                        // can neither leave it just short nor carry it past.
                        envelope = envelope >= target - 0.5f * step ? target : envelope;
                    }
                    else
                    {
                        // This branch also holds a level already reached: at 1.0 with the gate
                        // open it goes down to 191 / 192, which is below the limit of 1 plus half
                        // a step, and is put back to 1.0.
                        envelope -= step;
                        envelope = envelope <= target + 0.5f * step ? target : envelope;
                    }

                    chunk[(size_t) n] = SirenEngine::softClip (volume * chunk[(size_t) n] * 0.5f * envelope);
                }

                // The voice is mono, and the same chunk is added to each channel on top of what is
                // there, so the caller has to clear the buffer first.
                for (int c = 0; c < out.getNumChannels(); ++c)
                    juce::FloatVectorOperations::add (out.getWritePointer (c, start + chunkStart), chunk.data(), chunkLength);
            }
        }

        ReferenceSiren::ReferenceSirenVoice voice { true };
        // Both values carry over from block to block; the envelope goes on from where it stood,
        // and the gate's edge is found against the last block.
        float envelope = 0.0f;
        bool lastGate = false;
    };
}

TEST (SirenEngine, ZB1RendersTheSameSamplesAsTheOneLoopSiren)
{
    struct Case
    {
        const char* name;
        float volume, voiceLevel, decay;
        int route;
        std::vector<int> blockLengths;   // used in turn
    };

    const Case cases[] = {
        { "held, quiet enough to pass the clip", 0.7f, 0.8f, 0.3f, 2, { 64 } },
        { "held hard into the clip", 1.0f, 3.0f, 0.3f, 3, { 512, 64 } },
        { "odd blocks and chunks of two lengths", 0.9f, 2.0f, 0.05f, 1, { 1, 37, 300, 700, 63 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Siren siren (zb1);
        OneLoopTransistorSiren reference;

        // Both sides get the same route and level before either is prepared, so that they start
        // from the same state.
        for (auto* v : { &siren.siren.voice.voRoute, &reference.voice.voRoute })
            *v = c.route;
        for (auto* v : { &siren.siren.voice.level, &reference.voice.level })
            *v = c.voiceLevel;
        siren.siren.volume = c.volume;
        siren.siren.decay = c.decay;
        siren.siren.prepare (rate);
        reference.voice.prepare (rate);

        // Gate on, off through a whole release into silence, on again in mid-release, then off.
        const auto gateAt = [] (int sample)
        {
            // With a decay of 0.3 s the release takes 14400 samples: it is over before 50000, and
            // the gate at 73000 finds the envelope still near 0.79. With 0.05 s it takes 2400, so
            // that case starts again from silence.
            return sample < 30000 || (sample >= 50000 && sample < 70000) || (sample >= 73000 && sample < 90000);
        };

        constexpr int length = 100000;
        juce::AudioBuffer<float> out (2, length), expected (2, length);
        out.clear();
        expected.clear();
        size_t turn = 0;

        for (int start = 0; start < length;)
        {
            const auto count = std::min (c.blockLengths[turn++ % c.blockLengths.size()], length - start);
            // The gate is read at the start of a block, so an edge waits for the next one: with
            // blocks of 64 the close at 30000 takes effect at 30016. Both sides are given the same
            // value.
            siren.siren.setGate (gateAt (start));
            siren.siren.renderBlock (juce::dsp::AudioBlock<float> (out).getSubBlock ((size_t) start, (size_t) count));
            reference.renderBlock (expected, start, count, gateAt (start), c.volume, c.decay);
            // Checking the envelope after each block names the first block in which the two part.
            ASSERT_EQ (siren.siren.envelope.load(), reference.envelope) << "block at " << start;
            start += count;
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            int differing = 0;
            // The bits are compared, so a zero of the other sign counts as a difference.
            // `differing` counts each mismatch, but just the first three are printed.
            for (int i = 0; i < length; ++i)
                if (std::memcmp (out.getReadPointer (channel, i), expected.getReadPointer (channel, i), sizeof (float)) != 0
                    && differing++ < 3)
                    ADD_FAILURE() << "channel " << channel << " sample " << i << ": " << out.getSample (channel, i)
                                  << " against " << expected.getSample (channel, i);

            EXPECT_EQ (differing, 0);
        }

        // A reference that stayed silent would make the match above mean nothing.
        EXPECT_GT (expected.getRMSLevel (0, 0, length), 0.01f);
    }
}
