/*
 * Runs a stereo feedback echo over a ring of about four seconds, working through each block in
 * short pieces. Control setters store atomic words and request filter cutoffs; the filters are
 * redesigned when a block next arrives. Input takes one of two ways in: addInput sums filtered
 * sends into a second ring that process then consumes and clears, or processInto takes its source
 * directly and overwrites the destination. Both renderers read the delay ring at a modulated
 * distance, filter and limit the result, write it back with the new input and share the write
 * index, the tape filters and the feedback ramp. prepare has to run first: until then addInput and
 * process return at once and processInto clears its destination. When ring, filters and input are
 * silent, only the clocks, ramps and write index move.
 */
#include "engine/dsp/EchoEngine.h"
#include "engine/dsp/ParameterWord.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <emmintrin.h>

namespace
{
    constexpr float tapeHighPassHz = 80.0f;
    // Glide used both for an ordinary feedback change and for entering hold. Leaving hold takes
    // the longer time below, so the loop sinks slowly from a gain of 1 to the set feedback.
    constexpr float holdGlideSeconds = 0.05f;
    constexpr float releaseGlideSeconds = 2.2f;
    constexpr float maxGlideSeconds = 1000.0f;  // keeps the ramp length inside an int

    /** Clamps a signal to ±bound; a NaN becomes silence. */
    float limitSignal (float value, float bound) noexcept
    {
        // The tests are written so that a NaN fails each of them and reaches the final 0, while an
        // infinity is caught as out of range and takes the bound of its sign.
        if (value > bound) return bound;
        if (value >= -bound) return value;
        return value < -bound ? -bound : 0.0f;
    }

    /** Below this a value kept from sample to sample (a ring frame, a filter state) is taken as
        zero: far under anything heard (-600 dBFS), and far above the smallest floats, where the
        flushed denormals leave a decaying tail cycling for ever instead of dying out. */
    constexpr float inaudible = 1.0e-30f;

    forcedinline float zeroIfInaudible (float value) noexcept
    {
        // A NaN fails the comparison and comes back unchanged, so the ring writes pass their value
        // through a limiter before calling this.
        return std::abs (value) < inaudible ? 0.0f : value;
    }

    /** Delay in samples, at least 1 and at most one less than the ring. */
    int delayInSamples (float ms, double rate, int ringLen) noexcept
    {
        // The fraction is cut off: 375 ms at 48000 Hz gives 0.375 x 48000 = 18000 samples. A delay
        // that rounds down to nothing becomes 1, because a delay of 0 would point at the frame
        // about to be written.
        const auto samples = (int) (ms * 0.001 * rate);
        if (samples <= 0)
            return 1;
        // A delay of the full ring length would wrap round to the write position itself, hence
        // ringLen - 1. The outer maximum matters for a ring of one frame, where that limit is 0.
        return juce::jmax (1, juce::jmin (samples, ringLen - 1));
    }

    /** The ring index after i: a compare, where a division would be the dearest step of a sample. */
    int nextIndex (int i, int ringLen) noexcept
    {
        // Expects i to be inside the ring already; a single step can pass the end by one frame at
        // most, so a reset to 0 is enough.
        return i + 1 >= ringLen ? 0 : i + 1;
    }

    /** limitSignal as selects, so that a loop of it vectorises. */
    forcedinline float limitSignalLanes (float value, float bound) noexcept
    {
        return value > bound ? bound : (value >= -bound ? value : (value < -bound ? -bound : 0.0f));
    }

