#include "ConsoleOnJack.h"

#include "app/SettingsDrawer.h"
#include "panels/mixer/ExtInputPanel.h"

/** The MIC and LINE pages against a device that has inputs. */
class ConsoleInputDrawerJackTest : public ConsoleOnJack
{
protected:
    bool drawerSettled (int section)
    {
        auto& menus = console->audioMenus;
        return menus.inputDrawer != nullptr && menus.inputDrawer->isOpen && ! menus.inputDrawer->isSliding()
            && menus.inputDrawer->slidePosition >= 1.0f && menus.inputDrawerSection == section;
    }

    bool drawerClosed()
    {
        auto& menus = console->audioMenus;
        return menus.inputDrawer != nullptr && ! menus.inputDrawer->isOpen && ! menus.inputDrawer->isSliding();
    }

    ExtInputPanel& panel() { return *console->audioMenus.inputPanel; }

    /** A notice of the line cards that is on screen, or empty. */
    juce::String noticeShown()
    {
        juce::StringArray shown;
        for (auto* text : { "No audio interface detected", "Choose an input device", "Needs a 3+ channel interface",
                            "Choose the input channels" })
            if (auto* label = PanelTest::labelWithText (panel(), text); label != nullptr && label->isShowing())
                shown.add (text);
        return shown.joinIntoString (", ");
    }

    void saveDrawer (const juce::String& name)
    {
        auto& drawer = *console->audioMenus.inputDrawer;
        console->repaint();
        PanelTest::saveScreenshot (snapshot (drawer.getBounds()), name);
    }

    /** What is posted runs, then the page takes its next look at the engine and the device, as
        its own timer would: a busy machine can hold that timer past any fixed wait. */
    void settlePage()
    {
        drainMessages();
        panel().timerCallback();
    }

    juce::ComboBox& selectorWithTooltip (const juce::String& start)
    {
        return PanelTest::withTooltip<juce::ComboBox> (panel(), start);
    }

    bool capturesAllChannels()
    {
        return console->engine.inputCapture.isRunning() && console->engine.inputCapture.getNumActiveInputChannels() >= 4;
    }
};

TEST_F (ConsoleInputDrawerJackTest, MicAndLinePagesOpenTheCaptureDeviceAndShowItsChannels)
{
    auto& engine = console->engine;
    ASSERT_TRUE (useJack (engine.inputCapture.getDeviceManager()));

    ASSERT_TRUE (clickWhereSeen (console->micButton));
    ASSERT_TRUE (pumpUntil ([this] { return drawerSettled (1); }));
    // A busy server can show the last connections a cycle after the device opened.
    ASSERT_TRUE (pumpUntil ([this] { return capturesAllChannels(); }, 20000)) << "the page opens the device's inputs";
    EXPECT_FALSE (engine.micEnabled.load()) << "opening the page switches no input on";
    settlePage();

    EXPECT_EQ (PanelTest::withTooltip<juce::ComboBox> (panel(), "Audio input device").getText(), engine.inputCapture.deviceName);
    EXPECT_EQ (selectorWithTooltip ("Select which hardware input channel").getText(), "Input 1");
    EXPECT_EQ (noticeShown(), "");
    saveDrawer ("input_drawer_mic_on_capture_device.png");

    ASSERT_TRUE (clickWhereSeen (console->lineButton));
    ASSERT_TRUE (pumpUntil ([this] { return drawerSettled (2); }));
    settlePage();
    auto& line1On = PanelTest::button (panel(), "LINE 1 ON");
    EXPECT_TRUE (line1On.isEnabled()) << "line 1 can be switched on without the mic";
    EXPECT_TRUE (PanelTest::button (panel(), "LINE 2 ON").isEnabled());
    EXPECT_EQ (selectorWithTooltip ("Line 1 LEFT").getText(), "L Input 1");
    EXPECT_EQ (selectorWithTooltip ("Line 2 RIGHT").getText(), "R Input 4");
    EXPECT_EQ (noticeShown(), "");
    saveDrawer ("input_drawer_line_on_capture_device.png");

    ASSERT_TRUE (clickWhereSeen (line1On));
    EXPECT_TRUE (engine.isLine1Enabled());
    ASSERT_TRUE (clickWhereSeen (line1On));
    EXPECT_FALSE (engine.isLine1Enabled());
    EXPECT_TRUE (engine.inputCapture.isOpen()) << "the page keeps its device while it shows";

    // The page closed with every input off: the device closes.
    ASSERT_TRUE (clickWhereSeen (console->lineButton));
    ASSERT_TRUE (pumpUntil ([this] { return drawerClosed(); }));
    EXPECT_FALSE (engine.inputCapture.isOpen());
    EXPECT_FALSE (engine.captureActive.load());

    // An input left on keeps it open after the page has gone.
    ASSERT_TRUE (clickWhereSeen (console->micButton));
    ASSERT_TRUE (pumpUntil ([this] { return drawerSettled (1); }));
    ASSERT_TRUE (pumpUntil ([this] { return capturesAllChannels(); }, 20000));
    ASSERT_TRUE (clickWhereSeen (PanelTest::button (panel(), "ON")));
    EXPECT_TRUE (engine.micEnabled.load());
    ASSERT_TRUE (clickWhereSeen (console->micButton));
    ASSERT_TRUE (pumpUntil ([this] { return drawerClosed(); }));
    EXPECT_TRUE (engine.inputCapture.isRunning());
    engine.setMicEnabled (false);
    EXPECT_FALSE (engine.inputCapture.isOpen());
}

