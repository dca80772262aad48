#pragma once

#include "app/AudioSettingsWindow.h"
#include "app/SettingsDrawer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioEngine;
class ExtInputPanel;
class KnobComponent;
class MasterLimiterPanel;

/** The console's audio set-up operations: the AUDIO menu, the cue device menu, the vinyl stop
    options with their echo call-out, the "Audio Settings" window and the two settings drawers
    (mic and line inputs, master and limiter). The console owns one, hands it the engine, itself
    and the buttons these operations light, and calls it from those buttons and its menus.

    Every menu, message box and call-out result holds a weak reference to this object and does
    nothing once the console (and with it this object) has gone. */
class AudioMenus
{
public:
    /** The console's controls that these operations point at or switch. Any may be missing. */
    struct Controls
    {
        juce::Component* audioSetupButton = nullptr;   ///< "AUDIO SETUP": target of the menu and the call-out
        juce::Button* cueDeviceButton = nullptr;       ///< "CUE DEV": target of the cue menu, shows the device
        juce::Component* settingsButton = nullptr;     ///< "SETTINGS": the target while the others have no size
        juce::Button* vinylStopModeButton = nullptr;   ///< "VINYL STOP MODE"
        juce::ComboBox* cueModeSelector = nullptr;     ///< "CUE OFF" 1, "SPLIT L/R" 2, "EXT DEVICE" 3
        juce::Button* extInButton = nullptr;           ///< "EXT IN"
        juce::Button* micButton = nullptr;             ///< "MIC"
        juce::Button* lineButton = nullptr;            ///< "LINE"
        juce::Button* masterButton = nullptr;          ///< "MASTER"
    };

    /** The vinyl stop settings. The console keeps them, beside the rest of what a session holds;
        the AUDIO menu reads and switches the console's own copy, so that both menus and the
        session always agree. */
    struct VinylSettings
    {
        bool& stopMode;
        int& stopSpeed;        ///< 0 "Slow", 1 "Medium", 2 "Fast"; other values brake as Medium
        bool& stopDelayOn;
        bool& rewindDelayOn;
    };

    AudioMenus (AudioEngine& engine, juce::Component& console, Controls controls, VinylSettings vinyl);
    ~AudioMenus();

    //==============================================================================================
    void showAudioMenu();
    /** The AUDIO menu as it reads now. */
    juce::PopupMenu buildAudioMenu() const;
    /** The chosen item of the AUDIO menu; 0 (dismissed) or an unknown id does nothing. */
    void handleAudioMenuResult (int itemId);

    /** The AUDIO menu's items as they read now, their ids moved by idOffset, for another menu
        that offers them among its own. */
    void addAudioItems (juce::PopupMenu& menu, int idOffset) const;
    /** An item of addAudioItems chosen, with the same offset; false for any other id. The cue mode
        selector hears of a new mode as `cueModeChange` says. */
    bool handleAudioItem (int itemId, int idOffset, juce::NotificationType cueModeChange);

    void showAudioSettingsWindow();

    void showCueDeviceMenu();
    /** The cue device list asked for from a menu, shown once that menu has gone. */
    void showCueDeviceMenuOnceMenusAreGone();
    /** Opens the cue device at position itemId − 1 of the names the menu showed. */
    void selectCueDevice (int itemId, const juce::StringArray& names);
    /** The cue device's name as the "CUE DEV" button shows it. */
    static juce::String cueDeviceCaption (const juce::String& deviceName);

    void showVinylDelaySettings();

    void toggleMicSettingsDrawer()     { toggleInputDrawer (1, 720); }
    void toggleLineSettingsDrawer()    { toggleInputDrawer (2, 820); }
    void toggleInputDrawer (int section, int contentHeight);
    void toggleMasterDrawer();

    /** Where a pop-up for the named control points: the control while it has a size and shows,
        else SETTINGS while that shows, else the mouse. */
    juce::Rectangle<int> popupTargetArea (juce::Component* named) const;

    //==============================================================================================
    /** The five knobs of the vinyl echo and their caption, inside the call-out. */
    class VinylDelayContent : public juce::Component
    {
    public:
        VinylDelayContent (AudioMenus& owner);
        ~VinylDelayContent() override;

        KnobComponent& knob (int index) { return *knobs[(size_t) index]; }
        juce::Label caption;

    private:
        std::array<std::unique_ptr<KnobComponent>, 5> knobs;
    };

    //==============================================================================================
    /** The console's drawer dismissal; until it is wired these do nothing and report no dismissal. */
    std::function<void()> installDrawerDismissListener;
    std::function<bool()> consumeRecentDrawerDismiss;
    /** The console's top rows that the drawers leave uncovered (its header). */
    int drawerTopInset = 0;

    bool& vinylStopMode;
    int& stopSpeed;
    bool& stopDelayOn;
    bool& rewindDelayOn;
    int inputDrawerSection = 1;    ///< 1 mic, 2 line

    std::unique_ptr<ExtInputPanel> inputPanel;
    std::unique_ptr<SettingsDrawer> inputDrawer;
    std::unique_ptr<SettingsDrawer> masterDrawer;
    std::unique_ptr<MasterLimiterPanel> masterPanel;
    std::unique_ptr<AudioSettingsWindow> audioSettingsWindow;

    /** Sets both decks' brake rate for a stop speed; speeds other than 0 and 2 brake as Medium. */
    static void setBrakeRates (AudioEngine& engine, int speed);
    static constexpr int masterDrawerWidth = 502;
    static constexpr int masterContentHeight = 600;

private:
    /** True when the press that reached a drawer toggle has just closed that drawer from outside. */
    bool drawerWasJustDismissed();
    void createInputDrawer (int contentHeight);
    void createMasterDrawer();
    static void setButtonsTriggeredOnMouseDown (juce::Component& root);
    static void setToggle (juce::Button* button, bool on);

    AudioEngine& engine;
    juce::Component::SafePointer<juce::Component> console;
    Controls controls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioMenus)
    JUCE_DECLARE_NON_COPYABLE (AudioMenus)
};
