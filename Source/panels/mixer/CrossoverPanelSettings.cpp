/*
 * Builds the content of the settings call-out and opens it. A frequency box does not write to the
 * processor itself: its text goes into the panel's split label with a synchronous notification,
 * and the box then reads back what the label holds. The buttons write straight to the panel's
 * flags or the processor's filter mode. Because the call-out is opened asynchronously and may
 * still exist when the panel is gone, each callback checks the SafePointer to the panel first.
 * showSettingsDialog has to refresh the split labels before it creates the content, since the
 * boxes copy their starting text from them.
 */
#include "panels/mixer/CrossoverPanel.h"
#include "persistence/XmlValues.h"
#include "lookandfeel/ThemePalette.h"

#include <cmath>

namespace
{
    juce::Font monospaced (float height, bool bold)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
    }

    const char* const columnTitles[] { "SUB / BASS", "BASS / MID", "MID / HIGH" };
    const char* const hints[] { "Hz  (e.g. 90)", "Hz  (e.g. 200)", "Hz  (e.g. 4500)" };
}

CrossoverPanel::SettingsContent::SettingsContent (CrossoverPanel& panel)
    : owner (&panel), processor (panel.processor)
{
    setSize (420, 296);

    // The slots must stay unique: 0, then 1..3 for the column titles, 4..6 for the lower headings
    // and the note, and 7..9 for the hints, which fills all ten. Using a slot twice would destroy
    // the caption already stored there.
    addCaption (0, "CROSSOVER FREQUENCIES", { 0, 4, 420, 18 }, 15.0f, true, juce::Justification::centred, ThemePalette::text);

    for (int i = 0; i < numSplits; ++i)
    {
        // Columns repeat every 140 px, so the third spans 280 to 416 and stays inside the 420 px
        // width.
        addCaption (1 + i, columnTitles[i], { 140 * i, 22, 136, 16 }, 13.0f, true,
                    juce::Justification::centredLeft, bandTextColour (i));
        buildFrequencyBox (i);

        addCaption (7 + i, hints[i], { 140 * i, 84, 132, 16 }, 13.0f, false, juce::Justification::centred,
                    juce::Colour (0xff6a5030));
    }

    addCaption (4, "KILL & SOLO BEHAVIOUR", { 0, 104, 420, 18 }, 15.0f, true, juce::Justification::centred, ThemePalette::text);
    addCaption (5, "FILTER QUALITY", { 0, 162, 420, 18 }, 15.0f, true, juce::Justification::centred, ThemePalette::text);
    addCaption (6, "FIR: ~10ms latency, preserves transients perfectly (recommended).\n"
                   "IIR: classic crossover sound, near-zero latency - use on older machines.",
                { 0, 216, 420, 66 }, 11.0f, false, juce::Justification::topLeft, juce::Colour (0xff888877));

    styleButton (exclusiveSoloButton, "xover_dlg_solo", "Only one band can solo at a time",
                 0xff0e0c06, 0xff3a2e08, 0xff886620, juce::Colour (0xffff9800));
    styleButton (linkButton, "xover_dlg_link", "Link SUB+BASS and MID+HIGH bands",
                 0xff0a1208, 0xff1a4a1a, 0xff5f8a60, juce::Colour (0xff44ff66));
    styleButton (firButton, "xover_dlg_fir", "Linear-phase FIR - pristine transients, ~10ms latency, ~3% CPU",
                 0xff0a1208, 0xff1a4a1a, 0xff777766, ThemePalette::text);
    styleButton (iirButton, "xover_dlg_iir", "IIR LR4 - classic crossover, zero latency, <1% CPU. Use on older machines.",
                 0xff120a08, 0xff4a2a1a, 0xff776655, ThemePalette::text);

    exclusiveSoloButton.setBounds (0, 128, 206, 26);
    linkButton.setBounds (214, 128, 206, 26);
    firButton.setBounds (0, 184, 206, 26);
    iirButton.setBounds (214, 184, 206, 26);
    // The shared group keeps the two filter types exclusive, and a click on the one already chosen
    // cannot switch it off.
    firButton.setRadioGroupId (7654);
    iirButton.setRadioGroupId (7654);

    // The starting states are set silently and before the handlers are attached, so opening the
    // dialog writes nothing back.
    exclusiveSoloButton.setToggleState (panel.exclusiveSolo, juce::dontSendNotification);
    linkButton.setToggleState (panel.linkAdjacent, juce::dontSendNotification);
    // The mode is read once, so both buttons follow the same value even if it changes in between.
    const auto fir = processor.firMode.load();
    firButton.setToggleState (fir, juce::dontSendNotification);
    iirButton.setToggleState (! fir, juce::dontSendNotification);

    exclusiveSoloButton.onClick = [this]
    {
        if (owner != nullptr)
            owner->exclusiveSolo = exclusiveSoloButton.getToggleState();
    };

    linkButton.onClick = [this]
    {
        if (owner != nullptr)
            owner->linkAdjacent = linkButton.getToggleState();
    };

    // processor is a plain reference that cannot show whether its object still exists, so the
    // panel's pointer is tested before it is used.
    firButton.onClick = [this] { if (owner != nullptr) processor.firMode.exchange (true); };
    iirButton.onClick = [this] { if (owner != nullptr) processor.firMode.exchange (false); };
}

