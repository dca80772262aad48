#pragma once

#include "engine/DeckReadAheadWait.h"
#include "panels/PanelTestSupport.h"
#include "playlist/PlaylistPanelFixture.h"

#include <vector>

/** A playlist panel over two prepared decks that the test plays itself: tick() renders 100 ms on
    every playing deck and runs the panel's timer step once (its own timer is stopped). */
class PlaylistDeckFixture : public PlaylistPanelFixture
{
protected:
    void SetUp() override
    {
        PlaylistPanelFixture::SetUp();
        panel->stopTimer();
        deck1.prepare (blockSize, rate);
        deck2.prepare (blockSize, rate);
    }

    AudioFilePlayer& deck (int index) { return index == 0 ? deck1 : deck2; }

    /** Loads the file at once and plays it from the given time. */
    void play (AudioFilePlayer& player, const juce::File& file, double from)
    {
        ASSERT_TRUE (player.loadFile (file.getFullPathName()));
        player.setPosition (from);
        player.startPlayback();
        ASSERT_TRUE (player.isPlaying());
    }

    void render (double seconds)
    {
        juce::AudioBuffer<float> scratch (2, blockSize);
        const auto blocks = juce::roundToInt (seconds * rate / blockSize);

        // The decks' read-ahead refills in the background, as it would between device blocks.
        for (int i = 0; i < blocks; ++i)
            for (auto* player : { &deck1, &deck2 })
            {
                waitForReadAhead (*player, blockSize);
                player->renderBlock (juce::AudioSourceChannelInfo (&scratch, 0, blockSize));
            }
    }

    /** 100 ms of the decks, the players' own timers (a seek or rewind lands on them once the
        render has played its fade, however late a busy machine runs them), one step of the
        panel's timer. */
    void tick()
    {
        render (0.1);
        drainMessages();
        pumpUntil ([this] { return ! jumpPending (deck1) && ! jumpPending (deck2); });
        panel->timerCallback();
    }

    static bool jumpPending (const AudioFilePlayer& player) { return player.seekPending || player.rewindPending; }

    /** Fades the deck out, rendering until the fade has ended. */
    void stopNow (AudioFilePlayer& player)
    {
        player.stopWithFade();
        for (int i = 0; i < 20 && player.isPlaying(); ++i)
            render (0.02);
        pumpFor (3);
    }

    /** Ticks until the condition holds; false after the given number of ticks. */
    bool tickUntil (const std::function<bool()>& condition, int maxTicks = 80)
    {
        for (int i = 0; i < maxTicks; ++i)
        {
            if (condition())
                return true;

            tick();
        }

        return condition();
    }

    bool waitForDeckPath (AudioFilePlayer& player, const juce::String& path)
    {
        return pumpUntil ([&] { return player.loaded && player.filePath == path; });
    }

    int trackWithTitle (const juce::String& title) const
    {
        const auto& tracks = panel->getTracks();

        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].title == title)
                return (int) i;

        return -1;
    }

    juce::Label& label (const juce::String& name)
    {
        auto* found = PanelTest::find<juce::Label> (*panel, [&] (juce::Label& l) { return l.getName() == name; });
        if (found == nullptr)
            throw std::runtime_error ("no label");
        return *found;
    }

    juce::TextButton& buttonWithParam (const juce::String& id)
    {
        auto* found = PanelTest::find<juce::TextButton> (*panel, [&] (juce::TextButton& b)
                                                         { return b.getProperties()["midiParam"].toString() == id; });
        if (found == nullptr)
            throw std::runtime_error ("no button");
        return *found;
    }

    bool play1ToggleState() { return buttonWithParam ("pl_play1").getToggleState(); }

    juce::AlertWindow* openAlert()
    {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        return dynamic_cast<juce::AlertWindow*> (modal);
    }

    static constexpr int blockSize = 490;
    static constexpr double rate = 44100.0;
};
