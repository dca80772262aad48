/*
 * Feeds menu item ids and button toggles straight into the console's audio operations, then looks
 * for the effect in the operations' fields, the engine's values and the console's widgets. A small
 * console with the needed buttons is built before the operations and destroyed after them, because
 * they are handed pointers to its controls. Menus, alerts and call-outs are looked up among the
 * desktop's top-level components, and the message loop is pumped where JUCE delivers a result
 * later. Drawer slides are stepped by hand through the timer callback, so a test can check the
 * state both before and after a slide ends.
 */
#include "app/AudioMenus.h"

#include "AppTestSupport.h"
#include "engine/EngineFixture.h"
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "panels/mixer/ExtInputPanel.h"
#include "panels/mixer/MasterLimiterPanel.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

namespace
{
    juce::StringArray describe (const juce::PopupMenu& menu) { return AppTest::describeMenu (menu); }

    // Gives the first visible top-level component of type T, or null when there is none.
    // Components nested inside another window are not searched. Hidden ones are passed over, which
    // dismissAlerts needs for its loop to end.
    template <typename T>
    T* shownOnDesktop()
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = dynamic_cast<T*> (juce::Desktop::getInstance().getComponent (i)))
                if (c->isVisible())
                    return c;
        return nullptr;
    }

    void dismissAlerts()
    {
        while (auto* alert = shownOnDesktop<juce::AlertWindow>())
        {
            alert->exitModalState (0);
            // Ending the modal state does not hide the alert at once; its removal waits for a
            // later message. Without this line the next lookup would find the same alert and the
            // loop would not end.
            alert->setVisible (false);
        }
    }

    /** The console's buttons these operations use; AUDIO SETUP is never placed, as on the console. */
    struct FakeConsole : AppTest::Console
    {
        FakeConsole() : AppTest::Console (1440, 800)
        {
            for (auto* b : { &audioSetup, &cueDev, &settingsButton, &vinylStopMode, &extIn, &mic, &line, &master })
                addAndMakeVisible (*b);
            // SETTINGS needs a real area because popups fall back to it while AUDIO SETUP is
            // empty.
            settingsButton.setBounds (20, 10, 90, 26);
            cueDev.setBounds (130, 10, 90, 26);
            // Box ids 1 to 3 belong to menu items 10 to 12, so an item's box id is the item less
            // 9: SPLIT L/R is item 11 and id 2.
            cueMode.addItem ("CUE OFF", 1);
            cueMode.addItem ("SPLIT L/R", 2);
            cueMode.addItem ("EXT DEVICE", 3);
            // Selected silently and before the callback is attached, so cueModeChanges starts at
            // 0.
            cueMode.setSelectedId (1, juce::dontSendNotification);
            cueMode.onChange = [this] { ++cueModeChanges; };
            addAndMakeVisible (cueMode);
            cueMode.setBounds (240, 10, 110, 26);
        }

        AudioMenus::Controls controls()
        {
            // The text buttons share one type, so two of them swapped in this list would still
            // compile and would wire an operation to the wrong button.
            return { &audioSetup, &cueDev, &settingsButton, &vinylStopMode, &cueMode, &extIn, &mic, &line, &master };
        }

        AudioMenus::VinylSettings vinyl() { return { stopMode, stopSpeed, stopDelayOn, rewindDelayOn }; }
        // These starting values decide the ticks of the first menu: stop mode and both delays on,
        // and speed 1, which is item 20 + 1 = 21, Medium.
        bool stopMode = true, stopDelayOn = true, rewindDelayOn = true;
        int stopSpeed = 1;

        juce::TextButton audioSetup { "AUDIO SETUP" }, cueDev { "CUE DEV" }, settingsButton { "SETTINGS" },
                         vinylStopMode { "VINYL STOP MODE" }, extIn { "EXT IN" }, mic { "MIC" }, line { "LINE" },
                         master { "MASTER" };
        juce::ComboBox cueMode;
        int cueModeChanges = 0;
    };
}

class AudioMenusTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the operations are built on *engine. The look is installed
        // before the console, so the widgets are created under it.
        EngineTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        console = std::make_unique<FakeConsole>();
        menus = std::make_unique<AudioMenus> (*engine, *console, console->controls(), console->vinyl());
    }

    void TearDown() override
    {
        // Open menus and alerts are closed first, and the pumping lets their late callbacks run
        // while the operations and the console still exist. After that the operations go before
        // the console whose controls they point to, and the default look is cleared before the
        // lookAndFeel member dies with the fixture.
        juce::PopupMenu::dismissAllActiveMenus();
        dismissAlerts();
        pumpFor (50);
        menus.reset();
        console.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        EngineTest::TearDown();
    }

    // Runs a slide to its end without waiting for real time. Each call does one timer step, and
    // the loop relies on those steps to bring the drawer to rest.
    void finishSlide (SettingsDrawer& drawer)
    {
        while (drawer.isSliding())
            drawer.timerCallback();
    }

    // Declared first and so destroyed last, after the console and the operations that draw with
    // it.
    VavidAvizizaLookAndFeel lookAndFeel;
    std::unique_ptr<FakeConsole> console;
    std::unique_ptr<AudioMenus> menus;
};

//==================================================================================================
TEST_F (AudioMenusTest, AudioMenuReadsAsTabledWithTheVinylOptionsOnlyInVinylStopMode)
{
    // In these lines the number is the item id, * marks a tick, > a submenu, square brackets a
    // section header and --- a separator. Two spaces of indent are one level of nesting.
    const juce::StringArray withOptions {
        "[AUDIO]", "1 Audio Device Settings...", "---",
        "> Cue Mode", "  10 CUE OFF *", "  11 SPLIT L/R", "  12 EXT DEVICE", "2 Cue Device...", "---",
        "3 Vinyl Stop Mode *",
        "> Vinyl Stop Options", "  [Stop Speed]", "  20 Slow", "  21 Medium *", "  22 Fast", "  ---", "  [Delay]",
        "  23 Stop Delay On/Off *", "  24 Rewind Delay On/Off *", "  25 Delay Settings...",
    };
    EXPECT_EQ (describe (menus->buildAudioMenu()), withOptions);

    // Item 3 is a toggle, so this first call switches stop mode off. The operations' field, the
    // engine and the console's button must all follow it.
    menus->handleAudioMenuResult (3);
    EXPECT_FALSE (menus->vinylStopMode);
    EXPECT_FALSE (engine->vinylStopMode.load());
    EXPECT_FALSE (console->vinylStopMode.getToggleState());
    auto withoutOptions = withOptions;
    // Entries 0 to 8, up to the second separator, stay the same. From entry 9 on, everything is
    // replaced by one unticked item 3, so the options submenu has to vanish along with the tick.
    withoutOptions.removeRange (9, withOptions.size());
    withoutOptions.add ("3 Vinyl Stop Mode");
    EXPECT_EQ (describe (menus->buildAudioMenu()), withoutOptions);

    // Switched on again through the menu, the options are back at the next opening, ticks following.
    menus->handleAudioMenuResult (3);
    menus->handleAudioMenuResult (22);
    menus->handleAudioMenuResult (24);
    // Changed on the box itself and silently, not through the menu. The tick on item 12 therefore
    // shows that building the menu reads the box's present selection.
    console->cueMode.setSelectedId (3, juce::dontSendNotification);
    const auto lines = describe (menus->buildAudioMenu());
    EXPECT_TRUE (engine->vinylStopMode.load());
    EXPECT_TRUE (console->vinylStopMode.getToggleState());
    EXPECT_TRUE (lines.contains ("  22 Fast *"));
    EXPECT_TRUE (lines.contains ("  21 Medium"));
    EXPECT_TRUE (lines.contains ("  24 Rewind Delay On/Off"));
    EXPECT_TRUE (lines.contains ("  12 EXT DEVICE *"));
}

