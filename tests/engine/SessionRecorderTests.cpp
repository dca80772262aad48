/*
 * Tests a recorder that takes audio from one thread, writes it to 24-bit stereo WAV files on
 * another, whole or in parts, and must keep the take when the disk fills or stalls or its folder
 * vanishes, moves or turns unreadable. Most tests push an index signal, whose samples tell their
 * own frame number, so a lost, repeated or misplaced frame shows when the file is read back. The
 * usual order is to set a stream wrapper or rescue folders, start, push, wait for framesTotal() or
 * an event, disturb the disk, stop, and then compare counters and file lists with the files.
 */
#include "engine/SessionRecorder.h"

#include "RecordingFixtures.h"
#include "support/AllocationGuard.h"
#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/UnreadableFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace RecordingFixtures;

namespace
{
    constexpr double rate = 48000.0;
    constexpr float oneStep = 1.0f / 8388608.0f; // one 24-bit step

    // Makes a hook for setStreamWrapperForTesting(). The recorder's file stream is moved into a
    // FullDiskStream, which then owns it, and bytes is captured by value, so the hook may outlive
    // this call.
    SessionRecorder::StreamWrapper fullDiskAfter (juce::int64 bytes)
    {
        return [bytes] (std::unique_ptr<juce::FileOutputStream> file) -> std::unique_ptr<juce::OutputStream>
        {
            return std::make_unique<FullDiskStream> (std::move (file), bytes);
        };
    }

    // The stall is captured by reference, so it must outlive the recorder that holds this hook.
    // The tests declare it before the recorder, which makes it the later of the two to be
    // destroyed.
    SessionRecorder::StreamWrapper stallingDisk (Stall& stall)
    {
        return [&stall] (std::unique_ptr<juce::FileOutputStream> file) -> std::unique_ptr<juce::OutputStream>
        {
            return std::make_unique<StallingStream> (std::move (file), stall);
        };
    }

    // A stereo 24-bit frame takes 2 * 3 = 6 bytes. Adding 5 before the division rounds up, so a
    // part runs to the first whole frame at or past the limit: for 1 MB, (1048576 + 5) / 6 =
    // 174763 frames, which is 1048578 bytes of audio.
    juce::int64 framesPerPart (int megabytes)
    {
        return (megabytes * 1048576LL + 5) / 6;
    }

    using Kind = SessionRecorder::Event::Kind;

    /** Reads the files in order and checks that they join into the index signal from frame 0. */
    juce::int64 expectJoinedIndexSignal (const juce::Array<juce::File>& files)
    {
        juce::int64 joined = 0;

        for (const auto& file : files)
        {
            const auto wav = readWav (file);
            // This is EXPECT because gtest's ASSERT macros return without a value and so can't be
            // used in a function that returns one. An unreadable file is reported by name and the
            // loop goes on.
            EXPECT_TRUE (wav.valid) << file.getFullPathName();
            // Each file must carry on at the frame where the one before it ended, so a gap, an
            // overlap or files listed in the wrong order fail at the seam.
            expectIndexSignal (wav.audio, joined);
            joined += wav.audio.getNumSamples();
        }

        return joined;
    }

    // Keeps the order of names. That matters because the result is compared with the recorder's
    // own lists, and arrays are equal only when their elements match in order.
    juce::Array<juce::File> filesIn (const juce::File& folder, const juce::StringArray& names)
    {
        juce::Array<juce::File> files;
        for (const auto& name : names)
            files.add (folder.getChildFile (name));
        return files;
    }
}

// Uses sines in place of the index signal so that clipping, rounding to 24 bits and a missing
// channel can be checked sample by sample. The length is no multiple of the block size: 150 blocks
// of 480 make 72000 frames, and a last short block brings 123.
TEST (SessionRecorder, RoundTripWritesTheGivenPathAt24Bits)
{
    const auto folder = TestEnvironment::makeTempFolder ("rec");
    const auto path = folder.getChildFile ("Take.wav");
    const int numFrames = 72123;

    juce::AudioBuffer<float> signal (2, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        signal.setSample (0, i, 0.9f * std::sin (0.0575f * (float) i));
        signal.setSample (1, i, 0.4f * std::sin (0.1309f * (float) i));
    }

    signal.setSample (0, 100, 1.5f);    // beyond full scale: clipped
    signal.setSample (1, 200, -2.0f);

    SessionRecorder recorder;
    ASSERT_TRUE (recorder.start (path, rate, 0));
    EXPECT_TRUE (recorder.recording());
    EXPECT_EQ (recorder.sampleRate(), rate);

    const int silentRightFrom = numFrames - 1000; // the last blocks come without a right channel

    for (int pos = 0; pos < numFrames; pos += 480)
    {
        const auto n = juce::jmin (480, numFrames - pos);
        // A null pointer stands for a channel that isn't there. The block must still be recorded
        // in full, with silence on that side.
        const float* channels[2] = { signal.getReadPointer (0, pos),
                                     pos >= silentRightFrom ? nullptr : signal.getReadPointer (1, pos) };
        recorder.pushAudio (channels, n);
    }

    recorder.stop();
    EXPECT_FALSE (recorder.recording());
    EXPECT_EQ (recorder.framesTotal(), numFrames);
    EXPECT_EQ (recorder.droppedFrames(), 0);
    EXPECT_FALSE (recorder.writeFailed());

    EXPECT_EQ (fileNamesIn (folder), juce::StringArray ("Take.wav"));
    const auto wav = readWav (path);
    ASSERT_TRUE (wav.valid);
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.numChannels, 2);
    EXPECT_EQ (wav.sampleRate, rate);
    ASSERT_EQ (wav.audio.getNumSamples(), numFrames);

    // The right channel is left out by whole blocks, so silence starts at the first block that
    // begins at or after silentRightFrom. Here that is 72123 - 1000 = 71123, inside the block at
    // 148 * 480 = 71040, so the first silent frame is 71520.
    const int lastSilentAligned = (silentRightFrom / 480) * 480 + (silentRightFrom % 480 == 0 ? 0 : 480);
    float worst = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numFrames; ++i)
        {
            // The signal buffer still holds 1.5 and -2.0, so the expected value has to be clipped
            // in the same way as the file's.
            auto expected = juce::jlimit (-1.0f, 1.0f, signal.getSample (ch, i));

            if (ch == 1 && i >= lastSilentAligned)
                expected = 0.0f;

            worst = juce::jmax (worst, std::abs (wav.audio.getSample (ch, i) - expected));
        }

    // One step of slack covers the rounding and also positive full scale: the highest 24-bit value
    // is 8388607 of 8388608 steps, so a sample clipped to 1.0 may read back one step low.
    EXPECT_LE (worst, oneStep);
}

