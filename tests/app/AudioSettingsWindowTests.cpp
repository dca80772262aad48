/*
 * Checks the audio settings window against a device manager filled with fake devices, following
 * each choice from a selector to the manager's setup and back into the lists. Choices are sent
 * synchronously, so the device has changed by the next line, while refreshes that come from the
 * manager's change message need pumping. The window is built on first request, after the fakes are
 * installed and an output is open, and is destroyed before the device is closed. MIDI passes
 * through a set of callbacks that a test can replace with its own lists. The last test uses a JACK
 * server in place of the fakes.
 */
#include "app/AudioSettingsWindow.h"
#include "app/DeviceErrorAlert.h"

#include "AppTestSupport.h"
#include "engine/DeviceTestHelpers.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

namespace
{
    // Describes a fake device with two inputs, so each one can also be offered as an input. The
    // default buffer size is the first of the list, 64 unless a test passes other sizes.
    FakeAudioDevice::Config device (const juce::String& name, int outputs, juce::Array<int> sizes = { 64, 128, 256, 512, 1024 })
    {
        FakeAudioDevice::Config c;
        c.name = name;
        c.numOutputs = outputs;
        c.numInputs = 2;
        c.bufferSizes = sizes;
        c.defaultBufferSize = sizes.getFirst();
        return c;
    }

    juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        return items;
    }

    // Ids are compared apart from the texts because they can have gaps: entries left out of a list
    // still use up their number.
    juce::Array<int> idsOf (juce::ComboBox& box)
    {
        juce::Array<int> ids;
        for (int i = 0; i < box.getNumItems(); ++i)
            ids.add (box.getItemId (i));
        return ids;
    }

    /** The user choosing an item of a selector. */
    void choose (juce::ComboBox& box, const juce::String& text)
    {
        // The synchronous notification means that the window's handler has finished when this
        // returns, so callers can check the manager straight away.
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                return box.setSelectedItemIndex (i, juce::sendNotificationSync);

        // A missing item marks the test as failed but lets it go on, so later checks may fail as a
        // consequence.
        ADD_FAILURE() << "no item " << text;
    }

    juce::AlertWindow* shownAlert()
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                if (alert->isVisible())
                    return alert;
        return nullptr;
    }

    /** MIDI devices a test makes up, with their switches. */
    struct MadeUpMidi
    {
        juce::Array<juce::MidiDeviceInfo> inputs, outputs;
        juce::StringArray enabled;
        juce::String defaultOutput;

        CustomAudioSettings::MidiDevices source()
        {
            CustomAudioSettings::MidiDevices d;
            d.inputs = [this] { return inputs; };
            d.outputs = [this] { return outputs; };
            d.isInputEnabled = [this] (const juce::String& id) { return enabled.contains (id); };
            // Switching on twice keeps one entry, and a new id goes to the end, which fixes the
            // order that the tests compare.
            d.setInputEnabled = [this] (const juce::String& id, bool on)
            {
                if (on)
                    enabled.addIfNotAlreadyThere (id);
                else
                    enabled.removeString (id);
            };
            // An empty id stands for no output.
            d.defaultOutput = [this] { return defaultOutput; };
            d.setDefaultOutput = [this] (const juce::String& id) { defaultOutput = id; };
            return d;
        }
    };
}

