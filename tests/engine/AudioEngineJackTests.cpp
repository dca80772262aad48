/*
 * Runs the engine against a JACK server and checks how it opens, stores, loses and reopens its
 * device, and under which names it registers. SetUp builds the engine and selects the JACK type
 * but starts nothing; a test that needs a device calls startFromSettings, after any settings are
 * written, and the device's thread then renders. Re-opens are posted as messages, so tests pump
 * the message thread until a condition holds. Atomics such as outputPeakL carry results back from
 * the device's thread.
 */
#include "EngineWorkout.h"
#include "engine/AudioEngine.h"
#include "engine/DeviceTestHelpers.h"
#include "support/SignalMeter.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

/** The engine against the JACK dummy server ("system", 48 kHz, 256 frames). */
class AudioEngineJack : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<AudioEngine>();
        engine->settingsFile = TestEnvironment::makeTempFolder ("jack").getChildFile ("Zembrax").getChildFile ("settings.xml");
        // Asking for the types fills the manager's list; setCurrentAudioDeviceType searches that
        // list and does nothing for a name it does not find.
        engine->deviceManager.getAvailableDeviceTypes();
        engine->deviceManager.setCurrentAudioDeviceType ("JACK", true);
    }

    // Tests call this by hand too; resetting an engine that is already gone does nothing.
    void TearDown() override { engine.reset(); }

    void writeSettings (const juce::String& text)
    {
        // SetUp only names the path, so the folder has to be made before the file can be written.
        engine->settingsFile.getParentDirectory().createDirectory();
        engine->settingsFile.replaceWithText (text);
    }

    /** True once the device has prepared the engine and rendered the siren through it. */
    bool engineIsRendering()
    {
        // The siren needs no file or input, so a peak over zero shows that the device is running
        // the engine. The gate stays on afterwards.
        engine->siren.setGate (true);
        return pumpUntil ([this] { return engine->outputPeakL.load() > 0.0f; }, 20000);
    }

    // Asked for anew at each use, since a loss and a re-open replace the device; null while none
    // is open.
    juce::AudioIODevice* device() { return engine->deviceManager.getCurrentAudioDevice(); }

    std::unique_ptr<AudioEngine> engine;
};

TEST_F (AudioEngineJack, StartFromSettingsOpensTheStoredDevice)
{
    writeSettings ("<?xml version=\"1.0\"?>\n<ZembraxSettings uiTheme=\"Carbon\" audioOutputDevice=\"system\" "
                   "audioSampleRate=\"48000.0\" audioBufferSize=\"256\"/>");
    engine->startFromSettings();

    ASSERT_NE (device(), nullptr);
    EXPECT_EQ (device()->getName(), "system");
    EXPECT_EQ (device()->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (engine->sourcePlayer.getCurrentSource(), engine.get());
    EXPECT_TRUE (engineIsRendering());
    // Read after rendering has been seen, since the rate is known once the device has prepared the
    // engine.
    EXPECT_EQ (engine->sampleRate.load(), 48000.0);
}

TEST_F (AudioEngineJack, MissingForeignOrCorruptSettingsFallBackToTheDefaultDevice)
{
    // In order: no file written, a foreign root element whose values must not be used, XML cut off
    // inside an attribute, and the right root with a rate and buffer size no device can run at.
    const juce::String files[] = {
        {},
        "<ZembraxSession audioOutputDevice=\"nowhere\" audioSampleRate=\"12345.0\"/>",
        "<ZembraxSettings audioOutputDevice=\"nowh",
        "<ZembraxSettings audioSampleRate=\"-1\" audioBufferSize=\"0\"/>",
    };

    for (const auto& text : files)
    {
        SCOPED_TRACE (text.toStdString());
        // gtest calls SetUp once per test, so each case gets its new engine by hand. TearDown
        // comes first because the assignment in SetUp builds the new engine before it destroys the
        // old one, and both would exist at once.
        TearDown();
        SetUp();

        if (text.isNotEmpty())
            writeSettings (text);

        engine->startFromSettings();
        ASSERT_NE (device(), nullptr);
        EXPECT_EQ (device()->getName(), "system");
        EXPECT_TRUE (engineIsRendering());

        if (text.isNotEmpty())
            EXPECT_EQ (engine->settingsFile.loadFileAsString(), text) << "reading leaves the file alone";
    }
}

// Keys already present keep their places: audioBufferSize stays at index 1 while its value becomes
// the size the device really runs with, read from the device because the server decides it. The
// theme, the colour and the Extra element are not audio settings and must survive the save.
TEST_F (AudioEngineJack, SaveDeviceSettingsWritesAudioKeysAndKeepsTheRest)
{
    writeSettings ("<?xml version=\"1.0\"?>\n<ZembraxSettings uiTheme=\"Carbon\" audioBufferSize=\"64\" "
                   "compactBg=\"-15329770\"><Extra/></ZembraxSettings>");
    engine->startFromSettings();
    ASSERT_NE (device(), nullptr);

    engine->saveDeviceSettings();

    auto root = juce::XmlDocument::parse (engine->settingsFile);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getAttributeName (0), "uiTheme");
    EXPECT_EQ (root->getAttributeName (1), "audioBufferSize");
    EXPECT_EQ (root->getAttributeName (2), "compactBg");
    EXPECT_EQ (root->getStringAttribute ("audioOutputDevice"), "system");
    EXPECT_EQ (root->getStringAttribute ("audioSampleRate"), "48000.0");
    EXPECT_EQ (root->getIntAttribute ("audioBufferSize"), device()->getCurrentBufferSizeSamples());
    EXPECT_NE (root->getChildByName ("Extra"), nullptr);
    EXPECT_TRUE (engine->settingsFile.loadFileAsString().contains ("\r\n"));
}

