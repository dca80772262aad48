#pragma once

#include "lookandfeel/FrameTimer.h"
#include "app/AudioMenus.h"
#include "app/PadOperations.h"
#include "app/RadioTroubleWindow.h"
#include "app/TailWatcher.h"
#include "app/TempoDetectionWorker.h"
#include "engine/AudioEngine.h"
#include "lookandfeel/LoadNotice.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "mapping/MidiMapper.h"
#include "persistence/SamplePadFile.h"
#include "persistence/XmlFile.h"
#include "platform/KeyboardRepeat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class PlayerPanel;
class EQPanel;
class ReverbPanel;
class DelayPanel;
class SamplePadPanel;
class CrossoverPanel;
class SirenPanel;
class PlaylistPanel;
class CompactPlayerComponent;
class PlaylistDrawer;
class DrawStylePanel;
class AudioSettingsWindow;
class MidiMappingWindow;
class SettingsDrawer;
class ExtInputPanel;
class MasterLimiterPanel;
class MidiAuditReport;

/** The console: the one component filling the main window. It owns the engine, the mapper, both
    deck strips and every panel, builds the header row and lays everything out.

    For its first 2.5 s it takes no clicks, so a press meant for the welcome screen cannot land on
    a console control behind it. Every button of the console fires on press, not on release. */
