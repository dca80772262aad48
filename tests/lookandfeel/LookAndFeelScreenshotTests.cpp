/*
 * Paints a board of controls with the console's look-and-feel and saves it as PNG files.
 * StyleBoard creates its children in the constructor, records them in order, then places them row
 * by row; its paint method adds menu and tooltip drawings in a strip kept free at the bottom.
 * renderBoard sets a theme, builds a fresh board and returns its picture. The test stacks two
 * themes in one file and writes a second at double scale. Its checks cover sizes, a difference
 * between themes and the written files, leaving the looks to a person.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/GlyphButton.h"
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/LookAndFeelTestSupport.h"
#include "lookandfeel/PresetArrow.h"
#include "lookandfeel/StepArrowButton.h"
#include "lookandfeel/VUMeter.h"
#include "lookandfeel/VintageSwitch.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    /** Every button, slider, knob and meter style of the console on one board, for a person to look at. */
    class StyleBoard : public juce::Component
    {
    public:
        // Children appear on the board in the order they are created here. Each one needs its size
        // before layOut runs, since the layout reads widths and heights and changes only
        // positions.
        StyleBoard()
        {
            // Some captions occur both on and off, such as PLAY and REWIND, so the two states can
            // be compared. Where the ID is empty, just the caption and the toggle state
            // distinguish one button from another of the same size.
            const struct { const char* id; const char* caption; bool toggled; int width; } buttons[] {
                { "", "LOAD", false, 64 },              { "", "RECORD", true, 64 },          { "", "KILL", true, 64 },
                { "", "KILL LOW", false, 64 },          { "", "SOLO", true, 64 },            { "", "CUE", false, 64 },
                { "", "PLAY", true, 50 },               { "", "PLAY", false, 50 },           { "", "PAUSE", true, 50 },
                { "", "STOP", true, 50 },               { "", "RESTART", false, 50 },        { "", "NEXT", true, 50 },
                { "", "REWIND", true, 64 },             { "", "REWIND", false, 64 },         { "", "CRASH", false, 64 },
                { "xover_kill_1", "KILL", true, 56 },   { "xover_kill_2", "KILL", false, 56 },
                { "xover_solo_1", "SOLO", true, 56 },   { "lim_soft", "SOFT", true, 56 },    { "lim_hard", "HARD", false, 56 },
                { "", "DUB IT", true, 64 },             { "", "PHASE", false, 64 },          { "dubSiren", "SIREN", true, 64 },
                { "siren_trigger", "TRIGGER", true, 70 },{ "siren_hold", "HOLD", false, 70 },{ "siren_route", "ROUTE", false, 70 },
                { "siren_slot1", "S1", false, 48 },     { "siren_slot2", "S2", true, 48 },   { "", "SET S3", false, 60 },
                { "plainDialog", "OK", true, 60 },      { "plainDialog", "PLAY", false, 60 },
                { "header", "RADIO ON", true, 80 },     { "header", "2 DECKS", false, 80 },
                { "preset_screen", "H", true, 40 },     { "preset_screen", "C", false, 40 },
                { "samplePad", "A", false, 40 },        { "", "B", true, 40 },               { "", "SIREN", false, 64 },
                { "", "EQ", true, 40 },                 { "", "DELAY", false, 70 },          { "", "TEXT OF AN UNKNOWN KIND", false, 90 },
            };

            for (auto& b : buttons)
            {
                auto* button = own (new juce::TextButton (b.caption));
                button->setComponentID (b.id);
                // Sets the state without calling listeners; the board wants the look of a toggled
                // button, not its action.
                button->setToggleState (b.toggled, juce::dontSendNotification);
                button->setSize (b.width, 28);
            }

            for (auto on : { true, false })
            {
                auto* toggle = own (new juce::ToggleButton ("VINYL STOP"));
                toggle->setToggleState (on, juce::dontSendNotification);
                toggle->setSize (100, 22);
            }

            for (int glyph = 0; glyph <= 5; ++glyph)
            {
                auto* g = own (new GlyphButton());
                g->setGlyph (glyph);
                g->setSize (32, 28);
            }

            // Setting the state directly shows the pressed look without a mouse event.
            auto* pressedGlyph = own (new GlyphButton());
            pressedGlyph->setGlyphColour (juce::Colour (0xff33dd77));
            pressedGlyph->setState (juce::Button::buttonDown);
            pressedGlyph->setSize (32, 28);

            for (auto on : { false, true })
            {
                auto* s = own (new VintageSwitch());
                s->setToggleState (on, juce::dontSendNotification);
                s->setSize (70, 22);
            }

            // Both arrow types are shown with the arguments 0 and 1. The last one also carries the
            // preset screen ID, so its drawing can be compared with the plain ones.
            own (new PresetArrow (0))->setSize (24, 24);
            own (new PresetArrow (1))->setSize (24, 24);
            own (new zbx::StepArrowButton (0))->setSize (24, 24);
            auto* screenArrow = own (new zbx::StepArrowButton (1));
            screenArrow->setComponentID ("preset_screen");
            screenArrow->setSize (24, 24);

            for (auto* id : { "", "preset_screen", "line_screen" })
            {
                auto* box = own (new juce::ComboBox());
                box->setComponentID (id);
                // Item IDs start at 1 because a combo box uses 0 to mean that nothing is selected.
                box->addItem ("Factory 1", 1);
                box->setSelectedId (1, juce::dontSendNotification);
                box->setSize (110, 24);
            }

            // Starts a fresh row, so the 150 pixel tall sliders do not stretch the row of the last
            // buttons.
            newRow();

            // Ranges from zero and ranges centred on zero are both present. The value 6.0 in -12
            // to 12 sits at 18/24, or 75% of the travel, though it is only halfway from the centre
            // to the top.
            const struct { const char* id; double min, max, value; juce::Slider::SliderStyle style; int w, h; } sliders[] {
                { "", 0.0, 1.0, 0.7, juce::Slider::LinearVertical, 40, 150 },
                { "", -12.0, 12.0, 6.0, juce::Slider::LinearVertical, 40, 150 },
                { "padVolSlider", 0.0, 1.0, 0.5, juce::Slider::LinearVertical, 30, 150 },
                { "padVolSliderPlaying", 0.0, 1.0, 0.8, juce::Slider::LinearVertical, 30, 150 },
                { "", 0.0, 1.0, 0.4, juce::Slider::LinearHorizontal, 200, 36 },
                { "xoverFader", 0.0, 1.0, 0.6, juce::Slider::LinearHorizontal, 200, 36 },
            };

            for (auto& s : sliders)
            {
                auto* slider = own (new juce::Slider (s.style, juce::Slider::NoTextBox));
                slider->setComponentID (s.id);
                slider->setRange (s.min, s.max);
                slider->setValue (s.value, juce::dontSendNotification);
                slider->setSize (s.w, s.h);
            }

            newRow();

            // Several rows change one thing against the first: the third hides the thumb colour
            // and the last is disabled, both at 0.65. Likewise the dimmed "dots" knob has undimmed
            // neighbours to be compared with.
            const struct { const char* id; double min, max, value; bool dimmed, transparentThumb, enabled; } knobs[] {
                { "", 0.0, 1.0, 0.65, false, false, true },       { "", -12.0, 12.0, 4.0, false, false, true },
                { "", 0.0, 1.0, 0.65, false, true, true },        { "filtLP", 0.0, 1.0, 0.4, false, false, true },
                { "filtHP", 0.0, 1.0, 0.4, false, false, true },  { "dots", 0.0, 1.0, 0.55, false, true, true },
                { "dots", -12.0, 12.0, -5.0, false, true, true }, { "dots", 0.0, 1.0, 0.3, true, true, true },
                { "noring", 0.0, 1.0, 0.5, false, false, true },  { "xover_trim_low", -1.0, 1.0, 0.2, false, false, true },
                { "", 0.0, 1.0, 0.65, false, false, false },
            };

            for (auto& k : knobs)
            {
                auto* knob = own (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
                knob->setComponentID (k.id);
                // The range has to come before the value, because a slider clips its value to the
                // current range. Set first, -5.0 would be clipped by the default range, which
                // starts at 0.
                knob->setRange (k.min, k.max);
                knob->setValue (k.value, juce::dontSendNotification);
                // Stored for each knob, so an undimmed one carries an explicit false and not a
                // missing property.
                knob->getProperties().set ("ringDimmed", k.dimmed);
                // The colour is overridden just for these knobs; the others keep the thumb colour
                // they get from the look-and-feel.
                if (k.transparentThumb)
                    knob->setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);
                knob->setEnabled (k.enabled);
                knob->setSize (80, 80);
            }

            auto* knobComponent = own (new KnobComponent ("FEEDBACK", 0.0, 100.0, 45.0, "%"));
            knobComponent->setSize (80, 110);

            // The second level is 70% of the first, so the 0.9 meter gets 0.9 and 0.63 and its two
            // sides can be told apart.
            for (auto level : { 0.3f, 0.9f })
            {
                auto* meter = own (new VUMeter());
                meter->setLevels (level, level * 0.7f);
                // No message loop runs while the board is built, so the timer callback is called
                // by hand. Twenty calls give the meter time to move towards its levels before it
                // is painted.
                for (int i = 0; i < 20; ++i)
                    meter->timerCallback();
                meter->setSize (24, 110);
            }

            // Must stay last: a component added after it would get no position, and the board's
            // size would not allow for it.
            layOut();
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (ThemePalette::bg);

            // Furniture that only shows inside pop-ups, drawn by the look-and-feel directly.
            auto& lf = getLookAndFeel();
            // The area starts 150 pixels above the bottom edge, inside the 170 pixels that layOut
            // leaves below the last row, so it does not cover a control.
            const auto menuArea = juce::Rectangle<int> (getWidth() - 230, getHeight() - 150, 220, 140);
            {
                // Restores the origin when the block ends. Without it the tooltip's offset would
                // be added to the menu's.
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (menuArea.getPosition());
                lf.drawPopupMenuBackground (g, menuArea.getWidth(), menuArea.getHeight());
                // The five flags are separator, active, highlighted, ticked and has sub-menu. The
                // items are stacked by hand: each y is the previous y plus its height, so 4 + 24 =
                // 28, then 52, then 64 after the 12 pixel separator.
                lf.drawPopupMenuItem (g, { 0, 4, 220, 24 }, false, true, true, true, false, "Highlighted, ticked", "Ctrl+T", nullptr, nullptr);
                lf.drawPopupMenuItem (g, { 0, 28, 220, 24 }, false, true, false, false, true, "Sub-menu", {}, nullptr, nullptr);
                lf.drawPopupMenuItem (g, { 0, 52, 220, 12 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
                // Inactive and highlighted at once, to show which of the two wins in the drawing.
                lf.drawPopupMenuItem (g, { 0, 64, 220, 24 }, false, false, true, false, false, "Disabled", {}, nullptr, nullptr);
            }
            {
                juce::Graphics::ScopedSaveState state (g);
                // On the 1010 pixel wide board the tooltip spans x 540 to 660, clear of the menu
                // that starts at 780.
                g.setOrigin (getWidth() - 470, getHeight() - 60);
                lf.drawTooltip (g, "UI colour theme", 120, 30);
            }
        }

    private:
        // Takes ownership of a newly allocated component, shows it and appends it to the layout
        // order. Returning the concrete type lets the caller go on with setters that
        // juce::Component lacks. Pass a pointer once only, or it would be deleted twice.
        template <typename C>
        C* own (C* component)
        {
            owned.add (component);
            addAndMakeVisible (component);
            order.add (component);
            return component;
        }

        // A null entry in the order stands for a forced row break.
        void newRow() { order.add (nullptr); }

        // Fills rows from left to right with gaps of 10 pixels, and 12 between rows. A 64 pixel
        // button at x 10 puts the next one at 84; after a row 28 pixels high starting at y 10, the
        // next row starts at 50.
        void layOut()
        {
            const auto width = 1000;
            int x = 10, y = 10, rowHeight = 0;

            for (auto* c : order)
            {
                // The null test has to come first, since the width is read through the same
                // pointer. A component that does not fit opens the next row and is then placed
                // there, while a null entry only moves the position on.
                if (c == nullptr || x + c->getWidth() > width)
                {
                    x = 10;
                    y += rowHeight + 12;
                    rowHeight = 0;
                    if (c == nullptr)
                        continue;
                }

                c->setTopLeftPosition (x, y);
                x += c->getWidth() + 10;
                rowHeight = juce::jmax (rowHeight, c->getHeight());
            }

            // The extra 170 pixels hold the menu and tooltip that paint draws relative to the
            // bottom edge.
            setSize (width + 10, y + rowHeight + 170);
        }

        // Deletes the children while the board's Component base still exists, so each can detach
        // itself from its parent as it goes.
        juce::OwnedArray<juce::Component> owned;
        // Refers to the components without owning them, and may hold nulls as row breaks.
        juce::Array<juce::Component*> order;
    };

    // The theme is applied before the board exists, so constructors and painting see the same
    // palette. It stays applied after the return; restoring it is the caller's task.
    juce::Image renderBoard (int theme)
    {
        applyTheme (theme);
        StyleBoard board;
        return renderComponent (board);
    }
}

TEST (LookAndFeelScreenshot, BoardOfEveryStyleInTwoThemes)
{
    // These three locals are undone in reverse order: the default look-and-feel is unset before lf
    // is destroyed, and the palette is restored last.
    ScopedPaletteRestore restore;
    VavidAvizizaLookAndFeel lf;
    ScopedDefaultLookAndFeel installed (lf);

    // The first paint of some glyphs lands a little off while the font caches fill; paint once
    // before the picture a person will look at.
    renderBoard (0);

    const auto black = renderBoard (0);
    const auto sunset = renderBoard (3);
    // Both pictures must be the same size, because the combined image is sized from the first one
    // alone.
    ASSERT_EQ (black.getBounds(), sunset.getBounds());
    // Equal pictures would mean that the theme change never reached the drawing.
    EXPECT_FALSE (imagesEqual (black, sunset));

    juce::Image board (juce::Image::ARGB, black.getWidth(), black.getHeight() * 2, true);
    {
        juce::Graphics g (board);
        g.drawImageAt (black, 0, 0);
        g.drawImageAt (sunset, 0, black.getHeight());
    }

    const auto file = TestEnvironment::artifactsFolder().getChildFile ("lookandfeel-styles.png");
    // A JUCE file stream opens an existing file at its end, so an old picture has to be removed or
    // the new data would be appended to it.
    file.deleteFile();
    {
        // The block closes the stream, and so flushes it, before the file's size is read below.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (board, out));
    }

    EXPECT_GT (file.getSize(), 10000);

    // The small details (scan lines, bevels, glints) at twice the size, theme 0 only.
    applyTheme (0);
    // Built anew after theme 0 is set, since the last renderBoard call left theme 3 in place.
    StyleBoard magnified;
    // The scale changes the pixels and not the layout: a board 1010 units wide becomes 2020 pixels
    // wide, with edges and text drawn at that resolution.
    const auto zoomed = magnified.createComponentSnapshot (magnified.getLocalBounds(), true, 2.0f);
    const auto zoomedFile = TestEnvironment::artifactsFolder().getChildFile ("lookandfeel-styles-2x.png");
    zoomedFile.deleteFile();
    juce::FileOutputStream out (zoomedFile);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (zoomed, out));
}
