/*
 * Checks an equaliser of parametric and graphic bands by measuring the gain it gives a sine, by
 * comparing output bits, and by examining single designed sections. Gains near zero leave a band
 * out altogether, so many tests expect a flat equaliser to return its input bit for bit. Two tests
 * compare it with a slower reference: a chain of the framework's own filters, and a second
 * equaliser that is not allowed to rest during silence. Processing is in place, so inputs are
 * copied before they are run.
 */
#include "engine/dsp/EQProcessor.h"
#include "RestComparison.h"

#include "support/NoiseSignal.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    void prepare (EQProcessor& eq, int channels = 2)
    {
        eq.prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });
    }

    void processInBlocks (EQProcessor& eq, juce::AudioBuffer<float>& audio)
    {
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const auto n = juce::jmin (blockSize, audio.getNumSamples() - start);
            eq.process (juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start, (size_t) n));
        }
    }

    juce::AudioBuffer<float> noise (int channels, int samples, int seed = 7)
    {
        return makeNoise (channels, samples, 0.5f, seed);
    }


    /** Gain in dB that the equaliser gives a sine, measured on both channels after the filters settle. */
    std::array<double, 2> sineGainDb (EQProcessor& eq, double frequency)
    {
        // Two seconds of tone. The first lets the filters settle, and the level is taken from
        // sample 48000 on, relative to the amplitude of 0.25.
        auto audio = TestWav::render ({ TestWav::Shape::sine, frequency, 0.25f }, 2, 96000, rate);
        processInBlocks (eq, audio);
        std::array<double, 2> gains {};

        for (int ch = 0; ch < 2; ++ch)
            gains[(size_t) ch] = SignalMeter::decibels (SignalMeter::toneLevel (audio, ch, frequency, rate, 48000), 0.25);

        return gains;
    }
}

TEST (EQProcessor, PeakBandAtOneKilohertzGainsSixDecibels)
{
    EQProcessor eq;
    prepare (eq);
    eq.setBandFrequency (4, 1000.0f);
    eq.setBandQ (4, 0.707f);
    eq.setBandGain (4, 6.0f);

    // A peak band gives its full set gain at its centre whatever its Q, so the tolerance covers
    // little more than settling and rounding.
    for (auto gain : sineGainDb (eq, 1000.0))
        EXPECT_NEAR (gain, 6.0, 0.02);
}

TEST (EQProcessor, GraphicBandWorksWhileGraphicModeIsOff)
{
    EQProcessor eq;
    prepare (eq);
    // Both conditions are asserted first: graphic mode must be off for the test to mean anything,
    // and index 17 must be the band that the 1000 Hz tone meets.
    ASSERT_FALSE (eq.graphicMode);
    ASSERT_EQ (EQProcessor::graphicCentres[17], 1000.0f);
    eq.setGraphicGain (17, -6.0f);

    for (auto gain : sineGainDb (eq, 1000.0))
        EXPECT_NEAR (gain, -6.0, 0.05);
}

TEST (EQProcessor, LeavesTheBlockBitExactWhileOffOrFlat)
{
    struct Case { const char* name; float gainDb; bool processorOn; bool expectUntouched; };
    // The edge lies at 0.05 dB on either side of zero. A band at 0.04 dB counts as flat and is
    // left out, while 0.05 dB already has to change the signal.
    const Case cases[] = {
        { "all gains 0 dB", 0.0f, true, true },
        { "every band at +0.04 dB", 0.04f, true, true },
        { "every band at -0.04 dB", -0.04f, true, true },
        { "processor off with every band at +6 dB", 6.0f, false, true },
        { "every band at +0.05 dB", 0.05f, true, false },
        { "every band at -0.05 dB", -0.05f, true, false },
    };

    const auto input = noise (2, 8192);

    for (const auto& c : cases)
    {
        EQProcessor eq;
        prepare (eq);

        for (int b = 0; b < EQProcessor::numBands; ++b)
            eq.setBandGain (b, c.gainDb);

        for (int b = 0; b < EQProcessor::numGraphicBands; ++b)
            eq.setGraphicGain (b, c.gainDb);

        eq.enabled = c.processorOn;
        auto audio = input;
        processInBlocks (eq, audio);

        EXPECT_EQ (bitIdentical (audio, input), c.expectUntouched) << c.name;
        // The active flags follow the gains and not the processor's switch. With the processor off
        // and +6 dB set, the audio is untouched and yet the flag is expected to be true.
        EXPECT_EQ (eq.bandActive[0].load(), ! c.expectUntouched || ! c.processorOn) << c.name;
        EXPECT_EQ (eq.graphicBandActive[30].load(), ! c.expectUntouched || ! c.processorOn) << c.name;
    }
}

