#include "app/MainComponent.h"

#include "platform/audioformats/AudioFormats.h"
#include "platform/OutsideText.h"
#include "playlist/PlaylistPanel.h"

namespace
{
    bool isCompactSwitchKey (const juce::KeyPress& key)
    {
        // Exactly Shift and Ctrl: with Alt or a mouse button held it is some other gesture.
        const auto wanted = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier;
        if (key.getModifiers().getRawFlags() != wanted)
            return false;

        auto code = key.getKeyCode();
        if (code >= 'A' && code <= 'Z')
            code += 'a' - 'A';

        return code == 'c';
    }
}

//==================================================================================================
void MainComponent::mouseDown (const juce::MouseEvent&)
{
    grabKeyboardFocus();
}

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A held key repeats, but what a key does it does once per press: the compact switch would
    // otherwise flip the window back and forth until the key is let go.
    const auto repeat = keyboardRepeat.isRepeat (key.getKeyCode());

    // While KEY ASSIGN waits, every key pressed is the answer, even the compact switch.
    if (midiMapper.keyLearnActive)
    {
        if (! repeat)
            midiMapper.learnKey (key.getKeyCode());

        return true;
    }

    if (isCompactSwitchKey (key))
    {
        if (! repeat)
            setCompactPlayerMode (! compactMode);

        return true;
    }

    // A mapped key acts through the mapper's key poll, which also hears of presses too short for
    // it to see; the key is kept from the rest of the window, so that it does not also type or
    // click something.
    return repeat ? midiMapper.isKeyMapped (key.getKeyCode()) : midiMapper.noteKeyPress (key.getKeyCode());
}

bool MainComponent::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (! isKeyDown)
    {
        keyboardRepeat.forgetReleasedKeys();
        midiMapper.noteKeyRelease();
    }

    return false;
}

void MainComponent::focusGained (FocusChangeType)
{
    forgetKeysReleasedElsewhere();
}

void MainComponent::focusOfChildComponentChanged (FocusChangeType)
{
    forgetKeysReleasedElsewhere();
}

MainComponent::ReturnRepeatGuard::ReturnRepeatGuard (juce::Component& consoleToGuard, KeyboardRepeat& repeatsToTell)
    : console (consoleToGuard), repeats (repeatsToTell)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

MainComponent::ReturnRepeatGuard::~ReturnRepeatGuard()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void MainComponent::ReturnRepeatGuard::globalFocusChanged (juce::Component* focused)
{
    // A clicked button keeps the keyboard, and the framework's button clicks on every Return
    // press, the key's repeats included: a held Return would flip a switch at the repeat rate.
    if (dynamic_cast<juce::Button*> (focused) != nullptr && console.isParentOf (focused))
        focused->addKeyListener (this);
}

bool MainComponent::ReturnRepeatGuard::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // Only a Return that the button takes is noted here: any other key goes on to the console,
    // which notes it itself.
    const auto* button = dynamic_cast<juce::Button*> (originatingComponent);

    if (button == nullptr || ! button->isEnabled() || ! key.isKeyCode (juce::KeyPress::returnKey))
        return false;

    return repeats.isRepeat (key.getKeyCode());
}

void MainComponent::forgetKeysReleasedElsewhere()
{
    // A key let go while another window had the keyboard never told the console; the server's
    // word on which keys are down comes just after the keyboard does, so it is read a turn later.
    if (! keyboardRepeat.holdsKeys())
        return;

    juce::MessageManager::callAsync ([console = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (console != nullptr)
            console->keyboardRepeat.forgetReleasedKeys();
    });
}

//==================================================================================================
bool MainComponent::isDroppableAudioPath (const juce::String& path)
{
    return AudioFormats::hasAudioFileExtension (path);
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& offered)
{
    const auto files = OutsideText::strictOnly (offered);

    for (const auto& path : files)
        if (isDroppableAudioPath (path))
            return true;

    return false;
}

void MainComponent::filesDropped (const juce::StringArray& offered, int, int)
{
    const auto files = OutsideText::strictOnly (offered);

    if (playlistPanel == nullptr)
        return;

    juce::Array<juce::File> dropped;
    for (const auto& path : files)
        if (juce::File::isAbsolutePath (path))
            dropped.add (juce::File (path));

    // The playlist keeps only what it can use; a drop never loads a deck.
    playlistPanel->addFiles (dropped);

    if (! playlistPanel->expanded)
    {
        playlistPanel->expanded = true;
        playlistExpanded = true;
        resized();
        repaint();
    }
}
