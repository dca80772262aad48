/*
 * Checks the reverb's behaviour through its public interface: settings, sends, bands, crash, tail,
 * width and extreme or non-finite values. Most tests store settings, call prepare, then render
 * blocks in place; a helper renders over silence, so that what is left in the buffer is the wet
 * signal alone. Signal enters either through addSend, which queues it for the next process call,
 * or from the processed block itself when a deck send is on. Where two runs must agree exactly
 * they use the same noise and the same block size, since the tests rely on rendering being
 * repeatable.
 */
#include "engine/dsp/SpringReverb.h"

#include "support/NoiseSignal.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // Prepares for two channels even where a test then processes mono blocks, so the channel count
    // of a block may be lower than the prepared one.
    void prepare (SpringReverb& reverb, double sampleRate = rate)
    {
        reverb.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    }

    /** Processes `numBlocks` blocks of silence while the source is sent in, and returns the wet
        output. The source, when not empty, is sent block by block through addSend. */
    juce::AudioBuffer<float> renderWet (SpringReverb& reverb, int numBlocks, const juce::AudioBuffer<float>& source = {},
                                        int numChannels = 2)
    {
        // process adds the reverb to what the block holds, so a cleared buffer comes back with the
        // wet signal alone.
        juce::AudioBuffer<float> output (numChannels, numBlocks * blockSize);
        output.clear();
        juce::AudioBuffer<float> sendBlock (2, blockSize);

        for (int block = 0; block < numBlocks; ++block)
        {
            const auto start = block * blockSize;

            // Once the source has run out the remaining blocks are rendered without a send, which
            // is how tests hear the tail. A source must be a whole number of blocks long, because
            // a full block is copied each time.
            if (start < source.getNumSamples())
            {
                // The modulo lets a mono source feed both sides of the send.
                for (int channel = 0; channel < 2; ++channel)
                    sendBlock.copyFrom (channel, 0, source, channel % source.getNumChannels(), start, blockSize);

                // The send has to be queued before process, which uses it in the same block.
                reverb.addSend (sendBlock, blockSize, 1.0f);
            }

            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), numChannels, start, blockSize);
            reverb.process (view);
        }

        return output;
    }

    // Start and count are in samples, so callers multiply their block numbers by blockSize.
    double tailRms (const juce::AudioBuffer<float>& audio, int channel, int start, int count)
    {
        return SignalMeter::rms (audio.getReadPointer (channel, start), count);
    }
}

TEST (SpringReverb, ZeroWidthGivesIdenticalSides)
{
    SpringReverb reverb;
    // Width is set before prepare because the spread between the tanks is taken from it there. The
    // filter and the crash are switched on so that any difference they made between the sides
    // would show too.
    reverb.setWidth (0.0f);
    reverb.dwell.store (1.0f);
    reverb.outputFilter.setEnabled (true);
    reverb.outputFilter.setCutoff (2000.0f);
    reverb.outputFilter.setResonance (6.0f);
    prepare (reverb);
    reverb.crash (1.0f);

    // The noise stops after 60 of the 100 blocks, so the sides are compared in the tail as well.
    const auto wet = renderWet (reverb, 100, makeNoise (2, 60 * blockSize, 2.0f));

    ASSERT_GT (wet.getMagnitude (0, 0, wet.getNumSamples()), 0.01f);
    // The first check rules out silence, which would be identical on both sides whatever the width
    // did.
    EXPECT_EQ (std::memcmp (wet.getReadPointer (0), wet.getReadPointer (1), sizeof (float) * (size_t) wet.getNumSamples()), 0);
}

