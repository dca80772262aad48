/*
 * Checks the test helpers against results known beforehand: signals with computable levels, a
 * device fed with counted samples, allocations made on purpose. Most cases stand alone, but the
 * last two work as a pair. The parent starts this same executable for the child case and hands it
 * a file path in an environment variable; the child writes its server's name there and kills
 * itself. The parent then searches the command lines under /proc until that server is gone.
 */
#include "support/AllocationGuard.h"
#include "support/FakeAudioDevice.h"
#include "support/JackDummyServer.h"
#include "support/MessageThreadTest.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <cstdlib>
#include <unistd.h>

// JUCE works out its special folders from the environment, so these checks show that the
// redirection reaches the paths JUCE hands out, and not just TestEnvironment's own record of them.
TEST (TestEnvironment, HomeIsATemporaryFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (home, TestEnvironment::home());
    EXPECT_TRUE (home.isDirectory());
    EXPECT_TRUE (home.getFileName().startsWith ("zembrax-test-home-"));
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).isAChildOf (home));
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).isAChildOf (home));
}

TEST (TestWav, WrittenFileReadsBackSampleForSample)
{
    const auto folder = TestEnvironment::makeTempFolder ("wav");

    struct Case { TestWav::Shape shape; int channels; double rate; };
    for (auto c : { Case { TestWav::Shape::sine, 2, 48000.0 }, Case { TestWav::Shape::dc, 1, 44100.0 },
                    Case { TestWav::Shape::impulseTrain, 2, 22050.0 }, Case { TestWav::Shape::silence, 1, 96000.0 } })
    {
        // With a spacing of 100, the impulse train has 44 impulses in its 4321 samples, at 0, 100
        // and so on up to 4300.
        const auto original = TestWav::render ({ c.shape, 440.0, 0.7f, 100 }, c.channels, 4321, c.rate);
        const auto file = folder.getChildFile ("fixture.wav");
        ASSERT_TRUE (TestWav::write (file, original, c.rate));

        double rate = 0.0;
        const auto readBack = TestWav::read (file, &rate);
        ASSERT_EQ (readBack.getNumChannels(), c.channels);
        ASSERT_EQ (readBack.getNumSamples(), original.getNumSamples());
        EXPECT_EQ (rate, c.rate);

        // ASSERT leaves the test at the first differing sample, where EXPECT could print thousands
        // of failures for one bad file.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < original.getNumSamples(); ++i)
                ASSERT_EQ (readBack.getSample (ch, i), original.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

TEST (SignalMeter, MeasuresKnownSignals)
{
    const double rate = 48000.0;
    // At 48000 samples a second a 1000 Hz period is 48 samples, so the buffer holds exactly 1000
    // periods and the expected values need no allowance for a cut-off one.
    const auto sine = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 1, 48000, rate);
    const auto* samples = sine.getReadPointer (0);

    EXPECT_NEAR (SignalMeter::toneLevel (samples, 48000, 1000.0, rate), 0.5, 1.0e-4);
    // The signal has nothing at 3000 Hz, so this measures what leaks over from the 1000 Hz tone:
    // less than a 5000th of its amplitude.
    EXPECT_LT (SignalMeter::toneLevel (samples, 48000, 3000.0, rate), 1.0e-4);
    EXPECT_NEAR (SignalMeter::rms (samples, 48000), 0.5 / std::sqrt (2.0), 1.0e-4);
    EXPECT_NEAR (SignalMeter::peak (samples, 48000), 0.5, 1.0e-4);
    EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (samples, 48000, rate), 1000.0, 0.01);
    // Half the amplitude is 20 * log10 (0.5), about -6.02 dB.
    EXPECT_NEAR (SignalMeter::decibels (0.5, 1.0), -6.0206, 1.0e-3);
    EXPECT_TRUE (SignalMeter::allFinite (sine));
}

TEST (AllocationGuard, CountsAllocationsOnItsOwnThreadOnly)
{
    AllocationGuard guard (AllocationGuard::OnExit::justCount);

    std::thread other ([] { auto unused = std::make_unique<std::vector<int>> (1000); });
    other.join();
    // Taken after the join, so that whatever starting the thread allocated here stays out of the
    // two allocations counted below, the malloc and the new.
    const int afterOtherThread = guard.allocations();

    // volatile keeps the compiler from removing the allocation pairs.
    void* volatile block = std::malloc (64);
    std::free (block);
    int* volatile owned = new int (3);
    delete owned;

    // The thread's own start-up may allocate here, but its body's allocations never count.
    EXPECT_GE (guard.allocations(), afterOtherThread + 2);
    // No earlier count is subtracted here, so this is only a lower bound: the free and the delete.
    EXPECT_GE (guard.deallocations(), 2);
}

TEST (AllocationGuard, AllocationFreeCodeCountsNothing)
{
    // Made before the guard and destroyed after it, so neither the vector's allocation nor its
    // release falls within the guard's life.
    std::vector<float> scratch (512);
    // The test has no expectation of its own; the verdict is left to the guard.
    AllocationGuard guard;
    for (auto& sample : scratch)
        sample = std::sin (sample + 1.0f);
}

TEST (FakeAudioDevice, DrivesTheManagersCallbacksWithChosenFormat)
{
    FakeAudioDevice::Config config;
    config.name = "Fake Six";
    config.numInputs = 1;
    config.numOutputs = 6;

    juce::AudioDeviceManager manager;
    // The manager takes ownership in the next line; the raw pointer is kept to reach the created
    // device later, and is good only while the manager lives.
    auto* type = new FakeAudioDeviceType (juce::Array<FakeAudioDevice::Config> { config });
    manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    manager.setCurrentAudioDeviceType ("Fake", true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Fake Six";
    setup.inputDeviceName = "Fake Six";
    setup.sampleRate = 44100.0;
    setup.bufferSize = 128;
    // With the defaults on, the manager would choose the channels itself and the ranges set below
    // would not count.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.inputChannels.setRange (0, 1, true);
    setup.outputChannels.setRange (0, 6, true);
    // The manager answers with an error text, and an empty one means success.
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());

    struct Recorder final : juce::AudioIODeviceCallback
    {
        double rate = 0; int blocks = 0, lastSize = 0, lastInputs = 0, lastOutputs = 0; float lastInput = 0;
        void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            ++blocks; lastSize = numSamples; lastInputs = numIn; lastOutputs = numOut;
            lastInput = numIn > 0 ? in[0][numSamples - 1] : 0.0f;
            for (int ch = 0; ch < numOut; ++ch)
                juce::FloatVectorOperations::fill (out[ch], 0.25f, numSamples);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override { rate = device->getCurrentSampleRate(); }
        void audioDeviceStopped() override {}
    } recorder;

    // The device is already open, so the manager calls audioDeviceAboutToStart from here, which
    // fills in recorder.rate.
    manager.addAudioCallback (&recorder);
    auto* device = type->lastCreatedDevice();
    ASSERT_NE (device, nullptr);
    // Each input sample carries its own index. Three blocks of 128 make 384 samples, so the last
    // one seen must be 383, which also shows that the index runs on from block to block.
    device->inputSignal = [] (int, juce::int64 index) { return (float) index; };
    device->process (3);

    EXPECT_EQ (recorder.rate, 44100.0);
    EXPECT_EQ (recorder.blocks, 3);
    EXPECT_EQ (recorder.lastSize, 128);
    EXPECT_EQ (recorder.lastInputs, 1);
    EXPECT_EQ (recorder.lastOutputs, 6);
    EXPECT_EQ (recorder.lastInput, 383.0f);
    EXPECT_EQ (device->lastOutput().getSample (5, 0), 0.25f);
    // The recorder is declared after the manager and so is destroyed before it; it must be off the
    // callback list by then.
    manager.removeAudioCallback (&recorder);
}

// An empty subclass, which gives these tests a suite name of their own on top of the shared
// fixture.
class MessagePump : public MessageThreadTest {};

TEST_F (MessagePump, RunsAsyncCallsUntilTheConditionHolds)
{
    bool called = false;
    // The call is only queued here; the flag stays false until the pump below runs the message
    // loop.
    juce::MessageManager::callAsync ([&] { called = true; });
    EXPECT_TRUE (pumpUntil ([&] { return called; }));
    // This condition never holds, so only the limit in the second argument can end the wait, with
    // false as the answer.
    EXPECT_FALSE (pumpUntil ([] { return false; }, 50));
}

TEST (JackDummyServer, DeliversCallbacksThroughTheDeviceManager)
{
    juce::AudioDeviceManager manager;
    // Called for its side effect: the manager creates its list of device types on first request,
    // and before that there is no JACK type to select by name.
    manager.getAvailableDeviceTypes();
    manager.setCurrentAudioDeviceType ("JACK", true);
    auto* type = manager.getCurrentDeviceTypeObject();
    ASSERT_NE (type, nullptr) << "JUCE has no JACK device type";
    // JUCE requires a scan before a type is asked for its device names.
    type->scanForDevices();
    ASSERT_TRUE (type->getDeviceNames().contains ("system")) << type->getDeviceNames().joinIntoString (",");

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "system";
    setup.inputDeviceName = "system";
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);

    struct Counter final : juce::AudioIODeviceCallback
    {
        // Atomic, because the audio thread counts while the test's thread reads.
        std::atomic<int> blocks { 0 };
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* out, int numOut, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            // JUCE does not promise cleared output buffers, so a callback with nothing to play
            // must write the silence itself.
            for (int ch = 0; ch < numOut; ++ch)
                juce::FloatVectorOperations::clear (out[ch], numSamples);
            ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    } counter;

    // A busy server can show the device's connections only after it opened, and until the
    // message thread has taken them in, the device has no channels to call back with.
    manager.addAudioCallback (&counter);
    pumpMessagesUntil ([&] { return counter.blocks >= 100; });
    manager.removeAudioCallback (&counter);

    EXPECT_GE (counter.blocks.load(), 100);
}

