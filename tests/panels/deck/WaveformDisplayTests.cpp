/*
 * Checks a waveform display at three levels: its static analysis functions against readers with
 * chosen headers, its state and painting after real files are loaded, and its mouse, timer and
 * radio behaviour. Analysis tests call the static functions directly. Display tests share a
 * fixture in which a player owns the thumbnail and transport that the display follows. A typical
 * one writes a file, loads it into the player and then the display, pumps messages until the
 * worker's result arrives, then sets positions and calls the timer callback by hand. Painting is
 * judged by comparing images pixel by pixel, so the fixed 800 x 200 size underlies the coordinates
 * used.
 */
#include "panels/deck/WaveformDisplay.h"

#include "engine/AudioFilePlayer.h"
#include "lookandfeel/LookAndFeelTestSupport.h"
#include "lookandfeel/ThemePalette.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "platform/EncodedFixtures.h"
#include "platform/audioformats/FFmpegAudioReader.h"
#include "platform/HeldStream.h"
#include "support/DubGroove.h"
#include "support/MessageThreadTest.h"
#include "support/RepaintWatch.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using Plan = WaveformDisplay::AnalysisPlan;

    /** A reader whose header says whatever the test wants; it hands out silence and remembers
        what was asked of it. */
    class ClaimingReader : public juce::AudioFormatReader
    {
    public:
        // The base class gets no stream, since no file stands behind this reader. The header
        // fields are taken as given, even a length of 2^62 or a rate that is not a number, so the
        // caller has to do the checking.
        ClaimingReader (juce::int64 claimedLength, double claimedRate, int claimedChannels)
            : juce::AudioFormatReader (nullptr, "claiming")
        {
            lengthInSamples = claimedLength;
            sampleRate = claimedRate;
            numChannels = (unsigned int) claimedChannels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        // Zero bytes mean silence whether the buffer is read as integers or as floats, so the int
        // destination is right for a reader that claims float data. The start of the latest call
        // and the largest channel count are kept, which lets a test tell how far an analysis got.
        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            mostChannelsAsked = juce::jmax (mostChannelsAsked, numDestChannels);
            lastStart = startSampleInFile;

            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                    juce::zeromem (destChannels[c] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);

            return true;
        }

        int mostChannelsAsked = 0;
        // Stays at -1 until the first read, which no real read position can equal, so a test can
        // tell "nothing was read" from "read at sample 0".
        juce::int64 lastStart = -1;
    };

    bool savePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = TestEnvironment::artifactsFolder().getChildFile (name);
        // A file output stream opens an existing file and goes on at its end, so a picture left by
        // an earlier run has to go first, or the new PNG would be appended to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** Restores the waveform tint settings that a test changes. */
    struct ScopedTint
    {
        // The two settings are globals that outlive a test. Putting them back in a destructor also
        // covers a test that leaves early through a failed ASSERT.
        ~ScopedTint()
        {
            waveformMono = mono;
            waveformMonoColour = colour;
        }

        // The default initialisers copy the globals when the object is made, so it has to exist
        // before the first change to them.
        bool mono = waveformMono;
        juce::Colour colour = waveformMonoColour;
    };

    // Returns the largest difference found anywhere, not an average, so one wrong pixel is enough
    // to show. Zero means the pictures are identical.
    int largestPixelDifference (const juce::Image& a, const juce::Image& b)
    {
        // Pictures of unequal size cannot be compared pixel by pixel, so they count as the largest
        // difference a channel can have, which fails whatever limit a caller sets.
        if (a.getBounds() != b.getBounds())
            return 255;

        int largest = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                largest = juce::jmax (largest, channelDistance (p, q), std::abs ((int) p.getAlpha() - (int) q.getAlpha()));
            }

        return largest;
    }

    /** WAV, read as the framework reads it, except that a reader holds still before the given
        sample until the format lets it go: an analysis stopped a little way into a long file. */
    class HeldWavFormat : public juce::AudioFormat
    {
    public:
        explicit HeldWavFormat (juce::int64 holdBeforeSample)
            : juce::AudioFormat ("Held WAV", ".wav"), holdAt (holdBeforeSample)
        {
        }

        // Lets a waiting reader go before the format disappears. If a test ends early on a failed
        // ASSERT, the analysis thread would otherwise wait for good, and whoever joins that thread
        // with it.
        ~HeldWavFormat() override { release(); }

        void release() { released->signal(); }

        juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
        juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
        {
            // The WAV reader does the parsing and takes the stream. A stream it rejects gives a
            // null pointer, which is passed on rather than wrapped.
            std::unique_ptr<juce::AudioFormatReader> inner (juce::WavAudioFormat().createReaderFor (stream, deleteStreamIfOpeningFails));
            return inner != nullptr ? new Reader (std::move (inner), holdAt, released) : nullptr;
        }

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

    private:
        class Reader : public juce::AudioFormatReader
        {
        public:
            // The base class gets no stream because the inner reader already owns it. The event is
            // shared with the format, so it stays valid for a reader that outlives the format.
            Reader (std::unique_ptr<juce::AudioFormatReader> wav, juce::int64 holdBeforeSample,
                    std::shared_ptr<juce::WaitableEvent> gate)
                : juce::AudioFormatReader (nullptr, "Held WAV"), inner (std::move (wav)), holdAt (holdBeforeSample),
                  released (std::move (gate))
            {
                // The header is copied from the inner reader, because callers take these public
                // fields from the reader they hold and would otherwise see an empty file.
                sampleRate = inner->sampleRate;
                numChannels = inner->numChannels;
                lengthInSamples = inner->lengthInSamples;
                bitsPerSample = inner->bitsPerSample;
                usesFloatingPointData = inner->usesFloatingPointData;
            }

            bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples) override
            {
                // The end of the read decides, not its start. With the hold at 307200, the block
                // from 306176 ends exactly there and passes, while the next one waits. The wait
                // has no time limit, so release() has to come at some point.
                if (startSampleInFile + numSamples > holdAt)
                    released->wait (-1);

                // The inner read() writes from the start of each pointer it is given, so the
                // offset is added to the pointers here. Null channels stay null, which marks them
                // as not wanted, and the final false keeps leftover channels from being filled
                // with copies.
                std::vector<int*> dest;
                for (int c = 0; c < numDestChannels; ++c)
                    dest.push_back (destChannels[c] != nullptr ? destChannels[c] + startOffsetInDestBuffer : nullptr);

                return inner->read (dest.data(), numDestChannels, startSampleInFile, numSamples, false);
            }

        private:
            std::unique_ptr<juce::AudioFormatReader> inner;
            const juce::int64 holdAt;
            const std::shared_ptr<juce::WaitableEvent> released;
        };

        const juce::int64 holdAt;
        // Made with manual reset, so one signal stays set: after release() neither the waiting
        // read nor a later one stops again.
        const std::shared_ptr<juce::WaitableEvent> released = std::make_shared<juce::WaitableEvent> (true);
    };

    const auto leftDown = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    juce::MouseWheelDetails wheel (float deltaX, float deltaY)
    {
        // Value initialisation zeroes the fields that are not set here, so the events differ in
        // nothing but their two deltas.
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        return details;
    }
}