TEST (SpringReverb, WetOutputStaysUnderItsCeilingForEveryWidth)
{
    // Widths beyond 1 can arrive from a session file; they must not raise the side signal.
    for (auto width : { 0.0f, 0.5f, 1.0f, 1.5f, 5.0f, 1.0e6f, -3.0f })
        for (auto wetLevel : { 0.45f, 1.0f })
        {
            // Full room, full dwell, a full crash and noise of level 20 push the output as hard as
            // the ordinary settings allow.
            SpringReverb reverb;
            reverb.setWidth (width);
            reverb.setRoomSize (1.0f);
            reverb.dwell.store (1.0f);
            reverb.wetLevel.store (wetLevel);
            prepare (reverb);
            reverb.crash (1.0f);

            // The seed follows the width, so most widths get noise of their own: 0 gives seed 3, 1
            // gives 10.
            const auto wet = renderWet (reverb, 120, makeNoise (2, 80 * blockSize, 20.0f, (juce::int64) (width * 7 + 3)));

            // The ceiling scales with the wet level: 0.45 at full wet and 0.2025 at a wet level of
            // 0.45.
            const auto ceiling = 0.45f * wetLevel;
            SCOPED_TRACE (testing::Message() << "width " << width << ", wet " << wetLevel);
            EXPECT_TRUE (SignalMeter::allFinite (wet));
            // The factor leaves room for rounding only. The lower bound after it makes sure the
            // output came near enough to the ceiling for the limit to be tested.
            EXPECT_LE (wet.getMagnitude (0, wet.getNumSamples()), ceiling * 1.000001f);
            EXPECT_GT (wet.getMagnitude (0, wet.getNumSamples()), 0.2f * ceiling);
        }
}

TEST (SpringReverb, DeckSendsTakeTheLargerLevelOfTheSendsThatAreOn)
{
    // A stereo block sent at level 1 feeds the tanks the same mono signal as addSend at gain 1.
    const auto source = makeNoise (2, 40 * blockSize, 0.5f);
    // The reference has its deck sends left alone and is fed by addSend, so its render over
    // silence is the expected wet signal.
    SpringReverb reference;
    prepare (reference);
    const auto expected = renderWet (reference, 40, source);

    struct Case { bool send1; float level1; bool send2; float level2; };

    // The largest level among the sends that are on is 1 in each row, so one expected render
    // serves them all. Adding the levels would fail: the third row would give 1.2 and the last
    // 1.5. The row with -3 shows that a negative level loses to the other send.
    for (auto c : { Case { true, 1.0f, false, 0.3f }, Case { false, 0.2f, true, 1.0f }, Case { true, 0.2f, true, 1.0f },
                    Case { true, -3.0f, true, 1.0f }, Case { true, 1.0f, true, 0.5f } })
    {
        SpringReverb reverb;
        reverb.send1.store (c.send1);
        reverb.sendLevel1.store (c.level1);
        reverb.send2.store (c.send2);
        reverb.sendLevel2.store (c.level2);
        prepare (reverb);

        auto block = source;
        for (int start = 0; start < block.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, start, blockSize);
            reverb.process (view);
        }

        // Adding the source at a gain of -1 takes the dry signal out and leaves the wet. The sum
        // was rounded to float when the two were mixed, hence a tolerance instead of exact
        // equality.
        block.addFrom (0, 0, source, 0, 0, source.getNumSamples(), -1.0f);
        block.addFrom (1, 0, source, 1, 0, source.getNumSamples(), -1.0f);

        SCOPED_TRACE (testing::Message() << c.send1 << " " << c.level1 << " " << c.send2 << " " << c.level2);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.getNumSamples(); i += 7)
                ASSERT_NEAR (block.getSample (channel, i), expected.getSample (channel, i), 1.0e-6f) << "sample " << i;
    }
}

