/*
 * Shows the audio and MIDI set-up of a JUCE AudioDeviceManager in drop-down lists and writes each
 * choice back to it. refresh reads the manager and fills the selectors silently; a user's choice
 * then runs the selector's handler, which for audio copies the current set-up, changes its own
 * part and applies it. Several item ids are list positions moved by one or two, and the handlers
 * undo the same shift, so the code that fills a list and the code that reads it must change
 * together. The panel listens to the manager from construction to destruction.
 */
#include "app/CustomAudioSettings.h"

#include "app/DeviceErrorAlert.h"
#include "engine/DeviceSetupChange.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"

namespace
{
    const juce::String noneText ("<< none >>");
    // Labels start at 24 and so end at 156, which leaves 16 pixels before the fields at 172.
    constexpr int labelWidth = 132;
    constexpr int controlHeight = 30;
    constexpr int fieldX = 172;

    juce::Font windowFont() { return juce::Font (uiTypefaceName(), 13.5f, juce::Font::plain); }

    juce::Colour selectorBackground() { return ThemePalette::bg.darker (0.3f); }

    // At 48000 Hz a size of 512 gives 512 * 1000 / 48000, shown as 10.7 ms. The rate must not be
    // zero; refreshBufferSizes sees to that.
    juce::String bufferSizeText (int size, double rate)
    {
        return juce::String (size) + " samples  (" + juce::String ((double) size * 1000.0 / rate, 1) + " ms)";
    }

    /** Selects the item of the given text, or nothing when no item has it. */
    void selectItemWithText (juce::ComboBox& box, const juce::String& text)
    {
        // Of two items with the same text the first is taken. Without a match the box keeps the
        // selection it had, so callers clear it or set a default beforehand.
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            if (box.getItemText (i) == text)
            {
                box.setSelectedItemIndex (i, juce::dontSendNotification);
                return;
            }
        }
    }
}

//==================================================================================================
CustomAudioSettings::MidiDevices CustomAudioSettings::MidiDevices::of (juce::AudioDeviceManager& manager)
{
    // The MIDI calls are wrapped in functions so that setMidiDevices can put another source in
    // their place. Those that use the manager hold it by reference, so it must outlive the
    // returned object.
    MidiDevices d;
    d.inputs = [] { return juce::MidiInput::getAvailableDevices(); };
    d.outputs = [] { return juce::MidiOutput::getAvailableDevices(); };
    d.isInputEnabled = [&manager] (const juce::String& id) { return manager.isMidiInputDeviceEnabled (id); };
    d.setInputEnabled = [&manager] (const juce::String& id, bool on) { manager.setMidiInputDeviceEnabled (id, on); };
    d.defaultOutput = [&manager] { return manager.getDefaultMidiOutputIdentifier(); };
    d.setDefaultOutput = [&manager] (const juce::String& id) { manager.setDefaultMidiOutputDevice (id); };
    return d;
}

