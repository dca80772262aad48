#pragma once

#include "engine/dsp/SirenEngine.h"
#include "lookandfeel/KnobComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The control surface of the siren's transistor engine "ZB 1": ten knobs, the four held
    gestures FAST, SLOW, RISE and DIVE, and the four route cells. Every control writes the engine
    at once and the panel keeps no copy of the sound, so whoever changes the voice behind its back
    calls syncFromEngine. */
class VorlaPanel : public juce::Component
{
public:
    explicit VorlaPanel (SirenEngine& siren);
    ~VorlaPanel() override;

    /** Every knob and the route cells from the engine, without writing anything back. */
    void syncFromEngine();

    /** Moves the knob of one of this panel's parameter ids from a controller value 0..1, so that
        its own action writes the engine. False for ids that are not this panel's. */
    bool setParameterFromMidi (const juce::String& parameterId, float x);

    /** The controller value 0..1 of one of this panel's parameter ids; false for other ids. */
    bool getParameterNormalised (const juce::String& parameterId, float& value) const;

    /** Lights the cell of the engine's route. */
    void refreshRouteCells();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** One of the four route choices; acts on the press and draws its own learn highlight. */
    class RouteCell : public juce::Component
    {
    public:
        RouteCell (const juce::String& label, std::function<void()> onPress);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override   { repaint(); }
        void mouseExit (const juce::MouseEvent&) override    { repaint(); }

        const juce::String label;
        bool selected = false;
        std::function<void()> onPress;
        juce::Colour colour;
    };

    enum KnobIndex { frequencyKnob, depthKnob, speedKnob, toneKnob, volumeKnob,
                     chargeKnob, fallKnob, shapeKnob, decayKnob, driveKnob, knobCount };

    KnobComponent& knob (int index) const   { return *knobs[(size_t) index]; }
    RouteCell& routeCell (int index) const  { return *routeCells[(size_t) index]; }

    SirenEngine& siren;
    std::array<std::unique_ptr<KnobComponent>, knobCount> knobs;
    std::array<std::unique_ptr<RouteCell>, 4> routeCells;
    juce::Rectangle<int> sweepSection, performSection;
    juce::TextButton fastButton { "FAST" }, slowButton { "SLOW" }, riseButton { "RISE" }, diveButton { "DIVE" };

private:
    void makeKnobs();
    void makeButtons();
    void writeChargeAndFall();
    std::atomic<bool>* gestureFlagOf (const juce::Component* component) const;
    int knobIndexOf (const juce::String& parameterId) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlaPanel)
};
