// Any bytes as a playlist file loaded as the panel's LOAD loads it: parsed, then every row checked
// and opened as the panel opens the rows it adds. "@DIR@" in the bytes stands for a folder of
// things named like tracks: a FIFO without a writer, links to /dev/zero and /dev/null, a socket, a
// folder, a short WAV and a text file, so rows reach them. The load always returns (a row opened
// as a FIFO would wait for ever: a timeout), and every row it lists is a regular file.
#include "engine/AudioFilePlayer.h"
#include "playlist/PlaylistPanel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    /** Memory-backed when the system has such a folder: a disk would make every input cost a write. */
    juce::File scratchFolder()
    {
        const juce::File shared ("/dev/shm");
        const auto base = shared.isDirectory() ? shared : juce::File::getSpecialLocation (juce::File::tempDirectory);
        return base.getChildFile ("zbx-playlist-fuzz-" + juce::String ((int) ::getpid()));
    }

    void bindSocket (const juce::File& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto name = path.getFullPathName();

        if ((size_t) name.getNumBytesAsUTF8() >= sizeof (address.sun_path))
            return;

        std::strcpy (address.sun_path, name.toRawUTF8());
        const auto descriptor = ::socket (AF_UNIX, SOCK_STREAM, 0);

        if (descriptor >= 0 && ::bind (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            ::listen (descriptor, 1);
    }

    void writeTone (const juce::File& file)
    {
        juce::AudioBuffer<float> tone (1, 4410);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.1f));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    juce::File makeFolderOfThings()
    {
        const auto folder = scratchFolder();
        folder.deleteRecursively();
        folder.createDirectory();

        const auto at = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
        ::mkfifo (at ("fifo.wav").toRawUTF8(), 0644);
        ::symlink ("/dev/zero", at ("zero.wav").toRawUTF8());
        ::symlink ("/dev/null", at ("null.mp3").toRawUTF8());
        ::symlink (at ("fifo.wav").toRawUTF8(), at ("fifo-link.flac").toRawUTF8());
        bindSocket (folder.getChildFile ("socket.ogg"));
        folder.getChildFile ("folder.wav").createDirectory();
        writeTone (folder.getChildFile ("tone.wav"));
        ::symlink (at ("tone.wav").toRawUTF8(), at ("tone-link.aif").toRawUTF8());
        folder.getChildFile ("text.mp3").replaceWithText ("not audio");
        return folder;
    }

    bool isRegularFile (const juce::String& path)
    {
        struct stat status {};
        return ::stat (path.toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Everything lives until the process ends: torn down among the other statics, the
    // framework's shutdown list would be gone.
    static auto* juceForComponents = new juce::ScopedJuceInitialiser_GUI();
    static const auto folder = makeFolderOfThings();
    static const bool cleanedUpAtExit = std::atexit ([] { folder.deleteRecursively(); }) == 0;
    static auto* deck1 = new AudioFilePlayer();
    static auto* deck2 = new AudioFilePlayer();
    static auto* panel = new PlaylistPanel (*deck1, *deck2);
    static const auto list = folder.getChildFile ("fuzzed.zbxpl");
    static int inputs = 0;
    juce::ignoreUnused (juceForComponents, cleanedUpAtExit);

    std::string text (reinterpret_cast<const char*> (data), size);
    const std::string token ("@DIR@"), replacement (folder.getFullPathName().toStdString());

    for (auto at = text.find (token); at != std::string::npos; at = text.find (token, at + replacement.size()))
        text.replace (at, token.size(), replacement);

    // Written with plain stdio: the framework's file stream syncs to the disk on every close.
    auto* out = std::fopen (list.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr || std::fwrite (text.data(), 1, text.size(), out) != text.size() || std::fclose (out) != 0)
        __builtin_trap();

    panel->readPlaylistFile (list);

    for (const auto& track : panel->getTracks())
        if (! isRegularFile (track.path))
            __builtin_trap();

    // The rows' analysis results come back through the message queue; now and then they are let
    // in, so that the queue does not grow without end.
    if (++inputs % 64 == 0)
    {
        panel->clearTracks();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return 0;
}
