/*
 * Checks how two drawers slide in from a console's right edge, size themselves, hold content and
 * report closing. A test puts a drawer in a console, opens it, then either calls timerCallback()
 * by hand for exact, repeatable steps or pumps the message loop so the real timer finishes the
 * slide. Bounds follow from the console size and drawerWidth, so the expected rectangles can be
 * worked out as console width minus drawer width. Pointer tests send drags and hovers through the
 * window, to see whether the drawer or its content reacts. Content is held by pointer and stays
 * owned by the test, which makes the order of destruction matter.
 */
#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"

#include "AppTestSupport.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** Content with one knob near its left edge, 5 px into which a press must only turn the knob. */
    struct KnobContent : juce::Component
    {
        KnobContent()
        {
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            knob.setRange (0.0, 1.0);
            knob.setValue (0.5);
            addAndMakeVisible (knob);
        }

        // The knob covers x 40 to 100 and y 100 to 160, so presses near the content's left edge
        // miss it.
        void resized() override { knob.setBounds (40, 100, 60, 60); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff204060)); }

        juce::Slider knob;
    };

    // Each tick leaves 72% of the remaining distance, so after n ticks the drawer is 1 - 0.72^n of
    // the way in. For a 300 px drawer in a 1440 px console, tick 1 shows 84 px and gives a left
    // edge of 1356.
    int expectedLeftEdge (int consoleWidth, int drawerWidth, int ticks)
    {
        return consoleWidth - (int) std::lround (drawerWidth * (1.0 - std::pow (0.72, ticks)));
    }
}

// Makes the look and feel under test the JUCE default for the length of one test. TearDown()
// resets the default while the lookAndFeel member still exists, so the global pointer is not left
// aimed at a destroyed object.
class DrawerTest : public MessageThreadTest
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    VavidAvizizaLookAndFeel lookAndFeel;
};

//==================================================================================================
template <typename Drawer>
static void checkSlideCurve (Drawer& drawer)
{
    AppTest::Console console (1440, 800);
    console.addChildComponent (drawer);
    // One fixed width lets both drawer types share the same expected positions; PlaylistDrawer
    // would otherwise open at 700.
    drawer.drawerWidth = 300;

    drawer.open();
    EXPECT_TRUE (drawer.isVisible());
    EXPECT_EQ (drawer.getX(), 1440) << "placed beyond the edge before the first step";

    // At tick 16 about 0.5% of the way is left: 300 * 0.0052 is 1.6 px, which rounds to a left
    // edge of 1142, so the slide must still be running.
    for (int tick = 1; tick <= 16; ++tick)
    {
        drawer.timerCallback();
        EXPECT_EQ (drawer.getX(), expectedLeftEdge (1440, 300, tick)) << "tick " << tick;
        EXPECT_TRUE (drawer.isSliding()) << "tick " << tick;
    }

    // By the curve alone tick 17 would round to 1141. Expecting exactly 1140 and a position of 1.0
    // proves that the last step snaps to the end.
    drawer.timerCallback();
    EXPECT_EQ (drawer.getBounds(), juce::Rectangle<int> (1140, 0, 300, 800));
    EXPECT_EQ (drawer.slidePosition, 1.0f);
    EXPECT_FALSE (drawer.isSliding()) << "finished at tick 17";
    // The caller owns the drawer and it outlives this console, so it is detached while both exist.
    console.removeChildComponent (&drawer);
}

TEST_F (DrawerTest, BothDrawersSlideInAlongTheCurveAndStopAtTick17)
{
    SettingsDrawer settings;
    checkSlideCurve (settings);

    PlaylistDrawer playlist;
    checkSlideCurve (playlist);
}

TEST_F (DrawerTest, ClosingMidSlideTurnsRoundAndReportsArrivalOnce)
{
    AppTest::Console console (1440, 800);
    SettingsDrawer drawer;
    console.addChildComponent (drawer);
    int closed = 0;
    drawer.onClosed = [&] { ++closed; };

    drawer.open();
    for (int tick = 0; tick < 5; ++tick)
        drawer.timerCallback();

    // Five ticks bring in about 81% of the width, so the drawer is well short of fully open when
    // close() is called.
    const auto inAtFive = drawer.getX();
    drawer.close();
    drawer.timerCallback();
    EXPECT_GT (drawer.getX(), inAtFive) << "moving out again from where it was";
    EXPECT_EQ (closed, 0);

    // The real timer carries it the rest of the way.
    ASSERT_TRUE (pumpUntil ([&] { return ! drawer.isSliding(); }, 20000));
    // Pumping on after the slide has ended gives a repeated onClosed the chance to show up in the
    // count.
    pumpFor (100);
    EXPECT_EQ (closed, 1);
    EXPECT_FALSE (drawer.isVisible());
    EXPECT_EQ (drawer.getX(), 1440);
}