    forcedinline __m128 selectLanes (__m128 mask, __m128 ifSet, __m128 otherwise) noexcept
    {
        // Works bit by bit, so each lane of the mask must be all ones or all zeros, as the SSE
        // comparisons deliver them. A lane that is not chosen is wiped completely, even if it
        // holds a NaN.
        return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise));
    }

    forcedinline __m128d selectLanes (__m128d mask, __m128d ifSet, __m128d otherwise) noexcept
    {
        return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, otherwise));
    }

    /** limitSignal on four lanes. */
    forcedinline __m128 limitSignalLanes (__m128 value, float bound) noexcept
    {
        const auto upper = _mm_set1_ps (bound), lower = _mm_set1_ps (-bound);
        auto limited = _mm_and_ps (_mm_cmpge_ps (value, lower), value);          // a NaN becomes 0
        // Lanes under the lower bound were zeroed together with the NaNs one line up and get their
        // bound here. A NaN fails this comparison and the next, so it stays 0: with a bound of 1,
        // the lanes -3, NaN, 0.5 and 7 end as -1, 0, 0.5 and 1.
        limited = selectLanes (_mm_cmplt_ps (value, lower), lower, limited);
        return selectLanes (_mm_cmpgt_ps (value, upper), upper, limited);
    }

    /** The largest magnitude in a piece (whose values are never NaN). */
    float peakOf (const float* values, int count) noexcept
    {
        // Clearing the sign bit gives the absolute value of a float without a branch.
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto lanes = _mm_setzero_ps();
        int i = 0;

        for (; i + 4 <= count; i += 4)
            lanes = _mm_max_ps (lanes, _mm_and_ps (magnitude, _mm_loadu_ps (values + i)));

        alignas (16) float four[4];
        _mm_store_ps (four, lanes);
        // The four running maxima are folded into one before the last zero to three values are
        // compared singly. An empty piece gives 0.
        auto peak = juce::jmax (four[0], four[1], four[2], four[3]);

        for (; i < count; ++i)
            peak = juce::jmax (peak, std::abs (values[i]));

        return peak;
    }

    /** Whether any value is other than exactly zero (a NaN counts as one). */
    bool anyNonZero (const float* values, int count) noexcept
    {
        // The not-equal comparison is true for a NaN and false for -0.0, so a negative zero still
        // counts as silence. The lane results are only gathered here and looked at once after the
        // loop.
        auto lanes = _mm_setzero_ps();
        int i = 0;

        for (; i + 4 <= count; i += 4)
            lanes = _mm_or_ps (lanes, _mm_cmpneq_ps (_mm_loadu_ps (values + i), _mm_setzero_ps()));

        auto found = _mm_movemask_ps (lanes) != 0;
        for (; i < count; ++i)
            found = found || values[i] != 0.0f;

        return found;
    }

    /** Whether a channel pair (whose second may be the first again, or missing) holds only zeros. */
    bool channelsAreSilent (const float* const* channels, int count) noexcept
    {
        // The second channel is skipped when it is the same pointer as the first, as a mono source
        // is presented, so that the samples are not scanned twice.
        for (int ch = 0; ch < 2; ++ch)
            if (channels[ch] != nullptr && (ch == 0 || channels[1] != channels[0])
                && anyNonZero (channels[ch], count))
                return false;

        return true;
    }

    /** Runs a wet ceiling over a piece; the ceilings leave anything within ±1.2 alone, so a
        piece that stays there (nearly all of them) costs one pass for its peak. */
    template <typename Ceiling>
    void ceilPiece (float* wet, int count, Ceiling ceiling) noexcept
    {
        // The peak test is valid only because both ceilings return their input unchanged up to
        // 1.2. A ceiling that bends earlier would need this threshold lowered with it.
        if (peakOf (wet, count) > 1.2f)
            for (int i = 0; i < count; ++i)
                wet[i] = ceiling (wet[i]);
    }

    /** A second-order section (BiquadPair::process) with the two channels side by side in one
        register: the same steps in each lane. */
    struct PackedSection
    {
        using Coefficients = std::array<float, 5>;
        using State = std::array<std::array<float, 2>, 2>;

        // Lane 0 is the left channel and lane 1 the right; the upper two lanes carry zeros. The
        // section works on copies of the coefficients and the state, so the pair it was built from
        // does not see the new state until storeInto is called.
        __m128 b0, b1, b2, a1, a2, s0, s1;

        PackedSection (const Coefficients& c, const State& state) noexcept
            : b0 (_mm_set1_ps (c[0])), b1 (_mm_set1_ps (c[1])), b2 (_mm_set1_ps (c[2])),
              a1 (_mm_set1_ps (c[3])), a2 (_mm_set1_ps (c[4])),
              s0 (_mm_setr_ps (state[0][0], state[1][0], 0.0f, 0.0f)),
              s1 (_mm_setr_ps (state[0][1], state[1][1], 0.0f, 0.0f))
        {
        }

        forcedinline __m128 process (__m128 x) noexcept
        {
            const auto y = _mm_add_ps (_mm_mul_ps (b0, x), s0);
            // Takes s1 as the previous frame left it, so this line must stay ahead of the one that
            // replaces s1.
            s0 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s1);
            s1 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
            return y;
        }

        void storeInto (State& state) const noexcept
        {
            alignas (16) float first[4], second[4];
            _mm_store_ps (first, s0);
            _mm_store_ps (second, s1);
            // Turns the layout back round: the registers hold one state word for both channels,
            // while the stored state holds both words of one channel together.
            state = { { { first[0], second[0] }, { first[1], second[1] } } };
        }

        /** Frame k of a pair of channel arrays, as the two low lanes. */
        template <typename Channels>
        static forcedinline __m128 load (const Channels& channels, int k) noexcept
        {
            return _mm_unpacklo_ps (_mm_load_ss (channels[0] + k), _mm_load_ss (channels[1] + k));
        }

        template <typename Channels>
        static forcedinline void store (__m128 frame, Channels& channels, int k) noexcept
        {
            _mm_store_ss (channels[0] + k, frame);
            // A scalar store writes lane 0 only, so the right channel is first copied down from
            // lane 1.
            _mm_store_ss (channels[1] + k, _mm_shuffle_ps (frame, frame, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    };

    /** The wow and flutter phases and their rotors, copied out for a piece so that they stay in
        registers through it. */
    template <typename Motion>
    struct TapeSteps
    {
        // The struct holds copies: after a run the caller must hand the phases and rotors back
        // through storeInto, or the next piece repeats the same stretch of movement.
        const Motion motion;
        double wow, flutter;
        SineRotor wowRotor, flutterRotor;

        forcedinline float next() noexcept
        {
            advancePhases();
            // The sines come from the rotors, not from the phases. The phases move alongside so
            // that the rotors can be started from them at the next block; the sum is an offset in
            // milliseconds.
            return (float) (motion.wowDepthMs * wowRotor.next() + motion.flutterDepthMs * flutterRotor.next());
        }

        /** The phases alone, as next moves them: what a resting echo keeps of its tape. */
        forcedinline void advancePhases() noexcept
        {
            // Phases count in cycles from 0 up to 1. One subtraction is enough because a step is
            // far below a cycle: the highest wow rate, 3 Hz, at 48000 Hz adds 0.0000625 a sample.
            wow += motion.wowStep;
            wow = wow >= 1.0 ? wow - 1.0 : wow;
            flutter += motion.flutterStep;
            flutter = flutter >= 1.0 ? flutter - 1.0 : flutter;
        }

        void storeInto (double& wowPhase, double& flutterPhase, SineRotor& wowSine, SineRotor& flutterSine) const noexcept
        {
            wowPhase = wow;
            flutterPhase = flutter;
            wowSine = wowRotor;
            flutterSine = flutterRotor;
        }
    };

    // Passes ±1.2 untouched and squeezes what lies above into roughly another 0.15. An input of
    // 1.3 is 0.1 over, so softClip of 0.3 gives about 0.292 and the result is about 1.244. The two
    // branches meet the straight part at ±1.2, so there is no jump in level.
    float softCeiling (float wet) noexcept
    {
        if (wet > 1.2f)  return 1.2f + 0.15f * EchoEngine::softClip (3.0f * (wet - 1.2f));
        if (wet < -1.2f) return -1.2f + 0.15f * EchoEngine::softClip (3.0f * (wet + 1.2f));
        return wet;
    }

    // The same knee and height as softCeiling, but with the true tanh, for the path that writes
    // straight into a destination.
    float tanhCeiling (float wet) noexcept
    {
        if (wet > 1.2f)  return 1.2f + 0.15f * std::tanh (3.0f * (wet - 1.2f));
        if (wet < -1.2f) return -1.2f + 0.15f * std::tanh (3.0f * (wet + 1.2f));
        return wet;
    }

    /** The repeat limiter outside hold: a gentle curve when the feedback runs away, else a clamp. */
    float limitRepeat (float signal, float feedbackGain) noexcept
    {
        // Above 0.99 the loop no longer loses level by itself, so growth has to be stopped by the
        // curve, which cannot exceed 0.92. It bends early: 0.92 comes out as 0.92 x tanh(1), about
        // 0.70. Below the threshold the repeats shrink on their own and are clipped only at 0.98.
        if (feedbackGain > 0.99f)
            return 0.92f * std::tanh (signal / 0.92f);
        return limitSignal (signal, 0.98f);
    }

    // Up to 0.75 a held repeat passes unchanged, so limiting does not wear it down lap after lap.
    // Above that the excess is bent over a range of 0.2: 0.95 is one such range over, softClip(1)
    // is about 0.778, and the result is about 0.906. The test is negated so that a NaN is returned
    // at once; the limit at the ring write turns it into silence.
    float limitHeldRepeat (float signal) noexcept
    {
        const auto magnitude = std::abs (signal);
        if (! (magnitude > 0.75f))
            return signal;
        const auto limited = 0.75f + 0.2f * EchoEngine::softClip ((magnitude - 0.75f) / 0.2f);
        return signal < 0.0f ? -limited : limited;
    }
}

//==================================================================================================
void EchoEngine::BiquadPair::follow (double rate) noexcept
{
    // Redesigns the pair only if the requested cutoff or the rate differs from the last design, so
    // calling this for each block costs two comparisons while nothing changes. The filter state is
    // kept, which lets a cutoff move while sound is passing. A rate that is zero, negative or NaN
    // leaves the old coefficients standing.
    const auto wanted = requestedCutoff.load (std::memory_order_relaxed);
    if ((wanted == designedCutoff && rate == designedRate) || ! (rate > 0.0))
        return;

    // The framework's designs need a cutoff below Nyquist; low device rates would otherwise turn
    // the 20 kHz settings into unstable filters.
    const auto cutoff = ParameterWord::clamped (1.0f, (float) (rate * 0.49), wanted);
    const auto c = shape == FilterShape::lowPass
                       ? juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, cutoff, q)
                       : juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (rate, cutoff, q);
    // The framework's array holds b0, b1, b2, a0, a1, a2. Dividing by a0 leaves five values in the
    // order b0, b1, b2, a1, a2, which both process and PackedSection index by position.
    const auto a0 = c[3];
    coefficients = { c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0 };
    // The request is remembered as it came, before clamping. At 32000 Hz a 20000 Hz request is
    // designed at 15680 Hz; remembering 15680 would never match the request, and the filter would
    // be designed again on each block.
    designedCutoff = wanted;
    designedRate = rate;
}

void EchoEngine::BiquadPair::settle() noexcept
{
    // Run after a piece instead of inside the sample loop. It brings a dying tail to exact zeros,
    // which the tests for rest depend on.
    for (auto& channel : state)
        for (auto& word : channel)
            word = zeroIfInaudible (word);
}

float EchoEngine::BiquadPair::process (int channel, float x) noexcept
{
    auto& s = state[(size_t) channel];
    const auto y = coefficients[0] * x + s[0];
    // Transposed form with two state words per channel. The first word uses the second as the
    // previous sample left it, so the two assignments cannot be swapped.
    s[0] = coefficients[1] * x - coefficients[3] * y + s[1];
    s[1] = coefficients[2] * x - coefficients[4] * y;
    return y;
}

void EchoEngine::LinearRamp::setTarget (float newTarget) noexcept
{
    // Blocks set the same target again and again; returning here lets a running ramp finish
    // instead of being stretched out anew from each block.
    if (newTarget == target)
        return;
    target = newTarget;
    if (length <= 0)
    {
        jumpTo (newTarget);
        return;
    }
    // A new target starts from wherever the ramp stands and takes the full length, so the pace
    // depends on the distance: from 0 to 1 over 480 samples is 1/480 a step.
    step = (target - current) / (float) length;
    remaining = length;
}

void EchoEngine::LinearRamp::jumpTo (float value) noexcept
{
    // Sets the target as well as the value, so a following setTarget with the same value does
    // nothing. The length stays as configured.
    current = target = value;
    step = 0.0f;
    remaining = 0;
}

float EchoEngine::LinearRamp::next() noexcept
{
    if (remaining > 0)
    {
        current += step;
        // The last step is replaced by the exact target, because the sum of rounded steps would
        // otherwise stop slightly beside it.
        if (--remaining == 0)
            current = target;
    }
    return current;
}

void EchoEngine::LinearRamp::skip (int count) noexcept
{
    // Step by step, as next goes: the float sum of the steps is what the ramp must stand at.
    for (; count > 0 && remaining > 0; --count)
        next();
}

void EchoEngine::LinearRamp::fill (float* values, int count) noexcept
{
    int i = 0;
    for (; i < count && remaining > 0; ++i)
        values[i] = next();
    // Once the ramp has ended the value is constant, so the rest is filled without the per-sample
    // test. When it returns, the ramp stands where count calls of next would have left it.
    for (; i < count; ++i)
        values[i] = current;
}

//==================================================================================================
EchoEngine::EchoEngine()
{
    holdGainRamp.jumpTo (1.0f);
    feedbackRamp.jumpTo (feedback.load());
    // The tape high-pass has a fixed cutoff and is requested here; the update methods called below
    // leave it alone.
    tapeHighPass.request (tapeHighPassHz);
    updateBandHighPass();
    updateBandLowPass();
    updateDampingFilter();
    updateTapeFilters();
}

void EchoEngine::setDelayTimeMs (float ms)
{
    delayMs.store (ParameterWord::clamped (1.0f, 2000.0f, ms));
    // Has to follow the store, since the sample count is worked out from the stored milliseconds.
    updateDelaySamples();
}