TEST_F (AudioMenusTest, StopSpeedsSetBothBrakeRatesAndFastBrakesIn04Seconds)
{
    // The rate is the share of full speed lost per second, so the stopping time is its reciprocal:
    // 1 / 0.9 means 0.9 s.
    EXPECT_NEAR (engine->deck1TapeStop.brakeRate.load(), 1.0 / 0.9, 1.0e-6) << "the engine starts at Medium";

    // Slow takes 1.8 s and Fast 1 / 2.5 = 0.4 s. Medium comes last, so choosing it is a real
    // change and not just the value the engine started with.
    const struct { int item; double rate; } speeds[] { { 20, 1.0 / 1.8 }, { 22, 2.5 }, { 21, 1.0 / 0.9 } };
    for (auto& s : speeds)
    {
        menus->handleAudioMenuResult (s.item);
        // The stored speed is the item less 20: 0 for Slow, 1 for Medium, 2 for Fast.
        EXPECT_EQ (menus->stopSpeed, s.item - 20);
        EXPECT_NEAR (engine->deck1TapeStop.brakeRate.load(), s.rate, 1.0e-6) << s.item;
        EXPECT_EQ (engine->deck2TapeStop.brakeRate.load(), engine->deck1TapeStop.brakeRate.load());
    }

    // A brake from full speed at the Fast rate reaches standstill after 0.4 s.
    menus->handleAudioMenuResult (22);
    TapeStop& brake = engine->deck1TapeStop;
    brake.prepare ({ rate, (juce::uint32) blockSize, 2 });
    brake.stopping = true;
    juce::AudioBuffer<float> buffer (2, 64);
    int samples = 0;
    // The limit of one second of samples keeps a brake that does not finish from hanging the test;
    // the check below then sees about 1.0 s and fails.
    while (! brake.done.load() && samples < (int) rate)
    {
        buffer.clear();
        juce::dsp::AudioBlock<float> block (buffer);
        brake.process (block);
        // Time is counted in whole blocks of 64, so the result can be up to one block late. At
        // 44100 Hz that is about 1.5 ms, well inside the tolerance of 10 ms.
        samples += 64;
    }
    EXPECT_NEAR (samples / rate, 0.4, 0.01);
}

TEST_F (AudioMenusTest, DelayFlagsFlipAndCueModesArriveAsynchronously)
{
    // Each delay item flips its own flag and must leave the other alone, which is why the rewind
    // flag is checked after the stop item too.
    menus->handleAudioMenuResult (23);
    EXPECT_FALSE (engine->stopDelayOn.load());
    EXPECT_TRUE (engine->rewindDelayOn.load());
    menus->handleAudioMenuResult (24);
    EXPECT_FALSE (engine->rewindDelayOn.load());
    menus->handleAudioMenuResult (23);
    EXPECT_TRUE (engine->stopDelayOn.load());
    EXPECT_EQ (menus->stopDelayOn, engine->stopDelayOn.load());

    // These items select box ids 2, 3 and 1. The box starts at 1, so every step is a real change;
    // choosing the id already selected would bring no callback and the wait below would time out.
    for (int item : { 11, 12, 10 })
    {
        const auto before = console->cueModeChanges;
        menus->handleAudioMenuResult (item);
        EXPECT_EQ (console->cueMode.getSelectedId(), item - 9);
        EXPECT_EQ (console->cueModeChanges, before) << "not while the menu's result is being handled";
        // The selection is visible at once, but the change callback comes through the message
        // loop, exactly once per choice.
        ASSERT_TRUE (pumpUntil ([&] { return console->cueModeChanges == before + 1; }));
    }

    // Dismissal and unknown ids do nothing.
    for (int item : { 0, 4, 99, -1 })
        menus->handleAudioMenuResult (item);
    // The expected values are those left by the steps above: the stop delay flipped twice and so
    // on again, and the cue mode at id 1 from item 10.
    EXPECT_TRUE (engine->stopDelayOn.load());
    EXPECT_EQ (console->cueMode.getSelectedId(), 1);
    EXPECT_EQ (shownOnDesktop<juce::AlertWindow>(), nullptr);
}