TEST (SpringReverb, BandFlagsChooseTheInputFilters)
{
    // The cutoffs matter only where their filter is on; the zeros in the other rows are never
    // compared.
    struct Case { bool low, mid, top, muted, highPass; float highCut; bool lowPass; float lowCut; };

    // The filters cut what lies outside the lowest and highest band that is on, with edges at 200
    // Hz and 4 kHz. LOW with TOP therefore needs no filter, and the missing MID between them is
    // not cut out. With no band on there is nothing to pass, and the input is muted.
    const Case cases[] {
        { false, false, false, true, false, 0.0f, false, 0.0f },
        { true, false, false, false, false, 0.0f, true, 200.0f },
        { true, true, false, false, false, 0.0f, true, 4000.0f },
        { true, true, true, false, false, 0.0f, false, 0.0f },
        { true, false, true, false, false, 0.0f, false, 0.0f },
        { false, true, true, false, true, 200.0f, false, 0.0f },
        { false, true, false, false, true, 200.0f, true, 4000.0f },
        { false, false, true, false, true, 4000.0f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SpringReverb reverb;
        reverb.bandLow.store (c.low);
        reverb.bandMid.store (c.mid);
        reverb.bandTop.store (c.top);
        // The flags are plain stores; this call turns them into the settings read on the next
        // line, so it has to come after all three.
        reverb.updateBandFilters();
        const auto bands = reverb.getBandSettings();

        SCOPED_TRACE (testing::Message() << "LOW " << c.low << " MID " << c.mid << " TOP " << c.top);
        EXPECT_EQ (bands.muted, c.muted);
        EXPECT_EQ (bands.highPassOn, c.highPass);
        EXPECT_EQ (bands.lowPassOn, c.lowPass);
        if (c.highPass) EXPECT_EQ (bands.highPassCutoff, c.highCut);
        if (c.lowPass) EXPECT_EQ (bands.lowPassCutoff, c.lowCut);
    }
}

TEST (SpringReverb, BandFiltersShapeTheSend)
{
    // Returns the level of a steady tone's wet signal. The first 20 blocks, about 0.21 seconds,
    // are left out so that the build-up does not count.
    auto wetOfTone = [] (bool low, bool mid, bool top, double frequency)
    {
        SpringReverb reverb;
        reverb.bandLow.store (low);
        reverb.bandMid.store (mid);
        reverb.bandTop.store (top);
        reverb.updateBandFilters();
        prepare (reverb);
        const auto tone = TestWav::render ({ TestWav::Shape::sine, frequency, 0.01f }, 2, 60 * blockSize, rate);
        const auto wet = renderWet (reverb, 60, tone);
        return tailRms (wet, 0, 20 * blockSize, 40 * blockSize);
    };

    // TOP alone puts a 4 kHz high-pass on the send, LOW alone a 200 Hz low-pass.
    EXPECT_LT (wetOfTone (false, false, true, 400.0), 0.3 * wetOfTone (true, true, true, 400.0));
    // Each level is set against the same tone with every band on, since the reverb itself does not
    // have to answer all frequencies equally.
    EXPECT_LT (wetOfTone (true, false, false, 2500.0), 0.3 * wetOfTone (true, true, true, 2500.0));
    // 400 Hz is only an octave above the low-pass cutoff, so it may be weakened but must not
    // vanish as 2.5 kHz does. This catches a filter that simply mutes everything.
    EXPECT_GT (wetOfTone (true, false, false, 400.0), 0.3 * wetOfTone (true, true, true, 400.0));
}

TEST (SpringReverb, NoBandMutesTheInputButCrashStillRings)
{
    SpringReverb reverb;
    reverb.bandLow.store (false);
    reverb.bandMid.store (false);
    reverb.bandTop.store (false);
    reverb.updateBandFilters();
    // With the deck send on, the loud block is sent from the mix as well as through addSend, so
    // muting is checked on both ways in.
    reverb.send1.store (true);
    prepare (reverb);

    const auto loud = makeNoise (2, 20 * blockSize, 10.0f);
    auto block = loud;
    for (int start = 0; start < block.getNumSamples(); start += blockSize)
    {
        reverb.addSend (loud, blockSize, 1.0f);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, start, blockSize);
        reverb.process (view);
    }
    // Bit equality means the wet signal added to the block was exactly zero, and not merely quiet.
    EXPECT_TRUE (bitIdentical (loud, block));
    EXPECT_EQ (reverb.getOutputLevel(), 0.0f);

    // Strength 0 is the softest strike, not silence. It excites the tanks directly and so does not
    // pass through the muted input.
    reverb.crash (0.0f);
    const auto crashed = renderWet (reverb, 20);
    EXPECT_GT (crashed.getMagnitude (0, crashed.getNumSamples()), 0.01f);

    // While DUB IT is held the 90 Hz high-pass replaces the band filters, muting included.
    SpringReverb dubbed;
    dubbed.bandMid.store (false);
    dubbed.bandTop.store (false);
    dubbed.updateBandFilters();
    dubbed.dub.store (true);
    prepare (dubbed);
    const auto dubWet = renderWet (dubbed, 20, makeNoise (2, 10 * blockSize, 1.0f));
    EXPECT_GT (dubWet.getMagnitude (0, dubWet.getNumSamples()), 0.01f);
}