TEST_F (ConsoleInputDrawerJackTest, ADeviceThatWillNotOpenIsToBeChosen)
{
    auto& engine = console->engine;
    ASSERT_TRUE (useJack (engine.inputCapture.getDeviceManager()));
    engine.inputDeviceName = "no such interface";

    ASSERT_TRUE (clickWhereSeen (console->lineButton));
    ASSERT_TRUE (pumpUntil ([this] { return drawerSettled (2); }));
    settlePage();
    EXPECT_FALSE (engine.inputCapture.isOpen());
    EXPECT_EQ (engine.inputDeviceName, "no such interface") << "the performer's choice stays";
    EXPECT_EQ (noticeShown(), "Choose an input device");
    EXPECT_FALSE (PanelTest::button (panel(), "LINE 1 ON").isEnabled());
    saveDrawer ("input_drawer_line_choose_device.png");

    // Choosing the server's capture side opens it at once, with nothing switched on.
    auto& selector = PanelTest::withTooltip<juce::ComboBox> (panel(), "Audio input device");
    int system = -1;
    for (int i = 0; i < selector.getNumItems(); ++i)
        if (selector.getItemText (i) == "system")
            system = i;
    ASSERT_GE (system, 0);
    selector.setSelectedItemIndex (system, juce::sendNotificationSync);
    ASSERT_TRUE (pumpUntil ([this] { return capturesAllChannels(); }, 20000));
    ASSERT_TRUE (pumpUntil ([this] { return PanelTest::button (panel(), "LINE 1 ON").isEnabled(); }));
    EXPECT_EQ (noticeShown(), "");
}

// The reset switches every input off while the page may still show: the page keeps its device,
// and with it its channels, instead of asking for a device that its selector already names.
TEST_F (ConsoleInputDrawerJackTest, AResetWithTheLinePageOpenKeepsItsChannels)
{
    auto& engine = console->engine;
    ASSERT_TRUE (useJack (engine.inputCapture.getDeviceManager()));

    ASSERT_TRUE (clickWhereSeen (console->lineButton));
    ASSERT_TRUE (pumpUntil ([this] { return drawerSettled (2); }));
    ASSERT_TRUE (pumpUntil ([this] { return capturesAllChannels(); }, 20000));
    ASSERT_TRUE (clickWhereSeen (PanelTest::button (panel(), "LINE 1 ON")));
    ASSERT_TRUE (engine.isLine1Enabled());

    console->resetEverything();
    ASSERT_TRUE (pumpUntil ([this] { return capturesAllChannels(); }, 20000)) << "the page's device stays open";
    pumpFor (100);
    EXPECT_FALSE (engine.isLine1Enabled() || engine.micEnabled.load() || engine.isLine2Enabled()) << "every input is off";
    EXPECT_EQ (noticeShown(), "");
    EXPECT_TRUE (PanelTest::button (panel(), "LINE 1 ON").isEnabled());

    // Once the page has gone, nothing holds the device any more.
    console->audioMenus.inputDrawer->closeAtOnce();
    EXPECT_FALSE (engine.inputCapture.isOpen());
    EXPECT_FALSE (engine.captureActive.load());
}