TEST_F (AudioMenusTest, CueDeviceButtonNamesTheOpenedDeviceShortened)
{
    // This name has exactly 14 characters and is kept whole. Longer ones are cut to 12 characters
    // plus two dots, so the caption again takes 14.
    EXPECT_EQ (AudioMenus::cueDeviceCaption ("Headphones 14c"), "Headphones 14c");
    EXPECT_EQ (AudioMenus::cueDeviceCaption ("Headphone Amp On The Desk"), "Headphone Am..");
    EXPECT_EQ (AudioMenus::cueDeviceCaption (juce::String ("abcdefghijklmnopqrstuvwxyz")), "abcdefghijkl..");

    FakeAudioDevice::Config longName, shortName, broken;
    longName.name = "abcdefghijklmnopqrstuvwxyz";
    shortName.name = "Headphones 14c";
    broken.name = "Dead Headphones";
    broken.failToOpen = true;
    // The order matters: selectCueDevice takes a number that counts from 1 into the names, so 1 is
    // the long name, 2 the short one and 3 the device that fails.
    useFakeDevices (engine->cueOutput.getDeviceManager(), { longName, shortName, broken });
    const auto names = engine->cueOutput.getOutputDeviceNames();
    ASSERT_EQ (names.size(), 3);

    menus->selectCueDevice (1, names);
    EXPECT_TRUE (engine->cueOutput.isOpen());
    EXPECT_EQ (console->cueDev.getButtonText(), "abcdefghijkl..");
    menus->selectCueDevice (2, names);
    EXPECT_EQ (console->cueDev.getButtonText(), "Headphones 14c");

    // 0 is a dismissed menu, and 4 and -1 lie outside the three names. None of them may raise an
    // alert.
    for (int outside : { 0, 4, -1 })
        menus->selectCueDevice (outside, names);
    EXPECT_EQ (shownOnDesktop<juce::AlertWindow>(), nullptr);

    menus->selectCueDevice (3, names);
    auto* alert = shownOnDesktop<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Device Error");
    EXPECT_EQ (console->cueDev.getButtonText(), "Headphones 14c") << "unchanged after a failure";
}

TEST_F (AudioMenusTest, CueDeviceMenuWithoutDevicesSaysSo)
{
    useFakeDevices (engine->cueOutput.getDeviceManager(), {});
    menus->showCueDeviceMenu();

    auto* alert = shownOnDesktop<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "No Devices");
    auto* ok = PanelTest::find<juce::TextButton> (*alert, [] (juce::TextButton& b) { return b.getButtonText() == "OK"; });
    EXPECT_NE (ok, nullptr);
    // The call returns true if it found an open menu to close, so here it serves as a query.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu";
}

TEST_F (AudioMenusTest, PopupsPointAtSettingsWhileAudioSetupHasNoSize)
{
    EXPECT_TRUE (console->audioSetup.getBounds().isEmpty());
    // The requested button decides the area as long as it has a size; SETTINGS stands in for an
    // empty one. CUE DEV has bounds and so points at itself.
    EXPECT_EQ (menus->popupTargetArea (&console->audioSetup), console->settingsButton.getScreenBounds());
    EXPECT_EQ (menus->popupTargetArea (&console->cueDev), console->cueDev.getScreenBounds());

    console->audioSetup.setBounds (400, 10, 100, 26);
    EXPECT_EQ (menus->popupTargetArea (&console->audioSetup), console->audioSetup.getScreenBounds());

    console->audioSetup.setBounds ({});
    // With AUDIO SETUP empty again and SETTINGS hidden, neither button can be pointed at, which
    // leaves the mouse position as the last resort.
    console->settingsButton.setVisible (false);
    const auto atMouse = menus->popupTargetArea (&console->audioSetup);
    EXPECT_EQ (atMouse.getPosition(), juce::Desktop::getMousePosition());
}

TEST_F (AudioMenusTest, ResultsArrivingAfterTheConsoleHasGoneDoNothing)
{
    // The menu's result (0 on dismissal) is delivered after the operations are gone. Other
    // windows on a shared display may dismiss the menu early; either way the result comes late.
    menus->showAudioMenu();
    menus.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // There is no expectation after this: the test passes if the late result arrives without
    // touching the destroyed operations.
    pumpFor (100);

    // A call-out whose knobs outlive the console's operations writes nowhere.
    menus = std::make_unique<AudioMenus> (*engine, *console, console->controls(), console->vinyl());
    auto content = std::make_unique<AudioMenus::VinylDelayContent> (*menus);
    const auto feedback = engine->vinylDelay.feedback.load();
    menus.reset();
    // A synchronous notification runs the knob's callback inside this call, so a write to the
    // engine would already show on the next line.
    content->knob (1).getSlider().setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (engine->vinylDelay.feedback.load(), feedback);
}