void EchoEngine::setFeedback (float newFeedback)
{
    feedbackGlideSeconds.store (holdGlideSeconds);
    // Values over 1 are allowed: such a loop builds up until limitRepeat's curve holds it. While
    // hold is on the value is kept but not heard, as the ramp then aims at 1.
    feedback.store (ParameterWord::clamped (0.0f, 1.15f, newFeedback));
}

void EchoEngine::setFeedbackWithGlide (float newFeedback, float seconds)
{
    // The comparison sends a NaN, a negative or a very short time to 10 ms, and the upper limit
    // keeps the later conversion to a sample count in range.
    feedbackGlideSeconds.store (seconds > 0.01f ? juce::jmin (seconds, maxGlideSeconds) : 0.01f);
    feedback.store (ParameterWord::clamped (0.0f, 1.15f, newFeedback));
}

void EchoEngine::setMix (float newMix)                 { mix.store (ParameterWord::clamped (0.0f, 1.0f, newMix)); }
void EchoEngine::setHighPassEnabled (bool shouldBeOn)  { hpOn.store (shouldBeOn); }

void EchoEngine::setDamping (float newDamping)
{
    damp.store (ParameterWord::clamped (0.0f, 1.0f, newDamping));
    updateDampingFilter();
}

void EchoEngine::setHighPassFrequency (float hz)
{
    hpFreq.store (ParameterWord::clamped (20.0f, 8000.0f, hz));
    updateBandHighPass();
}

void EchoEngine::setTapeLowPass (float hz)
{
    tapeLPFreq.store (ParameterWord::clamped (1000.0f, 20000.0f, hz));
    updateTapeFilters();
}

void EchoEngine::setSampleAndHold (bool shouldBeOn)
{
    sandHOn.store (shouldBeOn);
    // While sample and hold runs, the current delay word carries its stepped delay. Switching it
    // off puts the plain target back at once, without waiting for a block.
    if (! shouldBeOn)
        delaySamplesCurrent.store (delaySamplesTarget.load());
}

void EchoEngine::setSampleAndHoldRate (float hz)   { sandHRate.store (ParameterWord::clamped (0.1f, 20.0f, hz)); }
void EchoEngine::setSampleAndHoldDepth (float ms)  { sandHDepth.store (ParameterWord::clamped (0.0f, 500.0f, ms)); }

// Releasing does something only if hold was on. A repeated release therefore cannot put the 2.2 s
// glide in place of the one an ordinary feedback change has chosen.
void EchoEngine::setHold (bool shouldHold)
{
    // The glide time goes first so that the audio thread never sees the new state with the old glide.
    if (shouldHold)
    {
        feedbackGlideSeconds.store (holdGlideSeconds);
        hold.store (true);
    }
    else if (hold.load())
    {
        feedbackGlideSeconds.store (releaseGlideSeconds);
        hold.store (false);
    }
}

void EchoEngine::setRandomSeed (juce::int64 seed)  { random.setSeed (seed); }

void EchoEngine::updateDelaySamples()
{
    // Depends on the delay time, the rate and the ring length together, so prepare calls it after
    // storing the new rate and length. The audio side does not jump to the result but glides
    // towards it from smoothedDelay.
    const auto samples = delayInSamples (delayMs.load(), sampleRate.load(), ringLength.load());
    delaySamplesTarget.store (samples);
    delaySamplesCurrent.store (samples);
}

// Turns three band switches into at most one high-pass and one low-pass in series. With splits at
// 300 and 3000 Hz, mid alone gives a high-pass at 300 and a low-pass at 3000, low with mid gives a
// low-pass at 3000, and mid with top gives a high-pass at 300. Low together with top leaves both
// filters off, whatever mid says.
void EchoEngine::updateBandFilters()
{
    const bool low = bandLow.load(), mid = bandMid.load(), top = bandTop.load();
    const auto lowSplit = ParameterWord::clamped (20.0f, 20000.0f, lowSplitHz.load());
    const auto highSplit = ParameterWord::clamped (20.0f, 20000.0f, highSplitHz.load());

    bool highPassOn = false, lowPassOn = false;
    // A filter that ends up switched off keeps its last frequency, because these values are stored
    // back unless a branch below replaces them.
    float highPassHz = hpFreq.load(), lowPassHz = lpFreq.load();

    if (low)
    {
        if (! top)
        {
            lowPassOn = true;
            lowPassHz = mid ? highSplit : lowSplit;
        }
    }
    else if (mid)
    {
        highPassOn = true;
        highPassHz = lowSplit;
        if (! top)
        {
            lowPassOn = true;
            lowPassHz = highSplit;
        }
    }
    else
    {
        // With no band chosen the send is closed by a high-pass at the top of the audio band.
        highPassOn = true;
        highPassHz = top ? highSplit : 20000.0f;
    }

    // Writes the same word as setHighPassFrequency, so whichever of the two ran last decides the
    // cutoff.
    hpFreq.store (highPassHz);
    hpOn.store (highPassOn);
    lpFreq.store (lowPassHz);
    lpOn.store (lowPassOn);
    updateBandHighPass();
    updateBandLowPass();
}

// These four only post a cutoff; the coefficients are computed by follow when a block or prepare
// next runs. Without a sample rate nothing is posted, and prepare posts the first three and the
// tape low-pass again once it has one.
void EchoEngine::updateBandHighPass()   { if (sampleRate.load() > 0.0) bandHighPass.request (hpFreq.load()); }
void EchoEngine::updateBandLowPass()    { if (sampleRate.load() > 0.0) bandLowPass.request (lpFreq.load()); }
void EchoEngine::updateDampingFilter()  { if (sampleRate.load() > 0.0) damping.request (tapeLPFreq.load()); }
void EchoEngine::updateTapeFilters()    { if (sampleRate.load() > 0.0) tapeLowPass.request (tapeLPFreq.load()); }

void EchoEngine::resetToDefaults()
{
    delayMs.store (375.0f);
    updateDelaySamples();
    setFeedback (0.31f);
    mix.store (1.0f);
    damp.store (0.0f);
    updateDampingFilter();
    output.store (1.0f);
    send1.store (false);
    send2.store (false);
    // updateBandFilters looks at the three switches together, so the last of these calls decides
    // which filters are on: with low off and mid and top on, the high-pass runs at the low split
    // and the low-pass is off.
    bandLow.store (false);
    updateBandFilters();
    bandMid.store (true);
    updateBandFilters();
    bandTop.store (true);
    updateBandFilters();
    // If hold was on, this replaces the short glide stored by setFeedback above with the release
    // glide, so the feedback then sinks to 0.31 over 2.2 s.
    setHold (false);
    sandHOn.store (false);
    delaySamplesCurrent.store (delaySamplesTarget.load());
    enabled.store (true);
    saturation.store (1.5f);
    tapeLPFreq.store (4500.0f);
    updateTapeFilters();
    sandHRate.store (0.1f);
    sandHDepth.store (0.0f);
}

void EchoEngine::copyCharacterFrom (const EchoEngine& source)
{
    // Values are limited again on the way in because the source's words are not assumed to be in
    // range. Delay time, feedback, hold, the band switches and the low-pass are not copied, so
    // this echo keeps its own timing and repeats.
    mix.store (ParameterWord::clamped (0.0f, 1.0f, source.mix.load()));
    output.store (ParameterWord::clamped (0.0f, 1.0f, source.output.load()));
    damp.store (ParameterWord::clamped (0.0f, 1.0f, source.damp.load()));
    updateDampingFilter();
    hpFreq.store (ParameterWord::clamped (20.0f, 8000.0f, source.hpFreq.load()));
    updateBandHighPass();
    hpOn.store (source.hpOn.load());
    wowRate.store (ParameterWord::clamped (0.0f, 3.0f, source.wowRate.load()));
    wowDepth.store (ParameterWord::clamped (0.0f, 2.0f, source.wowDepth.load()));
    flutterRate.store (ParameterWord::clamped (0.0f, 15.0f, source.flutterRate.load()));
    flutterDepth.store (ParameterWord::clamped (0.0f, 0.5f, source.flutterDepth.load()));
    saturation.store (ParameterWord::clamped (0.0f, 4.0f, source.saturation.load()));
}

