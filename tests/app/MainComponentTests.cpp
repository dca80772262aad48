/*
 * Tests the main console component without its window: its state when built, the appearance
 * settings it reads, its timed start-up steps, its layout and its header lamps. The fixture
 * deletes the settings file and resets the appearance globals around each test, because both
 * outlive a single console. Tests build a console, set its fields directly, run its layout and
 * compare the resulting bounds, flags or pixels. Timed steps run only while a test pumps the
 * message loop, so tests of delays alternate between pumping and checking the clock.
 */
#include "app/ConsoleThemeKeys.h"
#include "app/MainComponent.h"

#include "AppTestSupport.h"
#include "compact/CompactPlayerComponent.h"
#include "lookandfeel/DrawStylePanel.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/siren/SirenPanel.h"
#include "persistence/SettingsFile.h"
#include "playlist/PlaylistPanel.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

namespace
{
    using Rect = juce::Rectangle<int>;

    // Takes ready-made attribute text and puts it inside the root element, so a test controls
    // quoting, case and missing keys exactly. The parent folder is created first, as it may not
    // exist in a fresh environment. A failed ASSERT leaves only this helper: the calling test is
    // marked as failed but carries on.
    void writeSettings (const juce::String& attributes)
    {
        const auto file = SettingsFile::defaultLocation();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ZembraxSettings "
                                           + attributes + "/>\r\n"));
    }

    // These values are globals of the process, not members of a console, so a theme or ring colour
    // set in one test would otherwise still be there in the next.
    void resetAppearanceGlobals()
    {
        knobRingAmber = false;
        waveformMono = false;
        waveformMonoColour = juce::Colour (0xffe08040);
        applyTheme (0);
    }

    // A component answers separately for itself and for its children. Both must be true, since a
    // console that took clicks itself but kept them from its children would leave its buttons
    // dead.
    bool takesClicks (const juce::Component& c)
    {
        bool self = false, children = false;
        c.getInterceptsMouseClicks (self, children);
        return self && children;
    }

    /** Mean red and green of an area of an image. */
    std::pair<float, float> meanRedGreen (const juce::Image& image, Rect area)
    {
        float red = 0.0f, green = 0.0f;
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                red += p.getFloatRed();
                green += p.getFloatGreen();
                ++count;
            }
        // The divisor is at least 1, so an empty area gives 0 for both colours instead of dividing
        // by zero.
        return { red / (float) juce::jmax (count, 1), green / (float) juce::jmax (count, 1) };
    }
}

// Fixture for the console tests. It builds on the message thread support of its base, and the
// settings file and the globals are put back on both sides of a test, so neither an earlier
// failure nor the order of tests changes what a console reads when it is built.
class MainComponentTest : public MessageThreadTest
{
protected:
    // Runs before any console exists, which matters because the console applies the stored
    // appearance in its constructor.
    void SetUp() override
    {
        SettingsFile::defaultLocation().deleteFile();
        resetAppearanceGlobals();
    }

    // By now the test's local consoles have been destroyed, but their pending timers have not
    // necessarily fired. The file and the globals are cleaned only after those have run out.
    void TearDown() override
    {
        // The delayed steps are one-shot timers that only free themselves when they fire, so a
        // test waits them out rather than leave them to the end of the process.
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));

        SettingsFile::defaultLocation().deleteFile();
        resetAppearanceGlobals();
    }

    // The page opener is replaced so that a click on the logo is recorded instead of starting a
    // browser. The callback captures the fixture, so a console made here must not outlive it.
    std::unique_ptr<MainComponent> makeConsole()
    {
        auto console = std::make_unique<MainComponent>();
        console->openWebPage = [this] (const juce::URL& url) { openedPages.add (url.toString (false)); };
        return console;
    }

    /** A console on the desktop at its start-up size, taking clicks already. */
    std::unique_ptr<MainComponent> makeShownConsole()
    {
        // A console on the desktop has a native window of its own, which tests need for focus,
        // mouse input and painting as shown. The plain console from makeConsole is enough for
        // bounds and state.
        auto console = makeConsole();
        console->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        console->setTopLeftPosition (0, 0);
        console->setVisible (true);
        return console;
    }

    // Setting a field such as eqExpanded does not change the component's size, so no layout
    // follows by itself. Tests call this after changing a field, before they read bounds.
    static void relayout (MainComponent& console) { console.resized(); }

    // Addresses the console asked to open, in order, filled by the callback that makeConsole
    // installs.
    juce::StringArray openedPages;
};