//==================================================================================================
CustomAudioSettings::MidiToggleRow::MidiToggleRow (const juce::String& deviceName)
    : juce::Button (deviceName)
{
    // The framework flips the state before it calls onClick, so the handler set in
    // refreshMidiInputs reads the new state and not the old one.
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void CustomAudioSettings::MidiToggleRow::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const auto w = getWidth(), h = getHeight();
    const auto h4 = juce::jmax (h - 4, 0);
    // Centres the box of 18 pixels in the row: a height of 28 gives h4 = 24 and by = 5, so the
    // middle of the box lies at 5 + 9 = 14.
    const auto by = (float) (h4 / 2 - 7);
    const auto on = getToggleState();

    const juce::Rectangle<float> box (2.0f, by, 18.0f, 18.0f);
    g.setColour (ThemePalette::bg.brighter (0.22f));
    g.fillRoundedRectangle (box, 3.0f);

    if (on)
    {
        g.setColour (ThemePalette::accent);
        g.drawRoundedRectangle (box, 3.0f, 1.7f);

        juce::Path tick;
        // The points are fractions of the box, measured from its left edge at 2 and its top at by:
        // 2 + 0.24 * 18 = 6.32. Another box size means working them all out again.
        tick.startNewSubPath (6.32f, by + 9.54f);
        tick.lineTo (9.74f, by + 12.96f);
        tick.lineTo (16.04f, by + 5.04f);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        g.setColour (ThemePalette::textdim.withAlpha (isMouseOver ? 1.0f : 0.9f));
        g.drawRoundedRectangle (box, 3.0f, 1.3f);
    }

    // isEnabled is false too when the parent is disabled.
    g.setColour (! isEnabled() ? ThemePalette::textdim
                               : ThemePalette::text.withAlpha ((juce::uint8) (isMouseOver ? 255 : 230)));
    g.setFont (windowFont());
    // The text begins 10 pixels after the box, which ends at 20, and stops 2 pixels before the row
    // does. The inner limits keep the width from going negative in a very narrow row.
    g.drawText (getButtonText(), juce::Rectangle<int> (30, 2, juce::jmax (juce::jmax (w - 4, 0) - 28, 0), h4),
                juce::Justification::centredLeft, true);
}

//==================================================================================================
CustomAudioSettings::CustomAudioSettings (juce::AudioDeviceManager& manager, std::function<void()> testSound)
    : deviceManager (manager), midi (MidiDevices::of (manager)), playTestSound (std::move (testSound))
{
    const std::pair<juce::Label*, const char*> labels[] {
        { &deviceTypeLabel, "Device type" },       { &outputDeviceLabel, "Output device" },   { &inputDeviceLabel, "Input device" },
        { &outputChannelsLabel, "Output channels" }, { &sampleRateLabel, "Sample rate" },
        { &bufferSizeLabel, "Buffer size" },       { &midiInputsLabel, "MIDI inputs" },
        { &midiOutputLabel, "MIDI output" },
    };

    for (auto& [label, text] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (windowFont());
        label->setColour (juce::Label::textColourId, ThemePalette::text);
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (*label);
    }

    // Sample rate and buffer size share one handler, which reads both selectors and applies them
    // in a single set-up.
    const std::pair<juce::ComboBox*, void (CustomAudioSettings::*)()> selectors[] {
        { &deviceTypeSelector, &CustomAudioSettings::deviceTypeChanged },
        { &outputDeviceSelector, &CustomAudioSettings::outputDeviceChanged },
        { &inputDeviceSelector, &CustomAudioSettings::inputDeviceChanged },
        { &outputChannelsSelector, &CustomAudioSettings::outputChannelsChanged },
        { &sampleRateSelector, &CustomAudioSettings::rateOrBufferSizeChanged },
        { &bufferSizeSelector, &CustomAudioSettings::rateOrBufferSizeChanged },
        { &midiOutputSelector, &CustomAudioSettings::midiOutputChanged },
    };

    for (auto& [selector, action] : selectors)
    {
        selector->setColour (juce::ComboBox::backgroundColourId, selectorBackground());
        selector->setColour (juce::ComboBox::textColourId, ThemePalette::text);
        selector->setColour (juce::ComboBox::outlineColourId, ThemePalette::border);
        selector->setColour (juce::ComboBox::arrowColourId, ThemePalette::accent);
        selector->setJustificationType (juce::Justification::centredLeft);
        // The init capture copies the member pointer, because the table it comes from is gone once
        // the constructor returns, while the handler lives on.
        selector->onChange = [this, action = action] { (this->*action)(); };
        addAndMakeVisible (*selector);
    }

    // The framework's "(no choices)" says nothing of what to do.
    outputDeviceSelector.setTextWhenNoChoicesAvailable ("No devices: start JACK or plug in an interface");

    testButton.setComponentID ("header");
    testButton.setTriggeredOnMouseDown (true);
    testButton.onClick = [this] { testButtonClicked(); };
    addAndMakeVisible (testButton);

    midiInputList.setScrollBarsShown (true, false);
    // Passing false leaves the rows' component with this object, of which it is a member; the
    // viewport must not delete it.
    midiInputList.setViewedComponent (&midiInputRows, false);
    addAndMakeVisible (midiInputList);

    // The manager is listened to before the first fill. That fill notifies nobody, so opening the
    // panel changes no setting.
    deviceManager.addChangeListener (this);
    refresh();
    // Setting the size calls resized, which places the rows that refresh has just made.
    setSize (560, 552);
}