TEST (EQProcessor, DisablingABandBypassesItAtOnceAndReenablingRestoresIt)
{
    EQProcessor eq;
    prepare (eq);
    eq.setBandFrequency (4, 1000.0f);
    eq.setBandGain (4, 6.0f);

    eq.setBandEnabled (4, false);
    // The flag is read before any block is processed, so the setter itself must update it. The
    // gain stays stored meanwhile, which is why enabling the band brings back 6 dB below.
    EXPECT_FALSE (eq.bandActive[4].load());
    const auto input = noise (2, 4096);
    auto audio = input;
    processInBlocks (eq, audio);
    EXPECT_TRUE (bitIdentical (audio, input));

    eq.setBandEnabled (4, true);
    EXPECT_TRUE (eq.bandActive[4].load());

    for (auto gain : sineGainDb (eq, 1000.0))
        EXPECT_NEAR (gain, 6.0, 0.02);
}

TEST (EQProcessor, DesignsFrequenciesAtTheirLimits)
{
    struct Case { int type; float asked; float designedAt; };
    // At 48000 Hz the limits are 20 Hz and 21600 Hz, which is 0.45 of the rate. Equal
    // coefficients, not just similar ones, show that the frequency is limited before the design is
    // computed.
    const Case cases[] = {
        { EQProcessor::peak, 30000.0f, 21600.0f },
        { EQProcessor::peak, 100000.0f, 21600.0f },
        { EQProcessor::lowShelf, 5.0f, 20.0f },
        { EQProcessor::highShelf, 30000.0f, 21600.0f },
        { EQProcessor::peak, -40.0f, 20.0f },
    };

    for (const auto& c : cases)
    {
        const auto asked = EQProcessor::designBand (c.type, c.asked, 6.0f, 0.707f, rate);
        const auto limit = EQProcessor::designBand (c.type, c.designedAt, 6.0f, 0.707f, rate);
        EXPECT_EQ (asked.values, limit.values) << c.asked << " Hz";
    }

    // The processor designs with the same limits: a band set far above them sounds like one at them.
    const auto input = noise (2, 8192);
    std::array<juce::AudioBuffer<float>, 2> outputs;
    const float frequencies[] = { 90000.0f, 21600.0f };

    for (size_t i = 0; i < outputs.size(); ++i)
    {
        EQProcessor eq;
        prepare (eq);
        eq.setBandFrequency (6, frequencies[i]);
        eq.setBandGain (6, -12.0f);
        outputs[i] = input;
        processInBlocks (eq, outputs[i]);
    }

    EXPECT_TRUE (bitIdentical (outputs[0], outputs[1]));
    // Rules out that the two outputs agree merely because the band did nothing.
    EXPECT_FALSE (bitIdentical (outputs[0], input));
}

TEST (EQProcessor, EveryRecordValueGivesFiniteStableSections)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const float gains[] = { -1000.0f, -100.0f, -99.0f, -inf, nan, 0.0f, 18.0f, 200.0f, inf };
    const float qs[] = { 0.0f, -1.0f, 1.0e-9f, 0.05f, 0.707f, 40.0f, 1.0e9f, nan, inf };
    const float frequencies[] = { nan, -5.0f, 0.0f, 20.0f, 1000.0f, 21600.0f, 1.0e9f, inf, -inf };

    // Four rates, three types and nine values each for gain, Q and frequency make 8748 designs.
    // The first bad one ends the test, and the message names its settings.
    for (auto sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int type : { EQProcessor::lowShelf, EQProcessor::peak, EQProcessor::highShelf })
            for (auto g : gains)
                for (auto q : qs)
                    for (auto f : frequencies)
                    {
                        const auto section = EQProcessor::designBand (type, f, g, q, sampleRate);
                        ASSERT_TRUE (section.isFinite() && section.isStable())
                            << "type " << type << " f " << f << " gain " << g << " q " << q << " rate " << sampleRate;
                    }

    // Through the processor, the worst values on every band leave a loud signal finite.
    EQProcessor eq;
    prepare (eq);

    for (int b = 0; b < EQProcessor::numBands; ++b)
    {
        // Q and frequency go straight into the record without a setter, and the gain follows with
        // both in place. The steps of 2 and 3 vary the mixture: band 0 gets Q 0, a NaN frequency
        // and minus infinity dB, band 1 gets Q -3, 1e9 Hz and 1000 dB.
        eq.band[(size_t) b].q = b % 2 == 0 ? 0.0f : -3.0f;
        eq.band[(size_t) b].freq = b % 3 == 0 ? nan : 1.0e9f;
        eq.setBandGain (b, b % 2 == 0 ? -inf : 1000.0f);
    }

    for (int b = 0; b < EQProcessor::numGraphicBands; ++b)
        eq.setGraphicGain (b, b % 2 == 0 ? -500.0f : 60.0f);

    auto audio = noise (2, 48000);
    processInBlocks (eq, audio);
    EXPECT_TRUE (SignalMeter::allFinite (audio));
}