//==================================================================================================
TEST_F (MainComponentTest, StartsWithOneDeckVinylStopAndEveryRowCollapsed)
{
    auto console = makeConsole();

    EXPECT_TRUE (console->singleDeckMode);
    // The mode is held twice, as the console's own flag and as an atomic in the engine; the button
    // shows it as well. All of them have to agree from the start.
    EXPECT_TRUE (console->vinylStopMode);
    EXPECT_TRUE (console->engine.vinylStopMode.load());
    EXPECT_TRUE (console->oneDeckButton.getToggleState());
    EXPECT_TRUE (console->vinylStopButton.getToggleState());
    EXPECT_TRUE (console->deck1Panel->selected);
    EXPECT_FALSE (console->deck2Panel->selected);
    EXPECT_EQ (console->activeDeck, 0);
    EXPECT_FALSE (console->eqExpanded || console->sirenPadsExpanded || console->echoReverbExpanded || console->crossoverExpanded);
    EXPECT_FALSE (console->crossoverPanel->expanded);
    EXPECT_TRUE (console->playlistExpanded);
    EXPECT_TRUE (console->playlistPanel->expanded);
    // Compares addresses, not values: the playlist panel reads the console's own flag through this
    // pointer, so a later change of mode reaches it without a call.
    EXPECT_EQ (console->playlistPanel->vinylStopMode, &console->vinylStopMode);
    EXPECT_EQ (console->cueModeBox.getSelectedId(), 1);
    EXPECT_EQ (console->getWidth(), 1440);
    EXPECT_EQ (console->getHeight(), 800);
    EXPECT_EQ (console->getMidiDeviceOpenCount(), 0);
    EXPECT_FALSE (takesClicks (*console)) << "clicks wait for the start-up delay";
    EXPECT_FALSE (console->deck2Panel->isVisible());

    // The pad panel is built on the engine's pads and the console's pad operations, and shown,
    // though the layout never gives it a size.
    EXPECT_EQ (&console->samplePadPanel->pads, &console->engine.pads);
    EXPECT_EQ (&console->samplePadPanel->operations, &console->padOperations);
    EXPECT_EQ (console->samplePadPanel->getParentComponent(), console.get());
    EXPECT_TRUE (console->samplePadPanel->isVisible());
    EXPECT_EQ (console->compactPlayer, nullptr) << "made on the first switch into compact mode";

    // The delay's two split frequencies have to equal the crossover's splits 1 and 2 already at
    // construction, before anyone has moved a crossover control.
    EXPECT_FLOAT_EQ (console->engine.delay.lowSplitHz.load(), console->engine.crossover.getSplitFrequency (1));
    EXPECT_FLOAT_EQ (console->engine.delay.highSplitHz.load(), console->engine.crossover.getSplitFrequency (2));

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &console->consoleLookAndFeel);
}

