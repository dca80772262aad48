#include "MainWindow.h"

#include "compact/CompactPlayerComponent.h"
#include "platform/DelayedCall.h"
#include "platform/DesktopWindowManager.h"
#include "platform/NativeWindowEvents.h"

MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colour (0xff000000),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                | juce::DocumentWindow::closeButton,
                            true),
      quitApplication ([] { juce::JUCEApplicationBase::quit(); })
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    savedTitle = name;

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto size = defaultSizeFor (display != nullptr ? std::optional (display->userArea) : std::nullopt);
    defaultWidth = size.width;
    defaultHeight = size.height;
    setLimits (defaultWidth, defaultHeight);

    // The whole console is built and laid out before anything shows.
    mainComponent = std::make_unique<MainComponent>();
    mainComponent->onCompactModeChanged = [this] (bool compact) { setCompactMode (compact); };
    mainComponent->setSize (defaultWidth, defaultHeight);

    centreWithSize (defaultWidth, defaultHeight);

    backdrop = std::make_unique<juce::Component>();
    backdrop->setSize (defaultWidth, defaultHeight);
    setContentNonOwned (backdrop.get(), false);

    setVisible (true);
    toFront (true);

    welcomeScreen = std::make_unique<WelcomeScreen>();
    welcomeScreen->setSize (defaultWidth, defaultHeight);
    welcomeScreen->setAlpha (0.0f);
    welcomeScreen->onChoice = [this] (bool compact) { handleModeChoice (compact); };
    backdrop->addAndMakeVisible (*welcomeScreen);
    welcomeScreen->setBounds (0, 0, defaultWidth, defaultHeight);
    juce::Desktop::getInstance().getAnimator().fadeIn (welcomeScreen.get(), fadeInMs);
}

MainWindow::~MainWindow()
{
    // A fade's image is a child of this window, which must have none left when it goes.
    if (welcomeScreen != nullptr)
        juce::Desktop::getInstance().getAnimator().cancelAnimation (welcomeScreen.get(), false);

    clearContentComponent();
    savedTitle = {};
    backdrop.reset();
    welcomeScreen.reset();
    mainComponent.reset();
}

MainWindow::Size MainWindow::defaultSizeFor (std::optional<juce::Rectangle<int>> mainUserArea)
{
    if (! mainUserArea.has_value())
        return { 1280, 720 };

    const auto width = (int) (0.9f * (float) mainUserArea->getWidth());
    const auto height = (int) (0.9f * (float) mainUserArea->getHeight());
    return { juce::jmin (width, 1440), juce::jmin (height, 800) };
}

int MainWindow::compactHeightFor (bool hasCompactPlayer, bool showsCrossoverAndPads, bool showsPlaylist)
{
    if (! hasCompactPlayer)
        return compactHeight;

    return compactHeight + (showsCrossoverAndPads ? 117 : 0) + (showsPlaylist ? 240 : 0);
}

int MainWindow::currentCompactHeight() const
{
    const auto* player = mainComponent != nullptr ? mainComponent->compactPlayer.get() : nullptr;

    return player == nullptr ? compactHeight
                             : compactHeightFor (true, player->showCrossoverAndPads, player->showPlaylist);
}

void MainWindow::setLimits (int minimumWidth, int minimumHeight)
{
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setMinimumSize (minimumWidth, minimumHeight);
}

//==================================================================================================
void MainWindow::handleModeChoice (bool compact)
{
    if (backdrop == nullptr || mainComponent == nullptr)
        return; // the choice has been made already

    if (compact)
    {
        setLimits (compactWidth, compactHeight);
        setSize (compactWidth, compactHeight);
        mainComponent->setSize (compactWidth, compactHeight);
    }

    setContentNonOwned (mainComponent.get(), false);

    // The screen moves in front of the console before its backdrop goes, so that its fading image
    // has a parent and lies over the console.
    const auto topLeft = mainComponent->getPosition();
    Component::addAndMakeVisible (*welcomeScreen);
    welcomeScreen->setTopLeftPosition (topLeft);
    backdrop.reset();

    juce::Component::SafePointer<MainWindow> window (this);

    juce::MessageManager::callAsync ([window, compact]
    {
        if (window == nullptr || window->mainComponent == nullptr)
            return;

        window->mainComponent->engine.startFromSettings();

        if (compact)
            window->mainComponent->setCompactPlayerMode (true);
    });

    juce::Desktop::getInstance().getAnimator().fadeOut (welcomeScreen.get(), fadeOutMs);

    DelayedCall::after (welcomeLifetimeAfterChoiceMs, [window]
    {
        if (window != nullptr)
            window->removeWelcomeScreen();
    });
}