//==================================================================================================
TEST (WaveformAnalysis, PlanFollowsTheHeaderWithinItsCaps)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // Blocks are the length divided by 1024, rounded up: 2049 samples give 3, and 3'000'000'000
    // give 2'929'687.5, so 2'929'688. The cap of 4'194'304 blocks equals 2^32 samples. The rate
    // 2.5e-321 is positive, but divided by 1024 it falls below half the smallest double and
    // becomes 0, so it is refused like a rate of 0.
    const struct { juce::int64 length; double rate; int channels; bool valid; juce::int64 blocks; int read; } cases[] {
        { 1000, 44100.0, 2, true, 1, 2 },
        { 1024, 44100.0, 1, true, 1, 1 },
        { 2049, 48000.0, 1, true, 3, 1 },
        { 3'000'000'000LL, 48000.0, 2, true, 2'929'688, 2 },          // past 2^31 samples: 17 hours
        { juce::int64 (1) << 62, 48000.0, 2, true, 4'194'304, 2 },    // an absurd header is capped
        { 1000, 44100.0, 64, true, 1, 2 },                            // only the first two channels
        { 1000, 44100.0, 1024, true, 1, 2 },
        { 1000, 44100.0, 16389, false, 0, 0 },                        // no reader gets through such frames
        { 0, 44100.0, 2, false, 0, 0 },
        { -5, 44100.0, 2, false, 0, 0 },
        { 1000, 0.0, 2, false, 0, 0 },
        { 1000, -48000.0, 2, false, 0, 0 },
        { 1000, 2.5e-321, 2, false, 0, 0 },                          // a rate that rounds away
        { 1000, 1.0, 1, true, 1, 1 },
        { 1000, nan, 2, false, 0, 0 },
        { 1000, inf, 2, false, 0, 0 },
        { 1000, 44100.0, 0, false, 0, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " samples, " + juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        const auto plan = WaveformDisplay::planAnalysis (c.length, c.rate, c.channels);
        EXPECT_EQ (plan.valid, c.valid);
        EXPECT_EQ (plan.blocks, c.blocks);
        EXPECT_EQ (plan.channels, c.read);

        // The block rate is compared for valid plans alone; for a refused header the table makes
        // no promise about it.
        if (c.valid)
            EXPECT_DOUBLE_EQ (plan.blockRate, c.rate / 1024.0);
    }

    // Dividing by 1024 is exact in binary, so 44100 / 1024 can be written out in full as a
    // literal.
    EXPECT_DOUBLE_EQ (WaveformDisplay::planAnalysis (1000, 44100.0, 2).blockRate, 43.06640625);
}

TEST (WaveformAnalysis, ReadsAtMostTwoChannelsAndStopsWhenAsked)
{
    ClaimingReader manyChannels (5000, 48000.0, 64);
    std::vector<WaveformDisplay::BandBlock> blocks;
    double rate = 0.0;

    // 5000 samples make five blocks, the last one partial and starting at 4 * 1024 = 4096. The
    // rate handed back is blocks per second, 48000 / 1024 = 46.875. A null stop callback means
    // that the analysis runs to its end.
    ASSERT_TRUE (WaveformDisplay::analyseReader (manyChannels, blocks, rate, nullptr));
    EXPECT_EQ (blocks.size(), 5u);
    EXPECT_LE (manyChannels.mostChannelsAsked, 2);
    EXPECT_EQ (manyChannels.lastStart, 4096);
    EXPECT_DOUBLE_EQ (rate, 46.875);

    // A header claiming far more than any file holds is capped, and a newer load stops it early.
    ClaimingReader endless (juce::int64 (1) << 62, 48000.0, 2);
    int blocksRead = 0;
    // The counter counts calls of the stop callback. Ten calls return false and let blocks 0 to 9
    // be read; the eleventh returns true before another read, so the last start is 9 * 1024.
    // Asking after the read instead would move that start.
    EXPECT_FALSE (WaveformDisplay::analyseReader (endless, blocks, rate, [&] { return ++blocksRead > 10; }));
    EXPECT_EQ (endless.lastStart, 9 * 1024);

    ClaimingReader noRate (5000, std::numeric_limits<double>::quiet_NaN(), 2);
    EXPECT_FALSE (WaveformDisplay::analyseReader (noRate, blocks, rate, nullptr));
    EXPECT_EQ (noRate.lastStart, -1) << "nothing is read from a file without a usable rate";
}

TEST (WaveformAnalysis, BandColoursAndMonoTint)
{
    // Has to come before the line below, which already changes one of the globals it saves.
    ScopedTint restore;
    waveformMono = false;

    // The two mixed rows are the pure colours added together and scaled until the strongest
    // channel is full. Red sums to 255 + 38 + 26 = 319, green to 357 and blue to 268; 319 / 357 of
    // 255 is 228 (e4) and 268 / 357 of it is 191 (bf). Because of that scaling, shares of 0.33
    // that add up to 0.99 give the same colour as exact thirds.
    const struct { float l, m, h; juce::uint32 argb; } cases[] {
        { 1.0f, 0.0f, 0.0f, 0xffff0d00 },
        { 0.0f, 1.0f, 0.0f, 0xff26ff0d },
        { 0.0f, 0.0f, 1.0f, 0xff1a59ff },
        { 1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, 0xffe4ffbf },
        { 0.33f, 0.33f, 0.33f, 0xffe4ffbf },
    };

    for (auto& c : cases)
        EXPECT_EQ (WaveformDisplay::bandColour (c.l, c.m, c.h, 1.0f).getARGB(), c.argb) << c.l << " " << c.m << " " << c.h;

    // 0.18 * 255 = 45.9, which rounds to 46.
    EXPECT_EQ (WaveformDisplay::bandColour (1.0f, 0.0f, 0.0f, 0.18f).getAlpha(), 46);

    const auto bass = WaveformDisplay::bandColour (1.0f, 0.0f, 0.0f, 0.4f);
    EXPECT_EQ (WaveformDisplay::applyMonoTint (bass), bass) << "no tint while the mono setting is off";

    waveformMono = true;
    waveformMonoColour = juce::Colour (0xffe08040);

    // The pure bands have widely different hues, yet each must end up with the hue and saturation
    // of the chosen tint. The small tolerances are there because the channels are rounded to 8
    // bits, which shifts both values a little.
    for (auto* shares : { &cases[0], &cases[1], &cases[2] })
    {
        const auto tinted = WaveformDisplay::applyMonoTint (WaveformDisplay::bandColour (shares->l, shares->m, shares->h, 0.4f));
        EXPECT_NEAR (tinted.getHue(), waveformMonoColour.getHue(), 0.01f);
        EXPECT_NEAR (tinted.getSaturation(), waveformMonoColour.getSaturation(), 0.02f);
        // The expected alpha goes through the same float conversion as the colour, so both sides
        // round 0.4 alike.
        EXPECT_EQ (tinted.getAlpha(), juce::Colour::fromFloatRGBA (0, 0, 0, 0.4f).getAlpha()) << "the column keeps its transparency";
    }
}

TEST (WaveformAnalysis, ContentDecidesTheBands)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto folder = TestEnvironment::makeTempFolder ("bands");

    // Writes the audio to a file and reads it back through the registered formats, so the bands
    // come by way of a real reader. Each call takes a file name not yet used, and the null check
    // comes first in the condition because the analysis takes the reader by reference.
    const auto analyse = [&] (const juce::AudioBuffer<float>& audio, double rate = 44100.0) {
        const auto file = folder.getNonexistentChildFile ("signal", ".wav");
        EXPECT_TRUE (TestWav::write (file, audio, rate));
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        std::vector<WaveformDisplay::BandBlock> blocks;
        double blockRate = 0.0;
        EXPECT_TRUE (reader != nullptr && WaveformDisplay::analyseReader (*reader, blocks, blockRate, nullptr));
        return blocks;
    };

    const auto sine = [] (double hz, int channels, int samples) {
        return TestWav::render ({ TestWav::Shape::sine, hz, 0.5f }, channels, samples, 44100.0);
    };

    // One second gives 44100 / 1024 = 43.07, so 44 blocks. Block 20 starts about 0.46 s in, well
    // away from both ends of the tone, and the three shares of a block add up to one.
    const auto bass = analyse (sine (60.0, 2, 44100));
    ASSERT_EQ (bass.size(), 44u);
    EXPECT_GT (bass[20].lowShare, 0.8f);
    EXPECT_NEAR (bass[20].lowShare + bass[20].midShare + bass[20].highShare, 1.0f, 1.0e-5f);

    const auto treble = analyse (sine (10000.0, 1, 44100));
    EXPECT_GT (treble[20].highShare, treble[20].midShare);
    EXPECT_GT (treble[20].highShare, 0.6f);

    const auto shortFile = analyse (sine (60.0, 1, 1000));
    ASSERT_EQ (shortFile.size(), 1u) << "a file shorter than a block still has one";
    EXPECT_GT (shortFile[0].lowShare, 0.5f);

    // 3000 samples make three blocks. A silent block has no energy to divide up, so it carries the
    // fixed share 0.33, which is why an exact comparison holds here.
    const auto silence = analyse (TestWav::render ({ TestWav::Shape::silence }, 2, 3000, 44100.0));
    ASSERT_EQ (silence.size(), 3u);
    for (auto& block : silence)
        EXPECT_EQ (block.lowShare, 0.33f);

    // Left and right are averaged: a stereo file in antiphase analyses as silence.
    auto antiphase = sine (60.0, 2, 4096);
    // With the right channel inverted the mean of the two is zero for each sample. If the channels
    // were analysed one by one and their energies added, the result would be bass instead of 0.33.
    antiphase.applyGain (1, 0, 4096, -1.0f);
    EXPECT_EQ (analyse (antiphase)[2].lowShare, 0.33f);

    // Damaged float files: NaN, infinity and values whose squares overflow give silent blocks,
    // never shares that are not numbers.
    auto damaged = sine (60.0, 2, 4096);
    // The damage is placed by block: sample 100 lies in block 0, sample 1500 in block 1, and 2048
    // to 3071 fill block 2. The square of 1.0e30 is 1.0e60, far beyond the largest float of about
    // 3.4e38.
    damaged.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    damaged.setSample (1, 1500, std::numeric_limits<float>::infinity());
    for (int i = 2048; i < 3072; ++i)
        damaged.setSample (0, i, 1.0e30f);

    const auto repaired = analyse (damaged);
    ASSERT_EQ (repaired.size(), 4u);
    for (auto& block : repaired)
        EXPECT_TRUE (std::isfinite (block.lowShare) && std::isfinite (block.midShare) && std::isfinite (block.highShare));
    // Replacing the single bad sample leaves 1023 good ones to decide the block, so its bass share
    // stays high. In block 2 the whole block is out of range, and it falls back to the silent
    // share.
    EXPECT_GT (repaired[0].lowShare, 0.8f) << "one bad sample does not spoil its block";
    EXPECT_EQ (repaired[2].lowShare, 0.33f);

    // Of three channels only the first two count: a loud treble third channel changes nothing.
    juce::AudioBuffer<float> three (3, 8192);
    three.clear();
    three.copyFrom (0, 0, sine (60.0, 1, 8192), 0, 0, 8192);
    three.copyFrom (1, 0, sine (60.0, 1, 8192), 0, 0, 8192);
    three.copyFrom (2, 0, sine (10000.0, 1, 8192), 0, 0, 8192);
    EXPECT_GT (analyse (three)[5].lowShare, 0.8f);
}

