#include "mapping/MidiMapper.h"

#include <benchmark/benchmark.h>

namespace
{
    /** A registry the size of the console's, with one mapping per target. */
    void fillConsoleSizedTables (MidiMapper& mapper, float& value)
    {
        for (int i = 0; i < 282; ++i)
        {
            const auto id = "target_" + juce::String (i);
            mapper.registerTarget (id, id, [&value] (float v) { value = v; }, [&value] { return value; },
                                   i % 3 == 1, i % 3 == 2);
            MidiMapping mapping;
            mapping.cc = i % 128;
            mapping.ch = i / 128;
            mapping.param = id;
            mapping.st = i % 2 == 0;
            mapper.mappings[mapping.key()] = mapping;
        }
    }
}

// One controller event on the message thread: two lookups and one setter call.
static void midiMapperApplyEvent (benchmark::State& state)
{
    MidiMapper mapper;
    float value = 0.5f;
    fillConsoleSizedTables (mapper, value);
    int step = 0;

    for (auto _ : state)
    {
        mapper.applyIncomingMessage (step % 128, 1, (step * 7) % 128, 0);
        ++step;
    }

    benchmark::DoNotOptimize (value);
}
BENCHMARK (midiMapperApplyEvent);

// One feedback tick over every mapping, nothing changed since the last one.
static void midiMapperIdleFeedbackTick (benchmark::State& state)
{
    MidiMapper mapper;
    float value = 0.5f;
    fillConsoleSizedTables (mapper, value);
    int sent = 0;
    mapper.environment.outputSink = [&sent] (const juce::MidiMessage&) { ++sent; };
    mapper.updateFeedback();

    for (auto _ : state)
        mapper.updateFeedback();

    benchmark::DoNotOptimize (sent);
}
BENCHMARK (midiMapperIdleFeedbackTick);