TEST_F (MainComponentTest, LogoLinkNamesTheVersionAndOpensTheWebPage)
{
    auto console = makeConsole();

    EXPECT_EQ (console->logoLink.getTooltip(), juce::String ("Zembrax v1.3.8   |   ") + MainComponent::productWebAddress);
    EXPECT_EQ (console->logoImage.getWidth(), 2020);
    EXPECT_EQ (console->logoImage.getHeight(), 1000);
    EXPECT_FALSE (console->logoLink.getBounds().isEmpty());

    // Only the press is sent, with no release, so the link has to act on mouse down.
    console->logoLink.mouseDown (mouseEventOn (console->logoLink, { 5.0f, 5.0f },
                                                          juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    ASSERT_EQ (openedPages.size(), 1);
    EXPECT_EQ (openedPages[0], MainComponent::productWebAddress);
}

TEST_F (MainComponentTest, LogoCropsAreComputedFromTheImageSize)
{
    // The second destination keeps its source's proportions: 967 x 334 brought to a height of 32
    // is 92.6 wide, cut to 92. The area is the union of both destinations: x runs from 16 to 53 +
    // 92 = 145 and y from 10 to 42, which gives 129 x 32.
    const auto layout = MainComponent::logoLayoutFor (2020, 1000);
    EXPECT_EQ (layout.firstSource, Rect (171, 202, 595, 561));
    EXPECT_EQ (layout.firstDestination, Rect (16, 12, 29, 28));
    EXPECT_EQ (layout.secondSource, Rect (958, 334, 967, 334));
    EXPECT_EQ (layout.secondDestination, Rect (53, 10, 92, 32));
    EXPECT_EQ (layout.area, Rect (16, 10, 129, 32));

    // An image that failed to load has size 0 x 0. The layout must then be empty rather than
    // divide by the missing size.
    EXPECT_TRUE (MainComponent::logoLayoutFor (0, 0).area.isEmpty());
}

//==================================================================================================
TEST_F (MainComponentTest, ThemeKeysAreComparedExactly)
{
    struct Case { const char* attributes; int theme; };
    // The first three rows are exact keys. After them come a key in the wrong case, unknown names,
    // an empty value and, last, no attribute at all; these give theme 0, apart from "Custom",
    // which has an index of its own.
    const Case cases[] = {
        { "uiTheme=\"StudioBlue\"", 1 },
        { "uiTheme=\"Carbon\"", 2 },
        { "uiTheme=\"SunsetDub\"", 3 },
        { "uiTheme=\"studioblue\"", 0 },
        { "uiTheme=\"Walnut Gold\"", 0 },
        { "uiTheme=\"\"", 0 },
        { "uiTheme=\"Black\"", 0 },
        { "uiTheme=\"Custom\"", customThemeIndex },
        { "", 0 },
    };

    for (const auto& c : cases)
    {
        // Starting from theme 3 means that a row expecting 0 passes only if applyFromFile sets the
        // theme itself, not because the theme was 0 already.
        applyTheme (3);
        writeSettings (c.attributes);
        ConsoleThemeKeys::applyFromFile (SettingsFile::defaultLocation());
        EXPECT_EQ (currentThemeIndex, c.theme) << c.attributes;
    }
}

TEST_F (MainComponentTest, MissingFolderOrForeignSettingsGiveBlackAndKeepTheGlobals)
{
    const auto file = SettingsFile::defaultLocation();

    // SetUp has deleted the file, so this is the case of a missing one. Theme 2 is set first so
    // that the expected 0 has to come from the call.
    applyTheme (2);
    ConsoleThemeKeys::applyFromFile (file);
    EXPECT_EQ (currentThemeIndex, 0) << "no file";
    EXPECT_FALSE (knobRingAmber);
    EXPECT_FALSE (waveformMono);

    file.getParentDirectory().createDirectory();
    // Each text fails differently: a foreign root element with attributes that would otherwise
    // count, the right root name in the wrong case, and a tag that is never closed and so does not
    // parse.
    for (const auto* text : { "<Other uiTheme=\"Carbon\" knobRingAmber=\"1\"/>", "<zembraxsettings uiTheme=\"Carbon\"/>",
                              "<ZembraxSettings uiTheme=\"Carbon\"" })
    {
        applyTheme (2);
        ASSERT_TRUE (file.replaceWithText (text));
        ConsoleThemeKeys::applyFromFile (file);
        EXPECT_EQ (currentThemeIndex, 0) << text;
        EXPECT_FALSE (knobRingAmber) << text;
    }

    file.deleteFile();
    // A folder with the file's name exists on disk but cannot be read as text, so a check for
    // existence alone would not be enough here.
    ASSERT_TRUE (file.createDirectory());
    applyTheme (2);
    ConsoleThemeKeys::applyFromFile (file);
    EXPECT_EQ (currentThemeIndex, 0) << "a folder in the file's place";
    file.deleteRecursively();
}

TEST_F (MainComponentTest, ColourKeysAreRangeCheckedIn64Bits)
{
    const auto fallback = juce::Colour (0xffe08040);
    struct Case { const char* text; juce::uint32 argb; };
    // A colour is stored as a decimal number, signed or unsigned, and its low 32 bits are the ARGB
    // value: -16777216 + 4294967296 = 4278190080, which is 0xff000000. The accepted range runs
    // from -2147483648 to 4294967295. One step outside it at either end, a number too long for 64
    // bits, an overflowing exponent, nan and infinity all give the fallback.
    const Case cases[] = {
        { "-2147483648", 0x80000000u },   // the lowest int: negating it as an int overflows
        { "-1", 0xffffffffu },
        { "4294967295", 0xffffffffu },
        { "4278190335", 0xff0000ffu },
        { "-16777216", 0xff000000u },
        { "4294967296", fallback.getARGB() },
        { "-2147483649", fallback.getARGB() },
        { "99999999999999999999999999", fallback.getARGB() },
        { "1e400", fallback.getARGB() },
        { "nan", fallback.getARGB() },
        { "-inf", fallback.getARGB() },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement root ("ZembraxSettings");
        root.setAttribute ("waveformMonoColour", c.text);
        EXPECT_EQ (ConsoleThemeKeys::readColourKey (root, "waveformMonoColour", fallback).getARGB(), c.argb) << c.text;
    }

    // A root without the key gives the fallback too, the same answer as for a value out of range.
    juce::XmlElement empty ("ZembraxSettings");
    EXPECT_EQ (ConsoleThemeKeys::readColourKey (empty, "waveformMonoColour", fallback), fallback);
}

TEST_F (MainComponentTest, ConsoleAppliesTheStoredAppearanceWhenBuilt)
{
    writeSettings ("uiTheme=\"StudioBlue\" knobRingAmber=\"1\" waveformMono=\"1\"");
    {
        // This console lives in its own block, so it is gone before the file is deleted and the
        // second console is built.
        auto console = makeConsole();
        EXPECT_EQ (currentThemeIndex, 1);
        EXPECT_TRUE (knobRingAmber);
        EXPECT_TRUE (waveformMono);
        EXPECT_EQ (waveformMonoColour, juce::Colour (0xffe08040)) << "no colour key: the default";
    }

    SettingsFile::defaultLocation().deleteFile();
    resetAppearanceGlobals();
    // With no file and theme 2 active, the second console must set theme 0 in its constructor; a
    // constructor that skipped the step would leave 2.
    applyTheme (2);
    auto console = makeConsole();
    EXPECT_EQ (currentThemeIndex, 0);
    EXPECT_FALSE (knobRingAmber) << "green rings";
    EXPECT_FALSE (waveformMono);
}

//==================================================================================================
TEST_F (MainComponentTest, StartUpStepsRunOnTimeAndNotAfterTheConsoleIsGone)
{
    // Every step is due a fixed time after the constructor scheduled it and never comes sooner.
    // Time counts from before the construction: "not yet" is asserted only while the clock shows
    // that the step cannot be due, and whether a step has come is waited for, so a busy machine
    // that holds the test up can make it see less but never fail it.
    struct FocusRecordingConsole : MainComponent
    {
        // Counts focus gains instead of asking who has the focus now, so a gain that is lost again
        // at once is still seen.
        void focusGained (FocusChangeType) override   { ++focusGains; }
        int focusGains = 0;
    };

    const auto beforeConstruction = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [&] { return juce::Time::getMillisecondCounterHiRes() - beforeConstruction; };
    const auto pumpUntilElapsed = [&] (double ms)
    {
        // When the machine is already past the wanted time nothing is pumped, so a late test moves
        // straight on.
        if (const auto left = ms - elapsed(); left > 0)
            pumpFor ((int) left);
    };

    auto console = std::make_unique<FocusRecordingConsole>();
    console->openWebPage = [] (const juce::URL&) {};
    console->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    console->setTopLeftPosition (0, 0);
    console->setVisible (true);
    auto early = makeConsole();   // destroyed at 1 s: none of its steps may run after that

    // Recorded as it happens: another test's window on the same display may take the focus
    // straight after.
    ASSERT_TRUE (pumpUntil ([&] { return console->focusGains > 0; })) << "the console takes the focus";
    EXPECT_GE (elapsed(), MainComponent::focusDelayMs);

    pumpUntilElapsed (1000);
    // Destroys the second console while its MIDI and click steps are still pending. Their timers
    // fire later in this test and must notice that their console is gone.
    early.reset();
    // Checked only while the clock is short of the delay. Past it the step may rightly have run,
    // and a count of 1 would be no error.
    if (elapsed() < MainComponent::midiOpenDelayMs)
        EXPECT_EQ (console->getMidiDeviceOpenCount(), 0);

    ASSERT_TRUE (pumpUntil ([&] { return console->getMidiDeviceOpenCount() == 1; })) << "first opening";
    EXPECT_GE (elapsed(), MainComponent::midiOpenDelayMs);

    pumpUntilElapsed (2000);
    const auto clickedAt = elapsed();
    AppTest::hover (console->twoDecksButton, { 10, 10 });
    PanelTest::clickThroughWindow (console->twoDecksButton);
    if (clickedAt < MainComponent::clicksAcceptedDelayMs)
        EXPECT_TRUE (console->singleDeckMode) << "a click before 2.5 s reaches nothing";

    ASSERT_TRUE (pumpUntil ([&] { return takesClicks (*console); }));
    EXPECT_GE (elapsed(), MainComponent::clicksAcceptedDelayMs);
    // The same click as before, now that clicks are accepted. It goes through the window, so it
    // depends on the console letting clicks through, unlike setting the toggle state directly.
    PanelTest::clickThroughWindow (console->twoDecksButton);
    EXPECT_FALSE (console->singleDeckMode) << "a click after 2.5 s acts";
    EXPECT_TRUE (console->twoDecksButton.getToggleState());

    if (elapsed() < MainComponent::midiOpenDelayMs + MainComponent::midiReopenDelayMs)
        EXPECT_EQ (console->getMidiDeviceOpenCount(), 1);
    EXPECT_TRUE (pumpUntil ([&] { return console->getMidiDeviceOpenCount() == 2; })) << "second opening";
    // The second opening may come no sooner than both delays added together, counted from before
    // construction.
    EXPECT_GE (elapsed(), MainComponent::midiOpenDelayMs + MainComponent::midiReopenDelayMs);

    // The count is asked of the class, not of one console, so it covers the timers of the
    // destroyed console as well. Reaching 0 shows that those fired too, without harm.
    ASSERT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
    EXPECT_EQ (console->getMidiDeviceOpenCount(), 2) << "two openings in all";
}

TEST_F (MainComponentTest, EveryButtonFiresOnPressAlsoOnesAddedLater)
{
    auto console = makeShownConsole();
    // A new console ignores clicks until its start-up step runs. Turning them on here saves
    // waiting for that delay.
    console->setInterceptsMouseClicks (true, true);

    console->colourEditor = std::make_unique<DrawStylePanel> ([] {}, [] {});
    // This child joins after construction, when any pass over the buttons made by the constructor
    // is over. The walk below therefore also checks that addLaterChild prepares the buttons of
    // what it adds.
    console->addLaterChild (*console->colourEditor);

    int buttons = 0;
    // Held in a std::function because the lambda calls itself through the captured reference. It
    // goes down into every child, buttons included, so nested buttons are counted as well.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child))
            {
                ++buttons;
                EXPECT_TRUE (b->getTriggeredOnMouseDown()) << b->getName() << " " << b->getButtonText();
            }
            walk (*child);
        }
    };
    walk (*console);
    // Without a lower bound the test would also pass if the walk found no buttons at all.
    EXPECT_GT (buttons, 100) << "the walk reaches into the panels and strips";

    // A press on 2 DECKS released far outside it still switches it on.
    auto& button = console->twoDecksButton;
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto time = juce::Time::currentTimeMillis();
    AppTest::mouseEvent (button, { 10, 10 }, {}, time);
    AppTest::mouseEvent (button, { 10, 10 }, left, time + 1);
    // The button is 22 px high, so y = 300 lies far below it. A button that fires on release drops
    // a click released outside its bounds; the toggle can then only have come from the press. The
    // time stamps rise by 1 ms to keep the four events in order.
    AppTest::mouseEvent (button, { 10, 300 }, left, time + 2);
    AppTest::mouseEvent (button, { 10, 300 }, {}, time + 3);
    EXPECT_TRUE (button.getToggleState());
}

