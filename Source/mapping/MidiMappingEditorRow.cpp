/*
 * Builds and runs one line of the mapping editor: it paints the target and source texts and lets
 * the user edit, relearn or delete the mapping. The row works on its own copy of the list entry.
 * An edit looks the mapping up again by key in the shared mapper, writes it there if it still
 * exists, updates the copy and tells the owner through changed(). Painting and visibility read the
 * copy, so the two must be kept in step. Controls are filled without notification before their
 * callbacks are attached, so building a row never counts as an edit.
 */
#include "mapping/MidiMappingEditor.h"

#include "lookandfeel/ThemePalette.h"
#include "mapping/MidiMapper.h"

#include <vector>

namespace
{
    const juce::Colour learnWaitingColour (0xff2288ee);
    const juce::Colour sliderBarColour (0xffb8b0a0);

    /** The mode box's item id of a mode. */
    constexpr int itemIdFor (int mode) noexcept   { return mode + 2; }

    // Any number without a case of its own reads as "Auto". The row sends a stored mode through
    // displayedMode first, so one beyond Latch is named "Direct" instead.
    const char* modeName (int mode)
    {
        switch (mode)
        {
            case MidiMappingMode::Toggle:   return "Toggle";
            case MidiMappingMode::Hold:     return "Hold";
            case MidiMappingMode::Direct:   return "Direct";
            case MidiMappingMode::Trigger:  return "Trigger";
            case MidiMappingMode::Relative: return "Relative";
            case MidiMappingMode::Latch:    return "Latch";
            default:                        return "Auto";
        }
    }

    // Mappings keep fractions and the sliders show whole percents: 0.25 becomes 25.
    float percentOf (float value)  { return value * 100.0f; }
}

MidiMappingEditor::Row::Row (MidiMappingEditor& editor, const MappingListEntry& shown)
    : owner (editor), entry (shown)
{
    deleteButton.setColour (juce::TextButton::textColourOffId, ThemePalette::red);
    deleteButton.setColour (juce::TextButton::textColourOnId, ThemePalette::red);
    deleteButton.onClick = [this] { deletePressed(); };
    addAndMakeVisible (deleteButton);

    // A row that is not editable gets the delete button alone; updateVisibility and resized make
    // the same check and leave the other controls untouched.
    if (isEditable())
    {
        setUpModeBox();
        setUpSwitches();
        setUpSliders();
        setUpLearnButton();
    }

    updateVisibility();
}

// Brings a stored number into the known range: above Latch it becomes Direct, below Auto it
// becomes Auto. The stored mapping is not changed by this.
int MidiMappingEditor::Row::displayedMode (int storedMode) noexcept
{
    if (storedMode > MidiMappingMode::Latch)
        return MidiMappingMode::Direct;

    return juce::jmax (storedMode, MidiMappingMode::Auto);
}

void MidiMappingEditor::Row::setUpModeBox()
{
    // Buttons are not offered Direct or Relative, and other targets are not offered the press
    // modes. Auto is open to both.
    const auto offered = entry.isButtonTarget
        ? std::vector<int> { MidiMappingMode::Auto, MidiMappingMode::Toggle, MidiMappingMode::Hold,
                             MidiMappingMode::Trigger, MidiMappingMode::Latch }
        : std::vector<int> { MidiMappingMode::Auto, MidiMappingMode::Direct, MidiMappingMode::Relative };

    for (auto mode : offered)
        modeBox.addItem (modeName (mode), itemIdFor (mode));

    modeBox.setColour (juce::ComboBox::textColourId, ThemePalette::text);
    modeBox.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff9a9a9a));
    // Shown before onChange is attached, so opening the editor does not write the mode back.
    showMode (displayedMode (entry.mode));
    modeBox.onChange = [this] { modeChosen(); };
    addAndMakeVisible (modeBox);
}

void MidiMappingEditor::Row::showMode (int mode)
{
    // A mode this kind of target does not offer (a knob holding Toggle from a file) has no item;
    // its name is shown all the same, so the box never stands blank over a working mapping.
    if (modeBox.indexOfItemId (itemIdFor (mode)) >= 0)
        modeBox.setSelectedId (itemIdFor (mode), juce::dontSendNotification);
    else
        modeBox.setText (modeName (mode), juce::dontSendNotification);
}

void MidiMappingEditor::Row::setUpSwitches()
{
    invButton.setTooltip ("Invert direction");
    stButton.setTooltip ("Soft Takeover (pickup): the knob must reach the current value before it takes over");
    invButton.setToggleState (entry.inv, juce::dontSendNotification);
    stButton.setToggleState (entry.st, juce::dontSendNotification);

    // Clicking flips the toggle state before onClick runs, so switchClicked reads the new state
    // from the button. The pointer is captured by value because the loop variable ends here, while
    // the button lives as long as the row.
    for (auto* button : { &invButton, &stButton })
    {
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonOnColourId, ThemePalette::text);
        button->setColour (juce::TextButton::textColourOnId, ThemePalette::bg);
        button->setColour (juce::TextButton::textColourOffId, ThemePalette::textdim);
        button->onClick = [this, button] { switchClicked (*button); };
        addAndMakeVisible (*button);
    }
}