class AudioSettingsWindowTest : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // Studio Out has 3 outputs, to show an odd channel being left out. Eight Out has 4, which
        // makes two pairs. The broken device is listed like the others but fails when opened.
        fakes = useFakeDevices (manager, { device ("Studio Out", 3), device ("Odd Sizes", 2, { 480, 960 }),
                                           device ("Eight Out", 4), brokenDevice() });
        openOutput ("Studio Out");
    }

    void TearDown() override
    {
        // The window goes first because it works on the manager. An alert still showing is then
        // ended, and the pumping lets that finish before the device is closed and the look is
        // cleared.
        window.reset();
        if (auto* alert = shownAlert())
            alert->exitModalState (0);
        pumpFor (50);
        manager.closeAudioDevice();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    static FakeAudioDevice::Config brokenDevice()
    {
        auto c = device ("Broken", 2);
        c.failToOpen = true;
        return c;
    }

    void openOutput (const juce::String& name)
    {
        // Starts from the present setup, so fields not named here keep their values.
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = name;
        setup.sampleRate = 48000.0;
        setup.bufferSize = 512;
        // An empty string is the manager's sign of success. A failure leaves just this function,
        // but since SetUp calls it, the test body is then not run.
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    }

    CustomAudioSettings& settings()
    {
        // Built on the first call and reused afterwards. A test that adds device types must do so
        // before that call for the window to list them from the start.
        if (window == nullptr)
            window = std::make_unique<AudioSettingsWindow> (manager, [this] { manager.playTestSound(); });
        return window->getSettings();
    }

    VavidAvizizaLookAndFeel lookAndFeel;
    juce::AudioDeviceManager manager;
    FakeAudioDeviceType* fakes = nullptr;
    // Declared after the manager and the look, so it is destroyed before them even without
    // TearDown.
    std::unique_ptr<AudioSettingsWindow> window;
};

//==================================================================================================
TEST_F (AudioSettingsWindowTest, WindowIsBuiltAsTheSmallAlwaysOnTopSettingsWindow)
{
    const auto bgAtCreation = ThemePalette::bg;
    auto& s = settings();

    EXPECT_EQ (window->getName(), "Audio Settings");
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getBackgroundColour(), bgAtCreation);
    EXPECT_EQ (window->getContentComponent(), &s);
    EXPECT_EQ (s.getWidth(), 560);
    EXPECT_EQ (s.getHeight(), 552);
    // The content keeps its full 560 pixels; the window's border is added outside it.
    EXPECT_EQ (window->getWidth(), 560 + window->getBorderThickness().getLeftAndRight());

    EXPECT_EQ (s.testButton.getComponentID(), "header");
    EXPECT_TRUE (s.testButton.getTriggeredOnMouseDown());
    EXPECT_EQ (s.outputDeviceSelector.findColour (juce::ComboBox::backgroundColourId), ThemePalette::bg.darker (0.3f));
    EXPECT_EQ (s.outputDeviceLabel.getJustificationType(), juce::Justification::centredRight);

    // Closing hides; the window and everything in it stay as they were.
    choose (s.outputChannelsSelector, "Output 1 + Output 2");
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    window->setVisible (true);
    // Comparing addresses shows that hiding did not rebuild the content.
    EXPECT_EQ (&window->getSettings(), &s);
    EXPECT_EQ (s.outputDeviceSelector.getText(), "Studio Out");
}

TEST_F (AudioSettingsWindowTest, ControlsFollowTheLayoutTableAt560Wide)
{
    auto& s = settings();

    // Labels run from 24 to 156 and selectors start at 172. The wide ones end at 536, which leaves
    // the same margin of 24 on the right. The output selector stops at 458 to make room for the
    // test button, from 466 to 536. The upper rows are 44 apart.
    const struct { juce::Component* control; juce::Rectangle<int> bounds; } table[] {
        { &s.deviceTypeLabel, { 24, 24, 132, 30 } },        { &s.deviceTypeSelector, { 172, 24, 160, 30 } },
        { &s.outputDeviceLabel, { 24, 68, 132, 30 } },      { &s.outputDeviceSelector, { 172, 68, 286, 30 } },
        { &s.testButton, { 466, 68, 70, 30 } },             { &s.outputChannelsLabel, { 24, 112, 132, 30 } },
        { &s.outputChannelsSelector, { 172, 112, 364, 30 } }, { &s.sampleRateSelector, { 172, 156, 160, 30 } },
        { &s.bufferSizeSelector, { 172, 200, 160, 30 } },   { &s.inputDeviceSelector, { 172, 244, 364, 30 } },
        { &s.midiInputsLabel, { 24, 306, 132, 30 } },       { &s.midiInputList, { 172, 306, 364, 116 } },
        { &s.midiOutputLabel, { 24, 436, 132, 30 } },       { &s.midiOutputSelector, { 172, 436, 364, 30 } },
    };

    for (auto& row : table)
        EXPECT_EQ (row.control->getBounds(), row.bounds) << row.control->getName() << " " << row.bounds.toString();

    // The divider lies between the input row, which ends at 274, and the MIDI list, which starts
    // at 306.
    EXPECT_EQ (s.dividerY, 292);

    // The divider is drawn in the border colour at 0xcc over the background.
    const auto image = renderComponent (s);
    const auto divider = ThemePalette::bg.overlaidWith (ThemePalette::border.withAlpha ((juce::uint8) 0xcc));
    // A difference of 1 allows for rounding when the colours are blended. The row above must be
    // plain background, so the line starts exactly at 292.
    EXPECT_LE (channelDistance (image.getPixelAt (300, 292), divider), 1);
    EXPECT_EQ (image.getPixelAt (300, 291), ThemePalette::bg);
}