TEST (SessionRecorder, PartFilesJoinIntoTheWholeRecording)
{
    const auto folder = TestEnvironment::makeTempFolder ("parts");
    const auto base = folder.getChildFile ("base.wav");
    const juce::int64 total = 10 * (juce::int64) rate;

    SessionRecorder recorder;
    ASSERT_TRUE (recorder.start (base, rate, 1));

    IndexPusher pusher;

    while (pusher.next < total)
    {
        // The last push is trimmed so that the total comes out exact: 23 pushes of 20480 frames
        // make 471040, and the 24th brings the remaining 8960.
        pusher.push (recorder, juce::jmin ((juce::int64) 512 * 40, total - pusher.next));
        juce::Thread::sleep (20); // about ten times real time, so parts roll over while audio arrives
    }

    recorder.stop();
    EXPECT_EQ (recorder.framesTotal(), total);
    EXPECT_EQ (recorder.droppedFrames(), 0);

    const auto perPart = framesPerPart (1);
    // Rounds up so that a partly filled last part counts. 480000 frames fill two parts of 174763
    // and leave 130474 for a third.
    const auto numParts = (int) ((total + perPart - 1) / perPart);
    ASSERT_EQ (numParts, 3);

    juce::StringArray expectedNames;

    for (int part = 1; part <= numParts; ++part)
        expectedNames.add ("base_pt" + juce::String (part) + ".wav");

    // Comparing the whole folder also shows that a take in parts leaves no file under the plain
    // name base.wav.
    EXPECT_EQ (fileNamesIn (folder), expectedNames);

    juce::int64 joined = 0;

    for (int part = 1; part <= numParts; ++part)
    {
        const auto wav = readWav (folder.getChildFile ("base_pt" + juce::String (part) + ".wav"));
        ASSERT_TRUE (wav.valid) << part;

        // Only the parts before the last have a fixed length. The last holds whatever remains,
        // here 480000 - 349526 = 130474 frames.
        if (part < numParts)
            EXPECT_EQ (wav.audio.getNumSamples(), perPart) << part;

        expectIndexSignal (wav.audio, joined);
        joined += wav.audio.getNumSamples();
    }

    EXPECT_EQ (joined, total);
}

TEST (SessionRecorder, ATakeReplacesWhatWasAtItsPath)
{
    const auto folder = TestEnvironment::makeTempFolder ("replace");
    const auto path = folder.getChildFile ("Take.wav");

    juce::MemoryBlock junk (1 << 20);
    junk.fillWith (0x5a);
    ASSERT_TRUE (path.replaceWithData (junk.getData(), junk.getSize()));

    // The longer take comes first on purpose. It replaces 1 MiB of junk, and the shorter one then
    // replaces a valid WAV three times its length, so an overwrite that doesn't cut the file would
    // show both times.
    for (const juce::int64 frames : { (juce::int64) 36000, (juce::int64) 12000 })
    {
        SessionRecorder recorder;
        ASSERT_TRUE (recorder.start (path, rate));
        IndexPusher pusher (7);
        pusher.push (recorder, frames);
        recorder.stop();

        const auto wav = readWav (path);
        ASSERT_TRUE (wav.valid);
        EXPECT_EQ (wav.audio.getNumSamples(), frames);
        expectIndexSignal (wav.audio, 0, 7);
        // Allows 6 bytes a frame plus 200 for the headers. The second take must stay under 12000 *
        // 6 + 200 = 72200 bytes, although the file it replaces held 216000 bytes of audio.
        EXPECT_LT (path.getSize(), frames * 6 + 200); // nothing of the earlier content is left behind
    }

    EXPECT_EQ (fileNamesIn (folder), juce::StringArray ("Take.wav"));
}

TEST (SessionRecorder, StartIsRefusedWhileRecordingAndIdlePushesAreIgnored)
{
    const auto folder = TestEnvironment::makeTempFolder ("refuse");
    SessionRecorder recorder;
    IndexPusher pusher;

    // With no take running, these frames must be neither kept for the next take nor counted in it,
    // which the total of 3000 below confirms.
    pusher.push (recorder, 5000); // before any start
    ASSERT_TRUE (recorder.start (folder.getChildFile ("One.wav"), rate));
    // A refused start must leave the running take alone and create nothing: the folder is later
    // expected to hold One.wav only.
    EXPECT_FALSE (recorder.start (folder.getChildFile ("Two.wav"), rate));
    EXPECT_FALSE (recorder.start (folder.getChildFile ("Three.wav"), rate, 5));
    EXPECT_TRUE (recorder.recording());

    // The idle push moved the pusher on, so it is set back to let the take begin with frame 0 of
    // the index signal.
    pusher.next = 0;
    pusher.push (recorder, 3000);
    recorder.stop();
    pusher.push (recorder, 5000); // after the stop
    recorder.stop();              // a second stop does nothing

    EXPECT_EQ (recorder.framesTotal(), 3000);
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray ("One.wav"));
    const auto wav = readWav (folder.getChildFile ("One.wav"));
    EXPECT_EQ (wav.audio.getNumSamples(), 3000);
    expectIndexSignal (wav.audio, 0);

    // The same recorder records again after a stop.
    ASSERT_TRUE (recorder.start (folder.getChildFile ("Two.wav"), 44100.0));
    pusher.next = 0;
    pusher.push (recorder, 1000);
    recorder.stop();
    // The counter belongs to the latest take: it reads 1000, not the 3000 of the first take added
    // on.
    EXPECT_EQ (recorder.framesTotal(), 1000);
    EXPECT_EQ (readWav (folder.getChildFile ("Two.wav")).sampleRate, 44100.0);
}

