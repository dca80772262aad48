/*
 * Turns presses of the console's audio buttons into menus, call-outs, windows and drawers, and
 * passes what the user picks on to the engine. Menu ids make a round trip: addAudioItems hands
 * them out, the asynchronous menu returns one, and handleAudioItem takes the caller's offset off
 * and picks the action. The vinyl settings are references to the console's own variables, so a
 * choice changes those first and the engine's copy after. The settings window and the drawers are
 * built at first use and kept, so later calls only show, hide or refill them.
 */
#include "app/AudioMenus.h"

#include "app/DeviceErrorAlert.h"
#include "engine/AudioEngine.h"
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/mixer/ExtInputPanel.h"
#include "panels/mixer/MasterLimiterPanel.h"

namespace
{
    // Ids start at 1 because a JUCE menu reports 0 when it is dismissed. The runs from cueOff and
    // from slow must stay consecutive and in this order, since handleAudioItem works out the cue
    // mode and the stop speed from the distance to the first id of the run.
    enum MenuItem
    {
        audioDeviceSettings = 1, cueDevice = 2, vinylStopModeItem = 3,
        cueOff = 10, splitLR = 11, extDevice = 12,
        slow = 20, medium = 21, fast = 22,
        stopDelay = 23, rewindDelay = 24, delaySettings = 25,
    };

    /** The master panel's MASTER dial, known by the parameter it carries. */
    juce::Slider* findMasterGainDial (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            // A slider without the property yields an empty var, which does not match the name, so
            // the search goes on past it.
            if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && slider->getProperties()["midiParam"] == "master_gain")
                return slider;

            // The search is depth first: everything below one child is looked through before its
            // next sibling, and the first match ends it.
            if (auto* below = findMasterGainDial (*child))
                return below;
        }

        return nullptr;
    }

    // The two numbers belong together: a name of 14 characters stays whole, while one of 15 keeps
    // its first 12 and gains two dots, which makes 14 again. A caption is therefore never longer
    // than the limit.
    constexpr int cueCaptionWholeUpTo = 14;
    constexpr int cueCaptionKeeps = 12;
}

// The engine and the four vinyl settings are bound by reference and must outlive this object. The
// console is held by a SafePointer, which turns null when the component is deleted, while the
// controls are plain pointers copied as given.
AudioMenus::AudioMenus (AudioEngine& e, juce::Component& c, Controls cs, VinylSettings vinyl)
    : vinylStopMode (vinyl.stopMode), stopSpeed (vinyl.stopSpeed), stopDelayOn (vinyl.stopDelayOn),
      rewindDelayOn (vinyl.rewindDelayOn), engine (e), console (&c), controls (cs)
{
}

// Defined here because the header only forward-declares the two panel classes, and a unique_ptr
// cannot delete an incomplete type.
AudioMenus::~AudioMenus() = default;

//==================================================================================================
juce::Rectangle<int> AudioMenus::popupTargetArea (juce::Component* named) const
{
    // A control the console never placed has no size; a pop-up aimed at it would point at the
    // console's top-left corner.
    const auto usable = [] (juce::Component* c) { return c != nullptr && c->isShowing() && ! c->getScreenBounds().isEmpty(); };

    if (usable (named))
        return named->getScreenBounds();

    if (usable (controls.settingsButton))
        return controls.settingsButton->getScreenBounds();

    // The last resort is an area of one pixel at the pointer, since the menu options and the
    // call-out take a rectangle and not a point.
    return juce::Rectangle<int> (1, 1).withPosition (juce::Desktop::getMousePosition());
}

// Changes only how the button looks: without a notification, showing a state cannot set off the
// button's own action. A missing button is skipped.
void AudioMenus::setToggle (juce::Button* button, bool on)
{
    if (button != nullptr)
        button->setToggleState (on, juce::dontSendNotification);
}

//==================================================================================================
juce::PopupMenu AudioMenus::buildAudioMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("AUDIO");
    addAudioItems (menu, 0);
    return menu;
}

