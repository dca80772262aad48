#pragma once

#include "platform/audioformats/AudioFormats.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Why a file was not taken by a deck or a pad. */
enum class LoadRefusal
{
    missing,        // gone from where it was
    unreadable,     // a folder, FIFO, device or socket, or a file whose sound would not decode
    notAudio,       // no format reads it as sound
    unsupported,    // of a format read here, in an encoding it does not play
    tooLongForPad   // opens, but a pad holds no more than its limit
};

/** The short word a deck strip, the pad panel or the compact player shows when a file is refused:
    over its owner for a few seconds, then gone by itself. It never takes a click, so the show goes
    on beneath it. The owner places it. */
class LoadNotice : public juce::Component,
                   private juce::Timer
{
public:
    LoadNotice();
    ~LoadNotice() override;

    /** The one text for every road that refuses a file: "Can't play "name": why". Long names are
        shortened, so the reason always shows. */
    static juce::String refusalText (const juce::File& file, LoadRefusal why);
    static juce::String refusalText (const juce::File& file, AudioFormats::OpenFailure why);
    static LoadRefusal refusalOf (AudioFormats::OpenFailure why);

    /** What a list that names files not found says: how many, and the first by name. */
    static juce::String missingRowsText (int count, const juce::File& first);

    /** Shows the text for shownForMs, replacing whatever it showed. */
    void show (const juce::String& text);
    /** Shows the text until dismissed: for a fault that lasts, such as having no sound output. */
    void showUntilDismissed (const juce::String& text);
    /** Takes the notice away at once. */
    void dismiss();

    bool isShowing() const   { return isVisible(); }
    const juce::String& getText() const   { return text; }

    void paint (juce::Graphics& g) override;

    static constexpr int shownForMs = 4000;
    static constexpr int maxNameLength = 40;
    static constexpr float fontHeight = 14.0f;

private:
    void timerCallback() override;

    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadNotice)
};