TEST (WaveformAnalysis, EndsWhereAnMp3CountedMeanwhileEnds)
{
    // Cut short, with a tag that still claims the whole: the analysis starts on the tag's word,
    // and the count, let in after its first block, ends it where the audio does.
    const auto folder = TestEnvironment::makeTempFolder ("mp3bands");
    auto audio = TestWav::render ({ TestWav::Shape::sine, 220.0, 0.3f }, 2, 30 * 44100, 44100.0);
    // A fixed seed makes the noise, and with it the encoded file, the same on each run.
    juce::Random random (5);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.addSample (channel, i, 0.1f * (random.nextFloat() - 0.5f));

    const auto whole = EncodedFixtures::write (folder, "whole", ".mp3", audio, 44100.0, EncodedFixtures::mp3Vbr);
    ASSERT_TRUE (whole.existsAsFile());
    const auto cut = EncodedFixtures::truncated (whole, whole.getSize() / 2, folder.getChildFile ("cut.mp3"));
    const auto trueLength = EncodedFixtures::decodedByFfmpeg (cut).getNumSamples();
    // Guards the test's own setup: well over a hundred blocks have to follow the first one, so
    // that the count really arrives in the middle of the analysis.
    ASSERT_GT (trueLength, 5 * 44100);

    HeldStream::Gate gate;
    // The reader gets a second stream on the same file, held by the gate. Until the gate opens,
    // the length it reports is the one the tag claims.
    auto reader = FFmpegAudioReader::open (new juce::FileInputStream (cut), FFmpegAudioReader::Container::mpegAudio,
                                           true, 0, std::make_unique<HeldStream> (cut, gate));
    ASSERT_NE (reader, nullptr);
    // If the tag did not claim more than the file holds, the check at the end would pass without
    // the count having done anything.
    ASSERT_GT (reader->lengthInSamples, trueLength);

    std::vector<WaveformDisplay::BandBlock> blocks;
    double blockRate = 0.0;
    bool letIn = false;

    // The last argument is called with the blocks as they grow. The exchange makes the body run on
    // the first call alone, and waiting inside it holds up the analysis until the true length is
    // known, so no race decides how many blocks are read.
    ASSERT_TRUE (WaveformDisplay::analyseReader (*reader, blocks, blockRate, nullptr, [&] (const auto&, double) {
        if (! std::exchange (letIn, true))
        {
            gate.open();
            reader->waitForFinalLength (60000);
        }
    }));

    // Trusting the tag would give about 30 * 44100 / 1024, so 1292 blocks, instead of the number
    // that the decoded length calls for.
    EXPECT_EQ (blocks.size(), (size_t) std::ceil (trueLength / 1024.0));
}

//==================================================================================================
class WaveformDisplayTest : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        // The display works on the player's thumbnail and transport without owning them, so the
        // player has to be there first and go last.
        display = std::make_unique<WaveformDisplay> (player->thumbnail, &player->transport);
        display->setSize (800, 200);
    }

    juce::File writeSine (const juce::String& name, double hz, double seconds, double rate = 44100.0)
    {
        return TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, hz, 0.5f }, 2, seconds, rate, 16);
    }

    juce::File writeGroove (const juce::String& name, double seconds)
    {
        const auto file = folder.getChildFile (name);
        // EXPECT, not ASSERT, because a fatal assertion needs a function that returns void and
        // this one returns the file.
        EXPECT_TRUE (TestWav::write (file, makeDubGroove (seconds, 44100.0), 44100.0, 16));
        return file;
    }

    void loadIntoDeck (const juce::File& file)
    {
        // The player goes first, since it fills the thumbnail and transport the display draws
        // from. A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE (player->loadFile (file.getFullPathName()));
        display->loadFile (file.getFullPathName(), &player->formatManager);
    }

    void loadAndAnalyse (const juce::File& file)
    {
        loadIntoDeck (file);
        // Band analysis and thumbnail finish independently, so both are awaited. A test that
        // paints after one of them alone could catch a half-drawn waveform.
        ASSERT_TRUE (pumpUntil ([this] { return display->analysisComplete && player->thumbnail.isFullyLoaded(); }, 20000));
    }

    juce::Image paintDisplay() { return renderComponent (*display); }

    /** Paints into `screen` only the given areas of the display, as the screen gets a repaint of them. */
    void paintOnly (juce::Image& screen, const juce::RectangleList<int>& areas)
    {
        // The areas are emptied first, since painting blends onto what is there: old pixels would
        // show through wherever the display draws with transparency.
        for (const auto& area : areas)
            screen.clear (area);

        juce::Graphics g (screen);
        // Clipping to the exact list, not to its bounding box, keeps the pixels between the areas
        // as they were, so an area that a tick forgot shows up as a stale patch.
        g.reduceClipRegion (areas);
        if (! g.isClipEmpty())
            display->paintEntireComponent (g, true);
    }

    juce::File folder = TestEnvironment::makeTempFolder ("waveform");
    std::unique_ptr<AudioFilePlayer> player = std::make_unique<AudioFilePlayer>();
    // Declared after the player, so it is destroyed before it, while the thumbnail and transport
    // it refers to still exist.
    std::unique_ptr<WaveformDisplay> display;
    ScopedPaletteRestore paletteRestore;
    ScopedTint tintRestore;
};