CustomAudioSettings::~CustomAudioSettings()
{
    // The manager holds plain pointers to its listeners and may outlive this panel, so the
    // registration has to end here.
    deviceManager.removeChangeListener (this);
}

void CustomAudioSettings::setMidiDevices (MidiDevices source)
{
    // The lists are rebuilt at once, since the entries on show came from the former source.
    midi = std::move (source);
    refresh();
}

//==================================================================================================
void CustomAudioSettings::refresh()
{
    // What is shown comes from the manager and not from the user's last click, so a choice that
    // was refused gives way to the set-up really in force.
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    const auto setup = deviceManager.getAudioDeviceSetup();

    refreshDeviceTypes();
    refreshDeviceSelectors (type, setup);

    // These three are cleared before the device is looked for, so that with none open they stay
    // empty and do not show the values of the last one.
    sampleRateSelector.clear (juce::dontSendNotification);
    bufferSizeSelector.clear (juce::dontSendNotification);
    outputChannelsSelector.clear (juce::dontSendNotification);

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        refreshSampleRates (*device);
        refreshBufferSizes (*device);
        refreshOutputChannels (*device, setup);
    }

    refreshMidiInputs();
    refreshMidiOutput();
}

void CustomAudioSettings::rescanDevices()
{
    // The scan renews the name lists that refresh then reads; without it a newly started server or
    // a new interface would not appear.
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        type->scanForDevices();

    refresh();
}

void CustomAudioSettings::refreshDeviceTypes()
{
    deviceTypeSelector.clear (juce::dontSendNotification);

    const auto& types = deviceManager.getAvailableDeviceTypes();

    for (int i = 0; i < types.size(); ++i)
        deviceTypeSelector.addItem (types[i]->getTypeName(), i + 1);

    // The type is found by its name, which is also how deviceTypeChanged looks it up, so the ids
    // given above serve only the selector.
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        selectItemWithText (deviceTypeSelector, type->getTypeName());
}

void CustomAudioSettings::refreshDeviceSelectors (juce::AudioIODeviceType* type,
                                                  const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    outputDeviceSelector.clear (juce::dontSendNotification);
    inputDeviceSelector.clear (juce::dontSendNotification);
    inputDeviceSelector.addItem (noneText, noInputId);

    if (type != nullptr)
    {
        outputDeviceSelector.addItemList (type->getDeviceNames (false), 1);

        const auto inputs = type->getDeviceNames (true);
        // An input keeps its position plus two as its id. Empty names are skipped because a
        // ComboBox does not accept items without text; the gap in the ids does no harm, since
        // inputDeviceChanged goes by the text.
        for (int i = 0; i < inputs.size(); ++i)
            if (inputs[i].isNotEmpty())
                inputDeviceSelector.addItem (inputs[i], i + 2);
    }

    selectItemWithText (outputDeviceSelector, setup.outputDeviceName);

    // The entry for no input is selected first and replaced only when the set-up's input is in the
    // list, so a device that has gone shows as none.
    inputDeviceSelector.setSelectedId (noInputId, juce::dontSendNotification);
    if (setup.inputDeviceName.isNotEmpty())
        selectItemWithText (inputDeviceSelector, setup.inputDeviceName);
}

