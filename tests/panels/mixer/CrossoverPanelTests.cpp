/*
 * Runs CrossoverPanel against a real CrossoverProcessor whose values are the state they share.
 * Clicks, typed splits and normalised gains have to land in the processor, while values changed
 * there directly come back through the panel's timer or through refreshFromProcessor. Tests that
 * wait for a timer run the message loop, and the repaint test calls the timer callbacks by hand so
 * that it controls each step. BandMeter is also tested alone, by counting lit segments in a
 * rendered image.
 */
#include "panels/mixer/CrossoverPanel.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "panels/mixer/MixerPanelTestSupport.h"
#include "support/RepaintWatch.h"

#include <cmath>

namespace
{
    class CrossoverPanelTest : public MessageThreadTest
    {
    protected:
        CrossoverPanelTest()
        {
            panel = std::make_unique<CrossoverPanel> (processor);
            expand (true);
        }

        // The flag is written first because the layout depends on it. setSize calls resized() only
        // when the size changes, so the explicit call covers a switch that leaves the size as it
        // was.
        void expand (bool shouldExpand)
        {
            panel->expanded = shouldExpand;
            panel->setSize (720, shouldExpand ? 200 : 48);
            panel->resized();
        }

        std::array<bool, 4> kills() const { return flags (processor.bandKill); }
        std::array<bool, 4> solos() const { return flags (processor.bandSolo); }

        static std::array<bool, 4> flags (const std::array<std::atomic<bool>, 4>& words)
        {
            return { words[0].load(), words[1].load(), words[2].load(), words[3].load() };
        }

        // Comes before the panel so that it outlives it; the panel's timer reads this object.
        CrossoverProcessor processor;
        std::unique_ptr<CrossoverPanel> panel;
    };

    using Flags = std::array<bool, 4>;
}