namespace
{
    constexpr const char* serverNameFileVariable = "ZBX_TEST_SERVER_NAME_FILE";

    /** True while any process runs whose command line holds the text. */
    bool anyProcessRuns (const juce::String& text)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            // Folders named by a number are the processes; /proc has other folders besides.
            if (! entry.getFile().getFileName().containsOnly ("0123456789"))
                continue;

            // The system's files tell no size: read to the end. The arguments are separated by zero bytes.
            std::ifstream file (entry.getFile().getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
            // A process may end between the listing and this read. The text is then empty and
            // matches nothing.
            std::string commandLine ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
            // With spaces for the zero bytes, an option and its value can be found as one text,
            // such as "-n name".
            std::replace (commandLine.begin(), commandLine.end(), '\0', ' ');
            if (commandLine.find (text.toStdString()) != std::string::npos)
                return true;
        }

        return false;
    }
}

// Run only as the child of the test below: starts a server of its own and dies with no word.
TEST (JackDummyServer, DISABLED_StartsItsOwnServerAndIsKilled)
{
    const auto* nameFile = std::getenv (serverNameFileVariable);
    // Without the variable no parent is waiting, so a plain run of the disabled tests skips this
    // one and is not killed by it.
    if (nameFile == nullptr)
        GTEST_SKIP();

    ScopedJackDummyServer server (2);
    ASSERT_TRUE (server.isRunning()) << server.getLog();
    // The name has to be written before the kill: SIGKILL runs no destructors, so the server
    // object gets no chance to stop its server.
    ASSERT_TRUE (juce::File (nameFile).replaceWithText (server.getName()));
    ::kill (::getpid(), SIGKILL);
}