// The ticks are read during this call, so a menu has to be built anew for each showing; one kept
// from earlier would show old states.
void AudioMenus::addAudioItems (juce::PopupMenu& menu, int idOffset) const
{
    menu.addItem (idOffset + audioDeviceSettings, "Audio Device Settings...");
    menu.addSeparator();

    // Without a selector the mode is 0, which equals none of the three ids, so no cue mode is
    // ticked.
    const auto cueMode = controls.cueModeSelector != nullptr ? controls.cueModeSelector->getSelectedId() : 0;
    juce::PopupMenu cueModes;
    cueModes.addItem (idOffset + cueOff, "CUE OFF", true, cueMode == 1);
    cueModes.addItem (idOffset + splitLR, "SPLIT L/R", true, cueMode == 2);
    cueModes.addItem (idOffset + extDevice, "EXT DEVICE", true, cueMode == 3);
    menu.addSubMenu ("Cue Mode", cueModes);
    menu.addItem (idOffset + cueDevice, "Cue Device...");
    menu.addSeparator();

    menu.addItem (idOffset + vinylStopModeItem, "Vinyl Stop Mode", true, vinylStopMode);

    // The submenu is offered only while the mode is on. Switching the mode closes the menu, so the
    // change shows when the menu is next built.
    if (vinylStopMode)
    {
        juce::PopupMenu options;
        options.addSectionHeader ("Stop Speed");
        options.addItem (idOffset + slow, "Slow", true, stopSpeed == 0);
        options.addItem (idOffset + medium, "Medium", true, stopSpeed == 1);
        options.addItem (idOffset + fast, "Fast", true, stopSpeed == 2);
        options.addSeparator();
        options.addSectionHeader ("Delay");
        options.addItem (idOffset + stopDelay, "Stop Delay On/Off", true, stopDelayOn);
        options.addItem (idOffset + rewindDelay, "Rewind Delay On/Off", true, rewindDelayOn);
        options.addItem (idOffset + delaySettings, "Delay Settings...");
        menu.addSubMenu ("Vinyl Stop Options", options);
    }
}

void AudioMenus::showAudioMenu()
{
    buildAudioMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (popupTargetArea (controls.audioSetupButton)),
                                    [weak = juce::WeakReference<AudioMenus> (this)] (int result)
                                    {
                                        if (auto* self = weak.get())
                                            self->handleAudioMenuResult (result);
                                    });
}

void AudioMenus::handleAudioMenuResult (int itemId)
{
    // The selector's own change handling applies the mode, after this menu has gone.
    handleAudioItem (itemId, 0, juce::sendNotificationAsync);
}

// Taking the offset off brings an id back to the enum: with an offset of 100, id 121 becomes 21,
// which is Medium. Ids that match no case give false, so a menu that mixes these items with its
// own can go on to try the id itself.
bool AudioMenus::handleAudioItem (int itemId, int idOffset, juce::NotificationType cueModeChange)
{
    switch (itemId - idOffset)
    {
        case audioDeviceSettings: showAudioSettingsWindow(); break;
        case cueDevice:           showCueDeviceMenuOnceMenusAreGone(); break;

        case vinylStopModeItem:
            // The console's variable is flipped first, and the button and the engine then copy it,
            // so that all three hold the same value.
            vinylStopMode = ! vinylStopMode;
            setToggle (controls.vinylStopModeButton, vinylStopMode);
            engine.vinylStopMode.store (vinylStopMode);
            break;

        case cueOff: case splitLR: case extDevice:
            // Maps the run of ids onto the selector's 1 to 3: extDevice is 12, and 12 - 10 + 1
            // gives 3. Without a selector the choice has no effect but still counts as handled.
            if (controls.cueModeSelector != nullptr)
                controls.cueModeSelector->setSelectedId (itemId - idOffset - cueOff + 1, cueModeChange);
            break;

        case slow: case medium: case fast:
            // Gives 0, 1 or 2 by distance from the first id: fast is 22, and 22 - 20 stores 2.
            stopSpeed = itemId - idOffset - slow;
            setBrakeRates (engine, stopSpeed);
            break;

        case stopDelay:
            stopDelayOn = ! stopDelayOn;
            engine.stopDelayOn.store (stopDelayOn);
            break;

        case rewindDelay:
            rewindDelayOn = ! rewindDelayOn;
            engine.rewindDelayOn.store (rewindDelayOn);
            break;

        case delaySettings: showVinylDelaySettings(); break;
        default: return false;
    }

    return true;
}

