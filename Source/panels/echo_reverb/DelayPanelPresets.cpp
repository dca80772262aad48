/*
 * Moves the delay panel's sound between the echo engine, the panel's controls and preset data,
 * which is either a row of the built-in table or an XML document. The core echo values go to the
 * engine first and the knobs follow without notification, so moving a knob here does not write
 * back. The division box does notify, later, when XML is loaded. A full load reads back each value
 * that saving writes; a quick load takes the core values alone, and a factory row takes those
 * without the division, so both leave filter, bands, sends and tape settings as they are.
 */
#include "panels/echo_reverb/DelayPanel.h"

#include "engine/dsp/EchoEngine.h"
#include "panels/echo_reverb/PanelKnobs.h"
#include "panels/echo_reverb/PresetFileValues.h"

namespace
{
    // Kept without the dot, the form the PresetFileValues functions take; makeChooser puts "*." in
    // front of it.
    const juce::String presetExtension ("zbdelay");
    const juce::String presetRoot ("DelayPreset");

    /** The values both load paths read, with the defaults of one path. */
    struct CoreValues
    {
        double delayMs, feedback, mix, damp, output;
        int division;
    };

    // Both load paths share these ranges and differ in what a missing feedback, mix or division
    // becomes: feedback turns into 0.31 in a full load and 0.314 in a quick one. A stored feedback
    // of 2.0 becomes 1.15 in either.
    CoreValues readCoreValues (const juce::XmlElement& xml, double feedbackDefault, double mixDefault, int divisionDefault)
    {
        using namespace PresetFileValues;
        // The values are matched to CoreValues by position. Five of them are doubles, so swapping
        // two lines would still compile and send, say, the mix to the feedback.
        return { number (xml, "delayMs", 375.0, 1.0, 2000.0),
                 number (xml, "feedback", feedbackDefault, 0.0, 1.15),
                 number (xml, "mix", mixDefault, 0.0, 1.0),
                 number (xml, "damp", 0.0, 0.0, 1.0),
                 number (xml, "output", 1.0, 0.0, 1.0),
                 integer (xml, "division", divisionDefault, 1, 19) };
    }

    void applyCoreValues (EchoEngine& echo, const CoreValues& v)
    {
        // The values arrive already limited by readCoreValues. That matters most for the output,
        // which is stored straight into its atomic without a setter.
        echo.setDelayTimeMs ((float) v.delayMs);
        echo.setFeedback ((float) v.feedback);
        echo.setMix ((float) v.mix);
        echo.setDamping ((float) v.damp);
        echo.output.store ((float) v.output);
    }
}

const std::array<DelayPanel::FactoryPreset, DelayPanel::numFactoryPresets>& DelayPanel::factoryPresets()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. A row's position is the index applyFactoryPreset takes, so reordering rows
    // changes what an index means. Times are fixed milliseconds, not tempo-based: 1/8 DUB, DOTTED
    // 1/8 and 1/4 ECHO keep the ratio 1 : 1.5 : 2 with 214, 321 and 428.
    static const std::array<FactoryPreset, numFactoryPresets> presets {{
        { "SLAPBACK",       110.0f, 0.18f, 0.45f, 0.15f, 1.0f },
        { "1/8 DUB",        214.0f, 0.45f, 0.5f,  0.4f,  1.0f },
        { "DOTTED 1/8",     321.0f, 0.5f,  0.5f,  0.45f, 1.0f },
        { "1/4 ECHO",       428.0f, 0.55f, 0.5f,  0.55f, 1.0f },
        { "DUB THROW",      440.0f, 0.9f,  0.6f,  0.65f, 1.0f },
        { "SPACE DUB",      375.0f, 0.62f, 0.55f, 0.6f,  1.0f },
        { "TAPE SLAP",       95.0f, 0.22f, 0.4f,  0.55f, 1.0f },
        { "ROCKERS 1/4",    500.0f, 0.58f, 0.55f, 0.5f,  1.0f },
        { "STEPPERS THROW", 600.0f, 0.95f, 0.62f, 0.7f,  1.0f },
        { "PING TRIPLET",   160.0f, 0.4f,  0.45f, 0.2f,  1.0f },
        { "WASH (LONG)",    750.0f, 0.7f,  0.5f,  0.8f,  0.9f },
        { "SIREN TAIL",     333.0f, 0.66f, 0.58f, 0.6f,  1.0f },
    }};
    return presets;
}

