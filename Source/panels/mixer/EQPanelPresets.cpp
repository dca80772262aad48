/*
 * Carries whole equaliser settings into and out of the panel's controls: from the factory tables,
 * from preset files and back to a flat start. A menu pick arrives as a number, which
 * handlePresetMenu decodes by range into a factory row, a file, a reset or a delete question.
 * Loading sets the controls and lets their change handlers run, while saving reads the controls
 * back. graphicMode decides what a save, step or reset works on; a factory row or a file brings
 * its own mode and switches the panel through showMode.
 */
#include "panels/mixer/EQPanel.h"
#include "panels/echo_reverb/PresetFileValues.h"
#include "panels/echo_reverb/PresetMenu.h"
#include "panels/mixer/EQPresetFile.h"
#include "persistence/PresetListing.h"
#include "platform/AppFolders.h"

namespace
{
    // Results are told apart by range, so the ranges must not meet. JUCE returns 0 for a dismissed
    // menu, which is why the ids start at 1. Graphic rows take 800 to 815 and parametric rows 850
    // to 863; the delete ids from 600 have room for 200 files before they would reach 800.
    enum MenuItem
    {
        saveItem = 1,
        loadItem = 2,
        initItem = 3,
        firstSavedItem = 100,
        firstDeleteItem = 600,
        firstGraphicItem = 800,
        firstParametricItem = 850
    };

    const juce::String presetExtension ("eqpreset");

    /** A chooser in the presets folder, which is made first so that a save can go straight there. */
    std::unique_ptr<juce::FileChooser> makeChooser (const juce::String& title)
    {
        AppFolders::presets().createDirectory();
        return PresetFileValues::makeChooser (title, presetExtension);
    }

    /** Sets a control and runs its change handler even when the value is already there, so the
        processor always ends up with what the control shows. */
    void setAndNotify (juce::Slider& control, double value)
    {
        // Set silently, then run the handler once by hand: a notifying setValue would skip it for
        // an unchanged value, and on a change it would run twice.
        control.setValue (value, juce::dontSendNotification);

        if (control.onValueChange)
            control.onValueChange();
    }
}

void EQPanel::updatePresetCaption()
{
    presetButton.setButtonText (currentPresetName.isEmpty() ? juce::String ("PRESET")
                                                            : PresetFileValues::caption (currentPresetName));
}

//==================================================================================================
void EQPanel::applyFactoryPreset (bool graphic, int index)
{
    if (graphic)
    {
        // The two tables differ in length, so 14 is a graphic row but no parametric one. The test
        // comes before showMode, so a bad index leaves the panel as it was.
        if (index < 0 || index >= EQPresets::numGraphicRows)
            return;

        const auto& row = EQPresets::graphicRows[(size_t) index];
        showMode (true);

        for (int i = 0; i < EQPresets::numGraphicBands; ++i)
            setAndNotify (graphicFaders[(size_t) i], row.gainDb[(size_t) i]);

        currentPresetName = row.name;
    }
    else
    {
        if (index < 0 || index >= EQPresets::numParametricRows)
            return;

        const auto& row = EQPresets::parametricRows[(size_t) index];
        showMode (false);

        for (int b = 0; b < EQPresets::numBands; ++b)
        {
            auto& band = bands[(size_t) b];
            const auto& setting = row.bands[(size_t) b];

            // A factory row has no on/off field, so applying one turns all its bands on.
            if (! band.enable.getToggleState())
                band.enable.setToggleState (true, juce::sendNotificationSync);

            setAndNotify (band.freq, setting.freqHz);
            setAndNotify (band.q, setting.q);
            setAndNotify (band.gain, setting.gainDb);
        }

        currentPresetName = row.name;
    }

    currentPresetIndex = index;
    resized();
    repaint();
    updatePresetCaption();
}