TEST (JackDummyServer, ATestProcessThatDiesTakesItsOwnServerWithIt)
{
    const auto nameFile = TestEnvironment::makeTempFolder ("owner").getChildFile ("server.txt");
    ::setenv (serverNameFileVariable, nameFile.getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess child;
    // The child copies the environment as it starts, so the variable is set before this and can be
    // removed right after. The final 0 asks for none of the child's output, so no unread pipe can
    // fill up and block it.
    const auto started = child.start ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                        "--gtest_filter=JackDummyServer.DISABLED_StartsItsOwnServerAndIsKilled",
                                        "--gtest_also_run_disabled_tests" }, 0);
    ::unsetenv (serverNameFileVariable);
    ASSERT_TRUE (started);
    // True once the child has ended in whatever way, which fits one that dies by a signal.
    ASSERT_TRUE (child.waitForProcessToFinish (120000));

    const auto name = nameFile.loadFileAsString();
    // A missing file reads as an empty string and stops here; the search below would otherwise
    // look for a bare "-n ".
    ASSERT_TRUE (name.startsWith ("zbx_own_")) << "the child started no server";

    // The watchdog looks a few times a second; only a server left for good reaches the limit.
    const auto start = juce::Time::getMillisecondCounter();
    // The unsigned difference stays right when the millisecond counter wraps: from 4294967290 to
    // 10 is 16.
    while (anyProcessRuns ("-n " + name) && juce::Time::getMillisecondCounter() - start < 60000)
        juce::Thread::sleep (50);

    // Asked afresh, since the loop ends both when the server is gone and when time runs out.
    EXPECT_FALSE (anyProcessRuns ("-n " + name)) << "jackd -n " << name << " outlived its test";
}
