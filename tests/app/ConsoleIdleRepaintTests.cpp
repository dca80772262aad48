#include "ConsoleFixture.h"

#include "lookandfeel/VUMeter.h"

#include "panels/deck/PlayerPanel.h"
#include "panels/deck/WaveformDisplay.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/siren/SirenPanel.h"
#include "platform/MillisecondClock.h"
#include "support/RepaintWatch.h"

#include <typeinfo>
#include <vector>

namespace
{
    std::atomic<std::uint32_t> idleNow { 0 };
    std::uint32_t idleClock() { return idleNow.load(); }

    /** One tick of every timer of the console's components that shows something; the framework's
        own (tooltips, carets) are left to it. The meters and the siren keep their timer bases
        private, so they are ticked through their own classes; the panels that tick on the
        window's frames through that base. */
    void tickConsoleTimers (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* meter = dynamic_cast<VUMeter*> (child))
                meter->timerCallback();
            else if (auto* siren = dynamic_cast<SirenPanel*> (child))
                siren->timerCallback();
            else if (auto* frameTimer = dynamic_cast<FrameTimer*> (child))
                frameTimer->timerCallback();
            else if (auto* timer = dynamic_cast<juce::Timer*> (child))
                if (! juce::String (typeid (*child).name()).contains ("4juce"))
                    timer->timerCallback();

            tickConsoleTimers (*child);
        }
    }
}

/** The console at the size of a full screen, its components' timers ticked by hand on a clock
    that moves 16 ms a tick, with every paint that reaches it counted. */
class ConsoleIdleRepaintTest : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        idleNow = 1000000;
        MillisecondClock::setSource (idleClock);
        c().setSize (1920, 1080);
        c().applyDeckViewMode();
        watch = std::make_unique<RepaintWatch> (c());
        ASSERT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
        tick (120);
        watch->look();
    }

    void TearDown() override
    {
        watch.reset();
        MillisecondClock::setSource (nullptr);
        ConsoleFixture::TearDown();
    }

    /** The console's timer and every component's, in turn, with the engine's blocks between. */
    void tick (int ticks)
    {
        juce::AudioBuffer<float> out (2, block);

        for (int t = 0; t < ticks; ++t)
        {
            idleNow += 16;
            out.clear();
            c().engine.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
            c().timerTick();
            tickConsoleTimers (c());
        }
    }

    /** The names of the components a painted area touched, for a failure's message. */
    juce::String componentsIn (juce::Rectangle<int> area)
    {
        juce::StringArray names;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (! child->isVisible())
                    continue;

                if (c().getLocalArea (child, child->getLocalBounds()).intersects (area) && child->getNumChildComponents() == 0)
                    names.addIfNotAlreadyThere (typeid (*child).name() + juce::String (" ") + child->getName());

                visit (*child);
            }
        };
        visit (c());
        return area.toString() + ": " + names.joinIntoString (", ");
    }

    /** Ticks until a run of ticks repaints nothing, for at most a minute of the console's time. */
    bool comesToRest()
    {
        for (int run = 0; run < 125; ++run)
        {
            tick (30);

            if (watch->look().paints == 0)
                return true;
        }

        return false;
    }

    juce::Rectangle<int> areaOf (juce::Component& child) { return c().getLocalArea (&child, child.getLocalBounds()); }

    std::unique_ptr<RepaintWatch> watch;
};

TEST_F (ConsoleIdleRepaintTest, NothingIsRepaintedWhileNothingMovesAndWhatMovesRepaintsUntilItRestsAgain)
{
    {
        tick (60);
        const auto rest = watch->look();
        EXPECT_EQ (rest.paints, 0) << componentsIn (rest.area);
    }

    auto& engine = c().engine;
    auto& deck = engine.deck1Player;
    const struct
    {
        const char* what;
        std::function<void()> start, stop;
        std::function<std::vector<juce::Component*>()> shown;
    } cases[] {
        { "a deck plays",
          [&] { playOnDeck (0, wav ("one.wav", 60.0)); },
          [&]
          {
              // The stop fades out, then rewinds: the rest begins once the deck is back at the start.
              deck.stopAndRewind();
              ASSERT_TRUE (renderUntil ([&] { return ! deck.isPlaying() && deck.fadeState.load() == AudioFilePlayer::fadeNone
                                                     && deck.getCurrentPosition() == 0.0; }));
          },
          [&] { return std::vector<juce::Component*> { c().deck1Panel->waveform.get(), &c().deck1Panel->levelMeter,
                                                       c().crossoverPanel.get() }; } },
        { "the siren sounds",
          [&] { engine.siren.gate = true; },
          [&] { engine.siren.gate = false; },
          [&] { return std::vector<juce::Component*> { c().sirenPanel.get() }; } },
        { "the echo is sent deck 1",
          [&] { engine.delay.send1 = true; },
          [&] { engine.delay.send1 = false; },
          [&] { return std::vector<juce::Component*> { c().delayPanel.get() }; } },
    };

    for (const auto& change : cases)
    {
        SCOPED_TRACE (change.what);
        change.start();
        tick (4);
        const auto moving = watch->look();
        EXPECT_GT (moving.paints, 0);

        for (auto* shown : change.shown())
            EXPECT_TRUE (moving.area.intersects (areaOf (*shown))) << typeid (*shown).name() << " in " << componentsIn (moving.area);

        // Every meter and echo falls to its floor, and then nothing is repainted any more.
        change.stop();
        EXPECT_TRUE (comesToRest());
        tick (30);
        const auto rest = watch->look();
        EXPECT_EQ (rest.paints, 0) << componentsIn (rest.area);
    }
}
