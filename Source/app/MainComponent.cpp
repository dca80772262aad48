/*
 * Builds the console and takes it down again, runs its delayed start-up steps, and lays out and
 * paints the area that holds the two deck strips. The constructor makes the strips first, then the
 * container that points at them and the panels bound to the engine, connects the callbacks, and
 * only then sets the size and starts the timer. Work that has to wait goes through scheduleStep,
 * which drops a step whose console has gone. The destructor first cuts the ties to the desktop and
 * the learn state, then closes recordings and stops the timer, and only then lets the panels go.
 */
#include "MainComponent.h"

#include "BinaryData.h"
#include "app/AudioSettingsWindow.h"
#include "app/ConsoleThemeKeys.h"
#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"
#include "compact/CompactPlayerComponent.h"
#include "lookandfeel/DrawStylePanel.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/LearnHighlight.h"
#include "mapping/MidiMappingWindow.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/mixer/ExtInputPanel.h"
#include "panels/mixer/MasterLimiterPanel.h"
#include "panels/siren/SirenPanel.h"
#include "persistence/SettingsFile.h"
#include "platform/DelayedCall.h"
#include "playlist/PlaylistPanel.h"

namespace
{
    constexpr float minSplitHz = 20.0f;
    constexpr float maxSplitHz = 20000.0f;
    constexpr int tooltipDelayMs = 600;
}

//==================================================================================================
MainComponent::LogoLink::LogoLink()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Acts on the press, as the console's buttons do; makeButtonsFireOnPress does not reach this
// component because it is not a juce::Button. With no onClick set, a press does nothing.
void MainComponent::LogoLink::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

//==================================================================================================
MainComponent::MainComponent()
    : FrameTimer (this),
      engineStorage (std::make_unique<AudioEngine>()),
      engine (*engineStorage)
{
    // Its background covers every pixel, so the window's own is not painted under each repaint.
    setOpaque (true);

    juce::LookAndFeel::setDefaultLookAndFeel (&consoleLookAndFeel);
    // Runs before any strip or panel exists, so that whatever they read from the theme while being
    // built is already the stored one.
    applyStartUpTheme();
    buildDeckStrips();

    deckContainer = std::make_unique<DeckContainer> (*deck1Panel, *deck2Panel);
    buildPanels();

    addAndMakeVisible (*deckContainer);
    addAndMakeVisible (*eqPanel);
    addAndMakeVisible (*reverbPanel);
    addAndMakeVisible (*delayPanel);
    installPanelCallbacks();
    crossoverPanel->expanded = false;

    copyCrossoverSplitsIntoEcho();

    addAndMakeVisible (*samplePadPanel);
    addAndMakeVisible (*crossoverPanel);
    addAndMakeVisible (*sirenPanel);
    addAndMakeVisible (*playlistPanel);
    // Added hidden. Coming after the panels, it lies in front of them once it is shown.
    addChildComponent (noOutputNotice);

    installDeckStripCallbacks();
    setUpHeaderControls();
    installPlaylistPreview();
    buildTargetTable();
    installLearnHandlers();
    setUpLogo();
    installGestureCallbacks();
    installHeaderActions();
    connectSessionAndSettingsButtons();
    connectRadioAndRecordingButtons();

    // Calls resized() at once, so every panel and header control the layout touches must exist by
    // this line.
    setSize (1440, 800);
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    KeyboardRepeat::sendRepeatsAsPressesAlone();
    deck1Panel->setSelected (true);
    startTimer (timerPeriodMs);

    // Neither the console nor its children take clicks from here on; the start-up step due at
    // clicksAcceptedDelayMs turns both back on.
    setInterceptsMouseClicks (false, false);
    scheduleStartUpSteps();
    // Walks only the children present now, so it stays the last step. A component added later has
    // to come in through addLaterChild to behave the same.
    makeButtonsFireOnPress (*this);
}

