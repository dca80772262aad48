/*
 * Drives a three-stem recorder (master, mic, line-in) through real WAV files in temporary folders
 * and reads the results back. Samples are derived from their frame index plus a per-stem offset,
 * so a file's content shows both which stem it holds and where in the take it begins. The tests
 * cover a plain take, the naming of the files, a start that fails part way, and a start and stop
 * made while another thread keeps pushing blocks.
 */
#include "engine/StemRecorder.h"

#include "RecordingFixtures.h"
#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using namespace RecordingFixtures;

TEST (StemRecorder, WritesTheThreeStemsSideBySide)
{
    const auto folder = TestEnvironment::makeTempFolder ("stems");
    StemRecorder stems;
    ASSERT_TRUE (stems.start (folder.getChildFile ("Take.wav"), 48000.0));
    EXPECT_TRUE (stems.anyRecording());
    // A second start during a take must be refused. The exact file list checked below would also
    // show any file it had left behind.
    EXPECT_FALSE (stems.start (folder.getChildFile ("Other.wav"), 48000.0));

    // Each stem gets its own signal, so a stem written to the wrong file shows.
    IndexPusher masterSignal (0), micSignal (100000), lineSignal (200000);

    for (int block = 0; block < 60; ++block)
    {
        // The guard lives for one pass of the loop, so it spans the three pushes and is gone
        // before stop() and the file reads.
        AllocationGuard guard;
        masterSignal.push (stems.master(), 512);
        micSignal.push (stems.mic(), 512);
        lineSignal.push (stems.lineIn(), 512);
    }

    stems.stop();
    EXPECT_FALSE (stems.anyRecording());
    EXPECT_EQ (stems.droppedFrames(), 0);
    EXPECT_FALSE (stems.writeFailed());

    EXPECT_EQ (fileNamesIn (folder), juce::StringArray ({ "Take_LineIn.wav", "Take_Master.wav", "Take_Mic.wav" }));

    const std::pair<const char*, int> expected[] = { { "Take_Master.wav", 0 }, { "Take_Mic.wav", 100000 }, { "Take_LineIn.wav", 200000 } };

    for (auto& [name, offset] : expected)
    {
        const auto wav = readWav (folder.getChildFile (name));
        ASSERT_TRUE (wav.valid) << name;
        EXPECT_EQ (wav.bitsPerSample, 24) << name;
        EXPECT_EQ (wav.audio.getNumSamples(), 60 * 512) << name;
        expectIndexSignal (wav.audio, 0, offset);
    }
}

TEST (StemRecorder, StemsAreNamedAfterTheFileInItsFolder)
{
    const auto folder = TestEnvironment::makeTempFolder ("names");

    struct Case { const char* given; const char* master; const char* lineIn; };
    // Only the last extension is cut off, so "Dub.Night.wav" keeps its inner dot, and a name
    // without an extension still yields a .wav file.
    const Case cases[] = {
        { "Take.wav",      "Take_Master.wav",      "Take_LineIn.wav" },
        { "Dub.Night.wav", "Dub.Night_Master.wav", "Dub.Night_LineIn.wav" },
        { "Take",          "Take_Master.wav",      "Take_LineIn.wav" },
        { "Side\\A.wav",   "Side\\A_Master.wav",   "Side\\A_LineIn.wav" }, // a backslash is just a character here
    };

    for (auto& c : cases)
    {
        const auto given = folder.getChildFile (c.given);
        EXPECT_EQ (StemRecorder::stemFile (given, "_Master"), folder.getChildFile (c.master)) << c.given;
        EXPECT_EQ (StemRecorder::stemFile (given, "_LineIn"), folder.getChildFile (c.lineIn)) << c.given;
    }
}

TEST (StemRecorder, OneStemThatCannotBeCreatedStopsThemAll)
{
    const auto folder = TestEnvironment::makeTempFolder ("stemfail");

    for (const char* blocked : { "Take_Master.wav", "Take_Mic.wav", "Take_LineIn.wav" })
    {
        const auto inTheWay = folder.getChildFile (blocked);
        // A directory that already has the stem's name keeps a file from being opened there. Each
        // pass blocks a different stem, so the failure is tried at every position.
        ASSERT_TRUE (inTheWay.createDirectory());

        StemRecorder stems;
        EXPECT_FALSE (stems.start (folder.getChildFile ("Take.wav"), 48000.0)) << blocked;
        EXPECT_FALSE (stems.anyRecording()) << blocked;
        EXPECT_FALSE (stems.master().recording() || stems.mic().recording() || stems.lineIn().recording()) << blocked;
        EXPECT_EQ (stems.startFailure().file, inTheWay) << blocked;
        EXPECT_EQ (stems.startFailure().reason, "Is a directory") << blocked;
        // The one entry left is the blocking directory itself.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << blocked << ": the stems begun before it are not left behind";

        // Without this the next pass would have two stems blocked and count two entries.
        ASSERT_TRUE (inTheWay.deleteRecursively());
    }

    StemRecorder stems;
    EXPECT_FALSE (stems.start (folder.getChildFile ("missing/Take.wav"), 48000.0));
    EXPECT_FALSE (stems.anyRecording());
}