void CustomAudioSettings::refreshSampleRates (juce::AudioIODevice& device)
{
    const auto rates = device.getAvailableSampleRates();
    const auto current = device.getCurrentSampleRate();

    for (int i = 0; i < rates.size(); ++i)
    {
        sampleRateSelector.addItem (juce::String (juce::roundToInt (rates[i])) + " Hz", i + 1);
        // Rates are floating-point numbers, so a difference below 1 Hz counts as equal: a device
        // running at 44099.9 still selects 44100. The id is the index plus one, which
        // rateOrBufferSizeChanged takes off again.
        if (std::abs (rates[i] - current) < 1.0)
            sampleRateSelector.setSelectedId (i + 1, juce::dontSendNotification);
    }
}

void CustomAudioSettings::refreshBufferSizes (juce::AudioIODevice& device)
{
    const auto sizes = device.getAvailableBufferSizes();
    const auto current = device.getCurrentBufferSizeSamples();
    // The rate becomes a divisor in bufferSizeText, so a device that reports none is described as
    // if it ran at 48000 Hz.
    const auto rate = device.getCurrentSampleRate() > 0.0 ? device.getCurrentSampleRate() : 48000.0;

    // The usual sizes, when the device offers any of them, keep the list short.
    const auto usual = [] (int size) { return size == 256 || size == 512 || size == 1024; };
    const auto anyUsual = std::any_of (sizes.begin(), sizes.end(), usual);

    for (int i = 0; i < sizes.size(); ++i)
    {
        // Skipping a size leaves a gap in the ids, which go on naming places in the device's full
        // list: with 128, 256 and 512 the first item shown has id 2. A skipped size that is in use
        // leaves nothing selected.
        if (anyUsual && ! usual (sizes[i]))
            continue;

        bufferSizeSelector.addItem (bufferSizeText (sizes[i], rate), i + 1);
        if (sizes[i] == current)
            bufferSizeSelector.setSelectedId (i + 1, juce::dontSendNotification);
    }
}

void CustomAudioSettings::refreshOutputChannels (juce::AudioIODevice& device,
                                                 const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    const auto names = device.getOutputChannelNames();
    outputChannelCount = names.size();

    // Channels are offered two by two, and a last one without a partner is left out: five names
    // give two pairs. Pair ids run from 1, so channels at index 2 and 3 make pair 2.
    for (int first = 0; first + 1 < names.size(); first += 2)
        outputChannelsSelector.addItem (names[first] + " + " + names[first + 1], first / 2 + 1);

    const auto lowest = setup.outputChannels.findNextSetBit (0);
    // The lowest active channel decides the pair: index 3 gives 3 / 2 + 1 = 2. With no active
    // channel the first pair is taken.
    outputChannelsSelector.setSelectedId (lowest < 0 ? 1 : lowest / 2 + 1, juce::dontSendNotification);

    // A pair that the device does not have leaves the selector with id 0, and the first pair is
    // then shown instead.
    if (outputChannelsSelector.getSelectedId() == 0 && outputChannelsSelector.getNumItems() > 0)
        outputChannelsSelector.setSelectedItemIndex (0, juce::dontSendNotification);
}

void CustomAudioSettings::refreshMidiInputs()
{
    // The rows leave their parent before midiRows drops them, and both must be emptied, or old
    // rows would remain beside the new.
    midiInputRows.removeAllChildren();
    midiRows.clear();

    for (auto& info : midi.inputs())
    {
        auto* row = midiRows.add (new MidiToggleRow (info.name));
        row->setToggleState (midi.isInputEnabled (info.identifier), juce::dontSendNotification);
        // The identifier is copied because info ends with the loop. The row can be captured as a
        // plain pointer, as the handler belongs to the row itself.
        row->onClick = [this, row, identifier = info.identifier] { midi.setInputEnabled (identifier, row->getToggleState()); };
        midiInputRows.addAndMakeVisible (row);
    }

    if (midiRows.isEmpty())
    {
        // With no inputs a single row carries the message. It is disabled, so it cannot be
        // switched and paintButton draws its text dimmed.
        auto* row = midiRows.add (new MidiToggleRow ("(no MIDI inputs found)"));
        row->setEnabled (false);
        midiInputRows.addAndMakeVisible (row);
    }

    layoutMidiRows();
}