class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::FileDragAndDropTarget,
                      public juce::KeyListener,
                      private FrameTimer
{
public:
    /** The two deck strips side by side, or deck 1 alone at full width. */
    class DeckContainer : public juce::Component
    {
    public:
        DeckContainer (PlayerPanel& deck1, PlayerPanel& deck2);

        void paint (juce::Graphics&) override;
        void resized() override;
        /** True when paint covers the whole container but its rounded corners with an opaque fill. */
        bool fillsItsBounds() const;

        PlayerPanel* deck1 = nullptr;
        PlayerPanel* deck2 = nullptr;
        bool singleDeck = false;
    };

    /** The logo in the header: a click opens the product's web page. */
    class LogoLink : public juce::Component,
                     public juce::SettableTooltipClient
    {
    public:
        LogoLink();
        void mouseDown (const juce::MouseEvent&) override;

        std::function<void()> onClick;
    };

    static constexpr int timerPeriodMs = 100;
    static constexpr int focusDelayMs = 300;
    static constexpr int midiOpenDelayMs = 1500;
    static constexpr int midiReopenDelayMs = 2000;
    static constexpr int clicksAcceptedDelayMs = 2500;
    static constexpr int headerHeight = 52;
    static constexpr const char* productWebAddress = "https://zembrax.audio";

    MainComponent();
    ~MainComponent() override;

    //==============================================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;
    void focusGained (FocusChangeType cause) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    /** Whether the key press is the auto-repeat of a key held down, for the console's own
        controls that act on a key: a toggle or a trigger acts once per press. */
    bool isKeyRepeat (const juce::KeyPress& key) { return keyboardRepeat.isRepeat (key.getKeyCode()); }

    //==============================================================================================
    /** Applies `singleDeckMode` to the deck area. */
    void applyDeckViewMode();

    /** Adds a component that arrives after construction (the colour editor, the drawers' content)
        and makes its buttons fire on press like every other button of the console. */
    void addLaterChild (juce::Component& child);

    /** Sets every button below root to fire on press. */
    static void makeButtonsFireOnPress (juce::Component& root);

    /** The logo destinations for an image of the given size: the first crop, the second crop and
        the smallest rectangle holding both (empty when the image is not valid). */
    struct LogoLayout
    {
        juce::Rectangle<int> firstSource, firstDestination, secondSource, secondDestination, area;
    };
    static LogoLayout logoLayoutFor (int imageWidth, int imageHeight);

    /** How many times the MIDI devices have been opened (the start-up steps open them twice). */
    int getMidiDeviceOpenCount() const noexcept { return midiDeviceOpenCount; }

    /** Delayed steps (start-up, DUB IT) scheduled by any console and not yet due (message
        thread only): they free themselves only when they fire, so a test waits for none to be left. */
    static int getPendingSteps() noexcept { return pendingSteps; }

    /** Opens the web address through the default browser; replaceable so that tests open none. */
    std::function<void (const juce::URL&)> openWebPage;

    //==============================================================================================
    std::function<void (bool)> onCompactModeChanged;

    VavidAvizizaLookAndFeel consoleLookAndFeel;
    // Held on the heap: the engine is too large to sit inside a component.
    std::unique_ptr<AudioEngine> engineStorage;
    AudioEngine& engine;
    juce::Image logoImage;
    LogoLink logoLink;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<PlayerPanel> deck1Panel, deck2Panel;
    std::unique_ptr<DeckContainer> deckContainer;
    std::unique_ptr<EQPanel> eqPanel;
    std::unique_ptr<ReverbPanel> reverbPanel;
    std::unique_ptr<DelayPanel> delayPanel;
    std::unique_ptr<SamplePadPanel> samplePadPanel;
    std::unique_ptr<CrossoverPanel> crossoverPanel;
    std::unique_ptr<SirenPanel> sirenPanel;
    std::unique_ptr<PlaylistPanel> playlistPanel;
    std::unique_ptr<CompactPlayerComponent> compactPlayer;
    bool compactMode = false;
    bool playlistInCompactPlayer = false;
    juce::TextButton playlistButton { "PLAYLIST" }, masterButton { "MASTER" }, initButton { "INIT" };
    bool limiterLampActive = false, limiterLampHot = false;
    int activeDeck = 0;
    bool echoReverbExpanded = false, eqExpanded = false, sirenPadsExpanded = false, crossoverExpanded = false;
    bool playlistExpanded = true;
    bool playlistDrawerOpen = false;
    juce::TextButton playlistArrowButton { "^" };
    std::unique_ptr<PlaylistDrawer> playlistDrawer;
    std::unique_ptr<DrawStylePanel> colourEditor;
    juce::TextButton settingsButton { "SETTINGS" }, midiLearnButton { "MIDI LEARN" }, keyAssignButton { "KEY ASSIGN" },
                     micButton { "MIC" }, lineButton { "LINE" }, themeButton { "THEME" }, oneDeckButton { "1 DECK" },
                     twoDecksButton { "2 DECKS" }, vinylStopButton { "VINYL STOP MODE" };
    juce::ComboBox cueModeBox;
    juce::TextButton cueDeviceButton { "CUE DEV" }, extInButton { "EXT IN" }, recButton { "REC" };
    juce::Label recTimeLabel;
    juce::TextButton radioButton { "RADIO" }, audioSetupButton { "AUDIO SETUP" }, sessionButton { "SESSION" };
    std::unique_ptr<AudioSettingsWindow> audioSettingsWindow;
    std::unique_ptr<MidiMappingWindow> midiMappingWindow;
    bool radioMode = false;
    int radioStation = 0;
    double radioStartedAt = 0.0;
    bool radioSwitchPending = false;
    double radioSwitchAt = 0.0;
    int radioNextStation = 0;
    bool singleDeckMode = true;
    bool vinylStopMode = true;
    int vinylStopSpeed = 1;
    bool stopDelayOn = true, rewindDelayOn = true;
    bool deck1LoadedOnce = false;
    int lastAutoSirenSlot = -1;
    MidiMapper midiMapper;
    KeyboardRepeat keyboardRepeat;
    bool midiLearnMode = false, keyAssignMode = false;
    juce::Component::SafePointer<juce::Component> learnFlashComponent;
    juce::uint32 learnFlashUntil = 0;
    juce::String learnMessage;
    juce::uint32 learnMessageUntil = 0;
    std::map<juce::Component*, juce::String> controlTargets;
    std::unique_ptr<juce::MouseListener> learnMouseListener, playlistDismissListener, drawerDismissListener;
    /** The press that last closed a settings drawer from outside it; null once consumed. */
    juce::Time lastDrawerDismissTime;
    bool quitDialogOpen = false;
    int recordingMode = 0;
    juce::String recordingDialogPath;
    bool recordingDialogOpen = false, recordingStopPending = false;
    /** REC was pressed and its dialogs are open: nothing records yet, and REC shows it waits. */
    bool recordingPending = false;
    /** The last take was cut short (the disk refused it, its device went), stopped and reported:
        REC, dark, shows a steady fault mark until it is pressed for the next take. */
    bool recordingFault = false;

    //==============================================================================================
    /** The REC and RADIO lamps' 10 x 10 areas, empty when the lamp is not lit; REC's lamp also
        shows while it waits for its dialogs, and after a take the disk refused. */
    juce::Rectangle<int> recLampArea() const;
    juce::Rectangle<int> radioLampArea() const;

    //==============================================================================================
    // Window hand-over and compact player

    //==============================================================================================
    // Keys, mouse, file drop, timer and shutdown

    /** A path a drop onto the console takes: its extension (after the last full stop of the file
        name, any letter case) is one of the audio types the playlist reads. */
    static bool isDroppableAudioPath (const juce::String& path);

    /** One beat of the 100 ms timer: deck commands, learn overlay, limiter lamps, recording time
        and radio display, then the lamps' repaint. */
    void timerTick();

    /** The seconds of a recording written as "mm:ss" (minutes not limited to two digits). */
    static juce::String recordingTimeText (juce::int64 frames, double sampleRate);

    //==============================================================================================
    // Compact mode

    /** Shrinks the console into the compact player, or brings the full console back; the window
        follows through onCompactModeChanged. */
    void setCompactPlayerMode (bool on);

    /** The compact window's height: 278, plus 117 with the crossover and pads row, plus 240 with
        the playlist; 278 while there is no compact player. */
    int compactWindowHeight() const;

    //==============================================================================================
    // Deck loading

    // Decks are numbered 0 (deck 1) and 1 (deck 2) here, as the playlist numbers them.

    /** The deck's transport runs and it is neither paused nor stopped nor fading out. */
    bool isDeckPlaying (int deck) const;
    /** Brakes the deck with its vinyl stop; the engine stops it, or loads a pending file, when
        the brake has ended. */
    void brakeStopDeck (int deck);
    /** The vinyl brake in vinyl stop mode, else a fade. */
    void stopDeck (int deck);

    /** A file already opened, on its way to a deck. */
    using OpenedReader = std::unique_ptr<juce::AudioFormatReader>;

    /** A file dropped on a deck strip: opened first, then asks before replacing a playing track,
        then loads. */
    void confirmAndLoadTrack (int deck, const juce::File& file);
    /** The "Replace Currently Playing Track?" answer: 1 loads the file (the one opened before the
        question, else the path, opened now), anything else nothing. */
    void replaceQuestionAnswered (int result, int deck, const juce::String& path, OpenedReader reader);
    static juce::String replaceQuestionMessage (int deck, const juce::String& path);
    /** The track name the question shows: the file name without its extension. */
    static juce::String questionTrackName (const juce::String& path);

    /** Opens the file and, when it opened, puts it on the deck; in the one-deck view it also
        starts it, except the very first deck-1 load, which only cues. */
    void loadTrackToDeck (int deck, const juce::File& file);
    /** The rules of loadTrackToDeck for a file that has opened. */
    void loadOpenedTrack (int deck, OpenedReader reader, const juce::String& path);

    /** Every road that loads a deck ends here when the file would not open: the deck's strip (deck
        1's while deck 2's is hidden), and the compact player, name the file and say why. Nothing
        is stopped. */
    void tellDeckFileRefused (int deck, const juce::File& file, AudioFormats::OpenFailure why);
    /** The engine kept a deck's track because its next file would not open. */
    void deckLoadRefused (int deck, const juce::String& path, AudioFormats::OpenFailure why);
    /** A session named a file its pad would not take: deck 1's strip, and the compact player, say why. */
    void sessionPadFileRefused (const juce::String& path);
    /** A session's playlist named files not found: how many, and the first, are shown, while the
        rows stay listed as missing. */
    void sessionRowsNotFound (const juce::StringArray& paths);

    void playlistRowDoubleClicked (const juce::File& file);
    void playlistTrackDropped (const juce::File& file);
    void playlistTrackLoaded (const juce::File& file, int deck);
    void playlistTempoFound (float bpm);
    void stripTookFile (int deck, const juce::String& path);
    void deckLoadedAfterBrake (int deck, const juce::String& path);
    /** Files from the compact player: all go to the playlist, the first one plays on deck 1. */
    void compactFilesRequested (const juce::StringArray& paths);
    /** The playlist's cue preview of a row, on or off. */
    void playlistPreviewRequested (const juce::File& file, bool on);

    /** Every console write of the master tempo goes through here: held to 20..300 BPM. */
    void setMasterTempo (double bpm);
    static constexpr double minMasterTempo = 20.0, maxMasterTempo = 300.0;

    //==============================================================================================
    // Controls and panel wiring
    /** The four rows of panels whose expand toggles share the console's height. */
    enum class Section { echoReverb, equaliser, sirenPads, crossover };

    /** The rows as expanded now fit the console's height. */
    bool sectionsFit() const;
    /** Every row and its panels collapsed (the playlist is not a row). */
    void collapseAllSections();
    /** A panel's expand toggle fired: its row follows it, and a row that no longer fits leaves
        the others collapsed; then the console is laid out again. */
    void sectionToggled (Section section, bool nowExpanded);

    /** Deck 0 or 1 becomes the selected deck. */
    void selectDeck (int deck);
    /** A strip changed the echo's time or feedback: the echo, the other strip and the echo panel. */
    void deckDelayTimeChanged (const PlayerPanel& source, float ms);
    void deckDelayFeedbackChanged (const PlayerPanel* source, float feedback);
    /** A deck's CUE: only one deck is cued at a time. */
    void deckCueToggled (int deck, bool on);
    /** A deck's PLAY: alone while a cue routes a deck to the cue output, else the other deck stops. */
    void deckPlayPressed (int deck);
    /** The playlist's PLAY NEXT: the deck that plays hands over to the other one, which starts. */
    void playNextFromPlaylist();

    void startDeckRewind (int deck);
    void releaseDeckRewind (int deck);
    /** The playlist's REWIND: deck 1 while it plays or deck 2 does not, else deck 2. */
    void rewindActiveDeck();

    /** Slot 0..3 into the siren (an empty slot plays the slot's factory sound), then a new note. */
    void playSirenSlot (int slot);
    /** The slot's sound without playing it; an empty slot gets its factory sound. */
    void loadSirenSlot (int slot, bool force);
    void retriggerSiren();
    void closeSirenGate();
    /** The playlist's automatic siren: a random slot, never the last one twice. */
    void startAutomaticSiren();

    /** Pad 0..7 from its start when it holds a sample. */
    void triggerPad (int pad);
    /** Both strips' and the pad panel's pad labels from the pad engine. */
    void refreshPadViews();

    /** The master tempo from the file of the active deck, in the background. */
    void detectMasterTempo();
    /** A detection's result: the master tempo when one was found, and the BPM label. */
    void applyDetectedTempo (double bpm);
    /** Deck 1's file while deck 1 plays or deck 2 does not, else deck 2's. */
    juce::String activeDeckFilePath() const;

    // The compact player's requests.
    /** Puts the playlist into the compact player (out of its drawer first) or back into the
        console, hidden; `embed` hands the panel, or none, to the compact player. */
    void setPlaylistInCompactPlayer (bool on, const std::function<void (PlaylistPanel*)>& embed);
    void refreshEqualiserFromEngine();
    void minimiseWindow();
    void setWindowAlwaysOnTop (bool on);
    /** The window keeps its place and becomes 470 wide and `height` high. */
    void setCompactWindowHeight (int height);
    void compactPrevious();
    void compactNext();
    void compactRewindPressed()    { startDeckRewind (0); }
    void compactRewindReleased()   { releaseDeckRewind (0); }

    /** The siren menu: three banks of factory sounds and the four deck slots. */
    juce::PopupMenu buildSirenSlotMenu() const;
    void showSirenSlotMenu();
    /** 100..162 a factory sound, 1..4 a slot (its factory sound when empty); others nothing. */
    void sirenSlotMenuFinished (int result);

    static constexpr int compactWindowWidth = 470;
    static constexpr int firstSirenMenuPresetId = 100;

    PadOperations padOperations { engine.pads, SamplePadFile::getSamplePadsFile() };
    AudioMenus audioMenus { engine, *this, { &audioSetupButton, &cueDeviceButton, &settingsButton, &vinylStopButton,
                                             &cueModeBox, &extInButton, &micButton, &lineButton, &masterButton },
                            { vinylStopMode, vinylStopSpeed, stopDelayOn, rewindDelayOn } };
    TempoDetectionWorker tempoDetection;

    /** Over the console for as long as the started engine has no output device: the performer
        would otherwise play to silence with no word of why. */
    LoadNotice noOutputNotice;
    static constexpr const char* noOutputText = "No audio output: start JACK or connect an audio interface";
    void updateNoOutputNotice();

    //==============================================================================================
    // Parameter registry
    /** The registrations the build made: the crossover band ids, registered twice, count twice. */
    int getTargetRegistrationCount() const noexcept   { return targetRegistrationCount; }

    //==============================================================================================
    // Control identification and learning

    /** On the desktop while a learn mode is on: every press anywhere in the program picks the
        control under the mouse for learning, and still reaches that control. */
    class LearnMouseListener : public juce::MouseListener
    {
    public:
        explicit LearnMouseListener (MainComponent& owner) : console (owner) {}
        void mouseDown (const juce::MouseEvent& e) override   { console.handleLearnClick (e.eventComponent); }

    private:
        MainComponent& console;
    };

    static constexpr int learnFlashMs = 550;
    static constexpr int learnMessageMs = 2200;
    static constexpr int learnMessageFadeMs = 400;
    static constexpr int midiRefreshDelayMs = 100;
    static constexpr int clearAllItemId = 9000, refreshDevicesItemId = 9001, runAuditItemId = 9002;

    /** Rebuilds controlTargets from the panels' own lookups. */
    void stampControlTargets();
    void stampDeckControlTargets (PlayerPanel* strip, const juce::String& idPrefix);

    /** The parameter id a control stands for, from the table, its own "midiParam" property or an
        id-like component ID, trying each parent in turn; empty when nothing up the chain has one. */
    juce::String targetIdForControl (const juce::Component* control) const;

    /** The click actions of MIDI LEARN and KEY ASSIGN: each reads its button's toggle state. */
    void setMidiLearnMode();
    void setKeyAssignMode();

    /** A press anywhere while a learn mode is on. */
    void handleLearnClick (juce::Component* clicked);

    /** The mapper's learned callbacks: confirm, flash the control, save. */
    void handleMidiLearned (const juce::String& id, int number, int channel);
    void handleKeyLearned (const juce::String& id, int keyCode);

    /** "DECK 1 FILTER Q" for "d1_filter_q": the confirmation's name of a target. */
    static juce::String targetDisplayLabel (const juce::String& id);

    /** Shows the mapping editor window, built on first use; its edits save the mappings. */
    void showMappingEditor();

    /** Writes "midi_mappings.xml"; with force off, nothing is written while both tables are empty. */
    bool saveMidiMappingsFile (bool force);

    /** The learn menus. Each is built with the ids of its target rows (item id = position + 1), so
        the result handlers can be called directly. */
    juce::PopupMenu buildMidiLearnMenu (std::vector<juce::String>& rowIds);
    juce::PopupMenu buildKeyAssignMenu (std::vector<juce::String>& rowIds);
    void showMidiLearnMenu();
    void showKeyAssignMenu();
    void handleMidiLearnMenuResult (int itemId, const std::vector<juce::String>& rowIds);
    void handleKeyAssignMenuResult (int itemId, const std::vector<juce::String>& rowIds);

    /** The second pop-up of a mapped row: 1 re-learns (re-assigns), 2 clears. */
    void handleMidiMappingRowResult (const juce::String& id, int choice);
    void handleKeyMappingRowResult (const juce::String& id, int choice);

    /** Writes the mapping audit report and shows its summary. */
    void runMidiAudit();

    /** Where the report goes: the desktop, or the documents folder (created) when there is no desktop. */
    static juce::File midiAuditReportFile();

    /** Shows the audit's alert; replaceable so that tests read it. */
    std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)> showAuditAlert;

    /** Whether the 100 ms timer must repaint the console for the learn overlay. */
    bool learnOverlayNeedsRepaint() const;

    /** The learn overlay, drawn over every panel. */
    void paintLearnOverlay (juce::Graphics& g);
    void drawLearnConfirmation (juce::Graphics& g, juce::uint32 now);
    static void drawLearnBadge (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool isMidi);

    //==============================================================================================
    // DUB IT, THROW, header actions and drawers

    /** KILL of either strip: the crossover's MID and HIGH bands follow the button. */
    void setKillMidHigh (bool on);
    /** INF: on freezes the echo loop; off releases it with a long glide, only when it was held. */
    void setEchoHold (bool on);
    /** DUB IT of deck 0 or 1: send, wait one echo, kill, freeze; off undoes what its steps did. */
    void dubIt (bool on, int deck);
    /** THROW of deck 0 or 1 pressed or released. The first press of a throw saves the reverb's
        wet level and sends; the last strip let go restores the sends and lets the tail decay
        before the wet level comes back. */
    void reverbThrow (int deck, bool pressed);

    bool isThrowHeld (int deck) const   { return juce::isPositiveAndBelow (deck, 2) && throwHeld[(size_t) deck]; }
    bool isTailWatcherRunning() const   { return tailWatcher != nullptr; }

    /** Shows the playlist in its drawer, or starts closing an open one. */
    void togglePlaylistDrawer();
    /** Asks an open drawer to slide out; without one the console only forgets it was open. */
    void closePlaylistDrawer();
    /** The drawer has slid out: the playlist goes back into the console. */
    void handlePlaylistDrawerDismissed();

    /** True, once, when the press being handled has closed a settings drawer from outside it. */
    bool consumeRecentDrawerDismiss();
    /** Puts the settings drawers' outside-press listener on the desktop (the first call only). */
    void installDrawerDismissListener();

    /** The cue box's choice: 1 off, 2 split, 3 the cue device (its menu when none runs). */
    void cueModeSelected (int itemId);
    void vinylStopModeClicked();

    /** Shows the input warning; replaceable so that tests read it. */
    std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)> showInputWarning;
    /** Opens the cue device menu; replaceable so that tests see whether it opened. */
    std::function<void()> openCueDeviceMenu;

    static constexpr const char* inputWarningTitle = "Microphone access is off";
    static constexpr const char* inputWarningMessage =
        "Zembrax can't use the mic or line input because microphone access is turned off.\n\n"
        "Open System Settings > Privacy & Security > Microphone, enable Zembrax, then arm the input again.";

    static constexpr int dubItMinimumWaitMs = 100, dubItHoldDelayMs = 3, dubItReleaseStepMs = 30;
    static constexpr float throwMinimumWet = 0.7f, throwSendLevel = 0.3f;

    /** Closes the playlist drawer on a press outside it, its PLAYLIST button and its arrow. */
    class PlaylistDismissListener : public juce::MouseListener
    {
    public:
        explicit PlaylistDismissListener (MainComponent& owner);
        ~PlaylistDismissListener() override;
        void mouseDown (const juce::MouseEvent& e) override;

    private:
        MainComponent& console;
    };

    /** Closes a settings drawer on a press outside it, other than the press that opened it. */
    class DrawerDismissListener : public juce::MouseListener
    {
    public:
        explicit DrawerDismissListener (MainComponent& owner);
        ~DrawerDismissListener() override;
        void mouseDown (const juce::MouseEvent& e) override;

    private:
        MainComponent& console;
    };

    //==============================================================================================
    // Radio mode

    /** One built-in station. The addresses are ours to choose; tests point them at a local server. */
    struct RadioStation
    {
        juce::String streamUrl, name, webPageUrl, tickerText;
    };

    static constexpr int numRadioStations = 3;
    static std::array<RadioStation, numRadioStations> defaultRadioStations();
    std::array<RadioStation, numRadioStations> radioStations = defaultRadioStations();

    /** The station of an index clamped to the table (negative gives the first). */
    const RadioStation& radioStationAt (int index) const;

    /** Enters radio mode on a station, or changes station: recordings stop, playing decks brake
        or fade out, and deck 1 plays the stream. */
    void radioModeOn (int station);
    /** Leaves radio mode: the stream stops and deck 1 plays files again. */
    void radioModeOff();
    /** The timer's failover check while radio mode is on: a station that cannot be heard is
        left for the next one, 6.5 s after a notice. Time comes from MillisecondClock. */
    void radioFailover();
    /** Steps the station: +1 for the next one, -1 for the previous one, round the ring. */
    void stepRadioStation (int direction);

    /** The RADIO button's menu, shown asynchronously; its result goes to radioMenuChosen. */
    juce::PopupMenu buildRadioMenu() const;
    void showRadioMenu();
    void radioMenuChosen (int result);
    static constexpr int stopRadioMenuId = 9;

    //==============================================================================================
    // Recording

    /** The REC button's click: asks for a file when it goes on, stops and reports when it goes off. */
    void toggleRecording();
    /** The save chooser's result: an empty file cancels. */
    void startRecordingToFile (const juce::File& chosen);
    /** The "Recording Format" box's result: 0 Cancel, 1 one file, 2 parts of 2 GB. */
    void onRecordingFormatChosen (int result);
    /** The overwrite question's result: 1 replaces the listed takes, anything else cancels. */
    void onRecordingOverwriteAnswered (int result);
    /** The "Recording Saved" box's result: 1 shows the folder. */
    void revealRecordingFolder (int result);

    /** Shows a folder in the system's file browser; tests replace it. */
    std::function<void (const juce::File&)> revealInFileBrowser = [] (const juce::File& folder) { folder.revealToUser(); };
    /** Lets tests make the recorders' files fail; applied to each recorder as it starts. */
    SessionRecorder::StreamWrapper recordingStreamWrapper;

    static juce::String defaultRecordingName (juce::Time localTime);
    /** The file a take writes for a chosen name: always ".wav". */
    static juce::File recordingFileFor (const juce::File& chosen);
    /** The files a take at path would replace: the stems, the numbered parts, or the one file. */
    static juce::Array<juce::File> existingTakeFiles (const juce::File& path, bool stems, bool split);

    //==============================================================================================
    // Sessions, reset and settings menus

    /** How the console opens its choosers and alerts, and what time it is: real dialogs and the
        clock unless a test replaces them. The chooser launcher calls back once, with the chosen
        file or an empty one. */
    using ChooserCallback = std::function<void (const juce::File& result)>;
    struct ChooserRequest
    {
        juce::String title;
        juce::File initial;
        juce::String patterns;
        int flags = 0;
    };
    std::function<void (const ChooserRequest&, ChooserCallback)> launchFileChooser =
        [this] (const ChooserRequest& request, ChooserCallback callback) { openFileChooser (request, std::move (callback)); };
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> showAlert =
        [] (const juce::MessageBoxOptions& options, std::function<void (int)> callback)
        {
            juce::AlertWindow::showAsync (options, std::move (callback));
        };
    std::function<juce::Time()> currentTime = [] { return juce::Time::getCurrentTime(); };

    /** Writes the whole session (engine, slots, playlist, vinyl) in one go, then its mappings
        sidecar; a failure is shown and leaves the old files. Only a saved session is added to
        the recent list. */
    bool saveSessionFile (const juce::File& file);
    /** Loads a session file; a missing, malformed or foreign one changes nothing and is shown. */
    bool loadSessionFile (const juce::File& file);
    void refreshPanelsAfterSessionLoad();
    /** The echo, reverb, equaliser, crossover and siren panels catch up with the engine: after a
        session load and after the reset, which both change their values behind them. */
    void refreshProcessorPanelsFromEngine();

    /** The Save Session chooser; the continuation learns whether a session was saved. */
    void showSaveSessionDialog (std::function<void (bool saved)> continuation = {});
    /** The chooser's file (empty when cancelled): ".zbx" is given, and a different file that
        the chooser did not ask about is asked about first. */
    void saveSessionChosen (const juce::File& chosen, std::function<void (bool saved)> continuation);
    /** The answer to "Replace Session?" (1 = Replace). */
    void replaceSessionAnswered (int result, const juce::File& target, std::function<void (bool saved)> continuation);
    void showLoadSessionDialog();
    void loadSessionChosen (const juce::File& chosen);

    /** mix.txt gives mix.zbx, mix gives mix.zbx, mix.ZBX stays. */
    static juce::File withSessionExtension (const juce::File& chosen);
    /** "Session 2025-05-01 21-30.zbx" for that local time. */
    static juce::String suggestedSessionName (juce::Time when);
    /** "Sessions" in the documents' "Zembrax" folder. */
    static juce::File getSessionsFolder();
    /** "last_session.zbx", never written by the console; the "Zembrax" folder is made. */
    static juce::File getLastSessionFile();
    static bool addRecentSession (const juce::String& path);
    static juce::StringArray readRecentSessions();

    /** With no home folder that can be named, the performer is told once, as the window comes up,
        where settings, sessions and recordings are kept instead, and why. */
    void tellWhereFilesAreKeptWithoutAHome();
    static constexpr const char* noHomeTitle = "No Home Folder";
    static juce::String noHomeMessage (const juce::String& whyNoHome, const juce::File& keptIn);

    juce::PopupMenu buildSessionMenu (const juce::StringArray& recentSessions) const;
    void showSessionMenu();
    /** A SESSION menu result, with the recent list the menu was built from. */
    void handleSessionMenuResult (int itemId, const juce::StringArray& recentSessions);

    /** Whether a quit now would cut off sound or a take: a deck or the radio plays, or a recorder runs. */
    bool isPlayingOrRecording() const;
    /** The quit question; a request while it (or its save chooser) is open is dropped. */
    void confirmQuit (std::function<void()> quitAction);
    void keepKeyTapsFromAnsweringTheQuitQuestion();
    /** Its answer: 1 "Save", 2 "Don't Save", 0 "Cancel" or escape. */
    void quitQuestionAnswered (int result, std::function<void()> quitAction);

    static juce::String resetConfirmationMessage();
    void confirmResetEverything();
    /** The confirmation's answer: 1 "Reset Everything". */
    void resetConfirmationAnswered (int result);
    void resetEverything();

    juce::PopupMenu buildSettingsMenu() const;
    void showSettingsMenu();
    void handleSettingsMenuResult (int itemId);
    /** The THEME menu for the theme name "settings.xml" stores. */
    juce::PopupMenu buildThemeMenu (const juce::String& storedTheme) const;
    void showThemeMenu();
    void handleThemeMenuResult (int itemId);
    void toggleDrawStylePanel();
    /** The colour editor's palette-changed action. */
    void refreshKnobRingColours();
    /** The colour editor's DONE: keeps a custom palette and closes the editor. */
    void saveCustomPalette();

    static constexpr int recentSessionBaseId = 100;
    static constexpr int colourEditorWidth = 520, colourEditorHeight = 620;