TEST_F (WaveformDisplayTest, TheLatestLoadOwnsTheBands)
{
    const auto a = writeSine ("a-bass.wav", 60.0, 30.0);
    const auto b = writeSine ("b-treble.wav", 10000.0, 2.0);

    // The long file's analysis is still likely to be running when the second load comes, which is
    // the overlap wanted here.
    loadIntoDeck (a);
    loadIntoDeck (b);
    ASSERT_TRUE (pumpUntil ([this] { return display->analysisReady; }, 20000));
    pumpFor (300);  // anything A might still post has had its chance

    // Two seconds give 88200 / 1024 = 86.1, so 87 blocks, where the first file would give 1292.
    // Block 40 also has to be treble, so both the count and the content tell the files apart.
    ASSERT_EQ (display->bandBlocks.size(), (size_t) std::ceil (2.0 * 44100.0 / 1024.0));
    EXPECT_GT (display->bandBlocks[40].highShare, 0.6f);
    EXPECT_DOUBLE_EQ (display->blockRate, 44100.0 / 1024.0);

    display->loadFile (a.getFullPathName(), &player->formatManager);
    EXPECT_FALSE (display->analysisReady) << "a new load drops the old bands at once";
    EXPECT_TRUE (display->bandBlocks.empty());
}

TEST_F (WaveformDisplayTest, TheOverviewShowsTheStartWhileTheRestIsStillAnalysed)
{
    // A minute of bass, its analysis held a few seconds in.
    const auto file = writeSine ("bass.wav", 60.0, 60.0);
    constexpr int heldBlock = 300;
    juce::AudioFormatManager heldFormats;
    // The hold lies at 300 * 1024 = 307200 samples, about 6.97 s into the minute. The format
    // manager takes ownership on registering, so this plain pointer is good for as long as the
    // manager lives.
    auto* held = new HeldWavFormat ((juce::int64) heldBlock * WaveformDisplay::blockSize);
    heldFormats.registerFormat (held, true);

    ASSERT_TRUE (player->loadFile (file.getFullPathName()));
    display->loadFile (file.getFullPathName(), &heldFormats);
    ASSERT_TRUE (pumpUntil ([this] { return display->analysisReady && player->thumbnail.isFullyLoaded(); }, 20000));

    EXPECT_FALSE (display->analysisComplete);
    // The display posts its first blocks before the analysis is done, and the held reader cannot
    // supply more than 300. The exact number in between depends on when the posts happen.
    EXPECT_GE (display->bandBlocks.size(), (size_t) WaveformDisplay::firstAnalysisPostBlocks);
    EXPECT_LE (display->bandBlocks.size(), (size_t) heldBlock);

    // The overview strip's pixel at a time, inside its bars.
    const auto overviewAt = [] (const juce::Image& image, double seconds) {
        // The strip maps the whole minute onto 792 pixels from x 4. So 3 s lands on x 43, inside
        // the analysed part, and 40 s on x 532, far past the hold. The y works out at 181.
        return image.getPixelAt (4 + (int) (seconds / 60.0 * 792.0), 200 - 30 + 14 - 3);
    };

    const auto early = paintDisplay();
    EXPECT_TRUE (savePng (early, "waveform-overview-while-analysing.png"));
    const auto analysed = overviewAt (early, 3.0), pending = overviewAt (early, 40.0);
    EXPECT_GT (analysed.getRed(), 2 * analysed.getGreen()) << "the analysed start is bass red";
    EXPECT_NEAR (pending.getRed(), pending.getGreen(), 20) << "the rest is drawn plain, as before any analysis";
    EXPECT_NEAR (pending.getGreen(), pending.getBlue(), 20);
    // Nearly equal channels would also fit a dark background, so a minimum brightness shows that a
    // bar was drawn there.
    EXPECT_GT (pending.getGreen(), 40);

    held->release();
    ASSERT_TRUE (pumpUntil ([this] { return display->analysisComplete; }, 20000));
    EXPECT_EQ (display->bandBlocks.size(), (size_t) std::ceil (60.0 * 44100.0 / 1024.0));

    const auto done = overviewAt (paintDisplay(), 40.0);
    EXPECT_GT (done.getRed(), 2 * done.getGreen());
}

TEST_F (WaveformDisplayTest, NoAnalysisOutlivesItsDisplayOrThePlayer)
{
    const auto longFile = writeSine ("long.wav", 60.0, 120.0);
    loadIntoDeck (longFile);

    // The display goes first, with two minutes of audio probably still being analysed. Its
    // destructor has to end that work, because the next line destroys the format manager the load
    // was given. Beyond this order, the test relies on the process not crashing.
    display.reset();
    player.reset();
    pumpFor (200);
    SUCCEED() << "the worker was joined before the player's format manager went";
}

TEST_F (WaveformDisplayTest, AnUnreadableFileLeavesThePlainView)
{
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    display->loadFile (text.getFullPathName(), &player->formatManager);
    // A fixed wait, because the expected outcome is that nothing changes and there is no condition
    // to wait for.
    pumpFor (300);
    EXPECT_FALSE (display->analysisReady);
}

TEST_F (WaveformDisplayTest, BlockOfATime)
{
    // The state is set by hand, so no file is needed. At 46.875 blocks a second, 300 s falls on
    // 14062.5 and is rounded down. Times before the start and NaN give block 0, and times past the
    // end, infinity included, give the last of the 20000 blocks.
    display->blockRate = 48000.0 / 1024.0;
    display->bandBlocks.resize (20000);

    const struct { double t; size_t block; } cases[] {
        { 300.0, 14062 }, { 0.0, 0 }, { -3.0, 0 }, { 1.0e9, 19999 },
        { std::numeric_limits<double>::quiet_NaN(), 0 }, { std::numeric_limits<double>::infinity(), 19999 },
    };

    for (auto& c : cases)
        EXPECT_EQ (display->blockIndexOfTime (c.t), c.block) << c.t;
}

TEST_F (WaveformDisplayTest, WheelZoomsWithinItsLimits)
{
    for (int i = 0; i < 3; ++i)
        display->mouseWheelMove (mouseEventOn (*display, { 100.0f, 50.0f }, {}), wheel (0.0f, 1.0f));

    // Each step in multiplies the window by 0.8: 7 * 0.8 * 0.8 * 0.8 = 3.584 seconds. An image
    // start of -1 marks the kept waveform image as out of date, so the next paint builds it for
    // the new zoom.
    EXPECT_NEAR (display->zoomSeconds, 3.584, 1.0e-9);
    EXPECT_EQ (display->imageStart, -1.0);

    for (int i = 0; i < 10; ++i)
        display->mouseWheelMove (mouseEventOn (*display, { 100.0f, 50.0f }, {}), wheel (0.0f, 1.0f));
    // Two more steps give about 2.29, the third would give 1.84, and the limit of 2 seconds holds
    // from there on.
    EXPECT_EQ (display->zoomSeconds, 2.0);

    display->zoomSeconds = 50.0;
    display->mouseWheelMove (mouseEventOn (*display, { 100.0f, 50.0f }, {}), wheel (0.0f, -1.0f));
    // A step out multiplies by 1.25, which would give 62.5, so the upper limit of 60 applies.
    EXPECT_EQ (display->zoomSeconds, 60.0);

    display->zoomSeconds = 7.0;
    display->mouseWheelMove (mouseEventOn (*display, { 100.0f, 50.0f }, {}), wheel (1.0f, 0.0f));
    EXPECT_EQ (display->zoomSeconds, 8.75) << "a sideways wheel zooms out";
}