void MidiMappingEditor::Row::setUpSliders()
{
    const std::pair<juce::Slider*, float> sliders[] { { &rangeMinSlider, entry.rmin },
                                                     { &rangeMaxSlider, entry.rmax },
                                                     { &triggerValueSlider, entry.sval } };

    for (auto& [slider, value] : sliders)
    {
        slider->setSliderStyle (juce::Slider::LinearBar);
        // The range must be set before the value, which the slider would otherwise limit to its
        // previous range.
        slider->setRange (0.0, 100.0, 1.0);
        slider->setTextValueSuffix ("%");
        slider->setColour (juce::Slider::trackColourId, sliderBarColour);
        slider->setValue (percentOf (value), juce::dontSendNotification);
        // Added hidden; updateVisibility decides which sliders the current mode needs.
        addChildComponent (*slider);
    }

    rangeMinSlider.onValueChange = [this] { rangeMoved(); };
    rangeMaxSlider.onValueChange = [this] { rangeMoved(); };
    triggerValueSlider.onValueChange = [this] { triggerValueMoved(); };
}

void MidiMappingEditor::Row::setUpLearnButton()
{
    learnButton.setComponentID ("header");
    learnButton.setTriggeredOnMouseDown (true);
    learnButton.onClick = [this] { learnPressed(); };
    addAndMakeVisible (learnButton);
}

//==================================================================================================
void MidiMappingEditor::Row::updateVisibility()
{
    // Shows the controls that matter for the mode in force. Direct gets the range sliders with
    // both switches, Trigger gets its value slider, and the other modes get none of these.
    if (isEditable())
    {
        auto mode = displayedMode (entry.mode);
        // Auto has no controls of its own, so the row shows those of the mode it currently
        // resolves to.
        if (mode == MidiMappingMode::Auto)
            mode = entry.effectiveMode;

        const auto direct = mode == MidiMappingMode::Direct;
        for (auto* c : std::initializer_list<juce::Component*> { &rangeMinSlider, &rangeMaxSlider, &invButton, &stButton })
            c->setVisible (direct);

        triggerValueSlider.setVisible (mode == MidiMappingMode::Trigger);
    }

    resized();
}

void MidiMappingEditor::Row::resized()
{
    deleteButton.setBounds (696, 4, 24, 22);

    if (! isEditable())
        return;

    modeBox.setBounds (286, 4, 96, 22);
    invButton.setBounds (388, 5, 36, 20);
    stButton.setBounds (430, 5, 40, 20);
    learnButton.setBounds (632, 4, 58, 22);
    rangeMinSlider.setBounds (476, 5, 71, 20);
    rangeMaxSlider.setBounds (555, 5, 71, 20);
    // Takes the same space as the two range sliders together, 476 to 626. They cannot collide, as
    // updateVisibility shows one set or the other.
    triggerValueSlider.setBounds (476, 5, 150, 20);
}

//==================================================================================================
// Edits of a mapping that vanished since the last rebuild store nothing, but still report.

void MidiMappingEditor::Row::modeChosen()
{
    // Reverses itemIdFor: id 5 gives mode 3.
    const auto mode = modeBox.getSelectedId() - 2;

    // Id 0 means that no item is selected, as when showMode could only write a name into the box.
    // There is no mode to store then.
    if (modeBox.getSelectedId() == 0)
        return;

    // Looked up with find, since operator[] would bring a deleted mapping back as a blank one.
    if (auto it = owner.mapper.mappings.find (entry.key); it != owner.mapper.mappings.end())
        it->second.mode = mode;

    owner.changed();
    entry.mode = mode;

    // What Auto stands for depends on the target, not on the mode the row was listed with.
    if (const auto* target = owner.mapper.findTarget (entry.param))
        entry.effectiveMode = MidiMapper::modeInEffect (mode, *target);

    // The new mode may need other controls, so this has to follow the update of the entry.
    updateVisibility();
}

// Serves both switches and tells them apart by address.
void MidiMappingEditor::Row::switchClicked (juce::TextButton& button)
{
    const auto on = button.getToggleState();

    if (auto it = owner.mapper.mappings.find (entry.key); it != owner.mapper.mappings.end())
    {
        auto& mapping = it->second;

        if (&button == &invButton)
        {
            mapping.inv = on;
        }
        else
        {
            // Soft takeover starts afresh: the controller must pick the value up again.
            mapping.st = on;
            mapping.takeoverEngaged = false;
            mapping.hasPreviousValue = false;
        }
    }

    (&button == &invButton ? entry.inv : entry.st) = on;
    owner.changed();
}