// What is not reset in this body goes after it, in reverse order of declaration: the engine and
// then the look-and-feel are declared ahead of the panels and so outlive them.
MainComponent::~MainComponent()
{
    audioSettingsWindow.reset();
    midiMappingWindow.reset();

    // The desktop would otherwise keep handing presses to listeners about to be deleted.
    removeDesktopListeners();
    releaseLearnHooks();

    // Written while the device is still open: its name, rate and buffer size are read from it.
    engine.saveDeviceSettings();

    // A recording left running is closed here, so that its file is complete and readable.
    engine.sessionRecorder.stop();
    if (engine.stemRecorder.anyRecording())
        engine.stemRecorder.stop();

    // No tick may arrive once the panels below start to go.
    stopTimer();

    // The learn state is process-wide: painting after this console has gone must not see it.
    midiLearnActive = false;
    keyAssignActive = false;
    armedLearnComponent = nullptr;

    removeKeyListener (this);

    // The panels hold references into the engine, so they go before it; the look-and-feel is
    // released by every child before the default is cleared.
    tooltipWindow.reset();
    compactPlayer.reset();   // it may hold the playlist as a child
    playlistPanel.reset();
    sirenPanel.reset();
    crossoverPanel.reset();
    samplePadPanel.reset();
    delayPanel.reset();
    reverbPanel.reset();
    eqPanel.reset();
    // Goes before the strips, because it keeps plain pointers to both.
    deckContainer.reset();
    deck1Panel.reset();
    deck2Panel.reset();

    // Cleared only while it is still this console's: a console built since may have made its own
    // look-and-feel the default, and that one has to stay.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &consoleLookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// A listener that was never created is a null entry and is skipped. The objects themselves are
// still owned by their members and are deleted later.
void MainComponent::removeDesktopListeners()
{
    for (auto* listener : { learnMouseListener.get(), playlistDismissListener.get(), drawerDismissListener.get() })
        if (listener != nullptr)
            juce::Desktop::getInstance().removeGlobalMouseListener (listener);
}

//==================================================================================================
// Construction steps

void MainComponent::applyStartUpTheme()
{
    ConsoleThemeKeys::applyFromFile (SettingsFile::defaultLocation());
}

// Both strips share the one echo and the one reverb, while tape stop, spin back, filter and phaser
// are separate for each deck.
void MainComponent::buildDeckStrips()
{
    deck1Panel = std::make_unique<PlayerPanel> (engine.deck1Player, "DECK 1", engine.delay, engine.reverb,
                                                engine.deck1TapeStop, engine.deck1SpinBack, engine.deck1Filter,
                                                engine.deck1Phaser);
    deck2Panel = std::make_unique<PlayerPanel> (engine.deck2Player, "DECK 2", engine.delay, engine.reverb,
                                                engine.deck2TapeStop, engine.deck2SpinBack, engine.deck2Filter,
                                                engine.deck2Phaser);
}

void MainComponent::buildPanels()
{
    eqPanel = std::make_unique<EQPanel> (engine.eq);
    reverbPanel = std::make_unique<ReverbPanel> (engine.reverb);
    delayPanel = std::make_unique<DelayPanel> (engine.delay, &engine.tapTempo);
    samplePadPanel = std::make_unique<SamplePadPanel> (engine.pads, padOperations);
    crossoverPanel = std::make_unique<CrossoverPanel> (engine.crossover);
    sirenPanel = std::make_unique<SirenPanel> (engine.siren, engine);
    sirenPanel->resetSlotsToDefaults();
    playlistPanel = std::make_unique<PlaylistPanel> (engine.deck1Player, engine.deck2Player);
}

void MainComponent::copyCrossoverSplitsIntoEcho()
{
    // Holds a split to 20..20000 Hz before the echo gets it: 12 Hz is stored as 20, 25000 Hz as
    // 20000.
    const auto clampSplit = [] (float hz) { return juce::jlimit (minSplitHz, maxSplitHz, hz); };

    // Splits 1 and 2 bound the MID band, the one the echo's band buttons pass or cut.
    engine.delay.lowSplitHz.store (clampSplit (engine.crossover.getSplitFrequency (1)));
    engine.delay.updateBandFilters();
    engine.delay.highSplitHz.store (clampSplit (engine.crossover.getSplitFrequency (2)));
    engine.delay.updateBandFilters();
}

void MainComponent::setUpLogo()
{
    logoImage = juce::ImageCache::getFromMemory (BinaryData::zembrax_console_logo_png,
                                                 BinaryData::zembrax_console_logo_pngSize);
    logoLayout = logoImage.isValid() ? logoLayoutFor (logoImage.getWidth(), logoImage.getHeight()) : LogoLayout {};

    addAndMakeVisible (logoLink);
    logoLink.setTooltip (juce::String ("Zembrax v") + "1.3.8" + "   |   " + productWebAddress);
    openWebPage = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    // Reads openWebPage at the moment of the click, so an opener put in after construction is the
    // one used, and an empty one makes the click do nothing.
    logoLink.onClick = [this] { if (openWebPage) openWebPage (juce::URL (productWebAddress)); };
}

int MainComponent::pendingSteps = 0;

// Runs the step on the message thread's later turn, handing it the console as an argument. Steps
// should use that argument and not capture `this`, since the console may be deleted while they
// wait.
void MainComponent::scheduleStep (int delayMs, std::function<void (MainComponent&)> step)
{
    ++pendingSteps;
    juce::Component::SafePointer<MainComponent> console (this);

    DelayedCall::after (delayMs, [console, step = std::move (step)]
    {
        // Counted down even when the console has gone, or the shared count would never return to
        // zero. It also comes before the step, so a step that schedules another takes the count
        // from 1 to 0 and back to 1.
        --pendingSteps;
        if (console != nullptr)
            step (*console);
    });
}

void MainComponent::scheduleStartUpSteps()
{
    scheduleStep (focusDelayMs, [] (MainComponent& console) { console.grabKeyboardFocus(); });

    // The second pass is scheduled from inside the first, so its delay counts from there: 1500 +
    // 2000 puts it about 3500 ms after construction, a second after clicks are accepted.
    scheduleStep (midiOpenDelayMs, [] (MainComponent& console)
    {
        console.openMidiDevices();

        // A controller plugged in while the welcome screen showed is found by this second pass.
        console.scheduleStep (midiReopenDelayMs, [] (MainComponent& c) { c.openMidiDevices(); });
    });

    // Given a parent, the tips are drawn inside the console and not in desktop windows of their
    // own.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);

    scheduleStep (clicksAcceptedDelayMs, [] (MainComponent& console) { console.setInterceptsMouseClicks (true, true); });
    tellWhereFilesAreKeptWithoutAHome();
}

void MainComponent::openMidiDevices()
{
    midiMapper.openMidiDevices();
    // Counts passes, not devices: it rises even when a pass finds nothing.
    ++midiDeviceOpenCount;
}

// Goes down the whole tree below root but leaves root itself alone.
void MainComponent::makeButtonsFireOnPress (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->setTriggeredOnMouseDown (true);

        makeButtonsFireOnPress (*child);
    }
}