TEST_F (WaveformDisplayTest, TimeForPointInEachView)
{
    EXPECT_EQ (display->timeForPoint (400.0f, 50.0f), 0.0) << "no file";

    loadIntoDeck (writeSine ("sixty.wav", 220.0, 60.0));
    ASSERT_NEAR (player->thumbnail.getTotalLength(), 60.0, 1.0e-6);

    // Plain view, while the analysis runs: the whole file across the width.
    display->analysisReady = false;
    EXPECT_NEAR (display->timeForPoint (200.0f, 50.0f), 15.0, 1.0e-9);
    EXPECT_NEAR (display->timeForPoint (200.0f, 190.0f), 15.0, 1.0e-9) << "no overview strip in the plain view";
    EXPECT_EQ (display->timeForPoint (900.0f, 50.0f), 60.0);

    // Pumping lets the analysis post its blocks, which sets the flag cleared above and switches
    // the display to the zoomed view.
    ASSERT_TRUE (pumpUntil ([this] { return display->analysisReady; }, 20000));

    // Zoomed view: a seven-second window around the position.
    player->setPosition (30.0);
    // The window is seven seconds wide with the position in its middle, so x 400 is 30 s and x 0
    // is 30 - 3.5 = 26.5 s.
    EXPECT_NEAR (display->timeForPoint (400.0f, 50.0f), 30.0, 1.0e-3);
    EXPECT_NEAR (display->timeForPoint (0.0f, 50.0f), 26.5, 1.0e-3);

    player->setPosition (1.0);
    EXPECT_NEAR (display->timeForPoint (800.0f / 7.0f, 50.0f), 1.0, 1.0e-3) << "near the start the window is 0..7 s";

    // The window cannot run past the file, so it stops at 53 to 60 s and its right edge is the end
    // of the file rather than 62.5 s.
    player->setPosition (59.0);
    EXPECT_NEAR (display->timeForPoint (800.0f, 50.0f), 60.0, 1.0e-3);

    // The overview strip: the whole file between x 4 and w - 4.
    EXPECT_NEAR (display->timeForPoint (4.0f + 792.0f / 4.0f, 180.0f), 15.0, 1.0e-9);
    // Points in the 4-pixel margins count as the nearest end of the strip, so the file's first and
    // last moments are easy to hit.
    EXPECT_EQ (display->timeForPoint (0.0f, 200.0f), 0.0);
    EXPECT_EQ (display->timeForPoint (799.0f, 168.0f), 60.0);
}

TEST_F (WaveformDisplayTest, ClicksSeekAndDragsOnlySeekInTheOverview)
{
    loadAndAnalyse (writeSine ("seek.wav", 220.0, 60.0));
    player->setPosition (30.0);

    std::vector<double> seeks;
    // The callback only records the time and the player stays at 30 s, so the window does not move
    // between gestures and the expected times stay simple.
    display->onSeek = [&] (double t) { seeks.push_back (t); };

    const auto gesture = [&] (juce::Point<float> from, juce::Point<float> to) {
        display->mouseDown (mouseEventOn (*display, from, leftDown));
        display->mouseDrag (mouseEventOn (*display, to, leftDown));
        // The release carries no modifiers, since the button is already up by then.
        display->mouseUp (mouseEventOn (*display, to, {}));
    };

    gesture ({ 400.0f, 50.0f }, { 404.0f, 50.0f });
    ASSERT_EQ (seeks.size(), 1u) << "a click with a 4-pixel wobble seeks";
    // The seek goes to the release point, not the press: 4 of 800 pixels in a seven-second window
    // add 0.035 s.
    EXPECT_NEAR (seeks.back(), 30.0 + 4.0 / 800.0 * 7.0, 1.0e-3);

    gesture ({ 400.0f, 50.0f }, { 405.0f, 50.0f });
    EXPECT_EQ (seeks.size(), 1u) << "a 5-pixel drag in the zoomed area does not";

    // Press and drag together add one seek, so the press alone sends none. The drag to x 202 is
    // 198 / 792, a quarter of the strip, which is 15 s.
    display->mouseDown (mouseEventOn (*display, { 100.0f, 180.0f }, leftDown));
    display->mouseDrag (mouseEventOn (*display, { 202.0f, 180.0f }, leftDown));
    EXPECT_EQ (seeks.size(), 2u) << "dragging in the overview seeks as it goes";
    EXPECT_NEAR (seeks.back(), (202.0 - 4.0) / 792.0 * 60.0, 1.0e-9);
}

TEST_F (WaveformDisplayTest, FlickHoldsTheSpinBackAndNeverSeeks)
{
    loadAndAnalyse (writeSine ("flick.wav", 220.0, 60.0));
    player->setPosition (30.0);

    // The table fits 8 ms per pixel, held between 400 and 2000: 100 pixels give 800, 13 would give
    // 104 and are raised to 400, and 300 would give 2400 and are cut to 2000.
    const struct { float dx; int ms; } holds[] { { -13.0f, 400 }, { -50.0f, 400 }, { -100.0f, 800 }, { -300.0f, 2000 }, { -1000.0f, 2000 } };
    for (auto& h : holds)
        EXPECT_EQ (WaveformDisplay::backspinHoldMs (h.dx), h.ms) << h.dx;

    int starts = 0, ends = 0, seeks = 0;
    display->onBackspinStart = [&] { ++starts; };
    display->onBackspinEnd = [&] { ++ends; };
    display->onSeek = [&] (double) { ++seeks; };

    // Two drag events in one gesture, so that a start sent for each movement would be counted
    // twice.
    const auto flick = [&] (float dx) {
        display->mouseDown (mouseEventOn (*display, { 500.0f, 50.0f }, leftDown));
        display->mouseDrag (mouseEventOn (*display, { 500.0f + dx, 50.0f }, leftDown));
        display->mouseDrag (mouseEventOn (*display, { 500.0f + 2 * dx, 50.0f }, leftDown));
        display->mouseUp (mouseEventOn (*display, { 500.0f + 2 * dx, 50.0f }, {}));
    };

    flick (-13.0f);
    EXPECT_EQ (starts, 1) << "one start per gesture";
    EXPECT_EQ (seeks, 0) << "the release after a flick does not seek";
    EXPECT_TRUE (pumpUntil ([&] { return ends == 1; }));

    // A long flick, then a short one: the long one's late release must not end the short one's
    // spin-back, nor anything after it.
    flick (-300.0f);
    flick (-13.0f);
    EXPECT_TRUE (pumpUntil ([&] { return ends == 2; }));
    // Outlasts the longest hold of 2000 ms, so a release left over from the long flick would have
    // raised the count to 3 by now.
    pumpFor (2200);
    EXPECT_EQ (ends, 2);

    // A REWIND hold taking over cancels the pending release.
    flick (-13.0f);
    display->cancelPendingBackspinRelease();
    // Longer than the 400 ms hold of the short flick, whose release would have come within this
    // time had it not been cancelled.
    pumpFor (700);
    EXPECT_EQ (ends, 2);
    EXPECT_EQ (starts, 4);

    // A flick in the overview strip is a seek drag, not a spin-back.
    display->mouseDown (mouseEventOn (*display, { 500.0f, 185.0f }, leftDown));
    display->mouseDrag (mouseEventOn (*display, { 450.0f, 185.0f }, leftDown));
    EXPECT_EQ (starts, 4);
    EXPECT_EQ (seeks, 1);
}

