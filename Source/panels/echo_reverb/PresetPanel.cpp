/*
 * Runs the preset row and preset menu shared by the effect panels, leaving the effect itself to
 * the derived class's virtual functions. Buttons, arrows and menu results lead to the same few
 * functions, so a menu row and its button act alike. A dialog hands its file to writePresetFile or
 * readPresetFile; a full load and a quick load meet in loadPresetFile, which picks the hook that
 * applies the values. buildPresetMenu gives out item ids that handlePresetMenu turns back into
 * rows, so the two must use the same ranges and limits. A derived panel calls buildPresetControls
 * once before the row is used.
 */
#include "panels/echo_reverb/PresetPanel.h"

#include "lookandfeel/ThemePalette.h"
#include "panels/echo_reverb/PresetFileValues.h"

PresetPanel::PresetPanel (Format presetFormat)
    : reportProblem (PresetFileValues::showProblem), format (std::move (presetFormat))
{
}

PresetPanel::~PresetPanel() = default;

// Kept out of the constructor so that the derived panel can call it from its own. The callbacks
// hold a bare `this`, which works because the buttons are members of the panel, and they reach the
// derived class's virtual functions only when clicked.
void PresetPanel::buildPresetControls (const juce::String& displayTooltip)
{
    presetButton.setComponentID ("preset_screen");
    presetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff020604));
    presetButton.setColour (juce::TextButton::textColourOffId, ThemePalette::green);
    presetButton.setColour (juce::TextButton::textColourOnId, ThemePalette::green);
    presetButton.setTooltip (displayTooltip);
    presetButton.setTriggeredOnMouseDown (true);
    presetButton.onClick = [this] { showPresetMenu(); };

    for (auto* arrow : { &previousArrow, &nextArrow })
    {
        arrow->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0f0b05));
        arrow->setColour (juce::TextButton::textColourOffId, ThemePalette::text);
    }

    previousArrow.setTooltip ("Previous preset");
    nextArrow.setTooltip ("Next preset");
    previousArrow.onClick = [this] { stepFactoryPreset (-1); };
    nextArrow.onClick = [this] { stepFactoryPreset (+1); };

    const auto effect = format.effectName.toLowerCase();
    saveButton.setTooltip ("Save the current " + effect + " settings as a preset file.");
    loadButton.setTooltip ("Load a " + effect + " preset from a file.");
    initButton.setTooltip ("Reset the " + effect + " to its default (init) settings.");
    saveButton.onClick = [this] { showSaveDialog(); };
    loadButton.onClick = [this] { showLoadDialog(); };
    initButton.onClick = [this] { resetToInit(); };
}

void PresetPanel::layOutPresetRow (int x, int rowHeight)
{
    // Two 18 px arrows and their gaps stay clear of the expand toggle's 30 px at the right edge.
    const auto right = getWidth() - 30;
    // The 36 px are the two arrows. With x = 96 and a panel 240 px wide, right is 210 and the
    // display gets 210 - 96 - 6 - 36 = 72 px, so the second arrow ends exactly at 210. On narrower
    // panels the display shrinks to 0 first, then the arrows.
    const auto presetWidth = juce::jlimit (0, 120, right - x - 6 - 36);
    presetButton.setBounds (x, 7, presetWidth, rowHeight);

    const auto arrowX = x + presetWidth + 6;
    previousArrow.setBounds (arrowX, 7, juce::jlimit (0, 18, right - arrowX), rowHeight);
    nextArrow.setBounds (arrowX + 18, 7, juce::jlimit (0, 18, right - arrowX - 18), rowHeight);
}

void PresetPanel::showPresetName (const juce::String& name)
{
    // The whole name is kept here, since the button may show a shortened caption.
    currentPresetName = name;
    presetButton.setButtonText (name.isEmpty() ? juce::String ("PRESET") : PresetFileValues::caption (name));
}

void PresetPanel::stepFactoryPreset (int direction)
{
    // Adding count keeps the left side of % from going negative: with 10 rows, stepping -1 from
    // row 0 gives (-1 + 0 + 10) % 10 = 9. The index itself is not changed here.
    const auto count = format.factoryNames.size();
    chooseFactoryPreset ((direction + juce::jmax (currentPresetIndex, 0) + count) % count);
}

