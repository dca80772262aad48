#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <vector>

/** The "DRAW STYLE" editor of the Custom theme: a swatch per palette colour that opens a colour
    picker, six start-from-theme buttons, RESET and DONE. Every change leaves the Custom theme in
    force; the owner repaints the console from onPaletteChanged and saves from onDone. */
class DrawStylePanel : public juce::Component,
                       public juce::ChangeListener
{
public:
    /** One palette colour: its box, its hexadecimal value and its name. */
    class Swatch : public juce::Component
    {
    public:
        Swatch (const juce::String& label, int paletteIndex, std::function<void (int)> onClick);

        int getPaletteIndex() const noexcept { return paletteIndex; }

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        juce::String label;
        int paletteIndex;
        std::function<void (int)> onClick;
    };

    DrawStylePanel (std::function<void()> onPaletteChanged, std::function<void()> onDone);
    ~DrawStylePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // For the owner and for tests.
    const std::vector<std::unique_ptr<Swatch>>& getSwatches() const noexcept { return swatches; }
    juce::TextButton* getStartButton (int themeIndex) const;
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getDoneButton() noexcept  { return doneButton; }
    std::vector<juce::Rectangle<int>> getGroupHeadingAreas() const;

    /** Opens the colour picker for a palette index beside its swatch. */
    void openColourPicker (int paletteIndex);

    /** Shows a picker pointing at a screen area; by default in a call-out box that owns it. */
    std::function<void (std::unique_ptr<juce::Component> picker, juce::Rectangle<int> screenArea)> showPicker =
        [] (std::unique_ptr<juce::Component> picker, juce::Rectangle<int> screenArea)
        {
            juce::CallOutBox::launchAsynchronously (std::move (picker), screenArea, nullptr);
        };

private:
    void startFromTheme (int themeIndex);
    void stopListeningToSelectors();

    std::function<void()> onPaletteChanged;
    std::function<void()> onDone;
    std::vector<std::unique_ptr<Swatch>> swatches;
    std::vector<std::unique_ptr<juce::TextButton>> startButtons;
    std::vector<std::pair<juce::String, int>> groupStarts;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> groupHeadings;
    juce::TextButton resetButton { "RESET" };
    juce::TextButton doneButton { "DONE" };

    // The pickers belong to their call-out boxes and may outlive this panel.
    std::vector<juce::Component::SafePointer<juce::ColourSelector>> openSelectors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrawStylePanel)
};
