#include "engine/SamplePadEngine.h"

#include "platform/audioformats/AudioFormats.h"

#include <climits>
#include <cmath>

namespace
{
    constexpr int maxWaitChecks = 500;

    /** Files that state no sample rate are measured as if they ran at a common one, and a header
        claiming an absurd rate cannot buy an unbounded length. */
    double samplesAllowedFor (double fileSampleRate)
    {
        const auto rate = fileSampleRate > 0.0 ? std::min (fileSampleRate, 384000.0) : 48000.0;
        return std::min (SamplePadEngine::maxSampleSeconds * rate, (double) INT_MAX);
    }

    /** The whole length is allocated before a sample is read, so it must fit the memory bound.
        The readers already hold it to what the file's bytes can hold. */
    bool fitsInMemory (const juce::AudioFormatReader& reader)
    {
        const auto bytesToDecode = (double) reader.lengthInSamples * reader.numChannels * sizeof (float);
        return bytesToDecode <= (double) SamplePadEngine::maxSampleBytes;
    }
}

SamplePadEngine::SamplePadEngine()
{
    AudioFormats::registerAll (formatManager);
}

//==================================================================================================
bool SamplePadEngine::loadPadSample (int padIndex, const juce::String& filePath)
{
    if (! isPadIndex (padIndex))
        return false;

    // Decoded before the pad is touched: a file that fails to read leaves the pad as it was, and
    // the pad falls silent only for the moment of the hand-over.
    auto decoded = decodePadSample (formatManager, filePath);
    return decoded.has_value() && installPadSample (padIndex, std::move (*decoded), juce::File (filePath));
}

std::optional<juce::AudioBuffer<float>> SamplePadEngine::decodePadSample (juce::AudioFormatManager& formats,
                                                                          const juce::String& filePath,
                                                                          const std::function<bool()>& shouldStop)
{
    if (! juce::File::isAbsolutePath (filePath))
        return {};

    const juce::File file (filePath);
    const auto reader = AudioFormats::openFile (formats, file).reader;

    // A pad holds the whole sample, so it waits for the true length of a file whose header
    // states none or too little (a FLAC written to a pipe), or that was cut short.
    if (reader != nullptr)
    {
        constexpr int waitStepMs = 50;

        while (! AudioFormats::waitForFinalLength (*reader, waitStepMs))
            if (shouldStop && shouldStop())
                return {};

        AudioFormats::settleLength (*reader);
    }

    if (reader == nullptr
        || (double) reader->lengthInSamples > samplesAllowedFor (reader->sampleRate)
        || ! fitsInMemory (*reader))
        return {};

    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> decoded ((int) reader->numChannels, length);

    // In chunks, so that a load nobody waits for any more stops early.
    constexpr int chunk = 1 << 16;

    for (int start = 0; start < length; start += chunk)
    {
        if (shouldStop && shouldStop())
            return {};

        const auto count = std::min (chunk, length - start);

        if (! reader->read (&decoded, start, count, start, true, true))
            return {};
    }

    return decoded;
}

bool SamplePadEngine::installPadSample (int padIndex, juce::AudioBuffer<float>&& decoded, const juce::File& file)
{
    if (! isPadIndex (padIndex))
        return false;

    auto& pad = slots[(size_t) padIndex];
    const bool hadSample = pad.loaded;
    pad.playing = false;
    pad.loaded = false;

    if (! waitUntilLeftByAudioThread (pad))
    {
        // The audio thread may still be reading the old buffer, so it must stay as it is.
        if (hadSample)
            pad.loaded = true;
        return false;
    }

    pad.sample = std::move (decoded);
    pad.name = file.getFileNameWithoutExtension();
    pad.path = file.getFullPathName();
    pad.restartRequested = false;
    pad.playing = false;
    pad.position = 0;
    pad.loaded = true;
    return true;
}

bool SamplePadEngine::waitUntilLeftByAudioThread (const SamplePad& pad)
{
    for (int check = 0; check < maxWaitChecks && pad.inUse; ++check)
        juce::Thread::sleep (1);

    return ! pad.inUse;
}

void SamplePadEngine::clearPad (int padIndex)
{
    if (! isPadIndex (padIndex))
        return;

    auto& pad = slots[(size_t) padIndex];
    pad.restartRequested = false;
    pad.playing = false;
    pad.loaded = false;
    pad.position = 0;
    pad.name = "---";
    pad.path = {};
}

void SamplePadEngine::triggerPad (int padIndex)
{
    if (! isPadIndex (padIndex))
        return;

    auto& pad = slots[(size_t) padIndex];

    if (! pad.loaded)
        return;

    pad.position = 0;
    pad.restartRequested = true;
    pad.playing = true;
}

void SamplePadEngine::setPadLoop (int padIndex, bool shouldLoop)
{
    if (isPadIndex (padIndex))
        slots[(size_t) padIndex].loop = shouldLoop;
}

void SamplePadEngine::setPadRate (int padIndex, float newRate)
{
    if (isPadIndex (padIndex) && ! std::isnan (newRate))
        slots[(size_t) padIndex].rate = juce::jlimit (0.25f, 4.0f, newRate);
}