void MidiMappingEditor::Row::rangeMoved()
{
    // Both ends are read and stored whichever slider moved; 25 and 80 are kept as 0.25 and 0.8.
    const auto rmin = (float) (rangeMinSlider.getValue() / 100.0);
    const auto rmax = (float) (rangeMaxSlider.getValue() / 100.0);

    if (auto it = owner.mapper.mappings.find (entry.key); it != owner.mapper.mappings.end())
    {
        it->second.rmin = rmin;
        it->second.rmax = rmax;
    }

    entry.rmin = rmin;
    entry.rmax = rmax;
    owner.changed();
}

void MidiMappingEditor::Row::triggerValueMoved()
{
    const auto sval = (float) (triggerValueSlider.getValue() / 100.0);

    if (auto it = owner.mapper.mappings.find (entry.key); it != owner.mapper.mappings.end())
        it->second.sval = sval;

    entry.sval = sval;
    owner.changed();
}

void MidiMappingEditor::Row::learnPressed()
{
    // Learning is started for the target, while relearnKey remembers which existing mapping asked
    // for it. paint outlines the row holding that key.
    owner.mapper.beginMidiLearn (entry.param);
    owner.relearnKey = entry.key;

    learnButton.setButtonText ("WAIT...");
    // Both colours are set so that the waiting look is the same whether the button is drawn on or
    // off.
    learnButton.setColour (juce::TextButton::buttonColourId, learnWaitingColour);
    learnButton.setColour (juce::TextButton::buttonOnColourId, learnWaitingColour);
    learnButton.setToggleState (true, juce::dontSendNotification);
    repaint();
}

void MidiMappingEditor::Row::deletePressed()
{
    auto& mapper = owner.mapper;

    // Computer keys and MIDI controllers live in separate containers: the first are found by key
    // code, the second by mapping key.
    if (entry.isKey)
    {
        mapper.keyMappings.erase (entry.keyCode);
        // The pressed state goes with the mapping, so a key held during the delete leaves no entry
        // behind.
        mapper.keyDownStates.erase (entry.keyCode);
    }
    else
    {
        mapper.mappings.erase (entry.key);
    }

    owner.changed();
    // This runs inside a click on the row's own button, so nothing of the row is used after the
    // rebuild is requested.
    owner.scheduleRebuild();
}

//==================================================================================================
juce::String MidiMappingEditor::Row::targetText() const
{
    return entry.isRegistered ? entry.name : entry.name + "  (unknown)";
}

juce::String MidiMappingEditor::Row::sourceText() const
{
    // An unknown target has no source text, because paint lets its name run across that column.
    if (! entry.isRegistered)
        return {};

    if (entry.isKey)
        return "Key: " + juce::KeyPress (entry.keyCode).getTextDescription();

    // Notes share the cc field with controllers, shifted up by noteOffset: a cc of noteOffset + 60
    // reads "Note 60".
    const auto source = entry.isNote ? "Note " + juce::String (entry.cc - MidiMapping::noteOffset)
                                     : "CC " + juce::String (entry.cc);
    // Channels are stored from 0 and shown from 1, so a stored 0 reads "Ch 1".
    const auto channel = entry.ch == MidiMapping::anyChannel ? juce::String ("Any") : juce::String (entry.ch + 1);
    return source + "  Ch " + channel;
}

void MidiMappingEditor::Row::paint (juce::Graphics& g)
{
    // The stripe comes from the row's position, not an index, so it relies on rows standing at
    // multiples of rowHeight. The first gets panel2, the second panel.
    g.fillAll ((getY() / rowHeight) % 2 == 1 ? ThemePalette::panel : ThemePalette::panel2);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (entry.isRegistered ? ThemePalette::text : ThemePalette::red);
    // A known name ends at 178, before the source column at 182. An unknown one may run to 286,
    // the space of both columns.
    g.drawText (targetText(), 10, 0, entry.isRegistered ? 168 : 276, rowHeight, juce::Justification::centredLeft, true);

    if (entry.isRegistered)
    {
        g.setFont (juce::Font (10.0f));
        g.setColour (ThemePalette::textdim);
        g.drawText (sourceText(), 182, 0, 104, rowHeight, juce::Justification::centredLeft, true);
    }

    // relearnKey holds a MIDI mapping's key, so computer key rows are never outlined.
    if (! entry.isKey && entry.key == owner.relearnKey)
    {
        g.setColour (ThemePalette::text);
        g.drawRect (getLocalBounds(), 2);
    }
}
