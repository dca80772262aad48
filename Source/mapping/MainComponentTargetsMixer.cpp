/*
 * Builds the table rows for master gain, crossover, limiter and equaliser, each pairing a setter
 * that takes a 0 to 1 position with a getter that reports one. Many setters write the engine's
 * value first and then refresh the panel, so the screen follows the engine. The trims, the band
 * gains and the limiter knees go the other way and act through the panel or its control. Rows keep
 * this component and references into its engine, so they must not be called after either is gone.
 * A change to the crossover's upper two splits is also passed on to the echo.
 */
#include "app/MainComponent.h"

#include "mapping/TargetPatterns.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/mixer/MasterLimiterPanel.h"

using namespace TargetPatterns;

namespace
{
    // The trims name the two upper bands differently from the crossover's own controls.
    constexpr const char* trimBandWords[] { "Sub", "Bass", "Mid", "High" };
    constexpr const char* bandWords[] { "Sub", "Bass", "Mids", "Tops" };

    struct Split
    {
        const char* name;
        float lo, hi;
    };

    // The position in this array is the crossover's split index, so the order matters.
    // Neighbouring ranges overlap: 300 Hz can be reached by both of the first two splits.
    constexpr Split splits[] { { "Sub/Bass Freq", 40.0f, 400.0f },
                               { "Bass/Mid Freq", 200.0f, 2000.0f },
                               { "Mid/Tops Freq", 800.0f, 8000.0f } };

    constexpr float minSplitHz = 20.0f, maxSplitHz = 20000.0f;

    // Position 0 gives -12 dB, 0.5 gives 0 dB and 1 gives +12 dB. The input is not clamped here.
    float decibelsFor (float x) noexcept           { return 24.0f * x - 12.0f; }
    // Inverse of decibelsFor: +6 dB gives 18 / 24 = 0.75. The two must change together, or a
    // control would read back a different position from the one it was sent.
    float positionOfDecibels (float db) noexcept   { return unit ((db + 12.0f) / 24.0f); }
}

void MainComponent::followSplitInEcho (int split, float hz)
{
    // The echo's LOW / MID / TOP bands share the crossover's upper two split points.
    const auto limited = juce::jlimit (minSplitHz, maxSplitHz, hz);

    // Split 0 has no counterpart in the echo and returns before the filters are touched.
    if (split == 1)
        engine.delay.lowSplitHz.store (limited);
    else if (split == 2)
        engine.delay.highSplitHz.store (limited);
    else
        return;

    // Comes after the store, so the new split is already in place when the filters are updated.
    engine.delay.updateBandFilters();
}

