// Any bytes as a session file: applying it never crashes, and afterwards no value the session
// reaches in the engine, nor any sample the engine renders, is NaN or infinite.
#include "engine/AudioEngine.h"
#include "persistence/SessionFile.h"
#include "persistence/XmlReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
    constexpr int blockSize = 64;

    /** One engine for the whole run: building one per input would take longer than the input. */
    AudioEngine& engine()
    {
        static juce::ScopedJuceInitialiser_GUI juce;
        static const auto instance = []
        {
            auto e = std::make_unique<AudioEngine>();
            e->prepareToPlay (blockSize, 48000.0);
            return e;
        }();
        return *instance;
    }

    /** Every value the session holds is written back by the writer, so its text shows them all. */
    bool holdsOnlyFiniteNumbers (const juce::XmlElement& element)
    {
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i);
            const auto value = element.getAttributeValue (i);

            if (name != "path" && name != "inputDevice"
                 && (value.containsIgnoreCase ("nan") || value.containsIgnoreCase ("inf")))
                return false;
        }

        for (auto* child : element.getChildIterator())
            if (! holdsOnlyFiniteNumbers (*child))
                return false;

        return true;
    }

    bool rendersFiniteSamples (AudioEngine& e)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        e.getNextAudioBlock (juce::AudioSourceChannelInfo (block));

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    return false;

        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& e = engine();
    const auto document = XmlReader::parseBytes (data, size);

    if (document == nullptr || ! SessionFile::applyEngineDocument (e, *document))
        return 0;

    if (! holdsOnlyFiniteNumbers (*SessionFile::createEngineDocument (e)) || ! rendersFiniteSamples (e))
        __builtin_trap();

    return 0;
}