TEST (EQProcessor, MinusOneHundredDecibelsStillCutsFully)
{
    EQProcessor eq;
    prepare (eq);
    eq.setBandFrequency (4, 1000.0f);
    eq.setBandGain (4, -100.0f);

    // At -100 dB the tone of 0.25 shrinks to 0.0000025. The bound of -80 dB leaves room for what
    // settling and measuring add.
    for (auto gain : sineGainDb (eq, 1000.0))
        EXPECT_LT (gain, -80.0);
}

TEST (EQProcessor, ResetFlattensEveryBandAndLeavesTheOtherFields)
{
    EQProcessor eq;
    prepare (eq);
    eq.setBandFrequency (2, 150.0f);
    eq.setBandGain (2, 9.0f);
    eq.setGraphicGain (5, -7.0f);
    eq.graphicMode = true;

    // Fills the filters' states, so a band that still ran or rang on after reset would show in the
    // bit comparison below.
    auto warmUp = noise (2, 4096, 3);
    processInBlocks (eq, warmUp);
    eq.reset();

    // Reset switches graphic mode off and sets the gains to zero, but a band keeps the frequency
    // it was given.
    EXPECT_FALSE (eq.graphicMode);
    EXPECT_EQ (eq.band[2].gain, 0.0f);
    EXPECT_EQ (eq.band[2].freq, 150.0f);
    EXPECT_EQ (eq.graphicGainDb[5], 0.0f);

    const auto input = noise (2, 4096);
    auto audio = input;
    processInBlocks (eq, audio);
    EXPECT_TRUE (bitIdentical (audio, input));
}

TEST (EQProcessor, ProcessesMonoBlocks)
{
    EQProcessor eq;
    prepare (eq, 1);
    eq.setBandFrequency (4, 1000.0f);
    eq.setBandGain (4, 6.0f);

    auto audio = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.25f }, 1, 96000, rate);
    processInBlocks (eq, audio);
    EXPECT_NEAR (SignalMeter::decibels (SignalMeter::toneLevel (audio, 0, 1000.0, rate, 48000), 0.25), 6.0, 0.02);
}

TEST (EQProcessor, ProcessNeverAllocatesWithEveryBandActiveAndChanging)
{
    EQProcessor eq;
    prepare (eq);
    auto audio = noise (2, blockSize);

    for (int block = 0; block < 50; ++block)
    {
        // The gains run from -5.5 to 6.5 dB in whole steps and move with each block. The added 0.5
        // keeps them off zero, where a band would drop out; the graphic gains below do the same
        // from -2.5 to 3.5 dB.
        for (int b = 0; b < EQProcessor::numBands; ++b)
            eq.setBandGain (b, (float) ((block + b) % 13) - 6.0f + 0.5f);

        for (int b = 0; b < EQProcessor::numGraphicBands; ++b)
            eq.setGraphicGain (b, (float) ((block + b) % 7) - 3.0f + 0.5f);

        // Built anew for each block after the setters have run, so it covers process alone.
        AllocationGuard guard;
        eq.process (juce::dsp::AudioBlock<float> (audio));
    }

    EXPECT_TRUE (SignalMeter::allFinite (audio));
}

