// Any bytes as a file loaded on a deck (the first byte picks the extension): the deck opens it as
// it opens every file, with its thumbnail, and either refuses it or plays it through its
// read-ahead, jumping about in it as a performer would (the last bytes say where); everything it
// plays is a finite sample, and no read-ahead stays stuck.
#include "FuzzAudioFile.h"
#include "engine/AudioFilePlayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace
{
    constexpr int block = 512;
    constexpr int jumps = 4;
    constexpr int blocksPerJump = 3;

    // A read-ahead that has decoded nothing by then is stuck: a hang. Just short of libFuzzer's
    // own time-out, so that what the deck was doing is told.
    constexpr int readAheadWaitMs = 8000;

    void waitForReadAhead (AudioFilePlayer& player)
    {
        const auto& readAhead = *player.readAhead;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) readAheadWaitMs;

        for (;;)
        {
            const auto rest = readAhead.getTotalLength() - readAhead.getNextReadPosition();

            if (readAhead.framesReady() >= juce::jmin ((juce::int64) block + 16, rest))
                return;

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                std::fprintf (stderr, "read-ahead stuck: %d frames ready at %lld of %lld, %d starved blocks\n",
                              readAhead.framesReady(), (long long) readAhead.getNextReadPosition(),
                              (long long) readAhead.getTotalLength(), player.starvedBlocks.load());
                __builtin_trap();
            }

            juce::Thread::sleep (1);
        }
    }

    /** One deck for every input, taken down before the framework's own objects at exit: the
        timer a start creates makes the framework's list of what it deletes at shutdown, so the
        clean-up registered after that start runs before the list goes. */
    AudioFilePlayer& makeDeck()
    {
        static juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
        static AudioFilePlayer* deck = new AudioFilePlayer();
        deck->prepare (block, 48000.0);
        deck->startPlayback();

        std::atexit ([]
        {
            delete std::exchange (deck, nullptr);
            delete std::exchange (framework, nullptr);
        });

        return *deck;
    }

    void renderAndCheck (AudioFilePlayer& player)
    {
        juce::AudioBuffer<float> out (2, block);
        player.renderBlock (juce::AudioSourceChannelInfo (&out, 0, block));

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block; ++i)
                if (! std::isfinite (out.getSample (channel, i)))
                    __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static AudioFilePlayer& player = makeDeck();

    const auto file = FuzzAudioFile::write (data, size, "deck");

    if (file == juce::File())
        return 0;

    if (player.loadFile (file.getFullPathName()))
    {
        const auto length = player.getLengthInSeconds();

        if (! std::isfinite (length) || length < 0.0)
            __builtin_trap();

        player.startPlayback();

        for (int jump = 0; jump < jumps; ++jump)
        {
            // Held, the deck jumps at once, as it does when a spin-back restarts it.
            player.hold = true;
            player.setPosition (length * data[(size - 1 - (size_t) jump) % size] / 255.0);
            player.hold = false;

            for (int i = 0; i < blocksPerJump; ++i)
            {
                waitForReadAhead (player);
                renderAndCheck (player);
            }
        }
    }

    // The file goes before the input ends, and with it the count of its length on a thread of
    // its own: the leak check after an input takes the count's reader, held only by that
    // thread while it runs, for a leak.
    player.unloadFile();

    // What the loads and the transport posted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    file.deleteFile();
    return 0;
}