//==================================================================================================
void EchoEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate;
    // Four seconds leave ample room over the longest delay of 2000 ms plus the tape's few
    // milliseconds: at 48000 Hz the ring has 192000 frames and the longest delay takes 96000.
    const auto ringLen = juce::jmax (1, (int) (rate * 4.0));
    sampleRate.store (rate);
    ringLength.store (ringLen);

    for (auto* ring : { &delayRing, &sendRing })
    {
        // The rings are reallocated only when their shape changes; preparing again at the same
        // rate just clears them.
        if (ring->getNumChannels() != 2 || ring->getNumSamples() != ringLen)
            ring->setSize (2, ringLen);
        ring->clear();
    }

    writeIndex = 0;
    // A freshly cleared ring counts as a full lap of silence, so the echo may rest from its first
    // block.
    silentRingFrames = ringLen;
    pendingSendFrames = 0;
    resting = false;
    sandHPhase = 0.0;
    lastRandom = 0.5f;
    wowPhase = flutterPhase = 0.0;

    updateDelaySamples();
    // Starts on the target so that the first block does not sweep in from an older delay.
    smoothedDelay = (float) delaySamplesTarget.load();

    feedbackRamp.length = (int) std::floor ((float) rate * holdGlideSeconds);
    // jumpTo leaves the length alone, so the ramp is ready for the next change. The matching glide
    // time is recorded below to stop the next block from rebuilding the ramp for nothing.
    feedbackRamp.jumpTo (ParameterWord::clamped (0.0f, 1.15f, feedback.load()));
    appliedGlideSeconds = holdGlideSeconds;
    holdGainRamp.length = (int) std::floor (rate * 0.01);
    holdGainRamp.jumpTo (1.0f);

    updateBandHighPass();
    updateBandLowPass();
    updateDampingFilter();
    updateTapeFilters();
    for (auto* pair : { &bandHighPass, &bandLowPass, &damping, &tapeLowPass, &tapeHighPass })
    {
        pair->clearState();
        // Designs at once from the cutoffs requested above, so the first block starts with valid
        // coefficients and empty states.
        pair->follow (rate);
    }
}

bool EchoEngine::isPrepared() const noexcept
{
    // Compares the ring with the published length, so the renderers never index a ring of another
    // size than the one they wrap at.
    return delayRing.getNumChannels() == 2 && delayRing.getNumSamples() == ringLength.load (std::memory_order_relaxed);
}

void EchoEngine::followRequestedFilters() noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    for (auto* pair : { &bandHighPass, &bandLowPass, &damping, &tapeLowPass, &tapeHighPass })
        pair->follow (rate);
}

void EchoEngine::addInput (const juce::dsp::AudioBlock<const float>& block, float level, bool applyBandFilters)
{
    // The level test is written so that a NaN is refused along with zero and negative levels.
    if (! enabled.load() || ! (level > 0.0f) || ! isPrepared())
        return;

    followRequestedFilters();
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    const bool highPass = applyBandFilters && hpOn.load();
    const bool lowPass = applyBandFilters && lpOn.load();

    const auto numChannels = block.getNumChannels();
    const auto* left = numChannels > 0 ? block.getChannelPointer (0) : nullptr;
    // A mono block feeds the same pointer to both sides. With no channels at all both are null and
    // the piece is filled with zeros.
    const float* channels[] = { left, numChannels > 1 ? block.getChannelPointer (1) : left };
    float* sendChannels[] = { sendRing.getWritePointer (0), sendRing.getWritePointer (1) };
    const auto numSamples = (int) block.getNumSamples();

    // Silence through filters that hold nothing adds nothing and leaves them as they are.
    const auto filtersHoldNothing = (! highPass || bandHighPass.holdsNothing()) && (! lowPass || bandLowPass.holdsNothing());
    if (restsWhenSilent && filtersHoldNothing && channelsAreSilent (channels, numSamples))
        return;

    auto index = writeIndex;
    bool addedSignal = false;

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const auto count = juce::jmin (pieceLength, numSamples - start);
        float sends[2][pieceLength];

        // A wild sample must not leave the filters with a state they never recover from.
        for (int ch = 0; ch < 2; ++ch)
        {
            // This first limit is wide, since it only has to keep the filter states finite. The
            // limit that matters for level, ±1, is applied after filtering, when the send is added
            // to the ring.
            if (const auto* in = channels[ch])
                for (int k = 0; k < count; ++k)
                    sends[ch][k] = limitSignalLanes (level * in[start + k], 1.0e4f);
            else
                std::fill (sends[ch], sends[ch] + count, 0.0f);
        }

        if (highPass)
            filterSend (bandHighPass, sends, count);
        if (lowPass)
            filterSend (bandLowPass, sends, count);

        // Tested after the filters: a silent input can still carry the ringing of earlier sound,
        // and that has to keep the echo awake.
        addedSignal = addedSignal || anyNonZero (sends[0], count) || anyNonZero (sends[1], count);

        for (int k = 0, write = index; k < count;)
        {
            // A piece that crosses the end of the ring is written in two runs: 40 frames with 10
            // left before the end give a run of 10 and then one of 30 from index 0.
            const auto run = juce::jmin (count - k, ringLen - write);

            for (int ch = 0; ch < 2; ++ch)
            {
                auto* frames = sendChannels[ch] + write;
                // Adds instead of assigning, so several sources can be sent before one render.
                // Each contribution is limited to ±1 on its own; their sum is limited at the delay
                // ring. The write index itself does not move here, so the render that follows
                // reads these same frames.
                for (int j = 0; j < run; ++j)
                    frames[j] += limitSignalLanes (sends[ch][k + j], 1.0f);
            }

            k += run;
            write += run;
            write = write >= ringLen ? 0 : write;
            index = write;
        }
    }

    if (addedSignal)
    {
        // The send was written from the write position on; the renders clear it as they pass.
        pendingSendFrames = juce::jmin (ringLen, juce::jmax (pendingSendFrames, numSamples));
        resting = false;
    }
}

void EchoEngine::filterSend (BiquadPair& pair, float (*sends)[pieceLength], int count) noexcept
{
    // Filters in place on copies held in registers, so the new state has to be stored before
    // settle can trim it.
    PackedSection section (pair.coefficients, pair.state);

    for (int k = 0; k < count; ++k)
        PackedSection::store (section.process (PackedSection::load (sends, k)), sends, k);

    section.storeInto (pair.state);
    pair.settle();
}

float EchoEngine::readRing (int channel, int index, int next, float fraction) const noexcept
{
    const auto* ring = delayRing.getReadPointer (channel);
    // Straight line between two neighbouring frames: a fraction of 0.25 takes three quarters of
    // index and one quarter of next.
    return (1.0f - fraction) * ring[index] + fraction * ring[next];
}

EchoEngine::TapeMotion EchoEngine::readTapeMotion (double rate) const noexcept
{
    // A word written out of range by another writer must not run the phases away.
    return { ParameterWord::clamped (0.0f, 3.0f, wowRate.load()) / rate,
             ParameterWord::clamped (0.0f, 15.0f, flutterRate.load()) / rate,
             (double) ParameterWord::clamped (0.0f, 2.0f, wowDepth.load()),
             (double) ParameterWord::clamped (0.0f, 0.5f, flutterDepth.load()) };
}

void EchoEngine::startTapeMotion (const TapeMotion& motion) noexcept
{
    // Starting the rotors once a block lets a changed rate take effect there, while the stored
    // phase keeps the movement continuous.
    wowSine.start (wowPhase, motion.wowStep);
    flutterSine.start (flutterPhase, motion.flutterStep);
}

float EchoEngine::sampleAndHoldDelay (float centreMs, float depthMs, double rate, int ringLen) const noexcept
{
    // The random value of 0..1 becomes a swing of plus or minus the depth: 0.75 with a depth of
    // 100 ms adds 50 ms, so 375 becomes 425 ms. The starting value 0.5 set by prepare gives the
    // centre itself until the first draw.
    const auto ms = ParameterWord::clamped (1.0f, 2000.0f, centreMs + (lastRandom - 0.5f) * 2.0f * depthMs);
    return (float) juce::jmax (1, juce::jmin (ringLen - 1, (int) (ms * 0.001 * rate)));
}

bool EchoEngine::followHoldAndFeedback (double rate) noexcept
{
    const auto glide = ParameterWord::clamped (0.0f, maxGlideSeconds, feedbackGlideSeconds.load());
    if (glide != appliedGlideSeconds)
    {
        // Restart from where the ramp stands, so a glide in progress carries on at the new pace.
        feedbackRamp.length = (int) std::floor (glide * rate);
        // Making the target equal to the current value is what lets the setTarget below start
        // again. With an unchanged target it would otherwise return early and finish on the old
        // step and count.
        feedbackRamp.jumpTo (feedbackRamp.current);
        appliedGlideSeconds = glide;
    }

    const bool holding = hold.load();
    // Hold closes the input and brings the loop gain to 1, so what is in the ring keeps going
    // round. The two ramps have their own lengths: the input fades over 10 ms, the feedback over
    // the chosen glide.
    feedbackRamp.setTarget (holding ? 1.0f : ParameterWord::clamped (0.0f, 1.15f, feedback.load()));
    holdGainRamp.setTarget (holding ? 0.0f : 1.0f);
    return holding;
}