void EQPanel::stepPreset (int direction)
{
    const auto count = graphicMode ? EQPresets::numGraphicRows : EQPresets::numParametricRows;
    // A negative index counts as row 0, so stepping back from it gives the last row and stepping
    // forward gives row 1. With 16 rows, 15 + 1 wraps to 0, and back from 0 is (0 - 1 + 16) % 16 =
    // 15; adding count keeps the remainder from going negative.
    const auto index = direction < 0 ? (juce::jmax (currentPresetIndex, 0) - 1 + count) % count
                                     : (currentPresetIndex < 0 ? 1 : currentPresetIndex + 1) % count;
    applyFactoryPreset (graphicMode, index);
}

void EQPanel::resetToInit()
{
    currentPresetName = {};
    updatePresetCaption();

    if (graphicMode)
    {
        for (int i = 0; i < EQPresets::numGraphicBands; ++i)
        {
            // The fader is set silently and its handler does not run, so the processor and the
            // value label are written by hand.
            processor.setGraphicGain (i, 0.0f);
            graphicFaders[(size_t) i].setValue (0.0, juce::dontSendNotification);
            graphicValues[(size_t) i]->setText ("0.0", juce::dontSendNotification);
        }
    }
    else
    {
        for (int b = 0; b < EQPresets::numBands; ++b)
        {
            auto& band = bands[(size_t) b];
            const auto defaultHz = EQPresets::bandRanges[(size_t) b].defaultHz;

            processor.setBandGain (b, 0.0f);
            band.gain.setValue (0.0, juce::dontSendNotification);
            band.gainValue->setText ("+0.0 dB", juce::dontSendNotification);

            processor.setBandFrequency (b, defaultHz);
            setAndNotify (band.freq, defaultHz);

            processor.setBandQ (b, EQPresets::defaultQ);
            setAndNotify (band.q, EQPresets::defaultQ);
        }

        // The button is set without notification, so the switch itself is made by the call after
        // it.
        eqButton.setToggleState (true, juce::dontSendNotification);
        setEqEnabled (true);
    }

    repaint();
}

//==================================================================================================
void EQPanel::showPresetMenu()
{
    auto files = listPresetFiles (presetExtension);

    // The cap keeps the saved ids, which count up from 100, out of the delete ids at 600.
    if (files.size() > maxListedPresetFiles)
        files.removeRange (maxListedPresetFiles, files.size() - maxListedPresetFiles);

    // The list is captured by value, so a result still points to the path the menu showed even if
    // the folder has changed since.
    PresetMenu::show (buildPresetMenu (files), *this, presetButton,
                      [files] (EQPanel& panel, int result) { panel.handlePresetMenu (result, files); });
}

juce::PopupMenu EQPanel::buildPresetMenu (const juce::StringArray& savedFiles) const
{
    const PresetMenu::Ids ids { saveItem, loadItem, initItem, firstSavedItem, firstDeleteItem };
    auto menu = PresetMenu::begin (ids);

    juce::PopupMenu parametric, graphic;

    for (int i = 0; i < EQPresets::numParametricRows; ++i)
        parametric.addItem (firstParametricItem + i, EQPresets::parametricRows[(size_t) i].name);

    for (int i = 0; i < EQPresets::numGraphicRows; ++i)
        graphic.addItem (firstGraphicItem + i, EQPresets::graphicRows[(size_t) i].name);

    menu.addSubMenu ("Factory: Parametric", parametric);
    menu.addSubMenu ("Factory: Graphic", graphic);

    juce::StringArray names;

    for (int k = 0; k < juce::jmin (savedFiles.size(), maxListedPresetFiles); ++k)
        names.add (PresetFileValues::displayName (juce::File (savedFiles[k])));

    PresetMenu::addSavedPresets (menu, names, ids);
    return menu;
}

void EQPanel::handlePresetMenu (int result, const juce::StringArray& savedFiles)
{
    // The same cap as in buildPresetMenu, so each id leads back to its own file: 102 loads
    // savedFiles[2] and 602 asks to delete it. A dismissed menu's 0 matches no branch.
    const auto listed = juce::jmin (savedFiles.size(), maxListedPresetFiles);

    if (result == saveItem)               showSaveDialog();
    else if (result == loadItem)          showLoadDialog();
    else if (result == initItem)          resetToInit();
    else if (result >= firstGraphicItem && result < firstGraphicItem + EQPresets::numGraphicRows)
        applyFactoryPreset (true, result - firstGraphicItem);
    else if (result >= firstParametricItem && result < firstParametricItem + EQPresets::numParametricRows)
        applyFactoryPreset (false, result - firstParametricItem);
    else if (result >= firstSavedItem && result < firstSavedItem + listed)
        readPresetFile (juce::File (savedFiles[result - firstSavedItem]));
    else if (result >= firstDeleteItem && result < firstDeleteItem + listed)
        askToDeletePreset (juce::File (savedFiles[result - firstDeleteItem]));
}

