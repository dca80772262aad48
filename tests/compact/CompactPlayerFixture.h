#pragma once

#include "compact/CompactPlayerComponent.h"
#include "engine/AudioEngine.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "panels/PanelTestSupport.h"
#include "persistence/SettingsFile.h"
#include "platform/AppFolders.h"
#include "support/MessageThreadTest.h"
#include "support/TestWav.h"

#include <memory>

/** A compact player over a fresh engine, in a window of its own with the console's look, at the
    width the console gives it. Its clock is the test's: `advance` moves it. Settings and preset
    files start empty. */
class CompactPlayerFixture : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        SettingsFile::defaultLocation().deleteFile();
        AppFolders::presets().deleteRecursively();
        compactBackgroundColour = juce::Colour (0xff161616);
        folder = TestEnvironment::makeTempFolder ("compact");
        engine = std::make_unique<AudioEngine>();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        makePlayer();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (30);
        removePlayer();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        engine.reset();
    }

    void makePlayer (PlayerPanel* deckPanel = nullptr)
    {
        removePlayer();
        player = std::make_unique<CompactPlayerComponent> (*engine, deckPanel);
        player->clock = [this] { return clockMs; };
        player->launchChooser = [this] (const CompactPlayerComponent::ChooserRequest& request, std::function<void (const juce::File&)> chosen)
        {
            chooserRequests.push_back (request);
            chooserResult = std::move (chosen);
        };
        player->revealFile = [this] (const juce::File& f) { revealed.add (f.getFullPathName()); };
        player->onRequestHeight = [this] (int h)
        {
            requestedHeights.push_back (h);
            player->setSize (CompactPlayerComponent::normalWidth, h);
        };
        player->setSize (CompactPlayerComponent::normalWidth, player->requiredHeight());
        player->setVisible (true);
        player->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        player->stopTimer();   // the test runs the ticks itself
    }

    void removePlayer()
    {
        if (player != nullptr)
            player->removeFromDesktop();

        player.reset();
    }

    void advance (double ms) { clockMs += ms; }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            player->timerCallback();
    }

    juce::File wav (const juce::String& name, double seconds = 2.0)
    {
        return TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, 220.0, 0.3f, 0 }, 2, seconds, 44100.0);
    }

    juce::Image screenshot (const juce::String& name)
    {
        player->createComponentSnapshot (player->getLocalBounds());
        auto image = player->createComponentSnapshot (player->getLocalBounds(), true, 2.0f);
        PanelTest::saveScreenshot (image, name);
        return image;
    }

    /** The first shown window other than the player (a menu, a call-out box). */
    juce::Component* otherWindow() const
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != player.get() && c->isShowing())
                return c;

        return nullptr;
    }

    bool waitForOtherWindow() { return pumpUntil ([this] { return otherWindow() != nullptr; }); }

    /** At once: a menu or call-out closes itself when another program's window (another test on
        the same display) takes the foreground. */
    void saveWindow (juce::Component& window, const juce::String& name)
    {
        PanelTest::saveScreenshot (window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f), name);
    }

    VavidAvizizaLookAndFeel lookAndFeel;
    ScopedPaletteRestore paletteRestore;
    juce::File folder;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<CompactPlayerComponent> player;
    double clockMs = 100000.0;
    std::vector<CompactPlayerComponent::ChooserRequest> chooserRequests;
    std::function<void (const juce::File&)> chooserResult;
    juce::StringArray revealed;
    std::vector<int> requestedHeights;
};