TEST_F (DrawerTest, PlaylistDrawerCloseReportsAndDismissesOnce)
{
    AppTest::Console console (1440, 800);
    PlaylistDrawer drawer;
    console.addChildComponent (drawer);
    juce::Component list;
    drawer.setContent (&list);

    juce::Array<bool> openChanges;
    int dismissed = 0;
    drawer.onOpenChanged = [&] (bool open) { openChanges.add (open); };
    drawer.onDismissed = [&] { ++dismissed; };

    drawer.open();
    ASSERT_TRUE (pumpUntil ([&] { return ! drawer.isSliding(); }, 20000));
    // The default width here is 700, so the left edge is 1440 - 700 = 740. The list is inset by a
    // 2 px border on all four sides, giving 696 by 796.
    EXPECT_EQ (drawer.getBounds(), juce::Rectangle<int> (740, 0, 700, 800));
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (2, 2, 696, 796));
    EXPECT_TRUE (openChanges.isEmpty()) << "opening is the owner's to report";

    drawer.close();
    // No messages have been pumped since close(), so the change to false must be reported from
    // within that call. onDismissed is waited for separately below.
    EXPECT_EQ (openChanges, juce::Array<bool> { false });
    ASSERT_TRUE (pumpUntil ([&] { return dismissed > 0; }, 20000));
    pumpFor (100);
    EXPECT_EQ (dismissed, 1);
    EXPECT_FALSE (drawer.isVisible());
}

TEST_F (DrawerTest, ResizingTheConsoleKeepsAnOpenDrawerOnItsRightEdge)
{
    AppTest::Console console (1440, 800);
    SettingsDrawer drawer;
    console.addChildComponent (drawer);
    drawer.open();
    while (drawer.isSliding())
        drawer.timerCallback();

    // No tick follows, so the size change alone has to move the drawer to 1100 - 300 = 800 and
    // take on the new height.
    console.setSize (1100, 640);
    EXPECT_EQ (drawer.getBounds(), juce::Rectangle<int> (800, 0, 300, 640));
}

TEST_F (DrawerTest, MasterDrawerFitsItsContentButNeverTheConsoleAndScrolls)
{
    KnobContent content;
    SettingsDrawer drawer;
    drawer.setContent (&content, 600);
    drawer.hideHeader();
    drawer.drawerWidth = 502;
    drawer.fitHeightToContent = true;

    // The height is the smaller of the console's and the content's 600. At 500 the content keeps
    // its 600 and must scroll; at 800 it fits and the bar stays hidden.
    const struct { int consoleHeight, drawerHeight; bool scrolls; } cases[] { { 500, 500, true }, { 800, 600, false } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.consoleHeight);
        AppTest::Console console (1440, c.consoleHeight);
        console.addChildComponent (drawer);
        drawer.updateBounds();

        EXPECT_EQ (drawer.getHeight(), c.drawerHeight);
        EXPECT_EQ (drawer.viewport.getBounds(), drawer.getLocalBounds()) << "no header row";
        EXPECT_EQ (content.getHeight(), 600);
        EXPECT_EQ (drawer.viewport.getVerticalScrollBar().isVisible(), c.scrolls);
        // The view width excludes a visible scroll bar, so the content has to narrow when the bar
        // appears.
        EXPECT_EQ (content.getWidth(), drawer.viewport.getViewWidth()) << "no sideways scrolling";
        console.removeChildComponent (&drawer);
    }
}

