#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Counts the paints that reach a component on screen. The component is shown in a window of its
    own under an overlay that paints whenever any part of it is painted, beside a marker: the
    window paints everything asked for so far in one pass, so once a repaint of the marker has
    been painted, every earlier repaint of the component has been too. That makes "nothing was
    repainted" an event a test can wait for, with no clock in it. */
class RepaintWatch
{
public:
    explicit RepaintWatch (juce::Component& watched);
    ~RepaintWatch();

    /** Waits until every repaint asked for so far has been painted, then tells how many paints
        reached the watched component since the last look (or since the watch began) and where. */
    struct Look
    {
        int paints = 0;
        juce::Rectangle<int> area;   ///< the union of what they painted, in the component's space
        std::vector<int> probePaints;   ///< paints that reached each probe's area, in the order added
    };
    Look look();

    /** Also counts the paints that reach this part of the component. A paint that reaches two
        parts far apart has a bounding area over both, so a probe tells whether the part between
        them was painted too. */
    void addProbe (juce::Rectangle<int> area);

    /** The number of paints a look finds, for the common case. */
    int paints() { return look().paints; }

private:
    struct Window;
    struct Overlay;
    struct Marker;

    juce::Component& watched;
    juce::Component* const formerParent;
    const juce::Rectangle<int> formerBounds;
    std::unique_ptr<Window> window;
    std::unique_ptr<Overlay> overlay;
    std::unique_ptr<Marker> marker;
    std::vector<std::unique_ptr<Overlay>> probes;
};