void AudioMenus::setBrakeRates (AudioEngine& engine, int speed)
{
    // Single-precision times, as the brake speeds have always been given.
    const auto seconds = speed == 0 ? 1.8f : (speed == 2 ? 0.4f : 0.9f);
    // The rate is one divided by the time in seconds: 1.8 gives about 0.56, 0.9 about 1.11 and 0.4
    // gives 2.5. The floor of 0.1 keeps the divisor away from zero; the three present times all
    // lie above it.
    const auto rate = 1.0 / (double) juce::jmax (seconds, 0.1f);

    engine.deck1TapeStop.brakeRate.store (rate);
    engine.deck2TapeStop.brakeRate.store (rate);
}

//==================================================================================================
void AudioMenus::showAudioSettingsWindow()
{
    // The first call only has to build the window, because its constructor already makes it
    // visible.
    if (audioSettingsWindow == nullptr)
    {
        // The lambda refers to the engine directly and not through this object, so the engine must
        // live as long as the window does.
        audioSettingsWindow = std::make_unique<AudioSettingsWindow> (engine.deviceManager, [&audio = engine] { audio.playTestSound(); });
        return;
    }

    // With nothing open, the user has likely just started JACK or plugged in an interface.
    if (engine.deviceManager.getCurrentAudioDevice() == nullptr)
        audioSettingsWindow->getSettings().rescanDevices();

    // An existing window may be hidden or behind others, so it is both shown and raised.
    audioSettingsWindow->setVisible (true);
    audioSettingsWindow->toFront (true);
}

//==================================================================================================
void AudioMenus::showCueDeviceMenu()
{
    const auto names = engine.cueOutput.getOutputDeviceNames();

    // A menu without items would give the user nothing to see, so a message explains the empty
    // list instead.
    if (names.isEmpty())
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::InfoIcon)
                                          .withTitle ("No Devices")
                                          .withMessage ("No additional audio output devices found.")
                                          .withButton ("OK"),
                                      nullptr);
        return;
    }

    juce::PopupMenu menu;
    // Ids are positions plus one, which leaves 0 to mean a dismissed menu; selectCueDevice takes
    // the one off again.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 1, names[i]);

    // The names are captured as a copy, so the result is looked up in the list the user saw, even
    // if devices have come or gone in the meantime.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (popupTargetArea (controls.cueDeviceButton)),
                        [weak = juce::WeakReference<AudioMenus> (this), names] (int result)
                        {
                            if (auto* self = weak.get())
                                self->selectCueDevice (result, names);
                        });
}

void AudioMenus::showCueDeviceMenuOnceMenusAreGone()
{
    // callAsync queues the work behind the message being handled now, which lets the menu that
    // asked for the list finish closing first.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<AudioMenus> (this)]
    {
        auto* self = weak.get();

        if (self == nullptr)
            return;

        // The server's word that the menu's place must be painted again can wait unread behind
        // the replies to the list's own requests until the mouse moves: the console would show
        // the menu's last picture under the list. It is painted anew without waiting for it.
        if (self->console != nullptr)
            self->console->repaint();

        self->showCueDeviceMenu();
    });
}

juce::String AudioMenus::cueDeviceCaption (const juce::String& deviceName)
{
    return deviceName.length() > cueCaptionWholeUpTo ? deviceName.substring (0, cueCaptionKeeps) + ".." : deviceName;
}

void AudioMenus::selectCueDevice (int itemId, const juce::StringArray& names)
{
    // A dismissed menu gives 0 and ends here without a change; the upper bound keeps the index
    // below inside the list.
    if (itemId < 1 || itemId > names.size())
        return;

    const auto& name = names[itemId - 1];

    // The caption is changed only after the device has opened, so after a failure the button goes
    // on showing its former text.
    if (! engine.cueOutput.openDevice (name))
    {
        DeviceErrorAlert::show (name);
        return;
    }

    if (controls.cueDeviceButton != nullptr)
        controls.cueDeviceButton->setButtonText (cueDeviceCaption (name));
}

