/*
 * Makes the audio files the benchmarks read and keeps them in a temporary folder. A groove track
 * is written directly as WAV; any other format first asks for the WAV of the same length and runs
 * an external encoder on it. The tone MP3 goes through a WAV of its own that is deleted
 * afterwards. Finished files are found by name alone, so a change to how one is made shows only
 * after the old file is deleted. Fresh copies are symbolic links, one at a time, tracked in static
 * variables without a lock.
 */
#include "support/BenchFixtures.h"
#include "support/DubGroove.h"

namespace BenchFixtures
{
    namespace
    {
        juce::File folder()
        {
            auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zembrax-bench-fixtures");
            dir.createDirectory();
            return dir;
        }

        // The order matters: the exit code means something only once the process has started and
        // ended within the thirty minutes allowed.
        bool run (const juce::StringArray& command)
        {
            juce::ChildProcess process;
            return process.start (command) && process.waitForProcessToFinish (30 * 60 * 1000) && process.getExitCode() == 0;
        }

        /** Sixteen seconds of groove written over and over, each pass a little louder or softer,
            so the waveform and the encoders see a track that changes. */
        bool writeWav (const juce::File& file, int seconds)
        {
            const auto groove = makeDubGroove (16.0, trackRate);
            juce::WavAudioFormat wav;
            file.deleteFile();
            auto stream = file.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (
                stream != nullptr ? wav.createWriterFor (stream.get(), trackRate, 2, 16, {}, 0) : nullptr);

            if (writer == nullptr)
                return false;

            stream.release();
            juce::AudioBuffer<float> pass;
            auto left = (juce::int64) seconds * (juce::int64) trackRate;

            for (int n = 0; left > 0; ++n)
            {
                // The gain moves between 0.15 and 0.95: pass 0 gets 0.55, pass 1 about 0.81.
                const auto gain = 0.55f + 0.4f * (float) std::sin (n * 0.7);
                // Each pass starts from the untouched groove, since applyGain works in place and
                // the gains would otherwise multiply from pass to pass.
                pass.makeCopyOf (groove, true);
                pass.applyGain (gain);

                // The last pass is cut to what remains: 40 seconds are written as 16, 16 and 8.
                const auto count = (int) juce::jmin (left, (juce::int64) pass.getNumSamples());
                if (! writer->writeFromAudioSampleBuffer (pass, 0, count))
                    return false;

                left -= count;
            }

            return true;
        }

        bool writeToneWav (const juce::File& file, int seconds)
        {
            // The whole tone is held in memory, unlike the groove: 60 seconds take about 21 MB.
            const auto frames = seconds * (int) trackRate;
            juce::AudioBuffer<float> audio (2, frames);

            for (int i = 0; i < frames; ++i)
            {
                // At 44100 Hz ten cycles fill exactly 441 frames, so a whole number of seconds
                // ends on a whole cycle and the tone joins up with its own start.
                const auto value = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / trackRate);
                audio.setSample (0, i, value);
                audio.setSample (1, i, value);
            }

            file.deleteFile();
            auto stream = file.createOutputStream();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                stream != nullptr ? wav.createWriterFor (stream.get(), trackRate, 2, 16, {}, 0) : nullptr);

            if (writer == nullptr)
                return false;

            stream.release();
            return writer->writeFromAudioSampleBuffer (audio, 0, frames);
        }
    }

    juce::File toneMp3 (int seconds)
    {
        const auto file = folder().getChildFile ("tone-" + juce::String (seconds) + "s.mp3");

        if (file.existsAsFile())
            return file;

        const auto wav = file.getSiblingFile ("making-" + file.getFileNameWithoutExtension() + ".wav");
        const auto making = file.getSiblingFile ("making-" + file.getFileName());
        const auto made = writeToneWav (wav, seconds)
                          && run ({ "lame", "--quiet", "-t", "--cbr", "-b", "128", wav.getFullPathName(), making.getFullPathName() });
        wav.deleteFile();

        if (made)
            making.moveFileTo (file);

        return file;
    }

    juce::File track (int seconds, const juce::String& extension)
    {
        const auto file = folder().getChildFile ("groove-" + juce::String (seconds) + "s" + extension);

        if (file.existsAsFile())
            return file;

        // Made under another name and renamed at the end, so a run cut short leaves no half file.
        const auto making = file.getSiblingFile ("making-" + file.getFileName());
        // Stays false for an extension that no branch below knows, so the file returned does not
        // exist.
        bool made = false;

        if (extension == ".wav")
        {
            made = writeWav (making, seconds);
        }
        else
        {
            // This WAV stays in the folder, so the next format of the same length starts from it.
            // If it could not be made, the encoder fails on the missing input.
            const auto source = track (seconds, ".wav").getFullPathName();
            const auto out = making.getFullPathName();

            if (extension == ".mp3")
                made = run ({ "lame", "--quiet", "-b", "192", source, out });
            else if (extension == ".flac")
                made = run ({ "flac", "--silent", "-f", "-o", out, source });
            else if (extension == ".m4a")
                made = run ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source, "-c:a", "aac", "-b:a", "192k", out });
        }

        if (! made || ! making.moveFileTo (file))
            making.deleteFile();

        return file;
    }

    juce::File freshCopy (const juce::File& original, const juce::String& namedAs)
    {
        // One link exists at a time: each call removes the one before it, so a caller must be done
        // with the earlier file by then.
        static int copies = 0;
        static juce::File previous;
        previous.deleteFile();

        // A link under a new name: an hour of WAV is not copied for each run.
        previous = original.getSiblingFile ("run" + juce::String (++copies) + "-" + original.getFileName() + namedAs);
        // The count starts again with each process, so a link of this name may be left from an
        // earlier run.
        previous.deleteFile();

        if (! original.createSymbolicLink (previous, true))
            return {};

        return previous;
    }
}