//==================================================================================================
TEST_F (MainComponentTest, LayoutAtStartUpSize)
{
    auto console = makeConsole();
    auto& c = *console;

    EXPECT_EQ (c.radioButton.getBounds(), Rect (1326, 15, 100, 22));
    // The rows stack upwards from a margin of 8 px at the bottom: the crossover row ends at 752 +
    // 40 = 792, and each row above starts 44 px higher, at 708, 664 and 620. The docked playlist
    // fills what is left between the decks and the top row, from 459 to 620.
    EXPECT_EQ (c.eqPanel->getBounds(), Rect (8, 620, 1424, 40));
    EXPECT_EQ (c.sirenPanel->getBounds(), Rect (8, 664, 1424, 40));
    EXPECT_EQ (c.delayPanel->getBounds(), Rect (8, 708, 710, 40));
    EXPECT_EQ (c.reverbPanel->getBounds(), Rect (720, 708, 712, 40));
    EXPECT_EQ (c.crossoverPanel->getBounds(), Rect (8, 752, 1424, 40));
    EXPECT_EQ (c.deckContainer->getBounds(), Rect (8, 60, 1424, 395));
    EXPECT_EQ (c.playlistPanel->getBounds(), Rect (8, 459, 1424, 161));
    EXPECT_TRUE (c.playlistPanel->isVisible());
    EXPECT_EQ (c.playlistArrowButton.getBounds(), Rect (1374, 461, 26, 26));
    EXPECT_EQ (c.playlistArrowButton.getButtonText(), "^");

    // These controls exist, but the layout gives them no bounds. A change that places one of them
    // has to change this list.
    for (auto* unplaced : std::initializer_list<juce::Component*> { &c.audioSetupButton, &c.themeButton, &c.cueModeBox,
                                                                    &c.cueDeviceButton, &c.initButton, &c.extInButton,
                                                                    &c.vinylStopButton, &c.recTimeLabel,
                                                                    c.samplePadPanel.get() })
        EXPECT_TRUE (unplaced->getBounds().isEmpty()) << unplaced->getName();

    // Deck 1 alone fills the container; two decks sit 6 px apart.
    EXPECT_EQ (c.deck1Panel->getBounds(), Rect (4, 4, 1416, 387));
    c.singleDeckMode = false;
    c.applyDeckViewMode();
    EXPECT_TRUE (c.deck2Panel->isVisible());
    EXPECT_EQ (c.deck1Panel->getBounds(), Rect (4, 4, 705, 387));
    EXPECT_EQ (c.deck2Panel->getBounds(), Rect (715, 4, 705, 387));
    // Resizing the container alone has to lay out its decks again. Each deck gets (808 - 4 - 4 -
    // 6) / 2 = 397, and deck 2 starts at 4 + 397 + 6 = 407.
    c.deckContainer->setSize (808, 300);
    EXPECT_EQ (c.deck1Panel->getBounds(), Rect (4, 4, 397, 292));
    EXPECT_EQ (c.deck2Panel->getBounds(), Rect (407, 4, 397, 292));
}