TEST (SessionRecorder, StartFailsWhereNoFileCanBeCreated)
{
    const auto folder = TestEnvironment::makeTempFolder ("unwritable");
    const auto aFile = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    const auto aFolder = folder.getChildFile ("Take.wav");
    ASSERT_TRUE (aFolder.createDirectory());

    struct Case { const char* what; juce::File path; double rate; int limit; };
    const Case cases[] = {
        { "missing folder",           folder.getChildFile ("missing/Take.wav"), rate, 0 },
        { "missing folder with parts", folder.getChildFile ("missing/Take.wav"), rate, 1 },
        { "parent is a file",         aFile.getChildFile ("Take.wav"),         rate, 0 },
        { "path is a folder",         aFolder,                                 rate, 0 },
        { "no sample rate",           folder.getChildFile ("Rate.wav"),        0.0,  0 },
    };

    for (auto& c : cases)
    {
        SessionRecorder recorder;
        EXPECT_FALSE (recorder.start (c.path, c.rate, c.limit)) << c.what;
        EXPECT_FALSE (recorder.recording()) << c.what;
        // Pushing after a failed start must be harmless and count nothing, just as on a recorder
        // that was never started.
        IndexPusher().push (recorder, 1000);
        EXPECT_EQ (recorder.framesTotal(), 0) << c.what;
    }
}

TEST (SessionRecorder, FullDiskIsFlaggedAndLeavesAValidFile)
{
    const auto path = TestEnvironment::makeTempFolder ("full").getChildFile ("Take.wav");
    const juce::int64 pushed = 2 * (juce::int64) rate;

    SessionRecorder recorder;
    // 200000 bytes hold at most 33333 frames of 6 bytes, well short of the 96000 pushed, so the
    // disk is certain to fill during the take.
    recorder.setStreamWrapperForTesting (fullDiskAfter (200000));
    ASSERT_TRUE (recorder.start (path, rate));
    IndexPusher pusher;

    while (pusher.next < pushed)
    {
        // The pushes are spread out so that the refusal comes while audio is still arriving, and
        // not only once everything is queued.
        pusher.push (recorder, 4800);
        juce::Thread::sleep (5);
    }

    recorder.stop();
    EXPECT_TRUE (recorder.writeFailed());
    EXPECT_GT (recorder.droppedFrames(), 0);
    // Each pushed frame must end up either in the file or in the dropped count, including those
    // that were queued when the write failed.
    EXPECT_EQ (recorder.framesTotal() + recorder.droppedFrames(), pushed);
    EXPECT_LE (path.getSize(), 200000);

    const auto wav = readWav (path);
    ASSERT_TRUE (wav.valid);
    // The header must count just the frames that were kept, even though the disk was already full
    // when the file was closed.
    EXPECT_EQ (wav.audio.getNumSamples(), recorder.framesTotal());
    EXPECT_GT (wav.audio.getNumSamples(), 20000);
    expectIndexSignal (wav.audio, 0);
}

TEST (SessionRecorder, APartThatCannotOpenIsFlaggedAndEarlierPartsStayWhole)
{
    const auto folder = TestEnvironment::makeTempFolder ("partfail");
    ASSERT_TRUE (folder.getChildFile ("base_pt2.wav").createDirectory()); // in the way of part 2
    const juce::int64 pushed = 4 * (juce::int64) rate;

    SessionRecorder recorder;
    ASSERT_TRUE (recorder.start (folder.getChildFile ("base.wav"), rate, 1));
    IndexPusher pusher;
    pusher.push (recorder, pushed);

    // Gives the writing thread time to fill part 1 and run into the folder that blocks part 2. A
    // failed part must not end the recording state by itself.
    juce::Thread::sleep (200);
    EXPECT_TRUE (recorder.recording()); // pushes are still taken, and counted
    recorder.stop();

    EXPECT_TRUE (recorder.writeFailed());
    // Part 1 takes 174763 of the 192000 frames pushed. The other 17237 have no file to go to and
    // must be counted as dropped.
    EXPECT_EQ (recorder.framesTotal(), framesPerPart (1));
    EXPECT_EQ (recorder.droppedFrames(), pushed - framesPerPart (1));

    const auto wav = readWav (folder.getChildFile ("base_pt1.wav"));
    ASSERT_TRUE (wav.valid);
    EXPECT_EQ (wav.audio.getNumSamples(), framesPerPart (1));
    expectIndexSignal (wav.audio, 0);
    // After part 2 fails, the recorder must not skip ahead to part 3, as that would leave a hole
    // in the joined take.
    EXPECT_FALSE (folder.getChildFile ("base_pt3.wav").exists());
}

