#pragma once

#include "lookandfeel/StepArrowButton.h"
#include "panels/echo_reverb/PresetMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** What the echo and reverb panels share of their presets: the PRESET display with its step
    arrows, the SAVE, LOAD and INIT buttons whose actions the menu's first rows run, the preset
    menu of factory rows and saved files, the file dialogs, and the frame of reading and writing a
    preset file. A panel built on it names its file format and menu ids, and supplies its factory
    rows, its INIT and what its files hold. Message thread only. */
class PresetPanel  : public juce::Component
{
public:
    ~PresetPanel() override;

    /** How a preset file problem reaches the user; a warning alert unless replaced. */
    std::function<void (const juce::String& title, const juce::String& message)> reportProblem;

    /** The factory row last chosen, -1 before any. */
    int currentPresetIndex = -1;
    /** The name on the PRESET display; empty while it reads "PRESET". */
    juce::String currentPresetName;

    /** INIT: the effect's defaults on the engine and the controls, and "PRESET" on the display. */
    virtual void resetToInit() = 0;

    /** The factory row `direction` (-1 or +1) away from the current one, wrapping both ways;
        before any row was chosen the current one counts as row 0. */
    void stepFactoryPreset (int direction);

    /** The preset menu for the given saved files. */
    juce::PopupMenu buildPresetMenu (const juce::Array<juce::File>& savedFiles) const;
    void showPresetMenu();
    /** A menu result, with the files as they were listed when the menu opened. */
    void handlePresetMenu (int result, const juce::Array<juce::File>& savedFiles);

    /** An asynchronous chooser of the panel's preset files in the presets folder. */
    std::unique_ptr<juce::FileChooser> makePresetChooser (const juce::String& title) const;
    void showSaveDialog();
    void showLoadDialog();

    /** Writes the preset file, its extension replaced by the panel's. False when nothing was
        chosen or the file could not be written (reported). */
    bool writePresetFile (const juce::File& chosen);
    /** Applies every value of a preset file ("Load Preset..."); false when nothing was applied. */
    bool readPresetFile (const juce::File& file);
    /** The menu's quick load of a saved file: only the values the panel takes on that road. */
    bool quickLoadPresetFile (const juce::File& file);

    /** Asks before deleting a saved preset. */
    void confirmDeletePreset (const juce::File& file);
    /** The answer of the delete confirmation: 1 deletes. */
    void deletePresetAfterConfirmation (int alertResult, const juce::File& file);

    juce::TextButton saveButton { "SAVE" }, loadButton { "LOAD" }, initButton { "INIT" }, presetButton { "PRESET" };
    zbx::StepArrowButton previousArrow { 0 }, nextArrow { 1 };

protected:
    /** What tells one panel's presets from another's. */
    struct Format
    {
        juce::String extension;            ///< without the dot
        juce::String rootTag;
        juce::String effectName;           ///< "Delay": "Save Delay Preset", "the current delay settings"
        PresetMenu::Ids ids;
        int firstFactoryId;
        int maxListedFiles;
        juce::StringArray factoryNames;
        bool tickCurrentFactoryRow;
    };

    explicit PresetPanel (Format format);

    /** The names of a factory table's rows, in order. */
    template <typename Rows>
    static juce::StringArray namesOf (const Rows& rows)
    {
        juce::StringArray names;

        for (const auto& row : rows)
            names.add (row.name);

        return names;
    }

    /** The display's look and the buttons' tooltips and actions. */
    void buildPresetControls (const juce::String& displayTooltip);

    /** The PRESET display and its arrows on the header row from x, clear of the expand toggle. */
    void layOutPresetRow (int x, int rowHeight);

    /** Shows a preset name on the display, cut to fit; empty shows "PRESET". */
    void showPresetName (const juce::String& name);

    /** A factory row chosen from the menu or the arrows. */
    virtual void chooseFactoryPreset (int index) = 0;
    /** The preset file's attributes, from the engine. */
    virtual void writePresetValues (juce::XmlElement& xml) const = 0;
    /** Every value of a preset file, with the panel brought in line with the engine. */
    virtual void applyPresetFile (const juce::XmlElement& xml) = 0;
    /** The values of the quick load, with the knobs that show them. */
    virtual void applyQuickPreset (const juce::XmlElement& xml) = 0;

private:
    bool loadPresetFile (const juce::File& file, bool everyValue);

    const Format format;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE (PresetPanel)
};