TEST_F (MainComponentTest, ExpandedRowsDrawerAndLowWindow)
{
    auto console = makeConsole();
    auto& c = *console;

    c.eqExpanded = true;
    relayout (c);
    // The row grows upwards: its bottom stays at 660 while its top rises from 620 to 440. That
    // cuts the deck container from 395 to 380 and leaves no room for the docked playlist.
    EXPECT_EQ (c.eqPanel->getBounds(), Rect (8, 440, 1424, 220));
    EXPECT_EQ (c.deckContainer->getBounds(), Rect (8, 60, 1424, 380));
    EXPECT_FALSE (c.playlistPanel->isVisible());
    EXPECT_EQ (c.playlistArrowButton.getPosition(), juce::Point<int> (1374, 442));

    c.eqExpanded = false;
    c.playlistDrawerOpen = true;
    relayout (c);
    EXPECT_EQ (c.playlistArrowButton.getBounds(), Rect (1402, 461, 26, 26));
    EXPECT_EQ (c.playlistArrowButton.getButtonText(), "v");

    // r = 59 hides the docked playlist, r = 60 shows it; the arrow stays either way.
    c.playlistDrawerOpen = false;
    // r is the height left for the playlist once the header, margins, four collapsed rows with
    // their gaps (4 x 40 + 3 x 4 = 172) and the decks are taken off. The two windows are 698 and
    // 699 high; at 800 the same sum leaves 161, the playlist's height at start-up.
    for (const auto [height, shown] : { std::pair { 52 + 16 + 172 + 395 + 4 + 59, false },
                                        std::pair { 52 + 16 + 172 + 395 + 4 + 60, true } })
    {
        c.setSize (1440, height);
        EXPECT_EQ (c.playlistPanel->isVisible(), shown) << height;
        EXPECT_FALSE (c.playlistArrowButton.getBounds().isEmpty());
    }

    c.setSize (1440, 800);
    c.playlistPanel->expanded = false;
    // Collapsed, the panel keeps a strip of 32 px even though 161 px are free.
    relayout (c);
    EXPECT_EQ (c.playlistPanel->getHeight(), 32);
}

