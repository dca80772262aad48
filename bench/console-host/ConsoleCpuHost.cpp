// The console as the program starts it, with a stand-in for the performer: it presses FULL
// CONTROL, fills the screen (unless told not to), and plays a track on deck 1 when
// bench/console-cpu says so through a FIFO. The reading thread sleeps in the FIFO's read, so the
// measured CPU time is the console's.
#include "app/MainWindow.h"
#include "panels/deck/PlayerPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

class ConsoleCpuHost final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "Zembrax"; }
    const juce::String getApplicationVersion() override { return "bench"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
        mainWindow->quitApplication = [] { quit(); };
        juce::Timer::callAfterDelay (choiceDelayMs, [] { if (auto* host = current()) host->chooseFullControl(); });

        if (const auto* fifo = std::getenv ("ZBX_CPU_FIFO"))
            std::thread ([path = std::string (fifo)] { readCommands (path); }).detach();
    }

    void shutdown() override { mainWindow.reset(); }
    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    static constexpr int choiceDelayMs = 1500, loadPollMs = 50;

    static ConsoleCpuHost* current() { return dynamic_cast<ConsoleCpuHost*> (getInstance()); }

    // The console fills the screen unless ZBX_CPU_FILL_SCREEN is "0": then it stays at the size
    // it starts at, as a performer's window does until it is resized.
    void chooseFullControl()
    {
        mainWindow->handleModeChoice (false);

        const auto* fill = std::getenv ("ZBX_CPU_FILL_SCREEN");

        if (fill == nullptr || std::string (fill) != "0")
            mainWindow->setFullScreen (true);
    }

    // As a performer loads a deck (its strip shows the track and analyses it), then presses PLAY
    // once the track is on the deck.
    void play (const juce::String& path)
    {
        mainWindow->mainComponent->deck1Panel->loadFile (path);
        startWhenLoaded();
    }

    void startWhenLoaded()
    {
        auto& player = mainWindow->mainComponent->engine.deck1Player;

        if (player.loaded.load() && ! player.loading.load())
            player.startPlayback();
        else
            juce::Timer::callAfterDelay (loadPollMs, [] { if (auto* host = current()) host->startWhenLoaded(); });
    }

    // Commands, one a line: "play PATH" and "quit".
    static void readCommands (const std::string& fifoPath)
    {
        std::ifstream fifo (fifoPath);

        for (std::string line; std::getline (fifo, line);)
        {
            const juce::String command (line);

            if (command.startsWith ("play "))
                juce::MessageManager::callAsync ([path = command.fromFirstOccurrenceOf ("play ", false, false)]
                                                 { if (auto* host = current()) host->play (path); });
            else if (command == "quit")
                juce::MessageManager::callAsync ([] { quit(); });
        }
    }

    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (ConsoleCpuHost)