void MainWindow::removeWelcomeScreen()
{
    if (welcomeScreen == nullptr)
        return;

    juce::Desktop::getInstance().getAnimator().cancelAnimation (welcomeScreen.get(), false);
    welcomeScreen.reset();

    if (mainComponent != nullptr)
    {
        // From here the console shows whole, and its first click must act however soon the
        // choice came after the start. Until now the fading screen lay over it, so a second
        // press of a double click on the choice still fell on nothing.
        mainComponent->setInterceptsMouseClicks (true, true);
        mainComponent->grabKeyboardFocus();
    }
}

void MainWindow::setCompactMode (bool compact)
{
    if (compact)
    {
        const auto maximised = isMaximised();

        if (maximised || getWidth() > compactWidth || getHeight() > compactHeight)
        {
            savedBounds = getBounds();
            savedMaximised = maximised;
        }
        else if (savedBounds.getWidth() < 1 || savedBounds.getHeight() < 1)
        {
            savedBounds = { getX(), getY(), defaultWidth, defaultHeight };
            savedMaximised = false;
        }

        // A maximised window keeps its size until it is let go, and the way back maximises it anew.
        pendingMaximise.stopTimer();
        pendingPlacement.stopTimer();

        if (isFullScreen())
            setFullScreen (false);

        setLimits (compactWidth, compactHeight);
        keepOnTopAt (true, keptOnScreen (getBounds().withSize (compactWidth, currentCompactHeight()), getPeer()));
        // The window manager names a window without a title "Unnamed Window".
        setName (savedTitle);
        return;
    }

    // On the way the size limits can stretch the compact window where it stands: that is no
    // place to go back to.
    const auto plain = plainBounds.isEmpty() ? plainBoundsOnItsDisplay() : plainBounds;
    {
        const juce::ScopedValueSetter<bool> placing (placingTheWindow, true);
        setLimits (defaultWidth, defaultHeight);
        setName (savedTitle);

        if (savedMaximised && DesktopWindowManager::isRunning())
        {
            // The manager places the maximised window itself; the plain bounds are where letting
            // go of it leads (a new native window's manager knows of no other), and keep the
            // framework's picture of the frame true until then.
            plainBounds = keptOnScreen (plain, getPeer());
            keepOnTopAt (false, plainBounds);
            maximiseWhenManaged();
            return;
        }

        keepOnTopAt (false, savedBounds.getWidth() > 0 && savedBounds.getHeight() > 0 ? keptOnScreen (savedBounds, getPeer())
                                                                                      : getBounds());

        if (savedMaximised)
            setFullScreen (true);
    }

    rememberPlainBounds();
}

void MainWindow::keepOnTopAt (bool onTop, juce::Rectangle<int> bounds)
{
    auto* peer = getPeer();

    if (peer == nullptr || isAlwaysOnTop() == onTop)
    {
        setAlwaysOnTop (onTop);
        setBounds (bounds);
        return;
    }

    // Whether a window stays on top is fixed when its native window is made, so the framework
    // makes a new one. A window manager places a new window by the top left of its frame, which
    // the new window cannot know of yet: placed at the bounds themselves, the window would come
    // a title bar lower and a border to the right on every switch. Until the manager tells the
    // new window where it put it, the framework's bounds are those of the frame.
    const auto frameSize = peer->getFrameSizeIfPresent();
    const auto frame = frameSize ? *frameSize : juce::BorderSize<int>();
    const auto styleFlags = peer->getStyleFlags();
    const auto frameBounds = bounds.translated (-frame.getLeft(), -frame.getTop());
    const juce::ScopedValueSetter<bool> placing (placingTheWindow, true);
    removeFromDesktop();
    setBounds (frameBounds);
    setAlwaysOnTop (onTop);
    addToDesktop (styleFlags);

    // The new native window tells the manager the size limits again.
    if (auto* newPeer = getPeer())
        newPeer->setConstrainer (getConstrainer());

    if (frameBounds != bounds)
        pendingPlacement.start (frameBounds.getPosition(), bounds.getPosition());
}

void MainWindow::PendingPlacement::start (juce::Point<int> asked, juce::Point<int> wanted)
{
    framePosition = asked;
    innerPosition = wanted;
    tries = 0;
    startTimer (intervalMs);
}

void MainWindow::PendingPlacement::timerCallback()
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
    {
        stopTimer();
        return;
    }

    // The manager need not tell a window that it was put where it asked, so the framework may
    // still hold the frame's position for the window's own: told once the frame is known, the
    // framework asks for no move and only corrects its picture.
    const auto placed = DesktopWindowManager::manages (peer->getNativeHandle())
                        && static_cast<bool> (peer->getFrameSizeIfPresent());

    if (placed || ++tries >= maximumTries)
    {
        stopTimer();

        if (placed && window.getPosition() == framePosition)
            window.setTopLeftPosition (innerPosition);

        return;
    }

    // What the manager did with the new window may wait unread in the framework's queue.
    NativeWindowEvents::wake (peer->getNativeHandle());
}