void SamplePadEngine::setPadVolume (int padIndex, float newVolume)
{
    if (isPadIndex (padIndex) && ! std::isnan (newVolume))
        slots[(size_t) padIndex].volume = juce::jlimit (0.0f, 1.0f, newVolume);
}

//==================================================================================================
void SamplePadEngine::renderPads (const juce::dsp::AudioBlock<float>& block)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto masterGain = masterVolume.load();

    for (auto& pad : slots)
    {
        if (! pad.loaded || ! pad.playing)
            continue;

        // The pad is looked at again only after `inUse` is raised: a whole load may have run since
        // the first look, and its new sample must not sound before it is triggered. All three
        // words are sequentially consistent, so either the loader sees `inUse` raised and waits,
        // or this second look sees the `playing` and `loaded` the loader wrote.
        pad.inUse.store (true, std::memory_order_seq_cst);

        if (pad.loaded.load (std::memory_order_seq_cst) && pad.playing.load (std::memory_order_seq_cst))
            renderPad (pad, block, masterGain);

        pad.inUse.store (false, std::memory_order_seq_cst);
    }
}

void SamplePadEngine::renderPad (SamplePad& pad, const juce::dsp::AudioBlock<float>& block, float masterGain)
{
    const auto& sample = pad.sample;
    const auto length = sample.getNumSamples();

    if (length == 0)
        return;

    int i = pad.restartRequested.exchange (false) ? 0 : std::max (0, pad.position.load());
    const auto rate = (double) pad.rate.load();
    const auto gain = pad.volume.load() * masterGain;
    const auto looping = pad.loop.load();
    const auto sampleChannels = (size_t) sample.getNumChannels();

    // The pad bus's two channels are looked up once, not for every frame.
    constexpr size_t maxChannels = 2;
    const auto numChannels = block.getNumChannels();
    const float* sources[maxChannels] {};
    float* destinations[maxChannels] {};

    for (size_t c = 0; c < std::min (numChannels, maxChannels); ++c)
    {
        sources[c] = sample.getReadPointer ((int) (c < sampleChannels ? c : 0));
        destinations[c] = block.getChannelPointer (c);
    }

    if (rate == 1.0 && numChannels <= maxChannels)
    {
        renderAtOwnRate (pad, sources, destinations, numChannels, block.getNumSamples(), i, gain, looping);
        return;
    }

    for (size_t t = 0; t < block.getNumSamples(); ++t)
    {
        if (i >= length)
        {
            if (! looping)
            {
                stopAtEnd (pad);
                break;
            }

            i = 0;
        }

        // The read position is rate times the play counter, in double precision: a float one
        // steps audibly once the counter passes a few minutes.
        const auto readPosition = rate * (double) i;
        const auto whole = (juce::int64) readPosition;
        // The counter stays below the length, so at rates up to 1 the remainders are compares.
        const auto a = (whole >= 0 && whole < length) ? (int) whole : (int) (whole % length);
        const auto b = a + 1 == length ? 0 : a + 1;
        const auto fraction = (float) (readPosition - (double) whole);

        for (size_t c = 0; c < numChannels; ++c)
        {
            const auto* source = c < maxChannels ? sources[c] : sample.getReadPointer ((int) (c < sampleChannels ? c : 0));
            auto* destination = c < maxChannels ? destinations[c] : block.getChannelPointer (c);
            destination[t] += (source[a] + (source[b] - source[a]) * fraction) * gain;
        }

        ++i;
    }

    pad.position = i;
}

void SamplePadEngine::renderAtOwnRate (SamplePad& pad, const float* const* sources, float* const* destinations,
                                       size_t numChannels, size_t numSamples, int i, float gain, bool looping)
{
    // At rate 1 every read falls on a frame, with a fraction of 0, so the frames of a run that
    // does not wrap are read in a row and the loop vectorises. The arithmetic is the
    // interpolating one, fraction included, so the values are the same.
    const auto length = pad.sample.getNumSamples();
    constexpr auto fraction = 0.0f;

    for (size_t t = 0; t < numSamples;)
    {
        if (i >= length)
        {
            if (! looping)
            {
                stopAtEnd (pad);
                break;
            }

            i = 0;
        }

        const auto run = (int) std::min (numSamples - t, (size_t) (length - i));
        const auto endsTheSample = i + run == length;
        const auto inRow = endsTheSample ? run - 1 : run;   // the sample's last frame reads frame 0 next

        for (size_t c = 0; c < numChannels; ++c)
        {
            const auto* source = sources[c] + i;
            auto* destination = destinations[c] + t;

            for (int k = 0; k < inRow; ++k)
                destination[k] += (source[k] + (source[k + 1] - source[k]) * fraction) * gain;

            if (endsTheSample)
                destination[inRow] += (source[inRow] + (sources[c][0] - source[inRow]) * fraction) * gain;
        }

        i += run;
        t += (size_t) run;
    }

    pad.position = i;
}

void SamplePadEngine::stopAtEnd (SamplePad& pad)
{
    pad.playing = false;

    // A trigger that came while this block ran has to survive the stop above.
    if (pad.restartRequested && pad.loaded)
        pad.playing = true;
}
