/*
 * Tests how the engine starts, brakes, fades, loads and spins back its two decks, and what reaches
 * the mix and the cue. A test sets a deck going, renders blocks with run or runUntil until the
 * engine raises a command flag, then calls handlePendingDeckCommands to carry the command out.
 * Rendering and command handling are separate steps, so a rewind, load or restart shows on the
 * player only after the second one. Several tests set the engine's flags directly to enter a state
 * without going through its usual entry point.
 */
#include "EngineFixture.h"
#include "engine/DeckReadAheadWait.h"
#include "support/AllocationGuard.h"
#include "support/SlowToOpenFile.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <optional>

/** Two decks with real files, rendered in 1024-sample blocks at 48 kHz. */
class EngineDeckTest : public EngineTest
{
protected:
    static constexpr int deckBlock = 1024;

    void SetUp() override
    {
        EngineTest::SetUp();
        // Prepared for 1024-sample blocks before any file is loaded, because run() asks for that
        // size in every callback.
        engine->prepareToPlay (deckBlock, rate);
        const auto folder = TestEnvironment::makeTempFolder ("decks");
        // The decks carry different tones, 440 and 660 Hz, so toneLevel can tell which of them is
        // heard in an output channel.
        trackA = TestWav::write (folder.getChildFile ("a.wav"), { TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, 6.0, rate);
        trackB = TestWav::write (folder.getChildFile ("b.wav"), { TestWav::Shape::sine, 660.0, 0.5f, 0 }, 2, 6.0, rate);
        ASSERT_TRUE (engine->deck1Player.loadFile (trackA.getFullPathName()));
        ASSERT_TRUE (engine->deck2Player.loadFile (trackB.getFullPathName()));
    }

    /** Blocks of the callback, giving the message thread a moment between them for the players' timers. */
    void run (int numBlocks)
    {
        // The rendered sound is thrown away; callers look at the state of the engine and players
        // instead.
        juce::AudioBuffer<float> out (2, deckBlock);

        for (int b = 0; b < numBlocks; ++b)
        {
            out.clear();
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (out));

            // Block 0 counts, so even run (1) pumps messages once; run (20) pumps after blocks 0,
            // 8 and 16.
            if (b % 8 == 0)
                pumpFor (1);
        }
    }

    /** Renders until the condition holds, at most numBlocks blocks; the blocks it took. */
    int runUntil (const std::function<bool()>& condition, int numBlocks)
    {
        // Renders before it checks, so the smallest result is 1 even if the condition already
        // held. Running out of blocks gives -1, which is why callers assert a result above 0.
        for (int b = 1; b <= numBlocks; ++b)
        {
            run (1);

            if (condition())
                return b;
        }

        return -1;
    }

    juce::File trackA, trackB;
};

TEST_F (EngineDeckTest, VinylBrakeCountdownStopsDeck2InTheStatedBlockAndRewindsOnce)
{
    engine->vinylStopMode = true;
    engine->deck2Player.startPlayback();
    run (20);
    ASSERT_TRUE (engine->deck2Player.isPlaying());

    engine->playDeck1();
    EXPECT_TRUE (engine->deck1Player.isPlaying());
    EXPECT_TRUE (engine->deck2Stopping.load());
    // 1.6 s at 48 kHz: 1.6 * 48000 = 76800 samples.
    EXPECT_EQ (engine->deck2BrakeCountdown.load(), 76800);

    // 76800 samples are exactly 75 blocks of 1024.
    const auto block = runUntil ([this] { return engine->deck2StopRewindCommand.load(); }, 100);
    EXPECT_EQ (block, 75);
    EXPECT_TRUE (engine->deck2Player.stopped.load());
    EXPECT_FALSE (engine->deck2Stopping.load());
    EXPECT_EQ (engine->deck2BrakeCountdown.load(), 0);
    EXPECT_TRUE (engine->deck1Player.isPlaying()) << "the started deck is untouched";

    // The render stopped the deck but left the rewind as a flag; this call moves the position to 0
    // and clears the flag.
    engine->handlePendingDeckCommands();
    EXPECT_FALSE (engine->deck2StopRewindCommand.load());
    EXPECT_DOUBLE_EQ (engine->deck2Player.getCurrentPosition(), 0.0);

    // The command ran once: a later play of deck 2 is not rewound again.
    engine->deck2Player.setPosition (2.0);
    engine->handlePendingDeckCommands();
    EXPECT_NEAR (engine->deck2Player.getCurrentPosition(), 2.0, 0.01);
}