void CustomAudioSettings::refreshMidiOutput()
{
    midiOutputSelector.clear (juce::dontSendNotification);
    midiOutputSelector.addItem (noneText, noMidiOutputId);
    midiOutputIds.clear();
    // An empty identifier comes first to stand for no output, so output i sits at index i + 1 and
    // has selector id i + 2. midiOutputChanged relies on that difference of one.
    midiOutputIds.add ({});

    const auto current = midi.defaultOutput();
    auto selected = noMidiOutputId;
    const auto outputs = midi.outputs();

    for (int i = 0; i < outputs.size(); ++i)
    {
        // Stored even for an output without a name, which gets no item; otherwise the identifiers
        // of all later outputs would shift by one place.
        midiOutputIds.add (outputs[i].identifier);

        if (outputs[i].name.isNotEmpty())
            midiOutputSelector.addItem (outputs[i].name, i + 2);

        if (current.isNotEmpty() && outputs[i].identifier == current)
            selected = i + 2;
    }

    midiOutputSelector.setSelectedId (selected, juce::dontSendNotification);
}

//==================================================================================================
void CustomAudioSettings::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::bg);

    // The background and frame of the MIDI list are painted here, behind the viewport, and follow
    // its bounds.
    const auto list = midiInputList.getBounds().toFloat();
    g.setColour (selectorBackground());
    g.fillRoundedRectangle (list, 4.0f);
    g.setColour (ThemePalette::border);
    g.drawRoundedRectangle (list, 4.0f, 1.0f);

    if (dividerY >= 1)
    {
        g.setColour (ThemePalette::border.withAlpha ((juce::uint8) 0xcc));
        g.fillRect (24, dividerY, getWidth() - 48, 1);
    }
}

void CustomAudioSettings::resized()
{
    const auto w = getWidth();
    const auto row = [] (juce::Label& label, juce::Component& field, int y, int fieldWidth)
    {
        label.setBounds (24, y, labelWidth, controlHeight);
        field.setBounds (fieldX, y, fieldWidth, controlHeight);
    };

    // A field of width w - 196 ends at 172 + w - 196 = w - 24, the same margin as on the left. The
    // output device field is narrower and ends at w - 102, 8 pixels before the test button.
    row (deviceTypeLabel, deviceTypeSelector, 24, 160);
    row (outputDeviceLabel, outputDeviceSelector, 68, w - 274);
    testButton.setBounds (w - 94, 68, 70, controlHeight);
    row (outputChannelsLabel, outputChannelsSelector, 112, w - 196);
    row (sampleRateLabel, sampleRateSelector, 156, 160);
    row (bufferSizeLabel, bufferSizeSelector, 200, 160);
    row (inputDeviceLabel, inputDeviceSelector, 244, w - 196);
    dividerY = 292;
    midiInputsLabel.setBounds (24, 306, labelWidth, controlHeight);
    midiInputList.setBounds (fieldX, 306, w - 196, 116);
    row (midiOutputLabel, midiOutputSelector, 436, w - 196);

    layoutMidiRows();
}

void CustomAudioSettings::layoutMidiRows()
{
    // The floor of 40 keeps the rows' width positive while the viewport has no size yet: 40 - 12
    // leaves 28.
    const auto visibleWidth = juce::jmax (midiInputList.getMaximumVisibleWidth(), 40);

    for (int i = 0; i < midiRows.size(); ++i)
        midiRows[i]->setBounds (8, rowHeight * i, visibleWidth - 12, rowHeight);

    // The rows' component is at least as tall as the viewport and grows beyond it only when the
    // rows need more room, which is when there is something to scroll.
    midiInputRows.setSize (visibleWidth, juce::jmax (midiInputList.getHeight(), rowHeight * midiRows.size()));
}