DelayPanel::Format DelayPanel::presetFormat()
{
    return { presetExtension, presetRoot, "Delay", { saveItemId, loadItemId, initItemId, firstQuickLoadId, firstDeleteId },
             firstFactoryId, maxListedPresets, namesOf (factoryPresets()), false };
}

void DelayPanel::applyPresetDisplaySettings()
{
    buildPresetControls ("Save, load or reset delay presets");

    for (auto* arrow : { &previousArrow, &nextArrow })
    {
        // The arrows act on the press instead of waiting for the release.
        arrow->setTriggeredOnMouseDown (true);
        arrow->setVisible (true);
    }

    // These ids are plain text in the component's property set, so the compiler will not notice a
    // misspelt one.
    previousArrow.getProperties().set ("midiParam", "delay_preset_prev");
    nextArrow.getProperties().set ("midiParam", "delay_preset_next");
    presetButton.setVisible (true);
}

// Takes no delay time: showEchoTimeOnKnob deals with that knob, so callers set the engine's time
// before they come here. The four knobs are dereferenced unchecked and must already exist.
void DelayPanel::setKnobsSilently (double feedback, double wet, double damping, double output)
{
    showEchoTimeOnKnob();
    PanelKnobs::setSilently (*feedbackKnob, feedback);
    PanelKnobs::setSilently (*wetKnob, wet);
    PanelKnobs::setSilently (*toneKnob, damping);
    PanelKnobs::setSilently (*outputKnob, output);
}

void DelayPanel::applyDivisionFromFile (int divisionId)
{
    // Notified asynchronously, so that in SYNC mode the division's change action re-applies the
    // synced time after the rest of the file has been taken.
    divisionBox.setSelectedId (divisionId, juce::sendNotificationAsync);
}

//==================================================================================================
void DelayPanel::applyFactoryPreset (int index)
{
    // An index outside the table leaves engine, knobs and preset name untouched.
    if (index < 0 || index >= numFactoryPresets)
        return;

    const auto& row = factoryPresets()[(size_t) index];
    echo.setDelayTimeMs (row.timeMs);
    echo.setFeedback (row.feedback);
    echo.setMix (row.wet);
    echo.setDamping (row.damping);
    // Limited here because the store bypasses any setter.
    echo.output.store (juce::jlimit (0.0f, 1.0f, row.output));

    setKnobsSilently (row.feedback, row.wet, row.damping, row.output);
    currentPresetIndex = index;
    showPresetName (row.name);
}

void DelayPanel::resetToInit()
{
    // The engine goes back to its defaults first; the steps below then set the controls to fixed
    // values that have to agree with it. They are the same ones applyPresetFile uses for missing
    // attributes: feedback 0.31, mix 1.0, damping 0, output 1, low band off, mid and top on.
    echo.resetToDefaults();
    showPresetName ({});

    // Silent, unlike a file load: the change action could replace the default delay time with a
    // synced one.
    divisionBox.setSelectedId (defaultDivisionId, juce::dontSendNotification);
    setKnobsSilently (0.31, 1.0, 0.0, 1.0);
    setBandButtons (false, true, true);

    // A silent toggle runs no click handler, so the engine's flag and the panel's opacity are set
    // by hand below.
    delayButton.setToggleState (true, juce::dontSendNotification);
    echo.enabled.store (true);
    setAlpha (1.0f);
}

//==================================================================================================
void DelayPanel::chooseFactoryPreset (int index)
{
    applyFactoryPreset (index);
}

