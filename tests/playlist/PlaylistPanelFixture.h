#pragma once

#include "engine/AudioFilePlayer.h"
#include "playlist/PlaylistPanel.h"
#include "playlist/PlaylistTestFiles.h"
#include "support/MessageThreadTest.h"

#include <memory>

/** A playlist panel with two idle decks and a fresh folder for its files. */
class PlaylistPanelFixture : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        folder = TestEnvironment::makeTempFolder ("playlist");
        panel = std::make_unique<PlaylistPanel> (deck1, deck2);
        panel->setSize (700, 420);
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        panel.reset();
        pumpFor (20);
    }

    /** Short impulse files (tempo 120) named as given, in the folder. */
    juce::Array<juce::File> files (std::initializer_list<const char*> names, int lagBlocks = 43, double seconds = 3.0)
    {
        juce::Array<juce::File> result;

        for (const auto* name : names)
            result.add (PlaylistTestFiles::impulses (folder.getChildFile (name), lagBlocks, seconds));

        return result;
    }

    /** Until the worker has read every row: lengths, tempos and keys. */
    bool waitForReads (int timeoutMs = 60000)
    {
        return pumpUntil ([this] { return ! panel->isReadingFiles(); }, timeoutMs);
    }

    juce::StringArray column (juce::String PlaylistTrack::*field) const
    {
        juce::StringArray values;

        for (const auto& track : panel->getTracks())
            values.add (track.*field);

        return values;
    }

    juce::StringArray titles() const { return column (&PlaylistTrack::title); }

    juce::TableListBox& table()
    {
        return *findChild<juce::TableListBox>();
    }

    juce::TextEditor& searchBox() { return *findChild<juce::TextEditor>(); }

    /** Types into the search box; the box reports its changes through the message loop. */
    void search (const juce::String& text)
    {
        searchBox().setText (text, true);
        drainMessages();   // the box tells of the change through a posted message
    }

    template <typename T>
    T* findChild()
    {
        for (auto* child : panel->getChildren())
            if (auto* typed = dynamic_cast<T*> (child))
                return typed;

        return nullptr;
    }

    AudioFilePlayer deck1, deck2;
    juce::File folder;
    std::unique_ptr<PlaylistPanel> panel;
};
