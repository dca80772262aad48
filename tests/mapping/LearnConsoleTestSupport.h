#pragma once

#include "app/MainComponent.h"
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/LearnHighlight.h"
#include "mapping/MappingTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "persistence/SettingsFile.h"
#include "platform/MillisecondClock.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"

#include <cstdint>
#include <memory>

/** A real console for the learn tests, with the clock held still and the mapping file removed.
    Targets the tests need are registered only when the console's own registry lacks them, so the
    same tests run against the full registry once it is built. */
/** A controller mapping put straight into the mapper, as a learn would leave it. */
inline void addMapping (MidiMapper& mapper, int channel, int number, const juce::String& id)
{
    MidiMapping m;
    m.ch = channel;
    m.cc = number;
    m.param = id;
    mapper.mappings[m.key()] = m;
}

class LearnConsoleTest : public MessageThreadTest
{
protected:
    static constexpr std::uint32_t startMs = 1000000;

    void SetUp() override
    {
        SettingsFile::defaultLocation().deleteFile();
        MidiMapper::getMidiMappingsFile().deleteFile();
        clockMs = startMs;
        MillisecondClock::setSource (&clock);

        console = std::make_unique<MainComponent>();
        console->showAuditAlert = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
        {
            alerts.push_back ({ icon, title, message });
        };

        for (auto* id : { "d1_filter_q", "d1_filter", "d1_trim", "d1_vol", "d1_pitch", "xover_kill_2", "eq_gain_3",
                          "delay_time" })
            registerIfMissing (id, false, false);

        for (auto* id : { "d1_playstop", "d1_filter_on", "reverb_crash" })
            registerIfMissing (id, true, false);
    }

    void TearDown() override
    {
        console.reset();
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));

        MillisecondClock::setSource (nullptr);
        midiLearnActive = false;
        keyAssignActive = false;
        armedLearnComponent = nullptr;
        MidiMapper::getMidiMappingsFile().deleteFile();
        SettingsFile::defaultLocation().deleteFile();
    }

    void registerIfMissing (const juce::String& id, bool button, bool momentary)
    {
        if (console->midiMapper.findTarget (id) == nullptr)
            recorder.registerIn (console->midiMapper, id, button, momentary);
    }

    /** On the desktop and taking clicks, as it is once the start-up delay is over. */
    void showConsole()
    {
        console->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        console->setTopLeftPosition (0, 0);
        console->setVisible (true);
        console->setInterceptsMouseClicks (true, true);
    }

    void switchMidiLearn (bool on)
    {
        console->midiLearnButton.setToggleState (on, juce::dontSendNotification);
        console->setMidiLearnMode();
    }

    void switchKeyAssign (bool on)
    {
        console->keyAssignButton.setToggleState (on, juce::dontSendNotification);
        console->setKeyAssignMode();
    }

    juce::Component& deckControl (const juce::String& suffix, PlayerPanel* strip = nullptr)
    {
        auto* control = (strip != nullptr ? strip : console->deck1Panel.get())->findControlForParameter (suffix);
        EXPECT_NE (control, nullptr) << suffix;
        return *control;
    }

    juce::Slider& innerSlider (juce::Component& knob)
    {
        auto* k = dynamic_cast<KnobComponent*> (&knob);
        EXPECT_NE (k, nullptr);
        return k->getSlider();
    }

    /** A message from the MIDI driver, through the mapper's own input callback. */
    void sendMidi (const juce::MidiMessage& message)
    {
        sendFromMidiThread (console->midiMapper, { message });
        drainMessages();
    }

    juce::Rectangle<int> areaInConsole (juce::Component& c) const
    {
        return console->getLocalArea (&c, c.getLocalBounds());
    }

    /** The overlay alone, painted over a transparent image of the console's size. */
    juce::Image paintOverlay()
    {
        juce::Image image (juce::Image::ARGB, console->getWidth(), console->getHeight(), true);
        juce::Graphics g (image);
        console->paintLearnOverlay (g);
        return image;
    }

    static std::uint32_t clock() { return clockMs; }
    static inline std::uint32_t clockMs = startMs;

    struct Alert
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
    };

    std::unique_ptr<MainComponent> console;
    std::vector<Alert> alerts;
    RecordingTarget recorder;
};