TEST_F (EngineDeckTest, OutsideVinylModeTheOtherDeckFadesAndPauses)
{
    engine->deck2Player.startPlayback();
    // 40 blocks are 40960 samples, about 0.85 s, which puts the deck past the 0.5 s checked after
    // the fade.
    run (40);
    engine->playDeck1();
    EXPECT_FALSE (engine->deck2Stopping.load());
    EXPECT_EQ (engine->deck2BrakeCountdown.load(), 0);

    // The condition renders one block each time it is polled, so the fade moves on while messages
    // are pumped.
    ASSERT_TRUE (pumpUntil ([this] { run (1); return engine->deck2Player.paused.load(); }));
    EXPECT_GT (engine->deck2Player.getCurrentPosition(), 0.5) << "a fade keeps the position";
    EXPECT_TRUE (engine->deck1Player.isPlaying());
}

TEST_F (EngineDeckTest, PlayingADeckNeverTouchesAPausedOne)
{
    engine->vinylStopMode = true;
    engine->deck2Player.paused = true;
    engine->playDeck1();
    EXPECT_FALSE (engine->deck2Stopping.load());
    EXPECT_EQ (engine->deck2BrakeCountdown.load(), 0);
}

TEST_F (EngineDeckTest, LoadAfterBrakeLoadsAndPlaysTheNewFile)
{
    juce::String loadedPath;
    engine->onDeck1LoadedAfterBrake = [&] (const juce::String& path) { loadedPath = path; };
    engine->deck1Player.startPlayback();
    run (20);

    engine->loadDeck1AfterBrake (trackB.getFullPathName());
    EXPECT_TRUE (engine->deck1Stopping.load());

    // The brake takes 0.9 s at the default rate: about 42 blocks.
    const auto block = runUntil ([this] { return engine->deck1LoadCommand.load(); }, 100);
    // 0.9 s is 43200 samples, and 43200 / 1024 is about 42.2 blocks; the range leaves a little
    // room on both sides.
    EXPECT_GE (block, 40);
    EXPECT_LE (block, 45);
    EXPECT_FALSE (engine->deck1Stopping.load());
    EXPECT_TRUE (engine->deck1Player.paused.load()) << "the old track stays silent until the load";

    engine->handlePendingDeckCommands();
    EXPECT_EQ (engine->deck1Player.filePath, trackB.getFullPathName());
    EXPECT_TRUE (engine->deck1Player.isPlaying());
    EXPECT_EQ (loadedPath, trackB.getFullPathName());
    // The old track had played for more than a second by now, so a small position shows that the
    // new file starts from its beginning.
    EXPECT_LT (engine->deck1Player.getCurrentPosition(), 0.1);
}

TEST_F (EngineDeckTest, FailedLoadAfterBrakeIsNotReportedAsSuccess)
{
    bool told = false;
    engine->onDeck1LoadedAfterBrake = [&] (const juce::String&) { told = true; };
    engine->deck1Player.startPlayback();
    run (20);

    // This file is never created. Asking for the load still starts the brake, and the failure
    // comes out only when the command is handled.
    engine->loadDeck1AfterBrake (trackA.getSiblingFile ("missing.wav").getFullPathName());
    ASSERT_GT (runUntil ([this] { return engine->deck1LoadCommand.load(); }, 100), 0);
    engine->handlePendingDeckCommands();

    EXPECT_FALSE (told);
    EXPECT_EQ (engine->deck1Player.filePath, trackA.getFullPathName());
    EXPECT_FALSE (engine->deck1Player.isPlaying()) << "the deck stays paused where the brake stopped it";
    EXPECT_TRUE (engine->deck1Player.paused.load());
}

