/*
 * Makes the same test signal available in five codecs, as a file or as bytes. A signal is written
 * as a WAV, an external encoder chosen by codec turns it into the stream, and the result is kept
 * in a shared map for later calls. Failures come back as an empty File or block and are not kept.
 */
#include "platform/TestStreams.h"

#include "support/TestEnvironment.h"

#include <map>
#include <mutex>

namespace TestStreams
{
    namespace
    {
        const char* extensionOf (Codec codec)
        {
            switch (codec)
            {
                case Codec::aac:       return ".aac";
                case Codec::oggVorbis: return ".ogg";
                case Codec::flac:      return ".flac";
                case Codec::oggOpus:   return ".opus";
                // Leaves the switch for the return below it, which is also where a codec without a
                // case of its own would end up.
                case Codec::mp3:       break;
            }
            return ".mp3";
        }

        juce::StringArray encoderCommand (Codec codec, int numChannels, const juce::File& wav, const juce::File& out)
        {
            if (codec == Codec::mp3)
            {
                juce::StringArray command { "lame", "--quiet", "-t", "--cbr", "-b", "128" };
                if (numChannels == 1)
                    command.addArray ({ "-m", "m" });
                command.addArray ({ wav.getFullPathName(), out.getFullPathName() });
                return command;
            }

            if (codec == Codec::flac)
                return { "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(),
                         "-c:a", "flac", "-f", "flac", out.getFullPathName() };

            // Mapping family 255 gives the channels no speaker layout, so counts that have no
            // standard layout can be encoded too.
            if (codec == Codec::oggOpus)
                return { "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(),
                         "-c:a", "libopus", "-mapping_family", "255", "-f", "ogg", out.getFullPathName() };

            // AAC and Ogg Vorbis remain here. The container is named outright: ADTS puts a header
            // on each AAC frame, so a reader can join in midway.
            return { "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(),
                     "-c:a", codec == Codec::aac ? "aac" : "libvorbis", "-b:a", "128k",
                     "-f", codec == Codec::aac ? "adts" : "ogg", out.getFullPathName() };
        }
    }

    juce::File encodeToFile (const TestWav::Signal& signal, int numChannels, double seconds, double sampleRate,
                             Codec codec)
    {
        static std::mutex mutex;
        static std::map<juce::String, juce::File> encoded;
        static const auto folder = TestEnvironment::makeTempFolder ("streams");

        const auto key = juce::String ((int) signal.shape) + "_" + juce::String (signal.frequency) + "_"
                       + juce::String (signal.amplitude) + "_" + juce::String (numChannels) + "_"
                       + juce::String (seconds) + "_" + juce::String (sampleRate);
        // The codec enters only through the extension: one signal asked for as AAC and then as
        // FLAC gives two map entries, but both encodings start from the same WAV path.
        const auto name = key + extensionOf (codec);

        // Held until the encoder is done, since a second caller could otherwise rewrite that WAV
        // while it is being read, or start the same encoding twice.
        const std::lock_guard<std::mutex> lock (mutex);
        if (auto found = encoded.find (name); found != encoded.end())
            return found->second;

        const auto wav = TestWav::write (folder.getChildFile (key + ".wav"), signal, numChannels, seconds,
                                         sampleRate, 16);
        const auto out = folder.getChildFile (name);

        juce::ChildProcess encoder;
        if (! encoder.start (encoderCommand (codec, numChannels, wav, out))
            || ! encoder.waitForProcessToFinish (60000) || encoder.getExitCode() != 0 || ! out.existsAsFile())
            return {};

        encoded[name] = out;
        return out;
    }

    juce::MemoryBlock encode (const TestWav::Signal& signal, int numChannels, double seconds, double sampleRate,
                              Codec codec)
    {
        juce::MemoryBlock data;
        const auto file = encodeToFile (signal, numChannels, seconds, sampleRate, codec);
        // An empty File marks a failed encoding; the block then stays empty.
        if (file != juce::File())
            file.loadFileAsData (data);
        return data;
    }

    juce::String contentType (Codec codec)
    {
        switch (codec)
        {
            case Codec::aac:       return "audio/aac";
            // Vorbis and Opus both travel in Ogg but get different types here.
            case Codec::oggVorbis: return "application/ogg";
            case Codec::flac:      return "audio/flac";
            case Codec::oggOpus:   return "audio/ogg";
            case Codec::mp3:       break;
        }
        return "audio/mpeg";
    }
}
