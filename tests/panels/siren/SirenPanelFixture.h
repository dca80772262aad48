/*
 * Base fixture for siren panel tests that need a real AudioEngine, preset files on disk or a
 * record of the panel's callbacks. The constructor empties the presets folder, builds and wires
 * the panel, then drains the message queue and clears the send lists. A test then acts on the
 * panel and compares the recorded values or the engine's fields.
 */
#pragma once

#include "panels/siren/SirenPanel.h"
#include "panels/siren/SirenTestSupport.h"
#include "platform/AppFolders.h"

#include <vector>

/** A siren panel wired as the console wires it (sends into the engine, the default slots), an
    empty presets folder, and the problems the panel reports collected instead of shown. */
class SirenPanelFixture : public MessageThreadTest
{
protected:
    static constexpr int panelWidth = 1424, expandedHeight = 240;

    SirenPanelFixture()
    {
        // Also done in the destructor; repeated here because a run that was cut short leaves its
        // files behind.
        presets().deleteRecursively();
        presets().createDirectory();

        panel = std::make_unique<SirenPanel> (engine->siren, *engine);
        panel->onEchoSendChanged = [this] (float v) { echoSends.push_back (v); engine->sirenDelaySend = v; };
        panel->onReverbSendChanged = [this] (float v) { reverbSends.push_back (v); engine->sirenReverbSend = v; };
        panel->onSlotStored = [this] (int slot) { storedSlots.push_back (slot); };
        panel->reportProblem = [this] (const juce::String& title, const juce::String&) { problems.add (title); };
        panel->resetSlotsToDefaults();
        panel->expanded = true;
        panel->setBounds (0, 0, panelWidth, expandedHeight);
        // Must come before the two clears, or the announcement would arrive later and be counted
        // as the test's own.
        drainMessages();   // the construction's send announcement
        echoSends.clear();
        reverbSends.clear();
    }

    ~SirenPanelFixture() override
    {
        panel.reset();
        presets().deleteRecursively();
    }

    static juce::File presets() { return AppFolders::presets(); }

    static juce::File writePreset (const juce::String& fileName, const juce::String& text)
    {
        auto file = presets().getChildFile (fileName);
        file.replaceWithText (text);
        return file;
    }

    SirenEngine& siren() { return engine->siren; }
    static juce::String text (KnobComponent& k) { return k.valueLabel.getText(); }
    static double value (KnobComponent& k) { return k.getSlider().getValue(); }

    // Declared before the panel, which is built from references to it, so the engine is destroyed
    // last.
    std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
    std::unique_ptr<SirenPanel> panel;
    std::vector<float> echoSends, reverbSends;
    std::vector<int> storedSlots;
    juce::StringArray problems;
};