void EchoEngine::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! enabled.load() || ! isPrepared())
        return;

    followRequestedFilters();
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    const auto ringLen = ringLength.load (std::memory_order_relaxed);

    const auto motion = readTapeMotion (rate);
    const auto sat = ParameterWord::clamped (0.0f, 4.0f, saturation.load());
    const bool holding = followHoldAndFeedback (rate);
    mixRamp.setTarget (ParameterWord::clamped (0.0f, 1.0f, mix.load()));
    outputRamp.setTarget (ParameterWord::clamped (0.0f, 1.0f, output.load()));
    // The amount works as a switch at this point: above 0.01 the damping section is put into the
    // loop as a whole.
    const bool damped = damp.load (std::memory_order_relaxed) > 0.01f;

    const auto numChannels = block.getNumChannels();
    // A missing output channel is left null and skipped when mixing, but both sides of the ring
    // still run.
    float* outputs[] = { numChannels > 0 ? block.getChannelPointer (0) : nullptr,
                         numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    float blockPeak = 0.0f;
    const auto numSamples = (int) block.getNumSamples();
    // Rest needs an empty loop and no send still waiting ahead. Either one alone would drop sound,
    // as a new send does not show in the delay ring until it has been rendered.
    resting = restsWhenSilent && holdsNothing (damped) && pendingSendFrames == 0;

    // A resting tape only moves its phases unless sample and hold steps it; the sines start
    // from those phases again on the block that plays.
    if (! resting || sandHOn.load (std::memory_order_relaxed))
        startTapeMotion (motion);

    if (resting)
    {
        advanceAtRest (numSamples, motion, rate, ringLen);
    }
    else
    {
        for (int start = 0; start < numSamples; start += pieceLength)
        {
            const auto count = juce::jmin (pieceLength, numSamples - start);
            PieceControls controls;
            fillControls (controls, count, motion, rate, ringLen, holding);
            float* pieceOutputs[] = { outputs[0] != nullptr ? outputs[0] + start : nullptr,
                                      outputs[1] != nullptr ? outputs[1] + start : nullptr };

            // A very short delay can read frames written earlier in the same piece. Those must be
            // rendered one at a time; otherwise whole-piece steps would read the old contents.
            if (controls.readsOwnWrites)
                renderSampleBySample (controls, count, pieceOutputs, damped, holding, sat, blockPeak);
            else
                renderPiece (controls, count, pieceOutputs, damped, holding, sat, blockPeak);
        }
    }

    pendingSendFrames = juce::jmax (0, pendingSendFrames - numSamples);
    // Smooths the peak per block, not per second: a steady peak of 1 from rest shows 0.15 after
    // one block and 0.2775 after two.
    outputLevel.store (0.85f * outputLevel.load (std::memory_order_relaxed) + 0.15f * blockPeak);
}

bool EchoEngine::holdsNothing (bool damped) const noexcept
{
    // An unused damping filter keeps whatever it last held, untouched, on either path.
    return silentRingFrames >= ringLength.load (std::memory_order_relaxed)
           && tapeLowPass.holdsNothing() && tapeHighPass.holdsNothing() && (! damped || damping.holdsNothing());
}

void EchoEngine::advanceAtRest (int numSamples, const TapeMotion& motion, double rate, int ringLen) noexcept
{
    // Piece by piece as the full path, which reads the delay words once a piece.
    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const auto count = juce::jmin (pieceLength, numSamples - start);
        // The delays are worked out and dropped. The point is the side effects: the glide, the
        // sample-and-hold clock and its random draws move on, so playing resumes as if the full
        // path had run.
        float delays[pieceLength];

        if (sandHOn.load (std::memory_order_relaxed))
        {
            float modulationMs[pieceLength];
            fillSampleAndHoldDelays (delays, modulationMs, count, motion, rate, ringLen);
        }
        else
        {
            advanceTapePhases (count, motion);
            fillGlidingDelays (delays, count, ringLen);
        }

        for (auto* ramp : { &feedbackRamp, &holdGainRamp, &mixRamp, &outputRamp })
            ramp->skip (count);
    }

    // The frames passed over need no writing or clearing: the ring already holds zeros and no send
    // is pending.
    advanceWriteIndex (numSamples);
}

void EchoEngine::advanceTapePhases (int count, const TapeMotion& motion) noexcept
{
    TapeSteps<TapeMotion> tape { motion, wowPhase, flutterPhase, wowSine, flutterSine };

    for (int i = 0; i < count; ++i)
        tape.advancePhases();

    // The rotors go back as they came, since only the phases moved; they are started again from
    // those phases before the next sine is taken.
    tape.storeInto (wowPhase, flutterPhase, wowSine, flutterSine);
}

void EchoEngine::noteRingWrites (int count, bool wroteSignal) noexcept
{
    // Every frame of the ring is written once a lap, so a lap of zeros leaves all of it zero.
    // A piece with any signal starts the count again from its end: the rest may come up to a
    // piece later than it could, never earlier.
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    // The cap at one lap stops the counter from growing without limit during long silence.
    silentRingFrames = wroteSignal ? 0 : juce::jmin (ringLen, silentRingFrames + count);
}

void EchoEngine::fillControls (PieceControls& controls, int count, const TapeMotion& motion, double rate, int ringLen,
                               bool holding) noexcept
{
    float modulationMs[pieceLength], delays[pieceLength];
    // One of two sources of delay: sample and hold jumps between drawn delays, the other glides to
    // the set one. Both also move the tape, so exactly one of them must run for each piece.
    if (sandHOn.load (std::memory_order_relaxed))
    {
        fillSampleAndHoldDelays (delays, modulationMs, count, motion, rate, ringLen);
    }
    else
    {
        fillModulation (modulationMs, count, motion);
        fillGlidingDelays (delays, count, ringLen);
    }

    fillReadPositions (controls, count, delays, modulationMs, rate, ringLen);
    fillRampGains (controls, count);

    // The held echo is played at 0.85 of its level. This factor switches with the block and is not
    // ramped, unlike the mix and the output gain.
    const auto holdWetGain = holding ? 0.85f : 1.0f;
    float mixes[pieceLength], outputs[pieceLength];
    mixRamp.fill (mixes, count);
    outputRamp.fill (outputs, count);

    for (int i = 0; i < count; ++i)
        controls.wetGain[(size_t) i] = outputs[i] * mixes[i] * holdWetGain;
}

void EchoEngine::fillModulation (float* modulationMs, int count, const TapeMotion& motion) noexcept
{
    TapeSteps<TapeMotion> tape { motion, wowPhase, flutterPhase, wowSine, flutterSine };

    for (int i = 0; i < count; ++i)
        modulationMs[i] = tape.next();

    tape.storeInto (wowPhase, flutterPhase, wowSine, flutterSine);
}

void EchoEngine::fillSampleAndHoldDelays (float* delays, float* modulationMs, int count, const TapeMotion& motion,
                                          double rate, int ringLen) noexcept
{
    // The tape's steps share the loop so that their chain of steps overlaps the glide's.
    TapeSteps<TapeMotion> tape { motion, wowPhase, flutterPhase, wowSine, flutterSine };
    const auto step = ParameterWord::clamped (0.1f, 20.0f, sandHRate.load (std::memory_order_relaxed)) / rate;
    const auto centre = ParameterWord::clamped (1.0f, 2000.0f, delayMs.load (std::memory_order_relaxed));
    const auto depth = ParameterWord::clamped (0.0f, 500.0f, sandHDepth.load (std::memory_order_relaxed));
    // Worked out afresh from the last draw for each piece, so a change of centre or depth is heard
    // without waiting for the next step.
    auto held = sampleAndHoldDelay (centre, depth, rate, ringLen);
    auto smoothed = smoothedDelay;
    auto phase = sandHPhase;
    bool settled = false;

    for (int i = 0; i < count; ++i)
    {
        modulationMs[i] = tape.next();

        phase += step;
        if (phase >= 1.0)
        {
            // The remainder is kept so that the steps hold their average rate. One subtraction is
            // enough, as 20 Hz is a small part of a cycle per sample at audio rates.
            phase -= 1.0;
            lastRandom = juce::jmin (random.nextFloat(), 0.9999999f);
            held = sampleAndHoldDelay (centre, depth, rate, ringLen);
            settled = false;
        }

        // Once a step leaves the glide where it was, every later step towards the same delay does too.
        if (! settled)
        {
            // The glide is not what is read here; reads use the held delay. It follows along so
            // that when sample and hold is switched off the plain delay continues from nearby.
            const auto glided = smoothed + (held - smoothed) * 0.0008f;
            settled = glided == smoothed;
            smoothed = glided;
        }

        delays[i] = held;
    }

    tape.storeInto (wowPhase, flutterPhase, wowSine, flutterSine);
    sandHPhase = phase;
    smoothedDelay = smoothed;
    // Publishes the stepped delay outside the audio path; the renderers themselves use the
    // per-frame array.
    delaySamplesCurrent.store ((int) held, std::memory_order_relaxed);
}

void EchoEngine::fillGlidingDelays (float* delays, int count, int ringLen) noexcept
{
    const auto maxDelay = (float) juce::jmax (1, ringLen - 1);
    const auto target = (float) delaySamplesTarget.load (std::memory_order_relaxed);
    auto smoothed = smoothedDelay;
    int i = 0;

    for (; i < count; ++i)
    {
        // Covers 0.0008 of the remaining distance per sample, a time constant of 1250 samples or
        // about 26 ms at 48000 Hz. A move from 900 to 1000 begins with 0.08 of a sample, so the
        // pitch bends instead of clicking.
        const auto glided = smoothed + (target - smoothed) * 0.0008f;
        // Equality is exact on purpose. When rounding swallows the step, the same step would be
        // swallowed for ever, even if the value stands a little beside the target.
        const auto settled = glided == smoothed;
        smoothed = glided;
        delays[i] = juce::jlimit (1.0f, maxDelay, smoothed);

        if (settled)
            break;
    }

    // A settled glide stays where it is: the rest of the piece reads at the same delay.
    if (i < count)
        std::fill (delays + i + 1, delays + count, delays[i]);

    smoothedDelay = smoothed;
}

