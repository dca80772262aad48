/*
 * Measures how much heap a NetAudioStream holds while it decodes an hour of audio. A LoopedAnswer
 * supplies the bytes of a ten-second MP3 through a callback, and heapBytes() is compared with a
 * reading taken just before the stream opens. The heap is read at the end of each decoded minute:
 * the first reading is the baseline, and the highest one gives the growth.
 */
#include "platform/radio/NetAudioStream.h"
#include "platform/radio/LoopedAnswer.h"
#include "support/BenchFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#if defined (__SANITIZE_ADDRESS__)
 #define ZBX_BENCH_ADDRESS_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define ZBX_BENCH_ADDRESS_SANITIZER 1
 #endif
#endif

#if ZBX_BENCH_ADDRESS_SANITIZER
// AddressSanitizer replaces malloc, so glibc's statistics would miss its blocks and its own
// counter is asked instead.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
 #include <malloc.h>
#endif

namespace
{
    size_t heapBytes()
    {
       #if ZBX_BENCH_ADDRESS_SANITIZER
        return __sanitizer_get_current_allocated_bytes();
       #else
        const auto info = mallinfo2();
        // Large blocks are mapped outside the arena and counted in hblkhd, so the bytes in use
        // need both fields.
        return info.uordblks + info.hblkhd;
       #endif
    }

    /** Ten seconds of the tone, held in memory to be served again and again. */
    juce::MemoryBlock toneMp3()
    {
        static const auto bytes = []
        {
            juce::MemoryBlock data;
            BenchFixtures::toneMp3 (10).loadFileAsData (data);
            return data;
        }();

        return bytes;
    }
}

// The heap of one radio stream over an hour of a steady station, decoded as fast as it goes:
// what it holds after the first minute, and how much more it ever held in the hour after.
static void radioStreamHeapOverAnHour (benchmark::State& state)
{
    const auto mp3 = toneMp3();
    if (mp3.isEmpty() || ! NetAudioStream::setUp())
    {
        state.SkipWithError ("no stream to play");
        return;
    }

    for (auto _ : state)
    {
        LoopedAnswer answer (mp3, 8192);
        const auto before = heapBytes();
        // The callback holds answer by reference; answer is declared first and so is destroyed
        // after the stream.
        auto stream = NetAudioStream::openAnswer ([&] (std::uint8_t* buffer, int wanted) { return answer.read (buffer, wanted); },
                                                  {}, nullptr);
        if (stream == nullptr)
        {
            state.SkipWithError ("the stream did not open");
            return;
        }

        std::vector<float> block ((size_t) stream->getNumChannels() * 4096);
        double frames = 0.0, afterFirstMinute = 0.0, most = 0.0;

        for (int minute = 1; minute <= 60; ++minute)
        {
            // The target counts from the start, so a read that overshoots one minute shortens the
            // next: at 44,100 Hz minute 2 ends at 5,292,000 frames.
            while (frames < minute * 60.0 * stream->getSampleRate())
            {
                const auto got = stream->read (block.data(), 4096);
                if (got == NetAudioStream::readFailed)
                {
                    state.SkipWithError ("the stream ended");
                    return;
                }
                frames += got;
            }

            // Both readings become double before the subtraction, since size_t would wrap if the
            // heap had shrunk.
            const auto held = (double) heapBytes() - (double) before;
            if (minute == 1)
                afterFirstMinute = most = held;
            most = std::max (most, held);
        }

        state.counters["held_after_1_min_KiB"] = afterFirstMinute / 1024.0;
        state.counters["grown_by_60_min_KiB"] = (most - afterFirstMinute) / 1024.0;
    }
}
BENCHMARK (radioStreamHeapOverAnHour)->Unit (benchmark::kSecond)->Iterations (1);