TEST (SpringReverb, DisabledIsBitExactAndDropsPendingSends)
{
    SpringReverb reverb;
    reverb.send1.store (true);
    prepare (reverb);
    reverb.enabled.store (false);

    const auto loud = makeNoise (2, blockSize, 5.0f);
    // This send is queued while the reverb is off, and the process call that follows must throw it
    // away.
    reverb.addSend (loud, blockSize, 1.0f);
    auto block = loud;
    reverb.process (block);
    EXPECT_TRUE (bitIdentical (loud, block));

    reverb.enabled.store (true);
    // Had the send been kept, or the dry block been taken into the tanks, it would be heard here;
    // the output must be exactly zero.
    const auto wet = renderWet (reverb, 10);
    EXPECT_EQ (wet.getMagnitude (0, wet.getNumSamples()), 0.0f);

    // Sends that are too quiet or too long for the block are ignored; a short source is read only
    // as far as it goes.
    reverb.addSend (loud, blockSize, 0.0005f);
    // One sample more than the prepared 512 is enough for the whole send to be refused; it is not
    // cut to fit.
    reverb.addSend (makeNoise (2, blockSize + 1, 1.0f), blockSize + 1, 1.0f);
    EXPECT_EQ (renderWet (reverb, 10).getMagnitude (0, 10 * blockSize), 0.0f);
    // The buffer holds 16 samples but 512 are asked for, so those 16 are used and must be heard.
    reverb.addSend (makeNoise (2, 16, 1.0f), blockSize, 1.0f);
    EXPECT_GT (renderWet (reverb, 10).getMagnitude (0, 10 * blockSize), 0.0f);
}

TEST (SpringReverb, TailPlaysOnWithoutSendsAndPausesWhileOff)
{
    const auto burst = makeNoise (2, 10 * blockSize, 1.0f);

    SpringReverb steady;
    prepare (steady);
    // The result is dropped; the call is there to fill the tanks, and the next render continues
    // from that state without any send.
    renderWet (steady, 10, burst);
    const auto expected = renderWet (steady, 30);
    EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);

    // Switched off for a while, with sends arriving, it picks up exactly where it stopped.
    SpringReverb paused;
    prepare (paused);
    renderWet (paused, 10, burst);
    paused.enabled.store (false);
    // These seven blocks carry louder, different noise, so a send that slipped in while off would
    // change the comparison below.
    renderWet (paused, 7, makeNoise (2, 7 * blockSize, 3.0f, 77));
    paused.enabled.store (true);

    // Equality to the bit also means that nothing that moves with time inside the reverb went on
    // while it was off.
    EXPECT_TRUE (bitIdentical (expected, renderWet (paused, 30)));
}