// Turns delay and modulation into two neighbouring ring indexes and a fraction for each frame, and
// finds out whether the piece would read its own writes. The vector loop and the scalar loop
// follow the same steps, so a change to one must be made in the other.
void EchoEngine::fillReadPositions (PieceControls& controls, int count, const float* delays, const float* modulationMs,
                                    double rate, int ringLen) const noexcept
{
    alignas (16) int writes[pieceLength];
    for (int i = 0, write = writeIndex; i < count; ++i, write = nextIndex (write, ringLen))
        writes[i] = write;

    const auto length = (double) ringLen;
    int ownWrites = 0;
    int i = 0;

    {
        // The scalar steps below, four frames at a time (two to a register while in double).
        const auto lengthLanes = _mm_set1_pd (length), zero = _mm_setzero_pd();
        const auto msToSeconds = _mm_set1_pd (0.001), rateLanes = _mm_set1_pd (rate);
        const auto lastFrame = _mm_set1_epi32 (ringLen - 1), ringLanes = _mm_set1_epi32 (ringLen);
        const auto one = _mm_set1_epi32 (1);
        auto framesInPiece = _mm_setr_epi32 (0, 1, 2, 3);
        auto ownLanes = _mm_setzero_si128();

        auto positionOf = [&] (__m128d write, __m128d delay, __m128d modulation)
        {
            // Worked in double, since a float holds too few bits for both a large ring index and a
            // fine fraction: beyond 131072 it moves in steps of 1/64 of a frame.
            auto p = _mm_sub_pd (_mm_sub_pd (write, delay), _mm_mul_pd (_mm_mul_pd (modulation, msToSeconds), rateLanes));
            p = selectLanes (_mm_cmplt_pd (p, zero), _mm_add_pd (p, lengthLanes), p);
            p = selectLanes (_mm_cmplt_pd (p, zero), _mm_add_pd (p, lengthLanes), p);
            p = selectLanes (_mm_cmpge_pd (p, lengthLanes), _mm_sub_pd (p, lengthLanes), p);
            return selectLanes (_mm_cmpge_pd (p, lengthLanes), _mm_sub_pd (p, lengthLanes), p);
        };

        auto writtenEarlier = [&] (__m128i write, __m128i frame)
        {
            // Gives the distance from the frame being written back to the frame read, wrapped into
            // the ring. For the fourth frame of a piece, distances 1, 2 and 3 are frames the piece
            // has just written. Distance 0 does not count, because both renderers read a frame
            // before overwriting it.
            auto behind = _mm_sub_epi32 (write, frame);
            behind = _mm_add_epi32 (behind, _mm_and_si128 (_mm_cmplt_epi32 (behind, _mm_setzero_si128()), ringLanes));
            return _mm_andnot_si128 (_mm_cmpgt_epi32 (behind, framesInPiece), _mm_cmpgt_epi32 (behind, _mm_setzero_si128()));
        };

        for (; i + 4 <= count; i += 4)
        {
            const auto write = _mm_load_si128 (reinterpret_cast<const __m128i*> (writes + i));
            const auto delay = _mm_loadu_ps (delays + i);
            const auto modulation = _mm_loadu_ps (modulationMs + i);

            const auto low = positionOf (_mm_cvtepi32_pd (write), _mm_cvtps_pd (delay), _mm_cvtps_pd (modulation));
            // The conversion to double takes only the two low integers, so the upper pair is moved
            // down first.
            const auto high = positionOf (_mm_cvtepi32_pd (_mm_unpackhi_epi64 (write, write)),
                                          _mm_cvtps_pd (_mm_movehl_ps (delay, delay)),
                                          _mm_cvtps_pd (_mm_movehl_ps (modulation, modulation)));

            auto index = _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (low), _mm_cvttpd_epi32 (high));
            index = _mm_andnot_si128 (_mm_cmpgt_epi32 (index, lastFrame), index);
            auto next = _mm_add_epi32 (index, one);
            next = _mm_andnot_si128 (_mm_cmpgt_epi32 (next, lastFrame), next);

            // The whole part is subtracted in double and the small remainder narrowed afterwards.
            // Narrowing can round it up to exactly 1, which the limits below allow and the
            // interpolation handles.
            const auto fractionLow = _mm_cvtpd_ps (_mm_sub_pd (low, _mm_cvtepi32_pd (index)));
            const auto fractionHigh = _mm_cvtpd_ps (_mm_sub_pd (high, _mm_cvtepi32_pd (_mm_unpackhi_epi64 (index, index))));
            auto fraction = _mm_movelh_ps (fractionLow, fractionHigh);
            fraction = selectLanes (_mm_cmplt_ps (_mm_set1_ps (1.0f), fraction), _mm_set1_ps (1.0f), fraction);
            fraction = selectLanes (_mm_cmplt_ps (fraction, _mm_setzero_ps()), _mm_setzero_ps(), fraction);

            _mm_storeu_si128 (reinterpret_cast<__m128i*> (controls.index.data() + i), index);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (controls.next.data() + i), next);
            _mm_storeu_ps (controls.fraction.data() + i, fraction);

            ownLanes = _mm_or_si128 (ownLanes, _mm_or_si128 (writtenEarlier (write, index), writtenEarlier (write, next)));
            framesInPiece = _mm_add_epi32 (framesInPiece, _mm_set1_epi32 (4));
        }

        // Any set bit from any frame marks the whole piece; the choice of renderer is not made
        // frame by frame.
        ownWrites = _mm_movemask_epi8 (ownLanes);
    }

    for (; i < count; ++i)
    {
        // The read lies less than a ring behind the write and moves by far less than a ring, so
        // two wraps each way always bring it inside.
        auto position = writes[i] - (double) delays[i] - modulationMs[i] * 0.001 * rate;
        position = position < 0.0 ? position + length : position;
        position = position < 0.0 ? position + length : position;
        position = position >= length ? position - length : position;
        position = position >= length ? position - length : position;

        // Write index 100, delay 18000, modulation 1.005 ms at 48000 Hz and a ring of 192000: 100
        // - 18000 - 48.24 is -17948.24, wrapped to 174051.76. That reads index 174051 and the next
        // frame with a fraction of 0.76.
        auto index = (int) position;
        index = index >= ringLen ? 0 : index;
        const auto next = index + 1 >= ringLen ? 0 : index + 1;

        const auto k = (size_t) i;
        controls.index[k] = index;
        controls.next[k] = next;
        controls.fraction[k] = juce::jlimit (0.0f, 1.0f, (float) (position - index));

        // The frames written so far in the piece lie 1..i behind the one written now.
        auto indexBehind = writes[i] - index;
        indexBehind = indexBehind < 0 ? indexBehind + ringLen : indexBehind;
        auto nextBehind = writes[i] - next;
        nextBehind = nextBehind < 0 ? nextBehind + ringLen : nextBehind;
        ownWrites |= (int) (indexBehind >= 1 && indexBehind <= i) | (int) (nextBehind >= 1 && nextBehind <= i);
    }

    controls.readsOwnWrites = ownWrites != 0;
}

void EchoEngine::fillRampGains (PieceControls& controls, int count) noexcept
{
    feedbackRamp.fill (controls.feedback.data(), count);
    holdGainRamp.fill (controls.inputGain.data(), count);

    // One frame above 0.99 is enough to send the whole piece down the general path, since the fast
    // path knows only the plain clamp and not the runaway curve.
    int runaway = 0;
    for (int i = 0; i < count; ++i)
        runaway |= (int) (controls.feedback[(size_t) i] > 0.99f);

    controls.allFeedbackBelowRunaway = runaway == 0;
}

forcedinline float EchoEngine::filterRepeat (int channel, float read, bool damped) noexcept
{
    // Each call moves the filter states on, so it must be made exactly once per channel and frame,
    // in time order.
    auto filtered = tapeHighPass.process (channel, tapeLowPass.process (channel, read));
    return damped ? damping.process (channel, filtered) : filtered;
}

forcedinline float EchoEngine::shapeRepeat (float filtered, float feedbackGain, float inputGain, bool holding, float sat) noexcept
{
    auto repeat = filtered * feedbackGain;

    // Hold goes past both the saturation and the ordinary limiter, as either would change the
    // sound a little more on each lap.
    if (holding)
        return limitHeldRepeat (repeat);

    // Dividing by the drive keeps quiet repeats at their level: 0.5 with a drive of 1.5 becomes
    // softClip(0.75) / 1.5, about 0.43, while very small values come out nearly unchanged. The
    // first test also keeps the division away from zero; the second leaves saturation off until
    // the input has begun to open again.
    if (sat > 0.01f && inputGain > 0.01f)
        repeat = softClip (repeat * sat) / sat;

    return limitRepeat (repeat, feedbackGain);
}

