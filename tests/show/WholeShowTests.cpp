// The program played as a performer plays it, from the welcome screen to the quit: the
// application object and its window as the program starts them, HOME in a temporary folder, a
// JACK server of its own with the dummy driver, and the console's output captured on that server.
#include "JackOutputCapture.h"

#include "app/ZembraxApplication.h"
#include "panels/PanelTestSupport.h"
#include "support/JackDummyServer.h"
#include "support/MessageThreadTest.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    juce::JUCEApplicationBase* noSecondInstance() { return nullptr; }

    /** One line per step, with what was measured, written as it goes so that a failed run still
        tells how far the show got. */
    class ShowLog
    {
    public:
        ShowLog() : file (TestEnvironment::artifactsFolder().getChildFile ("whole_show_log.txt"))
        {
            file.replaceWithText ({});
        }

        void step (const juce::String& text)
        {
            file.appendText (text + "\n");
            std::cout << "[show] " << text << std::endl;
        }

    private:
        juce::File file;
    };
}

class WholeShow : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning()) << server.getLog();

        // The application object is made here, as START_JUCE_APPLICATION would make it.
        juce::JUCEApplicationBase::createInstance = &noSecondInstance;
        app = std::make_unique<ZembraxApplication>();
        app->initialise ({});
        ASSERT_NE (app->mainWindow, nullptr);
        app->mainWindow->quitApplication = [this] { ++quits; };
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->shutdown();
        app.reset();
        juce::JUCEApplicationBase::createInstance = nullptr;

        // The console's start-up steps free themselves only when they fire.
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingStartUpSteps() == 0; }, 10000));
    }

    MainWindow& window() { return *app->mainWindow; }
    AudioEngine& engine() { return window().mainComponent->engine; }

    void screenshot (const juce::String& name)
    {
        PanelTest::saveScreenshot (window().createComponentSnapshot (window().getLocalBounds(), true, 1.0f),
                                   "whole_show_" + name + ".png");
    }

    /** Level of the console's output over the last stretch of time, after letting it play. */
    double outputLevel (double seconds)
    {
        pumpFor ((int) (seconds * 1000.0));
        const auto audio = capture->lastSeconds (seconds);
        EXPECT_TRUE (SignalMeter::allFinite (audio));
        return SignalMeter::rms (audio.getReadPointer (0), audio.getNumSamples());
    }

    //==============================================================================================
    void welcomeScreenThenFullControl()
    {
        // settings.xml names the device; the device type is JACK, as AUDIO SETUP would leave it.
        const auto settings = engine().settingsFile;
        settings.getParentDirectory().createDirectory();
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\"?>\n<ZembraxSettings audioOutputDevice=\"system\"/>"));
        engine().deviceManager.getAvailableDeviceTypes();
        engine().deviceManager.setCurrentAudioDeviceType ("JACK", true);
        engine().deviceManager.closeAudioDevice();

        ASSERT_TRUE (pumpUntil ([this] { return window().welcomeScreen != nullptr
                                                && window().welcomeScreen->getAlpha() >= 1.0f; }, 5000));
        screenshot ("01_welcome");
        ASSERT_TRUE (PanelTest::clickThroughWindow (window().welcomeScreen->fullButton));
        ASSERT_TRUE (pumpUntil ([this] { return window().welcomeScreen == nullptr; }, 5000));
        ASSERT_TRUE (pumpUntil ([this] { return engine().deviceManager.getCurrentAudioDevice() != nullptr; }, 10000));

        auto* device = engine().deviceManager.getCurrentAudioDevice();
        EXPECT_EQ (device->getName(), "system");

        capture = std::make_unique<JackOutputCapture> (server.getName());
        ASSERT_TRUE (capture->isOpen());
        ASSERT_TRUE (capture->connectToProgramOutputs());
        ASSERT_TRUE (capture->waitForFrames (4800, 5000)) << "the server runs";

        const auto silence = outputLevel (0.5);
        EXPECT_LT (silence, 1.0e-4) << "nothing plays yet";
        log.step ("1 full control: device " + device->getName() + " at " + juce::String (device->getCurrentSampleRate())
                  + " Hz, output rms " + juce::String (silence, 6));
        screenshot ("01_console");
    }

    void quitWithoutSaving()
    {
        window().requestClose();
        EXPECT_EQ (quits, 0) << "the console asks first";

        // The quit question as the performer sees it, answered with its own button.
        juce::TextButton* dontSave = nullptr;
        ASSERT_TRUE (pumpUntil ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dontSave == nullptr; ++i)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                    dontSave = PanelTest::find<juce::TextButton> (*alert, [] (juce::TextButton& b)
                    {
                        return b.getButtonText() == "Don't Save";
                    });
            return dontSave != nullptr;
        }, 5000)) << "the quit question";
        dontSave->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return quits == 1; }, 5000));
        log.step ("10 quit");
    }

    ScopedJackDummyServer server { 4 };
    std::unique_ptr<ZembraxApplication> app;
    std::unique_ptr<JackOutputCapture> capture;
    ShowLog log;
    int quits = 0;
};

TEST_F (WholeShow, PlayedFromTheWelcomeScreenToTheQuit)
{
    welcomeScreenThenFullControl();
    if (HasFatalFailure())
        return;

    quitWithoutSaving();
}
