/*
 * Checks the table of named parameters through which MIDI mappings move the console, from decks
 * and mixer to siren, playlist and view. Each test builds a whole MainComponent, sets targets by
 * id, mostly with values from 0 to 1, and compares the engine's state, the controls on the panels
 * and the target's own getter. Some controls pass their changes on by message, so tests call
 * settle() before reading such results. Brakes take effect in the audio path, so tests pull blocks
 * with renderUntil() until a deck has paused. Teardown waits for the console's pending steps, so
 * that none fires during a later test.
 */
#include "app/MainComponent.h"

#include "app/PlaylistDrawer.h"
#include "lookandfeel/ThemePalette.h"
#include "mapping/MappingTestSupport.h"
#include "panels/PanelTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "panels/mixer/EQPanel.h"
#include "panels/mixer/ExtInputPanel.h"
#include "panels/mixer/MasterLimiterPanel.h"
#include "panels/siren/SirenFactoryPreset.h"
#include "panels/siren/SirenPanel.h"
#include "playlist/PlaylistPanel.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
    juce::File fixtureFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zbx_registry_tests");
        folder.createDirectory();
        return folder;
    }

    // The same name gives the same path, so a test that needs two files at once must use two
    // names.
    juce::File wavFixture (const juce::String& name, double seconds = 2.0)
    {
        return TestWav::write (fixtureFolder().getChildFile (name), TestWav::Signal {}, 2, seconds, 44100.0, 16);
    }

    // Searches depth first and returns the first match, or null if there is none. The root itself
    // is not tested, and a child is tested before its own children.
    template <typename Type>
    Type* findChild (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* c = dynamic_cast<Type*> (child))
                return c;

            if (auto* found = findChild<Type> (*child))
                return found;
        }

        return nullptr;
    }

    /** Counts the clicks a button reports to its listeners. */
    struct ClickCounter : juce::Button::Listener
    {
        explicit ClickCounter (juce::Button& b) : button (b)   { button.addListener (this); }
        ~ClickCounter() override                               { button.removeListener (this); }
        void buttonClicked (juce::Button*) override            { ++clicks; }

        // Must outlive the counter, whose destructor unregisters from it.
        juce::Button& button;
        int clicks = 0;
    };
}

class ParameterRegistryTest : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        console = std::make_unique<MainComponent>();
    }

    void TearDown() override
    {
        // The console goes first and the wait comes after; the count of pending steps is static,
        // so it can still be read once the console is gone.
        console.reset();
        // The console's delayed steps are one-shot timers that free themselves only when they fire.
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
    }

    MidiMapper& mapper()          { return console->midiMapper; }
    AudioEngine& engine()         { return console->engine; }

    // An unknown id fails the test with its name but yields an empty target, so the test goes on
    // without a crash: set() then does nothing and get() returns NaN. The fallback is static
    // because a reference to it is returned.
    const MidiTarget& target (const juce::String& id)
    {
        const auto* t = mapper().findTarget (id);
        EXPECT_NE (t, nullptr) << id;
        static const MidiTarget none;
        return t != nullptr ? *t : none;
    }

    void set (const juce::String& id, float x)
    {
        if (const auto& t = target (id); t.setter)
            t.setter (x);
    }

    float get (const juce::String& id)
    {
        const auto& t = target (id);
        // NaN equals nothing, not even itself, so a missing getter cannot pass a comparison by
        // chance, as a default of 0 could.
        return t.getter ? t.getter() : std::numeric_limits<float>::quiet_NaN();
    }

    // Handlers run by the first pass may post further messages; the second pass gives those a
    // chance to run too.
    void settle()   { drainMessages(); drainMessages(); }

    /** Runs the engine's audio path on the message thread until the condition holds. */
    bool renderUntil (const std::function<bool()>& condition, int maxBlocks = 2000)
    {
        // The condition is tested after each block, so at least one block is rendered. The default
        // limit of 2000 blocks of 512 samples is about 23 seconds of audio at 44.1 kHz; reaching
        // it returns false.
        juce::AudioBuffer<float> buffer (2, 512);

        for (int i = 0; i < maxBlocks; ++i)
        {
            buffer.clear();
            engine().getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));

            if (condition())
                return true;
        }

        return false;
    }

    // Uses the block size of renderUntil() and the sample rate of the WAV fixtures. Tests that
    // render call it before loading their files.
    void prepareEngine()   { engine().prepareToPlay (512, 44100.0); }

    // Stores a mapping for channel 0 under number + 256, so controller 7 gets key 263. No
    // parameter is set yet; mapTo() fills it in afterwards through the same key.
    void addMapping (int number, int mode)
    {
        MidiMapping m;
        m.ch = 0;
        m.cc = number;
        m.mode = mode;
        mapper().mappings[number + 256] = m;
    }

    void mapTo (int number, int mode, const juce::String& id)
    {
        addMapping (number, mode);
        mapper().mappings[number + 256].param = id;
    }

    std::unique_ptr<MainComponent> console;
};