//==================================================================================================
juce::PopupMenu PresetPanel::buildPresetMenu (const juce::Array<juce::File>& savedFiles) const
{
    auto menu = PresetMenu::begin (format.ids);

    juce::PopupMenu factory;
    // A row's id is firstFactoryId plus its index, which handlePresetMenu undoes to find the row.
    for (int i = 0; i < format.factoryNames.size(); ++i)
        factory.addItem (format.firstFactoryId + i, format.factoryNames[i], true,
                         format.tickCurrentFactoryRow && i == currentPresetIndex);
    menu.addSubMenu ("Factory Presets", factory);

    PresetMenu::addSavedPresets (menu, PresetMenu::namesOf (savedFiles, format.maxListedFiles), format.ids);
    return menu;
}

void PresetPanel::showPresetMenu()
{
    // The callback takes its own copy of this list, so a result picks the file that stood in that
    // row even if the folder changes while the menu is open.
    const auto files = PresetFileValues::listFiles (format.extension, format.maxListedFiles);
    PresetMenu::show (buildPresetMenu (files), *this, presetButton,
                      [files] (PresetPanel& panel, int result) { panel.handlePresetMenu (result, files); });
}

void PresetPanel::handlePresetMenu (int result, const juce::Array<juce::File>& savedFiles)
{
    const auto& ids = format.ids;

    if (result == ids.save)     { showSaveDialog(); return; }
    if (result == ids.load)     { showLoadDialog(); return; }
    if (result == ids.init)     { resetToInit(); return; }

    if (const auto factory = PresetMenu::indexIn (result, format.firstFactoryId, format.factoryNames.size()); factory >= 0)
    {
        chooseFactoryPreset (factory);
        return;
    }

    // The same limit as in buildPresetMenu, so an index always falls on a file that had a row. A
    // result outside both ranges does nothing.
    const auto listed = juce::jmin (savedFiles.size(), format.maxListedFiles);

    if (const auto saved = PresetMenu::indexIn (result, ids.firstSaved, listed); saved >= 0)
        quickLoadPresetFile (savedFiles[saved]);
    else if (const auto doomed = PresetMenu::indexIn (result, ids.firstDelete, listed); doomed >= 0)
        confirmDeletePreset (savedFiles[doomed]);
}

void PresetPanel::confirmDeletePreset (const juce::File& file)
{
    // The lambda captures nothing: the panel and the file come back to it as arguments.
    PresetMenu::confirmDelete (*this, file, [] (PresetPanel& panel, int answer, const juce::File& doomed)
                               {
                                   panel.deletePresetAfterConfirmation (answer, doomed);
                               });
}

void PresetPanel::deletePresetAfterConfirmation (int alertResult, const juce::File& file)
{
    PresetMenu::deleteConfirmed (alertResult, file, reportProblem);
}

//==================================================================================================
std::unique_ptr<juce::FileChooser> PresetPanel::makePresetChooser (const juce::String& title) const
{
    return PresetFileValues::makeChooser (title, format.extension);
}

void PresetPanel::showSaveDialog()
{
    // Held in a member because an asynchronous dialog needs its FileChooser alive after this
    // function returns. Opening another dialog replaces, and so destroys, the previous chooser.
    chooser = makePresetChooser ("Save " + format.effectName + " Preset");
    PresetMenu::launch (*chooser, true, *this, [] (PresetPanel& panel, const juce::File& file) { panel.writePresetFile (file); });
}

void PresetPanel::showLoadDialog()
{
    chooser = makePresetChooser ("Load " + format.effectName + " Preset");
    PresetMenu::launch (*chooser, false, *this, [] (PresetPanel& panel, const juce::File& file) { panel.readPresetFile (file); });
}

bool PresetPanel::writePresetFile (const juce::File& chosen)
{
    // A default File stands for a dialog closed without a choice, which is not reported as a
    // problem.
    if (chosen == juce::File())
        return false;

    juce::XmlElement xml (format.rootTag);
    writePresetValues (xml);
    return PresetFileValues::writeOrReport (chosen.withFileExtension (format.extension), xml, reportProblem);
}

bool PresetPanel::readPresetFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    return loadPresetFile (file, true);
}

bool PresetPanel::quickLoadPresetFile (const juce::File& file)
{
    return loadPresetFile (file, false);
}

bool PresetPanel::loadPresetFile (const juce::File& file, bool everyValue)
{
    const auto xml = PresetFileValues::readRootOrReport (file, format.rootTag, reportProblem);

    if (xml == nullptr)
        return false;

    if (everyValue)
        applyPresetFile (*xml);
    else
        applyQuickPreset (*xml);

    // Reached only once the values have been applied, so a file that cannot be read leaves the
    // display as it was.
    showPresetName (PresetFileValues::displayName (file));
    return true;
}
