/*
 * Gives a test a complete PlayerPanel by creating the engine objects first and then handing them
 * to the panel.
 */
#pragma once

#include "panels/deck/PlayerPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** One deck's engine pieces and its strip, as the console wires them, at the strip's usual size. */
struct DeckStripRig
{
    explicit DeckStripRig (const juce::String& title = "DECK 1", int width = 900, int height = 420)
    {
        strip = std::make_unique<PlayerPanel> (*player, title, *echo, *reverb, *tapeStop, *spinBack, *filter, *phaser);
        strip->setSize (width, height);
    }

    ~DeckStripRig()
    {
        /* The strip goes first, while the engine objects it was built from still exist. */
        strip.reset();
    }

    /* These initialisers run before the constructor body, which dereferences them; strip stays
       null until that body fills it. */
    std::unique_ptr<AudioFilePlayer> player = std::make_unique<AudioFilePlayer>();
    std::unique_ptr<EchoEngine> echo = std::make_unique<EchoEngine>();
    std::unique_ptr<SpringReverb> reverb = std::make_unique<SpringReverb>();
    std::unique_ptr<TapeStop> tapeStop = std::make_unique<TapeStop>();
    std::unique_ptr<SpinBack> spinBack = std::make_unique<SpinBack>();
    std::unique_ptr<DeckFilter> filter = std::make_unique<DeckFilter>();
    std::unique_ptr<DeckPhaser> phaser = std::make_unique<DeckPhaser>();
    std::unique_ptr<PlayerPanel> strip;
};