TEST_F (EngineDeckTest, ABrakeLoadPutsTheFileOpenedBeforeItOnTheDeckAndSaysWhyAPathWouldNotOpen)
{
    juce::StringArray refused;
    engine->onDeckLoadRefused = [&] (int deck, const juce::String& path, AudioFormats::OpenFailure why)
    {
        // Deck index, file name and reason go into one string, so a single comparison covers all
        // three. The index counts from 0: deck 1 is reported as 0.
        refused.add (juce::String (deck) + ":" + juce::File (path).getFileName() + ":" + juce::String ((int) why));
    };

    // Opened before the brake: the file may go away meanwhile, the deck still gets it.
    const auto doomed = trackB.getSiblingFile ("doomed.wav");
    ASSERT_TRUE (trackB.copyFileTo (doomed));
    auto opened = AudioFormats::openFile (engine->deck2Player.formatManager, doomed);
    ASSERT_NE (opened.reader, nullptr);
    engine->deck2Player.startPlayback();
    run (20);
    // Ownership of the open reader moves to the engine, which keeps it in deck2PendingReader until
    // the load is carried out or cancelled.
    engine->loadDeck2AfterBrake (doomed.getFullPathName(), std::move (opened.reader));
    ASSERT_TRUE (doomed.deleteFile());
    ASSERT_GT (runUntil ([this] { return engine->deck2LoadCommand.load(); }, 100), 0);
    engine->handlePendingDeckCommands();
    EXPECT_EQ (engine->deck2Player.filePath, doomed.getFullPathName());
    EXPECT_TRUE (engine->deck2Player.isPlaying());
    EXPECT_EQ (engine->deck2PendingReader, nullptr);

    // By path alone the file is opened when the brake ends; one that will not open is reported.
    engine->deck1Player.startPlayback();
    run (20);
    engine->loadDeck1AfterBrake (trackA.getSiblingFile ("missing.wav").getFullPathName());
    ASSERT_GT (runUntil ([this] { return engine->deck1LoadCommand.load(); }, 100), 0);
    engine->handlePendingDeckCommands();
    // The list must hold exactly this entry, which also proves that the load of the deleted but
    // already opened file on deck 2 was not refused.
    EXPECT_EQ (refused, juce::StringArray ("0:missing.wav:" + juce::String ((int) AudioFormats::OpenFailure::missing)));
    EXPECT_EQ (engine->deck1Player.filePath, trackA.getFullPathName());

    // A PLAY that cancels the pending load lets its file go.
    engine->loadDeck1AfterBrake (trackB.getFullPathName(), AudioFormats::openFile (engine->deck1Player.formatManager, trackB).reader);
    ASSERT_NE (engine->deck1PendingReader, nullptr);
    engine->playDeck1();
    EXPECT_EQ (engine->deck1PendingReader, nullptr);
    EXPECT_FALSE (engine->deck1LoadPending.load());
}

TEST_F (EngineDeckTest, AFileTheDeckTookDuringABrakeLoadStaysAndAnOpenStillRunningIsNotDropped)
{
    bool toldLoaded = false;
    engine->onDeck1LoadedAfterBrake = [&] (const juce::String&) { toldLoaded = true; };
    const auto trackC = TestWav::write (trackA.getSiblingFile ("c.wav"), { TestWav::Shape::sine, 880.0, 0.5f, 0 }, 2, 6.0, rate);
    const auto openFor = [this] (const juce::File& file) { return AudioFormats::openFile (engine->deck1Player.formatManager, file).reader; };

    // The brake runs towards b with b already open; the audio thread never frees or allocates it.
    engine->deck1Player.startPlayback();
    run (20);
    engine->loadDeck1AfterBrake (trackB.getFullPathName(), openFor (trackB));

    // Meanwhile another road puts c on the deck: that is the newer word, and the deck keeps it.
    engine->deck1Player.loadOpenedFile (openFor (trackC), trackC.getFullPathName());
    juce::AudioBuffer<float> out (2, deckBlock);
    {
        AllocationGuard guard;

        // Calls the engine directly because run() creates its own buffer and pumps messages, and
        // either could allocate under the guard. The output buffer is made before the guard for
        // the same reason.
        for (int block = 0; block < 100 && ! engine->deck1LoadCommand.load(); ++block)
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    }
    ASSERT_TRUE (engine->deck1LoadCommand.load());
    // The brake still ends with a load command, but handling it now lets b's reader go, keeps c
    // and reports no load.
    engine->handlePendingDeckCommands();
    EXPECT_EQ (engine->deck1Player.filePath, trackC.getFullPathName());
    EXPECT_FALSE (toldLoaded);
    EXPECT_EQ (engine->deck1PendingReader, nullptr);

    // An open asked for during the brake and still running when it ends: the brake's file goes
    // on, and the open ends as it would have, for its road to decide.
    engine->deck1Player.startPlayback();
    run (20);
    engine->loadDeck1AfterBrake (trackB.getFullPathName(), openFor (trackB));
    // Empty means the callback has not come yet, which differs from a callback that came without a
    // reader. It is declared outside the inner scope because the callback writes to it after that
    // scope has ended.
    std::optional<AudioFormats::OpenedFile> later;
    {
        // Keeps the open of trackA from finishing while the brake runs out and its file is loaded;
        // leaving the scope lets it go on.
        SlowToOpenFile held (trackA);
        ASSERT_TRUE (held.isHeld());
        engine->deck1Player.openFileAsync (trackA.getFullPathName(), [&] (AudioFormats::OpenedFile opened) { later = std::move (opened); });
        ASSERT_GT (runUntil ([this] { return engine->deck1LoadCommand.load(); }, 100), 0);
        engine->handlePendingDeckCommands();
        EXPECT_EQ (engine->deck1Player.filePath, trackB.getFullPathName());
        EXPECT_TRUE (engine->deck1Player.isPlaying());
        EXPECT_TRUE (toldLoaded);
    }
    ASSERT_TRUE (pumpUntil ([&] { return later.has_value(); }, 20000)) << "the open was not dropped";
    EXPECT_NE (later->reader, nullptr);
    EXPECT_FALSE (engine->deck1Player.loading.load());

    // The waveform's thumbnail follows the brake's file onto the deck, a message after it plays.
    EXPECT_TRUE (pumpUntil ([this] {
        return std::abs (engine->deck1Player.thumbnail.getTotalLength() - engine->deck1Player.getLengthInSeconds()) < 1.0e-3;
    }));
}