// The window offered no device type: with no JACK server the output list said "(no choices)"
// and there was nothing to do about it.
TEST_F (AudioSettingsWindowTest, EveryDeviceTypeIsOfferedAndChoosingOneOpensItsDevice)
{
    auto* other = new FakeAudioDeviceType ({ device ("Card Out", 2) }, "Other");
    // The manager takes ownership here; the raw pointer must not be deleted by the test.
    manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (other));
    auto* silent = new FakeAudioDeviceType ({}, "Empty");
    manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (silent));

    auto& s = settings();
    EXPECT_EQ (itemsOf (s.deviceTypeSelector), juce::StringArray ({ "Fake", "Other", "Empty" }));
    EXPECT_EQ (s.deviceTypeSelector.getText(), "Fake");

    choose (s.deviceTypeSelector, "Other");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Card Out");
    EXPECT_EQ (s.deviceTypeSelector.getText(), "Other");
    EXPECT_EQ (itemsOf (s.outputDeviceSelector), juce::StringArray ({ "Card Out" }));
    EXPECT_EQ (s.outputDeviceSelector.getText(), "Card Out");

    // A type with nothing to open says what to do instead of "(no choices)".
    choose (s.deviceTypeSelector, "Empty");
    // A type without devices leaves nothing open, and that counts as a normal state: the list
    // explains it and no alert appears.
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (s.outputDeviceSelector.getNumItems(), 0);
    EXPECT_EQ (s.outputDeviceSelector.getTextWhenNoChoicesAvailable(), "No devices: start JACK or plug in an interface");
    EXPECT_EQ (shownAlert(), nullptr);

    choose (s.deviceTypeSelector, "Fake");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    // Coming back from a type with no device has to open one again, not just refill the lists.
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Studio Out");
}

