#pragma once

#include "lookandfeel/FrameTimer.h"
#include "app/PadOperations.h"
#include "engine/SamplePadEngine.h"
#include "lookandfeel/LoadNotice.h"
#include "lookandfeel/VUMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The console's section for the eight sample pads: pads A to H that play when clicked, take a
    sample from their menu, a chooser or a dropped file, CLEAR ALL, one master fader for all pads
    and a level meter. Folded, only the header row shows. The panel plays nothing itself: it sets
    the pad records, and the audio thread renders them. Loads and clears go through the console's
    pad operations, which decode on a worker. */
class SamplePadPanel : public juce::Component,
                       public juce::FileDragAndDropTarget,
                       private FrameTimer
{
public:
    SamplePadPanel (SamplePadEngine& pads, PadOperations& operations);
    ~SamplePadPanel() override;

    /** Read and written by the console too, which keeps the siren section folded alike. */
    bool expanded = false;

    /** After the fold box has changed `expanded`. */
    std::function<void()> onLayoutChanged;

    /** After this panel has loaded or cleared a pad. */
    std::function<void()> onPadsChanged;

    /** Every notice the panel shows, so that the compact player can show it too. */
    std::function<void (const juce::String& text)> onNoticeShown;

    /** Every button shows what its pad holds, by the pad's own loaded flag. */
    void refreshPadLabels();

    /** The "Load Sample" chooser's result for a pad; nothing for none or a folder. */
    void loadChosenSample (int pad, const juce::File& file);

    /** A short notice over the pads for a few seconds, such as why a file was refused. */
    void showNotice (const juce::String& text);

    /** Empties the pads, cancelling their loads on the way, and reports the change once. */
    void clearPads (const juce::Array<int>& padIndexes);

    static bool isAcceptedAudioFile (const juce::String& path);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================================
    /** One pad: its letter, the sample's name, a pulse while it plays and the master volume bar. */
    struct PadButton : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::FileDragAndDropTarget
    {
        PadButton (int index, const SamplePad& padRecord);

        enum MenuItem { loadItem = 1, clearItem = 2 };

        /** The pad menu's result: load, clear or nothing. */
        void menuResult (int itemId);

        bool isLoaded() const   { return pad.loaded.load(); }

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray& files, int x, int y) override;
        void fileDragExit (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

        const int padIndex;
        const SamplePad& pad;
        bool flashing = false;
        bool playing = false;
        float masterVolume = 0.8f;
        juce::String label { "---" };
        bool dragOver = false;

        std::function<void (int)> onClick;
        std::function<void (int)> onLoadRequest;
        std::function<void (int)> onClearRequest;
        std::function<void (int, const juce::File&)> onFileDropped;
        std::function<void()> onDragStateChanged;

    private:
        void setDragOver (bool isOver);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadButton)
    };

    //==============================================================================================
    bool fileDragOver = false;
    SamplePadEngine& pads;
    PadOperations& operations;
    std::array<std::unique_ptr<PadButton>, SamplePadEngine::numPads> padButtons;
    juce::TextButton clearAllButton { "CLEAR ALL" };
    juce::Slider padVolumeSlider;
    VUMeter padMeter;
    LoadNotice notice;

private:
    void timerCallback() override;
    void playPad (int pad);
    void showLoadDialog (int pad);
    void loadFile (int pad, const juce::File& file);
    void showLoadedSample (int pad);
    void followEngineVolume();

    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePadPanel)
};