// Saves what the engine holds, not what the knobs show; the division alone comes from its box.
// Each name must match the one applyPresetFile reads, since a mismatch raises no error and simply
// loads the fallback.
void DelayPanel::writePresetValues (juce::XmlElement& xml) const
{
    const auto number = [&xml] (const char* name, const std::atomic<float>& word) { xml.setAttribute (name, (double) word.load()); };
    // Written as 1 or 0, which getBoolAttribute reads back as true or false.
    const auto flag = [&xml] (const char* name, const std::atomic<bool>& word) { xml.setAttribute (name, word.load() ? 1 : 0); };

    number ("delayMs", echo.delayMs);
    number ("feedback", echo.feedback);
    number ("mix", echo.mix);
    number ("damp", echo.damp);
    number ("output", echo.output);
    xml.setAttribute ("division", divisionBox.getSelectedId());
    number ("hpFreq", echo.hpFreq);
    flag ("hpOn", echo.hpOn);
    flag ("sandHOn", echo.sandHOn);
    number ("sandHRate", echo.sandHRate);
    number ("sandHDepth", echo.sandHDepth);
    flag ("bandLow", echo.bandLow);
    flag ("bandMid", echo.bandMid);
    flag ("bandTop", echo.bandTop);
    flag ("send1", echo.send1);
    flag ("send2", echo.send2);
    flag ("enabled", echo.enabled);
    number ("wowRate", echo.wowRate);
    number ("wowDepth", echo.wowDepth);
    number ("flutterRate", echo.flutterRate);
    number ("flutterDepth", echo.flutterDepth);
    number ("saturation", echo.saturation);
    number ("tapeLPFreq", echo.tapeLPFreq);
}

void DelayPanel::applyPresetFile (const juce::XmlElement& xml)
{
    using namespace PresetFileValues;
    // Attributes that are missing take defaults here and below, so a document with nothing but its
    // root tag still sets a complete sound instead of mixing with the previous one.
    const auto core = readCoreValues (xml, 0.31, 1.0, defaultDivisionId);
    applyCoreValues (echo, core);
    applyDivisionFromFile (core.division);

    echo.setHighPassFrequency ((float) number (xml, "hpFreq", 280.0, 20.0, 8000.0));
    echo.setHighPassEnabled (flag (xml, "hpOn", true));
    echo.setSampleAndHold (flag (xml, "sandHOn", false));
    echo.setSampleAndHoldRate ((float) number (xml, "sandHRate", 2.0, 0.1, 20.0));
    echo.setSampleAndHoldDepth ((float) number (xml, "sandHDepth", 100.0, 0.0, 500.0));
    echo.bandLow.store (flag (xml, "bandLow", false));
    echo.bandMid.store (flag (xml, "bandMid", true));
    echo.bandTop.store (flag (xml, "bandTop", true));
    // Runs once, after all three band flags are stored, so the filters are updated from the
    // complete set.
    echo.updateBandFilters();
    echo.send1.store (flag (xml, "send1", false));
    echo.send2.store (flag (xml, "send2", false));
    echo.enabled.store (flag (xml, "enabled", true));
    // These five go straight into the atomics, so the limits given here are their only ones on
    // this path. They equal the ranges of the tape character knobs, so a loaded value can be shown
    // there unchanged.
    echo.wowRate.store ((float) number (xml, "wowRate", 0.5, 0.0, 3.0));
    echo.wowDepth.store ((float) number (xml, "wowDepth", 0.4, 0.0, 2.0));
    echo.flutterRate.store ((float) number (xml, "flutterRate", 6.0, 0.0, 15.0));
    echo.flutterDepth.store ((float) number (xml, "flutterDepth", 0.08, 0.0, 0.5));
    echo.saturation.store ((float) number (xml, "saturation", 1.5, 0.0, 4.0));
    echo.setTapeLowPass ((float) number (xml, "tapeLPFreq", 4500.0, 1000.0, 20000.0));

    // Comes last so that it finds all the values above in place.
    refreshFromEngine();
}

void DelayPanel::applyQuickPreset (const juce::XmlElement& xml)
{
    // A missing mix becomes 0.4 and a missing division 8 here, where a full load uses 1.0 and the
    // panel's default.
    const auto core = readCoreValues (xml, 0.314, 0.4, 8);
    applyCoreValues (echo, core);
    applyDivisionFromFile (core.division);
    setKnobsSilently (core.feedback, core.mix, core.damp, core.output);
}