TEST (SpringReverb, RoomSetsTheLoopGainAndTheTailLength)
{
    EXPECT_FLOAT_EQ (SpringReverb::feedbackGainForRoom (1.0f), 0.97f);
    EXPECT_FLOAT_EQ (SpringReverb::feedbackGainForRoom (0.0f), 0.55f);

    auto tailAfterBurst = [] (float room)
    {
        SpringReverb reverb;
        reverb.setRoomSize (room);
        prepare (reverb);
        // A short burst of four blocks at a low level is followed by silence up to block 200.
        const auto wet = renderWet (reverb, 200, makeNoise (2, 4 * blockSize, 0.05f));
        // The late window runs from 1.6 to about 2.1 seconds. Dividing by the level of the first
        // eight blocks takes the burst's own loudness out, so rooms can be compared by their
        // decay.
        return tailRms (wet, 0, 150 * blockSize, 50 * blockSize) / tailRms (wet, 0, 0, 8 * blockSize);
    };

    // Two seconds after the burst a 0.97 loop still rings; a 0.55 loop died long ago.
    const auto longTail = tailAfterBurst (1.0f);
    const auto shortTail = tailAfterBurst (0.0f);
    EXPECT_GT (longTail, 1.0e-3);
    EXPECT_LT (shortTail, 1.0e-5);
    // Room sizes outside 0 to 1 are clamped: 4 must sound as 1 does and -2 as 0. The noise is the
    // same each time, so the ratios can be compared as equal.
    EXPECT_DOUBLE_EQ (tailAfterBurst (4.0f), longTail);
    EXPECT_DOUBLE_EQ (tailAfterBurst (-2.0f), shortTail);
}

TEST (SpringReverb, CrashStrengthSetsTheStrikeAmplitude)
{
    auto crashWet = [] (float strength)
    {
        SpringReverb reverb;
        reverb.crashLevel.store (0.001f);  // small enough for the output stage to stay linear
        prepare (reverb);
        reverb.crash (strength);
        return renderWet (reverb, 40);
    };

    // Strength 0 strikes at 0.6, strength 1 at 2.4: four times as loud.
    const auto soft = crashWet (0.0f), hard = crashWet (1.0f);
    // The first check makes sure the soft strike is not silent, as it is the divisor in the ratio.
    // The small tolerance allows for what is left of the output stage's curve at this level.
    const auto n = soft.getNumSamples();
    ASSERT_GT (tailRms (soft, 0, 0, n), 1.0e-6);
    EXPECT_NEAR (tailRms (hard, 0, 0, n) / tailRms (soft, 0, 0, n), 4.0, 0.02);
    // Strength is clamped to 0 to 1, so 7 strikes exactly as 1 does and -1 as 0.
    EXPECT_TRUE (bitIdentical (crashWet (7.0f), hard));
    EXPECT_TRUE (bitIdentical (crashWet (-1.0f), soft));

    // A crash posted before prepare is carried out by the first block after it.
    SpringReverb early;
    early.crash (1.0f);
    prepare (early);
    EXPECT_GT (renderWet (early, 10).getMagnitude (0, 10 * blockSize), 0.01f);
}

