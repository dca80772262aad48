/*
 * Exercises loading and clearing sample pads through PadOperations, using real WAV files in a
 * temporary folder and a real SamplePadEngine. A load request returns at once; its result reaches
 * the pad and the callback later, while the test pumps messages. The tests therefore check the
 * state right after the call, wait, and check again. The console calls also write the pad file and
 * report through onPadsChanged, which the fixture counts. Some tests clear a pad or destroy the
 * operations in mid-load to show that a dropped load leaves neither a callback nor a sample
 * behind.
 */
#include "app/PadOperations.h"
#include "persistence/XmlReader.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
    // With the default 0.05 s at 48000 Hz the file holds 2400 samples, the length the first load
    // test expects on the pad.
    juce::File writeWav (const juce::File& folder, const juce::String& name, double seconds = 0.05)
    {
        return TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, 330.0, 0.4f, 0 }, 1, seconds, 48000.0);
    }

    // Finds top-level windows by component name, which for a JUCE window is its title.
    bool desktopHasWindowTitled (const juce::String& title)
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i)->getName() == title)
                return true;

        return false;
    }

    class PadOperationsTest : public MessageThreadTest
    {
    protected:
        PadOperationsTest()
        {
            operations->onPadsChanged = [this] { ++padsChangedCalls; };
        }

        /** The pads the pad file lists, as index -> path. */
        std::map<int, juce::String> padsInFile() const
        {
            // A file that is missing or does not parse gives an empty map too, so a test that
            // needs the file to exist checks that separately. If two records shared an index, the
            // later one would win.
            std::map<int, juce::String> listed;

            if (auto root = XmlReader::parseFile (padsFile))
                for (auto* record : root->getChildIterator())
                    listed[record->getIntAttribute ("index")] = record->getStringAttribute ("path");

            return listed;
        }

        bool settled()
        {
            // Waits for the pads, not for the decodes: a superseded decode may still be running
            // when no pad is pending any more.
            return pumpUntil ([this]
            {
                for (int pad = 0; pad < SamplePadEngine::numPads; ++pad)
                    if (operations->isLoadPending (pad))
                        return false;
                return true;
            });
        }

        juce::File folder = TestEnvironment::makeTempFolder ("padops");
        // Just a path. Neither the file nor its folder is created here, which lets a test see that
        // nothing is written before the first successful load.
        juce::File padsFile = folder.getChildFile ("Zembrax").getChildFile ("sample_pads.xml");
        juce::File kick = writeWav (folder, "kick.wav");
        juce::File horn = writeWav (folder, "horn.wav");
        SamplePadEngine pads;
        // Declared after pads, on which it works: members are destroyed in reverse order, so the
        // operations go before the engine.
        std::unique_ptr<PadOperations> operations = std::make_unique<PadOperations> (pads, padsFile);
        int padsChangedCalls = 0;
    };
}

TEST_F (PadOperationsTest, ALoadIsDecodedAwayFromTheCallAndHandedOverLater)
{
    int finishedCalls = 0;
    bool finishedWith = false;
    operations->requestLoad (2, horn, [&] (bool loaded, LoadRefusal) { ++finishedCalls; finishedWith = loaded; });

    // Nothing has pumped messages since the request, so these lines see the pad as it was, with
    // the placeholder name of an empty pad.
    EXPECT_FALSE (pads.slots[2].loaded) << "the call returns before the sample is on the pad";
    EXPECT_TRUE (operations->isLoadPending (2));
    EXPECT_EQ (pads.slots[2].name, "---");

    ASSERT_TRUE (pumpUntil ([&] { return finishedCalls > 0; }));
    EXPECT_TRUE (finishedWith);
    EXPECT_TRUE (pads.slots[2].loaded);
    EXPECT_EQ (pads.slots[2].name, "horn");
    EXPECT_EQ (pads.slots[2].path, horn.getFullPathName());
    EXPECT_EQ (pads.slots[2].sample.getNumSamples(), 2400);
    EXPECT_FALSE (operations->isLoadPending (2));

    // A file that cannot be decoded reports false and leaves the pad as it was.
    const auto garbage = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (garbage.replaceWithText ("this is not audio"));
    operations->requestLoad (2, garbage, [&] (bool loaded, LoadRefusal) { ++finishedCalls; finishedWith = loaded; });
    // The counter goes on from 1, so this waits for the second completion.
    ASSERT_TRUE (pumpUntil ([&] { return finishedCalls > 1; }));
    EXPECT_FALSE (finishedWith);
    EXPECT_EQ (pads.slots[2].name, "horn");
    EXPECT_TRUE (pads.slots[2].loaded);
}

TEST_F (PadOperationsTest, TheLatestRequestForAPadWinsAndAClearCancelsOne)
{
    // Long enough that the first decode is still running when it is superseded.
    const auto longFile = writeWav (folder, "long.wav", 30.0);
    std::vector<juce::String> finished;
    operations->requestLoad (0, longFile, [&] (bool, LoadRefusal) { finished.push_back ("long"); });
    operations->requestLoad (0, kick, [&] (bool, LoadRefusal) { finished.push_back ("kick"); });
    operations->requestLoad (1, horn, [&] (bool, LoadRefusal) { finished.push_back ("horn"); });
    // No messages are pumped between these four calls, so the horn request is cancelled before its
    // completion can be delivered.
    operations->clearPad (1);

    ASSERT_TRUE (settled());
    pumpFor (50);  // any late completion of a superseded decode would arrive meanwhile
    // Neither the superseded nor the cancelled request calls back, not even with false; otherwise
    // "long" or "horn" would be listed too.
    EXPECT_EQ (finished, std::vector<juce::String> { "kick" });
    EXPECT_EQ (pads.slots[0].name, "kick");
    EXPECT_FALSE (pads.slots[1].loaded) << "the cancelled load never reached the pad";
    EXPECT_EQ (pads.slots[1].name, "---");
}