TEST_F (DrawerTest, WidthDragStartsOnlyAtTheDrawersOwnLeftEdge)
{
    AppTest::Console console (1440, 800);
    KnobContent content;
    SettingsDrawer drawer;
    console.addChildComponent (drawer);
    drawer.setContent (&content, 700);
    drawer.hideHeader();
    drawer.open();
    while (drawer.isSliding())
        drawer.timerCallback();

    // Dragging the edge to the right never makes it narrower than 300.
    AppTest::dragThroughWindow (drawer, { 4, 400 }, 120, 0);
    EXPECT_EQ (drawer.drawerWidth, 300);
    EXPECT_EQ (drawer.getX(), 1140);

    // To the left it grows, but leaves 50 px of the console showing.
    AppTest::dragThroughWindow (drawer, { 4, 400 }, -200, 0);
    // Dragging left adds its distance to the width: 300 + 200 = 500. The next drag asks for 500 +
    // 1400 = 1900 and is held at 1440 - 50 = 1390.
    EXPECT_EQ (drawer.drawerWidth, 500);
    EXPECT_EQ (drawer.getBounds(), juce::Rectangle<int> (940, 0, 500, 800));
    AppTest::dragThroughWindow (drawer, { 4, 400 }, -1400, 0);
    EXPECT_EQ (drawer.drawerWidth, 1390);
    EXPECT_EQ (drawer.getRight(), 1440);

    // 5 px into the knob is its own left edge, not the drawer's: the knob turns, the width stays.
    drawer.drawerWidth = 300;
    // Lays the drawer out at 300 again, so the knob's position is not taken from the 1390 px
    // layout.
    drawer.updateBounds();
    const auto knobPoint = drawer.getLocalPoint (&content.knob, juce::Point<int> (5, 30));
    ASSERT_GT (knobPoint.x, 10);
    // As an edge drag, 20 px to the left would widen the drawer to 320. For the knob, 80 px up
    // outweighs 20 px left, so its value rises from 0.5.
    AppTest::dragThroughWindow (drawer, knobPoint, -20, -80);
    EXPECT_EQ (drawer.drawerWidth, 300);
    EXPECT_GT (content.knob.getValue(), 0.5);

    // The resize cursor shows on the edge only.
    AppTest::hover (drawer, { 5, 300 });
    EXPECT_EQ (drawer.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    AppTest::hover (drawer, knobPoint);
    EXPECT_EQ (drawer.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (DrawerTest, PlaylistDrawerDragsFromItsBorder)
{
    AppTest::Console console (1440, 800);
    juce::Component list;
    PlaylistDrawer drawer;
    console.addChildComponent (drawer);
    drawer.setContent (&list);
    drawer.open();
    while (drawer.isSliding())
        drawer.timerCallback();

    AppTest::dragThroughWindow (drawer, { 1, 300 }, -100, 0);
    EXPECT_EQ (drawer.getBounds(), juce::Rectangle<int> (640, 0, 800, 800));
    // 800 - 900 would be negative, so the width stops at the minimum of 300 and the list gets 300
    // - 4 = 296.
    AppTest::dragThroughWindow (drawer, { 1, 300 }, 900, 0);
    EXPECT_EQ (drawer.drawerWidth, 300);
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (2, 2, 296, 796));
}

TEST_F (DrawerTest, DrawersPaintTheirEdgeShadowAndBody)
{
    PlaylistDrawer drawer;
    drawer.setSize (300, 100);
    const auto image = renderComponent (drawer);

    const auto body = juce::Colour (0xff15110d);
    EXPECT_EQ (image.getPixelAt (150, 50), body);
    // At x 4 the edge line has ended and only the shadow lies over the body. At x 0 the line is
    // blended on top of that shadow, so the order of the two overlays matters.
    EXPECT_EQ (image.getPixelAt (4, 50), body.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x73)));
    EXPECT_LE (channelDistance (image.getPixelAt (0, 50),
                                body.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x73))
                                    .overlaidWith (juce::Colour (0xb2aaaaaa))), 2);
    EXPECT_GT (image.getPixelAt (1, 50).getRed(), image.getPixelAt (4, 50).getRed()) << "the edge line is 1.5 px wide";
}

TEST_F (DrawerTest, OpeningStampsTheTimeAndBringsTheDrawerToTheFront)
{
    AppTest::Console console (1440, 800);
    SettingsDrawer drawer;
    juce::Component other;
    console.addChildComponent (drawer);
    // Added second, this sibling starts in front of the drawer. The last child index is the
    // frontmost, so open() has to reorder them for the check below to pass.
    console.addAndMakeVisible (other);

    const auto before = juce::Time::getMillisecondCounter();
    drawer.open();
    EXPECT_GE (drawer.openedAt, before);
    EXPECT_LE (drawer.openedAt, juce::Time::getMillisecondCounter());
    EXPECT_EQ (console.getIndexOfChildComponent (&drawer), console.getNumChildComponents() - 1);
}

TEST_F (DrawerTest, ContentAndDrawerMayGoInEitherOrder)
{
    AppTest::Console console (800, 600);

    {
        auto content = std::make_unique<KnobContent>();
        SettingsDrawer drawer;
        console.addChildComponent (drawer);
        drawer.setContent (content.get(), 700);
        content.reset();   // the console deleted the panel first: the drawer must not touch it
    }

    // The drawer gone first: the content's events must not reach it any more.
    KnobContent content;
    {
        SettingsDrawer drawer;
        drawer.setContent (&content, 700);
    }
    console.addAndMakeVisible (content);
    content.setBounds (0, 0, 300, 300);
    // The press at x 3 would fall on the edge strip of a drawer still listening, and it misses the
    // knob. Nothing is measured afterwards: the test passes by getting through these events
    // without crashing.
    AppTest::dragThroughWindow (content, { 3, 50 }, -20, 0);
    AppTest::hover (content, { 3, 50 });
    SUCCEED();
}

//==================================================================================================
#include "engine/EngineFixture.h"
#include "playlist/PlaylistPanel.h"

// Uses the engine fixture because the real playlist panel needs the engine's two deck players.
class PlaylistDrawerScreenshot : public EngineTest
{
};

TEST_F (PlaylistDrawerScreenshot, HoldsThePlaylistPanelInsideItsBorder)
{
    VavidAvizizaLookAndFeel lookAndFeel;
    // This fixture does not derive from DrawerTest, so the test sets its own default look and
    // feel. Being declared after lookAndFeel, this object is destroyed before it.
    ScopedDefaultLookAndFeel scoped (lookAndFeel);
    AppTest::Console console (1440, 800);
    PlaylistPanel panel (engine->deck1Player, engine->deck2Player);
    PlaylistDrawer drawer;
    console.addChildComponent (drawer);
    drawer.setContent (&panel);
    drawer.open();
    while (drawer.isSliding())
        drawer.timerCallback();

    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (2, 2, 696, 796));
    // Only the bounds above are asserted; the picture is saved for looking at.
    PanelTest::saveScreenshot (console.createComponentSnapshot (console.getLocalBounds()), "drawer-holding-playlist.png");
}
