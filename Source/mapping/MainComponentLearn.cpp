/*
 * Runs the learn cycle of the console. With a mode on, a click on a control names the target, the
 * mapper waits for a MIDI message or a key, and its callback shows the result and saves the
 * mappings. The armed component links the steps: the click sets it, and the learned handlers pass
 * it to the flash and clear it. The handlers hold a bare pointer to the console, so they have to
 * be released before it goes.
 */
#include "app/MainComponent.h"

#include "lookandfeel/LearnHighlight.h"
#include "mapping/MidiMappingWindow.h"
#include "platform/MillisecondClock.h"

#include <cstring>

namespace
{
    using IdAndLabel = std::pair<const char*, const char*>;

    // "limiter_" comes before "limiter" so that the underscore is not left in the label.
    constexpr IdAndLabel targetLabelPrefixes[] {
        { "d1_", "DECK 1 " }, { "d2_", "DECK 2 " }, { "xover_", "XOVER " }, { "siren_", "SIREN " },
        { "delay_", "DELAY " }, { "reverb_", "REVERB " }, { "master_", "MASTER " }, { "mic_", "MIC " },
        { "sample_", "SAMPLE " }, { "limiter_", "LIMITER " }, { "limiter", "LIMITER " }, { "pl_", "PLAYLIST " },
    };

    juce::String keyDescription (int keyCode)
    {
        return juce::KeyPress (keyCode).getTextDescription().toUpperCase();
    }
}

void MainComponent::installLearnHandlers()
{
    midiMapper.onMidiLearned = [this] (const juce::String& id, int number, int channel) { handleMidiLearned (id, number, channel); };
    midiMapper.onKeyLearned = [this] (const juce::String& id, int keyCode) { handleKeyLearned (id, keyCode); };

    isControlMidiMapped = [this] (const juce::Component* c)
    {
        // The id is looked up at each call, so the answer follows the latest stamping. A control
        // without an id counts as unmapped.
        const auto id = targetIdForControl (c);
        return id.isNotEmpty() && midiMapper.hasMidiMapping (id);
    };

    isControlKeyMapped = [this] (const juce::Component* c)
    {
        const auto id = targetIdForControl (c);
        return id.isNotEmpty() && midiMapper.hasKeyMapping (id);
    };

    showAuditAlert = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (icon, title, message);
    };

    midiLearnButton.setClickingTogglesState (true);
    keyAssignButton.setClickingTogglesState (true);
    midiLearnButton.setTooltip ("MIDI Learn: press, then click any knob or button to assign a controller");
    keyAssignButton.setTooltip ("Key Assign: press, click any button, then press a keyboard key to assign it");
}

void MainComponent::releaseLearnHooks()
{
    // The mouse listener goes first, so that no further click starts a learn while the hooks are
    // taken down.
    removeLearnMouseListener();

    // The predicates and the mapper's callbacks reach into this console: nothing may call them
    // once it is gone.
    isControlMidiMapped = nullptr;
    isControlKeyMapped = nullptr;
    midiMapper.onMidiLearned = nullptr;
    midiMapper.onKeyLearned = nullptr;

    // The editor holds the mapper, which goes with the console.
    midiMappingWindow.reset();
}

//==================================================================================================
void MainComponent::addLearnMouseListener()
{
    // The listener is made once and reused; switching learning off only unregisters it.
    if (learnMouseListener == nullptr)
        learnMouseListener = std::make_unique<LearnMouseListener> (*this);

    juce::Desktop::getInstance().addGlobalMouseListener (learnMouseListener.get());
}

void MainComponent::removeLearnMouseListener()
{
    if (learnMouseListener != nullptr)
        juce::Desktop::getInstance().removeGlobalMouseListener (learnMouseListener.get());
}

