#pragma once

#include "lookandfeel/LearnHighlight.h"
#include "lookandfeel/ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of every window of the console. It takes its framework colours from the ThemePalette
    when it is built and again after each theme change; its drawing reads the palette at paint
    time and picks looks by component id, property and caption, so panels style a control by
    naming it rather than by subclassing.

    The source is split by area: this class's set-up, colours and fonts live in
    VavidAvizizaLookAndFeel.cpp; the drawing of each kind of control goes in its own file beside it. */
class VavidAvizizaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Sets the framework colour ids from the palette as it is now. */
    VavidAvizizaLookAndFeel();

    /** Resets every framework colour id from the dark scheme and then sets the palette-driven
        ones from the palette in force; applyTheme calls it on the default look-and-feel. */
    void refreshColoursAfterThemeChange();

    /** Maps the interface's font families ("Helvetica Neue", "Georgia") to installed faces of the
        same style, so that bold stays bold and text sits where it should on systems without them. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    //==============================================================================
    // Buttons: backgrounds and toggles in VavidAvizizaLookAndFeelButtons.cpp, captions in
    // VavidAvizizaLookAndFeelCaptions.cpp
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isOver, bool isDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isOver, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isOver, bool isDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float width, float height,
                      bool ticked, bool isEnabled, bool isOver, bool isDown) override;

    /** The lamp or caption colour of a standard button's caption, read from the palette now. */
    static juce::Colour buttonCaptionColour (const juce::String& caption);
    /** The lamp colour of the lamp-style buttons (crossover kill and solo, limiter modes, ...). */
    static juce::Colour buttonLampColour (const juce::Button& button);
    /** The lamp colour of the twelve siren controls. */
    static juce::Colour sirenLampColour (const juce::Button& button);
    /** The tint of the siren slot keys. */
    static juce::Colour sirenKeyColour (const juce::Button& button);
    /** Captions drawn as transport lamps (a dark lamp with a coloured wash when lit). */
    static bool isTransportCaption (const juce::String& caption);
    /** Captions that light while held down, not only while toggled. */
    static bool isMomentaryCaption (const juce::String& caption);

    //==============================================================================
    // Sliders (VavidAvizizaLookAndFeelSliders.cpp)
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    //==============================================================================
    // Menus, combo boxes and labels (VavidAvizizaLookAndFeelMenus.cpp)
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    //==============================================================================
    // Windows, alerts, tooltips and call-out boxes (VavidAvizizaLookAndFeelWindows.cpp)
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int width, int height,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path& outline, juce::Image&) override;

private:
    void drawLampButton (juce::Graphics&, const juce::Button&, bool lit);
    void drawStandardButton (juce::Graphics&, const juce::Button&, bool isOver, bool isDown);
    void drawLampCaption (juce::Graphics&, const juce::Button&, bool lit);
    void drawCaption (juce::Graphics&, const juce::Button&);
    static void drawLetterSpacedText (juce::Graphics&, const juce::String& text, float centreX, float centreY,
                                      float extraSpacing);

    void setPaletteColourIds (bool includingThoseTheDarkSchemeKeeps);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VavidAvizizaLookAndFeel)
};
