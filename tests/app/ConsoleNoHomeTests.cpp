#include "app/MainComponent.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/PanelTestSupport.h"
#include "persistence/SettingsFile.h"
#include "platform/AppFolders.h"
#include "support/Latin1Home.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <vector>

/** A console started by a user whose home is named in Latin-1, its alerts shown for real. */
class ConsoleWithoutAHome : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        console = std::make_unique<MainComponent>();
        // Set after the constructor but before any message runs, so a notice shown later from the
        // message loop passes through here.
        console->showAlert = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> answer)
        {
            told.push_back (options);
            juce::AlertWindow::showAsync (options, std::move (answer));
        };
        console->launchFileChooser = [this] (const MainComponent::ChooserRequest& request, MainComponent::ChooserCallback)
        {
            chooserStarts.push_back (request.initial);
        };

        console->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        console->setTopLeftPosition (0, 0);
        console->setVisible (true);
    }

    void TearDown() override
    {
        // Open alerts are dismissed and their answers run while the console still exists; then it
        // is destroyed and its pending steps are waited for. The theme outlives the console, so
        // the one the test picks is put back.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (50);
        console.reset();
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
        applyTheme (0);
    }

    static juce::AlertWindow* showingAlert()
    {
        // Index 0 is the modal component in front. Anything but a visible alert gives null, so
        // callers can poll this.
        auto& modal = *juce::ModalComponentManager::getInstance();
        auto* alert = modal.getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0)) : nullptr;
        return alert != nullptr && alert->isShowing() ? alert : nullptr;
    }

    /** The console with the alert over it, as the screen shows them. */
    juce::Image snapshotWith (juce::Component& alert)
    {
        auto image = console->createComponentSnapshot (console->getLocalBounds());
        juce::Graphics g (image);
        const auto offset = alert.getScreenPosition() - console->getScreenPosition();
        g.drawImageAt (alert.createComponentSnapshot (alert.getLocalBounds()), offset.x, offset.y);
        return image;
    }

    // Declared first, so it is in place before SetUp() builds the console and outlives it.
    Latin1Home latin1;
    std::unique_ptr<MainComponent> console;
    std::vector<juce::MessageBoxOptions> told;
    std::vector<juce::File> chooserStarts;
};

// With HOME named in Latin-1, the console wrote silently to the account's home, or to "/".
TEST_F (ConsoleWithoutAHome, SaysOnceAtStartWhereItKeepsItsFilesAndWhy)
{
    EXPECT_TRUE (told.empty()) << "told once the window is up, not while the console is built";
    ASSERT_TRUE (pumpUntil ([this] { return showingAlert() != nullptr; }));
    auto* alert = showingAlert();

    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].getTitle(), MainComponent::noHomeTitle);
    EXPECT_EQ (alert->getName(), MainComponent::noHomeTitle);
    EXPECT_EQ (told[0].getNumButtons(), 1);
    const auto message = told[0].getMessage();
    EXPECT_TRUE (message.contains ("HOME, " + latin1.shownHome() + ", is not named in UTF-8")) << message;
    EXPECT_TRUE (message.contains ("Settings, sessions and recordings are kept in " + latin1.standIn().getFullPathName() + " instead.")) << message;
    PanelTest::saveScreenshot (snapshotWith (*alert), "console-no-home-notice.png");

    // triggerClick() works through a posted message, hence the wait for the alert to go.
    if (auto* ok = dynamic_cast<juce::TextButton*> (alert->getChildComponent (0)))
        ok->triggerClick();
    else
        alert->exitModalState (1);

    ASSERT_TRUE (pumpUntil ([] { return showingAlert() == nullptr; }));
    ASSERT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
    EXPECT_EQ (told.size(), 1u) << "once";

    // What the console keeps then goes where it said: its settings, and its choosers start there.
    console->handleThemeMenuResult (4);
    // Read with no messages pumped since the menu call, so the theme must be on disk by the time
    // that call returns.
    const auto settings = SettingsFile::read (latin1.standIn().getChildFile ("settings.xml"));
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getStringAttribute ("uiTheme"), "SunsetDub");

    console->showSaveSessionDialog();
    // Set without notification, so that recording is asked for once, by the direct call that
    // follows, and adds a single chooser start.
    console->recButton.setToggleState (true, juce::dontSendNotification);
    console->toggleRecording();
    ASSERT_EQ (chooserStarts.size(), 2u);
    EXPECT_EQ (chooserStarts[0].getParentDirectory(), latin1.standIn().getChildFile ("Sessions"));
    EXPECT_EQ (chooserStarts[1].getParentDirectory(), latin1.standIn().getChildFile ("Recordings"));
    EXPECT_EQ (told.size(), 1u);
}