void EchoEngine::filterPiece (const float (*reads)[pieceLength], float (*filtered)[pieceLength], int count,
                              bool damped) noexcept
{
    // Held in registers through the piece: through the pairs themselves every step would go to
    // memory and back.
    PackedSection low (tapeLowPass.coefficients, tapeLowPass.state), high (tapeHighPass.coefficients, tapeHighPass.state),
                  damper (damping.coefficients, damping.state);

    // The damping choice is passed as a type, so it is decided once before the loop and each
    // version runs without a branch per frame.
    auto run = [&] (auto withDamping)
    {
        for (int k = 0; k < count; ++k)
        {
            auto y = high.process (low.process (PackedSection::load (reads, k)));
            if constexpr (decltype (withDamping)::value)
                y = damper.process (y);

            PackedSection::store (y, filtered, k);
        }
    };

    if (damped)
        run (std::true_type {});
    else
        run (std::false_type {});

    low.storeInto (tapeLowPass.state);
    high.storeInto (tapeHighPass.state);
    // Without damping this writes back the values that were read, so the unused section keeps its
    // state, and the settling below leaves it alone too.
    damper.storeInto (damping.state);
    settleTapeFilters (damped);
}

void EchoEngine::settleTapeFilters (bool damped) noexcept
{
    tapeLowPass.settle();
    tapeHighPass.settle();
    if (damped)
        damping.settle();
}

void EchoEngine::renderSampleBySample (const PieceControls& controls, int count, float* const* outputs, bool damped,
                                       bool holding, float sat, float& blockPeak) noexcept
{
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    float* rings[] = { delayRing.getWritePointer (0), delayRing.getWritePointer (1) };
    float* sends[] = { sendRing.getWritePointer (0), sendRing.getWritePointer (1) };
    bool wroteSignal = false;

    for (int i = 0; i < count; ++i)
    {
        const auto k = (size_t) i;
        float wet[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto read = readRing (ch, controls.index[k], controls.next[k], controls.fraction[k]);
            auto filtered = filterRepeat (ch, read, damped);
            if (holding)
                filtered = read + 0.25f * (filtered - read);

            const auto repeat = shapeRepeat (filtered, controls.feedback[k], controls.inputGain[k], holding, sat);
            // Limited first, so that a NaN is already 0, then trimmed so that a fading tail ends
            // in true zeros. The frame's reads have been made by now, so overwriting it is in
            // order.
            rings[ch][writeIndex] = zeroIfInaudible (limitSignal (controls.inputGain[k] * sends[ch][writeIndex] + repeat, 1.5f));
            wroteSignal = wroteSignal || rings[ch][writeIndex] != 0.0f;
            // The send has been used. Left in place, it would sound again when the write index
            // returns a lap later.
            sends[ch][writeIndex] = 0.0f;
            // Taken before the feedback gain, so the first echo is heard at full wet level however
            // low the feedback is.
            wet[ch] = softCeiling (controls.wetGain[k] * filtered);
        }

        blockPeak = juce::jmax (blockPeak, std::abs (wet[0]), std::abs (wet[1]));
        for (int ch = 0; ch < 2; ++ch)
            if (outputs[ch] != nullptr)
                outputs[ch][i] += wet[ch];
        writeIndex = nextIndex (writeIndex, ringLen);
    }

    settleTapeFilters (damped);
    noteRingWrites (count, wroteSignal);
}

void EchoEngine::shapePiece (const PieceControls& controls, int count, const float (*reads)[pieceLength],
                             float (*filtered)[pieceLength], float (*repeats)[pieceLength], bool holding, float sat) noexcept
{
    if (holding || ! controls.allFeedbackBelowRunaway)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (size_t k = 0; k < (size_t) count; ++k)
            {
                // A reference, because hold changes the filtered piece itself: the caller later
                // makes the wet signal from the same array.
                auto& f = filtered[ch][k];
                if (holding)
                    f = reads[ch][k] + 0.25f * (f - reads[ch][k]);

                repeats[ch][k] = shapeRepeat (f, controls.feedback[k], controls.inputGain[k], holding, sat);
            }
    }
    else
    {
        // shapeRepeat's arithmetic with selects in place of its branches, four frames at a time.
        const auto driven = sat > 0.01f;
        const auto satLanes = _mm_set1_ps (sat);
        // Whether the drive is used is the same for the whole piece, so it becomes a mask of all
        // ones or zeros that is combined with the per-frame test of the input gain.
        const auto drivenLanes = _mm_castsi128_ps (_mm_set1_epi32 (driven ? -1 : 0));

        for (int ch = 0; ch < 2; ++ch)
        {
            int k = 0;

            for (; k + 4 <= count; k += 4)
            {
                const auto repeat = _mm_mul_ps (_mm_loadu_ps (filtered[ch] + k), _mm_loadu_ps (controls.feedback.data() + k));
                const auto x = _mm_mul_ps (repeat, satLanes);
                const auto x2 = _mm_mul_ps (x, x);
                // softClip written out for four lanes, with its two cut-offs applied by the
                // selects below. A change to that function has to be repeated here.
                const auto ratio = _mm_div_ps (_mm_mul_ps (x, _mm_add_ps (_mm_set1_ps (27.0f), x2)),
                                               _mm_add_ps (_mm_set1_ps (27.0f), _mm_mul_ps (_mm_set1_ps (9.0f), x2)));
                auto curve = selectLanes (_mm_cmplt_ps (x, _mm_set1_ps (-4.0f)), _mm_set1_ps (-1.0f), ratio);
                curve = selectLanes (_mm_cmpgt_ps (x, _mm_set1_ps (4.0f)), _mm_set1_ps (1.0f), curve);
                // With no drive this divides by zero and may give a NaN; the mask then picks the
                // plain repeat and the bad lanes are dropped.
                const auto clipped = _mm_div_ps (curve, satLanes);
                const auto useClip = _mm_and_ps (drivenLanes, _mm_cmpgt_ps (_mm_loadu_ps (controls.inputGain.data() + k), _mm_set1_ps (0.01f)));
                _mm_storeu_ps (repeats[ch] + k, limitSignalLanes (selectLanes (useClip, clipped, repeat), 0.98f));
            }

            for (; k < count; ++k)
            {
                const auto ki = (size_t) k;
                const auto repeat = filtered[ch][k] * controls.feedback[ki];
                const auto shaped = (driven && controls.inputGain[ki] > 0.01f) ? softClip (repeat * sat) / sat : repeat;
                repeats[ch][k] = limitSignal (shaped, 0.98f);
            }
        }
    }
}

void EchoEngine::readPiece (const PieceControls& controls, int count, float (*reads)[pieceLength]) const noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* ring = delayRing.getReadPointer (ch);

        for (size_t k = 0; k < (size_t) count; ++k)
        {
            const auto fraction = controls.fraction[k];
            // The same interpolation as readRing, with the ring pointer fetched once per channel.
            reads[ch][k] = (1.0f - fraction) * ring[controls.index[k]] + fraction * ring[controls.next[k]];
        }
    }
}

void EchoEngine::renderPiece (const PieceControls& controls, int count, float* const* outputs, bool damped,
                              bool holding, float sat, float& blockPeak) noexcept
{
    // No read of this piece reaches a frame the piece writes, so each step runs over the whole
    // piece before the next: the reads, the filters, the shaping, the writes and the wet signal.
    float reads[2][pieceLength], filtered[2][pieceLength], repeats[2][pieceLength];

    readPiece (controls, count, reads);
    filterPiece (reads, filtered, count, damped);
    shapePiece (controls, count, reads, filtered, repeats, holding, sat);

    bool wroteSignal = false;
    // The call stands before the || so that it is made for both channels. The other way round,
    // signal on the left would skip writing the right.
    for (int ch = 0; ch < 2; ++ch)
        wroteSignal = writeRepeats (ch, controls, count, repeats[ch], nullptr) || wroteSignal;
    noteRingWrites (count, wroteSignal);

    for (int ch = 0; ch < 2; ++ch)
    {
        float wet[pieceLength];
        for (int k = 0; k < count; ++k)
            wet[k] = controls.wetGain[(size_t) k] * filtered[ch][k];

        ceilPiece (wet, count, softCeiling);
        blockPeak = juce::jmax (blockPeak, peakOf (wet, count));

        if (auto* out = outputs[ch])
            for (int k = 0; k < count; ++k)
                out[k] += wet[k];
    }

    // Moved only after both channels are written, since writeRepeats starts from this index each
    // time it is called.
    advanceWriteIndex (count);
}

