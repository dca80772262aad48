/*
 * Works out a tempo and a key from the opening of an audio file. Samples pass through
 * `readMonoWindow` into one mono vector, which both measurements read. The tempo path shrinks it
 * to block energies, keeps only the rises, and looks for the lag at which those rises best line up
 * with themselves. The key path measures twelve pitch strengths and matches them against 24
 * rotated profiles. `detectTrackBpm` runs the whole tempo path from a file path.
 */
#include "playlist/TrackAnalysis.h"
#include "platform/audioformats/AudioFormats.h"

#include <array>
#include <cmath>

namespace
{
    constexpr std::array<float, 12> referenceFrequencies { 261.63f, 277.18f, 293.66f, 311.13f, 329.63f, 349.23f,
                                                           369.99f, 392.00f, 415.30f, 440.00f, 466.16f, 493.88f };

    // Weights by semitones above the root: entry 0 is the root itself, entry 4 the major third.
    constexpr std::array<float, 12> majorProfile { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                   2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };

    // Same layout; the heavy third sits at entry 3 here, which is what separates minor from major
    // on the same root.
    constexpr std::array<float, 12> minorProfile { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                                   2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };

    constexpr std::array<const char*, 12> pitchNames { "C", "C#", "D", "Eb", "E", "F",
                                                       "F#", "G", "Ab", "A", "Bb", "B" };

    constexpr int chunkSamples = 65536;

    // Mean square per block. A tail shorter than one block is dropped, so under 512 samples the
    // result is empty.
    std::vector<double> blockEnergies (const std::vector<float>& mono)
    {
        const auto blocks = mono.size() / (size_t) TrackAnalysis::blockSize;
        std::vector<double> energy (blocks, 0.0);

        for (size_t b = 0; b < blocks; ++b)
        {
            double sum = 0.0;
            const auto* x = mono.data() + b * (size_t) TrackAnalysis::blockSize;

            for (int i = 0; i < TrackAnalysis::blockSize; ++i)
                sum += (double) x[i] * (double) x[i];

            energy[b] = sum / TrackAnalysis::blockSize;
        }

        return energy;
    }

    std::vector<double> onsetCurve (const std::vector<double>& energy)
    {
        std::vector<double> onset (energy.size(), 0.0);

        // Only rises count: energies 0.1, 0.5, 0.2 give 0, 0.4, 0. The first block has no
        // predecessor and stays 0.
        for (size_t j = 1; j < energy.size(); ++j)
            onset[j] = juce::jmax (0.0, energy[j] - energy[j - 1]);

        return onset;
    }

    // A mean rather than a sum, since longer lags have fewer pairs. The lag must be below the
    // block count; `tempoOfMono` caps it at half.
    double lagScore (const std::vector<double>& onset, int lag)
    {
        const auto blocks = (int) onset.size();
        double sum = 0.0;

        for (int t = 0; t < blocks - lag; ++t)
            sum += onset[(size_t) t] * onset[(size_t) (t + lag)];

        return sum / (double) (blocks - lag);
    }

    // Needs a positive, finite tempo, or a loop would not end. Halving stops above 85 and doubling
    // below 140, so neither loop undoes the other.
    double foldTempo (double bpm)
    {
        while (bpm > 170.0)
            bpm *= 0.5;

        while (bpm < 70.0)
            bpm *= 2.0;

        return bpm;
    }

    // Goertzel recurrence: the power at one frequency from two running values, without a full
    // transform.
    double goertzelPower (const float* samples, juce::int64 count, double frequency, double sampleRate)
    {
        const auto c = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequency / sampleRate);
        double s1 = 0.0, s2 = 0.0;

        for (juce::int64 i = 0; i < count; ++i)
        {
            const auto s = (double) samples[i] + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }

        // Rounding can push a power near zero slightly negative, hence the absolute value.
        return std::abs (s1 * s1 + s2 * s2 - c * s1 * s2);
    }

    std::array<double, 12> chromaOf (const float* samples, juce::int64 count, double sampleRate)
    {
        std::array<double, 12> chroma {};

        for (size_t p = 0; p < 12; ++p)
        {
            for (const auto octave : { 0.5, 1.0, 2.0 })
            {
                const auto frequency = (double) referenceFrequencies[p] * octave;

                // Keeps clear of half the sample rate, where a tone would alias: at 1000 Hz, A
                // counts 220 and 440 but skips 880.
                if (frequency < 20.0 || frequency > 0.45 * sampleRate)
                    continue;

                chroma[p] += goertzelPower (samples, count, frequency, sampleRate);
            }
        }

        const auto largest = *std::max_element (chroma.begin(), chroma.end());

        // Silence stays all zeros instead of dividing by zero.
        if (largest > 0.0)
            for (auto& value : chroma)
                value /= largest;

        return chroma;
    }

    double profileScore (const std::array<double, 12>& chroma, const std::array<float, 12>& profile, size_t root)
    {
        double score = 0.0;

        // Rotates the chroma so the root meets entry 0: with root 9 (A), entry 3 weighs pitch 0
        // (C).
        for (size_t i = 0; i < 12; ++i)
            score += chroma[(root + i) % 12] * (double) profile[i];

        return score;
    }
}

