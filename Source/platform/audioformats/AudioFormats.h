#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Every audio file format the program reads. Each format manager of the program is filled here,
    so decks, pads, the playlist and the analysis all read the same files. */
namespace AudioFormats
{
    void registerAll (juce::AudioFormatManager& manager);

    /** Every name a file of these formats goes by, as the choosers, drop targets, playlist and
        pads take them: ".wav", ".wave", ".w64", ".aiff", ".aif", ".aifc", ".flac", ".ogg", ".oga",
        ".m4a", ".mp4", ".m4b", ".3gp", ".3g2", ".m4v", ".mov", ".mp3", ".mp2", ".mp1", ".mpa",
        ".aac". A name only says which reader is tried first: a file opens by what its bytes are. */
    const juce::StringArray& fileExtensions();

    /** The same as a file chooser's patterns: "*.wav;*.wave;...". */
    const juce::String& fileChooserPatterns();

    /** Whether the path's extension (from its last full stop after the last slash or
        backslash), in any case, is one of fileExtensions. */
    bool hasAudioFileExtension (const juce::String& path);

    /** Why a file could not be opened for playing. */
    enum class OpenFailure
    {
        none,
        missing,      // no such path
        notAFile,     // a folder, FIFO, device or socket: never opened
        notAudio,     // a file, but no format reads it as sound
        unsupported   // a file of a format read here, in an encoding it does not play
    };

    struct OpenedFile
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        OpenFailure failure = OpenFailure::none;
    };

    /** The one road by which decks, pads, the playlist and the analysis open an audio file: only
        an absolute path to a regular file reaches a reader, and a reader whose header claims what
        no real track holds is refused. The reader of the file's extension is tried first, as most
        files are what their name says; when it refuses the file, the reader of what the file's
        first bytes are (AudioFileProbe) is tried, whatever its name. */
    OpenedFile openFile (juce::AudioFormatManager& manager, const juce::File& file);

    /** What about a file keeps it from playing, as a notice names it: its encoding, in a format
        read here ("32-bit FLAC", "compressed WAV", "Ogg Opus"), or the audio format it is of,
        which is not read here ("WavPack", "Monkey's Audio"); empty when its bytes show nothing of
        the kind, as for bytes of no audio format at all. */
    juce::String unsupportedEncodingOf (const juce::File& file);

    /** Whether the reader's length is its file's true length for good, once settleLength has
        been called. An MP3 that states no trustworthy length opens with an estimate, and its
        frames are counted in the background while it plays; a FLAC, M4A or Ogg file has its end
        looked for in the background, as it may have been cut short. Any thread. */
    bool hasFinalLength (const juce::AudioFormatReader& reader);

    /** Takes a length measured since the reader opened into its lengthInSamples, and returns
        it; a length not yet measured starts being measured. Only on the thread that reads the
        reader. */
    juce::int64 settleLength (juce::AudioFormatReader& reader);

    /** Whether the end of the reader's file is still to be found (a FLAC, M4A or Ogg file may
        have been cut short; finding its end reads its last samples, or all of it when it was).
        An MP3's count of its frames is such a search only when it holds fewer bytes than its
        encoder tag counts; otherwise its header's length or estimate stands until a deck has
        counted them. Any thread. */
    bool isSeekingItsEnd (const juce::AudioFormatReader& reader);

    /** Waits up to timeoutMs for a length still being measured (starting its measure); whether
        the length is final. Only on the thread that reads the reader. */
    bool waitForFinalLength (juce::AudioFormatReader& reader, int timeoutMs);

    /** More channels than this come from a damaged or crafted header, never from a real track;
        readers claiming more are refused (buffers are sized by the claim). */
    inline constexpr unsigned int maxChannels = 64;

    /** Rates above this come from a damaged header; players would resample by the ratio and read
        that many times the samples for every block. */
    inline constexpr double maxSampleRate = 768000.0;

    /** True for a rate a reader may hand out: a finite number above 0, at most maxSampleRate. */
    inline bool isPlausibleRate (double rate) { return rate > 0.0 && rate <= maxSampleRate; }
}
