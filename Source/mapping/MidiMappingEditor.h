#pragma once

#include "mapping/MappingListEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MidiMapper;

/** The content of the "MIDI Mappings" window: one row per MIDI and key mapping, edited in place,
    and a preset bar that saves, recalls, exports and imports whole mapping sets.

    The editor edits the mapper's tables directly and reports every change through `onChanged`
    (the console saves its mapping file from there). The mapper is watched by a slow timer, so
    rows follow changes made anywhere else: a learn, a menu, a session or a preset.

    Choosers, dialogs and menus open asynchronously; their results go to the named methods below,
    which tests call directly. */
class MidiMappingEditor : public juce::Component,
                          private juce::Timer
{
public:
    static constexpr int defaultWidth = 760;
    static constexpr int defaultHeight = 514;
    static constexpr int timerIntervalMs = 125;
    static constexpr int rowHeight = 30;
    static constexpr int minimumContentWidth = 730;

    // The preset menu's items. Each submenu lists at most maxListedPresets, so that a load item
    // (100 + i) can never reach the first delete item (1000).
    static constexpr int saveItemId = 1;
    static constexpr int revealItemId = 2;
    static constexpr int firstLoadItemId = 100;
    static constexpr int firstDeleteItemId = 1000;
    static constexpr int maxListedPresets = firstDeleteItemId - firstLoadItemId;

    /** One listed mapping: its target, source, mode and the controls its mode uses. */
    class Row : public juce::Component
    {
    public:
        Row (MidiMappingEditor& owner, const MappingListEntry& entry);

        /** Shows the controls that the row's mode uses, then lays the row out again. */
        void updateVisibility();

        /** The mode the row shows: a stored mode above Latch acts as Direct and one below Auto as
            Auto, so those are shown as such (the stored value itself is left alone). */
        static int displayedMode (int storedMode) noexcept;

        juce::String targetText() const;
        juce::String sourceText() const;

        void paint (juce::Graphics&) override;
        void resized() override;

        MidiMappingEditor& owner;
        MappingListEntry entry;
        juce::ComboBox modeBox;
        juce::TextButton invButton { "INV" };
        juce::TextButton stButton { "ST" };
        juce::Slider rangeMinSlider, rangeMaxSlider, triggerValueSlider;
        juce::TextButton learnButton { "LEARN" };
        juce::TextButton deleteButton { "X" };

    private:
        bool isEditable() const noexcept   { return ! entry.isKey && entry.isRegistered; }
        void setUpModeBox();
        void setUpSwitches();
        void setUpSliders();
        void setUpLearnButton();
        void showMode (int mode);
        void modeChosen();
        void switchClicked (juce::TextButton&);
        void rangeMoved();
        void triggerValueMoved();
        void learnPressed();
        void deletePressed();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
    };

    /** A small step arrow of the preset bar; it draws itself and shows no text. */
    class MapArrow : public juce::TextButton
    {
    public:
        explicit MapArrow (bool pointsLeft);
        void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

        bool pointsLeft;
    };

    MidiMappingEditor (MidiMapper& mapper, std::function<void()> onChanged);
    ~MidiMappingEditor() override;

    /** Throws every row away and builds them again from the mapper. */
    void rebuildRows();

    /** The rebuild, one message-loop turn later, so that a row may ask for it from its own click. */
    void scheduleRebuild();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The preset box's text before its down arrow. */
    juce::String presetBoxText() const;

    /** "0 MIDI devices", "1 MIDI device", "2 MIDI devices". */
    static juce::String deviceCountText (int openInputs);

    //==============================================================================================
    // Clearing

    /** Asks before CLEAR ALL; the answer goes to clearAllAnswered. */
    void confirmClearAll();

    /** On OK (1) every MIDI mapping goes; key mappings stay. */
    void clearAllAnswered (int result);

    //==============================================================================================
    // Presets, export and import

    /** "MidiPresets" in the program's application data folder, created when missing. */
    static juce::File presetsFolder();

    void refreshPresetList();
    void stepPreset (int step);
    void loadPreset (int index);

    juce::PopupMenu buildPresetMenu() const;
    void showPresetMenu();
    void presetMenuChosen (int result);

    /** The naming dialog; "Save" goes to savePresetAs with the typed name. */
    void showSavePresetDialog();

    /** Writes the mappings as a preset of that name and selects it; false when nothing was saved. */
    bool savePresetAs (const juce::String& typedName);

    void exportMappings();
    void importMappings();

    /** The results of the two choosers; an empty file means the chooser was cancelled. */
    bool exportChosen (const juce::File& chosen);
    bool importChosen (const juce::File& chosen);

    /** Shows a folder in the system's file manager; tests replace it. */
    std::function<void (const juce::File& folder)> revealFolder;

    //==============================================================================================
    MidiMapper& mapper;
    std::function<void()> onChanged;
    int relearnKey = -1;
    juce::String signature;
    juce::Viewport listViewport;
    juce::Component listContent;
    juce::OwnedArray<Row> rows;
    juce::TextButton clearAllButton { "CLEAR ALL" };
    juce::TextButton closeButton { "CLOSE" };
    MapArrow previousArrow { true };
    MapArrow nextArrow { false };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton exportButton { "EXPORT" };
    juce::TextButton importButton { "IMPORT" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Rectangle<int> presetBoxBounds;
    juce::Array<juce::File> presetFiles;
    int presetIndex = -1;
    juce::String presetName { "select preset" };

private:
    void timerCallback() override;
    void changed();
    void setUpButtons();
    void layOutPresetBar (juce::Rectangle<int> bar);
    void layOutList();
    void paintPresetBar (juce::Graphics&, juce::Rectangle<int> bar);
    void paintPresetBox (juce::Graphics&);
    void paintColumnHeader (juce::Graphics&, juce::Rectangle<int> band);
    bool loadPresetFile (const juce::File& file);
    void deletePreset (int index);
    void hideWindow();
    void showWarning (const juce::String& title, const juce::String& message);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMappingEditor)
};
