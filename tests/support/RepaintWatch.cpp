#include "support/RepaintWatch.h"

#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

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

    // The window's first paint, then whatever the server's exposure of it asks for: once a paint
    // has been seen through, every event the server sent before it has been handled.
    for (int pass = 0; pass < 3; ++pass)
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

    const Look result { overlay->paints, overlay->area };
    overlay->paints = 0;
    overlay->area = {};
    return result;
}
