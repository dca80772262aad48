#include "platform/EncodedFixtures.h"
#include "support/TestWav.h"

namespace EncodedFixtures
{
    namespace
    {
        bool run (const juce::StringArray& command)
        {
            juce::ChildProcess process;

            if (! process.start (command))
                return false;

            process.readAllProcessOutput();
            return process.waitForProcessToFinish (120000) && process.getExitCode() == 0;
        }

        bool writeWithJuce (juce::AudioFormat& format, const juce::File& file,
                            const juce::AudioBuffer<float>& audio, double sampleRate, int bits, int quality)
        {
            file.deleteFile();
            auto stream = file.createOutputStream();

            if (stream == nullptr)
                return false;

            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(),
                                        bits, {}, quality));
            if (writer == nullptr)
                return false;

            stream.release();  // owned by the writer now
            return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        bool encodeWithTool (const juce::File& file, const juce::String& extension, const juce::String& codec,
                             const juce::AudioBuffer<float>& audio, double sampleRate)
        {
            const auto source = file.getSiblingFile (file.getFileNameWithoutExtension() + "_source.wav");

            if (! TestWav::write (source, audio, sampleRate, 16))
                return false;

            file.deleteFile();
            bool encoded = false;

            if (extension == ".mp3")
                encoded = run ({ "lame", "--quiet", "-b", "192", source.getFullPathName(), file.getFullPathName() });
            else
                encoded = run ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName(),
                                 "-c:a", codec.isEmpty() ? juce::String ("aac") : codec, "-b:a", "192k",
                                 file.getFullPathName() });

            source.deleteFile();
            return encoded && file.existsAsFile();
        }
    }

    juce::StringArray extensions()
    {
        return { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".mp4" };
    }

    juce::File write (const juce::File& folder, const juce::String& name, const juce::String& extension,
                      const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& codec)
    {
        const auto file = folder.getChildFile (name + extension);
        bool written = false;

        if (extension == ".wav")
            written = TestWav::write (file, audio, sampleRate, 24);
        else if (extension == ".aif" || extension == ".aiff")
        {
            juce::AiffAudioFormat aiff;
            written = writeWithJuce (aiff, file, audio, sampleRate, 24, 0);
        }
        else if (extension == ".flac")
        {
            juce::FlacAudioFormat flac;
            written = writeWithJuce (flac, file, audio, sampleRate, 24, 5);
        }
        else if (extension == ".ogg")
        {
            juce::OggVorbisAudioFormat ogg;
            written = writeWithJuce (ogg, file, audio, sampleRate, 16, 8);
        }
        else
            written = encodeWithTool (file, extension, codec, audio, sampleRate);

        if (! written)
            file.deleteFile();

        return file;
    }

    juce::File truncated (const juce::File& source, juce::int64 bytes, const juce::File& destination)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        data.setSize ((size_t) juce::jmin ((juce::int64) data.getSize(), bytes));
        destination.replaceWithData (data.getData(), data.getSize());
        return destination;
    }

    juce::File garbage (const juce::File& destination)
    {
        juce::String text;

        for (int i = 0; i < 400; ++i)
            text << "this is not audio, line " << i << "\n";

        destination.replaceWithText (text);
        return destination;
    }
}
