#include "support/RepaintWatch.h"

#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <utility>

/** The server's news that it has mapped the window reaches the framework in one batch with its
    exposure of the whole window, and the framework tells it as a bringing to the front. It can
    come well after the window's first paints: the framework's own calls to the server can take
    the events in and leave them queued until something else arrives. */
struct RepaintWatch::Window final : juce::Component
{
    void broughtToFront() override { mapped = true; }

    bool mapped = false;
};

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
    constexpr int maxLooksUntilMapped = 1000;
}

RepaintWatch::RepaintWatch (juce::Component& c)
    : watched (c), formerParent (c.getParentComponent()), formerBounds (c.getBounds()),
      window (std::make_unique<Window>()), overlay (std::make_unique<Overlay>()),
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

    // Each look's paint stirs the connection, so the queued events come in while the watch looks.
    for (int pass = 0; pass < maxLooksUntilMapped && ! window->mapped; ++pass)
        look();

    if (! window->mapped)
        ADD_FAILURE() << "the server never mapped the watched window";

    // The exposure that came with the news is painted by the next look.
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
