#include "WholeShow.h"

juce::String WholeShow::saveSession (const juce::String& name)
{
    const auto file = sessionFolder.getChildFile (name + ".zbx");
    bool saved = false;
    console().saveSessionChosen (file, [&] (bool ok) { saved = ok; });
    EXPECT_TRUE (pumpUntil ([&] { return saved; }, 5000)) << name;
    return file.loadFileAsString();
}

void WholeShow::sessionSavedResetAndLoaded()
{
    const juce::StringArray moved { "eq_gain_0", "delay_feedback", "d1_vol", "xover_freq_1", "reverb_dwell" };
    for (auto& id : moved)
        setTarget (id, 0.3f);
    pumpFor (300);

    const auto before = saveSession ("show");
    ASSERT_TRUE (before.isNotEmpty());

    console().resetConfirmationAnswered (1);
    pumpFor (300);
    juce::StringArray afterReset;
    for (auto& id : moved)
        afterReset.add (id + " " + juce::String (targetValue (id), 2));
    screenshot ("09_reset");

    console().loadSessionChosen (sessionFolder.getChildFile ("show.zbx"));
    pumpFor (500);
    for (auto& id : moved)
        EXPECT_NEAR (targetValue (id), 0.3f, 0.01f) << id << " comes back from the session";

    const auto after = saveSession ("show-again");
    EXPECT_EQ (after, before) << "the session holds the same console after the round trip";
    log.step ("9 session: saved, reset (" + afterReset.joinIntoString (", ") + "), loaded back; files equal: "
              + juce::String (after == before ? "yes" : "no"));
    screenshot ("09_loaded");
}

void WholeShow::compactModeAndBack()
{
    const auto full = window().getBounds();
    console().setCompactPlayerMode (true);
    ASSERT_TRUE (pumpUntil ([this] { return window().getWidth() == MainWindow::compactWidth; }, 3000));
    screenshot ("10_compact");
    console().setCompactPlayerMode (false);
    ASSERT_TRUE (pumpUntil ([&] { return window().getWidth() == full.getWidth(); }, 3000));
    log.step ("10 compact " + juce::String (MainWindow::compactWidth) + " wide and back to "
              + juce::String (window().getWidth()) + " x " + juce::String (window().getHeight()));
}

void WholeShow::quitWithoutSaving()
{
    window().requestClose();
    EXPECT_EQ (quits, 0) << "the console asks first";

    // The quit question as the performer sees it, answered with its own button.
    juce::TextButton* dontSave = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dontSave == nullptr; ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                dontSave = PanelTest::find<juce::TextButton> (*alert, [] (juce::TextButton& b)
                {
                    return b.getButtonText() == "Don't Save";
                });
        return dontSave != nullptr;
    }, 5000)) << "the quit question";
    dontSave->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return quits == 1; }, 5000));
    log.step ("10 quit");
}