TEST_F (MainComponentTest, CompactModeLaysOutOnlyTheCompactPlayer)
{
    auto console = makeConsole();
    auto& c = *console;
    // The bounds are taken before compact mode, so the checks below show that the full layout is
    // left untouched, not merely laid out to similar numbers.
    const auto decks = c.deckContainer->getBounds();
    const auto equaliser = c.eqPanel->getBounds();
    const auto settings = c.settingsButton.getBounds();
    const auto playlist = c.playlistPanel->getBounds();

    // In compact mode without a player the console keeps its own layout; the player is made here
    // as the first switch into compact mode makes it.
    c.compactMode = true;
    relayout (c);
    EXPECT_EQ (c.deckContainer->getBounds(), decks);
    EXPECT_TRUE (c.logoLink.getBounds().isEmpty());

    c.compactPlayer = std::make_unique<CompactPlayerComponent> (c.engine, c.deck1Panel.get());
    c.addAndMakeVisible (*c.compactPlayer);

    // The compact window's heights without extra rows and with its playlist row.
    for (const auto height : { 278, 518 })
    {
        c.setSize (470, height);
        EXPECT_EQ (c.compactPlayer->getBounds(), Rect (0, 0, 470, height));
        EXPECT_EQ (c.deckContainer->getBounds(), decks) << "the rest stays where it was, covered";
        EXPECT_EQ (c.eqPanel->getBounds(), equaliser);
        EXPECT_EQ (c.settingsButton.getBounds(), settings);
        EXPECT_EQ (c.playlistPanel->getBounds(), playlist);
        EXPECT_TRUE (c.logoLink.getBounds().isEmpty());
    }

    // The flag is cleared before the resize, because the resize runs the layout and the layout
    // goes by the flag.
    c.compactMode = false;
    c.setSize (1440, 800);
    EXPECT_EQ (c.deckContainer->getBounds(), Rect (8, 60, 1424, 395)) << "laid out as before";
    EXPECT_EQ (c.playlistPanel->getBounds(), Rect (8, 459, 1424, 161));
    EXPECT_FALSE (c.logoLink.getBounds().isEmpty());
}