// startFromSettings is not called, so no device is open and there is nothing to store. Raw bytes
// are compared, so a rewrite that changed no more than the line endings would fail too.
TEST_F (AudioEngineJack, SaveWithoutDeviceLeavesTheFileByteIdentical)
{
    const juce::String text = "<ZembraxSettings uiTheme=\"Black\"/>\n";
    writeSettings (text);
    juce::MemoryBlock before;
    engine->settingsFile.loadFileAsData (before);

    engine->saveDeviceSettings();

    juce::MemoryBlock after;
    engine->settingsFile.loadFileAsData (after);
    EXPECT_EQ (before, after);
    EXPECT_FALSE (engine->settingsFile.getSiblingFile ("settings.xml.tmp").exists());
}

TEST_F (AudioEngineJack, DeviceLossReopensTheDefaultDevice)
{
    engine->startFromSettings();
    ASSERT_NE (device(), nullptr);

    // A change while a device is open does nothing.
    engine->deviceManager.sendChangeMessage();
    // sendChangeMessage is asynchronous: the engine hears of the change only while messages are
    // pumped.
    pumpFor (200);
    ASSERT_NE (device(), nullptr);

    // Closing by hand stands for a loss: when the message arrives the manager has no current
    // device, and the engine must reopen one.
    engine->deviceManager.closeAudioDevice();
    engine->deviceManager.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([this] { return device() != nullptr; }, 20000));
    EXPECT_EQ (device()->getName(), "system");
    // A busy server can show the connections a cycle after the device opened.
    EXPECT_TRUE (pumpUntil ([this] { return device() != nullptr && device()->getActiveOutputChannels().countNumberOfSetBits() == 2; }, 20000));
    EXPECT_TRUE (engineIsRendering());
}

TEST_F (AudioEngineJack, TaskPostedForAVanishedEngineDoesNothing)
{
    engine->startFromSettings();
    ASSERT_NE (device(), nullptr);

    engine->deviceManager.closeAudioDevice();
    // Nothing may pump messages between this post and the reset, or the task would run while the
    // engine still lives and the test would show nothing.
    engine->changeListenerCallback (&engine->deviceManager);   // posts the re-open task
    engine.reset();
    drainMessages();   // the posted re-open finds no engine; under ASan a use-after-free would fail here
    SUCCEED();
}

// Rounds 0 and 1 destroy engines that never started; round 2 destroys one that is rendering, and
// the fixture's final TearDown does the same for the last. A hang shows as a test that never ends.
TEST_F (AudioEngineJack, ConstructAndDestroyNeverHang)
{
    for (int round = 0; round < 3; ++round)
    {
        TearDown();
        SetUp();

        if (round > 0)
        {
            engine->startFromSettings();
            ASSERT_TRUE (engineIsRendering());
        }
    }
}

