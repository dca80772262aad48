#pragma once

#include "compact/CompactEqPresetEntry.h"
#include "lookandfeel/GlyphButton.h"
#include "lookandfeel/HoldTextButton.h"
#include "lookandfeel/PresetArrow.h"
#include "lookandfeel/SamplePadButton.h"
#include "lookandfeel/VintageSwitch.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class AudioEngine;
class PlayerPanel;
class PlaylistPanel;

/** The fill of the compact player, shared by every compact player of the process; stored in
    settings.xml as "compactBg". */
extern juce::Colour compactBackgroundColour;

/** The console's small mode: deck 1's transport, seek bar and master volume under a scrolling
    title, the radio, the performance buttons, the equaliser switch and presets, the crossover kills,
    the sample pads and, when the console hands it one, the playlist.

    It owns no audio: it writes the engine's fields and calls deck 1's strip, and everything that
    concerns the console goes out through the callbacks below, each skipped while unset. Its
    41 ms timer runs from construction to destruction, also while the player is hidden.
    Message thread only. */
class CompactPlayerComponent : public juce::Component,
                               public juce::FileDragAndDropTarget,
                               public juce::ChangeListener,
                               public juce::Timer
{
public:
    /** A pad button for which Ctrl+click is a right click, as its tooltip promises. */
    class PadButton : public SamplePadButton
    {
    public:
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        bool menuClickHeld = false;
    };

    /** The custom background colour picker; it tells its owner when its call-out box closes. */
    class BackgroundPicker : public juce::ColourSelector
    {
    public:
        BackgroundPicker();
        ~BackgroundPicker() override;

        std::function<void()> onClosed;
    };

    //==============================================================================================
    // The console's callbacks, filled after construction.

    std::function<void()> onExpandToFull;
    std::function<void (bool show)> onShowPlaylist;       ///< with the opposite of showPlaylist
    std::function<void (int station)> onRadioStation;     ///< 0..2
    std::function<void()> onRadioStop;
    std::function<void()> onEqChanged;                    ///< EQ switched or a preset applied
    std::function<void()> onMinimise;
    std::function<void (bool on)> onAlwaysOnTop;
    std::function<void (int height)> onRequestHeight;     ///< the sections shown changed
    std::function<void()> onPrevious;
    std::function<void()> onNext;                         ///< also when deck 1 has played to its end
    std::function<void()> onRewindPressed;
    std::function<void()> onRewindReleased;
    std::function<void()> onSirenSlotMenu;
    std::function<void (const juce::StringArray& files, int x, int y)> onFilesDropped;

    /** A pad was loaded, cleared or changed here: the console refreshes the pad labels elsewhere
        and writes the pad file. */
    std::function<void()> onPadsChanged;

    /** A file chosen for a pad: the console loads it in the background and says so when the pad
        refuses it. Unset, the player loads it itself. */
    std::function<void (int pad, const juce::File& file)> onPadSampleChosen;

    /** Whether the playlist's AUTO advances by itself; then the player leaves the end of a track
        to it. Unset counts as false. */
    std::function<bool()> isPlaylistAutoPlay;

    /** Whether the console is in radio mode, which it stays in while a failed station waits for
        the next one and the engine's radio flag is down. Unset, the engine's flag counts. */
    std::function<bool()> isRadioMode;

    //==============================================================================================
    // Replaceable for tests.

    /** High-resolution milliseconds; the pending station deadline is on this clock. */
    std::function<double()> clock;

    /** What the pad file chooser is opened with. */
    struct ChooserRequest
    {
        juce::String title;
        juce::File startFolder;
        juce::String patterns;
    };

    /** Opens a file chooser for one file; unset, a juce::FileChooser is launched. The chosen file
        (none when cancelled) must reach `chosen`. */
    std::function<void (const ChooserRequest&, std::function<void (const juce::File&)> chosen)> launchChooser;

    /** Shows a pad's file in the system file browser ("Show in Finder"); the platform's by default. */
    std::function<void (const juce::File&)> revealFile;

    //==============================================================================================
    CompactPlayerComponent (AudioEngine& engine, PlayerPanel* deckPanel);
    ~CompactPlayerComponent() override;

    static constexpr int normalWidth = 470;
    static constexpr int timerIntervalMs = 41;
    static constexpr int crossoverSectionHeight = 117;
    static constexpr int playlistSectionHeight = 240;
    static constexpr int baseHeight = 278;
    static constexpr double dragHoverTimeoutMs = 1500.0;
    static constexpr double stationMessageMs = 6500.0;
    static constexpr int advanceDelayMs = 200;
    static constexpr double backgroundWriteIntervalMs = 500.0;
    static constexpr int sirenHistorySize = 420;

    /** 278, plus 117 with the crossover and pads, plus 240 with a playlist. */
    static int heightFor (bool crossoverAndPads, bool playlist) noexcept;
    int requiredHeight() const noexcept   { return heightFor (showCrossoverAndPads, showPlaylist); }

    /** Embeds a playlist panel (null removes it), asks for the new height and lays out again. */
    void setEmbeddedPlaylist (PlaylistPanel* panel);
    PlaylistPanel* getEmbeddedPlaylist() const noexcept   { return embeddedPlaylist; }

    /** Shows or hides the kills, pads and LINK by showCrossoverAndPads; the console calls it each
        time compact mode is entered. */
    void refreshSectionVisibility();

    /** Changed only by the section switch and setEmbeddedPlaylist; read by the console. */
    bool showCrossoverAndPads = false;
    bool showPlaylist = false;

    /** A radio failover message shown instead of the title until the deadline (on `clock`). */
    juce::String pendingStationText;
    double pendingStationDeadline = 0.0;

    /** A notice, such as why a file was refused, on the screen's bottom line for a few seconds. */
    void showNotice (const juce::String& text);
    juce::String noticeText;
    double noticeDeadline = 0.0;
    /** The bottom line shows the notice at this tick. */
    bool noticeShown = false;

    //==============================================================================================
    // Component, FileDragAndDropTarget, ChangeListener, Timer
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    //==============================================================================================
    // Equaliser presets
    void rebuildEqPresetList();
    void stepEqPreset (int step);
    void applyEqPreset (const CompactEqPresetEntry& entry);
    void showEqPresetMenu();
    juce::PopupMenu buildEqPresetMenu() const;
    void eqPresetMenuFinished (int result);

    // Pads
    void showPadMenu (int pad);
    juce::PopupMenu buildPadMenu (int pad) const;
    void padMenuFinished (int pad, const juce::String& pathWhenOpened, int result);
    void choosePadSample (int pad);
    void padSampleChosen (int pad, const juce::File& file);

    // Radio
    void showRadioMenu();
    juce::PopupMenu buildRadioMenu() const;
    void radioMenuFinished (int result);

    // Background colour
    void showBackgroundMenu();
    juce::PopupMenu buildBackgroundMenu() const;
    void backgroundMenuFinished (int result);
    void showCustomColourPicker();
    BackgroundPicker* getOpenColourPicker() const noexcept   { return openPicker.getComponent(); }
    static juce::File getSettingsFile();
    void loadBackgroundColour();
    /** Writes compactBackgroundColour now. */
    void saveBackgroundColour();

    //==============================================================================================
    // Gestures, also used by tests.
    void playPausePressed();
    void killClicked (int band);
    void padClicked (int pad);
    void sectionSwitchClicked();
    void seekFromMouse (int x);
    void setVolumeFromMouse (int x);

    /** One level column of 24 segments, bottom to top; clamp (level, 0, 1) x 24 segments lit,
        rounded to the nearest whole number with halves to the even one. */
    static void drawSegmentMeter (juce::Graphics&, juce::Rectangle<float> area, float level);

    //==============================================================================================
    // State read by paint and the mouse, kept public for the console's tests.
    std::vector<CompactEqPresetEntry> eqPresets;
    int currentPresetIndex = -1;
    juce::String currentPresetName { "-- NONE --" };

    juce::Rectangle<int> presetDisplayArea, screenArea, levelMeterArea, seekBarArea,
                         volumeLabelArea, volumeBarArea, sirenScopeArea;
    std::array<float, sirenHistorySize> sirenHistory {};
    bool sirenActive = false;
    int crossoverSectionTop = baseHeight, playlistSectionTop = baseHeight;

    bool radioMode = false;
    bool radioOnAir = false;          ///< the station is heard; else radioStatusText says what the radio does
    juce::String radioStatusText;
    bool seekDragging = false, volumeDragging = false;
    bool fileDragHover = false;
    double lastDragActivityMs = 0.0;
    float displayLevel = 0.0f;
    float progress = 0.0f;
    float marqueeOffset = 0.0f;
    juce::String title, subLine, timeText;
    bool deck1WasPlaying = false;

    /** What the screen and the level meter show: the timer draws them again only when it changes. */
    struct ScreenPicture
    {
        juce::String title, subLine, timeText, radioStatusText, stationName;
        float progress = 0.0f, displayLevel = 0.0f, marqueeOffset = 0.0f;
        bool radioMode = false, radioOnAir = false, fileDragHover = false, deck1Playing = false;

        bool operator== (const ScreenPicture& other) const
        {
            return title == other.title && subLine == other.subLine && timeText == other.timeText
                && radioStatusText == other.radioStatusText && stationName == other.stationName
                && progress == other.progress && displayLevel == other.displayLevel
                && marqueeOffset == other.marqueeOffset && radioMode == other.radioMode
                && radioOnAir == other.radioOnAir && fileDragHover == other.fileDragHover
                && deck1Playing == other.deck1Playing;
        }
    };

    ScreenPicture screenPicture() const;
    ScreenPicture shownScreen;

    //==============================================================================================
    // Controls
    HoldTextButton fullControlButton;
    juce::TextButton topButton { "TOP" };
    GlyphButton minimiseButton;
    juce::TextButton radioButton { "RADIO" }, listButton { "LIST" };
    GlyphButton previousButton, playButton, nextButton;
    HoldTextButton rewindButton;
    juce::TextButton dubButton { "DUB IT" };
    HoldTextButton phaseButton, throwButton, sirenButton;
    GlyphButton sirenSettingsButton;
    PresetArrow previousPresetButton { 1 }, nextPresetButton { 0 };
    juce::TextButton eqButton { "EQ" };
    juce::TextButton sectionButton { "CROSSOVER & PADS" };
    juce::OwnedArray<juce::TextButton> killButtons;
    VintageSwitch linkSwitch;
    juce::OwnedArray<PadButton> padButtons;

    std::unique_ptr<juce::FileChooser> padChooser;

private:
    bool isDeck1Playing() const;
    bool inRadioMode() const;
    bool isVisibleInConsole() const;
    double now() const;

    void setUpHeader();
    void setUpTransport();
    void setUpActions();
    void setUpEqualiser();
    void setUpCrossoverAndPads();
    void decodeLogo();

    // Timer steps
    void endStaleDragHover();
    void refreshToggles();
    void refreshPlayGlyph();
    void recordSirenHistory();
    void refreshRadioTexts();
    void showNoticeLine();
    void refreshFileTexts();
    void showPendingStationText();
    void advanceMarquee();
    void refreshTransportTooltips();
    void refreshKillsAndPads();
    void checkForTrackEnd();
    void advanceAfterTrackEnd();

    void setTitle (const juce::String& newTitle);
    void requestBackgroundColourSave();
    void flushBackgroundColour();
    void backgroundColourChanged (juce::Colour colour);

    // Painting
    void paintHeader (juce::Graphics&) const;
    void paintScreen (juce::Graphics&);
    void drawSeekBar (juce::Graphics&, juce::Rectangle<float> area);
    void paintLevelMeter (juce::Graphics&) const;
    void paintSirenScope (juce::Graphics&) const;
    void paintVolume (juce::Graphics&) const;
    void paintPresetDisplay (juce::Graphics&) const;
    void paintCrossoverSection (juce::Graphics&) const;
    void paintPlaylistSection (juce::Graphics&) const;
    void drawSectionTitle (juce::Graphics&, const juce::String& text, int y) const;
    void drawSmallLabel (juce::Graphics&, const juce::String& text, int x, int y) const;
    void drawSeparator (juce::Graphics&, int y) const;

    AudioEngine& engine;
    PlayerPanel* deckPanel = nullptr;
    PlaylistPanel* embeddedPlaylist = nullptr;
    juce::Image logo;
    bool tooltipsShowRadio = false;

    /** The deferred settings write; owned, so it cannot outlive the player. */
    struct DeferredWrite : juce::Timer
    {
        std::function<void()> write;
        void timerCallback() override { stopTimer(); if (write) write(); }
    };

    double lastBackgroundWriteMs = -1.0e12;
    bool backgroundWritePending = false;
    DeferredWrite backgroundWriteTimer;
    juce::Component::SafePointer<BackgroundPicker> openPicker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompactPlayerComponent)
};

/** What the pad menu's result handler keeps from the moment the menu opened. */
struct CompactPadMenuCapture
{
    juce::Component::SafePointer<CompactPlayerComponent> player;
    int pad = 0;
    juce::String path;
};
