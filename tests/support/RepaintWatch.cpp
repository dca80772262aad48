#include "support/RepaintWatch.h"

#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <utility>

struct RepaintWatch::Overlay final : juce::Component
{
    Overlay()
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        area = area.isEmpty() ? g.getClipBounds() : area.getUnion (g.getClipBounds());
    }

    int paints = 0;
    juce::Rectangle<int> area;
};

struct RepaintWatch::Marker final : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::black);
    }

    int paints = 0;
};

namespace
{
    constexpr int maxSettlingLooks = 60;
}

RepaintWatch::RepaintWatch (juce::Component& c)
    : watched (c), formerParent (c.getParentComponent()), formerBounds (c.getBounds()),
      window (std::make_unique<juce::Component>()), overlay (std::make_unique<Overlay>()),
      marker (std::make_unique<Marker>())
{
    constexpr int markerSize = 8;
    const auto w = juce::jmax (1, watched.getWidth()), h = juce::jmax (1, watched.getHeight());

    // Wherever the pointer was left, it hovers over nothing here: a hover repaints what it enters.
    window->setOpaque (true);
    window->setInterceptsMouseClicks (false, false);
    window->setSize (w + markerSize, juce::jmax (h, markerSize));
    window->addAndMakeVisible (watched);
    watched.setTopLeftPosition (0, 0);
    window->addAndMakeVisible (*overlay);
    overlay->setBounds (0, 0, w, h);
    window->addAndMakeVisible (*marker);
    marker->setBounds (w, 0, markerSize, markerSize);

    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window->setTopLeftPosition (0, 0);
    window->setVisible (true);

    // The window's own first paint, then the one the server's exposure of the mapped window asks
    // for. On a loaded machine the server can map the window, and send that exposure, well after
    // the first paints have gone through, so the watch waits for the second paint of the whole
    // window; a server that folded both into one leaves it waiting for a few looks only.
    int wholePaints = 0;

    for (int pass = 0; pass < maxSettlingLooks && wholePaints < 2; ++pass)
        if (const auto first = look(); first.paints > 0 && first.area.contains (watched.getLocalBounds()))
            ++wholePaints;

    for (int pass = 0; pass < 2; ++pass)
        look();
}

RepaintWatch::~RepaintWatch()
{
    window->removeChildComponent (&watched);

    if (formerParent != nullptr)
        formerParent->addChildComponent (watched);

    watched.setBounds (formerBounds);
}

RepaintWatch::Look RepaintWatch::look()
{
    const auto markerPaints = marker->paints;
    marker->repaint();
    if (! pumpMessagesUntil ([&] { return marker->paints > markerPaints; }))
        ADD_FAILURE() << "the watched window never painted";

    Look result { overlay->paints, overlay->area, {} };
    overlay->paints = 0;
    overlay->area = {};

    for (auto& probe : probes)
        result.probePaints.push_back (std::exchange (probe->paints, 0));

    return result;
}

void RepaintWatch::addProbe (juce::Rectangle<int> area)
{
    // The framework paints a child only where the region being painted meets it.
    probes.push_back (std::make_unique<Overlay>());
    window->addAndMakeVisible (*probes.back());
    probes.back()->setBounds (area);
    marker->toFront (false);
    look();
}