TEST_F (PadOperationsTest, EachDropFindsItsOwnFreePad)
{
    // Loading straight through the engine fills the pad within the call, without a request.
    ASSERT_TRUE (pads.loadPadSample (0, kick.getFullPathName()));
    EXPECT_EQ (operations->firstFreePad(), 1);

    operations->requestLoad (operations->firstFreePad(), horn, {});
    EXPECT_EQ (operations->firstFreePad(), 2) << "a pad waiting for its sample is taken";
    ASSERT_TRUE (settled());
    EXPECT_TRUE (pads.slots[1].loaded);

    for (int pad = 2; pad < SamplePadEngine::numPads; ++pad)
        ASSERT_TRUE (pads.loadPadSample (pad, kick.getFullPathName()));
    EXPECT_EQ (operations->firstFreePad(), 0) << "all full: pad A";

    operations->clearPad (5);
    EXPECT_EQ (operations->firstFreePad(), 5);
}

TEST_F (PadOperationsTest, ConsoleLoadsRefreshTheViewsAndWriteThePadFile)
{
    struct Case { int pad; juce::String path; };
    // Two pads outside 0 to 7, then an empty path, a relative one, a missing file and a folder.
    // Each must be turned away before a load becomes pending.
    for (const auto& c : { Case { -1, kick.getFullPathName() }, Case { 8, kick.getFullPathName() }, Case { 3, {} },
                           Case { 3, "kick.wav" }, Case { 3, folder.getChildFile ("missing.wav").getFullPathName() },
                           Case { 3, folder.getFullPathName() } })
    {
        operations->loadPadSampleFromFile (c.pad, c.path);
        EXPECT_FALSE (operations->isLoadPending (c.pad)) << c.pad << " " << c.path;
    }

    pumpFor (50);
    EXPECT_EQ (padsChangedCalls, 0);
    EXPECT_FALSE (padsFile.exists());

    operations->loadPadSampleFromFile (3, kick.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return padsChangedCalls == 1; }));
    EXPECT_EQ (pads.slots[3].name, "kick");
    EXPECT_EQ (padsInFile(), (std::map<int, juce::String> { { 3, kick.getFullPathName() } }));

    operations->clearPadSample (3);
    // A clear reports within the call, so the count rises without pumping.
    EXPECT_EQ (padsChangedCalls, 2);
    EXPECT_FALSE (pads.slots[3].loaded);
    EXPECT_TRUE (padsInFile().empty()) << "the last clear leaves a bare root";
    EXPECT_TRUE (padsFile.existsAsFile());

    operations->clearPadSample (8);
    operations->clearPadSample (-1);
    EXPECT_EQ (padsChangedCalls, 2) << "pads outside A..H are ignored";
}

TEST_F (PadOperationsTest, AConsoleClearCancelsTheStripsPendingLoad)
{
    operations->loadPadSampleFromFile (4, horn.getFullPathName());
    // The clear is reported although the sample had not reached the pad yet; that is the one call
    // counted below.
    operations->clearPadSample (4);
    EXPECT_EQ (padsChangedCalls, 1);

    pumpFor (200);
    EXPECT_EQ (padsChangedCalls, 1) << "the cancelled load reports nothing";
    EXPECT_FALSE (pads.slots[4].loaded);
    EXPECT_TRUE (padsInFile().empty());
}

TEST_F (PadOperationsTest, TheDialogIsTitledWithThePadsLetter)
{
    operations->showLoadPadSampleDialog (2);
    EXPECT_TRUE (desktopHasWindowTitled ("Load sample for pad C"));

    // Letters count from A, so index 2 is C. Index 9 would be J, which lies past the last pad, so
    // no dialog may open.
    operations->showLoadPadSampleDialog (9);
    EXPECT_FALSE (desktopHasWindowTitled ("Load sample for pad J"));

    operations.reset();
    EXPECT_FALSE (desktopHasWindowTitled ("Load sample for pad C")) << "the chooser goes with the console";
}

TEST_F (PadOperationsTest, LoadsInFlightAreDroppedWhenTheConsoleGoes)
{
    int finishedCalls = 0;
    operations->requestLoad (0, writeWav (folder, "long.wav", 20.0), [&] (bool, LoadRefusal) { ++finishedCalls; });
    operations->requestLoad (1, kick, [&] (bool, LoadRefusal) { ++finishedCalls; });
    // Destroys the operations with both requests outstanding. Pumping afterwards gives a stray
    // completion the chance to show itself.
    operations.reset();

    pumpFor (200);
    EXPECT_EQ (finishedCalls, 0);
    EXPECT_FALSE (pads.slots[1].loaded);
}