//==================================================================================================
void EQPanel::showSaveDialog()
{
    // Held in a member because JUCE needs the FileChooser alive until its asynchronous dialog has
    // closed.
    chooser = makeChooser ("Save EQ Preset");
    PresetMenu::launch (*chooser, true, *this, [] (EQPanel& panel, const juce::File& file) { panel.writePresetFile (file); });
}

void EQPanel::showLoadDialog()
{
    chooser = makeChooser ("Load EQ Preset");
    PresetMenu::launch (*chooser, false, *this, [] (EQPanel& panel, const juce::File& file) { panel.readPresetFile (file); });
}

bool EQPanel::writePresetFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return false;

    EQPresetFile preset;
    // The flag picks what reaches the file: both sets of values are gathered below, but toXml
    // writes just the one that belongs to the mode.
    preset.graphic = graphicMode;

    for (int i = 0; i < EQPresets::numGraphicBands; ++i)
        preset.graphicGainDb[(size_t) i] = (float) graphicFaders[(size_t) i].getValue();

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        preset.bands[(size_t) b] = { (float) band.gain.getValue(), (float) band.freq.getValue(),
                                     (float) band.q.getValue(), band.enable.getToggleState() };
    }

    // Replaces an extension typed by the user, so "Warm.txt" and "Warm" both end up as
    // "Warm.eqpreset".
    const auto target = chosen.withFileExtension (presetExtension);

    if (preset.write (target))
        return true;

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Save EQ Preset")
                                      .withMessage ("Could not write the preset to:\n" + target.getFullPathName())
                                      .withButton ("OK"),
                                  nullptr);
    return false;
}

void EQPanel::readPresetFile (const juce::File& file)
{
    if (file == juce::File())
        return;

    const auto preset = EQPresetFile::read (file);

    // A file that cannot be read or parsed changes nothing, and the old preset name stays on the
    // button.
    if (! preset)
        return;

    applyPresetFile (*preset);
    resized();
    repaint();

    currentPresetName = PresetFileValues::displayName (file);
    updatePresetCaption();
}

void EQPanel::applyPresetFile (const EQPresetFile& preset)
{
    showMode (preset.graphic);

    if (preset.graphic)
    {
        for (int i = 0; i < EQPresets::numGraphicBands; ++i)
            setAndNotify (graphicFaders[(size_t) i], preset.graphicGainDb[(size_t) i]);

        return;
    }

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const auto& setting = preset.bands[(size_t) b];

        setAndNotify (band.gain, setting.gainDb);
        // A file without a usable frequency leaves the band at the one it has now.
        setAndNotify (band.freq, setting.freqHz.value_or ((float) band.freq.getValue()));
        // Q is set silently, so the processor gets it from setBandQ below. The enabled flag is
        // also sent directly, because setToggleState notifies nobody when the state is unchanged.
        band.q.setValue (setting.q, juce::dontSendNotification);
        band.enable.setToggleState (setting.enabled, juce::sendNotificationSync);

        processor.setBandQ (b, setting.q);
        processor.setBandEnabled (b, setting.enabled);
    }
}

//==================================================================================================
void EQPanel::askToDeletePreset (const juce::File& file)
{
    PresetMenu::confirmDelete (*this, file, [] (EQPanel& panel, int answer, const juce::File& doomed)
                               {
                                   panel.handleDeleteConfirmation (answer, doomed);
                               });
}

void EQPanel::handleDeleteConfirmation (int result, const juce::File& file)
{
    PresetMenu::deleteConfirmed (result, file, reportProblem);
}