TEST_F (AudioSettingsWindowTest, ListsShowTheDevicesRatesSizesAndChannelPairs)
{
    auto& s = settings();

    EXPECT_EQ (itemsOf (s.outputDeviceSelector), (juce::StringArray { "Studio Out", "Odd Sizes", "Eight Out", "Broken" }));
    EXPECT_EQ (s.outputDeviceSelector.getText(), "Studio Out");
    EXPECT_EQ (itemsOf (s.inputDeviceSelector), (juce::StringArray { "<< none >>", "Studio Out", "Odd Sizes", "Eight Out", "Broken" }));
    // Id 1 is kept for no input, so the devices count from 2.
    EXPECT_EQ (idsOf (s.inputDeviceSelector), (juce::Array<int> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ (s.inputDeviceSelector.getSelectedId(), 1);

    EXPECT_EQ (itemsOf (s.sampleRateSelector), (juce::StringArray { "44100 Hz", "48000 Hz" }));
    EXPECT_EQ (s.sampleRateSelector.getText(), "48000 Hz");

    // 64 and 128 are dropped when the usual sizes are offered; ids stay the full list's.
    EXPECT_EQ (itemsOf (s.bufferSizeSelector),
               (juce::StringArray { "256 samples  (5.3 ms)", "512 samples  (10.7 ms)", "1024 samples  (21.3 ms)" }));
    // An id is the position in the device's full list plus one: 256 is third after 64 and 128, so
    // it has id 3. The durations are size over rate, as in 256 / 48000 = 5.3 ms.
    EXPECT_EQ (idsOf (s.bufferSizeSelector), (juce::Array<int> { 3, 4, 5 }));
    EXPECT_EQ (s.bufferSizeSelector.getSelectedId(), 4);

    // Three outputs: one pair, the odd last channel is not offered.
    EXPECT_EQ (s.outputChannelCount, 3);
    EXPECT_EQ (itemsOf (s.outputChannelsSelector), (juce::StringArray { "Output 1 + Output 2" }));
    EXPECT_EQ (s.outputChannelsSelector.getSelectedId(), 1);

    // A device without any usual size lists all of its own.
    choose (s.outputDeviceSelector, "Odd Sizes");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Odd Sizes");
    // At 48000 Hz, 480 samples last 10 ms. Dropping unusual sizes here would leave the list empty.
    EXPECT_EQ (itemsOf (s.bufferSizeSelector), (juce::StringArray { "480 samples  (10.0 ms)", "960 samples  (20.0 ms)" }));
}

TEST_F (AudioSettingsWindowTest, RateSizeAndChannelChoicesReachTheDevice)
{
    auto& s = settings();

    choose (s.sampleRateSelector, "44100 Hz");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 44100.0);
    // The item still shows the duration for 48000 Hz, because the refresh after the rate change
    // has not been delivered yet. It must be chosen by that old text.
    choose (s.bufferSizeSelector, "256 samples  (5.3 ms)");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 256);

    // The change message refreshes the window with the new rate's durations.
    ASSERT_TRUE (pumpUntil ([&] { return s.bufferSizeSelector.getText() == "256 samples  (5.8 ms)"; }));
    EXPECT_EQ (s.sampleRateSelector.getText(), "44100 Hz");

    choose (s.outputDeviceSelector, "Eight Out");
    EXPECT_EQ (itemsOf (s.outputChannelsSelector), (juce::StringArray { "Output 1 + Output 2", "Output 3 + Output 4" }));
    choose (s.outputChannelsSelector, "Output 3 + Output 4");
    // The highest channel is written first, so 1100 has channels 2 and 3 set, counted from 0:
    // outputs 3 and 4.
    EXPECT_EQ (manager.getAudioDeviceSetup().outputChannels.toString (2), "1100");
    // With the default flag left on, the manager would pick the channels itself and ignore this
    // mask.
    EXPECT_FALSE (manager.getAudioDeviceSetup().useDefaultOutputChannels);
    ASSERT_TRUE (pumpUntil ([&] { return s.outputChannelsSelector.getSelectedId() == 2; }));
}

TEST_F (AudioSettingsWindowTest, InputChoiceKeepsTheOutputAndNoneClearsTheInput)
{
    auto& s = settings();

    choose (s.inputDeviceSelector, "Eight Out");
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, "Eight Out");

    choose (s.inputDeviceSelector, "<< none >>");
    // The entry's text must not be passed on as a device name; none is an empty name in the setup.
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, juce::String());
    EXPECT_EQ (s.inputDeviceSelector.getSelectedId(), 1);

    // With the output selector showing nothing, an input choice must not close the main output.
    s.outputDeviceSelector.setSelectedId (0, juce::dontSendNotification);
    // With nothing selected the selector's text is empty. Taking the output name from it would ask
    // the manager for no output, so the name has to come from the current setup.
    choose (s.inputDeviceSelector, "Odd Sizes");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "Studio Out");
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, "Odd Sizes");
    // The refresh after the choice also repairs the selector that was cleared above.
    EXPECT_EQ (s.outputDeviceSelector.getText(), "Studio Out");
}