//==================================================================================================
void CustomAudioSettings::deviceTypeChanged()
{
    const auto chosen = deviceTypeSelector.getText();

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != chosen)
            continue;

        // A server started since the type was last asked must be found now.
        type->scanForDevices();
        deviceManager.setCurrentAudioDeviceType (chosen, true);

        // The alert is for a type that lists devices of which none would open, and it names the
        // default one. A type without devices raises no alert, because the empty output selector
        // already tells the user what to do.
        if (deviceManager.getCurrentAudioDevice() == nullptr && ! type->getDeviceNames (false).isEmpty())
            DeviceErrorAlert::show (type->getDeviceNames (false)[type->getDefaultDeviceIndex (false)]);
    }

    refresh();
}

void CustomAudioSettings::outputDeviceChanged()
{
    // The set-up is a copy, so nothing changes in the manager until applyDeviceChoice hands it
    // over.
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = outputDeviceSelector.getText();
    applyDeviceChoice (setup, setup.outputDeviceName);
}

void CustomAudioSettings::inputDeviceChanged()
{
    // The output name stays the set-up's own: the output selector may show nothing (a device it
    // does not list, or none open), and taking its empty text would close the main output.
    auto setup = deviceManager.getAudioDeviceSetup();
    // No input is stored as an empty name, which the manager takes to mean none; the entry's
    // display text must not reach it as a device name.
    setup.inputDeviceName = inputDeviceSelector.getSelectedId() == noInputId ? juce::String() : inputDeviceSelector.getText();
    applyDeviceChoice (setup, setup.inputDeviceName);
}

void CustomAudioSettings::applyDeviceChoice (juce::AudioDeviceManager::AudioDeviceSetup setup, const juce::String& chosenName)
{
    // Channels picked on the former device may not exist on the new one, so both directions go
    // back to the default channels.
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;

    const auto error = DeviceSetupChange::apply (deviceManager, setup, true);

    if (error.isNotEmpty())
        DeviceErrorAlert::show (chosenName);

    // Runs after success and failure alike: a new device brings its own rates, sizes and channels,
    // and a refused one must not stay selected.
    refresh();
}

void CustomAudioSettings::rateOrBufferSizeChanged()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    const auto rates = device->getAvailableSampleRates();
    const auto sizes = device->getAvailableBufferSizes();

    // An empty selection has id 0, which becomes -1 and fails the check, so the set-up keeps its
    // present value. A buffer size missing from the shortened list thus survives a change of
    // sample rate.
    if (juce::isPositiveAndBelow (sampleRateSelector.getSelectedId() - 1, rates.size()))
        setup.sampleRate = rates[sampleRateSelector.getSelectedId() - 1];

    if (juce::isPositiveAndBelow (bufferSizeSelector.getSelectedId() - 1, sizes.size()))
        setup.bufferSize = sizes[bufferSizeSelector.getSelectedId() - 1];

    DeviceSetupChange::apply (deviceManager, setup, true);
}

void CustomAudioSettings::outputChannelsChanged()
{
    const auto pair = outputChannelsSelector.getSelectedId();
    if (pair < 1)
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    // While the default flag is on, the manager picks the channels itself and the bits set below
    // would be ignored.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    // Channel bits count from 0: pair 1 sets bits 0 and 1, pair 2 sets bits 2 and 3.
    setup.outputChannels.setBit (2 * pair - 2);

    // The second bit is set only if the device has that channel; a stored count below 2 is treated
    // as 2, so the first pair always gets both.
    if (2 * pair - 1 < juce::jmax (outputChannelCount, 2))
        setup.outputChannels.setBit (2 * pair - 1);

    DeviceSetupChange::apply (deviceManager, setup, true);
}

void CustomAudioSettings::midiOutputChanged()
{
    // Takes off the one that refreshMidiOutput added. With nothing selected the index is -1, and
    // the empty identifier then passed on means no output.
    const auto index = midiOutputSelector.getSelectedId() - 1;
    midi.setDefaultOutput (juce::isPositiveAndBelow (index, midiOutputIds.size()) ? midiOutputIds[index] : juce::String());
}

void CustomAudioSettings::testButtonClicked()
{
    // The callback is optional, and calling an empty std::function would throw.
    if (playTestSound != nullptr)
        playTestSound();
}
