#pragma once

#include "app/MainComponent.h"

#include "AppTestSupport.h"

#include "lookandfeel/ThemePalette.h"
#include "panels/PanelTestSupport.h"
#include "persistence/RecentSessions.h"
#include "persistence/SettingsFile.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

/** A console whose choosers and alerts are recorded instead of shown, so that a test answers them
    through their named results. Files go to the test binary's own HOME. */
class ConsoleSessionTest : public MessageThreadTest
{
protected:
    struct Alert
    {
        juce::MessageBoxOptions options;
        std::function<void (int)> answer;
    };

    struct Chooser
    {
        MainComponent::ChooserRequest request;
        MainComponent::ChooserCallback choose;
    };

    void SetUp() override
    {
        clearFiles();
        resetAppearance();
        console = std::make_unique<MainComponent>();
        recordDialogs();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (50);
        console.reset();
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
        clearFiles();
        resetAppearance();
    }

    void recordDialogs()
    {
        console->showAlert = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> answer)
        {
            alerts.push_back ({ options, std::move (answer) });
        };
        console->launchFileChooser = [this] (const MainComponent::ChooserRequest& request, MainComponent::ChooserCallback choose)
        {
            choosers.push_back ({ request, std::move (choose) });
        };
    }

    static void clearFiles()
    {
        SettingsFile::defaultLocation().deleteFile();
        RecentSessions::defaultLocation().deleteFile();
        MainComponent::getLastSessionFile().deleteFile();
    }

    static void resetAppearance()
    {
        knobRingAmber = false;
        waveformMono = false;
        waveformMonoColour = juce::Colour (0xffe08040);
        applyTheme (0);
    }

    static juce::StringArray buttonsOf (const juce::MessageBoxOptions& options)
    {
        juce::StringArray buttons;
        for (int i = 0; i < options.getNumButtons(); ++i)
            buttons.add (options.getButtonText (i));
        return buttons;
    }

    static juce::StringArray describe (const juce::PopupMenu& menu) { return AppTest::describeMenu (menu); }

    /** Shows the console in a window of its own size. */
    void showOnDesktop()
    {
        console->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        console->setTopLeftPosition (0, 0);
        console->setVisible (true);

        // Past the console's own start-up focus grab, which would close a menu opened before it.
        pumpUntil ([this] { return console->hasKeyboardFocus (true); });
        pumpFor (50);
    }

    /** The first visible desktop window of the type that is not the console. */
    template <typename T>
    static T* shownOnDesktop (juce::Component* except = nullptr)
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = dynamic_cast<T*> (juce::Desktop::getInstance().getComponent (i)))
                if (c != except && c->isVisible())
                    return c;
        return nullptr;
    }

    /** A visible desktop window that is neither the console, a tooltip nor an alert: the menu. */
    juce::Component* shownMenuWindow() const
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        {
            auto* c = juce::Desktop::getInstance().getComponent (i);
            if (c != console.get() && c->isShowing() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr
                 && dynamic_cast<juce::AlertWindow*> (c) == nullptr)
                return c;
        }
        return nullptr;
    }

    /** Opens a real pop-up, saves its picture and dismisses it. Other tests' windows on the same
        display may take the focus and close a menu early, so it is opened again then. */
    void captureMenu (const std::function<void()>& show, const juce::String& name)
    {
        bool saved = false;

        for (int attempt = 0; attempt < 10 && ! saved; ++attempt)
        {
            show();

            if (pumpUntil ([this] { return shownMenuWindow() != nullptr; }))
            {
                if (auto* menu = shownMenuWindow())
                {
                    PanelTest::saveScreenshot (menu->createComponentSnapshot (menu->getLocalBounds()), name);
                    saved = true;
                }
            }

            juce::PopupMenu::dismissAllActiveMenus();
            pumpFor (100);
        }

        EXPECT_TRUE (saved) << name;
    }

    std::unique_ptr<MainComponent> console;
    std::vector<Alert> alerts;
    std::vector<Chooser> choosers;
};