//==================================================================================================
AudioMenus::VinylDelayContent::VinylDelayContent (AudioMenus& owner)
{
    auto& echo = owner.engine.vinylDelay;
    // Rows are matched by position with the knobs and with the writes further down: index 2 is WET
    // in all three, so a row added or moved here must be added or moved there too. Each value is
    // loaded from the engine, so the box opens on the current settings.
    const struct { const char* title; double minimum, maximum; float value; } specs[] {
        { "RATE ms", 1.0, 2000.0, echo.delayMs.load() },
        { "FEEDBACK", 0.0, 0.98, echo.feedback.load() },
        { "WET", 0.0, 1.0, echo.mix.load() },
        { "TONE", 0.0, 1.0, echo.damp.load() },
        { "OUTPUT", 0.0, 1.0, echo.output.load() },
    };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto knob = std::make_unique<KnobComponent> (specs[i].title, specs[i].minimum, specs[i].maximum, specs[i].value, juce::String());
        knob->setDotsStyle();
        knob->titleOnTop = true;
        // Knobs are 88 wide and stand 96 apart. The fifth starts at 12 + 4 * 96 = 396 and ends at
        // 484, inside the content's width of 520.
        knob->setBounds (12 + 96 * (int) i, 4, 88, 95);
        addAndMakeVisible (*knob);
        knobs[i] = std::move (knob);
    }

    // Rates up to 400 ms take the first half of the travel.
    auto& rate = knobs[0]->getSlider();
    rate.setSkewFactorFromMidPoint (400.0);
    rate.setValue (echo.delayMs.load(), juce::dontSendNotification);

    // Rate and output are stored straight into their fields and so are limited here to the ranges
    // of their knobs, while the other three go through the engine's setters. The new time is
    // stored before updateDelaySamples is called, an order to keep.
    const std::function<void (EchoEngine&, double)> writes[] {
        [] (EchoEngine& d, double v) { d.delayMs.store ((float) juce::jlimit (1.0, 2000.0, v)); d.updateDelaySamples(); },
        [] (EchoEngine& d, double v) { d.setFeedback ((float) v); },
        [] (EchoEngine& d, double v) { d.setMix ((float) v); },
        [] (EchoEngine& d, double v) { d.setDamping ((float) v); },
        [] (EchoEngine& d, double v) { d.output.store ((float) juce::jlimit (0.0, 1.0, v)); },
    };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // A plain pointer is enough for the handler below, because the handler is stored in this
        // knob's own slider.
        auto* knob = knobs[i].get();
        // The handler that keeps the label current runs only on later changes, so the first text
        // is written by hand.
        knob->updateValueLabel();
        // The box outlives nothing it needs: once the console has gone the knobs write nowhere.
        knob->getSlider().onValueChange = [weak = juce::WeakReference<AudioMenus> (&owner), knob, write = writes[i]]
        {
            if (auto* self = weak.get())
                write (self->engine.vinylDelay, knob->getSlider().getValue());
            // Stands outside the check so that the label still follows the knob when there is no
            // engine left to write to.
            knob->updateValueLabel();
        };
    }

    caption.setText ("VINYL STOP / REWIND DELAY", juce::dontSendNotification);
    caption.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 9.0f, juce::Font::bold));
    caption.setColour (juce::Label::textColourId, ThemePalette::accent);
    caption.setJustificationType (juce::Justification::centred);
    caption.setBounds (0, 104, 520, 14);
    addAndMakeVisible (caption);

    // The call-out box fits itself around its content, so the size has to be fixed before launch.
    // The caption ends at 104 + 14 = 118, just inside the height.
    setSize (520, 120);
}

AudioMenus::VinylDelayContent::~VinylDelayContent() = default;

void AudioMenus::showVinylDelaySettings()
{
    // The box takes ownership of the content, so a new one is made at each call. With no parent
    // given it opens on the desktop, which is why the target area is in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::make_unique<VinylDelayContent> (*this),
                                            popupTargetArea (controls.audioSetupButton), nullptr);
}

//==================================================================================================
bool AudioMenus::drawerWasJustDismissed()
{
    // The listener is asked for at each drawer toggle, before the question is put. While the
    // second callback is not wired, the && gives false and the toggle goes ahead.
    if (installDrawerDismissListener)
        installDrawerDismissListener();

    return consumeRecentDrawerDismiss && consumeRecentDrawerDismiss();
}

