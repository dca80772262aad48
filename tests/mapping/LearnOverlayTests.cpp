/*
 * Paints the learn overlay into an image and samples single pixels to check badges, the red
 * outline, the green flash and the confirmation box. Time comes from clockMs, which the tests
 * advance by hand, so fades and end times are exact. Badges and outline depend on the mode, while
 * flash and message run on their own end times and may outlast it. Painting also tidies up: a
 * flash or message whose time is over is cleared by the next paint, so several tests paint first
 * and then check the console's fields.
 */
#include "LearnConsoleTestSupport.h"

#include "panels/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    void expectColour (juce::Colour actual, juce::uint32 rgb, int alpha, const char* what)
    {
        // Only red, green and blue are taken from rgb; alpha is compared on its own. The margin is
        // needed because ARGB images store colours multiplied by alpha: at alpha 117 one stored
        // step is already about 255 / 117 = 2.2 in the colour read back.
        const juce::Colour expected (rgb);
        EXPECT_NEAR (actual.getAlpha(), alpha, 2) << what;
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 3) << what;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 3) << what;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 3) << what;
    }

    bool isTransparent (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }
}

class LearnOverlayTest : public LearnConsoleTest
{
protected:
    void SetUp() override
    {
        LearnConsoleTest::SetUp();
        // The base set-up comes first. The console must be showing, as these tests depend on which
        // controls are visible.
        showConsole();
    }

    /** A point inside a badge's fill, clear of its text and border. */
    juce::Colour badgePixel (const juce::Image& image, juce::Component& control)
    {
        const auto area = areaInConsole (control);
        // Badges sit in the top right corner of a control. For an area with its right edge at 200
        // and its top at 50 this samples (196, 57).
        return image.getPixelAt (area.getRight() - 4, area.getY() + 7);
    }

    // The box starts 72 px above the bottom edge and 17 px further down is its middle, so y is the
    // height minus 55. Tests that look for the box must move with this if its place changes.
    juce::Point<int> confirmationMiddle() const { return { console->getWidth() / 2, console->getHeight() - 72 + 17 }; }
};

TEST_F (LearnOverlayTest, MappedControlsOfTheTableCarryBadgesOfTheirKind)
{
    auto& filterQ = deckControl ("filter_q");
    auto& filter = deckControl ("filter");
    auto& play = deckControl ("playstop");
    // Looked up by its midiParam property, the one thing that links this slider to its target; the
    // overlay draws badges just for controls of the deck's table.
    auto* pitch = PanelTest::find<juce::Slider> (*console->deck1Panel, [] (juce::Slider& s)
    {
        return s.getProperties()["midiParam"].toString() == "d1_pitch";
    });
    ASSERT_NE (pitch, nullptr);

    auto& mapper = console->midiMapper;
    addMapping (mapper, 0, 7, "d1_filter_q");
    addMapping (mapper, 0, 128 + 36, "d1_filter");
    addMapping (mapper, 0, 5, "d1_pitch");
    mapper.keyMappings['q'] = "d1_playstop";
    // Added after 'q' although its code is lower (97 against 113), so a badge that followed the
    // order of insertion would show "Q" and fail below.
    mapper.keyMappings['a'] = "d1_playstop";

    switchMidiLearn (true);
    EXPECT_EQ (mapper.describeMidiSourceShort ("d1_filter_q"), "CC7");
    EXPECT_EQ (mapper.describeMidiSourceShort ("d1_filter"), "N36");

    auto image = paintOverlay();
    // The fill is nearly opaque, 0xf2 or 242 of 255. MIDI and key badges differ in fill colour, so
    // the colour also proves the kind.
    expectColour (badgePixel (image, filterQ), 0xff0e2e44, 0xf2, "CC7 badge");
    expectColour (badgePixel (image, filter), 0xff0e2e44, 0xf2, "N36 badge");
    EXPECT_EQ (badgePixel (image, play).getAlpha(), 0) << "no MIDI mapping, no MIDI badge";
    EXPECT_EQ (badgePixel (image, *pitch).getAlpha(), 0) << "known only by its property: no badge";

    switchKeyAssign (true);
    image = paintOverlay();
    expectColour (badgePixel (image, play), 0xff241038, 0xf2, "key badge");
    EXPECT_EQ (badgePixel (image, filterQ).getAlpha(), 0);

    // The badge text of the lowest key code: "A" before "Q".
    const auto area = areaInConsole (play);
    // A cleared image of the console's size, so the badge can be drawn at the same coordinates as
    // in the overlay and the two areas compared pixel by pixel.
    juce::Image single (juce::Image::ARGB, console->getWidth(), console->getHeight(), true);
    {
        // The inner block ends the Graphics object before the image is read, so that the drawing
        // is complete.
        juce::Graphics g (single);
        MainComponent::drawLearnBadge (g, area, "A", false);
    }
    juce::Image painted = image.getClippedImage (area);
    juce::Image expected = single.getClippedImage (area);
    int differing = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            differing += painted.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
    // Zero also means that nothing but the badge was painted over the button.
    EXPECT_EQ (differing, 0);

    PanelTest::saveScreenshot (console->createComponentSnapshot (console->getLocalBounds()), "learn-overlay-keys.png");
}

