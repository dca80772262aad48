#include "panels/mixer/EQPanel.h"
#include "panels/echo_reverb/PresetMenu.h"
#include "panels/mixer/EQPresetFile.h"
#include "persistence/PresetListing.h"
#include "platform/AppFolders.h"

namespace
{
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

    juce::File presetsFolder()
    {
        auto folder = AppFolders::presets();
        folder.createDirectory();
        return folder;
    }

    /** Sets a control and runs its change handler even when the value is already there, so the
        processor always ends up with what the control shows. */
    void setAndNotify (juce::Slider& control, double value)
    {
        control.setValue (value, juce::dontSendNotification);

        if (control.onValueChange)
            control.onValueChange();
    }

    juce::String presetName (const juce::String& path)
    {
        return juce::File (path).getFileNameWithoutExtension();
    }
}

juce::String EQPanel::presetCaption (const juce::String& name)
{
    if (name.length() <= 16)
        return name;

    return name.substring (0, 14) + "..";
}

void EQPanel::updatePresetCaption()
{
    presetButton.setButtonText (currentPresetName.isEmpty() ? juce::String ("PRESET") : presetCaption (currentPresetName));
}

//==================================================================================================
void EQPanel::applyFactoryPreset (bool graphic, int index)
{
    if (graphic)
    {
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

        eqButton.setToggleState (true, juce::dontSendNotification);
        setEqEnabled (true);
    }

    repaint();
}

//==================================================================================================
void EQPanel::showPresetMenu()
{
    auto files = listPresetFiles ("eqpreset");

    if (files.size() > maxListedPresetFiles)
        files.removeRange (maxListedPresetFiles, files.size() - maxListedPresetFiles);

    juce::Component::SafePointer<EQPanel> safe (this);
    buildPresetMenu (files).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetButton),
                                           [safe, files] (int result)
                                           {
                                               if (safe != nullptr)
                                                   safe->handlePresetMenu (result, files);
                                           });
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
        names.add (presetName (savedFiles[k]));

    PresetMenu::addSavedPresets (menu, names, ids);
    return menu;
}

void EQPanel::handlePresetMenu (int result, const juce::StringArray& savedFiles)
{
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
    chooser = std::make_unique<juce::FileChooser> ("Save EQ Preset", presetsFolder(), "*.eqpreset");
    juce::Component::SafePointer<EQPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->writePresetFile (fc);
                          });
}

void EQPanel::showLoadDialog()
{
    chooser = std::make_unique<juce::FileChooser> ("Load EQ Preset", presetsFolder(), "*.eqpreset");
    juce::Component::SafePointer<EQPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->readPresetFile (fc);
                          });
}

void EQPanel::writePresetFile (const juce::FileChooser& fc)
{
    writePresetFile (fc.getResult());
}

void EQPanel::readPresetFile (const juce::FileChooser& fc)
{
    readPresetFile (fc.getResult());
}

bool EQPanel::writePresetFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return false;

    EQPresetFile preset;
    preset.graphic = graphicMode;

    for (int i = 0; i < EQPresets::numGraphicBands; ++i)
        preset.graphicGainDb[(size_t) i] = (float) graphicFaders[(size_t) i].getValue();

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        preset.bands[(size_t) b] = { (float) band.gain.getValue(), (float) band.freq.getValue(),
                                     (float) band.q.getValue(), band.enable.getToggleState() };
    }

    const auto target = chosen.withFileExtension ("eqpreset");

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

    if (! preset)
        return;

    applyPresetFile (*preset);
    resized();
    repaint();

    currentPresetName = file.getFileNameWithoutExtension();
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
        setAndNotify (band.freq, setting.freqHz.value_or ((float) band.freq.getValue()));
        band.q.setValue (setting.q, juce::dontSendNotification);
        band.enable.setToggleState (setting.enabled, juce::sendNotificationSync);

        processor.setBandQ (b, setting.q);
        processor.setBandEnabled (b, setting.enabled);
    }
}

//==================================================================================================
void EQPanel::askToDeletePreset (const juce::File& file)
{
    juce::Component::SafePointer<EQPanel> safe (this);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Delete Preset")
                                      .withMessage ("Delete \"" + file.getFileNameWithoutExtension() + "\"?")
                                      .withButton ("Delete")
                                      .withButton ("Cancel"),
                                  [safe, file] (int result)
                                  {
                                      if (safe != nullptr)
                                          safe->handleDeleteConfirmation (result, file);
                                  });
}

void EQPanel::handleDeleteConfirmation (int result, const juce::File& file)
{
    if (result == 1 && file.existsAsFile())
        file.deleteFile();
}