// Visits everything below root, though not root itself. It has to run after the content is in
// place, because buttons added later keep JUCE's default of firing on release.
void AudioMenus::setButtonsTriggeredOnMouseDown (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->setTriggeredOnMouseDown (true);

        setButtonsTriggeredOnMouseDown (*child);
    }
}

void AudioMenus::createInputDrawer (int contentHeight)
{
    // The drawer gets a plain pointer to its content; inputPanel goes on owning the panel.
    inputPanel = std::make_unique<ExtInputPanel> (engine);
    inputDrawer = std::make_unique<SettingsDrawer>();
    inputDrawer->setContent (inputPanel.get(), contentHeight);
    inputDrawer->hideHeader();
    inputDrawer->topInset = drawerTopInset;
    // Closing undoes what toggleInputDrawer set: the three buttons go dark and the request to show
    // the input device is withdrawn.
    inputDrawer->onClosed = [this]
    {
        setToggle (controls.extInButton, false);
        setToggle (controls.micButton, false);
        setToggle (controls.lineButton, false);
        engine.showInputDevice (false);
    };

    // addChildComponent does not make the drawer visible, so nothing appears until it is opened.
    if (console != nullptr)
        console->addChildComponent (*inputDrawer);

    setButtonsTriggeredOnMouseDown (*inputDrawer);
}

void AudioMenus::toggleInputDrawer (int section, int contentHeight)
{
    // The press that has just closed the drawer also reaches this toggle, and without the early
    // return it would open the drawer again at once.
    if (drawerWasJustDismissed())
        return;

    if (inputDrawer == nullptr)
        createInputDrawer (contentHeight);

    // Only a press for the section on show closes the drawer: with section 1 open, another 1
    // closes it, while a 2 goes on to the switch below.
    if (inputDrawer->isOpen && inputDrawerSection == section)
    {
        inputDrawer->close();
        setToggle (controls.extInButton, false);
        return;
    }

    // The inputs' device opens with the page, so that the page shows its channels.
    engine.showInputDevice (true);

    // An open drawer switches sections without closing.
    inputDrawerSection = section;
    inputPanel->showSection (section);
    // The two pages ask for different heights, 720 and 820, so the drawer is laid out again with
    // the new height before it opens.
    inputDrawer->contentHeight = contentHeight;
    inputDrawer->resized();
    inputDrawer->open();
    setToggle (controls.extInButton, true);
    // Exactly the button of the chosen section is lit, so switching from mic to line also darkens
    // the former one.
    setToggle (controls.micButton, section == 1);
    setToggle (controls.lineButton, section == 2);
}

void AudioMenus::createMasterDrawer()
{
    masterPanel = std::make_unique<MasterLimiterPanel> (engine);
    masterDrawer = std::make_unique<SettingsDrawer>();
    masterDrawer->setContent (masterPanel.get(), masterContentHeight);
    masterDrawer->hideHeader();
    masterDrawer->topInset = drawerTopInset;
    masterDrawer->drawerWidth = masterDrawerWidth;
    masterDrawer->fitHeightToContent = true;
    masterDrawer->onClosed = [this] { setToggle (controls.masterButton, false); };

    if (console != nullptr)
        console->addChildComponent (*masterDrawer);

    // Bounds are worked out once, after the width, the inset and the height rule have been set and
    // the drawer has been offered to the console.
    masterDrawer->updateBounds();
    setButtonsTriggeredOnMouseDown (*masterDrawer);
}

// Each toggle first brings the gain dial up to the engine's value. It is set without a
// notification, so that reading the gain does not send it back as if the user had moved the dial.
void AudioMenus::toggleMasterDrawer()
{
    if (drawerWasJustDismissed())
        return;

    if (masterDrawer == nullptr)
        createMasterDrawer();

    // The drawer shows and hides itself, not the panel, so the panel cannot follow on its own.
    if (auto* dial = findMasterGainDial (*masterPanel))
        dial->setValue (engine.masterGain.load(), juce::dontSendNotification);

    if (masterDrawer->isOpen)
        masterDrawer->close();
    else
        masterDrawer->open();
}
