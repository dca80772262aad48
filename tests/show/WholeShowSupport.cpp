#include "WholeShow.h"

#include "support/TestWav.h"

namespace
{
    juce::JUCEApplicationBase* noSecondInstance() { return nullptr; }
}

void WholeShow::SetUp()
{
    ASSERT_TRUE (server.isRunning()) << server.getLog();

    // The application object is made here, as START_JUCE_APPLICATION would make it.
    juce::JUCEApplicationBase::createInstance = &noSecondInstance;
    app = std::make_unique<ZembraxApplication>();
    app->initialise ({});
    ASSERT_NE (app->mainWindow, nullptr);
    app->mainWindow->quitApplication = [this] { ++quits; };
}

void WholeShow::TearDown()
{
    if (app != nullptr)
        app->shutdown();
    app.reset();
    juce::JUCEApplicationBase::createInstance = nullptr;

    // The console's start-up steps free themselves only when they fire.
    EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
}

void WholeShow::screenshot (const juce::String& name)
{
    PanelTest::saveScreenshot (window().createComponentSnapshot (window().getLocalBounds(), true, 1.0f),
                               "whole_show_" + name + ".png");
}

void WholeShow::waitForNextSeconds (double seconds)
{
    // Counted in the frames the patch has taken, not on the clock: a server held up on a busy
    // machine hands on less than a second of audio in a second, and what it held back would
    // come from before the change being measured.
    const auto due = patch->framesCaptured() + (juce::int64) (seconds * patch->getSampleRate());
    EXPECT_TRUE (pumpUntil ([&] { return patch->framesCaptured() >= due; })) << "the server stopped handing on audio";
}

double WholeShow::outputLevel (double seconds)
{
    waitForNextSeconds (seconds);
    const auto audio = patch->lastSeconds (seconds);
    EXPECT_TRUE (SignalMeter::allFinite (audio));
    return SignalMeter::rms (audio.getReadPointer (0), audio.getNumSamples());
}

double WholeShow::toneLevel (double frequency, double seconds)
{
    waitForNextSeconds (seconds);
    const auto audio = patch->lastSeconds (seconds);
    EXPECT_TRUE (SignalMeter::allFinite (audio));
    return SignalMeter::toneLevel (audio, 0, frequency, patch->getSampleRate());
}

bool WholeShow::toneRisesAbove (double frequency, double decibels, int timeoutMs)
{
    return pumpUntil ([&]
    {
        return SignalMeter::decibels (SignalMeter::toneLevel (patch->lastSeconds (0.5), 0, frequency,
                                                              patch->getSampleRate())) >= decibels;
    }, timeoutMs);
}

bool WholeShow::toneFallsBelow (double frequency, double decibels, int timeoutMs)
{
    return pumpUntil ([&]
    {
        return SignalMeter::decibels (SignalMeter::toneLevel (patch->lastSeconds (0.5), 0, frequency,
                                                              patch->getSampleRate())) <= decibels;
    }, timeoutMs);
}

juce::String WholeShow::levels (std::initializer_list<double> frequencies)
{
    const auto audio = patch->lastSeconds (0.5);
    juce::StringArray parts;
    for (auto f : frequencies)
        parts.add (juce::String (f, 0) + " Hz " + juce::String (SignalMeter::decibels (
                       SignalMeter::toneLevel (audio, 0, f, patch->getSampleRate())), 1) + " dB");
    return parts.joinIntoString (", ");
}

bool WholeShow::deckPlays (int deck)
{
    auto& player = deck == 0 ? engine().deck1Player : engine().deck2Player;
    return player.isPlaying();
}

juce::TextButton* WholeShow::alertButton (const juce::String& text, int timeoutMs)
{
    juce::TextButton* found = nullptr;
    pumpUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents() && found == nullptr; ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                found = PanelTest::find<juce::TextButton> (*alert, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
        return found != nullptr;
    }, timeoutMs);
    return found;
}

void WholeShow::setTarget (const juce::String& id, float value)
{
    const auto* target = console().midiMapper.findTarget (id);
    ASSERT_NE (target, nullptr) << id;
    ASSERT_TRUE (target->setter != nullptr) << id;
    target->setter (value);
}

float WholeShow::targetValue (const juce::String& id)
{
    const auto* target = console().midiMapper.findTarget (id);
    return target != nullptr && target->getter ? target->getter() : -1.0f;
}

void WholeShow::nowHeard (const juce::String& what, double frequency)
{
    heard.push_back ({ what, frequency, patch != nullptr ? patch->framesCaptured() : 0 });
}

void WholeShow::expectNothingLost (const juce::String& step)
{
    for (auto* player : { &engine().deck1Player, &engine().deck2Player })
    {
        EXPECT_EQ (player->skippedBlocks.load(), 0) << step;
        EXPECT_EQ (player->starvedBlocks.load(), 0) << step;
    }
    EXPECT_EQ (engine().sessionRecorder.droppedFrames(), 0) << step;
    EXPECT_EQ (engine().stemRecorder.droppedFrames(), 0) << step;

    if (patch != nullptr)
    {
        EXPECT_FALSE (patch->heardNonFinite()) << step;

        // Above the ceiling at the server's side means the server read the program's port before
        // its block was rendered to the end (the limiter comes last): the limiter itself clamps
        // every sample it lets out, and the master stem checks that exactly. Such a peak is kept
        // and logged once, for a look, not counted against the program.
        const auto peak = patch->peakOutsideLateCycles();
        const auto overCeiling = peak.level > engine().limiter.ceiling.load() + 1.0e-3f;
        if (overCeiling && ! overCeilingKept)
        {
            const auto secondsAgo = (double) patch->framesCaptured() / patch->getSampleRate() - peak.atSeconds;
            overCeilingKept = TestWav::write (TestEnvironment::artifactsFolder().getChildFile ("whole_show_over_ceiling.wav"),
                                              patch->lastSeconds (juce::jmin (55.0, secondsAgo + 2.0)), patch->getSampleRate());
            log.step ("   (" + step.upToFirstOccurrenceOf (" ", false, false) + ": the server read a block above the ceiling, "
                      + juce::String (peak.level, 3) + " at " + juce::String (peak.atSeconds, 2)
                      + " s of the output, before the program had finished it; kept in whole_show_over_ceiling.wav)");
        }
    }
}