TEST (SpringReverb, SettersStoreAndProcessByTheirRules)
{
    SpringReverb reverb;
    // A setting has two values: the one stored for the user and the one used in processing. At
    // construction they need not correspond, as room shows with 0.92 and 0.55; calling a setter
    // brings in the rule for its setting.
    EXPECT_FLOAT_EQ (reverb.getRoomSize(), 0.92f);
    EXPECT_FLOAT_EQ (reverb.getProcessingRoomSize(), 0.55f);
    EXPECT_FLOAT_EQ (reverb.getProcessingDamping(), 0.35f);
    EXPECT_FLOAT_EQ (reverb.getProcessingWidth(), 0.5f);
    EXPECT_FLOAT_EQ (reverb.getTankSpread(), 0.03f);

    // The stored room keeps what was given, while the processing value is clamped, here from 1.5
    // to 1.
    reverb.setRoomSize (1.5f);
    EXPECT_FLOAT_EQ (reverb.getRoomSize(), 1.5f);
    EXPECT_FLOAT_EQ (reverb.getProcessingRoomSize(), 1.0f);
    // Processing damping runs the other way: a stored -1 ends at 1, where a plain clamp would give
    // 0.
    reverb.setDamping (-1.0f);
    EXPECT_FLOAT_EQ (reverb.getDamping(), -1.0f);
    EXPECT_FLOAT_EQ (reverb.getProcessingDamping(), 1.0f);
    // Dispersion is the exception: the setter changes the processing value and the stored one
    // stays at 0.9.
    reverb.setDispersion (1.0f);
    EXPECT_FLOAT_EQ (reverb.getDispersion(), 0.9f);
    EXPECT_FLOAT_EQ (reverb.getProcessingDispersion(), 1.0f);
    // The tank spread follows the clamped width: 0.03 at 0.5 and 0.04 at 1, so a width of 2
    // spreads no further than 1.
    reverb.setWidth (2.0f);
    EXPECT_FLOAT_EQ (reverb.getWidth(), 2.0f);
    EXPECT_FLOAT_EQ (reverb.getProcessingWidth(), 1.0f);
    EXPECT_FLOAT_EQ (reverb.getTankSpread(), 0.04f);

    reverb.send1.store (true);
    reverb.bandLow.store (true);
    reverb.dwell.store (0.8f);
    // The reset covers room, damping, wet level, width, sends and bands. Dwell keeps the 0.8
    // stored above, so callers who want it reset must do that themselves.
    reverb.resetToDefaults();
    EXPECT_FLOAT_EQ (reverb.getRoomSize(), 0.75f);
    EXPECT_FLOAT_EQ (reverb.getProcessingDamping(), 0.7f);
    EXPECT_FLOAT_EQ (reverb.wetLevel.load(), 0.45f);
    EXPECT_FLOAT_EQ (reverb.getTankSpread(), 0.038f);
    EXPECT_FALSE (reverb.send1.load());
    EXPECT_FALSE (reverb.bandLow.load());
    EXPECT_TRUE (reverb.bandMid.load() && reverb.bandTop.load());
    EXPECT_FLOAT_EQ (reverb.dwell.load(), 0.8f);
    EXPECT_FLOAT_EQ (reverb.getDispersion(), 0.9f);
}

TEST (SpringReverb, TankSpreadFollowsWidthOnlyAtPrepare)
{
    const auto burst = makeNoise (2, blockSize, 1.0f);
    // The first width decides the tank delays, the second the width heard while rendering.
    auto render = [&] (float widthAtPrepare, float widthAfter)
    {
        SpringReverb reverb;
        reverb.setWidth (widthAtPrepare);
        prepare (reverb);
        reverb.setWidth (widthAfter);
        return renderWet (reverb, 20, burst);
    };

    // The output width changes at once, the tank delays keep the spread they were prepared with.
    const auto narrowTanks = render (0.0f, 0.0f);
    // Rendering the same thing twice must give the same bits; only then does the inequality below
    // prove anything. There both runs play at width 0, so the spread taken at prepare is what
    // makes them differ.
    EXPECT_TRUE (bitIdentical (render (0.0f, 0.0f), narrowTanks));
    EXPECT_FALSE (bitIdentical (render (1.0f, 0.0f), narrowTanks));

    // A second prepare takes up the new width and leaves no trace of the first, so the result
    // equals that of a fresh reverb.
    SpringReverb reprepared;
    reprepared.setWidth (1.0f);
    prepare (reprepared);
    reprepared.setWidth (0.0f);
    prepare (reprepared);
    EXPECT_TRUE (bitIdentical (renderWet (reprepared, 20, burst), narrowTanks));
}