TEST_F (AudioMenusTest, VinylEchoCallOutShowsAndSetsTheVinylEcho)
{
    auto& echo = engine->vinylDelay;
    // The echo is set before the content is built, because the knobs are expected to open on the
    // engine's values. All five values differ, so two knobs wired the wrong way round would be
    // noticed.
    echo.delayMs = 620.0f;
    echo.setFeedback (0.45f);
    echo.setMix (0.7f);
    echo.setDamping (0.2f);
    echo.output = 0.8f;

    AudioMenus::VinylDelayContent content (*menus);
    EXPECT_EQ (content.getWidth(), 520);
    EXPECT_EQ (content.getHeight(), 120);

    const struct { const char* title; double minimum, maximum, value; } knobs[] {
        { "RATE ms", 1.0, 2000.0, 620.0 }, { "FEEDBACK", 0.0, 0.98, 0.45 }, { "WET", 0.0, 1.0, 0.7 },
        { "TONE", 0.0, 1.0, 0.2 },         { "OUTPUT", 0.0, 1.0, 0.8 },
    };
    for (int i = 0; i < 5; ++i)
    {
        auto& knob = content.knob (i);
        SCOPED_TRACE (knobs[i].title);
        EXPECT_EQ (knob.titleLabel.getText(), knobs[i].title);
        EXPECT_TRUE (knob.titleOnTop);
        // The knobs are 88 wide with gaps of 8, hence the step of 96. The last one starts at 12 +
        // 384 = 396 and ends at 484, inside the width of 520.
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (12 + 96 * i, 4, 88, 95));
        EXPECT_EQ (knob.getSlider().getComponentID(), "dots");
        EXPECT_EQ (knob.getSlider().getMinimum(), knobs[i].minimum);
        EXPECT_EQ (knob.getSlider().getMaximum(), knobs[i].maximum);
        EXPECT_NEAR (knob.getSlider().getValue(), knobs[i].value, 1.0e-6);
    }

    EXPECT_EQ (content.caption.getText(), "VINYL STOP / REWIND DELAY");
    EXPECT_EQ (content.caption.getBounds(), juce::Rectangle<int> (0, 104, 520, 14));

    // Mid-travel of RATE ms is 400 ms.
    auto& rateSlider = content.knob (0).getSlider();
    // A linear slider from 1 to 2000 would be at 1000.5 in the middle, so 400 shows that the
    // travel is skewed towards short times.
    EXPECT_NEAR (rateSlider.proportionOfLengthToValue (0.5), 400.0, 1.0e-9);
    rateSlider.setValue (rateSlider.proportionOfLengthToValue (0.5), juce::sendNotificationSync);
    EXPECT_NEAR (echo.delayMs.load(), 400.0f, 1.0e-3f);
    EXPECT_EQ (content.knob (0).valueLabel.getText(), "400");

    content.knob (1).getSlider().setValue (0.9, juce::sendNotificationSync);
    content.knob (2).getSlider().setValue (0.25, juce::sendNotificationSync);
    content.knob (3).getSlider().setValue (0.6, juce::sendNotificationSync);
    content.knob (4).getSlider().setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (echo.feedback.load(), 0.9f);
    EXPECT_FLOAT_EQ (echo.mix.load(), 0.25f);
    EXPECT_FLOAT_EQ (echo.damp.load(), 0.6f);
    EXPECT_FLOAT_EQ (echo.output.load(), 0.5f);
    // This label shows two decimals, while RATE ms shows a whole number.
    EXPECT_EQ (content.knob (4).valueLabel.getText(), "0.50");

    // Through the menu: a call-out box on the desktop, pointing at SETTINGS since AUDIO SETUP has no size.
    menus->handleAudioMenuResult (25);
    ASSERT_TRUE (pumpUntil ([] { return shownOnDesktop<juce::CallOutBox>() != nullptr; }));
    // The pointer turns null if the box is deleted, so the dismissal at the end is skipped for a
    // box that has already gone.
    juce::Component::SafePointer<juce::CallOutBox> box (shownOnDesktop<juce::CallOutBox>());
    const auto settingsArea = console->settingsButton.getScreenBounds();
    // Nearness is tested, not an exact place. The button's area grows by 20 pixels above and below
    // and the box by 4 on each side, so a vertical gap of less than 24 pixels still counts.
    EXPECT_TRUE (box->getScreenBounds().expanded (4).intersects (settingsArea.withSizeKeepingCentre (settingsArea.getWidth(), settingsArea.getHeight() + 40)))
        << box->getScreenBounds().toString();
    PanelTest::saveScreenshot (box->createComponentSnapshot (box->getLocalBounds()), "vinyl-echo-callout.png");
    if (box != nullptr)
        box->dismiss();
}

