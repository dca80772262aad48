/*
 * Checks the welcome screen's layout, its timed quotes, its fonts, its drawing, and what its
 * buttons and sign-up link report. Layout and timing are tested as plain numbers, without a
 * window. Drawing is tested by setting the tick by hand, taking a snapshot and comparing the
 * brightest pixels. The mouse tests need the screen on the desktop, and the link test swaps the
 * page opener for a recorder so that no browser starts.
 */
#include "app/WebPageOpener.h"
#include "app/WelcomeScreen.h"

#include "AppTestSupport.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

namespace
{
    /** Records the pages the screen asks for instead of starting a browser. */
    struct RecordedPages
    {
        // Replacing the opener hands back the one in force, which the destructor puts back. The
        // lambda refers to this object, so the object has to stay in place until then.
        RecordedPages()  { previous = WebPageOpener::replace ([this] (const juce::String& a) { addresses.add (a); }); }
        ~RecordedPages() { WebPageOpener::replace (previous); }

        juce::StringArray addresses;
        WebPageOpener::Opener previous;
    };

    /** The screen alone in a window of its own, at full alpha. */
    struct ShownScreen
    {
        ShownScreen (int width, int height)
        {
            screen.setSize (width, height);
            // A new screen is fully transparent, so without this the snapshots would show nothing.
            screen.setAlpha (1.0f);
            PanelTest::showOnDesktop (screen);
            screen.setTopLeftPosition (0, 0);
        }

        ~ShownScreen() { screen.removeFromDesktop(); }

        juce::Image snapshot()
        {
            return screen.createComponentSnapshot (screen.getLocalBounds(), true, 1.0f);
        }

        WelcomeScreen screen;
    };

    // Takes the brightest pixel and not the mean, so thin text on a dark ground still counts. An
    // empty area gives 0.
    float brightness (const juce::Image& image, juce::Rectangle<int> area)
    {
        float most = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = juce::jmax (most, image.getPixelAt (x, y).getBrightness());
        return most;
    }
}

