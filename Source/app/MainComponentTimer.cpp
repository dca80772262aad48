#include "app/MainComponent.h"

#include "lookandfeel/ValueFormatters.h"
#include "panels/deck/PlayerPanel.h"

namespace
{
    // Compared as floats: the limiter stores a float, and 0.035f widened to double is a hair
    // above 0.035, which would light the lamp at exactly the threshold.
    constexpr float lampLitAbove = 0.035f;
    constexpr float lampHotAbove = 0.11f;
}

void MainComponent::timerCallback()
{
    timerTick();
}

void MainComponent::timerTick()
{
    engine.handlePendingDeckCommands();

    // The learn overlay fades and flashes only through these repaints.
    if (learnOverlayNeedsRepaint())
        repaint();

    updateLimiterLamps();
    stopTakeIfDeviceLost();
    updateRecordingTime();
    reportRecorderEvents();
    updateRadioDisplay();
    updateNoOutputNotice();

    // The lit lamps pulse: only their own areas are repainted, and nothing while both are dark or
    // REC only waits for its dialogs.
    if (const auto area = recLampArea(); ! area.isEmpty() && recButton.getToggleState() && ! recordingFault)
        repaint (area);
    if (const auto area = radioLampArea(); ! area.isEmpty())
        repaint (area);
}

void MainComponent::updateNoOutputNotice()
{
    if (! engine.hasNoOutputDevice())
    {
        if (noOutputNotice.isShowing())
            noOutputNotice.dismiss();

        return;
    }

    // Below the header in the full console, over the compact player's screen in compact mode.
    const auto width = juce::jmin (getWidth() - 24, 560);
    const auto top = juce::jmin (getHeight() / 3, headerHeight + 12);
    noOutputNotice.setBounds ((getWidth() - width) / 2, top, width, 40);

    if (! noOutputNotice.isShowing() || noOutputNotice.getText() != noOutputText)
        noOutputNotice.showUntilDismissed (noOutputText);
    else if (getIndexOfChildComponent (&noOutputNotice) != getNumChildComponents() - 1)
        noOutputNotice.toFront (false);   // the compact player came up over it
}

void MainComponent::updateLimiterLamps()
{
    const auto amount = engine.limiter.gainReduction.load();
    limiterLampActive = amount > lampLitAbove;
    limiterLampHot = amount > lampHotAbove;

    for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
        if (strip != nullptr)
            strip->setLimiterLamp (limiterLampActive, limiterLampHot, amount);
}

juce::String MainComponent::recordingTimeText (juce::int64 frames, double sampleRate)
{
    return formatMinutesSeconds (sampleRate > 0.0 ? (double) frames / sampleRate : 0.0);
}

void MainComponent::updateRecordingTime()
{
    // A multitrack recording runs the stems, not the master recorder: its time is the master
    // stem's.
    auto* recorder = engine.sessionRecorder.recording() ? &engine.sessionRecorder
                   : engine.stemRecorder.master().recording() ? &engine.stemRecorder.master()
                   : nullptr;

    if (recorder != nullptr)
        recTimeLabel.setText (recordingTimeText (recorder->framesTotal(), recorder->sampleRate()),
                              juce::dontSendNotification);

    // The header makes room for the time only while it shows text, so it is laid out again
    // whenever that flips, or the label would keep the empty bounds it had.
    if (recordingTimeCounts() != recordingTimeShown)
    {
        recordingTimeShown = recordingTimeCounts();
        resized();
        repaint();
    }
}

void MainComponent::updateRadioDisplay()
{
    if (! radioMode || deck1Panel == nullptr)
        return;

    // While a failover change waits, the strip keeps its "unavailable" notice.
    if (! radioSwitchPending)
    {
        const auto status = engine.radio.getStatus();
        deck1Panel->setRadioStatus (status == RadioStreamer::Status::onAir, RadioStreamer::statusText (status));
        deck1Panel->setRadioTitle (engine.radio.getDisplayText());

        const auto level = engine.radioDisplayLevel.load();
        deck1Panel->radioLevel = level;

        if (auto* display = deck1Panel->waveform.get())
        {
            display->displayLevel = level;

            if (deck1Panel->radioMode)
            {
                constexpr auto size = WaveformDisplay::scopeSize;
                static_assert (size == (int) std::tuple_size<decltype (engine.scope)>::value,
                               "the display's scope holds the engine's whole ring");

                const auto oldest = juce::jlimit (0, size - 1, engine.scopeIndex.load());
                const auto start = juce::jlimit (0, size - 1, display->scopeWriteIndex);

                for (int i = 0; i < size; ++i)
                    display->scope[(size_t) ((start + i) % size)] = engine.scope[(size_t) ((oldest + i) % size)].load();
            }
        }
    }

    radioFailover();
}
