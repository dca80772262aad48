#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The first screen of every start: the logo, a rotating quote, the sign-up link and the choice
    between the full console and the compact player. The main window fades it in and out. */
class WelcomeScreen final : public juce::Component,
                            private juce::Timer
{
public:
    WelcomeScreen();
    ~WelcomeScreen() override;

    /** A large choice button: an icon over a two-coloured caption (first word light, rest in the accent). */
    class ChoiceBtn final : public juce::Button
    {
    public:
        ChoiceBtn (const juce::String& caption, juce::Colour accent, bool smallStyle, bool subdued);

        void paintButton (juce::Graphics& g, bool over, bool down) override;

        juce::Colour accent;
        bool smallStyle = false;
        bool subdued = false;

    private:
        void paintIcon (juce::Graphics& g, float alpha) const;
        void paintCaption (juce::Graphics& g, float alpha) const;
    };

    /** True for the compact player, false for the full console. */
    std::function<void (bool compact)> onChoice;

    juce::Rectangle<int> subscribeArea;
    int tick = 0;
    juce::Image logo;
    ChoiceBtn fullButton;
    ChoiceBtn compactButton;

    static constexpr int timerIntervalMs = 33;
    static constexpr int numQuotes = 9;
    static const juce::String signUpAddress;

    /** Which quote shows at a tick, and how far it has faded in (0..1). */
    static int quoteIndexAt (int tick) noexcept;
    static float quoteFadeAt (int tick) noexcept;
    static juce::String quoteText (int index);
    static juce::String captionText (int index);

    static juce::Font quoteFont (float width);
    static juce::Font captionFont (float width);
    static juce::Font versionFont();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    void paintBackground (juce::Graphics& g, float w, float h) const;
    void paintLogo (juce::Graphics& g, float w, float h) const;
    void paintQuote (juce::Graphics& g, float w, float h) const;
    void paintCornerMarks (juce::Graphics& g, float w, float h) const;
    void paintVersion (juce::Graphics& g, float w, float h) const;
    void paintNewsLine (juce::Graphics& g, float w, float h);
    void paintChooseLine (juce::Graphics& g, float w, float h) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeScreen)
};
