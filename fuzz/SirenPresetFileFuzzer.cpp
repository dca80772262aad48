// Any bytes as a siren preset file: nothing crashes, and every value that reaches the siren engine
// or its sends is a finite number within the range its control allows.
#include "engine/AudioEngine.h"
#include "panels/siren/SirenPanel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    bool within (float value, float lower, float upper)
    {
        return std::isfinite (value) && value >= lower && value <= upper;
    }

    bool within (int value, int lower, int upper)
    {
        return value >= lower && value <= upper;
    }

    void check (const AudioEngine& e)
    {
        const auto& s = e.siren;
        const bool ok = within (s.pitch.load(), 30.0f, 3000.0f) && within (s.modRate.load(), 0.01f, 30.0f)
                     && within (s.modDepth.load(), 0.0f, 48.0f) && within (s.tone.load(), 0.0f, 1.0f)
                     && within (s.porta.load(), 0.0f, 0.5f) && within (s.decay.load(), 0.01f, 5.0f)
                     && within (s.volume.load(), 0.0f, 1.0f) && within (s.modDestFlags.load(), 0, 7)
                     && within (s.mode.load(), 0, 7) && within (s.waveform.load(), 0, 3)
                     && within (s.lfoWave.load(), 0, 3) && within (s.tremRate.load(), 0.0f, 30.0f)
                     && within (s.tremDepth.load(), 0.0f, 1.0f) && within (s.lfo2Rate.load(), 0.1f, 30.0f)
                     && within (s.lfo2Depth.load(), 0.0f, 12.0f) && within (s.lfoStartPh.load(), 0.0f, 2.0f)
                     && within (e.sirenDelaySend.load(), 0.0f, 1.0f) && within (e.sirenReverbSend.load(), 0.0f, 1.0f);
        if (! ok)
            __builtin_trap();
    }

    struct Console
    {
        Console()
        {
            panel.reportProblem = [] (const juce::String&, const juce::String&) {};
            panel.onEchoSendChanged = [this] (float v) { engine->sirenDelaySend = v; };
            panel.onReverbSendChanged = [this] (float v) { engine->sirenReverbSend = v; };
        }

        juce::ScopedJuceInitialiser_GUI initialiser;
        std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
        SirenPanel panel { engine->siren, *engine };
        juce::File file { juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                              .getNonexistentChildFile ("fuzz-siren", ".zbsiren") };
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Console console;

    if (! console.file.replaceWithData (data, size))
        return 0;

    if (console.panel.loadPresetFile (console.file))
        check (*console.engine);

    return 0;
}