TEST_F (MainComponentTest, HeaderGapsShareTheFreeWidth)
{
    auto console = makeConsole();
    auto& c = *console;

    // These three widths are read from the buttons rather than written down; the other header
    // widths are fixed.
    const auto wSettings = c.settingsButton.getWidth();
    const auto wMic = c.micButton.getWidth();
    const auto wLine = c.lineButton.getWidth();
    EXPECT_GT (wSettings, 0);
    // 526 is the free width for four equal gaps and these three buttons: from x = 214 to the radio
    // button at 1326 there are 1112 px, of which fixed buttons and 5 px gaps take 586. If the
    // three widths add up to 226, each gap is (526 - 226) / 4 = 75. Below 10 the gap stops
    // shrinking.
    const auto s = juce::jmax (10, (526 - wSettings - wMic - wLine) / 4);

    // Checks the row from left to right, each button against the right edge of the one before, so
    // the first failure shows where the row goes wrong.
    const auto checkRow = [&] (int gap, bool withTime)
    {
        EXPECT_EQ (c.settingsButton.getX(), 214 + gap);
        EXPECT_EQ (c.midiLearnButton.getBounds(), Rect (c.settingsButton.getRight() + 5, 15, 78, 22));
        EXPECT_EQ (c.keyAssignButton.getBounds(), Rect (c.midiLearnButton.getRight() + 5, 15, 84, 22));
        EXPECT_EQ (c.micButton.getX(), c.keyAssignButton.getRight() + 5);
        EXPECT_EQ (c.lineButton.getX(), c.micButton.getRight() + 5);
        EXPECT_EQ (c.oneDeckButton.getBounds(), Rect (c.lineButton.getRight() + gap, 15, 60, 22));
        EXPECT_EQ (c.twoDecksButton.getBounds(), Rect (c.oneDeckButton.getRight() + 5, 15, 68, 22));
        EXPECT_EQ (c.playlistButton.getBounds(), Rect (c.twoDecksButton.getRight() + 5, 15, 68, 22));
        EXPECT_EQ (c.masterButton.getBounds(), Rect (c.playlistButton.getRight() + 5, 15, 72, 22));
        EXPECT_EQ (c.recButton.getBounds(), Rect (c.masterButton.getRight() + gap, 15, 46, 22));
        const auto afterRec = withTime ? c.recTimeLabel.getRight() : c.recButton.getRight();
        if (withTime)
            EXPECT_EQ (c.recTimeLabel.getBounds(), Rect (c.recButton.getRight() + 3, 15, 52, 22));
        EXPECT_EQ (c.sessionButton.getBounds(), Rect (afterRec + 5, 15, 70, 22));
    };

    checkRow (s, false);

    c.recTimeLabel.setText ("00:12", juce::dontSendNotification);
    c.recTimeLabel.setVisible (true);
    relayout (c);
    // A shown recording time takes 52 px and the 3 px before it, 55 in all, out of the shared
    // width. With widths of 226 the gap falls from 75 to 245 / 4 = 61.
    checkRow (juce::jmax (10, (526 - 55 - wSettings - wMic - wLine) / 4), true);

    // A visible but empty time does not count.
    c.recTimeLabel.setText ({}, juce::dontSendNotification);
    relayout (c);
    checkRow (s, false);
}

