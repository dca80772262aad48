#include "ConsoleSessionTestSupport.h"

#include "app/CustomAudioSettings.h"
#include "engine/DeviceTestHelpers.h"

#include <cmath>
#include <cstdlib>

namespace
{
    /** JACK_DEFAULT_SERVER names a server nobody runs while it lives: JACK finds no server. */
    class NoJackServer
    {
    public:
        NoJackServer()
        {
            if (const auto* old = std::getenv ("JACK_DEFAULT_SERVER"))
                previous = old;

            ::setenv ("JACK_DEFAULT_SERVER", ("zbx-nobody-" + juce::String (::getpid())).toRawUTF8(), 1);
        }

        ~NoJackServer()
        {
            if (previous.isNotEmpty())
                ::setenv ("JACK_DEFAULT_SERVER", previous.toRawUTF8(), 1);
            else
                ::unsetenv ("JACK_DEFAULT_SERVER");
        }

    private:
        juce::String previous;
    };

    /** Counts the change messages a device manager delivers. */
    struct ChangeCounter : juce::ChangeListener
    {
        explicit ChangeCounter (juce::AudioDeviceManager& m) : manager (m)   { manager.addChangeListener (this); }
        ~ChangeCounter() override                                           { manager.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override     { ++count; }

        juce::AudioDeviceManager& manager;
        int count = 0;
    };

    /** Pixels of the notice's red outline, smoothed edges included. */
    int redPixels (const juce::Image& image)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getRed() > 140 && p.getRed() > 2 * p.getGreen() + 20 && p.getRed() > 2 * p.getBlue() + 20)
                    ++count;
        return count;
    }
}

class ConsoleWithoutJack : public ConsoleSessionTest
{
protected:
    void SetUp() override
    {
        noServer = std::make_unique<NoJackServer>();
        ConsoleSessionTest::SetUp();
    }

    void TearDown() override
    {
        ConsoleSessionTest::TearDown();
        noServer.reset();
    }

    std::unique_ptr<NoJackServer> noServer;
};

// With no JACK server the console used to start with no output, no word of it, and no device type
// to choose in the settings.
TEST_F (ConsoleWithoutJack, OffersEveryDeviceTypeAndSaysSoWhenNoOutputOpens)
{
    showOnDesktop();
    EXPECT_FALSE (console->noOutputNotice.isShowing()) << "nothing is said before the device is started";

    auto& engine = console->engine;
    engine.startFromSettings();

    CustomAudioSettings settings (engine.deviceManager, [&engine] { engine.playTestSound(); });
    juce::StringArray types;
    for (int i = 0; i < settings.deviceTypeSelector.getNumItems(); ++i)
        types.add (settings.deviceTypeSelector.getItemText (i));
    EXPECT_EQ (types, juce::StringArray ({ "ALSA", "JACK" }));

    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
    {
        // A machine with a sound card: ALSA opens it.
        EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "ALSA") << device->getName();
        EXPECT_FALSE (engine.hasNoOutputDevice());
        console->timerTick();
        EXPECT_FALSE (console->noOutputNotice.isShowing());
        return;
    }

    EXPECT_TRUE (engine.hasNoOutputDevice());
    ASSERT_TRUE (pumpUntil ([this] { return console->noOutputNotice.isShowing(); }));
    EXPECT_EQ (console->noOutputNotice.getText(), "No audio output: start JACK or connect an audio interface");
    EXPECT_EQ (settings.outputDeviceSelector.getTextWhenNoChoicesAvailable(), "No devices: start JACK or plug in an interface");

    // Seen, over everything else, below the header.
    const auto area = console->noOutputNotice.getBounds();
    EXPECT_TRUE (console->getLocalBounds().contains (area));
    EXPECT_GE (area.getY(), MainComponent::headerHeight);
    for (auto i = console->getIndexOfChildComponent (&console->noOutputNotice) + 1; i < console->getNumChildComponents(); ++i)
        if (auto* above = console->getChildComponent (i); above->isVisible())
            EXPECT_FALSE (above->getBounds().intersects (area)) << above->getName() << " covers it";
    const auto shot = console->createComponentSnapshot (area.expanded (8).getIntersection (console->getLocalBounds()));
    PanelTest::saveScreenshot (console->createComponentSnapshot (console->getLocalBounds()), "console-no-audio-output.png");
    EXPECT_GT (redPixels (shot), area.getWidth()) << "its red outline is drawn";
    PanelTest::saveScreenshot (shot, "console-no-audio-output-notice.png");

    // An output coming back takes the word away.
    useFakeDevices (engine.deviceManager, { FakeAudioDevice::Config {} });
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (pumpUntil ([this] { return ! console->noOutputNotice.isShowing(); }));
    engine.deviceManager.closeAudioDevice();
}

// A listed output that will not open (a sound card another program holds) used to be tried again
// the moment each try failed, for ever: every failed try changes the manager, which set off the
// next one, and the message thread did nothing else.
TEST_F (ConsoleWithoutJack, AnOutputThatKeepsRefusingIsNotRetriedInALoop)
{
    auto& engine = console->engine;
    FakeAudioDevice::Config refusing;
    refusing.failToOpen = true;
    useFakeDevices (engine.deviceManager, { refusing });

    engine.startFromSettings();
    ASSERT_TRUE (engine.hasNoOutputDevice());

    // The manager tells of a change (a device list rescanned, a device lost): the engine tries
    // the default device again.
    ChangeCounter changes (engine.deviceManager);
    engine.deviceManager.sendChangeMessage();
    // A round runs what was posted before it; a runaway stops it, as its tries can outrun it.
    constexpr int runaway = 200;
    const auto changesAfter = [this, &changes] (int rounds)
    {
        for (int i = 0; i < rounds && changes.count < runaway; ++i)
        {
            auto done = std::make_shared<std::atomic<bool>> (false);
            juce::MessageManager::callAsync ([done] { done->store (true); });
            pumpUntil ([&] { return done->load() || changes.count >= runaway; });
        }

        return changes.count;
    };

    // Posted messages run in order: in a loop every round brings new tries and their changes.
    // Tries paced at one a second add at most a couple of changes for each second the rounds
    // took, however long a loaded machine makes them.
    const auto settled = changesAfter (5);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto later = changesAfter (40);
    const auto secondsTaken = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    EXPECT_LE (later - settled, 2 * (1 + (int) std::ceil (secondsTaken))) << "each failed re-open set off another at once";
    EXPECT_TRUE (engine.hasNoOutputDevice());
}
