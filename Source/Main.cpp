#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    class PlaceholderWindow final : public juce::DocumentWindow
    {
    public:
        PlaceholderWindow()
            : DocumentWindow ("Zembrax", juce::Colours::black, DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            setResizable (true, false);
            centreWithSize (1280, 720);
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }
    };
}

class ZembraxApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return JUCE_APPLICATION_NAME_STRING; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<PlaceholderWindow>(); }
    void shutdown() override                       { window.reset(); }
    void systemRequestedQuit() override            { quit(); }

private:
    std::unique_ptr<PlaceholderWindow> window;
};

START_JUCE_APPLICATION (ZembraxApplication)