namespace TrackAnalysis
{
    bool hasPlausibleFormat (const juce::AudioFormatReader& reader)
    {
        return std::isfinite (reader.sampleRate)
            && reader.sampleRate >= lowestSampleRate
            && reader.sampleRate <= highestSampleRate
            && reader.numChannels > 0
            && reader.lengthInSamples >= 0;
    }

    juce::int64 windowLength (const juce::AudioFormatReader& reader)
    {
        if (! hasPlausibleFormat (reader))
            return 0;

        // 1,323,000 samples at 44.1 kHz; the rate limit caps it at 11,520,000.
        return juce::jmin (reader.lengthInSamples, (juce::int64) (reader.sampleRate * windowSeconds));
    }

    std::vector<float> readMonoWindow (juce::AudioFormatReader& reader)
    {
        const auto window = windowLength (reader);
        const auto channels = (int) juce::jmin (reader.numChannels, 2u);
        std::vector<float> mono;
        mono.reserve ((size_t) window);

        juce::AudioBuffer<float> chunk (channels, chunkSamples);
        const auto gain = 1.0f / (float) channels;

        for (juce::int64 start = 0; start < window; start += chunkSamples)
        {
            // Always false on a thread that JUCE did not start, so such a caller reads the whole
            // window.
            if (juce::Thread::currentThreadShouldExit())
                break;

            const auto count = (int) juce::jmin ((juce::int64) chunkSamples, window - start);
            chunk.clear();
            reader.read (&chunk, 0, count, start, true, channels > 1);

            for (int i = 0; i < count; ++i)
            {
                float sum = 0.0f;

                for (int ch = 0; ch < channels; ++ch)
                    sum += chunk.getSample (ch, i) * gain;

                // One NaN or infinity would spread through every later sum, so it becomes silence.
                mono.push_back (std::isfinite (sum) ? sum : 0.0f);
            }
        }

        return mono;
    }

    double tempoOfMono (const std::vector<float>& mono, double sampleRate, LagRange range)
    {
        const auto onset = onsetCurve (blockEnergies (mono));
        const auto blocks = (int) onset.size();

        if (range == LagRange::strict && blocks < 8)
            return 0.0;

        // About 5168 at 44.1 kHz, which makes the lags run from 28 to 86 blocks.
        const auto blocksPerMinute = (double) ((float) sampleRate / (float) blockSize * 60.0f);
        auto shortestLag = (int) (blocksPerMinute / 180.0);

        if (shortestLag < 2)
            shortestLag = 1;

        // 1024 samples are two blocks, so a lag never exceeds half the curve and `lagScore` always
        // has pairs to average.
        const auto longestLag = juce::jmin ((int) (blocksPerMinute / 60.0), (int) (mono.size() / 1024));

        if (range == LagRange::strict && shortestLag >= longestLag)
            return 0.0;

        auto bestLag = shortestLag;
        double bestScore = 0.0;

        for (int lag = shortestLag; lag <= longestLag; ++lag)
        {
            const auto score = lagScore (onset, lag);

            // Ties keep the shorter lag. Silence scores 0 throughout, so the shortest lag stands.
            if (score > bestScore)
            {
                bestScore = score;
                bestLag = lag;
            }
        }

        // At 44.1 kHz a lag of 43 gives about 120.2 BPM; 28 gives 184.6, folded to 92.3.
        return foldTempo (blocksPerMinute / bestLag);
    }

    int keyOfMono (const std::vector<float>& mono, double sampleRate)
    {
        const auto count = juce::jmin ((juce::int64) (sampleRate * keySeconds), (juce::int64) mono.size());
        const auto chroma = chromaOf (mono.data(), count, sampleRate);

        // Below any possible score, so silence settles on the first candidate, C major; later
        // equal scores do not replace it.
        double bestScore = -1.0;
        int bestKey = 0;

        for (size_t root = 0; root < 12; ++root)
        {
            if (const auto major = profileScore (chroma, majorProfile, root); major > bestScore)
            {
                bestScore = major;
                bestKey = (int) root;
            }

            if (const auto minor = profileScore (chroma, minorProfile, root); minor > bestScore)
            {
                bestScore = minor;
                bestKey = (int) root + 12;
            }
        }

        return bestKey;
    }

    juce::String keyName (int keyIndex)
    {
        if (keyIndex < 0 || keyIndex > 23)
            return "--";

        // 21 gives pitch 9 and the minor suffix: "Am".
        return juce::String (pitchNames[(size_t) (keyIndex % 12)]) + (keyIndex >= 12 ? "m" : "");
    }

    juce::String bpmText (double bpm)
    {
        return juce::String ((juce::int64) std::round (bpm));
    }

    bool isUsableTempo (double bpm)
    {
        return std::isfinite (bpm) && bpm > 0.0 && bpm <= 999.0;
    }
}

double detectTrackBpm (const juce::String& path, juce::AudioFormatManager& formatManager)
{
    // `juce::File` expects an absolute path, so anything else is turned away before one is built.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return 0.0;

    const auto reader = AudioFormats::openFile (formatManager, juce::File (path)).reader;

    // The null test must come first, as the others dereference the reader.
    if (reader == nullptr || ! TrackAnalysis::hasPlausibleFormat (*reader)
        || reader->lengthInSamples < TrackAnalysis::shortestReadableLength)
        return 0.0;

    return TrackAnalysis::tempoOfMono (TrackAnalysis::readMonoWindow (*reader), reader->sampleRate,
                                       TrackAnalysis::LagRange::strict);
}
