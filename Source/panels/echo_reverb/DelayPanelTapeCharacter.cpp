/*
 * Builds the pop-up with eight knobs for the echo engine's tape and sample-and-hold settings. Each
 * knob starts from the engine's current value and from then on writes its changes straight to the
 * engine, so there is nothing to confirm or cancel. Nothing flows the other way while the box is
 * open: a value changed elsewhere shows up at the next opening.
 */
#include "panels/echo_reverb/DelayPanel.h"

#include "engine/dsp/EchoEngine.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/echo_reverb/PanelKnobs.h"

#include <cmath>

namespace
{
    /** The call-out's content: two rows of four knobs under their section captions. Built afresh
        on every opening, so the knobs show the engine as it is at that moment. */
    class TapeCharacterContent : public juce::Component
    {
    public:
        explicit TapeCharacterContent (EchoEngine& echoEngine) : echo (echoEngine)
        {
            // The layout is fixed: four columns 148 wide start at 0, 148, 296 and 444 and end at
            // 592, inside the 600. The knob rows start at 40 and 140 and are 80 high, so the
            // second ends exactly at 220. Resizing a knob means moving the captions at 26 and 126
            // too.
            setSize (600, 220);

            addLabel (title, "TAPE CHARACTER", juce::Font (uiTypefaceName(), "Bold", 13.0f), { 0, 0, 600, 22 });
            addLabel (modulation, "MODULATION", juce::Font (9.0f, juce::Font::bold), { 0, 26, 600, 14 });
            addLabel (saturationFilter, "SATURATION / FILTER", juce::Font (9.0f, juce::Font::bold), { 0, 126, 600, 14 });

            // Wow, flutter and drive are stored directly in the engine's atomics, so each writer
            // repeats its knob's range as a limit. The head filter and sample-and-hold knobs go
            // through engine setters instead.
            addKnob ("WOW RATE", 0.0, 3.0, echo.wowRate.load(), 0, 40,
                     [this] (float v) { echo.wowRate.store (juce::jlimit (0.0f, 3.0f, v)); });
            addKnob ("WOW DEPTH", 0.0, 2.0, echo.wowDepth.load(), 148, 40,
                     [this] (float v) { echo.wowDepth.store (juce::jlimit (0.0f, 2.0f, v)); });
            addKnob ("FLUTTER RATE", 0.0, 15.0, echo.flutterRate.load(), 296, 40,
                     [this] (float v) { echo.flutterRate.store (juce::jlimit (0.0f, 15.0f, v)); });
            addKnob ("FLUTTER DEPTH", 0.0, 0.5, echo.flutterDepth.load(), 444, 40,
                     [this] (float v) { echo.flutterDepth.store (juce::jlimit (0.0f, 0.5f, v)); });
            addKnob ("DRIVE", 0.0, 4.0, echo.saturation.load(), 0, 140,
                     [this] (float v) { echo.saturation.store (juce::jlimit (0.0f, 4.0f, v)); });
            auto* headLowPass = addKnob ("HEAD LP", 1000.0, 20000.0, echo.tapeLPFreq.load(), 148, 140,
                                         [this] (float v) { echo.setTapeLowPass (v); });
            addKnob ("S+H RATE", 0.1, 20.0, echo.sandHRate.load(), 296, 140,
                     [this] (float v) { echo.setSampleAndHoldRate (v); });
            addKnob ("S+H DEPTH", 0.0, 500.0, echo.sandHDepth.load(), 444, 140,
                     [this] (float v) { echo.setSampleAndHoldDepth (v); });

            // Puts 5000 at the middle of the travel, where a linear 1000 to 20000 knob would have
            // 10500, which gives the lower frequencies more room. The value is held across the
            // change and set back silently, so the engine is not written.
            auto& slider = headLowPass->getSlider();
            const auto value = slider.getValue();
            slider.setSkewFactorFromMidPoint (5000.0);
            slider.setValue (value, juce::dontSendNotification);
        }

    private:
        void addLabel (juce::Label& label, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area)
        {
            label.setText (text, juce::dontSendNotification);
            label.setFont (font);
            label.setColour (juce::Label::textColourId, ThemePalette::text);
            label.setJustificationType (juce::Justification::centredLeft);
            label.setBounds (area);
            addAndMakeVisible (label);
        }

        // Creates a knob, links it to its writer and keeps it in the list. The returned pointer is
        // for further set-up only; the content stays the owner.
        KnobComponent* addKnob (const juce::String& name, double minimum, double maximum, float current,
                                int x, int y, std::function<void (float)> write)
        {
            // The finite check has to come before the limit, because NaN fails both comparisons in
            // jlimit and would pass through. NaN or infinity starts the knob at its minimum.
            const auto start = std::isfinite (current) ? juce::jlimit (minimum, maximum, (double) current) : minimum;
            auto knob = PanelKnobs::makeDotsKnob (name, minimum, maximum, start, {}, {});

            auto* raw = knob.get();
            // Set after the knob has its starting value, so opening the box writes nothing. The
            // handler lives in the knob's own slider, so the raw pointer it captures is valid
            // whenever it runs.
            raw->getSlider().onValueChange = [raw, write]
            {
                const auto v = (float) raw->getSlider().getValue();

                // A value that is not finite is dropped and the engine keeps its last one; the
                // read-out is refreshed either way.
                if (std::isfinite (v))
                    write (v);

                raw->updateValueLabel();
            };
            raw->updateValueLabel();
            raw->setBounds (x, y, 148, 80);
            addAndMakeVisible (raw);
            knobs.push_back (std::move (knob));
            return raw;
        }

        // Held by reference, so the engine must outlive the open box.
        EchoEngine& echo;
        juce::Label title, modulation, saturationFilter;
        // addAndMakeVisible does not take ownership, so this list keeps the knobs alive. Growing
        // it moves the pointers but not the knobs, so the raw pointers stay good.
        std::vector<std::unique_ptr<KnobComponent>> knobs;
    };
}

std::unique_ptr<juce::Component> DelayPanel::makeTapeCharacterContent()
{
    return std::make_unique<TapeCharacterContent> (echo);
}

void DelayPanel::showTapeCharacter()
{
    // The call-out box takes over the content and deletes it on closing. With no parent component
    // the box sits on the desktop, which is why the button's area is given in screen coordinates.
    juce::CallOutBox::launchAsynchronously (makeTapeCharacterContent(), tapeButton.getScreenBounds(), nullptr);
}
