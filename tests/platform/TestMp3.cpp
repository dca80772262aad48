/*
 * Renders a test signal to a 16-bit WAV, has the lame program encode it, and hands the MP3 back as
 * a file or as its bytes. The bytes come by way of the file, which a map shared by all callers
 * keeps for later requests with the same parameters.
 */
#include "platform/TestMp3.h"

#include "support/TestEnvironment.h"

#include <map>
#include <mutex>

namespace TestMp3
{
    juce::File encodeToFile (const TestWav::Signal& signal, int numChannels, double seconds, double sampleRate)
    {
        static std::mutex mutex;
        static std::map<juce::String, juce::File> encoded;
        static const auto folder = TestEnvironment::makeTempFolder ("mp3");

        // Serves as map key and file name alike, so a parameter left out would hand one signal's
        // MP3 to another.
        const auto key = juce::String ((int) signal.shape) + "_" + juce::String (signal.frequency) + "_"
                       + juce::String (signal.amplitude) + "_" + juce::String (numChannels) + "_"
                       + juce::String (seconds) + "_" + juce::String (sampleRate);

        const std::lock_guard<std::mutex> lock (mutex);
        if (auto found = encoded.find (key); found != encoded.end())
            return found->second;

        const auto wav = TestWav::write (folder.getChildFile (key + ".wav"), signal, numChannels, seconds,
                                         sampleRate, 16);
        const auto mp3 = wav.withFileExtension ("mp3");

        // With -t lame writes no info tag frame; 128 kbit/s constant makes 16000 bytes a second,
        // as bytesPerSecond states.
        juce::StringArray command { "lame", "--quiet", "-t", "--cbr", "-b", "128" };
        if (numChannels == 1)
            command.addArray ({ "-m", "m" });
        command.addArray ({ wav.getFullPathName(), mp3.getFullPathName() });

        juce::ChildProcess lame;
        // The exit code is read only once the process has ended. A failure is not stored, so the
        // next call tries again.
        if (! lame.start (command) || ! lame.waitForProcessToFinish (60000) || lame.getExitCode() != 0)
            return {};

        encoded[key] = mp3;
        return mp3;
    }

    juce::MemoryBlock encode (const TestWav::Signal& signal, int numChannels, double seconds, double sampleRate)
    {
        juce::MemoryBlock data;
        const auto file = encodeToFile (signal, numChannels, seconds, sampleRate);
        if (file != juce::File())
            file.loadFileAsData (data);
        return data;
    }
}