TEST_F (EngineDeckTest, BrakeAndPauseLeavesTheDeckWhereItStopped)
{
    engine->deck2Player.startPlayback();
    run (20);
    // Sets up by hand a brake with neither a rewind countdown nor a pending load. With
    // deck2FinishBrake set, its end pauses the deck and raises no load command.
    engine->deck2Stopping = true;
    engine->deck2TapeStop.stopping = true;
    engine->deck2FinishBrake = true;

    ASSERT_GT (runUntil ([this] { return engine->deck2Player.paused.load(); }, 100), 0);
    EXPECT_FALSE (engine->deck2Stopping.load());
    EXPECT_FALSE (engine->deck2LoadCommand.load());
}

TEST_F (EngineDeckTest, RestartingADeckWithinItsBrakeCancelsTheStaleCountdown)
{
    engine->vinylStopMode = true;
    engine->deck1Player.startPlayback();
    run (20);

    engine->playDeck2();                  // deck 1 brakes with a 1.6 s countdown
    ASSERT_GT (engine->deck1BrakeCountdown.load(), 0);
    // 24 blocks use 24576 of the 76800 samples, so 52224 would be left. Were the countdown not
    // cleared by the restart, deck 1 would stop 51 blocks later.
    run (24);                             // about 0.5 s
    engine->playDeck1();                  // deck 1 again: deck 2 brakes instead
    EXPECT_EQ (engine->deck1BrakeCountdown.load(), 0);
    EXPECT_FALSE (engine->deck1FinishBrake.load());
    EXPECT_FALSE (engine->deck1LoadPending.load());

    // Deck 2's own countdown takes 75 blocks, so 100 are enough for it to stop and for its rewind
    // to be waiting.
    run (100);                            // past both countdowns
    engine->handlePendingDeckCommands();
    EXPECT_TRUE (engine->deck1Player.isPlaying()) << "deck 1 keeps playing";
    EXPECT_FALSE (engine->deck1Player.stopped.load());
    EXPECT_TRUE (engine->deck2Player.stopped.load());
    EXPECT_DOUBLE_EQ (engine->deck2Player.getCurrentPosition(), 0.0);
}

TEST_F (EngineDeckTest, LoadAfterBrakeCancelsAnEarlierBrakesCountdown)
{
    engine->vinylStopMode = true;
    engine->deck1Player.startPlayback();
    run (20);

    engine->playDeck2();                  // deck 1 brakes with a 1.6 s countdown
    ASSERT_GT (engine->deck1BrakeCountdown.load(), 0);
    run (4);
    engine->loadDeck1AfterBrake (trackB.getFullPathName());
    ASSERT_GT (runUntil ([this] { return engine->deck1LoadCommand.load(); }, 100), 0);
    engine->handlePendingDeckCommands();
    ASSERT_TRUE (engine->deck1Player.isPlaying());

    // The old countdown would last 75 blocks. The 4 before the load, roughly 40 for the load's
    // brake and these 60 go well beyond it, so a countdown left running would have stopped the new
    // track.
    run (60);                             // past where the old countdown would have ended
    engine->handlePendingDeckCommands();
    EXPECT_TRUE (engine->deck1Player.isPlaying()) << "the newly loaded track keeps playing";
    EXPECT_FALSE (engine->deck1Player.stopped.load());
    EXPECT_GT (engine->deck1Player.getCurrentPosition(), 0.5);
}