TEST_F (WaveformDisplayTest, ADestroyedDisplayDropsItsPendingRelease)
{
    loadAndAnalyse (writeSine ("gone.wav", 220.0, 20.0));
    int ends = 0;
    display->onBackspinEnd = [&] { ++ends; };

    // The button is never released: the display disappears in the middle of a gesture, with its
    // spin-back started. The wait afterwards outlasts the 400 ms a 20-pixel flick is held.
    display->mouseDown (mouseEventOn (*display, { 500.0f, 50.0f }, leftDown));
    display->mouseDrag (mouseEventOn (*display, { 480.0f, 50.0f }, leftDown));
    display.reset();
    pumpFor (600);
    EXPECT_EQ (ends, 0);
}

TEST_F (WaveformDisplayTest, EndWarningCountsDownAndBlinksWhilePlaying)
{
    // The seconds are rounded up, so 11.3 shows as 12 while whole numbers stay as they are. The
    // label thus never reads zero while some audio is left.
    const struct { double remaining; const char* text; } labels[] { { 11.3, "-12s" }, { 25.0, "-25s" }, { 0.2, "-1s" }, { 12.0, "-12s" } };
    for (auto& l : labels)
        EXPECT_EQ (WaveformDisplay::countdownText (l.remaining), l.text);

    // Treble draws blue, so red in the picture can only be the warning.
    applyTheme (0);
    loadAndAnalyse (writeSine ("end.wav", 10000.0, 60.0));
    bool playing = true;
    display->isDeckPlaying = [&] { return playing; };
    player->setPosition (60.0 - 11.3);

    // Ticks are called by hand, so the blink phase depends on their number and not on how fast the
    // machine is.
    for (int tick = 0; tick < 5; ++tick)
        display->timerCallback();
    EXPECT_TRUE (display->endBlink) << "the frame's first red phase after five ticks";

    // Needs strong red and weak green, so that white, grey or the blue of the treble do not pass
    // for the warning.
    const auto redAt = [] (const juce::Image& image, int x, int y) {
        const auto c = image.getPixelAt (x, y);
        return c.getRed() > 120 && c.getGreen() < 90;
    };

    auto image = paintDisplay();
    EXPECT_TRUE (redAt (image, 1, 100)) << "red frame";

    // Searches the area where the label belongs, because which single pixels the digits cover
    // depends on the font.
    bool labelDrawn = false;
    for (int y = 90; y < 110; ++y)
        for (int x = 760; x < 796; ++x)
            labelDrawn = labelDrawn || redAt (image, x, y);
    EXPECT_TRUE (labelDrawn) << "count-down label at the right edge";

    playing = false;
    display->timerCallback();
    EXPECT_FALSE (display->endBlink) << "pausing ends the warning at the next tick";
    image = paintDisplay();
    EXPECT_FALSE (redAt (image, 1, 100));

    playing = true;
    player->setPosition (30.0);
    display->timerCallback();
    EXPECT_FALSE (display->endBlink) << "no warning far from the end";
}

TEST_F (WaveformDisplayTest, AStoppedDisplayStopsItsTimerUntilItsDeckPlaysOrMoves)
{
    loadAndAnalyse (writeSine ("rest.wav", 220.0, 60.0));
    bool playing = false;
    display->isDeckPlaying = [&] { return playing; };

    // Two ticks let the display settle at the current position and then find that nothing has
    // changed since, after which it stops its own timer.
    display->timerCallback();
    display->timerCallback();
    EXPECT_FALSE (display->isTimerRunning()) << "stopped where it was painted";
    // This call is what wakes a resting display: it starts the timer again when the deck plays or
    // its position differs from the painted one, and otherwise leaves it off.
    display->followTransport();
    EXPECT_FALSE (display->isTimerRunning()) << "nothing moved";

    playing = true;
    display->followTransport();
    EXPECT_TRUE (display->isTimerRunning()) << "the deck plays";

    playing = false;
    display->timerCallback();
    display->timerCallback();
    ASSERT_FALSE (display->isTimerRunning());
    player->setPosition (20.0);
    display->followTransport();
    EXPECT_TRUE (display->isTimerRunning()) << "a jump while stopped is painted";

    display->timerCallback();
    display->timerCallback();
    ASSERT_FALSE (display->isTimerRunning());
    // The ticker moves without the deck, so the timer has to go on even though playback is stopped
    // and the position stands still.
    display->setRadioInfo (true, "Station", {}, "ticker", "Station");
    EXPECT_TRUE (display->isTimerRunning()) << "the radio's ticker runs";
    display->timerCallback();
    EXPECT_TRUE (display->isTimerRunning());
}

TEST_F (WaveformDisplayTest, PlayingScrollsTheImageInsteadOfRebuildingIt)
{
    loadAndAnalyse (writeSine ("scroll.wav", 220.0, 60.0));
    player->setPosition (20.0);
    paintDisplay();
    ASSERT_EQ (display->imageRebuilds, 1);
    ASSERT_TRUE (display->waveformImage.isValid());
    EXPECT_EQ (display->waveformImage.getWidth(), 792);
    EXPECT_EQ (display->waveformImage.getHeight(), 156);

    // The count is taken after the first full build, so what follows is the cost of scrolling
    // alone: 792 columns for seven seconds are 113 a second, or about 57 in half a second. Drawing
    // the image anew for each frame would cost 30 * 792.
    const auto rendered = display->columnsRendered;
    for (int frame = 1; frame <= 30; ++frame)
    {
        player->setPosition (20.0 + frame / 60.0);
        paintDisplay();
    }

    EXPECT_EQ (display->imageRebuilds, 1);
    EXPECT_LT (display->columnsRendered - rendered, 100) << "half a second of play draws about 57 new columns";

    // What scrolling built is what a full rebuild at the same place draws.
    const auto scrolled = display->waveformImage.createCopy();
    // Marks the image as out of date without changing position, size or zoom, so the rebuild
    // covers the same stretch of audio as the scrolled image.
    display->imageStart = -1.0;
    paintDisplay();
    EXPECT_EQ (display->imageRebuilds, 2);
    EXPECT_LE (largestPixelDifference (scrolled, display->waveformImage), 8)
        << "only the normalising gain may differ, by a hair";

    // A new tint, size or zoom builds the image again.
    waveformMono = ! waveformMono;
    paintDisplay();
    EXPECT_EQ (display->imageRebuilds, 3);

    display->setSize (600, 200);
    paintDisplay();
    EXPECT_EQ (display->imageRebuilds, 4);
}

