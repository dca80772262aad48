/*
 * Expands and collapses the console's four foldable sections and keeps the open ones within the
 * window height. A toggle arrives in sectionToggled, which sets the section's flag and panels,
 * then asks sectionsFit whether the flags add up to more than the window holds. If they do,
 * everything closes and just the toggled section reopens. The layout runs last, once the flags are
 * final.
 */
#include "app/MainComponent.h"

#include "panels/deck/SamplePadPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/siren/SirenPanel.h"

namespace
{
    // The console's own rows (header, decks, the collapsed playlist) and what each row needs
    // beyond its collapsed height.
    constexpr int fixedRowsHeight = 432;
    constexpr int allExpandedHeight = 812;
    constexpr int sirenPadsSaving = 200, equaliserSaving = 188, echoReverbSaving = 168, crossoverSaving = 100;
}

bool MainComponent::sectionsFit() const
{
    // Starts from every section open and takes off the saving of each closed one. With only the
    // crossover closed, 812 - 100 = 712 is needed, so the window must be at least 432 + 712 = 1144
    // high.
    auto needed = allExpandedHeight;
    if (! sirenPadsExpanded)  needed -= sirenPadsSaving;
    if (! eqExpanded)         needed -= equaliserSaving;
    if (! echoReverbExpanded) needed -= echoReverbSaving;
    if (! crossoverExpanded)  needed -= crossoverSaving;

    return getHeight() - fixedRowsHeight >= needed;
}

void MainComponent::setSectionPanelsExpanded (Section section, bool expanded)
{
    const auto setPanel = [expanded] (auto* panel)
    {
        // A panel already in the wanted state is skipped, so collapsing closed sections costs no
        // layout or repaint.
        if (panel == nullptr || panel->expanded == expanded)
            return;

        panel->expanded = expanded;
        panel->resized();
        panel->repaint();
    };

    switch (section)
    {
        case Section::echoReverb:
            echoReverbExpanded = expanded;
            setPanel (delayPanel.get());
            setPanel (reverbPanel.get());
            break;
        case Section::equaliser:
            eqExpanded = expanded;
            setPanel (eqPanel.get());
            break;
        case Section::sirenPads:
            sirenPadsExpanded = expanded;
            setPanel (sirenPanel.get());
            setPanel (samplePadPanel.get());
            break;
        case Section::crossover:
            crossoverExpanded = expanded;
            setPanel (crossoverPanel.get());
            break;
    }
}

void MainComponent::collapseAllSections()
{
    for (auto section : { Section::equaliser, Section::sirenPads, Section::echoReverb, Section::crossover })
        setSectionPanelsExpanded (section, false);
}

void MainComponent::sectionToggled (Section section, bool nowExpanded)
{
    setSectionPanelsExpanded (section, nowExpanded);

    // The row just opened keeps its place even when it does not fit on its own.
    if (nowExpanded && ! sectionsFit())
    {
        collapseAllSections();
        setSectionPanelsExpanded (section, true);
    }

    resized();
    repaint();
}