TEST_F (AudioMenusTest, InputDrawerSwitchesSectionsOpenAndClosesOnTheSameSection)
{
    menus->toggleMicSettingsDrawer();
    // The drawer is made by the first toggle, so this reference can be taken only after it. The
    // same object then serves both sections.
    auto& drawer = *menus->inputDrawer;
    EXPECT_EQ (drawer.getParentComponent(), console.get());
    EXPECT_EQ (drawer.getContent(), menus->inputPanel.get());
    EXPECT_TRUE (drawer.isOpen);
    EXPECT_FALSE (drawer.headerVisible);
    EXPECT_EQ (drawer.contentHeight, 720);
    EXPECT_TRUE (console->extIn.getToggleState());
    EXPECT_TRUE (console->mic.getToggleState());
    EXPECT_FALSE (console->line.getToggleState());
    // The slide has to be complete before the sections are switched, or a position of 1 further
    // down would prove nothing.
    finishSlide (drawer);

    // Every button inside fires on the press.
    int buttons = 0, onPress = 0;
    std::function<void (juce::Component&)> count = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child)) { ++buttons; onPress += b->getTriggeredOnMouseDown() ? 1 : 0; }
            count (*child);
        }
    };
    count (*menus->inputPanel);
    // Without a minimum number of buttons, the comparison below would also pass for an empty
    // panel.
    EXPECT_GT (buttons, 5);
    EXPECT_EQ (onPress, buttons);

    // The line section replaces the mic one without closing.
    menus->toggleLineSettingsDrawer();
    EXPECT_TRUE (drawer.isOpen);
    // One timer step is enough to expose a wrong close: a drawer on its way out would have moved
    // below 1.
    drawer.timerCallback();
    EXPECT_EQ (drawer.slidePosition, 1.0f) << "stays in";
    EXPECT_EQ (menus->inputDrawerSection, 2);
    EXPECT_EQ (drawer.contentHeight, 820);
    EXPECT_EQ (menus->inputPanel->getHeight(), 820);
    EXPECT_FALSE (console->mic.getToggleState());
    EXPECT_TRUE (console->line.getToggleState());

    PanelTest::saveScreenshot (console->createComponentSnapshot (console->getLocalBounds()), "console-input-drawer-line.png");

    // Asking for the same section again closes it; the buttons go off on arrival.
    menus->toggleLineSettingsDrawer();
    EXPECT_FALSE (drawer.isOpen);
    // EXT IN goes off as soon as closing starts, while LINE stays lit until the slide has ended.
    // That is why these checks come before finishSlide.
    EXPECT_FALSE (console->extIn.getToggleState());
    EXPECT_TRUE (console->line.getToggleState());
    finishSlide (drawer);
    EXPECT_FALSE (drawer.isVisible());
    EXPECT_FALSE (console->line.getToggleState());
    EXPECT_FALSE (console->mic.getToggleState());
}

TEST_F (AudioMenusTest, TogglesAskTheDrawerDismissalFirst)
{
    int installed = 0;
    bool justDismissed = true;
    menus->installDrawerDismissListener = [&] { ++installed; };
    // The exchange hands back the flag and clears it, so a dismissal is reported once. The first
    // toggle uses it up and the second one opens the drawer.
    menus->consumeRecentDrawerDismiss = [&] { return std::exchange (justDismissed, false); };

    menus->toggleMasterDrawer();
    EXPECT_EQ (installed, 1);
    EXPECT_EQ (menus->masterDrawer, nullptr) << "the press that closed a drawer does not open one";

    menus->toggleMasterDrawer();
    ASSERT_NE (menus->masterDrawer, nullptr);
    EXPECT_TRUE (menus->masterDrawer->isOpen);
    justDismissed = true;
    menus->toggleMicSettingsDrawer();
    EXPECT_EQ (menus->inputDrawer, nullptr);
    // Three toggles, three installs: the listener is asked for even when the toggle itself is
    // swallowed.
    EXPECT_EQ (installed, 3);
}

