#pragma once

#include "app/MainComponent.h"
#include "lookandfeel/ThemePalette.h"
#include "persistence/SettingsFile.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

/** A real console for the tests of its keys, timer, shutdown, compact switch and deck loading,
    with a few real WAV files beside it. */
class ConsoleFixture : public MessageThreadTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 1024;

    void SetUp() override
    {
        SettingsFile::defaultLocation().deleteFile();
        folder = TestEnvironment::makeTempFolder ("console");
        console = std::make_unique<MainComponent>();
        console->openWebPage = [] (const juce::URL&) {};

        // Prepared as a device would, before anything plays: preparing resets the brakes.
        console->engine.prepareToPlay (block, rate);
    }

    void TearDown() override
    {
        console.reset();

        // The delayed steps are one-shot timers that only free themselves when they fire.
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
        SettingsFile::defaultLocation().deleteFile();
        applyTheme (0);
    }

    MainComponent& c() { return *console; }

    juce::File wav (const juce::String& name, double seconds = 4.0, double frequency = 440.0)
    {
        return TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, frequency, 0.5f, 0 }, 2, seconds, rate);
    }

    /** A file with an audio extension that no reader opens. */
    juce::File brokenWav (const juce::String& name = "broken.wav")
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText ("this is not a wave file at all");
        return file;
    }

    void showOnDesktop()
    {
        console->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        console->setTopLeftPosition (0, 0);
        console->setVisible (true);
    }

    /** The engine's callback by hand, on this thread, with the timer's deck commands between
        blocks, until the condition holds; false when it never did. Without a count of blocks it
        renders until the time-out: what it waits for may be a file that a loader thread opens,
        which a busy machine can hold up for any number of blocks. */
    bool renderUntil (const std::function<bool()>& condition, int maxBlocks = -1)
    {
        juce::AudioBuffer<float> out (2, block);
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + eventTimeoutMs;

        for (int b = 0; maxBlocks < 0 ? juce::Time::getMillisecondCounterHiRes() < giveUpAt : b < maxBlocks; ++b)
        {
            if (condition())
                return true;

            out.clear();
            console->engine.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
            console->timerTick();
            pumpFor (1);
        }

        return condition();
    }

    /** Waits for the deck's load in flight to finish, successful or not. */
    bool loadSettles (AudioFilePlayer& player)
    {
        return pumpUntil ([&] { return ! player.loading.load(); });
    }

    /** A deck with the file loaded and its transport running. */
    void playOnDeck (int deck, const juce::File& file)
    {
        auto& player = deck == 0 ? console->engine.deck1Player : console->engine.deck2Player;
        ASSERT_TRUE (player.loadFile (file.getFullPathName()));
        player.startPlayback();
        ASSERT_TRUE (console->isDeckPlaying (deck));
    }

    juce::File folder;
    std::unique_ptr<MainComponent> console;
};