TEST_F (AudioSettingsWindowTest, ADeviceThatCannotOpenIsReportedAndTheWindowRefreshed)
{
    // The box's wording is checked from its options alone, without showing anything.
    const auto box = DeviceErrorAlert::options ("Broken");
    EXPECT_EQ (box.getTitle(), "Device Error");
    EXPECT_EQ (box.getMessage(), "Could not open: Broken");
    EXPECT_EQ (box.getNumButtons(), 1);
    EXPECT_EQ (box.getButtonText (0), "OK");
    EXPECT_EQ (box.getIconType(), juce::MessageBoxIconType::WarningIcon);

    auto& s = settings();
    ASSERT_EQ (shownAlert(), nullptr);
    choose (s.outputDeviceSelector, "Broken");

    auto* alert = shownAlert();
    ASSERT_NE (alert, nullptr) << "the failure is shown, not swallowed";
    EXPECT_EQ (alert->getName(), "Device Error");
    // The failed choice leaves the manager without a device; the earlier one is not reopened.
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (s.outputDeviceSelector.getSelectedId(), 0) << "refreshed: no device is open";
    EXPECT_EQ (s.sampleRateSelector.getNumItems(), 0);

    PanelTest::saveScreenshot (alert->createComponentSnapshot (alert->getLocalBounds()), "audio-settings-device-error.png");
    alert->exitModalState (0);
}

TEST_F (AudioSettingsWindowTest, WithoutMidiDevicesOneDisabledRowAndNoOutput)
{
    auto& s = settings();
    s.setMidiDevices (MadeUpMidi().source());

    // The message is itself a row, so the row count is 1 and not 0 when there are no inputs.
    ASSERT_EQ (s.midiRows.size(), 1);
    EXPECT_EQ (s.midiRows[0]->getButtonText(), "(no MIDI inputs found)");
    EXPECT_FALSE (s.midiRows[0]->isEnabled());
    EXPECT_EQ (itemsOf (s.midiOutputSelector), (juce::StringArray { "<< none >>" }));
    EXPECT_EQ (s.midiOutputSelector.getSelectedId(), 1);
}