TEST_F (LearnOverlayTest, TheArmedControlIsOutlinedInRedAndLeavingTheModeEndsOnlyBadgesAndOutline)
{
    auto& filterQ = deckControl ("filter_q");
    auto& filter = deckControl ("filter");
    addMapping (console->midiMapper, 0, 7, "d1_filter");

    switchMidiLearn (true);
    console->handleLearnClick (&innerSlider (filterQ));
    // Completes the learn for filter_q, which starts its flash and the confirmation. The next
    // click then arms filter, so flash, message and outline are on screen together.
    sendMidi (cc (1, 9, 100));
    console->handleLearnClick (&innerSlider (filter));
    ASSERT_EQ (armedLearnComponent.getComponent(), &filter);
    clockMs += 100;

    auto image = paintOverlay();
    const auto armedArea = areaInConsole (filter);
    // The middle of the left edge, well away from the badge in the top right corner.
    const auto outline = image.getPixelAt (armedArea.getX(), armedArea.getCentreY());
    EXPECT_GT (outline.getRed(), 200);
    EXPECT_LT (outline.getGreen(), 100);

    const auto flashArea = areaInConsole (filterQ);
    const auto flash = image.getPixelAt (flashArea.getX() + 1, flashArea.getCentreY());
    EXPECT_GT (flash.getGreen(), 180);
    EXPECT_LT (flash.getRed(), 80);
    EXPECT_GT (flash.getAlpha(), 100);
    // The box is at least 200 px wide, so 90 px left of the middle is still 10 px inside it.
    EXPECT_GT (image.getPixelAt (confirmationMiddle().x - 90, confirmationMiddle().y).getAlpha(), 200);

    PanelTest::saveScreenshot (console->createComponentSnapshot (console->getLocalBounds()), "learn-overlay-midi.png");

    switchMidiLearn (false);
    image = paintOverlay();
    EXPECT_EQ (badgePixel (image, filter).getAlpha(), 0) << "badges go with the mode";
    EXPECT_EQ (image.getPixelAt (armedArea.getX(), armedArea.getCentreY()).getAlpha(), 0) << "the outline too";
    EXPECT_GT (image.getPixelAt (flashArea.getX() + 1, flashArea.getCentreY()).getAlpha(), 100) << "the flash runs on";
    EXPECT_GT (image.getPixelAt (confirmationMiddle().x - 90, confirmationMiddle().y).getAlpha(), 200);

    // Now 650 ms after the learn: past the flash's 550 ms but within the message's longer run.
    clockMs += 550;
    paintOverlay();
    EXPECT_EQ (console->learnFlashComponent.getComponent(), nullptr) << "cleared once its time is over";
    EXPECT_TRUE (console->learnMessage.isNotEmpty());
}