// The child is checked here by itself because makeButtonsFireOnPress starts one level below it; a
// bare button would otherwise still fire on release.
void MainComponent::addLaterChild (juce::Component& child)
{
    if (auto* button = dynamic_cast<juce::Button*> (&child))
        button->setTriggeredOnMouseDown (true);

    makeButtonsFireOnPress (child);
    addAndMakeVisible (child);
}

//==================================================================================================
// Deck view

void MainComponent::applyDeckViewMode()
{
    // The flag alone changes no bounds, so the framework would not lay the container out again;
    // resized() is therefore called by hand, here and for the strips below.
    deckContainer->singleDeck = singleDeckMode;
    deckContainer->resized();
    deckContainer->repaint();

    deck1Panel->twoDeckLayout = ! singleDeckMode;
    deck1Panel->resized();
    // Deck 2 is shown only beside deck 1, so its strip keeps the two-deck layout whatever the
    // mode.
    deck2Panel->twoDeckLayout = true;
    deck2Panel->resized();

    // Only deck 1 plays the radio. While a change of station is pending the ticker text is left
    // empty, so the strip does not show the text of a station about to be left.
    if (radioMode)
        deck1Panel->setRadioMode (true, engine.radio.getStationName(), engine.radio.getWebPageUrl(),
                                  radioSwitchPending ? juce::String() : radioStationAt (radioStation).tickerText);
    else
        deck1Panel->setRadioMode (false, {}, {}, {});

    resized();
    repaint();
}

