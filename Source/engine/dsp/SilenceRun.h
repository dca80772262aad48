#pragma once

#include <cstdint>
#include <cstring>

/** How many exactly silent frames a processor has taken in a row, newest last.

    A processor whose state is a ring or a filter fed only by its input knows that state is all
    zeros once this run is at least as long as the state reaches back; it can then skip a silent
    block without looking at the state itself. Only the incoming block is ever looked at, from its
    end backwards, so a block of signal costs a compare or two. */
class SilenceRun
{
public:
    /** Takes a block of numChannels channels (null channels count as silent) and returns whether
        the whole block was silent. A negative zero counts as silence: it sounds as one. */
    bool add (const float* const* channels, int numChannels, int numSamples) noexcept
    {
        auto silentTail = numSamples;

        for (int ch = 0; ch < numChannels; ++ch)
            if (channels[ch] != nullptr)
                silentTail = trailingSilence (channels[ch], silentTail, numSamples);

        if (silentTail == numSamples)
            length = length + numSamples < saturation ? length + numSamples : saturation;
        else
            length = silentTail;

        return silentTail == numSamples;
    }

    /** Whether every sample of the block is a zero, of either sign; null channels count as silent. */
    static bool isSilent (const float* const* channels, int numChannels, int numSamples) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            if (channels[ch] != nullptr && trailingSilence (channels[ch], numSamples, numSamples) < numSamples)
                return false;

        return true;
    }

    /** The state is known silent without any input, e.g. after it was cleared. */
    void markSilentFor (std::int64_t frames) noexcept  { length = frames < saturation ? frames : saturation; }
    void markSignal() noexcept                          { length = 0; }

    /** Whether at least `frames` silent frames were taken in a row. */
    bool covers (std::int64_t frames) const noexcept    { return length >= frames; }

    std::int64_t frames() const noexcept                { return length; }

private:
    /** The number of zeros at the end of samples[0, numSamples), looking no further back than `atMost`. */
    static int trailingSilence (const float* samples, int atMost, int numSamples) noexcept
    {
        constexpr int chunk = 16;
        auto count = 0;

        // Whole chunks first, in a loop the compiler can widen: shifted left by one, a zero of
        // either sign has no bits left, while any other value, a NaN too, keeps some.
        while (count + chunk <= atMost)
        {
            const auto* first = samples + numSamples - count - chunk;
            std::uint32_t bits = 0;

            for (int i = 0; i < chunk; ++i)
            {
                std::uint32_t word;
                std::memcpy (&word, first + i, sizeof (word));
                bits |= word << 1;
            }

            if (bits != 0)
                break;

            count += chunk;
        }

        while (count < atMost && samples[numSamples - 1 - count] == 0.0f)
            ++count;

        return count;
    }

    static constexpr std::int64_t saturation = std::int64_t (1) << 60;
    std::int64_t length = 0;
};
