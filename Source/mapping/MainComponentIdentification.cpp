/*
 * Ties components on screen to the parameter ids they stand for. Stamping rebuilds a table from
 * component to id by asking the existing panels for their controls by suffix. A lookup then climbs
 * from a component through its parents until the table or the component itself yields an id. The
 * table is only as fresh as the last stamping, so code that reads it after panels have changed has
 * to stamp first.
 */
#include "app/MainComponent.h"

#include "mapping/ControlIds.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/mixer/EQPresets.h"
#include "panels/mixer/MasterLimiterPanel.h"
#include "panels/siren/SirenPanel.h"

#include <utility>

namespace
{
    using SuffixAndId = std::pair<const char*, const char*>;

    constexpr SuffixAndId delayTargets[] {
        { "time", "delay_time" }, { "feedback", "delay_feedback" }, { "mix", "delay_mix" },
        { "output", "delay_output" }, { "sync", "delay_sync" }, { "tone", "delay_tone" },
        { "band_low", "delay_band_low" }, { "band_mid", "delay_band_mid" }, { "band_top", "delay_band_top" },
    };

    // The id is written out because it cannot always be built from the suffix: "filtq" stands for
    // "reverb_filt_q".
    constexpr SuffixAndId reverbTargets[] {
        { "mix", "reverb_mix" }, { "room", "reverb_room" }, { "damp", "reverb_damp" }, { "width", "reverb_width" },
        { "disp", "reverb_disp" }, { "filt", "reverb_filt" }, { "filtq", "reverb_filt_q" },
        { "filt_step", "reverb_filt_step" }, { "dwell", "reverb_dwell" }, { "crash", "reverb_crash" },
        { "band_low", "reverb_band_low" }, { "band_mid", "reverb_band_mid" }, { "band_top", "reverb_band_top" },
    };

    constexpr const char* limiterSuffixes[] { "ceiling", "attack", "release", "on", "soft", "medium", "hard" };
}

void MainComponent::stampControlTargets()
{
    // Starting from an empty table drops entries for controls that have gone since the last
    // stamping.
    controlTargets.clear();

    const auto enter = [this] (juce::Component* control, const juce::String& id)
    {
        // A null control is passed over, so a panel need not offer a control for each suffix asked
        // of it. A control entered twice keeps the later id.
        if (control != nullptr)
            controlTargets[control] = id;
    };

    stampDeckControlTargets (deck1Panel.get(), "d1_");
    stampDeckControlTargets (deck2Panel.get(), "d2_");

    for (auto [strip, prefix] : { std::pair (deck1Panel.get(), "d1_"), std::pair (deck2Panel.get(), "d2_") })
    {
        if (strip == nullptr)
            continue;

        // The sends are entered apart from the shared suffix list because their ids do not repeat
        // the suffix: "send_delay" on deck 1 becomes "d1_delay_on".
        enter (strip->findControlForParameter ("send_delay"), juce::String (prefix) + "delay_on");
        enter (strip->findControlForParameter ("send_reverb"), juce::String (prefix) + "reverb_on");
    }

    if (delayPanel != nullptr)
        for (auto [suffix, id] : delayTargets)
            enter (delayPanel->findControlForParameter (suffix), id);

    if (reverbPanel != nullptr)
        for (auto [suffix, id] : reverbTargets)
            enter (reverbPanel->findControlForParameter (suffix), id);

    if (eqPanel != nullptr)
    {
        enter (eqPanel->findControlForParameter ("enable"), "eq_on");

        // Panel name and id differ only by the "eq_" in front: the first band's "gain_0" is
        // entered as "eq_gain_0".
        for (int band = 0; band < EQPresets::numBands; ++band)
            for (auto* name : { "gain_", "freq_", "q_", "ben_" })
                enter (eqPanel->findControlForParameter (name + juce::String (band)), "eq_" + (name + juce::String (band)));

        for (int band = 0; band < EQPresets::numGraphicBands; ++band)
            enter (eqPanel->findControlForParameter ("geq_" + juce::String (band)), "eq_geq_" + juce::String (band));
    }

    if (audioMenus.masterPanel != nullptr)
        for (auto* suffix : limiterSuffixes)
            enter (audioMenus.masterPanel->findControlForParameter (suffix), "limiter_" + juce::String (suffix));

    if (crossoverPanel != nullptr)
    {
        for (int band = 0; band < CrossoverPanel::numBands; ++band)
        {
            const auto& strip = crossoverPanel->strips[(size_t) band];
            const auto index = juce::String (band);

            // Fader, value and name share one id, so a click on any of the three picks the gain of
            // that band.
            enter (strip.fader.get(), "xover_gain_" + index);
            enter (strip.value.get(), "xover_gain_" + index);
            enter (strip.name.get(), "xover_gain_" + index);
            enter (strip.kill.get(), "xover_kill_" + index);
            enter (strip.solo.get(), "xover_solo_" + index);
        }
    }

    if (audioMenus.masterPanel != nullptr)
        enter (&audioMenus.masterPanel->getMasterGainControl(), "master_gain");

    if (sirenPanel != nullptr && sirenPanel->delayStrip != nullptr)
    {
        auto& echoStrip = *sirenPanel->delayStrip;
        enter (echoStrip.timeKnob.get(), "siren_echo_time");
        enter (echoStrip.feedbackKnob.get(), "siren_echo_fb");
        enter (&echoStrip.infButton, "siren_echo_inf");
        enter (&echoStrip.syncButton, "siren_echo_sync");
    }
}

void MainComponent::stampDeckControlTargets (PlayerPanel* strip, const juce::String& idPrefix)
{
    if (strip == nullptr)
        return;

    // The suffix goes behind the deck's prefix unchanged: "vol" on deck 2 becomes "d2_vol".
    for (const auto* suffix : ControlIds::deckTargetSuffixes)
        if (auto* control = strip->findControlForParameter (suffix))
            controlTargets[control] = idPrefix + suffix;
}

juce::String MainComponent::targetIdForControl (const juce::Component* control) const
{
    // The nearest component that yields an id wins, and on the same component the table goes
    // before the id it carries itself. A click on a child without an id, such as a slider's text
    // box, thus resolves at the slider.
    for (auto* c = control; c != nullptr; c = c->getParentComponent())
    {
        // The table's keys are non-const pointers; the cast serves the search alone and nothing is
        // changed through it.
        if (const auto entry = controlTargets.find (const_cast<juce::Component*> (c)); entry != controlTargets.end())
            return entry->second;

        if (auto id = ControlIds::ownId (*c); id.isNotEmpty())
            return id;
    }

    return {};
}

// Climbs to the nearest stamped component, so that the highlight surrounds the control rather than
// the inner child that took the click. Ids that components carry themselves are not consulted
// here: with no stamped parent, the clicked component comes back as it is.
juce::Component* MainComponent::pickedLearnControl (juce::Component* clicked) const
{
    for (auto* c = clicked; c != nullptr; c = c->getParentComponent())
        if (controlTargets.count (c) != 0)
            return c;

    return clicked;
}