void MainComponent::addMixerTargets (TargetTable& rows)
{
    // The row lambdas capture these by reference. They refer to objects in the engine, not to
    // locals, so they stay valid after this method returns.
    auto& crossover = engine.crossover;
    auto& eq = engine.eq;
    auto& limiter = engine.limiter;

    const auto refreshLimiterPanel = [this]
    {
        // Tested on each call because the master panel may be null. The engine value has been
        // written by then, so the target works without the panel.
        if (audioMenus.masterPanel != nullptr)
            audioMenus.masterPanel->refreshFromEngine();
    };

    rows["master_gain"] = continuous ("Master Gain",
        [this, refreshLimiterPanel] (float x)
        {
            engine.masterGain.store (unit (x));
            // The panel's refresh puts its MASTER dial on the new gain without notification.
            refreshLimiterPanel();
        },
        [this] { return unit (engine.masterGain.load()); });

    // Both word arrays are indexed by band and hold four entries, so numBands must not grow past
    // four without new names.
    for (int i = 0; i < CrossoverPanel::numBands; ++i)
    {
        const auto index = juce::String (i);

        rows["xover_trim_" + index] = continuous ("EQ XOver " + juce::String (trimBandWords[i]) + " Trim",
            [this, i] (float x)
            {
                // The trim is written through its slider, with notification, so that the slider's
                // own listeners act as for a move by hand. The getter reads the same slider, which
                // keeps the decibel scale in one place.
                eqPanel->trimKnobs[(size_t) i]->getSlider().setValue (decibelsFor (x), juce::sendNotification);
                crossoverPanel->refreshFromProcessor();
            },
            [this, i] { return positionOfDecibels ((float) eqPanel->trimKnobs[(size_t) i]->getSlider().getValue()); });

        rows["xover_kill_" + index] = button ("Kill " + juce::String (bandWords[i]),
            [this, &crossover, i] (float x)
            {
                crossover.setKill (i, isOn (x));
                crossoverPanel->refreshFromProcessor();
            },
            [&crossover, i] { return fromFlag (crossover.bandKill[(size_t) i].load()); });

        rows["xover_solo_" + index] = button ("Solo " + juce::String (bandWords[i]),
            [this, &crossover, i] (float x)
            {
                crossover.setSolo (i, isOn (x));
                crossoverPanel->refreshFromProcessor();
            },
            [&crossover, i] { return fromFlag (crossover.bandSolo[(size_t) i].load()); });

        // The panel does the conversion between position and gain in both directions, so no gain
        // range is repeated here.
        rows["xover_gain_" + index] = continuous ("Crossover " + juce::String (bandWords[i]) + " Gain",
            [this, i] (float x) { crossoverPanel->setBandGainNormalised (i, unit (x)); },
            [this, i] { return crossoverPanel->getBandGainNormalised (i); });
    }

    for (int k = 0; k < CrossoverPanel::numSplits; ++k)
    {
        const auto split = splits[k];

        rows["xover_freq_" + juce::String (k)] = continuous (split.name,
            [this, &crossover, k, split] (float x)
            {
                const auto hz = exponential (split.lo, split.hi, x);
                crossover.setSplitFrequency (k, hz);
                // Reads the split back instead of passing hz, so the echo follows what the
                // crossover holds even if it altered the request.
                followSplitInEcho (k, crossover.getSplitFrequency (k));
                crossoverPanel->repaint();
            },
            [&crossover, k, split]
            {
                // Clamped first, since the split can lie outside this knob's range. With the range
                // 40 to 400 Hz, a split at 30 Hz is reported as the position of 40 Hz.
                const auto hz = juce::jlimit (split.lo, split.hi, crossover.getSplitFrequency (k));
                return exponentialPosition (split.lo, split.hi, hz);
            });
    }

    rows["limiter_on"] = button ("Limiter On/Off",
        [&limiter, refreshLimiterPanel] (float x)
        {
            limiter.enabled.store (isOn (x));
            refreshLimiterPanel();
        },
        [&limiter] { return fromFlag (limiter.enabled.load()); });

    for (auto [suffix, name] : { std::pair { "soft", "Limiter Knee: SOFT" }, std::pair { "medium", "Limiter Knee: MEDIUM" },
                                 std::pair { "hard", "Limiter Knee: HARD" } })
    {
        // The lambdas need an ordinary variable to capture, because a structured binding cannot be
        // captured before C++20. The String also owns its text.
        const juce::String knee = suffix;
        const auto kneeButton = [this, knee]() -> juce::Button*
        {
            // The button is looked up on each call and not kept, so a panel that is absent now may
            // exist later. A missing panel, or a control that is not a button, gives null: the
            // press then does nothing and the state reads 0.
            return audioMenus.masterPanel != nullptr ? dynamic_cast<juce::Button*> (audioMenus.masterPanel->findControlForParameter (knee))
                                                 : nullptr;
        };

        rows["limiter_" + knee] = button (name,
            onPress ([kneeButton]
            {
                // Only ever switches the knee on. The notification lets the button's own handler
                // make the change in the limiter.
                if (auto* b = kneeButton())
                    b->setToggleState (true, juce::sendNotification);
            }),
            [kneeButton]
            {
                auto* b = kneeButton();
                return b != nullptr ? stateOf (*b) : 0.0f;
            });
    }

    rows["limiter_ceiling"] = continuous ("Limiter Ceiling",
        [&limiter, refreshLimiterPanel] (float x)
        {
            // Maps 0 to 1 onto a ceiling of 0.5 to 1.0: position 0.5 stores 0.75, and the getter
            // turns that back into (0.75 - 0.5) * 2 = 0.5.
            limiter.ceiling.store (0.5f * x + 0.5f);
            refreshLimiterPanel();
        },
        [&limiter] { return unit ((limiter.ceiling.load() - 0.5f) * 2.0f); });

    rows["limiter_attack"] = continuous ("Limiter Attack",
        [&limiter, refreshLimiterPanel] (float x)
        {
            // Linear over 0.1 to 50 ms: position 0.5 gives 24.95 + 0.1 = 25.05 ms. The clamp holds
            // the result in that range if the position is outside 0 to 1.
            limiter.attackMs.store (juce::jlimit (0.1f, 50.0f, 49.9f * x + 0.1f));
            refreshLimiterPanel();
        },
        [&limiter] { return positionIn (0.1f, 50.0f, limiter.attackMs.load()); });

    rows["limiter_release"] = continuous ("Limiter Release",
        [&limiter, refreshLimiterPanel] (float x)
        {
            // Linear over 10 to 1000 ms, so position 0.5 gives 505 ms. The release goes through
            // the limiter's own setter, unlike the attack, which is stored directly.
            limiter.setReleaseMs (990.0f * x + 10.0f);
            refreshLimiterPanel();
        },
        [&limiter] { return positionIn (10.0f, 1000.0f, limiter.releaseMs.load()); });

    rows["xover_kill_mh"] = button ("Kill Mid+High (deck KILL)",
        [this, &crossover] (float x)
        {
            const auto state = isOn (x);
            // The deck buttons are brought into line first; bands 2 and 3 are then set directly,
            // so the crossover gets the state even when both buttons already show it.
            setWhenDifferent (deck1Panel->killButton, state);
            setWhenDifferent (deck2Panel->killButton, state);
            crossover.setKill (2, state);
            crossover.setKill (3, state);
            // One refresh after both bands, so the panel shows the finished pair. The getter
            // reports on only when both are killed: with Mids alone killed it reads 0.
            crossoverPanel->refreshFromProcessor();
        },
        [&crossover] { return fromFlag (crossover.bandKill[2].load() && crossover.bandKill[3].load()); });

    // Unlike the master panel, eqPanel is not tested for null, so it must exist whenever one of
    // these setters runs.
    const auto refreshEq = [this] { eqPanel->refreshFromEngine(); };

    rows["eq_on"] = button ("EQ On/Off",
        [&eq, refreshEq] (float x)
        {
            eq.enabled.store (isOn (x));
            refreshEq();
        },
        [&eq] { return fromFlag (eq.enabled.load()); });

    for (int b = 0; b < EQProcessor::numBands; ++b)
    {
        const auto index = juce::String (b);
        const auto name = "EQ Band " + juce::String (b + 1);
        auto& band = eq.band[(size_t) b];

        // Shared by the gain, frequency and Q rows; the member pointer says which field to write.
        // The order is fixed: field, then this band's coefficients, then the panel, so that each
        // step sees the new value.
        const auto writeBand = [&eq, &band, b, refreshEq] (float EQProcessor::Band::* field, float value)
        {
            band.*field = value;
            eq.computeBandCoefficients (b);
            refreshEq();
        };

        rows["eq_gain_" + index] = continuous (name + " Gain",
            [writeBand] (float x) { writeBand (&EQProcessor::Band::gain, decibelsFor (x)); },
            [&band] { return positionOfDecibels (band.gain); });

        rows["eq_freq_" + index] = continuous (name + " Freq",
            [writeBand] (float x) { writeBand (&EQProcessor::Band::freq, exponential (20.0f, 20000.0f, x)); },
            [&band] { return unit (exponentialPosition (20.0f, 20000.0f, band.freq)); });

        // Linear over 0.1 to 10, so position 0.5 gives a Q of 4.95 + 0.1 = 5.05.
        rows["eq_q_" + index] = continuous (name + " Q",
            [writeBand] (float x) { writeBand (&EQProcessor::Band::q, 9.9f * x + 0.1f); },
            [&band] { return positionIn (0.1f, 10.0f, band.q); });

        // The audio thread skips a band that is on but too small to hear; no new coefficients.
        rows["eq_ben_" + index] = button (name + " On/Off",
            [&eq, &band, b, refreshEq] (float x)
            {
                band.enabled = isOn (x);
                // Being on and being active are separate: a band switched on at 0 dB keeps enabled
                // set, so its button stays lit, while bandActive stays false if the threshold is
                // above 0.
                eq.bandActive[(size_t) b].store (isOn (x) && std::abs (band.gain) >= EQProcessor::activeThresholdDb);
                refreshEq();
            },
            [&band] { return fromFlag (band.enabled); });
    }

    for (int g = 0; g < EQProcessor::numGraphicBands; ++g)
    {
        const auto hz = (int) EQProcessor::graphicCentres[(size_t) g];

        rows["eq_geq_" + juce::String (g)] = continuous ("EQ Graphic " + juce::String (hz) + "Hz",
            [&eq, g, refreshEq] (float x)
            {
                eq.graphicGainDb[(size_t) g] = decibelsFor (x);
                // Works out only the band that changed, after its gain has been stored.
                eq.computeGraphicBandCoefficients (g);
                refreshEq();
            },
            [&eq, g] { return positionOfDecibels (eq.graphicGainDb[(size_t) g]); });
    }
}
