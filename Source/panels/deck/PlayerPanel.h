#pragma once

#include "lookandfeel/FrameTimer.h"
#include "engine/AudioFilePlayer.h"
#include "engine/SamplePad.h"
#include "engine/dsp/DeckFilter.h"
#include "engine/dsp/DeckPhaser.h"
#include "engine/dsp/EchoEngine.h"
#include "engine/dsp/SpinBack.h"
#include "engine/dsp/SpringReverb.h"
#include "engine/dsp/TapeStop.h"
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/LoadNotice.h"
#include "lookandfeel/VUMeter.h"
#include "panels/deck/WaveformDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

/** The deck strip, one per deck: file line, waveform, transport, volume, trim and pitch, the deck
    filter, the sends into the main echo and the spring reverb, the performance buttons, four siren
    slots and the eight sample pads.

    Deck-local sound (gain, trim, pitch, filter, send levels) it writes into the engine objects it
    was handed; everything that concerns more than this deck it reports through the on... callbacks,
    which the console fills. An empty callback is skipped. */
class PlayerPanel : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    public juce::DragAndDropTarget,
                    public FrameTimer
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
    /** A knob drawn without its own title and read-out: the slider fills the knob's bounds. The
        strip shows these values in labels of its own. */
    class BareKnob : public KnobComponent
    {
    public:
        BareKnob (const juce::String& title, double minimum, double maximum, double defaultValue);
        void resized() override;
    };

    /** The file line: title, track name and time, "   |   " between them. A line too long for the
        room beside the buttons loses the end of the name to an ellipsis, so that the time stays
        whole (and the title, while there is room for it); its text stays the whole line. */
    class FileLine : public juce::Label
    {
    public:
        void paint (juce::Graphics& g) override;

        /** The text as drawn in a given width with a given font. */
        static juce::String fitted (const juce::String& line, const juce::Font& font, float width);

    private:
        /** head + as much of the name as fits + "..." + tail; nothing when none of the name fits
            beside a head, or when not even head and tail fit. */
        static juce::String withShortenedName (const juce::String& head, const juce::String& name,
                                               const juce::String& tail, const juce::Font& font, float width);
    };

    //==============================================================================================
    /** What the filter knob asks of the deck filter. When not active the filter is to be off;
        cutoffHz then holds the open end of the chosen side. */
    struct FilterKnobResult
    {
        float cutoffHz = 20000.0f;
        bool highPass = false;
        bool active = false;
    };

    static constexpr std::array<float, 8> filterStepFrequencies { 50.0f, 120.0f, 330.0f, 1030.0f,
                                                                  2200.0f, 3300.0f, 4700.0f, 8100.0f };
    static constexpr int numPads = 8;
    static constexpr int numSirenSlots = 4;
    static constexpr int timerPeriodMs = 33;
    static constexpr juce::uint32 sirenSlotFlashMs = 1100;
    static constexpr juce::uint32 staleDragMs = 1500;

    //==============================================================================================
    /** The phaser is only read, to show it: its changes go to the console's callbacks. */
    PlayerPanel (AudioFilePlayer& player, const juce::String& title, EchoEngine& echo, SpringReverb& reverb,
                 TapeStop& tapeStop, SpinBack& spinBack, DeckFilter& deckFilter, const DeckPhaser& deckPhaser);
    ~PlayerPanel() override;

    //==============================================================================================
    // Component
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    /** True when paint covers the whole strip but its rounded corners with an opaque fill. */
    bool fillsItsBounds() const;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // FileDragAndDropTarget: audio files from the desktop.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // DragAndDropTarget: rows dragged out of the playlist.
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDragEnter (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDragExit (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& details) override;

    void timerCallback() override;

    /** A drag hovers over the pad area or over one of the pads. */
    bool isPadDropHover() const;

    //==============================================================================================
    // Operations for the rest of the console: mirrors set controls silently, gestures act as a
    // press of the button would.
    void setThrowActive (bool on);
    void setPhaseActive (bool on);
    void setRewindHeld (bool held);
    void setSirenSlotHeld (int slot, bool held);
    void setDubActive (bool on);
    void setLimiterLamp (bool active, bool hot, float amount);
    void refreshDelayKnob();
    void setSelected (bool shouldBeSelected);
    void resetToDefaults();
    void setPhaserOn (bool on);
    /** The phaser rate knob shows a rate set behind the strip's back; nothing is written back. */
    void showPhaserRate (float hz);
    void refreshFromEngine();
    /** In radio mode the file line shows stationName, which may be a status such as a failure; the
        web page's support link names the station itself: linkName when given, else stationName. */
    void setRadioMode (bool radio, const juce::String& stationName, const juce::String& webPageUrl,
                       const juce::String& tickerText, const std::optional<juce::String>& linkName = std::nullopt);
    void setRadioTitle (const juce::String& title);
    /** Whether the station is heard, and otherwise what the radio is doing, for the radio view. */
    void setRadioStatus (bool onAir, const juce::String& statusText);
    void showLoadedFile (const juce::String& path);
    void syncLoadedFile (const juce::String& path);
    void setDelayBandButtons (bool low, bool mid, bool high);
    void refreshPadLabels();

    void updateFilterKnobRange();

    /** The stepped mode without STEP's action: the strip's flag, the filter's own stepped flag,
        the button and the knob's travel, so that a session or the reset cannot show one mode
        while the filter runs the other. */
    void setFilterStepped (bool on);
    void setDelayKnobMode (bool time);
    FilterKnobResult filterKnobToCutoff (double knobValue) const;
    void applyFilterFromKnob();
    void flashSirenSlot (int slot);

    /** The strip's control for a per-deck parameter suffix ("vol", "filter_q", ...), or null. */
    juce::Component* findControlForParameter (const juce::String& suffix, const juce::String& text = {}) const;

    //==============================================================================================
    // Loading
    /** Opens the file in the background and, when it opened, puts it on the deck and shows it;
        a file that will not open leaves the deck as it is and says why on the strip. */
    void loadFile (const juce::String& path);

    /** The LOAD chooser's result: opened first; a good file loads at once unless the deck plays,
        then it asks first. */
    void loadChosenFile (const juce::File& file);

    /** A dropped file or playlist row: the console decides when it listens, else as a chosen file. */
    void loadDroppedFile (const juce::String& path);

    /** The "Load New Track?" answer: 1 loads the kept file, anything else leaves the deck alone. */
    void loadConfirmationFinished (int result);

    /** Shows a short notice over the waveform for a few seconds, without stopping anything. */
    void showNotice (const juce::String& text);

    /** A siren slot's menu closed with the item chosen (0: dismissed). */
    void sirenSlotMenuFinished (int slot, int result);

    //==============================================================================================
    // Texts, shared by the controls' actions and the refresh.
    static juce::String volumeText (double gain);
    static juce::String trimText (double decibels);
    static juce::String pitchText (float pitchPercent);
    static juce::String percentText (double value);
    static juce::String delayTimeText (double milliseconds);
    static juce::String formatDeckTime (double seconds);
    static double trimFactorForDecibels (double decibels);
    static juce::String fileNamePart (const juce::String& path);
    static bool isAudioFileName (const juce::String& path);
    juce::String filterValueText (double knobValue) const;

    /** The playlist row description's file path ("PlaylistRow:<row>:<path>[|extra:...]"). */
    static juce::String pathOfPlaylistRow (const juce::String& description);

    //==============================================================================================
    // Callbacks, filled by the console.
    std::function<void()> onLimiterLampClicked;
    std::function<void (const juce::String& path)> onTrackLoaded;
    std::function<void (const juce::String& path)> onLoadRequest;
    std::function<void (const juce::StringArray& paths)> onAddToPlaylist;
    std::function<void()> onDeckClicked;
    std::function<void (float ms)> onDelayTimeChanged;
    std::function<void (float)> onDelayFeedbackChanged;
    std::function<void (bool)> onPadDelaySendToggled;
    std::function<void()> onRewindPressed;
    std::function<void()> onRewindReleased;
    std::function<void()> onNext;
    std::function<void()> onRadioPrevious;
    std::function<void()> onPlay;
    std::function<void()> onPause;
    std::function<void (bool)> onCueToggled;
    std::function<void (int slot)> onSirenSlotPressed;
    std::function<void (int slot)> onSirenSlotReleased;
    std::function<void (int slot)> onSirenSlotStore;
    std::function<void (int pad)> onPadTriggered;
    std::function<void (float)> onPadVolumeChanged;
    std::function<void (float)> onPadDelaySendChanged;
    std::function<void (bool)> onKillToggled;
    std::function<void (bool)> onInfToggled;
    std::function<void (bool pressed)> onThrow;
    std::function<void (bool)> onPhaserToggled;
    std::function<void()> onDelayBandsChanged;
    std::function<void (bool pressed)> onPhaseHeld;
    std::function<void (float hz)> onPhaserRateChanged;
    std::function<void (bool)> onDubToggled;
    std::function<void (float)> onRadioVolumeChanged;
    std::function<float()> getDeckLevelLeft;
    std::function<float()> getDeckLevelRight;
    std::function<void (bool)> onMicToggled;
    std::function<void()> onMicSettings;
    std::function<void()> onLineSettings;
    std::function<void (bool)> onMicMuteToggled;
    std::function<bool()> isMicOn;
    std::function<bool()> isMicMuted;
    std::function<void (int pad)> onPadLoadRequested;
    std::function<void (int pad, const juce::String& path)> onPadFileDropped;
    std::function<void (int pad)> onPadCleared;
    /** Every notice the strip shows, so that the compact player can show it too. */
    std::function<void (const juce::String& text)> onNoticeShown;

    //==============================================================================================
    juce::uint32 lastPadActivityMs = 0;

    bool limiterActive = false, limiterHot = false;
    float limiterAmount = 0.0f;

    bool radioMode = false;
    float radioLevel = 0.0f;
    juce::String radioStationName, radioTitle, radioWebPageUrl, radioTickerText;

    AudioFilePlayer& player;
    const juce::String title;
    juce::String loadedFilePath;
    bool fileDragOver = false;
    bool fileDragOverPads = false;
    bool selected = false;

    // Layout, kept for painting and the mouse.
    juce::Rectangle<int> lampBounds, meterBoxBounds, transportRowBounds;
    int separatorAfterRewind = 0, separatorBeforeCue = 0, separatorBeforeTrim = 0;
    juce::Rectangle<int> sendsBounds, filterBounds, sirenBounds, padsBounds;

    std::unique_ptr<WaveformDisplay> waveform;
    juce::TextButton loadButton { "LOAD" }, clearButton { "CLEAR" }, playButton { "PLAY" }, restartButton { "RESTART" };
    juce::TextButton loopMirrorButton { "LOOP" };
    juce::TextButton cueButton { "CUE" }, micOnButton { "MIC ON" }, micSetButton { "MIC SET" },
                     lineSetButton { "LINE SET" }, micMuteButton { "MUTE" };
    juce::Slider volumeSlider;
    std::unique_ptr<KnobComponent> trimKnob;
    juce::Label trimCaptionLabel, trimValueLabel, volumeCaptionLabel, volumeValueLabel;
    juce::Label positionLabel, lengthLabel;
    FileLine fileNameLabel;
    VUMeter levelMeter;
    std::shared_ptr<juce::FileChooser> fileChooser;
    EchoEngine& echo;
    SpringReverb& reverb;
    juce::TextButton delaySendButton { "DELAY" }, reverbSendButton { "REVERB" };
    std::unique_ptr<KnobComponent> delaySendKnob, reverbSendKnob;
    juce::TextButton nextButton { "NEXT" }, rewindButton { "REWIND" };
    juce::TextButton delayBandLowButton { "L" }, delayBandMidButton { "M" }, delayBandHighButton { "H" };
    juce::TextButton filterLowPassButton { "LP" };
    std::unique_ptr<KnobComponent> phaserRateKnob;
    bool phaserStateBeforePhase = false;
    juce::TextButton filterHighPassButton { "HP" }, filterMorphButton { "MORPH" }, filterStepButton { "STEP" },
                     filterOnButton { "ON" };
    bool filterStepped = false, filterMorph = true;
    std::unique_ptr<KnobComponent> filterKnob, filterQKnob;
    juce::Label filterQCaptionLabel, filterQValueLabel;
    std::unique_ptr<KnobComponent> padVolumeKnob, delayKnob;
    juce::TextButton delayKnobCaption { "FEEDBACK" };
    std::unique_ptr<KnobComponent> padDelaySendKnob;
    juce::TextButton padDelaySendButton { "DELAY" }, padVolumeCaption { "VOLUME" };
    juce::Label filterCutoffLabel { "fcl", "20kHz" };
    TapeStop& tapeStop;
    SpinBack& spinBack;
    DeckFilter& deckFilter;
    const DeckPhaser& phaser;
    const bool isDeck1;
    bool twoDeckLayout = true;
    bool delayKnobShowsTime = false;
    float savedDelayTimeMs = 375.0f;
    std::array<RightClickTextButton, numSirenSlots> sirenSlotButtons { RightClickTextButton { "S1" }, RightClickTextButton { "S2" },
                                                                      RightClickTextButton { "S3" }, RightClickTextButton { "S4" } };
    int flashingSirenSlot = -1;
    juce::uint32 sirenSlotFlashEndMs = 0;
    juce::TextButton killButton { "KILL" }, infButton { "INF" }, phaserButton { "PHASER" };
    PhaseActionButton phaseButton;
    ThrowButton throwButton;
    juce::TextButton dubButton { "DUB IT" };
    std::array<SamplePadButton, numPads> padButtons;
    SamplePad* pads = nullptr;
    juce::Label pitchCaptionLabel { "ptl", "PITCH" }, pitchValueLabel { "pvl", "0%" };
    juce::Slider pitchSlider;
    juce::TextButton pitchUpButton { "+" }, pitchDownButton { "-" };

    /** The path the "Load New Track?" question is about, and the file already opened for it. */
    juce::String pendingLoadPath;
    std::unique_ptr<juce::AudioFormatReader> pendingLoadReader;

    LoadNotice notice;

private:
    /** The one-shot start step; owned by the strip, so it can never run after the strip is gone. */
    class DeferredStep : public juce::Timer
    {
    public:
        std::function<void()> step;

        void timerCallback() override
        {
            stopTimer();
            if (step != nullptr)
                step();
        }
    };

    bool phaseIsHeld = false;
    DeferredStep deferredStart;

    juce::String idPrefix() const { return isDeck1 ? "d1_" : "d2_"; }

    void buildTransport();
    void buildLevels();
    void buildFilter();
    void buildSendsAndEffects();
    void buildSirenAndPads();
    void finishDeferredStart();

    void playToggled();
    void volumeChanged();
    void trimChanged();
    void pitchChanged();
    void filterLowPassToggled();
    void filterHighPassToggled();
    void filterStepToggled();
    void filterOnToggled();
    void showFilterSectionActive (bool on);
    void filterKnobMoved();
    void filterQMoved();
    void delaySendToggled();
    void reverbSendToggled();
    void delayBandToggled();
    void delayKnobMoved();
    void phaseHeld (bool pressed);
    void padDelaySendToggled();
    void clearDeck();
    void launchLoadChooser();
    void askLoadConfirmation (const juce::String& path, std::unique_ptr<juce::AudioFormatReader> opened);
    void openThenLoad (const juce::String& path, bool askWhilePlaying);
    void fileOpened (const juce::String& path, bool askWhilePlaying, AudioFormats::OpenedFile opened);
    void takeOpenedFile (const juce::String& path, std::unique_ptr<juce::AudioFormatReader> reader);
    void showSirenSlotMenu (int slot);
    void showRunningFilter();
    void placeFilterKnobAtRunningCutoff();
    bool deckIsPlaying() const;
    int sirenSlotOf (const juce::Component*) const;
    bool isSirenSlotFlashing (juce::uint32 now) const;
    void clearStaleDragHighlight();
    void updateTimeLabels();
    void updateMirrors();

    void placeNotice();
    void layoutTransportRow (juce::Rectangle<int>& area, int contentWidth);
    void layoutControlsRow (juce::Rectangle<int> row, int contentWidth, int stripWidth);
    void layoutFilterGroup (juce::Rectangle<int> group, int stackTop);
    void layoutSirenGroup (juce::Rectangle<int> group);
    void layoutPadsArea (juce::Rectangle<int> area);
    void layoutPitchColumn (int px, int pw, int bodyTop, int columnBottom);
    void paintLimiterLamp (juce::Graphics&) const;
    void paintPadsFrame (juce::Graphics&) const;
    void paintSirenSlotPulse (juce::Graphics&);

    static void setKnobActive (KnobComponent* knob, bool active);
    /** The rate knob as the phaser is: dimmed whole while it is off. */
    void showPhaserRateActive (bool on);
    static void setAlphaIfChanged (juce::Component& component, float alpha);
    static void setLabelText (juce::Label& label, const juce::String& text);
    static void setToggleSilently (juce::Button& button, bool on);

    private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerPanel)
};