TEST (StemRecorder, TheStemsOfATakeLineUpWhileTheAudioThreadKeepsPushing)
{
    // Files that are slow to open and recorders that take their time to stop: the audio thread
    // pushes all along, and every stem must still begin and end with the same block.
    const auto folder = TestEnvironment::makeTempFolder ("stemsync");
    StemRecorder stems;
    // Only mic and line-in get the 40 ms delay, so a master that began writing as soon as its own
    // file was open would start many blocks ahead of them.
    for (auto* recorder : { &stems.mic(), &stems.lineIn() })
        recorder->setStreamWrapperForTesting ([] (std::unique_ptr<juce::FileOutputStream> file) -> std::unique_ptr<juce::OutputStream>
        {
            juce::Thread::sleep (40);
            return file;
        });

    constexpr int offsets[] = { 0, 100000, 200000 };
    std::atomic<bool> pushing { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> blocks[3] { { 2, 256 }, { 2, 256 }, { 2, 256 } };
        // Frames count from the start of the thread, not of the take, so the first recorded frame
        // isn't known beforehand and has to be recovered from the file.
        for (juce::int64 frame = 0; pushing.load(); frame += 256)
        {
            for (int stem = 0; stem < 3; ++stem)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        blocks[stem].setSample (ch, i, indexSample (frame + i, ch, offsets[stem]));

            stems.pushAudio (blocks[0].getArrayOfReadPointers(), blocks[1].getArrayOfReadPointers(),
                             blocks[2].getArrayOfReadPointers(), 256);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // Gives the audio thread time to be pushing before start() is called.
    juce::Thread::sleep (20);
    ASSERT_TRUE (stems.start (folder.getChildFile ("Take.wav"), 48000.0));

    // Until every stem has written some of the take, however long a busy machine takes for that.
    const auto everyStemWrote = [&]
    {
        for (auto* recorder : { &stems.master(), &stems.mic(), &stems.lineIn() })
            if (recorder->framesTotal() < 8192)
                return false;
        return true;
    };
    // Gives up after 60000 waits of at least 1 ms each, so a stalled stem can't hang the test.
    for (int wait = 0; wait < 60000 && ! everyStemWrote(); ++wait)
        juce::Thread::sleep (1);

    // Stopping comes before clearing the flag, so that blocks keep arriving while the recorders
    // shut down one after another.
    stems.stop();
    pushing = false;
    audio.join();

    juce::int64 firstFrames[3] {};
    int lengths[3] {};
    const char* names[] = { "Take_Master.wav", "Take_Mic.wav", "Take_LineIn.wav" };
    for (int stem = 0; stem < 3; ++stem)
    {
        const auto wav = readWav (folder.getChildFile (names[stem]));
        ASSERT_TRUE (wav.valid) << names[stem];
        ASSERT_GT (wav.audio.getNumSamples(), 0) << names[stem];
        lengths[stem] = wav.audio.getNumSamples();
        // Undoes the index encoding: scaling by 2^23 gives the 24-bit integer, then the bias and
        // the stem's offset come off. In the mic stem, -1996640 + 2097152 - 100000 gives frame
        // 512.
        firstFrames[stem] = (juce::int64) std::lround (wav.audio.getSample (0, 0) * 8388608.0f) + 2097152 - offsets[stem];
        expectIndexSignal (wav.audio, firstFrames[stem], offsets[stem]);
    }

    // Equal lengths together with equal first frames mean that the stems also end on the same
    // block.
    EXPECT_EQ (lengths[1], lengths[0]) << "the mic stem is as long as the master";
    EXPECT_EQ (lengths[2], lengths[0]) << "the line stem is as long as the master";
    EXPECT_EQ (firstFrames[1], firstFrames[0]) << "the mic stem starts with the master's first block";
    EXPECT_EQ (firstFrames[2], firstFrames[0]) << "the line stem starts with the master's first block";
}
