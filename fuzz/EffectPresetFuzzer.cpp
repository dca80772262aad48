// Any bytes as an echo or reverb preset file, through both load paths of both panels: nothing
// crashes, and every value that reaches the engine is a finite number within its range.
#include "engine/TapTempo.h"
#include "engine/dsp/EchoEngine.h"
#include "engine/dsp/SpringReverb.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    bool within (float value, float lower, float upper)
    {
        return std::isfinite (value) && value >= lower && value <= upper;
    }

    void check (const EchoEngine& e)
    {
        // The limits are inclusive and written out here as numbers, so a wider range in the engine
        // needs the same change here or the check traps on a valid preset.
        const bool ok = within (e.delayMs.load(), 1.0f, 2000.0f) && within (e.feedback.load(), 0.0f, 1.15f)
                     && within (e.mix.load(), 0.0f, 1.0f) && within (e.damp.load(), 0.0f, 1.0f)
                     && within (e.output.load(), 0.0f, 1.0f) && within (e.hpFreq.load(), 20.0f, 20000.0f)
                     && within (e.sandHRate.load(), 0.1f, 20.0f) && within (e.sandHDepth.load(), 0.0f, 500.0f)
                     && within (e.wowRate.load(), 0.0f, 3.0f) && within (e.wowDepth.load(), 0.0f, 2.0f)
                     && within (e.flutterRate.load(), 0.0f, 15.0f) && within (e.flutterDepth.load(), 0.0f, 0.5f)
                     && within (e.saturation.load(), 0.0f, 4.0f) && within (e.tapeLPFreq.load(), 1000.0f, 20000.0f);
        if (! ok)
            __builtin_trap();
    }

    void check (SpringReverb& r)
    {
        const bool ok = within (r.getRoomSize(), 0.0f, 1.0f) && within (r.getDamping(), 0.0f, 1.0f)
                     && within (r.wetLevel.load(), 0.0f, 1.0f) && within (r.getWidth(), 0.0f, 1.0f)
                     && within (r.getDispersion(), 0.0f, 0.9f) && within (r.dwell.load(), 0.0f, 1.0f)
                     && within (r.outputFilter.getCutoff(), 38.0f, 20000.0f)
                     && within (r.outputFilter.getResonance(), 0.1f, 10.0f);
        if (! ok)
            __builtin_trap();
    }

    // Member order matters: the framework starts first and goes last, and the engines exist before
    // the panels that hold references to them.
    struct Panels
    {
        Panels()
        {
            // Whatever a panel reports about a file is dropped, and the run goes on to the checks.
            delay.reportProblem = [] (const juce::String&, const juce::String&) {};
            reverb.reportProblem = [] (const juce::String&, const juce::String&) {};
        }

        juce::ScopedJuceInitialiser_GUI initialiser;
        EchoEngine echo;
        TapTempo tempo;
        SpringReverb springs;
        DelayPanel delay { echo, &tempo };
        ReverbPanel reverb { springs };
        juce::File file { juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                              .getNonexistentChildFile ("fuzz-preset", ".xml") };
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One set of panels serves all inputs, so engine values carry over from one input to the next.
    static Panels panels;

    // With no bytes, replaceWithData deletes the file, so an empty input tests loading from a path
    // where nothing exists.
    if (! panels.file.replaceWithData (data, size))
        return 0;

    // The engine is checked after each load, because the second load could overwrite a bad value
    // left by the first.
    panels.delay.readPresetFile (panels.file);
    check (panels.echo);
    panels.delay.quickLoadPresetFile (panels.file);
    check (panels.echo);

    panels.reverb.readPresetFile (panels.file);
    check (panels.springs);
    panels.reverb.quickLoadPresetFile (panels.file);
    check (panels.springs);

    return 0;
}