//==================================================================================================
TEST_F (ParameterRegistryTest, HoldsEveryIdOnceWithItsNameAndKind)
{
    EXPECT_EQ (console->getTargetRegistrationCount(), 269);
    EXPECT_EQ (mapper().targets.size(), 282u);

    // These counts add up to 282, the size of the table, so an id with a prefix not listed here
    // would leave one of the groups short.
    const std::pair<const char*, int> prefixes[] {
        { "master_", 1 }, { "d1_", 25 }, { "d2_", 25 }, { "both_", 25 }, { "xover_", 20 }, { "eq_", 64 },
        { "limiter_", 7 }, { "delay_", 22 }, { "reverb_", 14 }, { "siren_", 51 }, { "mic_", 3 },
        { "sample_", 10 }, { "pl_", 12 }, { "view_", 3 },
    };

    std::map<juce::String, int> counted;
    for (const auto& [id, t] : mapper().targets)
    {
        EXPECT_TRUE (id.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_")) << id;
        // Button and momentary exclude each other; a target with neither flag is continuous, such
        // as "pl_scroll" below.
        EXPECT_FALSE (t.button && t.momentary) << id;
        EXPECT_TRUE (t.setter != nullptr && t.getter != nullptr) << id;

        for (const auto& [prefix, count] : prefixes)
            if (id.startsWith (prefix))
                ++counted[prefix];
    }

    for (const auto& [prefix, count] : prefixes)
        EXPECT_EQ (counted[prefix], count) << prefix;

    const std::pair<const char*, const char*> names[] {
        { "xover_gain_0", "Crossover Sub Gain" }, { "xover_kill_2", "Kill Mids" }, { "xover_solo_3", "Solo Tops" },
        { "xover_trim_2", "EQ XOver Mid Trim" }, { "xover_trim_3", "EQ XOver High Trim" },
        { "eq_geq_2", "EQ Graphic 31Hz" }, { "eq_geq_30", "EQ Graphic 20000Hz" }, { "eq_ben_7", "EQ Band 8 On/Off" },
        { "both_vol", "Both Decks Volume" }, { "both_phase", "Both Decks Phase (momentary)" },
        { "d2_tape_stop", "Deck 2 Vinyl Stop" }, { "siren_slot3", "Siren Slot 3 (Srn3)" },
        { "pl_load_next", "Load Next Track to Idle Deck" }, { "mic_mute", "Mic Mute (toggle)" },
    };

    for (const auto& [id, name] : names)
        EXPECT_EQ (target (id).name, juce::String (name)) << id;

    // The character outside ASCII is given as UTF-8 bytes, so the comparison does not depend on
    // the encoding of the source file.
    EXPECT_EQ (target ("siren_mod_pitch").name, juce::String (juce::CharPointer_UTF8 ("Siren Mod\xe2\x86\x92Pitch")));

    // Kinds decide how the mapping engine drives a target: a few of each.
    EXPECT_TRUE (target ("d1_rewind").momentary);
    EXPECT_TRUE (target ("d1_tape_stop").button);
    EXPECT_TRUE (target ("siren_preset_next").momentary);
    EXPECT_TRUE (target ("sample_4").button);
    EXPECT_TRUE (target ("both_throw").momentary);
    EXPECT_FALSE (target ("pl_scroll").button || target ("pl_scroll").momentary);
}

TEST_F (ParameterRegistryTest, ButtonThresholdAndSetOnlyWhenDifferent)
{
    auto& filterOn = console->deck1Panel->filterOnButton;
    ClickCounter counter (filterOn);

    // On means strictly above one half: 0.50001 switches on, while exactly 0.5, sent further down,
    // switches off.
    set ("d1_filter_on", 0.50001f);
    EXPECT_TRUE (filterOn.getToggleState());
    EXPECT_EQ (counter.clicks, 1);

    set ("d1_filter_on", 1.0f);   // the state it already has: its handler does not run again
    EXPECT_EQ (counter.clicks, 1);

    set ("d1_filter_on", 0.5f);
    EXPECT_FALSE (filterOn.getToggleState());
    EXPECT_EQ (counter.clicks, 2);
    EXPECT_EQ (get ("d1_filter_on"), 0.0f);

    // The equaliser's switch keeps the same threshold; here the engine's flag is read in place of
    // a button.
    set ("eq_on", 0.5f);
    EXPECT_FALSE (engine().eq.enabled.load());
    set ("eq_on", 0.50001f);
    EXPECT_TRUE (engine().eq.enabled.load());
}

//==================================================================================================
TEST_F (ParameterRegistryTest, DeckTransportAndVinylBrake)
{
    prepareEngine();
    auto& deck1 = engine().deck1Player;
    auto& deck2 = engine().deck2Player;
    ASSERT_TRUE (deck1.loadFile (wavFixture ("deck1.wav").getFullPathName()));
    ASSERT_TRUE (deck2.loadFile (wavFixture ("deck2.wav").getFullPathName()));

    // Both playing: "on" for a deck that plays must not start it again (that would stop deck 2).
    deck1.startPlayback();
    deck2.startPlayback();
    set ("d1_playstop", 1.0f);
    EXPECT_TRUE (deck2.isPlaying());
    EXPECT_FALSE (engine().deck2Stopping.load());
    EXPECT_EQ (get ("d1_playstop"), 1.0f);

    // Vinyl stop mode is on at start: "off" brakes the deck, which ends paused.
    ASSERT_TRUE (console->vinylStopMode);
    set ("d2_playstop", 0.0f);
    // The setter only raises the flags. The deck becomes paused while audio is rendered, so
    // without renderUntil() it would still count as playing.
    EXPECT_TRUE (engine().deck2Stopping.load());
    EXPECT_TRUE (engine().deck2TapeStop.stopping.load());
    EXPECT_TRUE (renderUntil ([&] { return deck2.paused.load(); }));
    EXPECT_EQ (get ("d2_playstop"), 0.0f);

    // "Off" for a paused deck does nothing.
    set ("d2_playstop", 0.0f);
    // The flag has fallen with the end of the first brake; seeing it up again would mean that a
    // second one was started on a paused deck.
    EXPECT_FALSE (engine().deck2Stopping.load());

    // The tape stop brakes on every press and always reads 0, so every key press asks for "on".
    for (int press = 0; press < 2; ++press)
    {
        // The previous press left the deck paused, so each round starts it again.
        engine().playDeck2();
        ASSERT_TRUE (deck2.isPlaying());
        set ("d2_tape_stop", 1.0f);
        EXPECT_EQ (get ("d2_tape_stop"), 0.0f);
        // The release must not call off the brake: the deck still has to end up paused.
        set ("d2_tape_stop", 0.0f);
        EXPECT_TRUE (renderUntil ([&] { return deck2.paused.load(); })) << press;
    }
}

TEST_F (ParameterRegistryTest, PlayStopStartsADeckAsItsStripsPlayDoes)
{
    prepareEngine();
    auto& deck1 = engine().deck1Player;
    auto& deck2 = engine().deck2Player;
    ASSERT_TRUE (deck1.loadFile (wavFixture ("cue1.wav").getFullPathName()));
    ASSERT_TRUE (deck2.loadFile (wavFixture ("cue2.wav").getFullPathName()));

    // In radio mode deck 1's own audio is not rendered; its PLAY leaves radio mode first.
    console->radioMode = true;
    // The console and the engine each hold a radio flag. Both are set by hand here, and PLAY has
    // to clear both.
    engine().radioActive = true;
    set ("d1_playstop", 1.0f);
    EXPECT_FALSE (console->radioMode);
    EXPECT_FALSE (engine().radioActive.load());
    EXPECT_TRUE (deck1.isPlaying());

    // Deck 2 cued in the headphones while deck 1 plays on air: starting deck 2 leaves deck 1 alone.
    engine().cueMode = 1;
    // The synchronous notification runs the button's handler before the call returns, so the
    // engine's cue flag can be checked on the next line.
    console->deck2Panel->cueButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (engine().cueDeck2.load());

    set ("d2_playstop", 1.0f);
    EXPECT_TRUE (deck2.isPlaying());
    // This flag would be up if starting deck 2 had begun to brake the deck that is on air.
    EXPECT_FALSE (engine().deck1Stopping.load());
    EXPECT_TRUE (console->isDeckPlaying (0));
}

TEST_F (ParameterRegistryTest, BothPlayStopStartsBothDecks)
{
    prepareEngine();
    ASSERT_TRUE (engine().deck1Player.loadFile (wavFixture ("both1.wav").getFullPathName()));
    ASSERT_TRUE (engine().deck2Player.loadFile (wavFixture ("both2.wav").getFullPathName()));

    set ("both_playstop", 1.0f);
    // The condition never holds, so this renders exactly 20 blocks, about 0.23 seconds, which
    // gives a brake wrongly set off by either start time to show. The result is false by design
    // and is not checked.
    renderUntil ([] { return false; }, 20);
    EXPECT_TRUE (engine().deck1Player.isPlaying());
    EXPECT_TRUE (engine().deck2Player.isPlaying());
    EXPECT_FALSE (engine().deck1Stopping.load());
    EXPECT_FALSE (engine().deck2Stopping.load());

    set ("both_playstop", 0.0f);
    EXPECT_TRUE (renderUntil ([&] { return engine().deck1Player.paused.load() && engine().deck2Player.paused.load(); }));

    // Deck 1 is heard only outside radio mode.
    console->radioMode = true;
    engine().radioActive = true;
    set ("both_playstop", 1.0f);
    EXPECT_FALSE (engine().radioActive.load());
    EXPECT_TRUE (engine().deck1Player.isPlaying());
    EXPECT_TRUE (engine().deck2Player.isPlaying());
}

TEST_F (ParameterRegistryTest, BothDeckTargetsRunDeckOneThenDeckTwo)
{
    set ("both_vol", 0.3f);
    // The volume goes through the knobs, whose handlers run later by message; before this the
    // engine may still hold the old gains.
    settle();
    EXPECT_NEAR (engine().deck1Player.gain.load(), 0.3f, 0.001f);
    EXPECT_NEAR (engine().deck2Player.gain.load(), 0.3f, 0.001f);

    // Cueing is one deck at a time: deck 2's CUE, set last, takes the cue from deck 1, and the
    // target reads deck 1's button.
    set ("both_cue", 1.0f);
    EXPECT_FALSE (engine().cueDeck1.load());
    EXPECT_TRUE (engine().cueDeck2.load());
    EXPECT_FALSE (console->deck1Panel->cueButton.getToggleState());
    EXPECT_EQ (get ("both_cue"), 0.0f);
}

TEST_F (ParameterRegistryTest, DeckLevelsFilterPitchAndLoop)
{
    auto& strip = *console->deck1Panel;

    // Half way is a gain of 1, and the top is 10^(12/20) = 3.981, that is +12 dB.
    set ("d1_trim", 0.5f);
    EXPECT_FLOAT_EQ (engine().deck1Player.trim.load(), 1.0f);
    set ("d1_trim", 1.0f);
    EXPECT_NEAR (engine().deck1Player.trim.load(), 3.981f, 0.001f);
    EXPECT_NEAR (get ("d1_trim"), 1.0f, 1.0e-4f);
    set ("d1_trim", 1.1f);   // limited to a gain of 4, which reads past the top: not clamped
    EXPECT_FLOAT_EQ (engine().deck1Player.trim.load(), 4.0f);
    // A gain of 4 is 12.04 dB, just above the +12 dB that read as 1, so the getter returns
    // slightly more than 1.
    EXPECT_GT (get ("d1_trim"), 1.001f);

    set ("d1_filter_q", 1.2f);
    // The engine has its value at once, before any message has run; only the knob needs settle()
    // to catch up.
    EXPECT_FLOAT_EQ (engine().deck1Filter.targetQ.load(), 10.0f);
    settle();
    EXPECT_DOUBLE_EQ (strip.filterQKnob->getSlider().getValue(), strip.filterQKnob->getSlider().getMaximum());

    set ("d1_pitch", 0.0f);
    // The pitch scale is reversed: 0 is the fastest setting, +18 percent, and the getter turns it
    // back to 0.
    EXPECT_FLOAT_EQ (engine().deck1Player.pitchPercent.load(), 18.0f);
    EXPECT_FLOAT_EQ (get ("d1_pitch"), 0.0f);

    set ("d1_loop", 1.0f);
    // Without a file there is nothing to loop. The getter reports the deck's real state and not
    // the last value asked for, so it stays 0.
    EXPECT_FALSE (engine().deck1Player.isLooping());
    EXPECT_EQ (get ("d1_loop"), 0.0f);

    ASSERT_TRUE (engine().deck1Player.loadFile (wavFixture ("loop.wav").getFullPathName()));
    set ("d1_loop", 1.0f);
    EXPECT_EQ (get ("d1_loop"), 1.0f);
    set ("d1_loop", 0.0f);
    EXPECT_EQ (get ("d1_loop"), 0.0f);

    set ("d2_delay_on", 1.0f);
    EXPECT_TRUE (engine().delay.send2.load());
    EXPECT_TRUE (console->deck2Panel->delaySendButton.getToggleState());
}

TEST_F (ParameterRegistryTest, QueuedVolumeStepsAllCount)
{
    // The knob's handler runs asynchronously; two queued Relative steps must both land.
    set ("d1_vol", 0.5f);
    // The knob has to stand at 0.5 before the steps arrive, since they start from its current
    // value.
    settle();
    mapTo (7, 4, "d1_vol");

    // Each step adds 0.02, so two make 0.5 + 0.04 = 0.54. If the second step started from a value
    // the first had not yet updated, the result would be 0.52.
    sendFromMidiThread (mapper(), { cc (1, 7, 1), cc (1, 7, 1) });
    settle();

    EXPECT_NEAR (get ("d1_vol"), 0.54f, 0.0011f);
    EXPECT_NEAR (engine().deck1Player.gain.load(), 0.54f, 0.0011f);
}

//==================================================================================================
TEST_F (ParameterRegistryTest, CrossoverSplitsKillsAndTheEchoFollow)
{
    set ("xover_freq_1", 0.5f);
    // Half way gives 632.46 Hz, the square root of 400000, as on a logarithmic scale: the middle
    // is the geometric mean of the two ends.
    EXPECT_NEAR (engine().crossover.getSplitFrequency (1), 632.46f, 0.05f);
    EXPECT_NEAR (get ("xover_freq_1"), 0.5f, 1.0e-4f);
    EXPECT_NEAR (engine().delay.lowSplitHz.load(), engine().crossover.getSplitFrequency (1), 1.0e-3f);

    set ("xover_freq_2", 1.0f);
    EXPECT_NEAR (engine().delay.highSplitHz.load(), 8000.0f, 0.5f);

    // The echo's band limits follow splits 1 and 2. Moving split 0 must leave both untouched, so
    // they are noted first.
    const auto low = engine().delay.lowSplitHz.load(), high = engine().delay.highSplitHz.load();
    set ("xover_freq_0", 2.0f);
    // An input of 2.0 is held at the top of the range, 4000 Hz, and reads back as 1; the deck
    // trim, in contrast, can read past 1.
    EXPECT_NEAR (engine().crossover.getSplitFrequency (0), 4000.0f, 0.5f);
    EXPECT_FLOAT_EQ (get ("xover_freq_0"), 1.0f);
    EXPECT_EQ (engine().delay.lowSplitHz.load(), low);
    EXPECT_EQ (engine().delay.highSplitHz.load(), high);

    int kills[2] {};
    // Replaces the strips' own callbacks with counters. The target switches two bands, yet each
    // strip is to report a single toggle and not one per band.
    console->deck1Panel->onKillToggled = [&] (bool) { ++kills[0]; };
    console->deck2Panel->onKillToggled = [&] (bool) { ++kills[1]; };

    set ("xover_kill_mh", 1.0f);
    EXPECT_EQ (kills[0], 1);
    EXPECT_EQ (kills[1], 1);
    EXPECT_TRUE (console->deck1Panel->killButton.getToggleState());
    for (int band = 0; band < 4; ++band)
        EXPECT_EQ (engine().crossover.bandKill[(size_t) band].load(), band >= 2) << band;
    EXPECT_EQ (get ("xover_kill_mh"), 1.0f);

    set ("xover_kill_2", 0.0f);
    // The combined target reads 1 only while bands 2 and 3 are both killed, so freeing band 2 is
    // enough to turn it to 0.
    EXPECT_EQ (get ("xover_kill_mh"), 0.0f);

    set ("xover_gain_1", 0.5f);
    EXPECT_NEAR (engine().crossover.bandGainDb[1].load(), -12.0f, 0.01f);
    EXPECT_NEAR (get ("xover_gain_1"), 0.5f, 0.01f);
}

TEST_F (ParameterRegistryTest, EqualiserAndLimiterTargets)
{
    auto& eq = engine().eq;

    set ("eq_gain_0", 0.5f);
    EXPECT_EQ (eq.band[0].gain, 0.0f);
    EXPECT_EQ (get ("eq_gain_0"), 0.5f);

    eq.band[3].gain = 0.02f;
    // Switched on and active are separate states: with a gain of just 0.02 the band reads as on,
    // yet bandActive stays false.
    set ("eq_ben_3", 1.0f);
    EXPECT_FALSE (eq.bandActive[3].load());
    EXPECT_EQ (get ("eq_ben_3"), 1.0f);

    set ("eq_freq_5", 0.5f);
    // The same 632.46 Hz as for the crossover split, here the geometric middle of a range such as
    // 20 Hz to 20 kHz: sqrt (20 * 20000).
    EXPECT_NEAR (eq.band[5].freq, 632.46f, 0.05f);
    EXPECT_NEAR (get ("eq_freq_5"), 0.5f, 1.0e-4f);

    // Without the MASTER / LIMITER panel the knee targets do nothing and read 0.
    ASSERT_EQ (console->audioMenus.masterPanel, nullptr);
    // The times are noted so that a knee target that wrote to the limiter without its panel would
    // be caught.
    const auto attack = engine().limiter.attackMs.load(), release = engine().limiter.releaseMs.load();
    set ("limiter_hard", 1.0f);
    EXPECT_EQ (get ("limiter_hard"), 0.0f);
    EXPECT_EQ (engine().limiter.attackMs.load(), attack);
    EXPECT_EQ (engine().limiter.releaseMs.load(), release);

    // The engine targets write the engine without it.
    set ("master_gain", 0.3f);
    EXPECT_FLOAT_EQ (engine().masterGain.load(), 0.3f);
    set ("limiter_ceiling", 1.0f);
    EXPECT_FLOAT_EQ (engine().limiter.ceiling.load(), 1.0f);

    // MASTER builds the panel the knees belong to on its first press.
    PanelTest::click (console->masterButton);
    ASSERT_NE (console->audioMenus.masterPanel, nullptr);
    set ("limiter_hard", 1.0f);
    EXPECT_EQ (get ("limiter_hard"), 1.0f);
    set ("limiter_soft", 1.0f);
    EXPECT_EQ (get ("limiter_soft"), 1.0f);
    // The two knees exclude each other: choosing soft has switched hard off.
    EXPECT_EQ (get ("limiter_hard"), 0.0f);
}

TEST_F (ParameterRegistryTest, EveryControlShowingAMappedValueFollowsIt)
{
    // The strips' deferred start, a timer due 50 ms after they were built, sets their knobs' looks first.
    ASSERT_TRUE (waitOutDelayedCallsDueWithin (50));
    auto& strip = *console->deck1Panel;
    // A property that was never set converts to false and so counts as lit, which is why the tests
    // look at both states.
    const auto dimmed = [] (KnobComponent& k) { return (bool) k.getSlider().getProperties()["ringDimmed"]; };

    // The echo panel's INF shows the hold the mapping set, so that its next click releases it.
    set ("delay_hold", 1.0f);
    EXPECT_TRUE (console->delayPanel->infButton.getToggleState());
    set ("delay_hold", 0.0f);
    EXPECT_FALSE (console->delayPanel->infButton.getToggleState());

    // The strip's send knobs and the echo caption light with the send, whoever switched it.
    set ("d1_reverb_on", 1.0f);
    set ("d1_delay_on", 1.0f);
    // The strip refreshes these looks in its timer; calling it by hand saves waiting for the next
    // tick. The phaser knob further down is checked without it, so that one follows the setter
    // directly.
    strip.timerCallback();
    EXPECT_FALSE (dimmed (*strip.reverbSendKnob));
    EXPECT_EQ (strip.delayKnobCaption.findColour (juce::TextButton::textColourOffId), ThemePalette::text);
    set ("d1_reverb_on", 0.0f);
    set ("d1_delay_on", 0.0f);
    strip.timerCallback();
    EXPECT_TRUE (dimmed (*strip.reverbSendKnob));
    EXPECT_EQ (strip.delayKnobCaption.findColour (juce::TextButton::textColourOffId), ThemePalette::textdim);

    set ("d1_phaser", 1.0f);
    EXPECT_FALSE (dimmed (*strip.phaserRateKnob));
    set ("d1_phaser", 0.0f);
    EXPECT_TRUE (dimmed (*strip.phaserRateKnob));

    // A crossover fader and the equaliser's crossover trim set one band gain: both show it.
    set ("xover_gain_1", 0.75f);
    // The fader covers 24 dB per unit here: 0.5 gave -12 dB in the crossover test, and 0.75 gives
    // -6 dB. The trim reads the same gain as 0.25, which fits a scale from -12 to +12 dB: (-6 +
    // 12) / 24.
    EXPECT_NEAR (console->eqPanel->trimKnobs[1]->getSlider().getValue(), -6.0, 0.01);
    EXPECT_NEAR (get ("xover_trim_1"), 0.25f, 0.001f);
}

//==================================================================================================
TEST_F (ParameterRegistryTest, EchoTargets)
{
    auto& echo = engine().delay;

    set ("delay_feedback", 1.0f);
    // The top of the range is a feedback above 1, and the getter scales it back to 0 to 1.
    EXPECT_FLOAT_EQ (echo.feedback.load(), 1.15f);
    EXPECT_FLOAT_EQ (get ("delay_feedback"), 1.0f);

    auto& panel = *console->delayPanel;
    ASSERT_LT (panel.currentPresetIndex, 0);
    set ("delay_preset_next", 1.0f);
    // A negative index means that no preset is chosen. The first step lands on 1 and not on 0, so
    // no choice counts as standing on the first preset. Stepping back from 0 wraps to 11, the last
    // of twelve.
    EXPECT_EQ (panel.currentPresetIndex, 1);
    set ("delay_preset_prev", 1.0f);
    EXPECT_EQ (panel.currentPresetIndex, 0);
    set ("delay_preset_prev", 1.0f);
    EXPECT_EQ (panel.currentPresetIndex, 11);
    set ("delay_preset_prev", 0.0f);   // the release does nothing
    EXPECT_EQ (panel.currentPresetIndex, 11);

    // Neither of the two glide times that the hold writes, so the next lines show that "off" while
    // the hold is already off writes nothing.
    echo.feedbackGlideSeconds = 0.7f;
    set ("delay_hold", 0.0f);
    EXPECT_FLOAT_EQ (echo.feedbackGlideSeconds.load(), 0.7f);
    set ("delay_hold", 1.0f);
    EXPECT_TRUE (echo.hold.load());
    EXPECT_FLOAT_EQ (echo.feedbackGlideSeconds.load(), 0.05f);
    set ("delay_hold", 0.0f);
    EXPECT_FALSE (echo.hold.load());
    // Releasing a hold that was on sets the long glide of 2.2 seconds, against 0.05 when it is
    // engaged.
    EXPECT_FLOAT_EQ (echo.feedbackGlideSeconds.load(), 2.2f);

    set ("delay_band_low", 1.0f);
    EXPECT_TRUE (echo.bandLow.load());
    EXPECT_TRUE (console->deck2Panel->delayBandLowButton.getToggleState());

    set ("reverb_mix", 1.3f);
    // The mix is passed on unlimited, even above 1.
    EXPECT_FLOAT_EQ (engine().reverb.wetLevel.load(), 1.3f);
    set ("reverb_damp", 0.0f);
    // Damping is reversed: 0 on the control is full damping in the engine.
    EXPECT_FLOAT_EQ (engine().reverb.getProcessingDamping(), 1.0f);
}

//==================================================================================================
TEST_F (ParameterRegistryTest, SirenEngineKnobsPresetsAndGate)
{
    auto& siren = engine().siren;
    auto& panel = *console->sirenPanel;
    ASSERT_EQ (siren.engine.load(), 1);   // "ZB 1" plays at start

    set ("siren_route", 1.0f);
    EXPECT_EQ (siren.voice.voRoute.load(), 3);
    EXPECT_FLOAT_EQ (get ("siren_route"), 1.0f);
    // Four routes, 0 to 3, share the range: 0.75 * 3 = 2.25, which gives route 2.
    set ("siren_route", 0.75f);
    EXPECT_EQ (siren.voice.voRoute.load(), 2);

    const auto transistorPreset = panel.currentTransistorPreset;
    set ("siren_preset_next", 1.0f);
    // This engine has 27 presets of its own and its own index, and the remainder covers the step
    // from the last back to the first.
    EXPECT_EQ (panel.currentTransistorPreset, (transistorPreset + 1) % 27);

    set ("siren_engine2", 1.0f);
    ASSERT_EQ (siren.engine.load(), 0);
    // Noted after the change of engine, because the setters below must leave the voice settings
    // alone while the other engine plays; their getters then read 0.
    const auto route = siren.voice.voRoute.load();
    const auto drive = siren.voice.voDrive.load();
    for (auto* id : { "siren_route", "siren_drive", "siren_charge", "siren_fall", "siren_shape" })
    {
        set (id, 0.1f);
        EXPECT_EQ (get (id), 0.0f) << id;
    }
    EXPECT_EQ (siren.voice.voRoute.load(), route);
    EXPECT_EQ (siren.voice.voDrive.load(), drive);

    // 62 is the last factory preset, so the next step wraps to 0. The index is set directly to
    // avoid stepping through the whole table.
    panel.currentFactoryPreset = 62;
    set ("siren_preset_next", 1.0f);
    EXPECT_EQ (panel.currentFactoryPreset, 0);
    EXPECT_EQ (panel.currentPresetName, juce::String (SirenFactoryPreset::table()[0].name));

    // HOLD keeps TRIGGER's gate open; a slot's release closes it all the same.
    set ("siren_hold", 1.0f);
    set ("siren_trigger", 1.0f);
    set ("siren_trigger", 0.0f);
    EXPECT_TRUE (siren.gate.load());
    set ("siren_slot1", 1.0f);
    set ("siren_slot1", 0.0f);
    EXPECT_FALSE (siren.gate.load());

    // "siren_mod_pitch" alternates on successive key presses (Toggle).
    const auto before = get ("siren_mod_pitch");
    set ("siren_mod_pitch", before > 0.5f ? 0.0f : 1.0f);
    EXPECT_NE (get ("siren_mod_pitch"), before);
}

TEST_F (ParameterRegistryTest, SirenSlotPressRecallsAndRestartsOnce)
{
    auto& siren = engine().siren;
    auto& panel = *console->sirenPanel;
    int stripSlotCalls = 0, recalls = 0;

    // Pressing a slot lights the buttons on both strips. These counters catch a lit button that
    // reports itself as pressed and so sends the recall round again.
    for (auto* strip : { console->deck1Panel.get(), console->deck2Panel.get() })
    {
        strip->onSirenSlotPressed = [&] (int) { ++stripSlotCalls; };
        strip->onSirenSlotReleased = [&] (int) { ++stripSlotCalls; };
    }
    settle();   // the panel's start-up send announcement
    // Installed after settle(), so that the start-up announcement is not counted. Recalling a
    // filled slot announces its echo send once, which makes this a count of recalls.
    panel.onEchoSendChanged = [&] (float) { ++recalls; };

    ASSERT_TRUE (panel.slots[0].filled);
    set ("siren_slot1", 1.0f);
    EXPECT_EQ (recalls, 1);
    EXPECT_TRUE (siren.gate.load());
    EXPECT_EQ (get ("siren_slot1"), 1.0f);
    for (auto* strip : { console->deck1Panel.get(), console->deck2Panel.get() })
        EXPECT_TRUE (strip->sirenSlotButtons[0].getToggleState());

    set ("siren_slot1", 0.0f);
    EXPECT_FALSE (siren.gate.load());
    EXPECT_FALSE (console->deck2Panel->sirenSlotButtons[0].getToggleState());
    EXPECT_EQ (stripSlotCalls, 0);   // the strips only show it; no second and third recall

    // An empty S2 plays factory preset 2.
    panel.slots[1].filled = false;
    set ("siren_slot2", 1.0f);
    EXPECT_EQ (panel.currentPresetName, juce::String (SirenFactoryPreset::table()[2].name));
    EXPECT_TRUE (siren.gate.load());
    set ("siren_slot2", 0.0f);
    // Still 1: playing a factory preset through the empty slot has announced no echo send.
    EXPECT_EQ (recalls, 1);
}

//==================================================================================================
TEST_F (ParameterRegistryTest, MicMuteToggleMappingMutesAndUnmutes)
{
    // Notes are numbered from 128 upwards to keep them apart from controllers 0 to 127, so note 60
    // becomes 188.
    constexpr int note = 128 + 60;
    mapTo (note, 0, "mic_mute");

    mapper().applyIncomingMessage (note, 0, 100, -1);
    EXPECT_TRUE (engine().micMuted.load());
    EXPECT_TRUE (console->deck1Panel->micMuteButton.getToggleState());
    // A value of 0 is the key's release. The toggle acts on presses only, so the microphone stays
    // muted until the next press.
    mapper().applyIncomingMessage (note, 0, 0, -1);
    EXPECT_TRUE (engine().micMuted.load());

    mapper().applyIncomingMessage (note, 0, 100, -1);
    EXPECT_FALSE (engine().micMuted.load());
    EXPECT_FALSE (console->deck2Panel->micMuteButton.getToggleState());
}

TEST_F (ParameterRegistryTest, MicGainMappingMovesTheInputDrawersDial)
{
    set ("mic_gain", 0.5f);
    EXPECT_FLOAT_EQ (engine().micGain.load(), 2.0f) << "without the drawer the engine still follows";

    PanelTest::click (console->micButton);
    ASSERT_NE (console->audioMenus.inputPanel, nullptr);
    // The dial is found by the parameter id in its properties, which tells it from the other
    // sliders in the drawer.
    auto* dial = PanelTest::find<juce::Slider> (*console->audioMenus.inputPanel,
                                                [] (juce::Slider& s) { return s.getProperties()["midiParam"] == "mic_gain"; });
    ASSERT_NE (dial, nullptr);
    // The drawer was built after the gain was set, so its dial has to start from the engine's
    // value. The scale is four times the input: 0.5 gives 2 and 0.25 gives 1.
    EXPECT_DOUBLE_EQ (dial->getValue(), 2.0);

    set ("mic_gain", 0.25f);
    EXPECT_FLOAT_EQ (engine().micGain.load(), 1.0f);
    EXPECT_DOUBLE_EQ (dial->getValue(), 1.0) << "the open drawer's dial follows the controller";
    EXPECT_FLOAT_EQ (get ("mic_gain"), 0.25f);
}

TEST_F (ParameterRegistryTest, PadsPlaylistAndView)
{
    // Pads count from 1 in the ids and from 0 in the engine, so "sample_3" is slot 2. It is still
    // empty, and pressing it starts nothing.
    set ("sample_3", 1.0f);
    EXPECT_FALSE (engine().pads.slots[2].playing.load());

    ASSERT_TRUE (engine().pads.loadPadSample (2, wavFixture ("pad.wav", 0.5).getFullPathName()));
    set ("sample_3", 1.0f);
    EXPECT_TRUE (engine().pads.slots[2].playing.load());

    auto& playlist = *console->playlistPanel;
    auto* table = findChild<juce::TableListBox> (playlist);
    ASSERT_NE (table, nullptr);

    // No rows: nothing to select.
    set ("pl_scroll", 0.6f);
    EXPECT_EQ (table->getSelectedRow(), -1);
    EXPECT_EQ (get ("pl_scroll"), 0.0f);

    // With no row selected there is no track to load, so deck 1 must be neither loading nor
    // loaded.
    set ("pl_load1", 1.0f);
    EXPECT_FALSE (engine().deck1Player.loading.load());
    EXPECT_FALSE (engine().deck1Player.loaded.load());

    juce::Array<juce::File> files;
    for (int i = 0; i < 30; ++i)
        files.add (wavFixture ("row" + juce::String (i).paddedLeft ('0', 2) + ".wav", 0.1));

    playlist.addFiles ({ files.begin(), 5 });
    ASSERT_EQ (playlist.getNumRows(), 5);
    // The value is spread over the row indices 0 to 4 and rounded: 0.6 * 4 = 2.4 gives row 2, and
    // 0.63 * 4 = 2.52 gives row 3, which reads back as 3 / 4 = 0.75.
    set ("pl_scroll", 0.6f);
    EXPECT_EQ (table->getSelectedRow(), 2);
    set ("pl_scroll", 0.63f);
    EXPECT_EQ (table->getSelectedRow(), 3);
    EXPECT_FLOAT_EQ (get ("pl_scroll"), 0.75f);

    // The first five files are handed over again, yet the list ends at 30 rows and not 35, so
    // files already listed are not added twice.
    playlist.addFiles (files);
    ASSERT_EQ (playlist.getNumRows(), 30);
    // A height of 300 at 30 per row is ten rows to a page. A page step moves by one less, from row
    // 0 to row 9.
    table->setSize (400, 300);
    table->setRowHeight (30);
    table->selectRow (0);
    set ("pl_page_down", 1.0f);
    EXPECT_EQ (table->getSelectedRow(), 9);

    // The drawer open: setting it on keeps it open and lights PLAYLIST.
    int drawerToggles = 0;
    console->playlistButton.onClick = [&] { ++drawerToggles; };
    // The drawer and its flag are set by hand, and the button's handler above is replaced by a
    // counter, so a click is counted without opening or closing anything.
    console->playlistDrawer = std::make_unique<PlaylistDrawer>();
    console->playlistDrawerOpen = true;
    set ("view_playlist", 1.0f);
    EXPECT_EQ (drawerToggles, 0);
    EXPECT_TRUE (console->playlistButton.getToggleState());
    EXPECT_EQ (get ("view_playlist"), 1.0f);
    set ("view_playlist", 0.0f);
    // Switching off goes through a click on the button, which the counter sees once; the drawer
    // itself is not closed here.
    EXPECT_EQ (drawerToggles, 1);

    // Two decks shown: "view_1deck" at 0 (a key's toggle while single-deck would send it) changes nothing.
    set ("view_2decks", 1.0f);
    ASSERT_FALSE (console->singleDeckMode);
    EXPECT_TRUE (console->twoDecksButton.getToggleState());
    set ("view_1deck", 0.0f);
    EXPECT_FALSE (console->singleDeckMode);
    set ("view_1deck", 1.0f);
    EXPECT_TRUE (console->singleDeckMode);
    EXPECT_FALSE (console->twoDecksButton.getToggleState());
}

//==================================================================================================
TEST_F (ParameterRegistryTest, SweepEveryIdAndRoundTripTheContinuousOnes)
{
    // Gives the console a real size, so that its panels are laid out for the sweep and the picture
    // at the end.
    console->setBounds (0, 0, 1440, 800);

    for (auto x : { 0.0f, 0.5f, 1.0f })
    {
        for (const auto& [id, t] : mapper().targets)
            t.setter (x);

        // All setters run before any getter is read, so values that arrive by message, and targets
        // that affect each other, have settled first.
        settle();

        for (const auto& [id, t] : mapper().targets)
            EXPECT_TRUE (std::isfinite (t.getter())) << id << " after " << x;

        // Release everything held, as a controller would.
        for (const auto& [id, t] : mapper().targets)
            if (t.momentary)
                t.setter (0.0f);

        settle();
    }

    const std::set<juce::String> exceptions {
        "siren_pitch", "siren_rate", "delay_time",                                     // whole steps
        "siren_route", "siren_drive", "siren_charge", "siren_fall", "siren_shape",     // "ZB 1" is not playing
        "pl_scroll",                                                                   // no rows
    };

    for (const auto& [id, t] : mapper().targets)
    {
        // Switches cannot return 0.25, and the listed exceptions cannot either, each for the
        // reason given beside it.
        if (t.button || t.momentary || exceptions.count (id) > 0)
            continue;

        // 0.25 differs from the three values of the sweep, so a setter that does nothing cannot
        // pass on what an earlier round left behind. The tolerance of 0.01 leaves room for the
        // step size of the knobs.
        t.setter (0.25f);
        settle();
        EXPECT_NEAR (t.getter(), 0.25f, 0.01f) << id;
    }

    PanelTest::showOnDesktop (*console);
    PanelTest::saveScreenshot (console->createComponentSnapshot (console->getLocalBounds()), "ParameterRegistry_console.png");
}