TEST (SpringReverb, MonoBlockCarriesTheMeanOfBothSides)
{
    const auto source = makeNoise (2, 30 * blockSize, 0.5f);
    SpringReverb stereo, mono;
    prepare (stereo);
    prepare (mono);
    // The same strike goes to both, so the strike's share of the wet signal is folded to mono as
    // well as the send's.
    stereo.crash (0.5f);
    mono.crash (0.5f);

    // Both reverbs get the same stereo send and differ only in the block's channel count. If the
    // stereo sides hold 0.2 and 0.1, the mono sample must be 0.15.
    const auto stereoWet = renderWet (stereo, 40, source, 2);
    const auto monoWet = renderWet (mono, 40, source, 1);

    for (int i = 0; i < stereoWet.getNumSamples(); ++i)
        ASSERT_NEAR (monoWet.getSample (0, i), 0.5f * (stereoWet.getSample (0, i) + stereoWet.getSample (1, i)), 1.0e-6f)
            << "sample " << i;

    EXPECT_GT (mono.getOutputLevel(), 0.0f);
}

TEST (SpringReverb, EveryExtremeSettingStaysFinite)
{
    struct Case { float room, damping, width, dispersion, dwell, wet, sendLevel, crash; bool dub, filterOn, highPass;
                  float cutoff, q; };

    // The first row holds the ends of the usual ranges; the others go far above and below them or
    // mix extremes, with the output filter in both its modes.
    const Case cases[] {
        { 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, false, false, false, 20000.0f, 0.707f },
        { 50.0f, -5.0f, 100.0f, 10.0f, 50.0f, 10.0f, 100.0f, 10.0f, true, true, false, 20000.0f, 10.0f },
        { -5.0f, 5.0f, -10.0f, -1.0f, -1.0f, 0.0f, -1.0f, -5.0f, false, true, true, 38.0f, 0.1f },
        { 0.0f, 1.0f, 0.0f, 0.0f, -1.0f / 19.0f, 1.0f, 1.0f, 1.0f, true, true, true, 20000.0f, 10.0f },
        { 1.0f, 0.0f, 1.0e9f, 0.9f, 1.0e6f, 1.0f, 1000.0f, 1.0f, false, true, false, 60.0f, 10.0f },
    };

    // At 22050 and 32000 Hz the 20 kHz cutoff lies above half the sample rate, so the filter has
    // to cope with a cutoff it cannot reach.
    for (auto sampleRate : { 22050.0, 32000.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SpringReverb reverb;
            reverb.setRoomSize (c.room);
            reverb.setDamping (c.damping);
            reverb.setWidth (c.width);
            reverb.setDispersion (c.dispersion);
            reverb.dwell.store (c.dwell);
            reverb.wetLevel.store (c.wet);
            reverb.send1.store (true);
            reverb.sendLevel1.store (c.sendLevel);
            reverb.dub.store (c.dub);
            reverb.outputFilter.setEnabled (c.filterOn);
            reverb.outputFilter.setHighPass (c.highPass);
            reverb.outputFilter.setCutoff (c.cutoff);
            reverb.outputFilter.setResonance (c.q);
            prepare (reverb, sampleRate);

            auto audio = makeNoise (2, (int) sampleRate, 4.0f);
            for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            {
                // A second of audio is not a whole number of blocks at these rates; at 22050 Hz
                // the last one has 34 samples.
                const auto n = juce::jmin (blockSize, audio.getNumSamples() - start);
                // Strikes again every 20 blocks, starting with the first, so that crashes pile
                // onto tanks that are still ringing.
                if (start % (blockSize * 20) == 0)
                    reverb.crash (c.crash);

                reverb.addSend (audio, n, 3.0f);
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, n);
                reverb.process (view);
            }

            // The pointer difference is the row's index in the table, so a failure names its case.
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, case " << (&c - cases));
            EXPECT_TRUE (SignalMeter::allFinite (audio));
            EXPECT_TRUE (std::isfinite (reverb.getOutputLevel()));
        }
}

