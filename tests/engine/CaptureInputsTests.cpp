/*
 * Switches the mic and line inputs on and off against fake devices and checks that they share one
 * capture device. The fixture registers two fakes with the capture manager, one that opens and one
 * that refuses, and records the result of each open in a vector. Where a test sets a device name,
 * it does so before enabling an input, because enabling is what triggers the open.
 */
#include "engine/CaptureInputs.h"
#include "DeviceTestHelpers.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <vector>

class CaptureInputsTest : public MessageThreadTest
{
protected:
    CaptureInputsTest()
    {
        FakeAudioDevice::Config mic, broken;
        mic.name = "Desk Mic";
        mic.numInputs = 2;
        mic.numOutputs = 0;
        broken.name = "Broken";
        broken.numOutputs = 0;
        broken.failToOpen = true;
        useFakeDevices (capture.getDeviceManager(), { mic, broken });

        capture.onOpenResult = [this] (bool ok) { openResults.push_back (ok); };
    }

    InputCaptureManager capture;
    // Built from capture, so capture has to be declared above it: members are constructed in
    // declaration order and destroyed in reverse.
    CaptureInputs inputs { capture };
    std::vector<bool> openResults;
};

TEST_F (CaptureInputsTest, WithoutAChosenDeviceAnInputStaysOff)
{
    inputs.setMicEnabled (true);

    EXPECT_FALSE (inputs.isMicEnabled());
    EXPECT_FALSE (inputs.isCaptureActive());
    EXPECT_FALSE (capture.isOpen());
    // An empty list means no open was reported at all, unlike the single false that a failed open
    // leaves.
    EXPECT_TRUE (openResults.empty());
}

TEST_F (CaptureInputsTest, TheFirstInputOpensTheDeviceAndTheLastClosesIt)
{
    inputs.inputDeviceName = "Desk Mic";

    inputs.setMicEnabled (true);
    EXPECT_TRUE (inputs.isMicEnabled());
    EXPECT_TRUE (inputs.isCaptureActive());
    EXPECT_TRUE (capture.isOpen());
    EXPECT_EQ (capture.deviceName, "Desk Mic");
    EXPECT_EQ (openResults, std::vector<bool> { true });

    // Already open: the next input neither re-opens nor reports again.
    inputs.setLine1Enabled (true);
    inputs.setLine2Enabled (true);
    EXPECT_EQ (openResults.size(), 1u);

    inputs.setMicEnabled (false);
    inputs.setLine1Enabled (false);
    EXPECT_TRUE (capture.isOpen());
    EXPECT_TRUE (inputs.isCaptureActive());

    inputs.setLine2Enabled (false);
    EXPECT_FALSE (capture.isOpen());
    EXPECT_FALSE (inputs.isCaptureActive());
    EXPECT_FALSE (inputs.isLine2Enabled());
}

TEST_F (CaptureInputsTest, ADeviceThatFailsToOpenLeavesTheInputOffAndSaysSo)
{
    inputs.inputDeviceName = "Broken";

    inputs.setLine1Enabled (true);
    EXPECT_FALSE (inputs.isLine1Enabled());
    EXPECT_FALSE (inputs.isCaptureActive());
    EXPECT_EQ (openResults, std::vector<bool> { false });

    // Switching off what was never on is harmless.
    inputs.setLine1Enabled (false);
    EXPECT_FALSE (capture.isOpen());
}

TEST_F (CaptureInputsTest, TheInputDeviceNameIsTheCaptureDevicesThenTheMainDevices)
{
    juce::AudioDeviceManager mainDevices;
    // mainDevices is never initialised and has no current device, so with the capture closed as
    // well the name is empty.
    EXPECT_TRUE (inputs.getInputDeviceName (mainDevices).isEmpty());

    inputs.inputDeviceName = "Desk Mic";
    inputs.setMicEnabled (true);
    EXPECT_EQ (inputs.getInputDeviceName (mainDevices), "Desk Mic");
}