TEST (EQProcessor, GivesTheFrameworkFilterChainsValuesToTheBit)
{
    // The framework's filters, one per active section and channel in the equaliser's order, are
    // the arithmetic the equaliser ran before its sections went through the block together.
    struct Setting { bool graphic; int band; float gainDb; };
    const Setting settings[] = { { false, 0, 6.0f }, { false, 4, -4.0f }, { false, 7, 3.0f },
                                 { true, 3, 4.0f }, { true, 10, -5.0f }, { true, 17, 4.0f }, { true, 30, -5.0f } };

    for (const auto channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        EQProcessor eq;
        prepare (eq, channels);
        // Each section adds one filter per channel in a row. With two channels the seven sections
        // give 14 filters, and filter f belongs to section f / 2 and channel f % 2.
        std::vector<juce::dsp::IIR::Filter<float>> reference;

        for (const auto& s : settings)
        {
            if (s.graphic)
                eq.setGraphicGain (s.band, s.gainDb);
            else
                eq.setBandGain (s.band, s.gainDb);
        }

        // The sections in the order the equaliser runs them: parametric bands, then graphic ones.
        for (const auto graphic : { false, true })
            for (const auto& s : settings)
                if (s.graphic == graphic)
                {
                    // Graphic bands are peaks with a fixed centre and a common Q. For the
                    // parametric ones, type, frequency and Q are read from the equaliser, since
                    // this test sets nothing but their gains.
                    const auto design = graphic
                        ? EQProcessor::designBand (EQProcessor::peak, EQProcessor::graphicCentres[(size_t) s.band], s.gainDb, EQProcessor::graphicQ, rate)
                        : EQProcessor::designBand (eq.band[(size_t) s.band].type, eq.band[(size_t) s.band].freq, s.gainDb, eq.band[(size_t) s.band].q, rate);

                    for (int ch = 0; ch < channels; ++ch)
                    {
                        // Gives the filter a coefficients object of its own, which the design then
                        // overwrites.
                        reference.emplace_back (BiquadCoefficients::makePassThroughObject());
                        design.writeTo (*reference.back().coefficients);
                    }
                }

        auto audio = makeNoise (channels, 6000, 0.5f, 11);
        auto expected = audio;
        // Mixes a single sample, odd lengths and the full 512. One round adds up to 917 samples,
        // so the 6000 end in the seventh round, whose fourth block is cut to 100.
        const int blockLengths[] = { 64, 1, 333, 512, 7 };

        for (int start = 0, b = 0; start < audio.getNumSamples(); ++b)
        {
            const auto n = juce::jmin (blockLengths[b % 5], audio.getNumSamples() - start);
            eq.process (juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start, (size_t) n));

            // The filters run one after another, each on the output of the one before. The order
            // has to match the equaliser's, because floats rounded in another order would differ
            // in the last bits.
            for (size_t f = 0; f < reference.size(); ++f)
            {
                auto one = juce::dsp::AudioBlock<float> (expected).getSubBlock ((size_t) start, (size_t) n)
                               .getSingleChannelBlock (f % (size_t) channels);
                reference[f].process (juce::dsp::ProcessContextReplacing<float> (one));
            }

            // Advanced here and not in the loop header, since the step is the length this block
            // really had.
            start += n;
        }

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

TEST (EQProcessor, RestsOverSilenceOnceItsStatesHaveDecayedAndMatchesTheFullPathSampleForSample)
{
    // Over the silence a band's gain moves and two more bands come in; the sound returns on a
    // sample that ends a block.
    struct Case { int block; int channels; };
    // The silence from 12000 to 100000 is split by the change at 60000, leaving 48000 samples
    // before it and 40000 after it for the states to decay to zero.
    constexpr int signalEnd = 12000, changeAt = 60000, signalAgain = 100000, total = 110000;

    for (auto c : { Case { 512, 2 }, Case { 37, 2 }, Case { 512, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.block << " samples, " << c.channels << " channels");
        EQProcessor resting, full;
        // This one always computes in full and so supplies the expected samples.
        full.setRestAllowed (false);

        for (auto* eq : { &resting, &full })
        {
            prepare (*eq, c.channels);
            eq->setBandGain (0, 6.0f);
            eq->setBandGain (3, -4.0f);
            eq->setGraphicGain (10, 3.0f);
        }

        auto input = noise (c.channels, total, 19);

        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::clear (input.getWritePointer (ch, signalEnd), signalAgain - signalEnd);

        juce::AudioBuffer<float> outputs[] { input, input };
        bool restedBeforeTheChange = false, restedBeforeTheSound = false;

        // A fatal failure inside a called function ends just that function; the macro makes it end
        // this test as well.
        ASSERT_NO_FATAL_FAILURE (restedBeforeTheSound = compareRestWithFullPath (
            resting, full, { { c.block }, signalAgain, total },
            [&] (int start, int n)
            {
                // True for the one block that contains sample 60000, for example one from 59904 to
                // 60416. Both equalisers get the new gains ahead of the same block, or their
                // outputs would differ for a reason other than resting.
                if (start <= changeAt && changeAt < start + n)
                    for (auto* eq : { &resting, &full })
                    {
                        eq->setBandGain (3, 5.0f);
                        eq->setBandGain (6, -8.0f);
                        eq->setGraphicGain (25, 4.0f);
                    }
            },
            [&] (EQProcessor& eq, int k, int start, int n)
            {
                // The index k picks the buffer, so each equaliser changes its own copy of the
                // input.
                eq.process (juce::dsp::AudioBlock<float> (outputs[k]).getSubBlock ((size_t) start, (size_t) n));
            },
            [&] (int start, int n)
            {
                // Overwritten after each block that ends by the change, so the last of these
                // decides.
                if (start + n <= changeAt)
                    restedBeforeTheChange = resting.isResting();
            }));

        EXPECT_TRUE (restedBeforeTheChange) << "the decaying states reach zero";
        EXPECT_TRUE (restedBeforeTheSound) << "with the moved and the new bands";

        // Covers the whole run, including the return of the sound, where an equaliser that rested
        // must start again without altering a sample.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}