TEST_F (AudioMenusTest, MasterDrawerFitsTheConsoleAndSetsMasterFromTheEngineEachTime)
{
    // The console is made lower than the panel's 600, so the drawer has to stop at 500 and scroll
    // its content.
    console->setSize (1440, 500);
    engine->masterGain = 0.5f;
    menus->toggleMasterDrawer();

    auto& drawer = *menus->masterDrawer;
    finishSlide (drawer);
    EXPECT_EQ (drawer.getBounds(), juce::Rectangle<int> (1440 - 502, 0, 502, 500));
    EXPECT_EQ (menus->masterPanel->getHeight(), 600);
    EXPECT_TRUE (drawer.viewport.getVerticalScrollBar().isVisible());

    auto* dial = PanelTest::find<juce::Slider> (*menus->masterPanel, [] (juce::Slider& s) { return s.getProperties()["midiParam"] == "master_gain"; });
    ASSERT_NE (dial, nullptr);
    EXPECT_FLOAT_EQ ((float) dial->getValue(), 0.5f);

    // Lit by hand, so that its going off at the end of the closing slide can be seen.
    console->master.setToggleState (true, juce::dontSendNotification);
    engine->masterGain = 0.25f;
    menus->toggleMasterDrawer();
    EXPECT_FLOAT_EQ ((float) dial->getValue(), 0.25f) << "closing sets it too";
    // Setting the dial must not send its value back, or merely opening or closing the drawer could
    // alter the gain.
    EXPECT_FLOAT_EQ (engine->masterGain.load(), 0.25f) << "without writing back";
    finishSlide (drawer);
    EXPECT_FALSE (console->master.getToggleState());

    engine->masterGain = 0.75f;
    menus->toggleMasterDrawer();
    EXPECT_FLOAT_EQ ((float) dial->getValue(), 0.75f);
    finishSlide (drawer);

    console->setSize (1440, 800);
    // With 800 pixels available the drawer takes the panel's own 600 and no more: the smaller of
    // the two heights wins.
    EXPECT_EQ (drawer.getHeight(), 600);
    PanelTest::saveScreenshot (console->createComponentSnapshot (console->getLocalBounds()), "console-master-drawer.png");
}

TEST_F (AudioMenusTest, AudioSettingsWindowIsMadeOnceAndShownAgain)
{
    useFakeDevices (engine->deviceManager, { FakeAudioDevice::Config() });
    menus->handleAudioMenuResult (1);
    auto* window = menus->audioSettingsWindow.get();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    menus->handleAudioMenuResult (1);
    // The same address shows that closing merely hid the window and the second request reused it.
    EXPECT_EQ (menus->audioSettingsWindow.get(), window);
    EXPECT_TRUE (window->isVisible());
}

// The test sound is made in the engine's mix ahead of the limiter: the device manager's own is
// added to the device's buffer after the finished block, past the ceiling of a playing console.
TEST_F (AudioMenusTest, TestInTheAudioSettingsPlaysTheEnginesOwnTone)
{
    useFakeDevices (engine->deviceManager, { FakeAudioDevice::Config() });
    menus->handleAudioMenuResult (1);
    ASSERT_NE (menus->audioSettingsWindow, nullptr);
    // Silence beforehand proves that the sound measured later comes from the button.
    EXPECT_EQ (render (4 * blockSize).getMagnitude (0, 4 * blockSize), 0.0f);

    ASSERT_TRUE (PanelTest::clickThroughWindow (menus->audioSettingsWindow->getSettings().testButton));
    const auto second = (int) rate;
    // This renders 1.1 s, the tone and a tenth of a second after it.
    const auto heard = render (second + second / 10);

    EXPECT_NEAR (heard.getMagnitude (0, 0, second), 0.5f, 0.01f);
    EXPECT_NEAR (heard.getMagnitude (1, 0, second), 0.5f, 0.01f);
    // The frequency is measured over the half second from 0.25 s to 0.75 s, clear of the tone's
    // start and end.
    EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (heard.getReadPointer (0, second / 4), second / 2, rate), 440.0, 1.0);
    // The last stretch, from 1.05 s to 1.10 s, must be fully silent. The 0.05 s before it are left
    // unchecked.
    EXPECT_EQ (heard.getMagnitude (0, second + second / 20, second / 20), 0.0f) << "one second of it";
}
