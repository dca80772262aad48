#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The deck strip, one per deck.

    So far it holds the strip's own button classes and its file-drag hover state; the controls,
    the engine wiring, the layout and the painting of the strip are still to come. */
class PlayerPanel : public juce::Component
{
public:
    //==============================================================================================
    /** A text button whose every press is reported first; a right-click reaches only the report
        and never presses the button, not even when the mouse twitches before the release. */
    class RightClickTextButton : public juce::TextButton
    {
    public:
        explicit RightClickTextButton (const juce::String& caption);
        ~RightClickTextButton() override;

        std::function<void (const juce::MouseEvent&)> onMouseDown;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        bool rightClickHeld = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightClickTextButton)
    };

    //==============================================================================================
    /** A performance button lit exactly while it is held, reporting press (true) and release
        (false) through onHold; THROW and PHASE are two of them. */
    class HoldActionButton : public juce::TextButton
    {
    public:
        HoldActionButton() = default;
        ~HoldActionButton() override;

        std::function<void (bool)> onHold;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldActionButton)
    };

    class ThrowButton : public HoldActionButton {};
    class PhaseActionButton : public HoldActionButton {};

    //==============================================================================================
    /** One of the strip's eight sample pads, drawn by itself: a click plays it, Ctrl-drag sets its
        volume like a fader, the wheel nudges the volume, a right-click opens its menu and audio
        files can be dropped on it. */
    class SamplePadButton : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public juce::SettableTooltipClient
    {
    public:
        SamplePadButton();
        ~SamplePadButton() override;

        static constexpr const char* emptyLabel = "---";

        enum MenuItem
        {
            loadSampleItem = 1,
            clearPadItem = 2,
            volume25Item = 10,
            volume50Item = 11,
            volume75Item = 12,
            volume100Item = 13
        };

        int padIndex = 0;
        bool playing = false;
        juce::String label { emptyLabel };
        float volume = 0.8f;

        std::function<void (int pad)> onTriggered;
        std::function<void (int pad)> onLoadRequested;
        std::function<void (int pad)> onCleared;
        std::function<void (int pad, float volume)> onVolumeChanged;
        std::function<void (int pad, const juce::String& path)> onFileDropped;
        std::function<void()> onDragActivity;

        bool dragOver = false;
        bool faderDrag = false;

        bool isLoaded() const;

        /** The label as shown: a short extension (up to four letters after the last dot) is left off. */
        static juce::String shortenedLabel (const juce::String& label);

        /** True for the extensions a pad takes. */
        static bool isAcceptedAudioFile (const juce::String& path);

        void setVolumeFromX (int x);

        /** The right-click menu as it stands now. */
        juce::PopupMenu buildMenu() const;

        /** Opens the menu at the mouse; its result arrives in handleMenuResult. */
        void showMenu();

        /** What a chosen menu item does; 0 (dismissed) and unknown items do nothing. */
        void handleMenuResult (int result);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void fileDragEnter (const juce::StringArray& files, int x, int y) override;
        void fileDragMove (const juce::StringArray& files, int x, int y) override;
        void fileDragExit (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

    private:
        void setDragOver (bool isOver);
        void paintName (juce::Graphics&, float innerW, float innerH) const;
        void paintVolumeBar (juce::Graphics&, float innerW, float innerH, float pulse) const;
        void paintLearnHighlight (juce::Graphics&, float innerW, float innerH) const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePadButton)
    };

    //==============================================================================================
    PlayerPanel();
    ~PlayerPanel() override;

    static constexpr int numPads = 8;

    // File drags over the strip: the strip lights up, or its pad area does.
    void fileDragEnter (const juce::StringArray& files, int x, int y);
    void fileDragMove (const juce::StringArray& files, int x, int y);
    void fileDragExit (const juce::StringArray& files);
    void itemDragEnter (const juce::DragAndDropTarget::SourceDetails& details);
    void itemDragExit (const juce::DragAndDropTarget::SourceDetails& details);

    /** A drag hovers over the pad area or over one of the pads. */
    bool isPadDropHover() const;

    juce::uint32 lastPadActivityMs = 0;
    bool fileDragOver = false;
    bool fileDragOverPads = false;
    juce::Rectangle<int> padsBounds;
    std::array<SamplePadButton, numPads> padButtons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerPanel)
};