//==================================================================================================
TEST_F (MainComponentTest, LampsShowOverTheButtonsAndPulse)
{
    auto console = makeShownConsole();
    auto& c = *console;

    EXPECT_TRUE (c.recLampArea().isEmpty());
    EXPECT_TRUE (c.radioLampArea().isEmpty()) << "an idle tick has nothing to repaint";
    // A fixed area over the place where the lamp will appear, measured while it is dark. It is
    // worked out from the button because recLampArea is empty until recording is on.
    const auto recArea = c.recButton.getBounds().withWidth (16).withTrimmedTop (4).withHeight (10).translated (3, 0);
    const auto dark = meanRedGreen (c.createComponentSnapshot (c.getLocalBounds()), recArea);

    c.recButton.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (c.recLampArea(), Rect (c.recButton.getX() + 4, c.recButton.getY() + 6, 10, 10));

    // Captures until the brightness has visibly changed; the pause is no divisor of the pulse's
    // period, so slow captures under load still land on different phases.
    float lowest = 1.0f, highest = 0.0f;
    const auto until = juce::Time::getMillisecondCounterHiRes() + eventTimeoutMs;
    // Takes at least four captures, then goes on only while the red has varied by 0.03 or less and
    // the time limit has not passed. A pulse seen early ends the loop early.
    for (int capture = 0; capture < 4 || (highest - lowest <= 0.03f && juce::Time::getMillisecondCounterHiRes() < until); ++capture)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds());
        // The area is reduced by 2 px on each side, leaving the middle 6 x 6 px, so pixels at the
        // lamp's edge, mixed with the button behind, do not weaken the mean.
        const auto [red, green] = meanRedGreen (image, c.recLampArea().reduced (2));
        EXPECT_GT (red, green + 0.1f) << "the lamp is red";
        lowest = juce::jmin (lowest, red);
        highest = juce::jmax (highest, red);
        pumpFor (137);
    }
    EXPECT_GT (highest - lowest, 0.03f) << "the lamp pulses";
    // Measures the same area as the dark image, so the rise in red comes from the lamp and not
    // from a different choice of pixels.
    EXPECT_GT (meanRedGreen (c.createComponentSnapshot (c.getLocalBounds()), recArea).first, dark.first);

    c.radioButton.setToggleState (true, juce::dontSendNotification);
    c.radioMode = true;
    c.repaint();
    const auto image = c.createComponentSnapshot (c.getLocalBounds());
    const auto [red, green] = meanRedGreen (image, c.radioLampArea().reduced (2));
    EXPECT_GT (green, red + 0.1f) << "the radio lamp is green";
    PanelTest::saveScreenshot (image, "MainComponent_rec_radio_lit.png");
}

TEST_F (MainComponentTest, Screenshots)
{
    // Checks no values; it saves pictures of three layouts to be looked at.
    auto console = makeShownConsole();
    auto& c = *console;

    PanelTest::saveScreenshot (c.createComponentSnapshot (c.getLocalBounds()), "MainComponent_one_deck.png");

    c.singleDeckMode = false;
    c.applyDeckViewMode();
    PanelTest::saveScreenshot (c.createComponentSnapshot (c.getLocalBounds()), "MainComponent_two_decks.png");

    // The console's flag makes the row taller and the panel has an expanded flag of its own. Both
    // are set, so that the panel is drawn to match the height of its row.
    c.eqExpanded = true;
    c.eqPanel->expanded = true;
    relayout (c);
    PanelTest::saveScreenshot (c.createComponentSnapshot (c.getLocalBounds()), "MainComponent_eq_expanded.png");
}
