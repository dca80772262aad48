/*
 * A fixture for tests of the mapping window, which it puts over a real mapper with three recorded
 * targets. A test may write preset files first, then calls openWindow, works the editor by clicks
 * sent through the window's peer, and answers any modal dialog that follows. Change callbacks and
 * revealed folders are collected in members for the test to check. The accessors for editor and
 * rows need the window to be open.
 */
#pragma once

#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "mapping/MappingTestSupport.h"
#include "mapping/MidiMappingEditor.h"
#include "mapping/MidiMappingWindow.h"
#include "panels/PanelTestSupport.h"

#include <memory>

/** The mapping window on the desktop over a small registry: a knob, a toggle button and a pad.
    The presets folder starts empty and every change callback is counted. */
class MappingEditorTest : public MessageThreadTest
{
protected:
    MappingEditorTest()
    {
        /* The presets folder lies on disk and outlasts a test, so it is emptied before and after
           each one. */
        MidiMappingEditor::presetsFolder().deleteRecursively();
        knob.registerIn (mapper, "master_gain", false, false, "Master Gain");
        button.registerIn (mapper, "d1_play", true, false, "Deck 1 Play");
        pad.registerIn (mapper, "sample_pad1", false, true, "Sample Pad 1");
    }

    ~MappingEditorTest() override
    {
        closeModals();
        /* The window has to go here and not with the members: the look and feel is declared after
           it and would be destroyed first. */
        window.reset();
        MidiMappingEditor::presetsFolder().deleteRecursively();
    }

    void openWindow()
    {
        window = std::make_unique<MidiMappingWindow> (mapper, [this] { ++changes; });
        /* Replaces the reveal action with one that records the path, so no file browser opens
           during a test. */
        editor().revealFolder = [this] (const juce::File& folder) { revealed.add (folder.getFullPathName()); };
    }

    MidiMappingEditor& editor() { return window->getEditor(); }

    MidiMappingEditor::Row& row (int index) { return *editor().rows[index]; }

    /** A left click at a point of a component, delivered through its window. */
    static void clickAt (juce::Component& c, juce::Point<int> local)
    {
        auto* peer = c.getPeer();
        ASSERT_NE (peer, nullptr);
        /* The peer expects positions relative to its top-level component, so the point is
           converted from the clicked one. */
        const auto position = peer->getComponent().getLocalPoint (&c, local).toFloat();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto pressure = juce::MouseInputSource::defaultPressure;
        const auto time = juce::Time::currentTimeMillis();
        /* A move without buttons comes first so the mouse is over the component, then press and
           release, each 1 ms later than the last. */
        peer->handleMouseEvent (mouse, position, {}, pressure, 0.0f, time);
        peer->handleMouseEvent (mouse, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), pressure, 0.0f, time + 1);
        peer->handleMouseEvent (mouse, position, {}, pressure, 0.0f, time + 2);
    }

    static void click (juce::Component& c) { clickAt (c, c.getLocalBounds().getCentre()); }

    /** The modal window in front once it shows, of type T. */
    template <typename T>
    T* waitForModal()
    {
        pumpUntil ([] { return dynamic_cast<T*> (juce::Component::getCurrentlyModalComponent()) != nullptr; });
        /* Null if no such window appeared in time, so callers must check before using it. */
        return dynamic_cast<T*> (juce::Component::getCurrentlyModalComponent());
    }

    /** Answers the front modal window and waits until it is gone. */
    void answerModal (int result)
    {
        juce::Component::SafePointer<juce::Component> modal (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (modal, nullptr);
        modal->exitModalState (result);
        pumpUntil ([&] { return juce::Component::getCurrentlyModalComponent() != modal.getComponent(); });
        drainMessages();
    }

    void closeModals()
    {
        /* Dialogs may be stacked, so the front one is dismissed with 0 repeatedly. Five rounds at
           most keep a dialog that will not close from hanging the destructor. */
        for (int i = 0; i < 5 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
            answerModal (0);
    }

    void saveScreenshot (const juce::String& name)
    {
        window->repaint();
        PanelTest::saveScreenshot (window->createComponentSnapshot (window->getLocalBounds()), name);
    }

    static juce::File writePreset (const juce::String& name, const juce::String& text)
    {
        auto file = MidiMappingEditor::presetsFolder().getChildFile (name + ".xml");
        file.replaceWithText (text);
        return file;
    }

    /** A mapping document of one controller mapping and one key. */
    static juce::String document (int cc, const juce::String& id, int keyCode = 0, const juce::String& keyId = {})
    {
        /* Ids go into the attributes unescaped, so they must not contain quotes or other XML
           markup. */
        juce::String text = "<ZembraxMidi><MidiMappings><Map cc=\"" + juce::String (cc) + "\" ch=\"0\" param=\"" + id + "\"/></MidiMappings><KeyMappings>";
        /* Key code 0 stands for no key: document (7, "master_gain") has an empty KeyMappings
           element, while adding 113 and "d1_play" puts one Key in it. */
        if (keyCode != 0)
            text << "<Key code=\"" << keyCode << "\" param=\"" << keyId << "\"/>";
        return text + "</KeyMappings></ZembraxMidi>";
    }

    /* Declared before the mapper and so destroyed after it: the registered setters and getters
       point into these objects. */
    RecordingTarget knob, button, pad;
    MidiMapper mapper;
    std::unique_ptr<MidiMappingWindow> window;
    int changes = 0;
    juce::StringArray revealed;

private:
    VavidAvizizaLookAndFeel lookAndFeel;
    /* Refers to lookAndFeel, so it must stay declared after it, to be set up later and destroyed
       earlier. */
    ScopedDefaultLookAndFeel installed { lookAndFeel };
};