void MainComponent::handleLearnClick (juce::Component* clicked)
{
    if (clicked == nullptr)
        return;

    // A click on a mode button, or on a child inside it, changes the mode and must not count as
    // picking a target.
    for (auto* button : { &midiLearnButton, &keyAssignButton })
        if (clicked == button || button->isParentOf (clicked))
            return;

    if (! midiLearnMode && ! keyAssignMode)
        return;

    // Stamped at each click, so that controls created since the last one can be picked.
    stampControlTargets();

    const auto id = targetIdForControl (clicked);

    // A click on plain background climbs to the top without finding an id and leaves a learn in
    // progress as it was.
    if (id.isEmpty())
        return;

    if (midiLearnMode)
    {
        // An id the mapper has no target for does not disturb the target it is waiting on.
        if (midiMapper.learnArmed && midiMapper.findTarget (id) != nullptr)
        {
            midiMapper.learnTargetId = id;
            midiMapper.learnWaiting = true;
            ++midiMapper.learnGeneration;
        }
    }
    else
    {
        midiMapper.beginKeyLearn (id);
        // Key presses go to the focused component, so the console takes the focus back from
        // whatever was clicked.
        grabKeyboardFocus();
    }

    armedLearnComponent = pickedLearnControl (clicked);
    repaint();
}

void MainComponent::handleMidiLearned (const juce::String& id, int number, int channel)
{
    // Arming again lets the next click pick another target while the mode stays on, since
    // handleLearnClick passes a target on only when armed.
    midiMapper.learnArmed = true;

    const auto now = MillisecondClock::now();
    // This is null when the control was deleted during the wait; the flash is then left out, but
    // the message still appears.
    learnFlashComponent = armedLearnComponent.getComponent();
    learnFlashUntil = now + (juce::uint32) learnFlashMs;

    // A note is stored as 128 + its number; the performer reads channels from 1.
    const auto source = number >= MidiMapping::noteOffset ? "  ->  NOTE " + juce::String (number - MidiMapping::noteOffset)
                                                          : "  ->  CC " + juce::String (number);
    // Number 188 on channel 0 reads "NOTE 60  ch 1", and number 7 reads "CC 7  ch 1".
    learnMessage = targetDisplayLabel (id) + source + "  ch " + juce::String (channel + 1);
    learnMessageUntil = now + (juce::uint32) learnMessageMs;

    armedLearnComponent = nullptr;
    repaint();
    saveMidiMappingsFile (false);
}

void MainComponent::handleKeyLearned (const juce::String& id, int keyCode)
{
    const auto now = MillisecondClock::now();
    learnFlashComponent = armedLearnComponent.getComponent();
    learnFlashUntil = now + (juce::uint32) learnFlashMs;

    learnMessage = targetDisplayLabel (id) + "  ->  KEY " + keyDescription (keyCode);
    learnMessageUntil = now + (juce::uint32) learnMessageMs;

    armedLearnComponent = nullptr;
    repaint();
    saveMidiMappingsFile (false);
}

juce::String MainComponent::targetDisplayLabel (const juce::String& id)
{
    auto label = id;

    // The first matching prefix wins: "d1_filter_q" becomes "DECK 1 FILTER Q". An id that matches
    // none keeps its own text, so "eq_on" becomes "EQ ON".
    for (auto [idPrefix, labelPrefix] : targetLabelPrefixes)
    {
        if (id.startsWith (idPrefix))
        {
            label = labelPrefix + id.substring ((int) std::strlen (idPrefix));
            break;
        }
    }

    return label.replaceCharacter ('_', ' ').toUpperCase();
}

//==================================================================================================
void MainComponent::showMappingEditor()
{
    // Devices are opened only when none are open, so showing the editor again does not disturb
    // inputs in use.
    if (midiMapper.midiInputs.empty())
        openMidiDevices();

    if (midiMappingWindow == nullptr)
    {
        // The save callback holds the console weakly and does nothing once it is gone.
        juce::Component::SafePointer<MainComponent> console (this);
        midiMappingWindow = std::make_unique<MidiMappingWindow> (midiMapper, [console]
        {
            if (console != nullptr)
                console->saveMidiMappingsFile (true);
        });
    }

    midiMappingWindow->setVisible (true);
    midiMappingWindow->toFront (true);
}

bool MainComponent::saveMidiMappingsFile (bool force)
{
    return midiMapper.saveMappingsFile (MidiMapper::getMidiMappingsFile(), force);
}