TEST (SpringReverb, NonFiniteSettingsAndInputNeverReachTheOutput)
{
    // Sessions and presets can hold "nan" or "inf"; once in a tank loop it would ring for good.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case { const char* name; std::function<void (SpringReverb&, float)> set; };
    // Each entry puts one bad value in by one route. The crash level is followed by a crash,
    // because the level has no effect until something strikes.
    const Case cases[] {
        { "room",       [] (SpringReverb& r, float v) { r.setRoomSize (v); } },
        { "damping",    [] (SpringReverb& r, float v) { r.setDamping (v); } },
        { "width",      [] (SpringReverb& r, float v) { r.setWidth (v); } },
        { "dispersion", [] (SpringReverb& r, float v) { r.setDispersion (v); } },
        { "dwell",      [] (SpringReverb& r, float v) { r.dwell.store (v); } },
        { "wet",        [] (SpringReverb& r, float v) { r.wetLevel.store (v); } },
        { "send level", [] (SpringReverb& r, float v) { r.sendLevel1.store (v); } },
        { "crash level", [] (SpringReverb& r, float v) { r.crashLevel.store (v); r.crash (0.5f); } },
        { "crash",      [] (SpringReverb& r, float v) { r.crash (v); } },
        { "input",      [] (SpringReverb& r, float v)
                        {
                            juce::AudioBuffer<float> poisoned (2, blockSize);
                            // A new buffer's samples are not initialised, so without this the
                            // single sample set below might not be the only odd one.
                            poisoned.clear();
                            poisoned.setSample (0, 10, v);
                            r.process (poisoned);
                        } },
    };

    // Every entry runs with four values and on both sides of prepare, 80 fresh reverbs in all.
    // 3.0e38 is finite but close to the largest float, so merely doubling it overflows to
    // infinity.
    for (const auto& c : cases)
        for (auto value : { nan, inf, -inf, 3.0e38f })
            for (auto beforePrepare : { true, false })
            {
                SCOPED_TRACE (testing::Message() << c.name << " = " << value << (beforePrepare ? " before" : " after") << " prepare");
                SpringReverb reverb;
                reverb.send1.store (true);

                if (beforePrepare)
                    c.set (reverb, value);

                prepare (reverb);

                if (! beforePrepare)
                    c.set (reverb, value);

                // Ordinary noise follows for 40 blocks, long enough for a bad value held in the
                // tanks to come round and show.
                auto audio = makeNoise (2, 40 * blockSize, 0.5f);

                for (int start = 0; start < audio.getNumSamples(); start += blockSize)
                {
                    juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, blockSize);
                    reverb.process (view);
                }

                EXPECT_TRUE (SignalMeter::allFinite (audio));
                EXPECT_TRUE (std::isfinite (reverb.getOutputLevel()));
            }

    SpringReverb reverb;
    reverb.setRoomSize (0.3f);
    // Unlike an out-of-range number, which is stored as given, a NaN is refused by the setter.
    reverb.setRoomSize (nan);
    EXPECT_EQ (reverb.getRoomSize(), 0.3f) << "a NaN keeps the last value";
}

TEST (SpringReverb, AudioThreadStepsAllocateNothing)
{
    SpringReverb reverb;
    reverb.send1.store (true);
    reverb.outputFilter.setEnabled (true);
    prepare (reverb);
    auto block = makeNoise (2, blockSize, 0.5f);
    const auto send = makeNoise (2, blockSize, 0.5f);
    auto mono = makeNoise (1, blockSize, 0.5f);
    // Three blocks and five samples, so process must deal with more than it was prepared for
    // without asking for memory.
    auto longBlock = makeNoise (2, 3 * blockSize + 5, 0.5f);

    // The buffers are made above because making them allocates. From here on come just the steps
    // the audio thread takes.
    AllocationGuard guard;
    reverb.crash (0.7f);
    reverb.addSend (send, blockSize, 0.5f);
    // A second send before process joins the first in the queue, a case that must not grow any
    // storage.
    reverb.addSend (send, blockSize, 1.0f);
    reverb.process (block);
    reverb.dub.store (true);
    reverb.process (mono);
    reverb.process (longBlock);
    // The path taken while off, which drops the send, is held to the same rule.
    reverb.enabled.store (false);
    reverb.addSend (send, blockSize, 1.0f);
    reverb.process (block);
}
