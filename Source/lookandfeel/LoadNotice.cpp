/*
 * Words the refusal messages and shows one in a rounded box. The static functions build the text:
 * an open failure becomes a LoadRefusal, which reasonText turns into words behind the shortened
 * file name. Both ways of showing it share the same text and visibility; only show starts the
 * timer, whose callback dismisses the notice.
 */
#include "lookandfeel/LoadNotice.h"

#include "lookandfeel/DrawingHelpers.h"

namespace
{
    // Fixed, not from the theme: the notice must read the same over every theme and every strip.
    const juce::Colour noticeFill (0xf0160606);
    const juce::Colour noticeOutline (0xffff3b3b);
    const juce::Colour noticeText (0xfffff2e6);

    juce::String reasonText (const juce::File& file, LoadRefusal why)
    {
        switch (why)
        {
            case LoadRefusal::unsupported:
            {
                // Names the encoding when one is found, otherwise falls back to the words used for
                // notAudio.
                const auto encoding = AudioFormats::unsupportedEncodingOf (file);
                return encoding.isNotEmpty() ? encoding + " is not supported" : "not an audio file";
            }
            case LoadRefusal::missing:        return "file not found";
            case LoadRefusal::unreadable:     return "can't be read";
            case LoadRefusal::notAudio:       return "not an audio file";
            case LoadRefusal::tooLongForPad:  return "too long for a pad";
        }

        return "can't be read";
    }

    juce::String shortenedName (const juce::File& file)
    {
        auto name = file.getFileNameWithoutExtension();

        if (name.isEmpty())
            name = file.getFileName();

        // The three dots count toward the limit: 41 characters become 37 plus dots, 40 in all, or
        // fewer when the cut leaves spaces to trim.
        if (name.length() > LoadNotice::maxNameLength)
            name = name.substring (0, LoadNotice::maxNameLength - 3).trimEnd() + "...";

        return name;
    }
}

LoadNotice::LoadNotice()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

LoadNotice::~LoadNotice()
{
    stopTimer();
}

//==================================================================================================
juce::String LoadNotice::refusalText (const juce::File& file, LoadRefusal why)
{
    return "Can't play \"" + shortenedName (file) + "\": " + reasonText (file, why);
}

juce::String LoadNotice::refusalText (const juce::File& file, AudioFormats::OpenFailure why)
{
    return refusalText (file, refusalOf (why));
}

juce::String LoadNotice::missingRowsText (int count, const juce::File& first)
{
    // The first file is named for any count, so the caller needs at least one missing row.
    if (count == 1)
        return "1 playlist row not found: \"" + shortenedName (first) + "\"";

    return juce::String (count) + " playlist rows not found, the first \"" + shortenedName (first) + "\"";
}

LoadRefusal LoadNotice::refusalOf (AudioFormats::OpenFailure why)
{
    switch (why)
    {
        case AudioFormats::OpenFailure::missing:   return LoadRefusal::missing;
        case AudioFormats::OpenFailure::notAudio:  return LoadRefusal::notAudio;
        case AudioFormats::OpenFailure::unsupported: return LoadRefusal::unsupported;
        case AudioFormats::OpenFailure::notAFile:  return LoadRefusal::unreadable;
        // No failure has no reason of its own; it ends in the same fallback as an unknown value.
        case AudioFormats::OpenFailure::none:      break;
    }

    return LoadRefusal::unreadable;
}

//==================================================================================================
void LoadNotice::show (const juce::String& newText)
{
    text = newText;
    setVisible (true);
    toFront (false);
    repaint();
    // Starting a running timer restarts its count: a second notice 3 s after the first stays until
    // 7 s.
    startTimer (shownForMs);
}

void LoadNotice::showUntilDismissed (const juce::String& newText)
{
    // A countdown left from an earlier show would otherwise take this lasting text away.
    stopTimer();
    text = newText;
    setVisible (true);
    toFront (false);
    repaint();
}

void LoadNotice::dismiss()
{
    stopTimer();
    setVisible (false);
}

void LoadNotice::timerCallback()
{
    dismiss();
}

void LoadNotice::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);

    g.setColour (noticeFill);
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (noticeOutline);
    g.drawRoundedRectangle (area, 5.0f, 1.5f);

    g.setColour (noticeText);
    // A low notice gets smaller type: 20 px of height gives 12 px instead of 14.
    g.setFont (juce::Font (uiTypefaceName(), juce::jmin (fontHeight, (float) getHeight() - 8.0f), juce::Font::bold));
    g.drawFittedText (text, getLocalBounds().reduced (10, 2), juce::Justification::centred, 2, 0.85f);
}