TEST_F (AudioEngineJack, FullPathRunsOnTheDeviceThread)
{
    // Switched on before the device opens, so this set-up does not run beside the rendering
    // thread.
    switchEverythingOn (*engine, TestEnvironment::makeTempFolder ("jackfull"), 48000.0);
    engine->startFromSettings();
    ASSERT_NE (device(), nullptr);
    ASSERT_TRUE (engineIsRendering());

    // Controls moved from the message thread while the device thread renders.
    for (int i = 0; i < 50; ++i)
    {
        // The periods 2, 3 and 7 share no factor, so all 42 combinations come up within the 50
        // passes. Pass 6, for example, sets master gain 0.5, the mid kill on and a band gain of
        // +3.
        engine->masterGain = (i % 2 == 0) ? 0.5f : 0.9f;
        engine->crossover.setKill (CrossoverProcessor::mid, i % 3 == 0);
        engine->eq.setBandGain (2, (float) (i % 7) - 3.0f);
        pumpFor (10);
    }

    EXPECT_TRUE (std::isfinite (engine->outputPeakL.load()));
    EXPECT_LE (engine->outputPeakL.load(), 1.0f);
    engine->sessionRecorder.stop();
    engine->stemRecorder.stop();
    EXPECT_GT (engine->sessionRecorder.framesTotal(), 0);
}

namespace
{
    /** The ports the JACK server lists, as a patchbay sees them. */
    juce::StringArray jackPorts()
    {
        juce::ChildProcess lsp;

        // If the tool cannot start, the list is empty and a wait for a port runs into its timeout.
        // Each call runs the tool anew, so a poll sees the server's present state.
        if (! lsp.start ("jack_lsp", juce::ChildProcess::wantStdOut))
            return {};

        juce::StringArray lines;
        lines.addLines (lsp.readAllProcessOutput());
        lines.removeEmptyStrings();
        return lines;
    }
}

// The console showed in patchbays as "JUCEJack", and a second one as "JUCEJack-01"; its input then
// showed as "Zembrax-01", as if it were a second console.
TEST_F (AudioEngineJack, RegistersWithTheServerUnderTheProgramsName)
{
    engine->startFromSettings();
    ASSERT_NE (device(), nullptr);
    ASSERT_TRUE (pumpUntil ([] { return jackPorts().contains ("Zembrax:out_1"); }, 20000))
        << jackPorts().joinIntoString (" ");
    EXPECT_TRUE (jackPorts().contains ("Zembrax:out_2"));

    // The mic and line inputs and the cue register for their roles, not as a second console.
    ASSERT_TRUE (useJack (engine->inputCapture.getDeviceManager()));
    ASSERT_TRUE (engine->inputCapture.getInputDeviceNames().contains ("system"));
    ASSERT_TRUE (engine->inputCapture.openDevice ("system"));
    ASSERT_TRUE (useJack (engine->cueOutput.getDeviceManager()));
    ASSERT_TRUE (engine->cueOutput.openDevice ("system")) << engine->cueOutput.getOutputDeviceNames().joinIntoString (", ");
    ASSERT_TRUE (pumpUntil ([] { return jackPorts().contains ("Zembrax input:in_1") && jackPorts().contains ("Zembrax cue:out_1"); }, 20000))
        << jackPorts().joinIntoString (" ");
    // A hyphen after the name is how the server numbers a name already taken; the role names have
    // a space there and pass.
    for (const auto& port : jackPorts())
        EXPECT_FALSE (port.startsWith ("Zembrax-")) << port.toStdString();

    // No list of devices offers one of the console's own roles: its master output as an input
    // would feed the mix back into itself. Each list is scanned as a device opens, under that
    // device's name.
    for (auto* manager : { &engine->deviceManager, &engine->inputCapture.getDeviceManager(), &engine->cueOutput.getDeviceManager() })
    {
        auto* type = manager->getCurrentDeviceTypeObject();
        ASSERT_NE (type, nullptr);
        // Scanned again because all three roles are now registered, while a list made as a device
        // opened may predate some of them.
        type->scanForDevices();
        for (const auto inputs : { true, false })
            for (const auto& name : type->getDeviceNames (inputs))
                EXPECT_FALSE (name.startsWith ("Zembrax")) << name << (inputs ? " among the inputs" : " among the outputs");
    }
    ASSERT_TRUE (engine->inputCapture.openDevice ("system")) << "and the devices open as before";

    engine->inputCapture.closeDevice();
    engine->cueOutput.closeDevice();

    // The first engine still holds the name, so the server has to number this one, and here
    // Zembrax-01 is the right result.
    auto second = std::make_unique<AudioEngine>();
    second->settingsFile = engine->settingsFile;
    second->deviceManager.getAvailableDeviceTypes();
    second->deviceManager.setCurrentAudioDeviceType ("JACK", true);
    second->startFromSettings();
    ASSERT_NE (second->deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (pumpUntil ([] { return jackPorts().contains ("Zembrax-01:out_1"); }, 20000))
        << jackPorts().joinIntoString (" ");

    // Checked while both engines are registered, so the second one's ports are covered too.
    for (const auto& port : jackPorts())
        EXPECT_FALSE (port.startsWith ("JUCEJack")) << port.toStdString();

    second.reset();
}