TEST_F (AudioSettingsWindowTest, MidiRowsAndOutputActThroughTheirSource)
{
    MadeUpMidi midi;
    using Info = juce::MidiDeviceInfo;
    midi.inputs.add (Info ("Pad Controller", "in-pad"), Info ("Fader Box", "in-fader"));
    // The nameless output stands in the middle on purpose of the ids: it takes up 3, so Fader
    // Motors has 4 although it is the third item shown.
    midi.outputs.add (Info ("Pad Lights", "out-pad"), Info ("", "out-nameless"), Info ("Fader Motors", "out-fader"));
    midi.enabled = { "in-fader" };
    midi.defaultOutput = "out-fader";

    auto& s = settings();
    s.setMidiDevices (midi.source());
    window->toFront (true);

    ASSERT_EQ (s.midiRows.size(), 2);
    EXPECT_FALSE (s.midiRows[0]->getToggleState());
    EXPECT_TRUE (s.midiRows[1]->getToggleState());
    // Rows are 26 high and stacked without gaps, so the second one starts at 26.
    EXPECT_EQ (s.midiRows[1]->getBounds(), juce::Rectangle<int> (8, 26, s.midiInputList.getMaximumVisibleWidth() - 12, 26));

    ASSERT_TRUE (PanelTest::clickThroughWindow (*s.midiRows[0]));
    EXPECT_TRUE (s.midiRows[0]->getToggleState());
    // The newly enabled id is added after the one already there; the next click takes in-fader out
    // and leaves in-pad.
    EXPECT_EQ (midi.enabled, (juce::StringArray { "in-fader", "in-pad" }));
    ASSERT_TRUE (PanelTest::clickThroughWindow (*s.midiRows[1]));
    EXPECT_EQ (midi.enabled, (juce::StringArray { "in-pad" }));

    // The nameless output has no item, but its id is kept.
    EXPECT_EQ (itemsOf (s.midiOutputSelector), (juce::StringArray { "<< none >>", "Pad Lights", "Fader Motors" }));
    EXPECT_EQ (idsOf (s.midiOutputSelector), (juce::Array<int> { 1, 2, 4 }));
    EXPECT_EQ (s.midiOutputSelector.getSelectedId(), 4);
    choose (s.midiOutputSelector, "Pad Lights");
    // Id 2 leads to the first output, since id 1 is the entry for none.
    EXPECT_EQ (midi.defaultOutput, "out-pad");
    choose (s.midiOutputSelector, "<< none >>");
    EXPECT_EQ (midi.defaultOutput, juce::String());

    // The tick box is drawn, not a stock toggle: the ticked row shows the accent in its box.
    s.midiRows[0]->setToggleState (true, juce::dontSendNotification);
    const auto row = renderComponent (*s.midiRows[0]);
    // This is the top of the tick box: (26 - 4) / 2 - 7 = 4. The two pixels read below are
    // therefore at (10, 16) and (5, 8).
    const auto by = (26 - 4) / 2 - 7;
    // The tick's edges blend with the box, so a wide tolerance is used here; the flat fill below
    // is held to 2.
    EXPECT_LE (channelDistance (row.getPixelAt (10, by + 12), ThemePalette::accent), 40) << "on the tick";
    EXPECT_LE (channelDistance (row.getPixelAt (5, by + 4), ThemePalette::bg.brighter (0.22f)), 2) << "inside the box";

    PanelTest::saveScreenshot (window->createComponentSnapshot (window->getLocalBounds()), "audio-settings-window.png");
}

TEST_F (AudioSettingsWindowTest, TestButtonPlaysTheTestSoundOnMousePress)
{
    auto& s = settings();
    window->toFront (true);
    // The device most recently created is the open one, made when SetUp opened Studio Out.
    auto* device = fakes->lastCreatedDevice();
    ASSERT_NE (device, nullptr);

    // Runs one block by hand. Its 512 samples are the buffer size that openOutput asked for, and
    // it must be silent before the click.
    device->process();
    EXPECT_EQ (device->lastOutput().getMagnitude (0, 0, 512), 0.0f);

    ASSERT_TRUE (PanelTest::clickThroughWindow (s.testButton));
    device->process();
    EXPECT_GT (device->lastOutput().getMagnitude (0, 0, 512), 0.01f);
}

//==================================================================================================
class AudioSettingsJackTest : public MessageThreadTest
{
};

TEST_F (AudioSettingsJackTest, DummyServerShowsItsRateAndBlockSize)
{
    VavidAvizizaLookAndFeel lookAndFeel;
    // Declared after the look it installs, so it is undone before that look is destroyed.
    ScopedDefaultLookAndFeel scopedLookAndFeel (lookAndFeel);
    juce::AudioDeviceManager manager;
    ASSERT_TRUE (useJack (manager));
    // Asks for no inputs and two outputs, with no saved state and no fallback to another device,
    // so a failure comes back as an error text.
    ASSERT_EQ (manager.initialise (0, 2, nullptr, false), juce::String());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    {
        // The inner scope destroys the settings before the device is closed and the manager goes.
        CustomAudioSettings settings (manager, [&manager] { manager.playTestSound(); });
        EXPECT_EQ (settings.sampleRateSelector.getText(), "48000 Hz");
        // The server's block of 256 at 48000 Hz gives 5.3 ms.
        EXPECT_EQ (settings.bufferSizeSelector.getText(), "256 samples  (5.3 ms)");
        EXPECT_GE (settings.outputChannelsSelector.getNumItems(), 1);
        EXPECT_EQ (settings.outputDeviceSelector.getText(), manager.getAudioDeviceSetup().outputDeviceName);
    }

    manager.closeAudioDevice();
}
