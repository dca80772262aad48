#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** How a control on screen names the parameter it stands for, apart from the console's own table:
    the rules every learn road, the overlay and the audit share. Ids compare case-sensitively. */
namespace ControlIds
{
    /** The component property in which a panel stores a control's full parameter id. */
    inline constexpr const char* propertyName = "midiParam";

    /** Component IDs that begin with one of these are parameter ids themselves. "limiter" has no
        underscore, so an ID that merely begins with the word counts as well. */
    inline constexpr std::array<const char*, 11> unitIdPrefixes {
        "xover_", "d1_", "d2_", "siren_", "delay_", "reverb_", "master_", "mic_", "sample_", "limiter", "pl_"
    };

    /** The per-deck suffixes the console asks each deck strip for, in table order. */
    inline constexpr std::array<const char*, 11> deckTargetSuffixes {
        "vol", "trim", "playstop", "filter", "filter_q", "delay_send", "reverb_send", "rewind", "phaser",
        "filter_on", "filter_step"
    };

    /** The id the control carries itself: its "midiParam" property, else its component ID when that
        begins with a unit prefix; empty when it carries none. Parents are not consulted. */
    juce::String ownId (const juce::Component& control);
}

/** The index after a prefix: -1 when the suffix does not start with the prefix, otherwise its
    leading digits as a number (0 when there are none; a run too long for an int is held at the
    largest int, so it is out of every range). */
int parseIndexedSuffix (const juce::String& suffix, const juce::String& prefix);