bool EchoEngine::writeRepeats (int channel, const PieceControls& controls, int count, const float* repeats,
                               const float* pieceInputs) noexcept
{
    bool wroteSignal = false;

    // The frames of a piece lie in one or two runs of the ring, each worked as a plain array.
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    auto* ring = delayRing.getWritePointer (channel);
    auto* send = sendRing.getWritePointer (channel);

    for (int k = 0, write = writeIndex; k < count;)
    {
        const auto run = juce::jmin (count - k, ringLen - write);
        auto* frames = ring + write;
        // The two sources are indexed differently: direct inputs by their place in the piece,
        // sends by their place in the ring.
        const auto* in = pieceInputs != nullptr ? pieceInputs + k : send + write;

        for (int j = 0; j < run; ++j)
            frames[j] = zeroIfInaudible (limitSignalLanes (controls.inputGain[(size_t) (k + j)] * in[j] + repeats[k + j], 1.5f));

        wroteSignal = wroteSignal || anyNonZero (frames, run);

        // Only a consumed send is cleared. With direct inputs the send ring was not read, so it is
        // left alone.
        if (pieceInputs == nullptr)
            std::fill (send + write, send + write + run, 0.0f);

        k += run;
        write += run;
        write = write >= ringLen ? 0 : write;
    }

    return wroteSignal;
}

void EchoEngine::advanceWriteIndex (int count) noexcept
{
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    writeIndex += count;
    // A loop instead of one subtraction, because a resting block moves its full length at once and
    // may be longer than the ring.
    while (writeIndex >= ringLen)
        writeIndex -= ringLen;
}

void EchoEngine::processInto (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                              int numSamples, float inputGain)
{
    const auto n = juce::jmax (0, juce::jmin (numSamples, destination.getNumSamples()));
    if (! enabled.load() || ! (inputGain > 0.0f) || ! isPrepared())
    {
        // The caller's buffer is overwritten by this method, so leaving early has to clear it, or
        // old samples would be heard.
        destination.clear (0, n);
        return;
    }

    followRequestedFilters();
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    const bool holding = followHoldAndFeedback (rate);
    const auto holdWetGain = holding ? 0.85f : 1.0f;
    // On this path mix and output are read once per block and applied without their ramps.
    const auto wetGain = ParameterWord::clamped (0.0f, 1.0f, mix.load());
    const auto outGain = ParameterWord::clamped (0.0f, 1.0f, output.load());
    const auto motion = readTapeMotion (rate);
    startTapeMotion (motion);
    const auto sat = ParameterWord::clamped (0.0f, 4.0f, saturation.load());
    // The set delay is used directly, with neither glide nor sample and hold; only the tape's
    // movement varies it.
    const auto delay = (double) delayInSamples (ParameterWord::clamped (1.0f, 2000.0f, delayMs.load()), rate, ringLen);

    const auto sourceChannels = source.getNumChannels();
    const MicPiece piece {
        { sourceChannels > 0 ? source.getReadPointer (0) : nullptr,
          sourceChannels > 1 ? source.getReadPointer (1) : (sourceChannels > 0 ? source.getReadPointer (0) : nullptr) },
        { destination.getNumChannels() > 0 ? destination.getWritePointer (0) : nullptr,
          destination.getNumChannels() > 1 ? destination.getWritePointer (1) : nullptr },
        source.getNumSamples(), inputGain, wetGain * holdWetGain, outGain, sat, holding
    };

    // Damping is not part of this path, hence false. The sends are not asked about either, as they
    // are not read here, but the source has to be silent over the part that will be used.
    resting = restsWhenSilent && holdsNothing (false)
              && channelsAreSilent (piece.inputs, juce::jlimit (0, n, piece.sourceSamples));

    if (resting)
    {
        advanceMicAtRest (n, motion);
        for (auto* out : piece.outputs)
            if (out != nullptr)
                std::fill (out, out + n, 0.0f);
        return;
    }

    for (int start = 0; start < n; start += pieceLength)
    {
        const auto count = juce::jmin (pieceLength, n - start);
        PieceControls controls;
        fillMicControls (controls, count, motion, rate, ringLen, delay);

        if (controls.readsOwnWrites)
            renderMicSampleBySample (controls, piece, start, count);
        else
            renderMicPiece (controls, piece, start, count);
    }
}

void EchoEngine::advanceMicAtRest (int numSamples, const TapeMotion& motion) noexcept
{
    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const auto count = juce::jmin (pieceLength, numSamples - start);
        advanceTapePhases (count, motion);
        // Only these two ramps move, matching the full path here, which does not use the mix and
        // output ramps or the delay glide.
        feedbackRamp.skip (count);
        holdGainRamp.skip (count);
    }

    advanceWriteIndex (numSamples);
}

void EchoEngine::fillMicControls (PieceControls& controls, int count, const TapeMotion& motion, double rate, int ringLen,
                                  double delay) noexcept
{
    // A delay in samples is a whole number well inside a float's exact range.
    float modulationMs[pieceLength], delays[pieceLength];
    fillModulation (modulationMs, count, motion);
    std::fill (delays, delays + count, (float) delay);
    fillReadPositions (controls, count, delays, modulationMs, rate, ringLen);
    fillRampGains (controls, count);
}

forcedinline float EchoEngine::MicPiece::inputAt (int channel, int sample) const noexcept
{
    const auto* in = inputs[channel];
    // Past the end of the source the input reads as zero, so a short source still lets the echo
    // ring on through the rest of the block.
    return (in != nullptr && sample < sourceSamples) ? limitSignal (inputGain * in[sample], 1.0f) : 0.0f;
}

void EchoEngine::renderMicSampleBySample (const PieceControls& controls, const MicPiece& piece, int start, int count) noexcept
{
    const auto ringLen = ringLength.load (std::memory_order_relaxed);
    float* rings[] = { delayRing.getWritePointer (0), delayRing.getWritePointer (1) };
    bool wroteSignal = false;

    for (int j = 0; j < count; ++j)
    {
        const auto k = (size_t) j;
        const auto i = start + j;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto read = readRing (ch, controls.index[k], controls.next[k], controls.fraction[k]);
            auto filtered = tapeHighPass.process (ch, tapeLowPass.process (ch, read));
            if (piece.holding)
                filtered = read + 0.25f * (filtered - read);

            // The same small-signal gain as the main loop: dividing by the clipped drive instead
            // would lift the loop gain above the set feedback and the repeats would never die.
            const auto repeat = shapeRepeat (filtered, controls.feedback[k], controls.inputGain[k], piece.holding, piece.sat);
            rings[ch][writeIndex] = zeroIfInaudible (limitSignal (controls.inputGain[k] * piece.inputAt (ch, i) + repeat, 1.5f));
            wroteSignal = wroteSignal || rings[ch][writeIndex] != 0.0f;

            if (piece.outputs[ch] != nullptr)
                piece.outputs[ch][i] = tanhCeiling (piece.wetGain * filtered * piece.outGain);
        }

        writeIndex = nextIndex (writeIndex, ringLen);
    }

    // The damping section did not run, so its state is not touched.
    settleTapeFilters (false);
    noteRingWrites (count, wroteSignal);
}

void EchoEngine::renderMicPiece (const PieceControls& controls, const MicPiece& piece, int start, int count) noexcept
{
    // As renderPiece: no read of this piece reaches a frame it writes, so each step runs over
    // the whole piece before the next.
    float reads[2][pieceLength], filtered[2][pieceLength], repeats[2][pieceLength];

    readPiece (controls, count, reads);
    filterPiece (reads, filtered, count, false);
    shapePiece (controls, count, reads, filtered, repeats, piece.holding, piece.sat);

    bool wroteSignal = false;

    for (int ch = 0; ch < 2; ++ch)
    {
        float inputs[pieceLength];
        // Fetched as a plain array that is already limited and padded with zeros, so writeRepeats
        // needs no test per frame.
        piece.inputsAt (ch, start, count, inputs);
        wroteSignal = writeRepeats (ch, controls, count, repeats[ch], inputs) || wroteSignal;

        if (auto* out = piece.outputs[ch])
        {
            out += start;
            for (int k = 0; k < count; ++k)
                out[k] = piece.wetGain * filtered[ch][k] * piece.outGain;

            // The ceiling runs on the destination itself, after both gains, as in the version that
            // goes frame by frame.
            ceilPiece (out, count, tanhCeiling);
        }
    }

    noteRingWrites (count, wroteSignal);
    advanceWriteIndex (count);
}

void EchoEngine::MicPiece::inputsAt (int channel, int start, int count, float* values) const noexcept
{
    const auto* in = inputs[channel];
    // A source of 100 samples with a piece of 32 starting at 96 gives 4 samples and 28 zeros. Once
    // the start is past the end the difference is negative and is limited to 0.
    const auto available = in != nullptr ? juce::jlimit (0, count, sourceSamples - start) : 0;

    for (int k = 0; k < available; ++k)
        values[k] = limitSignalLanes (inputGain * in[start + k], 1.0f);

    std::fill (values + available, values + count, 0.0f);
}

float EchoEngine::softClip (float x) noexcept
{
    // The cut-offs also catch infinities, for which the formula would divide infinity by infinity.
    // A NaN passes through.
    if (x > 4.0f)  return 1.0f;
    if (x < -4.0f) return -1.0f;
    const auto x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}