TEST_F (WaveformDisplayTest, EachTickRepaintsOnlyWhatMovedAndTheScreenMatchesAWholePaint)
{
    applyTheme (0);
    loadAndAnalyse (writeGroove ("moving.wav", 60.0));
    bool playing = true;
    display->isDeckPlaying = [&] { return playing; };

    // The screen as the ticks leave it: painted whole once, then only where each tick repainted.
    player->setPosition (1.0);
    display->timerCallback();
    auto screen = paintDisplay();

    const auto tick = [&] (double pos) {
        player->setPosition (pos);
        display->timerCallback();
        // The reference is to a member that the next tick replaces. The lambda returns by value,
        // so callers keep their own copy of the list.
        const auto& areas = display->lastRepaintedAreas;
        paintOnly (screen, areas);
        return areas;
    };

    // The overview strip left of the window box while the deck plays at 20 s of 60 s.
    const juce::Rectangle<int> overviewLeft (4, 170, 150, 28);
    // Each stretch starts with a jump and then goes on at 60 frames a second. The positions pick
    // the window's cases: clamped at the start, centred on the position, clamped at the end at 53
    // to 60 s, and near enough to the end for the warning.
    const struct { const char* what; double from; int frames; bool playing; } stretches[] {
        { "the playhead walks towards the middle", 1.0, 40, true },
        { "the waveform scrolls under the centred playhead", 20.0, 40, true },
        { "a seek back", 5.0, 1, true },
        { "the count-down and the blinking frame", 60.0 - 11.6, 40, true },
        { "the playhead walks to the end of the last window", 57.5, 30, true },
        { "pausing ends the warning", 57.0, 2, false },
    };

    for (const auto& stretch : stretches)
    {
        playing = stretch.playing;
        int wholeRepaints = 0, overviewRepaints = 0;

        for (int frame = 0; frame < stretch.frames; ++frame)
        {
            const auto pos = stretch.from + frame / 60.0;
            const auto areas = tick (pos);
            // Frame 0 is the jump from the previous stretch and may repaint a great deal, so it is
            // left out of the counts.
            if (frame > 0)
            {
                wholeRepaints += areas.containsRectangle (display->getLocalBounds()) ? 1 : 0;
                overviewRepaints += areas.intersectsRectangle (overviewLeft) ? 1 : 0;
            }

            // The limit is zero: the screen pieced together from partial repaints must equal a
            // fresh whole paint. Checking after each frame names the first tick that left
            // something stale.
            ASSERT_EQ (largestPixelDifference (screen, paintDisplay()), 0) << stretch.what << ", at " << pos << " s";
        }

        // At 20 s the window box covers 16.5 to 23.5 s, which starts near x 222 on the strip. The
        // watched area ends at x 154, so a tick there has no reason to touch it.
        if (stretch.from == 20.0)
        {
            EXPECT_EQ (wholeRepaints, 0) << stretch.what;
            EXPECT_EQ (overviewRepaints, 0) << stretch.what << ": the strip away from the window box stays";
        }
    }

    EXPECT_TRUE (savePng (screen, "waveform-repainted-by-ticks.png"));
}

TEST_F (WaveformDisplayTest, TheKeptPictureOfThePlayingAreaPaintsEveryPixelAsTheFullDrawing)
{
    applyTheme (0);
    loadAndAnalyse (writeGroove ("pictured.wav", 60.0));
    bool playing = true;
    display->isDeckPlaying = [&] { return playing; };

    // Paints the same moment twice, first with the kept picture and then with it switched off, and
    // requires the same pixels. The switch goes back on afterwards, so the picture is carried from
    // one call to the next and gets to age.
    const auto compare = [&] (const char* what, double pos) {
        player->setPosition (pos);
        display->timerCallback();
        const auto pictured = paintDisplay();
        display->keepsAreaPicture = false;
        const auto drawn = paintDisplay();
        display->keepsAreaPicture = true;
        EXPECT_EQ (largestPixelDifference (pictured, drawn), 0) << what << ", at " << pos << " s";
        return pictured;
    };

    // The steps vary how far the picture moves: 1/60 s is about 1.9 columns, 0.11 s about 12, and
    // -0.013 s about 1.5 columns backwards. These fractions make a rounding slip add up over the
    // frames.
    const struct { const char* what; double from, step; int frames; } stretches[] {
        { "the playhead walks towards the middle", 0.0, 1.0 / 60.0, 40 },
        { "the waveform scrolls under the centred playhead", 20.0, 1.0 / 60.0, 40 },
        { "late frames scroll further", 24.0, 0.11, 10 },
        { "a slow nudge backwards", 26.0, -0.013, 10 },
        { "the playhead walks to the end of the last window", 57.2, 1.0 / 30.0, 30 },
    };

    juce::Image last;
    for (const auto& stretch : stretches)
    {
        const auto drawnBefore = display->areaPictureColumnsDrawn;

        for (int frame = 0; frame < stretch.frames; ++frame)
            last = compare (stretch.what, stretch.from + frame * stretch.step);

        // Forty full drawings would be 40 * 792 = 31680 columns. The limit of 2376 leaves room for
        // a complete one after the jump into this stretch and for the narrow strips after it.
        if (stretch.from == 20.0)
            EXPECT_LT (display->areaPictureColumnsDrawn - drawnBefore, 792 * 3)
                << "scrolling draws only the columns that came into view or crossed the playhead";
    }

    // What the picture was drawn with changes: the theme, the tint, the size.
    applyTheme (1);
    compare ("another theme", 30.0);
    waveformMono = ! waveformMono;
    compare ("the other tint", 30.1);
    display->setSize (640, 180);
    compare ("a new size", 30.2);
    compare ("a seek far away", 5.0);

    // Near the end the red frame blinks: the area is drawn in full while it is lit, and the
    // picture is right again each time it goes out.
    for (int frame = 0; frame < 40; ++frame)
        compare ("the blinking end", 50.0 + frame / 60.0);

    // Shows that the kept picture was in use; had each frame been drawn in full, the comparisons
    // above would have agreed without testing it.
    EXPECT_GT (display->areaPictureColumnsDrawn, 0);
    EXPECT_TRUE (savePng (last, "waveform-area-picture.png"));
}

TEST_F (WaveformDisplayTest, APaintThatComesAfterTheDeckMovedOnDrawsTheFrameItsTickRepaintedFor)
{
    applyTheme (0);
    loadAndAnalyse (writeGroove ("starting.wav", 30.0));
    display->isDeckPlaying = [] { return true; };
    player->setPosition (0.0);
    display->timerCallback();
    auto screen = paintDisplay();

    // At the start the playhead's strip reaches the left edge and runs the full height, so what
    // a tick repaints spans the whole display though it is not all of it; the deck plays on
    // before the screen paints.
    int spanningTicks = 0;
    for (int frame = 1; frame <= 30; ++frame)
    {
        const auto pos = frame / 60.0;
        player->setPosition (pos);
        display->timerCallback();
        // Copied before the position moves on, as the list of what this tick asked to have
        // painted.
        const auto areas = display->lastRepaintedAreas;
        // Counts the ticks whose areas have the whole display as bounding box. Judging a repaint
        // by that box alone would take a partial one for a whole one.
        spanningTicks += areas.getBounds() == display->getLocalBounds() ? 1 : 0;

        // The deck is half a second ahead when the screen paints. The painted areas still have to
        // show the tick's moment, or they would not fit the parts left from before.
        player->setPosition (pos + 0.5);
        paintOnly (screen, areas);

        // Back to the tick's position, so that the whole paint used for comparison shows the same
        // moment.
        player->setPosition (pos);
        ASSERT_EQ (largestPixelDifference (screen, paintDisplay()), 0) << "at " << pos << " s";
    }

    EXPECT_GT (spanningTicks, 0) << "the case this test is for";
}

TEST_F (WaveformDisplayTest, OnScreenAPlayingDeckLeavesTheFrameAndMostOfTheOverviewAlone)
{
    loadAndAnalyse (writeGroove ("watched.wav", 60.0));
    display->isDeckPlaying = [] { return true; };
    player->setPosition (20.0);
    display->timerCallback();

    RepaintWatch watch (*display);
    watch.addProbe ({ 4, 172, 150, 24 });    // the overview strip's start
    watch.addProbe ({ 100, 0, 60, 3 });      // the top of the frame
    watch.addProbe ({ 100, 60, 20, 20 });    // the zoomed waveform
    // The first look takes in the paints from putting the display on screen, so the counts in the
    // loop start from zero.
    watch.look();

    int waveformPaints = 0;
    for (int frame = 1; frame <= 30; ++frame)
    {
        player->setPosition (20.0 + frame / 60.0);
        display->timerCallback();
        const auto look = watch.look();
        EXPECT_EQ (look.probePaints[0], 0) << "overview at frame " << frame;
        EXPECT_EQ (look.probePaints[1], 0) << "frame at frame " << frame;
        waveformPaints += look.probePaints[2];
    }

    // A tick moves the waveform by about 1.9 columns, so nearly each one has something to draw.
    // The slack of five allows for ticks whose repaint is not seen by the following look.
    EXPECT_GE (waveformPaints, 25) << "the waveform scrolls on nearly every tick";

    // A seek to the start brings the window box, and so a repaint, to the strip's start.
    player->setPosition (2.0);
    display->timerCallback();
    // At 2 s the window is 0 to 7 s, so its box covers about x 4 to 96 on the strip and overlaps
    // the first probe. This also proves that the probe can register a paint at all.
    EXPECT_GT (watch.look().probePaints[0], 0);
}