// LINK pairs band 0 with 1 and band 2 with 3. A kill clears the solo of the bands it takes, but
// the reverse holds only in part: an exclusive solo clears its own band's kill and the other
// solos, while a non-exclusive one leaves its own kill standing, so a band can be killed and
// soloed at once.
TEST_F (CrossoverPanelTest, KillAndSoloFollowTheLinkAndExclusiveRules)
{
    struct Case
    {
        const char* what;
        bool link, exclusive;
        const char* clicks;          // K kill, S solo, C collapsed kill, each followed by the band
        Flags kills, solos;
    };

    // Tracing "K1S0" with LINK on and exclusive off: K1 kills bands 0 and 1, then S0 solos both
    // and lifts the kill from partner 1 alone, leaving kills { 1, 0, 0, 0 } and solos { 1, 1, 0, 0
    // }.
    const Case cases[] {
        { "linked kill takes the partner",         true,  true,  "K0",          { 1, 1, 0, 0 }, { 0, 0, 0, 0 } },
        { "linked kill clears both solos",         true,  true,  "S0K0",        { 1, 1, 0, 0 }, { 0, 0, 0, 0 } },
        { "releasing a linked kill frees both",    true,  true,  "K0K0",        { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { "linked kill from the partner's side",   true,  true,  "K3",          { 0, 0, 1, 1 }, { 0, 0, 0, 0 } },
        { "exclusive solo clears others and kill", false, true,  "K2S0S2",      { 0, 0, 0, 0 }, { 0, 0, 1, 0 } },
        { "exclusive and linked leave the pair",   true,  true,  "S0S2",        { 0, 0, 0, 0 }, { 0, 0, 1, 1 } },
        { "linked solo clears only the partner's kill", true, false, "K1S0",    { 1, 0, 0, 0 }, { 1, 1, 0, 0 } },
        { "non-exclusive solo keeps the kill",     false, false, "K1S1",        { 0, 1, 0, 0 }, { 0, 1, 0, 0 } },
        { "non-exclusive solos add up",            false, false, "S0S3",        { 0, 0, 0, 0 }, { 1, 0, 0, 1 } },
        { "a kill clears its band's solo",         false, false, "S0S3K3",      { 0, 0, 0, 1 }, { 1, 0, 0, 0 } },
        { "solo off again",                        false, true,  "S1S1",        { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { "collapsed kill, linked",                true,  true,  "C2",          { 0, 0, 1, 1 }, { 0, 0, 0, 0 } },
        { "collapsed kill clears the solo",        false, true,  "S1C1",        { 0, 1, 0, 0 }, { 0, 0, 0, 0 } },
    };

    for (auto& c : cases)
    {
        // Each case gets its own processor and panel, so flags left by one sequence cannot leak
        // into the next.
        CrossoverProcessor p;
        CrossoverPanel xover (p);
        xover.linkAdjacent = c.link;
        xover.exclusiveSolo = c.exclusive;
        xover.setSize (720, 200);

        // Steps are read two characters at a time, so a clicks string must have an even length or
        // the loop would jump past its terminator. "S1C1" presses the solo of strip 1 and then
        // collapsed kill 1.
        for (const char* step = c.clicks; *step != 0; step += 2)
        {
            const auto b = (size_t) (step[1] - '0');
            auto& button = step[0] == 'K' ? *xover.strips[b].kill
                         : step[0] == 'S' ? *xover.strips[b].solo
                                          : *xover.collapsedKills[b];
            click (button);
        }

        for (size_t b = 0; b < 4; ++b)
        {
            // The buttons are checked as well as the processor because link and exclusive solo
            // change bands whose buttons were not clicked.
            EXPECT_EQ (p.bandKill[b].load(), c.kills[b]) << c.what << ", kill " << b;
            EXPECT_EQ (p.bandSolo[b].load(), c.solos[b]) << c.what << ", solo " << b;
            EXPECT_EQ (xover.strips[b].kill->getToggleState(), c.kills[b]) << c.what << ", KILL " << b;
            EXPECT_EQ (xover.strips[b].solo->getToggleState(), c.solos[b]) << c.what << ", SOLO " << b;
        }
    }
}

TEST_F (CrossoverPanelTest, FlagsSetBehindThePanelShowWithinATimerTick)
{
    expand (false);
    processor.bandKill[1] = true;
    processor.bandSolo[2] = true;
    processor.bandLevel[3] = 0.5f;

    // Nothing notifies the panel of these writes, so the message loop has to run until its timer
    // reads them. The checks that follow do not wait again: the same tick must also update the
    // strips, hidden in the collapsed view, and the meters.
    ASSERT_TRUE (pumpUntil ([&] { return panel->collapsedKills[1]->getToggleState(); }));
    EXPECT_TRUE (panel->strips[1].kill->getToggleState());
    EXPECT_TRUE (panel->strips[2].solo->getToggleState());
    EXPECT_TRUE (panel->meters[1].killed);
    EXPECT_TRUE (panel->meters[2].soloed);
    EXPECT_EQ (panel->meters[3].inputLevel, 0.5f);

    processor.bandKill[1] = false;
    ASSERT_TRUE (pumpUntil ([&] { return ! panel->collapsedKills[1]->getToggleState(); }));
    EXPECT_FALSE (panel->strips[1].kill->getToggleState());

    EXPECT_EQ (panel->collapsedKills[0]->getProperties()["midiParam"].toString(), "xover_kill_0");
    EXPECT_EQ (panel->collapsedKills[3]->getProperties()["midiParam"].toString(), "xover_kill_3");
}

TEST_F (CrossoverPanelTest, NormalisedGainsAndTheConstructor)
{
    processor.enabled = false;
    CrossoverPanel fresh (processor);
    EXPECT_TRUE (processor.enabled.load()) << "the panel switches the crossover on";

    // The normalised range spans -24 to 0 dB, so 0.5 gives -24 + 0.5 x 24 = -12 dB, and the fader,
    // processor and text must agree on it.
    panel->setBandGainNormalised (0, 0.5f);
    EXPECT_EQ (panel->strips[0].fader->getValue(), -12.0);
    EXPECT_EQ (processor.bandGainDb[0].load(), -12.0f);
    EXPECT_EQ (panel->strips[0].value->getText(), "-12.0 dB");

    // 7.0 is clamped to 1.0, which is 0 dB, while NaN falls to the bottom of the range at -24 dB
    // instead of reaching the processor.
    panel->setBandGainNormalised (1, 7.0f);
    EXPECT_EQ (processor.bandGainDb[1].load(), 0.0f);
    panel->setBandGainNormalised (2, std::nanf (""));
    EXPECT_EQ (processor.bandGainDb[2].load(), -24.0f);
    // Valid bands are 0 to 3. Writing outside them is ignored, and reading outside them below
    // gives 0.
    panel->setBandGainNormalised (4, 0.5f);
    panel->setBandGainNormalised (-1, 0.5f);

    EXPECT_EQ (panel->getBandGainNormalised (2), 0.0f);
    EXPECT_EQ (panel->getBandGainNormalised (1), 1.0f);
    EXPECT_EQ (panel->getBandGainNormalised (0), 0.5f);
    EXPECT_EQ (panel->getBandGainNormalised (4), 0.0f);
    EXPECT_EQ (panel->getBandGainNormalised (-1), 0.0f);
}

TEST_F (CrossoverPanelTest, SplitTextIsClampedRefusedWhenNotFiniteAndLabelsFollowRefresh)
{
    std::vector<std::pair<int, float>> reported;
    panel->onSplitFrequencyChanged = [&] (int i, float hz) { reported.emplace_back (i, hz); };

    // Strip 1 runs from split 0 to split 1, so moving split 1 changes its upper end. The range
    // text follows on a timer tick, hence the wait.
    processor.setSplitFrequency (1, 1000.0f);
    EXPECT_TRUE (pumpUntil ([&] { return panel->strips[1].range->getText() == "90 - 1.0k Hz"; }))
        << panel->strips[1].range->getText();

    struct Case { int split; const char* typed; float stored; const char* shown; };
    // The rows run in order and build on each other: "nan" and "inf" must leave the 150.7 stored
    // by the row before. Text without a number is not refused but lands on the 20 Hz minimum,
    // whereas non-finite values are refused and the label returns to the split in force. The label
    // cuts decimals, so 150.7 is stored whole and shown as 150.
    const Case cases[] {
        { 2, "25000", 20000.0f, "20000" },
        { 0, "abc",   20.0f,    "20" },
        { 0, "150.7", 150.7f,   "150" },
        { 0, "nan",   150.7f,   "150" },
        { 0, "inf",   150.7f,   "150" },
        { 1, "-inf",  1000.0f,  "1000" },
    };

    for (auto& c : cases)
    {
        panel->splitLabels[(size_t) c.split]->setText (c.typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (processor.getSplitFrequency (c.split), c.stored) << c.typed;
        EXPECT_EQ (panel->splitLabels[(size_t) c.split]->getText(), c.shown) << c.typed;
    }

    // The accepted rows are "25000", "abc" and "150.7". The callback receives the clamped
    // frequency, 20000, and not the number typed.
    ASSERT_EQ (reported.size(), 3u) << "refused text is not reported";
    EXPECT_EQ (reported[0], std::make_pair (2, 20000.0f));

    // With split 2 at its upper limit the top band has no width left, so both ends of its range
    // read 20k.
    EXPECT_TRUE (pumpUntil ([&] { return panel->strips[3].range->getText() == "20k - 20k Hz"; }))
        << panel->strips[3].range->getText();
    EXPECT_EQ (panel->strips[0].range->getText(), "20 - 150 Hz");

    // A session or a reset moves the splits behind the panel; a refresh shows them at once.
    processor.setSplitFrequency (0, 90.0f);
    processor.setSplitFrequency (1, 200.0f);
    processor.setSplitFrequency (2, 4500.0f);
    processor.bandGainDb[3] = -6.5f;
    panel->refreshFromProcessor();
    EXPECT_EQ (panel->splitLabels[0]->getText(), "90");
    EXPECT_EQ (panel->splitLabels[2]->getText(), "4500");
    EXPECT_EQ (panel->strips[2].range->getText(), "200 - 4.5k Hz");
    EXPECT_EQ (panel->strips[3].value->getText(), "-6.5 dB");
    EXPECT_EQ (panel->strips[3].fader->getValue(), -6.5);
}

TEST_F (CrossoverPanelTest, SettingsCallOutEditsSplitsBehaviourAndFilterType)
{
    ScopedPaletteRestore restore;
    VavidAvizizaLookAndFeel lf;
    // Declared after lf so that it is destroyed first and the default look and feel never refers
    // to a dead object.
    ScopedDefaultLookAndFeel installed (lf);

    processor.setSplitFrequency (0, 120.0f);   // in force, though the panel was not refreshed
    juce::Component host;
    host.setSize (760, 400);
    // The host only borrows the panel, which the fixture owns, so the panel is taken out again at
    // the end of the test.
    host.addAndMakeVisible (*panel);
    panel->setBounds (20, 180, 720, 200);
    host.addToDesktop (0);
    host.setVisible (true);

    // A call-out closes itself once another test's window on the same display has taken the
    // focus, so it is looked at before any message runs, and the editing, which takes messages,
    // is done on the same content in a window of the test's own.
    click (panel->settingsButton);
    ASSERT_NE (panel->settingsCallOut, nullptr) << "the button opens the call-out at once";
    // The content is the call-out's first child. The cast gives null for any other type, and the
    // assertion then stops the test before the pointer is used.
    auto* content = dynamic_cast<CrossoverPanel::SettingsContent*> (panel->settingsCallOut->getChildComponent (0));
    ASSERT_NE (content, nullptr);

    // 120 was set without a refresh, so reading it here shows that the boxes are filled from the
    // processor and not from the panel's labels.
    EXPECT_EQ (content->frequencyBoxes[0]->getText(), "120");
    EXPECT_EQ (content->frequencyBoxes[1]->getText(), "200");
    EXPECT_EQ (content->frequencyBoxes[2]->getText(), "4500");
    EXPECT_TRUE (content->exclusiveSoloButton.getToggleState());
    EXPECT_FALSE (content->linkButton.getToggleState());
    EXPECT_TRUE (content->firButton.getToggleState());
    EXPECT_FALSE (content->iirButton.getToggleState());
    saveArtifact (snapshot (*panel->settingsCallOut), "crossover-settings.png");

    // The call-out may have closed by itself by now, so the pointer is tested before use.
    // Dismissal finishes on the message loop, which is why the test waits for the pointer to
    // become null.
    if (panel->settingsCallOut != nullptr)
        panel->settingsCallOut->dismiss();
    ASSERT_TRUE (pumpUntil ([&] { return panel->settingsCallOut == nullptr; }));

    // This content is built on the same panel, so its edits reach the same processor and labels as
    // those of the call-out.
    CrossoverPanel::SettingsContent editing (*panel);
    juce::Component editingWindow;
    editingWindow.setSize (editing.getWidth(), editing.getHeight());
    editingWindow.addAndMakeVisible (editing);
    editingWindow.addToDesktop (0);
    editingWindow.setVisible (true);

    typeInto (*editing.frequencyBoxes[0], "150");
    EXPECT_EQ (processor.getSplitFrequency (0), 150.0f);
    EXPECT_EQ (panel->splitLabels[0]->getText(), "150");

    // Unlike the panel's own labels, the box is not rewritten after clamping: it keeps 25000 while
    // 20000 is stored. The dialog opened later shows 20000.
    typeInto (*editing.frequencyBoxes[2], "25000");
    EXPECT_EQ (processor.getSplitFrequency (2), 20000.0f);
    EXPECT_EQ (editing.frequencyBoxes[2]->getText(), "25000") << "the box keeps what was typed";

    typeInto (*editing.frequencyBoxes[1], "nan");
    EXPECT_EQ (processor.getSplitFrequency (1), 200.0f);
    EXPECT_EQ (editing.frequencyBoxes[1]->getText(), "200") << "refused text gives way to the split in force";

    EXPECT_TRUE (pumpUntil ([&] { return panel->strips[0].range->getText() == "20 - 150 Hz"; }))
        << panel->strips[0].range->getText();

    click (editing.iirButton);
    EXPECT_FALSE (processor.firMode.load());
    EXPECT_TRUE (editing.iirButton.getToggleState());
    EXPECT_FALSE (editing.firButton.getToggleState());

    click (editing.exclusiveSoloButton);
    click (editing.linkButton);
    EXPECT_FALSE (panel->exclusiveSolo);
    EXPECT_TRUE (panel->linkAdjacent);
    editingWindow.removeFromDesktop();

    click (panel->settingsButton);
    ASSERT_NE (panel->settingsCallOut, nullptr);
    content = dynamic_cast<CrossoverPanel::SettingsContent*> (panel->settingsCallOut->getChildComponent (0));
    ASSERT_NE (content, nullptr);
    EXPECT_TRUE (content->iirButton.getToggleState()) << "a new dialog starts from the values in force";
    EXPECT_FALSE (content->exclusiveSoloButton.getToggleState());
    EXPECT_EQ (content->frequencyBoxes[2]->getText(), "20000");

    if (panel->settingsCallOut != nullptr)
        panel->settingsCallOut->dismiss();
    ASSERT_TRUE (pumpUntil ([&] { return panel->settingsCallOut == nullptr; }));

    // LINK was switched on through the dialog and would add the partner bands, so it is cleared to
    // let each click act on its own band.
    panel->linkAdjacent = false;
    click (*panel->strips[0].solo);
    click (*panel->strips[2].solo);
    EXPECT_TRUE (processor.bandSolo[0].load() && processor.bandSolo[2].load()) << "two solos without exclusive solo";
    host.removeChildComponent (panel.get());
}

TEST_F (CrossoverPanelTest, BandMeterLightsTheSegmentsOfItsLevel)
{
    // The timer is stopped so that it cannot move displayedLevel between setting a level and
    // rendering it.
    BandMeter meter;
    meter.stopTimer();
    meter.setSize (163, 10);
    const auto n = BandMeter::segmentCount (160.0f);
    ASSERT_EQ (n, 20);

    const auto litSegments = [&] (float level)
    {
        meter.displayedLevel = level;
        const auto image = renderComponent (meter);
        // With 20 segments and one-pixel gaps, each is (160 - 19) / 20 = 7.05 wide. Sampling at
        // the centres, x = 5 for the first and 13 for the second, keeps clear of gaps and soft
        // edges.
        const auto segmentWidth = (160.0f - (float) (n - 1)) / (float) n;
        int lit = 0;

        for (int s = 0; s < n; ++s)
        {
            const auto x = juce::roundToInt (1.5f + (float) s * (segmentWidth + 1.0f) + segmentWidth / 2.0f);
            if (image.getPixelAt (x, 5) != juce::Colour (0xff12100b))
                ++lit;
        }

        return lit;
    };

    EXPECT_EQ (litSegments (0.0f), 0);
    // The results fit a 54 dB scale with 0 dB at 48: level 1.0 reaches 20 x 48/54 = 17.8, which
    // lights segments 0 to 17. Level 2.0 is about +6 dB and fills the bar, anything louder stays
    // full, and 0.00003, near -90 dB, lies below the floor.
    EXPECT_EQ (litSegments (1.0f), 18) << "segments below n x 48/54 (17.8)";
    EXPECT_EQ (litSegments (2.0f), n);
    EXPECT_EQ (litSegments (10.0f), n);
    EXPECT_EQ (litSegments (0.00003f), 0);
}

TEST_F (CrossoverPanelTest, ExpandToggleAndScreenshots)
{
    ScopedPaletteRestore restore;
    VavidAvizizaLookAndFeel lf;
    ScopedDefaultLookAndFeel installed (lf);

    int layouts = 0;
    panel->onLayoutChanged = [&] { ++layouts; };
    expand (false);
    pressAt (*panel, { 720.0f - 20.0f, 24.0f });
    EXPECT_TRUE (panel->expanded);
    EXPECT_EQ (layouts, 1);

    // The press changes the flag and reports it but does not resize the panel, so the test applies
    // the expanded height itself.
    panel->setSize (720, 200);
    processor.bandLevel[0] = 0.7f;
    processor.bandLevel[1] = 0.3f;
    processor.bandLevel[2] = 0.05f;
    // LINK is off by default, so soloing band 2 does not touch the kill on band 1, which the
    // collapsed button still shows further down.
    click (*panel->strips[1].kill);
    click (*panel->strips[2].solo);
    panel->setBandGainNormalised (3, 0.8f);
    // Gives the timers time to carry the levels into the meters before the picture is taken.
    pumpFor (300);
    EXPECT_FALSE (panel->strips[0].fader->getBounds().isEmpty());
    EXPECT_TRUE (panel->collapsedKills[0]->getBounds().isEmpty());
    saveArtifact (snapshot (*panel), "crossover-panel-expanded.png");

    pressAt (*panel, { 720.0f - 20.0f, 10.0f });
    EXPECT_FALSE (panel->expanded);
    panel->setSize (720, 48);
    EXPECT_FALSE (panel->collapsedKills[0]->getBounds().isEmpty());
    EXPECT_TRUE (panel->strips[0].fader->getBounds().isEmpty());
    EXPECT_TRUE (panel->collapsedKills[1]->getToggleState());
    pumpFor (200);
    saveArtifact (snapshot (*panel), "crossover-panel-collapsed.png");
}

TEST_F (CrossoverPanelTest, CollapsedStripRepaintsOnlyWhileABandMovesAndItsMetersRestAtTheirFloor)
{
    expand (false);
    RepaintWatch watch (*panel);
    // The panel's callback goes first because it hands the processor's levels to the meters.
    // Moving lastTick back by 16 makes each meter see time pass, so long decays run without real
    // waiting.
    const auto tick = [&] (int ticks)
    {
        for (int t = 0; t < ticks; ++t)
        {
            panel->timerCallback();

            for (auto& meter : panel->meters)
            {
                meter.lastTick -= 16.0;
                meter.timerCallback();
            }
        }
    };

    // Two ticks let the first updates settle before counting starts. In silence neither the panel
    // nor its meters may repaint, and the meters stop their own timers.
    tick (2);
    watch.look();
    tick (30);
    EXPECT_EQ (watch.paints(), 0) << "silence";
    for (auto& meter : panel->meters)
        EXPECT_FALSE (meter.isTimerRunning());

    // A meter at rest has stopped its timer, so the panel's tick has to start it again when a
    // level arrives; otherwise the bar would stay dark.
    processor.bandLevel[2] = 0.5f;
    tick (1);
    EXPECT_TRUE (panel->meters[2].isTimerRunning());
    tick (1);
    EXPECT_GT (watch.paints(), 0) << "the band's bar lights";

    processor.bandLevel[2] = 0.0f;
    // 600 ticks of 16 add up to 9600 on the meter's clock, enough for the bar to fall to its floor
    // and its timer to stop again.
    tick (600);
    watch.look();
    tick (30);
    EXPECT_EQ (watch.paints(), 0) << "fallen to the floor, nothing moves";
    EXPECT_FALSE (panel->meters[2].isTimerRunning());
}