MainComponent::DeckContainer::DeckContainer (PlayerPanel& d1, PlayerPanel& d2)
    : deck1 (&d1), deck2 (&d2)
{
    addAndMakeVisible (d1);
    addAndMakeVisible (d2);
}

// Keeps a 4 pixel margin all round. A container smaller than 8 pixels gives sizes of 0, never
// negative ones.
void MainComponent::DeckContainer::resized()
{
    const auto w = juce::jmax (getWidth() - 8, 0);
    const auto h = juce::jmax (getHeight() - 8, 0);

    if (singleDeck)
    {
        deck1->setBounds (4, 4, w, h);
        // Hidden but not resized: it keeps its last bounds until both decks are shown again.
        deck2->setVisible (false);
        return;
    }

    deck2->setVisible (true);
    // For a container 1008 wide, w is 1000 and half 500: deck 1 spans 4 to 501 and deck 2 spans
    // 507 to 1004, two strips of 497 with a gap of 6. When half is below 4, both widths become 0.
    const auto half = w / 2;
    deck1->setBounds (4, 4, half >= 4 ? half - 3 : 0, h);
    deck2->setBounds (half + 7, 4, juce::jmax (w - half - 3, 0), h);
}

// Must agree with paint, which draws nothing below 4 x 4 and fills with panel2. If the two drift
// apart, a caller relying on true could leave out a background that nothing else covers.
bool MainComponent::DeckContainer::fillsItsBounds() const
{
    return getWidth() >= 4 && getHeight() >= 4 && ThemePalette::panel2.isOpaque();
}

void MainComponent::DeckContainer::paint (juce::Graphics& g)
{
    if (getWidth() < 4 || getHeight() < 4)
        return;

    // A repaint that falls wholly under one strip ends here, since neither the fill nor the border
    // would be seen.
    for (auto* strip : { deck1, deck2 })
        if (strip != nullptr && clipLiesUnderOpaqueChild (g, *strip, 6.0f, strip->fillsItsBounds()))
            return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    {
        // The strips are cut out of the clip for the fills only. Leaving this scope restores the
        // full clip, so the border below is drawn without those holes.
        juce::Graphics::ScopedSaveState state (g);

        for (auto* strip : { deck1, deck2 })
            if (strip != nullptr)
                excludeOpaqueChild (g, *strip, 6.0f, strip->fillsItsBounds());

        g.setColour (ThemePalette::panel2);
        g.fillRoundedRectangle (0.0f, 0.0f, width, height, 8.0f);

        // With two decks, the right half gets a veil of white at alpha 6 of 255, about 2 %. At a
        // width of 1008 it runs from 505 to 1004, ending at the same margin as deck 2.
        if (! singleDeck && getHeight() > 16)
        {
            g.setColour (juce::Colour (0x06ffffff));
            g.fillRect (width * 0.5f + 1.0f, 4.0f, juce::jmax (width - width * 0.5f - 5.0f, 1.0f),
                        juce::jmax (height - 8.0f, 1.0f));
        }
    }

    g.setColour (ThemePalette::border);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 8.0f, 1.5f);
}