juce::Rectangle<int> MainWindow::plainBoundsOnItsDisplay() const
{
    // The display the console was maximised on, though the compact player may have been dragged
    // to another since.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (
        savedBounds.isEmpty() ? getScreenBounds() : savedBounds);

    if (display == nullptr)
        return getBounds().withSize (defaultWidth, defaultHeight);

    return juce::Rectangle<int> (defaultWidth, defaultHeight).withCentre (display->userArea.getCentre());
}

void MainWindow::maximiseWhenManaged()
{
    // The manager places a maximised window itself.
    pendingPlacement.stopTimer();
    pendingMaximise.tries = 0;
    pendingMaximise.requested = false;
    pendingMaximise.startTimer (PendingMaximise::intervalMs);
}

void MainWindow::PendingMaximise::timerCallback()
{
    auto* peer = window.getPeer();

    if (requested)
    {
        // The question asked below read whatever had come for the framework along with its
        // reply, and the manager's answer can wait behind it unread.
        if (peer == nullptr || window.isMaximised() || ++tries >= maximumTries)
            stopTimer();
        else
            NativeWindowEvents::wake (peer->getNativeHandle());

        return;
    }

    const auto managed = peer != nullptr && DesktopWindowManager::manages (peer->getNativeHandle());

    // The request goes on a connection of its own, so whatever the framework's connection still
    // holds (the move to the plain bounds) must reach the server first, or the manager would
    // carry it out after maximising and let go again. Asking the peer a question sends it all.
    if (managed)
        peer->isMinimised();

    if (managed && DesktopWindowManager::requestMaximised (peer->getNativeHandle(), true))
    {
        requested = true;
        tries = 0;
        return;
    }

    // A manager that never takes the window on cannot maximise it: the framework's way still can.
    if (++tries >= maximumTries)
    {
        stopTimer();
        window.setFullScreen (true);
    }
}

bool MainWindow::isMaximised() const
{
    if (isFullScreen())
        return true;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    return display != nullptr && withFrame (getScreenBounds()).contains (display->userArea);
}

juce::Rectangle<int> MainWindow::withFrame (juce::Rectangle<int> bounds) const
{
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return frame->addedTo (bounds);

    return bounds;
}

juce::Rectangle<int> MainWindow::keptOnScreen (juce::Rectangle<int> bounds, const juce::ComponentPeer* peer)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);

    if (display == nullptr)
        return bounds;

    auto area = display->userArea;

    if (peer != nullptr)
        if (const auto frame = peer->getFrameSizeIfPresent())
            area = frame->subtractedFrom (area);

    return bounds.withSize (juce::jmin (bounds.getWidth(), area.getWidth()), juce::jmin (bounds.getHeight(), area.getHeight()))
                 .constrainedWithin (area);
}

void MainWindow::requestClose()
{
    // Before the choice nothing can be lost; a console that plays or records always asks, even
    // while the welcome screen's fade is still on.
    const auto nothingToLose = mainComponent == nullptr
                               || (welcomeScreen != nullptr && ! mainComponent->isPlayingOrRecording());

    if (nothingToLose)
    {
        quitApplication();
        return;
    }

    juce::Component::SafePointer<MainWindow> window (this);
    mainComponent->confirmQuit ([window]
    {
        if (window != nullptr)
            window->quitApplication();
    });
}

void MainWindow::focusGained (FocusChangeType)
{
    // The window takes the focus itself whenever it becomes active again without a focused
    // component inside, which also happens when the console asked for it while another window
    // was active. The keys belong to the console, whose key mappings listen there.
    if (mainComponent != nullptr && getContentComponent() == mainComponent.get())
        mainComponent->grabKeyboardFocus();
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    rememberPlainBounds();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    rememberPlainBounds();
}

void MainWindow::rememberPlainBounds()
{
    // Until the manager has placed a new native window, the bounds are those of its frame, or
    // those of the maximised window to come.
    if (placingTheWindow || pendingPlacement.isTimerRunning() || pendingMaximise.isTimerRunning())
        return;

    // The full window is never smaller than its default size; the compact one always is.
    const auto full = mainComponent != nullptr && ! mainComponent->compactMode && getWidth() >= defaultWidth
                      && getHeight() >= defaultHeight;

    if (full && isOnDesktop() && ! isMaximised())
        plainBounds = getBounds();
}

void MainWindow::closeButtonPressed()     { requestClose(); }
void MainWindow::userTriedToCloseWindow() { requestClose(); }