TEST_F (WaveformDisplayTest, ColumnsOutsideTheFileStayTransparent)
{
    loadAndAnalyse (writeSine ("short.wav", 220.0, 3.0));
    // 700 columns for the seven seconds from -2 to 5 make 100 a second, so the three-second file
    // covers columns 200 to 500. The columns tested stand for -1.5, 1.5 and 4.5 s.
    display->imageWidth = 700;
    display->imageHeight = 100;
    display->imageStart = -2.0;
    display->imageEnd = 5.0;
    display->renderImage();

    const auto& image = display->waveformImage;
    const auto columnHasInk = [&] (int x) {
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
        return false;
    };

    EXPECT_FALSE (columnHasInk (50)) << "before the start";
    EXPECT_TRUE (columnHasInk (350)) << "inside the file";
    EXPECT_FALSE (columnHasInk (650)) << "after the end";
}

TEST_F (WaveformDisplayTest, RadioViewOpensTheStationPage)
{
    std::vector<juce::String> opened;
    // Replaces the opening of a page with a list, so no browser starts during the test.
    display->openUrl = [&] (const juce::URL& url) { opened.push_back (url.toString (false)); };

    display->setRadioInfo (true, "Dub Station", "https://example.org/dub", "", "Dub Station");
    display->setRadioInfo (true, "Now: King Tubby", "https://example.org/dub", "", "");
    EXPECT_EQ (display->stationName, "Dub Station") << "an empty name keeps the last one";
    // Painting comes before the clicks so that the button's area has been laid out. The area ends
    // 12 pixels from the right edge and 10 from the bottom.
    paintDisplay();
    EXPECT_EQ (display->linkButtonArea, juce::Rectangle<int> (568, 162, 220, 28));

    display->mouseDown (mouseEventOn (*display, { 600.0f, 175.0f }, leftDown));
    // With an empty link the same button opens the default page. The last click lies outside the
    // button and must open nothing, hence two entries for three clicks.
    display->setRadioInfo (true, "Dub Station", "", "", "");
    display->mouseDown (mouseEventOn (*display, { 600.0f, 175.0f }, leftDown));
    display->mouseDown (mouseEventOn (*display, { 100.0f, 100.0f }, leftDown));

    ASSERT_EQ (opened.size(), 2u);
    EXPECT_EQ (opened[0], "https://example.org/dub");
    EXPECT_EQ (opened[1], juce::String (WaveformDisplay::defaultStationPage));
}

TEST_F (WaveformDisplayTest, AWideTitleGetsAFontForTwoLines)
{
    // The title box of an 800 x 200 display is 740 x 88.
    const juce::Rectangle<int> box (34, 46, 740, 88);
    EXPECT_EQ (WaveformDisplay::radioTitleFontHeight ("Dub Station", box), 45.0f);

    const auto longTitle = "Now playing: King Tubby Meets Rockers Uptown (Extended Dub Version)";
    const auto fh = WaveformDisplay::radioTitleFontHeight (longTitle, box);
    EXPECT_EQ (fh, 42.0f);
    // Two lines of 42 need 84, which is exactly the box height of 88 less a margin of 4.
    EXPECT_LE (2.0f * fh, 88.0f - 4.0f);

    // Two lines in a height of 20 less the same margin would need a font of 8. The result of 9.8
    // is larger, so here the lower limit ended the shrinking and not the fit.
    EXPECT_NEAR (WaveformDisplay::radioTitleFontHeight (longTitle, { 34, 46, 200, 20 }), 9.8f, 1.0e-4f)
        << "in a tiny box the shrinking stops once the font is 10 or less";
}

TEST_F (WaveformDisplayTest, TickerScrollsAndWraps)
{
    display->setRadioInfo (true, "Dub Station", "", "", "Dub Station");
    display->setRadioStatus (true, {});
    paintDisplay();

    display->timerCallback();
    // One tick moves the text by 1.2 pixels.
    EXPECT_FLOAT_EQ (display->tickerOffset, 1.2f);

    // After a long session the offset stays within one loop of the text and still moves.
    display->tickerOffset = 3.0e7f;
    display->timerCallback();
    const auto wrapped = display->tickerOffset;
    EXPECT_LT (wrapped, 1000.0f);
    display->timerCallback();
    EXPECT_NE (display->tickerOffset, wrapped);
}

//==================================================================================================
TEST_F (WaveformDisplayTest, ScreenshotsOfTheThreeViews)
{
    VavidAvizizaLookAndFeel lookAndFeel;
    // Declared after the look and feel it installs, so it is undone first and the default never
    // points at a destroyed object.
    ScopedDefaultLookAndFeel scoped (lookAndFeel);
    applyTheme (0);
    ASSERT_TRUE (display->logoImage.isValid());
    EXPECT_EQ (display->logoImage.getWidth(), 1024);
    EXPECT_EQ (display->logoImage.getHeight(), 1024);

    const auto noFile = paintDisplay();
    EXPECT_TRUE (savePng (noFile, "waveform-no-file.png"));

    // Looks for any bright pixel in the area of the hint, since the exact shape of the letters
    // depends on the font.
    bool hintDrawn = false;
    for (int x = 300; x < 500 && ! hintDrawn; ++x)
        for (int y = 140; y < 170 && ! hintDrawn; ++y)
            hintDrawn = noFile.getPixelAt (x, y).getBrightness() > 0.35f;
    EXPECT_TRUE (hintDrawn) << "the drop hint is drawn";

    loadAndAnalyse (writeGroove ("groove.wav", 40.0));
    display->isDeckPlaying = [] { return true; };
    // Leaves 40 - 28.7 = 11.3 s, so the end warning is on, and the five ticks below bring its red
    // frame into the picture.
    player->setPosition (28.7);
    for (int tick = 0; tick < 5; ++tick)
        display->timerCallback();

    const auto playing = paintDisplay();
    EXPECT_TRUE (savePng (playing, "waveform-playing.png"));

    display->isDeckPlaying = nullptr;
    display->setRadioInfo (true, "Alpha Boys School Radio", "", "", "Alpha Boys School Radio");
    // A fixed offset puts the ticker in mid-scroll, at the same place on each run.
    display->tickerOffset = 40.0f;
    display->setRadioStatus (false, "Buffering...");
    const auto buffering = paintDisplay();
    EXPECT_TRUE (savePng (buffering, "waveform-radio-buffering.png"));

    display->setRadioStatus (true, {});
    const auto radio = paintDisplay();
    EXPECT_TRUE (savePng (radio, "waveform-radio.png"));

    display->setRadioInfo (true, "Now playing: King Tubby Meets Rockers Uptown (Extended Dub Version)", "", "", "");
    EXPECT_TRUE (savePng (paintDisplay(), "waveform-radio-long-title.png"));

    // Ten pixels inside a badge that ends 8 from the right edge. The same pixel is read from the
    // buffering picture below, so the two differ by the status alone.
    const auto badge = radio.getPixelAt (800 - 8 - 10, 12);
    EXPECT_GT (badge.getRed(), 200) << "the LIVE badge";
    EXPECT_LT (badge.getGreen(), 60);
    EXPECT_LT (buffering.getPixelAt (800 - 8 - 10, 12).getRed(), 60) << "no badge while nothing is heard";
}