private:
    void timerCallback() override;
    void forgetKeysReleasedElsewhere();

    /** A button that holds the keyboard clicks on Return; this keeps the console's buttons from
        clicking again with each repeat of a Return held down. */
    struct ReturnRepeatGuard : juce::KeyListener, juce::FocusChangeListener
    {
        ReturnRepeatGuard (juce::Component& consoleToGuard, KeyboardRepeat& repeatsToTell);
        ~ReturnRepeatGuard() override;

        void globalFocusChanged (juce::Component* focused) override;
        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

        juce::Component& console;
        KeyboardRepeat& repeats;

        JUCE_DECLARE_NON_COPYABLE (ReturnRepeatGuard)
    };

    ReturnRepeatGuard returnRepeatGuard { *this, keyboardRepeat };

    // The construction steps that are not plain member set-up, in the order they run.
    void applyStartUpTheme();
    void buildDeckStrips();
    void buildPanels();
    void installPanelCallbacks();
    void copyCrossoverSplitsIntoEcho();
    void installDeckStripCallbacks();
    void setUpHeaderControls();
    void installPlaylistPreview();
    void buildTargetTable();
    void installLearnHandlers();
    void setUpLogo();
    void scheduleStartUpSteps();
    void scheduleStep (int delayMs, std::function<void (MainComponent&)> step);
    void openMidiDevices();

    void paintButtonGroup (juce::Graphics&, const juce::Component& first, const juce::Component& last) const;
    void paintRadioFrame (juce::Graphics&) const;
    void paintLamps (juce::Graphics&) const;
    bool recordingTimeCounts() const;

    int midiDeviceOpenCount = 0;
    static int pendingSteps;
    LogoLayout logoLayout;

    //----==========================================================================================
    // Window hand-over and compact player

    //----==========================================================================================
    // Keys, mouse, file drop, timer and shutdown

    void updateLimiterLamps();
    void updateRecordingTime();
    /** Ends the take when the audio device that fed it has stopped or gone. */
    void stopTakeIfDeviceLost();
    void updateRadioDisplay();
    void removeDesktopListeners();

    bool recordingTimeShown = false;   // whether the header last made room for the recording time

    //----==========================================================================================
    // Compact mode

    /** Every drawer shut at once, without its slide: a drawer still sliding in would otherwise
        bring itself in front of the compact player at every step and cover it. */
    void closeDrawersAtOnce();
    void createCompactPlayer();
    void installCompactPlayerCallbacks();
    /** The compact player's notice line shows what a strip or the pad panel told the performer. */
    void showNoticeInCompactPlayer (const juce::String& notice);

    //----==========================================================================================
    // Deck loading

    void installDeckLoadingCallbacks();
    AudioFilePlayer& deckPlayerFor (int deck) const;
    PlayerPanel& deckStripFor (int deck) const;
    using OpenedStep = std::function<void (MainComponent&, OpenedReader)>;

    /** Opens the file for the deck off the message thread; only when it opened does whenOpened
        run, and decide what to stop, brake or replace. A refusal is told on the deck's strip. */
    void openForDeck (int deck, const juce::File& file, OpenedStep whenOpened);
    void askBeforeReplacing (int deck, const juce::String& path, OpenedReader reader);
    void putOnDeck (int deck, OpenedReader reader, const juce::String& path);
    void playDoubleClickedRow (OpenedReader reader, const juce::String& path);
    void playDroppedTrack (OpenedReader reader, const juce::String& path);
    /** The strip back on the file the deck really holds. */
    void showDeckFileAgain (int deck);
    void leaveRadioModeForDeck1();

    int previewRequest = 0;   // counts preview requests, so a late load cannot undo a newer one

    //----==========================================================================================
    // Controls and panel wiring
    void wireDeckStrip (PlayerPanel& strip, int deck);
    void installCueCallbacks();
    void styleHeaderControls();
    PlayerPanel& stripOf (int deck) const   { return deck == 0 ? *deck1Panel : *deck2Panel; }
    PlayerPanel& otherStripOf (const PlayerPanel& strip) const;
    void setSectionPanelsExpanded (Section section, bool expanded);

    //----==========================================================================================
    // Parameter registry
    using TargetTable = std::map<juce::String, MidiTarget>;

    // Each unit's rows, by id; the build registers them in its own order.
    void addDeckTargets (TargetTable&, int deck);
    void addMixerTargets (TargetTable&);
    void addEchoAndReverbTargets (TargetTable&);
    void addSirenTargets (TargetTable&);
    void addInputPadPlaylistAndViewTargets (TargetTable&);

    void startBothDecksTogether();
    void followSplitInEcho (int split, float hz);
    void pressSirenSlotTarget (int slot, bool pressed);
    /** Reads "midi_mappings.xml" and "sample_pads.xml"; one that is there but cannot be read is
        kept as ".bak" and the performer is told once, by one alert for both. */
    void readMappingAndPadFiles();
    static juce::String describeUnreadFile (const juce::File& file, const juce::String& reason,
                                            const juce::String& consequence);

    int targetRegistrationCount = 0;


    //----==========================================================================================
    // Control identification and learning

    void collectControlIds (const juce::Component& parent, MidiAuditReport& report) const;
    juce::Component* pickedLearnControl (juce::Component* clicked) const;
    void addLearnMouseListener();
    void removeLearnMouseListener();
    void lightLearnButton (juce::TextButton& button);
    void showMidiMappingRowMenu (const juce::String& id);
    void showKeyMappingRowMenu (const juce::String& id);

    /** Takes the console's hooks back out of the program-wide learn state; the first destructor step. */
    void releaseLearnHooks();

    //----==========================================================================================
    // DUB IT, THROW, header actions and drawers
    void installGestureCallbacks();
    void installHeaderActions();
    void dubItOn (int deck, int generation);
    void dubItOff (int deck, int generation);
    void dubItKillStep (int generation);
    void dubItHoldStep (int generation);
    void dubItReleaseHoldStep (int generation);
    void dubItReleaseKillStep (int generation);
    void scheduleDubItStep (int delayMs, void (MainComponent::*step) (int), int generation);
    void startThrow();
    void endThrow();
    void tailFinished();
    void refreshReverbPanel();
    void createPlaylistDrawer();
    /** A press at a screen point counts as inside a drawer: on it, on a pop-up or dialog of its
        own, or while a modal box is up. */
    static bool pressBelongsTo (const juce::Component& drawer, const juce::MouseEvent& e);
    std::vector<SettingsDrawer*> settingsDrawers() const;

    int dubItGeneration = 0;
    std::array<bool, 2> dubItKillBands {};   ///< MID, HIGH: the kills DUB IT's own step switched on
    bool dubItSetHold = false;               ///< the echo hold is DUB IT's own
    float throwSavedWet = 0.45f;
    std::array<bool, 2> throwSavedSendOn {};
    std::array<float, 2> throwSavedSendLevel { 1.0f, 1.0f };
    std::array<bool, 2> throwHeld {};
    bool throwSaved = false;                 ///< a throw is held or its tail is still decaying
    std::unique_ptr<TailWatcher> tailWatcher;
    bool drawerDismissListenerInstalled = false;

    //----==========================================================================================
    // Radio mode

    void connectRadioAndRecordingButtons();
    void stopRecordersForRadio();
    void stopPlayingDecksForRadio();
    void dropDeck1LoadsForRadio();
    bool radioStationFailed (double now);
    void announceRadioFailure (double now);

    // Since when the station has been without a connection: its choice, or the last tick that
    // saw it connected, so that a dropped stream gets its full 25 s to come back.
    double radioDisconnectedSince = 0.0;

    // The station's silence and drops of the last minute, and how much of each the streamer had
    // counted at the last tick.
    RadioTroubleWindow radioSilenceWindow { 60000.0 }, radioDropWindow { 60000.0 };
    double radioSilenceSeen = 0.0;
    int radioDropsSeen = 0;
    void noteRadioTrouble (double now);

    //----==========================================================================================
    // Recording

    bool recordingMayStart() const;
    void showRecordingPending (bool pending);
    /** The take being set up is dropped: REC no longer waits. */
    void endRecordingPending();
    double recordingSampleRate() const;
    void askBeforeStartingTake (const juce::Array<juce::File>& existing);
    void startPendingTake();
    void recordingStartFailed (const SessionRecorder::StartFailure& failure, const juce::File& chosen);
    /** Stops the take and shows what was kept and where; `why` opens the message when the
        performer did not stop it. */
    void stopRecordingAndReport (const juce::String& why = {});
    void recordingLabelShown (juce::Colour colour);
    void recordingTimeHidden();
    void stopTakeRecorders();
    /** The recorders of the take: the master recorder, or the three stems. */
    std::vector<SessionRecorder*> takeRecorders();
    /** Each tick: what the recorders met on their way to the disk is told at once; a take the
        disk refused is stopped and reported. */
    void reportRecorderEvents();
    void stopTakeAfterDiskFault (const juce::StringArray& notes);
    /** Ends a take that the performer did not stop: reported at once, and REC goes dark with the
        steady mark of a take cut short. */
    void stopTakeCutShort (const juce::String& why, juce::StringArray notes);
    bool takeDeviceIsPlaying() const;
    bool takeHadDevice = false;
    std::vector<SessionRecorder::Event> takeRecorderEvents();
    struct TakeSummary
    {
        juce::String text;           // what was saved, and where
        juce::File folder;           // what "Show in Finder" shows
        bool nothingKept = false;
        bool somethingLost = false;
    };
    TakeSummary summariseTake();
    juce::String keptText();
    static juce::String recorderEventText (const SessionRecorder::Event& event);
    void showRecordingSummary (const juce::String& title, juce::MessageBoxIconType icon, const juce::String& message,
                               const juce::File& folder);

    // The take being set up between the dialogs: its file and, for a stereo take, the format.
    juce::File pendingRecordingFile;
    bool pendingRecordingStems = false;
    int pendingRecordingFormat = 0;
    juce::File savedRecordingFolder;
    bool recordingSplit = false, recordingStems = false;
    // What the recorders told of the take that is still to be shown, and whether it is at risk.
    juce::StringArray heldRecorderNotes;
    bool heldNotesAtRisk = false;

    //----==========================================================================================
    // Sessions, reset and settings menus

    void connectSessionAndSettingsButtons();
    void openFileChooser (const ChooserRequest& request, ChooserCallback callback);
    void reportFileProblem (const juce::String& title, const juce::String& message);
    XmlFile::Outcome writeSessionFiles (const juce::File& file);
    void applyVinylSettings (int stopSpeed, bool stopDelay, bool rewindDelay, bool stopMode);
    void setBrakeRatesForSpeed (int speed);
    void writeWaveformColouring (bool mono, juce::Colour colour);
    void repaintWindowAndConsole();
    void resetDecksAndRecorders();
    void resetProcessors();
    void resetSirenAndInputs();
    void emptyDecksAndPads();
    void resetConsoleModes();
    void resetLayoutAndAppearance();

    std::unique_ptr<juce::FileChooser> sessionChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