TEST (SessionRecorder, ADiskStallOfSeveralSecondsLosesNothing)
{
    const auto path = TestEnvironment::makeTempFolder ("stall").getChildFile ("Take.wav");
    Stall stall;

    SessionRecorder recorder;
    recorder.setStreamWrapperForTesting (stallingDisk (stall));
    ASSERT_TRUE (recorder.start (path, rate));
    IndexPusher pusher;
    pusher.push (recorder, 4800);

    // Waits until the disk really hangs, so that the five seconds pushed next have to be held in
    // memory and can't be written along the way.
    ASSERT_TRUE (stall.stalled.wait (30000));
    // The write that hangs must be on the recorder's own thread. On the pushing thread, a slow
    // disk would hold up the audio.
    EXPECT_EQ (stall.threadName, "SessionRecorder");

    // Everything the audio thread delivers while the disk hangs: well over three seconds.
    pusher.push (recorder, (juce::int64) (5.0 * rate));
    EXPECT_EQ (recorder.droppedFrames(), 0);

    // The stop comes while the disk still hangs; it must wait for the disk, not give up on it.
    std::thread disk ([&] { juce::Thread::sleep (3000); stall.released.signal(); });
    // Blocks until the other thread releases the disk about three seconds later, and then has
    // 244800 frames to account for: the first 4800 and the five seconds pushed during the stall.
    recorder.stop();
    disk.join();

    EXPECT_EQ (recorder.droppedFrames(), 0);
    EXPECT_FALSE (recorder.writeFailed());
    EXPECT_EQ (recorder.framesTotal(), pusher.next);
    const auto wav = readWav (path);
    EXPECT_EQ (wav.audio.getNumSamples(), pusher.next);
    expectIndexSignal (wav.audio, 0);
}

TEST (SessionRecorder, AStallLongerThanTheFifoCountsEveryDroppedFrame)
{
    const auto path = TestEnvironment::makeTempFolder ("overflow").getChildFile ("Take.wav");
    Stall stall;

    SessionRecorder recorder;
    recorder.setStreamWrapperForTesting (stallingDisk (stall));
    ASSERT_TRUE (recorder.start (path, rate));
    IndexPusher pusher;
    pusher.push (recorder, 4800);
    ASSERT_TRUE (stall.stalled.wait (30000));

    {
        AllocationGuard guard; // the overflow path does not allocate either
        // Two seconds more than the fifo is meant to hold, pushed while nothing is being written,
        // so about 96000 frames find no room.
        pusher.push (recorder, (juce::int64) ((SessionRecorder::fifoSeconds + 2.0) * rate));
    }

    // Asks for more than one of the two surplus seconds, which leaves room for a fifo somewhat
    // larger than fifoSeconds and for audio already taken out of it.
    EXPECT_GT (recorder.droppedFrames(), (juce::int64) rate);
    // Released only after the last push. No space opens up between pushes, so no later audio can
    // get in behind a gap.
    stall.released.signal();
    recorder.stop();

    EXPECT_FALSE (recorder.writeFailed());
    EXPECT_EQ (recorder.framesTotal() + recorder.droppedFrames(), pusher.next);
    const auto wav = readWav (path);
    EXPECT_EQ (wav.audio.getNumSamples(), recorder.framesTotal());
    expectIndexSignal (wav.audio, 0); // the overflow cut the tail, never the middle
}

// Pushes come from an audio thread, where an allocation could block for longer than a block lasts.
// The guards cover a push with no take running, normal blocks and blocks without channel data.
TEST (SessionRecorder, PushNeverAllocates)
{
    const auto path = TestEnvironment::makeTempFolder ("alloc").getChildFile ("Take.wav");
    SessionRecorder recorder;
    IndexPusher pusher;

    {
        AllocationGuard guard;
        pusher.push (recorder, 2048); // not recording
    }

    ASSERT_TRUE (recorder.start (path, rate));

    {
        AllocationGuard guard;
        pusher.push (recorder, 48000, 512);
        const float* noChannels[2] = { nullptr, nullptr };
        recorder.pushAudio (noChannels, 256);
        recorder.pushAudio (nullptr, 256);
    }

    recorder.stop();
    // Blocks without channel pointers, or without the channel array itself, still take up their
    // time in the file: 48000 + 256 + 256 = 48512 frames.
    EXPECT_EQ (recorder.framesTotal(), 48000 + 512);
}