TEST_F (LearnOverlayTest, TheConfirmationFadesOverItsLastMomentsAndIsNeverShortened)
{
    const auto middle = confirmationMiddle();
    const auto boxLeft = console->getWidth() / 2 - 100;

    console->learnMessage = "X";
    console->learnMessageUntil = clockMs + 2200;
    auto image = paintOverlay();
    // 0.92 * 255 is 234.6, so the full box has alpha 235.
    expectColour (image.getPixelAt (boxLeft + 3, middle.y), 0xff0e1a0e, juce::roundToInt (0.92 * 255), "full box");
    EXPECT_EQ (image.getPixelAt (boxLeft - 3, middle.y).getAlpha(), 0) << "a short text keeps the 200 px box";

    clockMs += 2000;
    image = paintOverlay();
    // With 200 of the 2200 ms left the box is at half strength, 0.92 * 0.5 * 255 or about 117,
    // which fits a fade over the last 400 ms.
    expectColour (image.getPixelAt (boxLeft + 3, middle.y), 0xff0e1a0e, juce::roundToInt (0.92 * 0.5 * 255), "half faded");

    // The clock now equals learnMessageUntil, and that moment already counts as over.
    clockMs += 200;
    image = paintOverlay();
    EXPECT_TRUE (console->learnMessage.isEmpty());
    EXPECT_TRUE (isTransparent (image));

    // Eighty copies of 21 characters make 1680, far wider than the console, so the box must reach
    // both edges instead of cutting the text to a narrower one.
    console->learnMessage = juce::String::repeatedString ("DECK 1 FILTER Q  ->  ", 80);
    console->learnMessageUntil = clockMs + 2200;
    image = paintOverlay();
    EXPECT_GT (image.getPixelAt (0, middle.y).getAlpha(), 200) << "wider than the console";
    EXPECT_GT (image.getPixelAt (console->getWidth() - 1, middle.y).getAlpha(), 200);
}

TEST_F (LearnOverlayTest, AHiddenControlIsNotFlashedAndShowsNoFlashAfterItsTime)
{
    // Deck 2's panel is hidden while the console shows a single deck, so its controls exist but
    // are not showing.
    auto& hidden = deckControl ("filter", console->deck2Panel.get());
    ASSERT_FALSE (hidden.isShowing());

    console->learnFlashComponent = &hidden;
    console->learnFlashUntil = clockMs + 550;
    EXPECT_TRUE (isTransparent (paintOverlay()));
    EXPECT_EQ (console->learnFlashComponent.getComponent(), &hidden) << "kept until its time is over";

    clockMs += 600;
    // The flag takes effect through applyDeckViewMode. The control appears 50 ms after its flash
    // ended, so a stale pointer would light it up now.
    console->singleDeckMode = false;
    console->applyDeckViewMode();
    ASSERT_TRUE (hidden.isShowing());
    EXPECT_TRUE (isTransparent (paintOverlay()));
    EXPECT_EQ (console->learnFlashComponent.getComponent(), nullptr);
}

TEST_F (LearnOverlayTest, PickedAndFlashedControlsReadAsNoneOnceDeleted)
{
    auto doomed = std::make_unique<juce::TextButton> ("GONE");
    doomed->getProperties().set ("midiParam", "d1_playstop");
    console->addAndMakeVisible (*doomed);

    switchMidiLearn (true);
    console->handleLearnClick (doomed.get());
    console->learnFlashComponent = doomed.get();
    console->learnFlashUntil = clockMs + 550;
    ASSERT_EQ (armedLearnComponent.getComponent(), doomed.get());

    // Deleted in mid-flash with the mode still on. The final paint has to cope with both pointers
    // reading as null.
    doomed.reset();
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr);
    EXPECT_EQ (console->learnFlashComponent.getComponent(), nullptr);
    paintOverlay();
}

TEST_F (LearnOverlayTest, TheTimerRepaintsWhileAModeAFlashOrAMessageRuns)
{
    EXPECT_FALSE (console->learnOverlayNeedsRepaint());

    switchKeyAssign (true);
    EXPECT_TRUE (console->learnOverlayNeedsRepaint());
    switchKeyAssign (false);
    EXPECT_FALSE (console->learnOverlayNeedsRepaint());

    // No component is set: the end time alone keeps the repaints going.
    console->learnFlashUntil = clockMs + 550;
    EXPECT_TRUE (console->learnOverlayNeedsRepaint());
    clockMs += 550;
    EXPECT_FALSE (console->learnOverlayNeedsRepaint());

    console->learnMessageUntil = clockMs + 2200;
    // One millisecond before the end still repaints; at the end itself it stops, the same limit
    // the paint uses.
    clockMs += 2199;
    EXPECT_TRUE (console->learnOverlayNeedsRepaint());
    clockMs += 1;
    EXPECT_FALSE (console->learnOverlayNeedsRepaint());
}