class WelcomeScreenTest : public MessageThreadTest
{
protected:
    void SetUp() override    { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    // JUCE does not own the default look and feel, so it has to be unset before the member is
    // destroyed. TearDown runs before that.
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    VavidAvizizaLookAndFeel lookAndFeel;
};

TEST_F (WelcomeScreenTest, ButtonsSitSideBySideEndingAtTheSameLine)
{
    struct Case { int width, height; juce::Rectangle<int> full, compact; };
    // The pair is centred as one block: 252 + 30 of gap + 190 = 472, so at width 1440 it starts at
    // (1440 - 472) / 2 = 484. At width 400 the same sum gives -36, so the block runs off the edge
    // and does not shrink. Both buttons end 132 px above the bottom: 536 + 132 = 562 + 106 = 668
    // for height 800.
    const Case cases[] = {
        { 1440, 800, { 484, 536, 252, 132 }, { 766, 562, 190, 106 } },
        { 800, 600, { 164, 336, 252, 132 }, { 446, 362, 190, 106 } },
        { 400, 600, { -36, 336, 252, 132 }, { 246, 362, 190, 106 } },
    };

    for (const auto& c : cases)
    {
        WelcomeScreen screen;
        screen.setSize (c.width, c.height);
        EXPECT_EQ (screen.fullButton.getBounds(), c.full) << c.width;
        EXPECT_EQ (screen.compactButton.getBounds(), c.compact) << c.width;
    }
}

TEST_F (WelcomeScreenTest, StartsTransparentWithItsTimerRunningAndTheLogoDecoded)
{
    WelcomeScreen screen;
    EXPECT_EQ (screen.getAlpha(), 0.0f);
    // The timer's callbacks need the message loop, which has not run since the screen was made.
    EXPECT_EQ (screen.tick, 0);
    EXPECT_EQ (screen.logo.getWidth(), 1600);
    EXPECT_EQ (screen.logo.getHeight(), 1000);
    EXPECT_FALSE (screen.logo.hasAlphaChannel());

    EXPECT_TRUE (pumpUntil ([&] { return screen.tick >= 3; })) << "ticks every 33 ms";
}

TEST_F (WelcomeScreenTest, QuotesRotateEvery150TicksFadingOver25)
{
    struct Case { int tick, index; float fade; };
    // The index is tick / 150 modulo 9, and the fade depends on the position within the 150.
    // Position 10 gives 10 / 25 = 0.4 on the way in, and 140 gives (150 - 140) / 25 = 0.4 on the
    // way out. Tick 1349 is position 149 of quote 8, and 1350 wraps round to quote 0.
    const Case cases[] = {
        { 0, 0, 0.0f }, { 10, 0, 0.4f }, { 25, 0, 1.0f }, { 125, 0, 1.0f }, { 140, 0, 0.4f },
        { 149, 0, 0.04f }, { 150, 1, 0.0f }, { 175, 1, 1.0f }, { 1349, 8, 0.04f }, { 1350, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (WelcomeScreen::quoteIndexAt (c.tick), c.index) << c.tick;
        EXPECT_NEAR (WelcomeScreen::quoteFadeAt (c.tick), c.fade, 1.0e-6f) << c.tick;
    }

    for (int i = 0; i < WelcomeScreen::numQuotes; ++i)
    {
        const auto quote = WelcomeScreen::quoteText (i);
        // Spelling the marks as UTF-8 bytes keeps the comparison independent of the source file's
        // encoding.
        EXPECT_TRUE (quote.startsWith (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")))) << i;
        EXPECT_TRUE (quote.endsWith (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d")))) << i;
        EXPECT_TRUE (WelcomeScreen::captionText (i).isNotEmpty()) << i;
    }
}

TEST_F (WelcomeScreenTest, QuoteFontsFollowTheWidthUpToTheirCaps)
{
    // The heights are 3.2 % and 2.2 % of the width: 25.6 and 17.6 at 800. At 1400 that would be
    // 44.8 and 30.8, so the caps of 36 and 24 apply.
    EXPECT_FLOAT_EQ (WelcomeScreen::quoteFont (1400.0f).getHeight(), 36.0f);
    EXPECT_FLOAT_EQ (WelcomeScreen::captionFont (1400.0f).getHeight(), 24.0f);
    EXPECT_FLOAT_EQ (WelcomeScreen::quoteFont (800.0f).getHeight(), 25.6f);
    EXPECT_FLOAT_EQ (WelcomeScreen::captionFont (800.0f).getHeight(), 17.6f);
}

TEST_F (WelcomeScreenTest, FontsResolveToTheInstalledSubstitutes)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    if (! installed.contains ("C059") || ! installed.contains ("Nimbus Sans"))
        GTEST_SKIP() << "C059 or Nimbus Sans is not installed";

    const auto quote = lookAndFeel.getTypefaceForFont (WelcomeScreen::quoteFont (1400.0f));
    ASSERT_NE (quote, nullptr);
    EXPECT_EQ (quote->getName(), "C059");
    EXPECT_EQ (quote->getStyle(), "Italic");

    const auto version = lookAndFeel.getTypefaceForFont (WelcomeScreen::versionFont());
    ASSERT_NE (version, nullptr);
    EXPECT_EQ (version->getName(), "Nimbus Sans");
}

TEST_F (WelcomeScreenTest, QuoteAndCaptionFadeWithTheTick)
{
    ShownScreen shown (1440, 800);
    auto& screen = shown.screen;
    const juce::Rectangle<int> quoteArea (200, 330, 1040, 130); // below the logo

    // The tick is set right before each snapshot with no messages pumped in between, so the
    // running timer cannot move it. Tick 60 lies in the fully shown stretch from 25 to 125.
    screen.tick = 0;
    const auto hidden = shown.snapshot();
    screen.tick = 60;
    const auto visible = shown.snapshot();

    EXPECT_LT (brightness (hidden, quoteArea), 0.1f) << "quote 0 fully transparent at tick 0";
    EXPECT_GT (brightness (visible, quoteArea), 0.6f) << "and shown by tick 25";
    PanelTest::saveScreenshot (visible, "welcome_screen_1440x800.png");
}

TEST_F (WelcomeScreenTest, ScreenshotsAtTwoSizesAndOfBothButtonsInEachState)
{
    {
        ShownScreen shown (800, 600);
        shown.screen.tick = 60;
        PanelTest::saveScreenshot (shown.snapshot(), "welcome_screen_800x600.png");
    }

    ShownScreen shown (1440, 800);
    auto& screen = shown.screen;
    // The margin takes in what the screen draws just outside a button, and it puts the button's
    // own left edge at x 8 of the image.
    const auto pad = [] (juce::Rectangle<int> r) { return r.expanded (8); };

    // Three states across and two buttons down. The larger button with its margin is 268 by 148,
    // which fits a 280 by 150 cell.
    juce::Image sheet (juce::Image::RGB, 3 * 280, 2 * 150, true);
    juce::Graphics g (sheet);
    const juce::Button::ButtonState states[] = { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown };

    for (int row = 0; row < 2; ++row)
    {
        auto& button = row == 0 ? screen.fullButton : screen.compactButton;
        juce::Image idle;

        for (int column = 0; column < 3; ++column)
        {
            button.setState (states[column]);
            const auto image = screen.createComponentSnapshot (pad (button.getBounds()), true, 1.0f);
            g.drawImageAt (image, column * 280, row * 150);

            // The first column is the normal state, so its image is there before the other two are
            // compared with it. They may match it but not be dimmer.
            if (column == 0)
                idle = image;
            else
                EXPECT_GT (brightness (image, image.getBounds()), brightness (idle, idle.getBounds()) - 0.001f);
        }

        // The border at the left edge, 8 px in from the padded image, brightens from idle to pressed.
        button.setState (juce::Button::buttonNormal);
        const auto idleEdge = screen.createComponentSnapshot (pad (button.getBounds()), true, 1.0f).getPixelAt (8, 60);
        button.setState (juce::Button::buttonDown);
        const auto downEdge = screen.createComponentSnapshot (pad (button.getBounds()), true, 1.0f).getPixelAt (8, 60);
        EXPECT_GT (downEdge.getBrightness(), idleEdge.getBrightness() + 0.2f) << button.getName();
        button.setState (juce::Button::buttonNormal);
    }

    PanelTest::saveScreenshot (sheet, "welcome_buttons_idle_hover_pressed.png");
}

TEST_F (WelcomeScreenTest, SubscribeOpensTheSignUpPageOnceAndShowsTheHandOnlyThere)
{
    RecordedPages pages;
    ShownScreen shown (1440, 800);
    auto& screen = shown.screen;
    shown.snapshot(); // a paint places the subscribe area

    const auto area = screen.subscribeArea;
    ASSERT_FALSE (area.isEmpty());
    // The link's top lies 72 px above the bottom edge.
    EXPECT_EQ (area.getY(), 800 - 72);
    EXPECT_GT (area.getX(), 720) << "the link follows the question, right of the centre";

    AppTest::hover (screen, area.getCentre());
    EXPECT_EQ (screen.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    AppTest::hover (screen, { 100, 100 });
    EXPECT_EQ (screen.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto clickAt = [&] (juce::Point<int> p)
    {
        // A press with the left button, then a release 1 ms later at the same point with no button
        // held.
        AppTest::mouseEvent (screen, p, left, juce::Time::currentTimeMillis());
        AppTest::mouseEvent (screen, p, {}, juce::Time::currentTimeMillis() + 1);
    };

    clickAt ({ 100, 100 });
    // The second point is on the link's own line but 40 px to its left, so the question beside the
    // link must not react.
    clickAt ({ area.getX() - 40, area.getCentreY() });
    EXPECT_TRUE (pages.addresses.isEmpty()) << "elsewhere nothing opens";

    clickAt (area.getCentre());
    // Exactly one address: press and release together open the page once.
    ASSERT_EQ (pages.addresses.size(), 1);
    EXPECT_EQ (pages.addresses[0], WelcomeScreen::signUpAddress);
}

TEST_F (WelcomeScreenTest, EachButtonReportsItsChoice)
{
    ShownScreen shown (1440, 800);
    juce::Array<bool> choices;
    // The argument is true for the compact choice and false for the full one.
    shown.screen.onChoice = [&] (bool compact) { choices.add (compact); };

    PanelTest::clickThroughWindow (shown.screen.fullButton);
    PanelTest::clickThroughWindow (shown.screen.compactButton);
    EXPECT_EQ (choices, juce::Array<bool> ({ false, true }));

    shown.screen.onChoice = nullptr;
    PanelTest::clickThroughWindow (shown.screen.fullButton); // no callback set: nothing happens
}