void CrossoverPanel::SettingsContent::addCaption (int slot, const juce::String& text, juce::Rectangle<int> area, float height,
                                                  bool bold, juce::Justification justification, juce::Colour colour)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setFont (monospaced (height, bold));
    label->setJustificationType (justification);
    label->setColour (juce::Label::textColourId, colour);
    label->setBounds (area);
    addAndMakeVisible (*label);
    // The vector of ownership moves here, but the label's address does not change, so the child
    // registered just above stays valid.
    captions[(size_t) slot] = std::move (label);
}

void CrossoverPanel::SettingsContent::buildFrequencyBox (int split)
{
    auto box = std::make_unique<juce::Label> ("fe" + juce::String (split));
    // owner is used unchecked because this runs only from the constructor, while the panel that
    // was passed in exists.
    box->setText (owner->splitLabels[(size_t) split]->getText(), juce::dontSendNotification);
    box->setFont (monospaced (22.0f, true));
    box->setJustificationType (juce::Justification::centred);
    // A single or double click opens the editor, and losing the focus commits the text instead of
    // discarding it.
    box->setEditable (true, true, false);
    // Text and outline take the colours of the two bands the split divides: box 0 has band 1's
    // text colour and band 0's outline. The highest index used is 3, the last band.
    box->setColour (juce::Label::textColourId, bandTextColour (split + 1));
    box->setColour (juce::Label::backgroundColourId, juce::Colour (0xff020604));
    box->setColour (juce::Label::outlineColourId, bandTextColour (split).withAlpha ((juce::uint8) 0x66));
    box->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xff0f0c04));
    box->setColour (juce::Label::outlineWhenEditingColourId, bandTextColour (split));
    box->setBounds (140 * split, 40, 132, 40);
    box->onTextChange = [this, split] { applyFrequencyBox (split); };
    addAndMakeVisible (*box);
    frequencyBoxes[(size_t) split] = std::move (box);
}

void CrossoverPanel::SettingsContent::styleButton (juce::TextButton& button, const juce::String& id, const juce::String& tooltip,
                                                   juce::uint32 off, juce::uint32 on, juce::uint32 textOff, juce::Colour textOn)
{
    // The handlers read getToggleState after a click, so the click itself has to flip the state.
    button.setClickingTogglesState (true);
    button.setComponentID (id);
    button.setTooltip (tooltip);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (off));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (on));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (textOff));
    button.setColour (juce::TextButton::textColourOnId, textOn);
    addAndMakeVisible (button);
}

void CrossoverPanel::SettingsContent::applyFrequencyBox (int split)
{
    if (owner == nullptr)
        return;

    auto& box = *frequencyBoxes[(size_t) split];
    auto& splitLabel = *owner->splitLabels[(size_t) split];
    const auto typed = box.getText();

    // The notification must be synchronous: the label's handler has to finish before its text is
    // read back below, otherwise the box would be given the refused text again.
    splitLabel.setText (typed, juce::sendNotificationSync);

    // Text the panel refused shows the split point that stayed, not the refused text.
    if (! std::isfinite (XmlValues::leadingNumber (typed)))
        box.setText (splitLabel.getText(), juce::dontSendNotification);
}

//==================================================================================================
void CrossoverPanel::showSettingsDialog()
{
    // The dialog starts from the split points in force, whatever moved them last.
    for (int i = 0; i < numSplits; ++i)
        showSplit (i);

    // Ownership of the content passes to the call-out. With no parent component given, the target
    // area has to be in screen coordinates. settingsCallOut turns null by itself once the box is
    // deleted.
    auto content = std::make_unique<SettingsContent> (*this);
    settingsCallOut = &juce::CallOutBox::launchAsynchronously (std::move (content), settingsButton.getScreenBounds(), nullptr);
}
