/*
 * Opens the engine on the JACK server, destroys the console and reads the settings file back,
 * which shows that the quit itself stores the open device and leaves an unrelated key in place.
 */
#include "ConsoleFixture.h"


/** The console's quit against the JACK dummy server ("system", 48 kHz, 256 frames). */
class ConsoleShutdownJackTest : public ConsoleFixture
{
};

TEST_F (ConsoleShutdownJackTest, QuitWritesTheOpenDeviceIntoTheSettingsAndKeepsTheRest)
{
    const auto settings = SettingsFile::defaultLocation();
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                           "<ZembraxSettings compactBackground=\"3\"/>\r\n"));

    auto& engine = c().engine;
    // Asking for the types makes the device manager scan for them, and the switch to JACK by name
    // searches that list.
    engine.deviceManager.getAvailableDeviceTypes();
    engine.deviceManager.setCurrentAudioDeviceType ("JACK", true);
    engine.startFromSettings();
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);

    // The engine goes with the console, so the checks use only the file.
    console.reset();

    const auto root = SettingsFile::read (settings);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("audioOutputDevice"), "system");
    EXPECT_EQ (root->getStringAttribute ("audioSampleRate"), "48000.0");
    EXPECT_EQ (root->getStringAttribute ("audioBufferSize"), "256");
    EXPECT_EQ (root->getStringAttribute ("compactBackground"), "3") << "the other keys stay";
}