// One thread pushes without a break while this one starts and stops twelve takes, so starts and
// stops fall at arbitrary points of a push. The pusher is never reset, so a take may begin at any
// frame but must have no gap after it.
TEST (SessionRecorder, StopsRacingAnAudioThreadLeaveWholeContiguousFiles)
{
    const auto folder = TestEnvironment::makeTempFolder ("race");
    SessionRecorder recorder;
    std::atomic<bool> running { true };

    std::thread audioThread ([&]
    {
        IndexPusher pusher;

        while (running.load())
        {
            pusher.push (recorder, 256, 256);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    for (int take = 0; take < 12; ++take)
    {
        const auto path = folder.getChildFile ("Take" + juce::String (take) + ".wav");
        // Even takes are single files and odd ones are in parts, so both ways of naming and
        // closing a file meet the race.
        ASSERT_TRUE (recorder.start (path, rate, take % 2 == 0 ? 0 : 1));
        // The length varies from 20 to 65 ms so that the stops don't settle into step with the
        // pushes. At 256 frames a millisecond at most, a take stays far below the 174763 frames of
        // a part, so _pt1 is its only file.
        juce::Thread::sleep (20 + 15 * (take % 4));
        recorder.stop();

        EXPECT_EQ (recorder.droppedFrames(), 0) << take;
        EXPECT_FALSE (recorder.writeFailed()) << take;
        const auto file = take % 2 == 0 ? path : path.getSiblingFile ("Take" + juce::String (take) + "_pt1.wav");
        const auto wav = readWav (file);
        ASSERT_TRUE (wav.valid) << take;
        // Read while the other thread is still pushing, so a push that comes after the stop must
        // change neither the file nor the count.
        EXPECT_EQ (wav.audio.getNumSamples(), recorder.framesTotal()) << take;

        // An accepted take may be empty if the stop comes before a push, and then there is no
        // first sample to decode. The left channel counts frames in 24-bit steps up from -0.25, so
        // a sample of -0.25 gives -2097152 + 2097152 = frame 0.
        if (wav.audio.getNumSamples() > 0)
        {
            // Contiguous from whichever frame the first accepted push carried.
            const auto first = (juce::int64) std::lround (wav.audio.getSample (0, 0) * 8388608.0f) + 2097152;
            expectIndexSignal (wav.audio, first);
        }
    }

    running = false;
    audioThread.join();
}

TEST (SessionRecorder, ATakeWhoseFolderGoesAwayIsFollowedOrRescuedAndGoesOnWhole)
{
    const struct Case
    {
        const char* what;
        int limitMB;
        bool removed;             // else renamed
        const char* folderNow;    // where the take ends up, beside the take's folder
        // With parts, the rescued names include part 1, which is already closed when the folder is
        // removed: finished files have to be brought back too, not only the open one.
        juce::StringArray names;
    } cases[] = {
        { "folder removed",        0, true,  "Rescue", { "Take_rescued.wav" } },
        { "folder removed, parts", 1, true,  "Rescue", { "Take_rescued_pt1.wav", "Take_rescued_pt2.wav", "Take_rescued_pt3.wav" } },
        { "folder renamed",        0, false, "Moved",  { "Take.wav" } },
        { "folder renamed, parts", 1, false, "Moved",  { "Take_pt1.wav", "Take_pt2.wav", "Take_pt3.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = TestEnvironment::makeTempFolder ("gone");
        const auto drive = root.getChildFile ("Drive");
        ASSERT_TRUE (drive.createDirectory());

        SessionRecorder recorder;
        recorder.setRescueFolders ({ root.getChildFile ("Rescue") });
        ASSERT_TRUE (recorder.start (drive.getChildFile ("Take.wav"), rate, c.limitMB));

        // With parts: one closed and one open when the folder goes, and a third opened after.
        const auto before = c.limitMB > 0 ? framesPerPart (1) * 3 / 2 : (juce::int64) rate;
        // With parts, 262144 frames come before the loss: part 1 with 174763 and 87381 in part 2.
        // The next 174763 fill part 2 with 87382 and open part 3 with 87381, 436907 in all.
        const auto after = c.limitMB > 0 ? framesPerPart (1) : (juce::int64) rate / 2;
        IndexPusher pusher;
        pusher.push (recorder, before);
        // Wait until the frames are in files before the folder goes. Otherwise part 2 might not be
        // open yet, and the case would test something else.
        ASSERT_TRUE (waitUntil ([&] { return recorder.framesTotal() == before; }));

        if (c.removed)
            ASSERT_TRUE (drive.deleteRecursively());
        else
            ASSERT_TRUE (drive.moveFileTo (root.getChildFile ("Moved")));

        std::vector<SessionRecorder::Event> events;
        // Audio goes on only after the recorder has told of the change, so the frames pushed next
        // must follow the take to its new place.
        ASSERT_TRUE (waitForEvent (recorder, c.removed ? Kind::rescued : Kind::moved, events));
        EXPECT_EQ (events.front().before.getParentDirectory(), drive);
        // The test never creates the Rescue folder, so in the removed cases the recorder has to
        // make it.
        EXPECT_EQ (events.front().now.getParentDirectory(), root.getChildFile (c.folderNow));
        EXPECT_TRUE (events.front().now.existsAsFile());

        pusher.push (recorder, after);
        recorder.stop();

        EXPECT_FALSE (recorder.writeFailed());
        EXPECT_EQ (recorder.droppedFrames(), 0);
        EXPECT_TRUE (recorder.filesLost().isEmpty());
        const auto expected = filesIn (root.getChildFile (c.folderNow), c.names);
        EXPECT_EQ (recorder.filesWritten(), expected);
        EXPECT_EQ (expectJoinedIndexSignal (expected), before + after);
        // The old folder must not be made again, neither by the next part nor by the stop.
        EXPECT_FALSE (drive.exists());
    }
}

TEST (SessionRecorder, ARemovedTakeGoesToTheFirstRescueFolderThatTakesIt)
{
    const auto root = TestEnvironment::makeTempFolder ("rescue");
    const auto aFile = root.getChildFile ("plain.txt");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    const auto refused = aFile.getChildFile ("Recordings");   // a folder that can never be made
    const auto taking = root.getChildFile ("Home");

    // An earlier rescue of the same name is not replaced.
    ASSERT_TRUE (taking.createDirectory());
    ASSERT_TRUE (taking.getChildFile ("Take_rescued.wav").replaceWithText ("an earlier rescue"));

    for (const auto anyTakes : { true, false })
    {
        SCOPED_TRACE (anyTakes ? "a folder takes it" : "no folder takes it");
        // Made anew on each pass, because the pass before removed it along with its take.
        const auto drive = root.getChildFile ("Drive");
        ASSERT_TRUE (drive.createDirectory());

        SessionRecorder recorder;
        // The refused folder comes first in both passes, so the recorder has to try it, report it
        // and go on to the next one if there is one.
        recorder.setRescueFolders (anyTakes ? juce::Array<juce::File> { refused, taking } : juce::Array<juce::File> { refused });
        ASSERT_TRUE (recorder.start (drive.getChildFile ("Take.wav"), rate));
        IndexPusher pusher;
        pusher.push (recorder, 24000);
        ASSERT_TRUE (waitUntil ([&] { return recorder.framesTotal() == 24000; }));
        ASSERT_TRUE (drive.deleteRecursively());

        std::vector<SessionRecorder::Event> events;
        ASSERT_TRUE (waitForEvent (recorder, anyTakes ? Kind::rescued : Kind::notRescued, events));
        ASSERT_EQ (events.size(), 1u) << "told once, though every pass tries again";
        EXPECT_EQ (events[0].foldersRefused, juce::Array<juce::File> ({ refused }));

        pusher.push (recorder, 24000);
        recorder.stop();

        if (anyTakes)
        {
            // Take_rescued.wav is already there from before, so the rescue must move on to the
            // next free name.
            EXPECT_EQ (events[0].now, taking.getChildFile ("Take_rescued2.wav"));
            EXPECT_EQ (recorder.filesWritten(), juce::Array<juce::File> ({ events[0].now }));
            // Both halves of 24000 frames are there: the one written before the removal and the
            // one that arrived after the rescue.
            EXPECT_EQ (expectJoinedIndexSignal (recorder.filesWritten()), 48000);
            EXPECT_EQ (taking.getChildFile ("Take_rescued.wav").loadFileAsString(), "an earlier rescue");
        }
        else
        {
            EXPECT_TRUE (recorder.filesWritten().isEmpty()) << "a file that is gone is never said to be written";
            EXPECT_EQ (recorder.filesLost(), juce::Array<juce::File> ({ drive.getChildFile ("Take.wav") }));
        }
    }
}

TEST (SessionRecorder, ATakeRemovedJustBeforeTheStopIsStillKept)
{
    const auto root = TestEnvironment::makeTempFolder ("late");
    const auto drive = root.getChildFile ("Drive");
    ASSERT_TRUE (drive.createDirectory());

    SessionRecorder recorder;
    recorder.setRescueFolders ({ root.getChildFile ("Rescue") });
    ASSERT_TRUE (recorder.start (drive.getChildFile ("Take.wav"), rate));
    IndexPusher pusher;
    pusher.push (recorder, 30000);
    // Unlike the tests above, nothing waits here for the frames to be written or for an event, so
    // the stop itself may be the first to find the file gone and has to rescue it.
    ASSERT_TRUE (drive.deleteRecursively());
    recorder.stop();

    const auto rescued = root.getChildFile ("Rescue").getChildFile ("Take_rescued.wav");
    EXPECT_EQ (recorder.filesWritten(), juce::Array<juce::File> ({ rescued }));
    EXPECT_EQ (readWav (rescued).audio.getNumSamples(), 30000) << "with the header the stop wrote";
    expectIndexSignal (readWav (rescued).audio, 0);
}

// A path that can't be looked up doesn't prove that the file is gone. The recorder must tell the
// two apart: it goes on writing to a file that is merely hidden and rescues one that was really
// deleted.
TEST (SessionRecorder, AFolderThatOnlyTurnsUnreadableIsWrittenWhereItIsAndClosedWhole)
{
    const struct Case
    {
        const char* what;
        bool rescueFolderFree;
        bool removedMeanwhile;
    } cases[] = {
        { "unreadable, a rescue folder free", true,  false },
        { "unreadable, no rescue folder",     false, false },
        { "unreadable and truly removed",     true,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = TestEnvironment::makeTempFolder ("unreadable");
        const auto drive = root.getChildFile ("Drive");
        const auto path = drive.getChildFile ("Take.wav");
        const auto rescue = root.getChildFile ("Rescue");
        ASSERT_TRUE (drive.createDirectory());
        ASSERT_TRUE (rescue.createDirectory());
        ASSERT_EQ (::chmod (rescue.getFullPathName().toRawUTF8(), 0777), 0);   // whoever the recorder acts as
        const auto blocked = root.getChildFile ("plain.txt");
        ASSERT_TRUE (blocked.replaceWithText ("x"));

        SessionRecorder recorder;
        recorder.setRescueFolders ({ c.rescueFolderFree ? rescue : blocked.getChildFile ("Recordings") });
        ASSERT_TRUE (recorder.start (path, rate));
        IndexPusher pusher;
        pusher.push (recorder, 24000);
        ASSERT_TRUE (waitUntil ([&] { return recorder.framesTotal() == 24000; }));

        std::vector<SessionRecorder::Event> events;
        {
            UnreadableFolder unreadable (drive);
            struct stat status {};
            ASSERT_NE (::stat (path.getFullPathName().toRawUTF8(), &status), 0);
            ASSERT_EQ (errno, EACCES) << "the folder cannot be looked into";

            // Deleting needs access to the folder, so it is opened up for that moment. Afterwards
            // the recorder gets the same lookup error as in the cases where the file still exists.
            if (c.removedMeanwhile)
                unreadable.whileReadable ([&] { ASSERT_TRUE (path.deleteFile()); });

            // Two passes that each wrote frames of their own have looked at the folder since.
            for (const auto total : { 28800, 33600 })
            {
                pusher.push (recorder, 4800);
                ASSERT_TRUE (waitUntil ([&] { return recorder.framesTotal() == total; }));
            }

            // An event is certain only in the removed case. In the others waiting would run to its
            // timeout, so whatever has been told so far is collected instead.
            if (c.removedMeanwhile)
                ASSERT_TRUE (waitForEvent (recorder, Kind::rescued, events));
            else
                for (auto& event : recorder.takeEvents())
                    events.push_back (std::move (event));

            pusher.push (recorder, 4800);
            recorder.stop();   // with the folder still unreadable
        }

        EXPECT_TRUE (recorder.filesLost().isEmpty());
        EXPECT_FALSE (recorder.writeFailed());

        if (c.removedMeanwhile)
        {
            ASSERT_EQ (events.size(), 1u);
            EXPECT_EQ (recorder.filesWritten(), juce::Array<juce::File> ({ rescue.getChildFile ("Take_rescued.wav") }));
        }
        else
        {
            // gtest evaluates the streamed message only when the check fails. The list then isn't
            // empty, so front() has an element to return.
            EXPECT_TRUE (events.empty()) << "told " << (int) events.front().kind << " of a file that is still there";
            EXPECT_EQ (recorder.filesWritten(), juce::Array<juce::File> ({ path }));
            EXPECT_TRUE (fileNamesIn (rescue).isEmpty()) << "nothing copied";
        }

        // Whichever file holds the take ends with a header true to it, and every frame.
        const auto kept = recorder.filesWritten();
        ASSERT_EQ (kept.size(), 1);
        // The take is 24000 frames, then 4800 in each of the two passes and 4800 just before the
        // stop: 24000 + 3 * 4800 = 38400.
        EXPECT_EQ (framesTheHeaderTrulyCounts (kept[0]), 38400);
        EXPECT_EQ (expectJoinedIndexSignal (kept), 38400);
    }
}

namespace
{
    /** Records real-time blocks at path until the disk refuses one, then checks that the take
        was closed at once, before any stop, as a whole file holding every frame it kept. */
    void expectARefusedTakeClosedAtOnce (const juce::File& path, juce::int64 diskBytes, std::optional<FileSizeLimit>& limit)
    {
        SessionRecorder recorder;
        ASSERT_TRUE (recorder.start (path, rate));
        IndexPusher pusher;
        std::vector<SessionRecorder::Event> events;

        // Each poll pushes one more block, so the disk runs full while the take is live. Events
        // are moved out on every poll and gathered here to show that the refusal is told once.
        const auto refused = waitUntil ([&]
        {
            pusher.push (recorder, 480);
            for (auto& event : recorder.takeEvents())
                events.push_back (std::move (event));
            // Gives up after 30 seconds of audio. That is 1440000 frames or 8640000 bytes, far
            // more than the 2 MiB and 400000 bytes the callers allow, so reaching it means the
            // refusal was never told.
            return ! events.empty() || pusher.next > 30 * (juce::int64) rate;
        });
        // Lifted before the first ASSERT, which may return early, so that the limit can't reach
        // into later checks or tests. Resetting an empty optional does nothing.
        limit.reset();

        ASSERT_TRUE (refused);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].kind, Kind::writeFailed);
        EXPECT_EQ (events[0].before, path);
        EXPECT_TRUE (recorder.writeFailed());

        const auto kept = recorder.framesTotal();
        EXPECT_GT (kept, 20000);
        // Read before any stop, so a file that is whole here shows that the recorder finished the
        // header itself when the write was refused.
        const auto wav = readWav (path);
        ASSERT_TRUE (wav.valid);
        EXPECT_EQ (wav.audio.getNumSamples(), kept);
        expectIndexSignal (wav.audio, 0);
        EXPECT_LE (path.getSize(), diskBytes);

        // By now the limit is gone and there may be room again. The recorder must still not reopen
        // or extend the closed file.
        pusher.push (recorder, 4800);
        recorder.stop();
        EXPECT_EQ (recorder.framesTotal(), kept) << "nothing more is written after the refusal";
        EXPECT_EQ (recorder.filesWritten(), juce::Array<juce::File> ({ path }));
        EXPECT_EQ (readWav (path).audio.getNumSamples(), kept);
        EXPECT_EQ (framesTheHeaderTrulyCounts (path), kept) << "the file ends where its chunks do";
    }
}

TEST (SessionRecorder, AFullDriveClosesTheTakeAtOnceWithWhatItKept)
{
    SmallDisk disk (2);
    if (! disk.isMounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (it needs root)";

    // Stays empty because the small disk itself does the refusing. The helper needs something to
    // reset in either case.
    std::optional<FileSizeLimit> noLimit;
    expectARefusedTakeClosedAtOnce (disk.folder().getChildFile ("Take.wav"), 2 * 1048576, noLimit);
}

TEST (SessionRecorder, AWriteRefusedByAFileSizeLimitClosesTheTakeAtOnce)
{
    constexpr juce::int64 bytes = 400000;
    std::optional<FileSizeLimit> limit;
    // In place before the recorder starts, and handed over by reference so that the helper can
    // lift it. 400000 bytes leave room for at most 66666 frames.
    limit.emplace ((rlim_t) bytes);
    expectARefusedTakeClosedAtOnce (TestEnvironment::makeTempFolder ("fsize").getChildFile ("Take.wav"), bytes, limit);
}

TEST (SessionRecorder, ATakeRefusedPartWayEndsWhereItsChunksDo)
{
    // Audio blocks that cross the limit are taken only in part by the system: the bytes that got
    // in must not stay behind the data chunk the header counts.
    const auto path = TestEnvironment::makeTempFolder ("cut").getChildFile ("Take.wav");
    // WAV chunks are aligned to even offsets and a frame takes 6 bytes, so frames end at even
    // offsets. An odd limit therefore falls inside a frame.
    constexpr juce::int64 bytes = 300001;   // no block of the take ends there
    std::optional<FileSizeLimit> limit;
    limit.emplace ((rlim_t) bytes);

    SessionRecorder recorder;
    ASSERT_TRUE (recorder.start (path, rate));
    IndexPusher pusher;
    ASSERT_TRUE (waitUntil ([&] { pusher.push (recorder, 480); return recorder.writeFailed(); }));
    limit.reset();
    recorder.stop();

    // Strictly less: the system lets bytes in right up to the limit, so the file is shorter only
    // if the incomplete end was cut off again.
    EXPECT_LT (path.getSize(), bytes);
    EXPECT_EQ (framesTheHeaderTrulyCounts (path), recorder.framesTotal());
    EXPECT_EQ (readWav (path).audio.getNumSamples(), recorder.framesTotal());
}

TEST (SessionRecorder, ATakeThatCannotBeBegunLeavesNoFileAndSaysWhy)
{
    SmallDisk disk (1);
    // The reasons are the system's own texts for ENOSPC and EFBIG, so start() has to pass on the
    // error of the failed write and not a general message.
    const struct Case { const char* what; bool onFullDisk; int limitMB; const char* reason; } cases[] = {
        { "full disk",                true,  0, "No space left on device" },
        { "full disk, parts",         true,  1, "No space left on device" },
        { "file size limit",          false, 0, "File too large" },
        { "file size limit, parts",   false, 1, "File too large" },
    };

    if (disk.isMounted())
        ASSERT_TRUE (disk.fill());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.onFullDisk && ! disk.isMounted())
            continue;   // mounting needs root; the file size limit stands in for it

        const auto folder = c.onFullDisk ? disk.folder() : TestEnvironment::makeTempFolder ("nohead");
        // The full disk already holds what was used to fill it, so the names are compared with
        // those from before the start and not with an empty list.
        const auto before = fileNamesIn (folder);
        const auto path = folder.getChildFile ("Take.wav");
        // For a take in parts, the failure must name the file that couldn't be begun,
        // Take_pt1.wav, and not the path given to start().
        const auto first = c.limitMB > 0 ? folder.getChildFile ("Take_pt1.wav") : path;

        SessionRecorder recorder;
        // The limit is smaller than the 44 bytes of the shortest usual WAV header. Creating the
        // file therefore succeeds and writing to it fails, which is how an empty file could be
        // left over.
        std::optional<FileSizeLimit> limit;
        if (! c.onFullDisk)
            limit.emplace ((rlim_t) 40);   // less than a header
        const auto started = recorder.start (path, rate, c.limitMB);
        limit.reset();

        EXPECT_FALSE (started);
        EXPECT_FALSE (recorder.recording());
        EXPECT_EQ (fileNamesIn (folder), before) << "no empty file is left";
        EXPECT_EQ (recorder.startFailure().file, first);
        EXPECT_EQ (recorder.startFailure().reason, c.reason);
    }
}

// The folder is renamed to a name that isn't valid UTF-8, so no juce::File can stand for it. The
// recorder must see that the take has moved and not been removed, keep writing there, and report
// the files as out of sight until a readable name leads to them.
TEST (SessionRecorder, ATakeWhoseFolderIsRenamedToBytesThatAreNotTextIsWrittenThereAndClosedWhole)
{
    const struct Case
    {
        const char* what;
        int limitMB;
        bool namedAgain;          // the folder is then renamed to a name that can be shown
        juce::StringArray names;
    } cases[] = {
        { "one file",                    0, false, { "Take.wav" } },
        { "parts",                       1, false, { "Take_pt1.wav", "Take_pt2.wav", "Take_pt3.wav" } },
        { "one file, named again later", 0, true,  { "Take.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = TestEnvironment::makeTempFolder ("unshown");
        const auto drive = root.getChildFile ("Drive");
        const auto rescue = root.getChildFile ("Rescue");
        ASSERT_TRUE (drive.createDirectory());
        // Held as a std::string of raw bytes, because a juce::String can't carry a lone 0xfc. The
        // hex escape ends before the r, which is no hex digit.
        const auto unshown = root.getFullPathName().toStdString() + "/J\xfcrgen's drive";   // Latin-1
        const auto shown = root.getChildFile ("Checked");

        SessionRecorder recorder;
        recorder.setRescueFolders ({ rescue });
        ASSERT_TRUE (recorder.start (drive.getChildFile ("Take.wav"), rate, c.limitMB));

        // With parts: one closed and one open when the folder goes, and a third opened in it after.
        const auto before = c.limitMB > 0 ? framesPerPart (1) * 3 / 2 : (juce::int64) rate;
        const auto after = c.limitMB > 0 ? framesPerPart (1) : (juce::int64) rate / 2;
        IndexPusher pusher;
        pusher.push (recorder, before);
        ASSERT_TRUE (waitUntil ([&] { return recorder.framesTotal() == before; }));
        // Uses std::rename because the new name has to reach the system as raw bytes.
        ASSERT_EQ (std::rename (drive.getFullPathName().toRawUTF8(), unshown.c_str()), 0);

        std::vector<SessionRecorder::Event> events;
        ASSERT_TRUE (waitForEvent (recorder, Kind::movedOutOfSight, events));
        EXPECT_EQ (events.front().before.getParentDirectory(), drive);
        // The move is told without a destination, since no path that could be shown would lead
        // there.
        EXPECT_EQ (events.front().now, juce::File());

        pusher.push (recorder, after);
        // Wait until all frames are written while the folder still has its unreadable name. With
        // parts, this makes sure the third one was opened there, before a possible second rename.
        ASSERT_TRUE (waitUntil ([&] { return recorder.framesTotal() == before + after; }));
        if (c.namedAgain)
            ASSERT_EQ (std::rename (unshown.c_str(), shown.getFullPathName().toRawUTF8()), 0);
        recorder.stop();

        for (auto& event : recorder.takeEvents())
            events.push_back (std::move (event));
        for (const auto& event : events)
            EXPECT_NE (event.kind, Kind::rescued) << "nothing was taken for removed";

        EXPECT_FALSE (recorder.writeFailed());
        EXPECT_EQ (recorder.droppedFrames(), 0);
        EXPECT_TRUE (recorder.filesLost().isEmpty());
        EXPECT_FALSE (rescue.exists()) << "nothing copied";

        if (c.namedAgain)
        {
            // The second rename comes just before the stop, so by its end the recorder must have
            // found the new name and moved the files from the out-of-sight list to the written
            // one.
            EXPECT_EQ (recorder.filesWritten(), filesIn (shown, c.names));
            EXPECT_TRUE (recorder.filesOutOfSight().isEmpty());
        }
        else
        {
            EXPECT_TRUE (recorder.filesWritten().isEmpty()) << "no name that can be shown leads to them";
            juce::StringArray names;
            // Only the file names are compared, as the folder they lie in has no path that could
            // be written down here.
            for (const auto& file : recorder.filesOutOfSight())
                names.add (file.getFileName());
            EXPECT_EQ (names, c.names);
            // Gives the folder a readable name after the stop, so that the checks below can open
            // the files in all three cases.
            ASSERT_EQ (std::rename (unshown.c_str(), shown.getFullPathName().toRawUTF8()), 0);
        }

        // Read where it went: every file with a header true to it, and every frame.
        EXPECT_EQ (fileNamesIn (shown), c.names);
        const auto files = filesIn (shown, c.names);
        // Each header is checked for itself: parts closed before the rename, across it and after
        // it must all count their own frames.
        for (const auto& file : files)
            EXPECT_GT (framesTheHeaderTrulyCounts (file), 0) << file.getFileName();
        EXPECT_EQ (expectJoinedIndexSignal (files), before + after);
    }
}