TEST_F (EngineDeckTest, SpinBackEndRestartsTheDeckFromTheStart)
{
    engine->deck1Player.startPlayback();
    // 60 blocks bring the deck to about 1.28 s, far enough from 0 for the restart to be told from
    // a deck that merely carried on.
    run (60);
    // The state of a spin back in progress, set by hand: the rewinding flag, the player on hold
    // and the effect started. Its end clears the flag and raises the restart command, while the
    // hold lasts until that command is handled.
    engine->deck1Rewinding = true;
    engine->deck1Player.hold = true;
    engine->deck1SpinBack.start();

    ASSERT_GT (runUntil ([this] { return engine->deck1RestartCommand.load(); }, 2000), 0);
    EXPECT_FALSE (engine->deck1Rewinding.load());
    engine->handlePendingDeckCommands();
    EXPECT_FALSE (engine->deck1Player.hold.load());
    EXPECT_TRUE (engine->deck1Player.isPlaying());
    EXPECT_LT (engine->deck1Player.getCurrentPosition(), 0.05);
}

TEST_F (EngineDeckTest, DeckLevelsFollowTheMasterGain)
{
    engine->deck1Player.startPlayback();
    ASSERT_TRUE (pumpUntil ([this] { run (1); return engine->deck1Level.load() > 0.3f; }));
    const auto full = engine->deck1Level.load();

    engine->masterGain = 0.5f;
    // The level is polled over several blocks because it need not reach half of its earlier value
    // in the first one.
    EXPECT_TRUE (pumpUntil ([&] { run (1); return std::abs (engine->deck1Level.load() - full * 0.5f) < 0.02f; }));
    // The deck's single level is the louder of its two channels.
    EXPECT_FLOAT_EQ (engine->deck1Level.load(), juce::jmax (engine->deck1LevelL.load(), engine->deck1LevelR.load()));
}

TEST_F (EngineDeckTest, PreviewPlayerIsHeardOnlyOnTheCue)
{
    engine->cueMode = 1;
    engine->cueDeckPL = true;
    engine->deck1Player.startPlayback();
    run (4);
    EXPECT_GT (engine->deck1Player.getCurrentPosition(), 0.0);

    // Without a file in the preview player the split leaves the mix in stereo.
    juce::AudioBuffer<float> out (2, deckBlock * 8);
    auto renderInto = [&]
    {
        for (int b = 0; b < 8; ++b)
        {
            // Waiting for the read-ahead keeps gaps of silence out of the rendered audio, which
            // would lower the measured tone.
            waitForReadAhead (engine->deck1Player, deckBlock);
            waitForReadAhead (engine->previewPlayer, deckBlock);
            // A view onto out's own memory at this block's offset, so the engine renders in place
            // and the eight blocks join into 8192 continuous samples for the tone measurement.
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, b * deckBlock, deckBlock);
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            pumpFor (1);
        }
    };

    renderInto();
    // Channel 1 would carry the cue if the split were active; deck 1's tone there shows that it is
    // not.
    EXPECT_GT (SignalMeter::toneLevel (out, 1, 440.0, rate), 0.3);

    ASSERT_TRUE (engine->previewPlayer.loadFile (trackB.getFullPathName()));
    engine->previewPlayer.startPlayback();
    // Lets the preview come up to level first, so the next render measures it at full strength.
    ASSERT_TRUE (pumpUntil ([this] { run (1); return engine->previewPlayer.level.load() > 0.4f; }));
    renderInto();

    EXPECT_GT (SignalMeter::toneLevel (out, 0, 440.0, rate), 0.15);
    EXPECT_LT (SignalMeter::toneLevel (out, 0, 660.0, rate), 0.001) << "the preview never reaches the mix";
    // With a file in the preview player the split takes effect: channel 0 has the mix and channel
    // 1 the cue. The preview's 0.5 sine is expected there at 0.5 * 0.8 = 0.4.
    EXPECT_NEAR (SignalMeter::toneLevel (out, 1, 660.0, rate), 0.5 * 0.8, 0.05);
    // Only the preview player was put on the cue, so deck 1 must be missing from this side.
    EXPECT_LT (SignalMeter::toneLevel (out, 1, 440.0, rate), 0.001);
}
