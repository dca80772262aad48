#include "platform/audioformats/AudioFormats.h"
#include "platform/OutsideText.h"

#include "platform/EncodedFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    const std::string mark = "ZBXTAGTEXT";

    /** The file with every copy of the mark overwritten by bytes that are not UTF-8, of the same
        length, so that every tag's own lengths still hold. How many copies there were. */
    int spoilMarks (const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            return 0;

        // An overlong NUL, a lone continuation byte, Latin-1 and a lead byte cut short.
        const std::string spoilt = "\xc0\x80" "A\x80" "\xe9" "BCD" "\xe2\x9c";
        auto* data = static_cast<char*> (bytes.getData());
        int found = 0;

        for (size_t i = 0; i + mark.size() <= bytes.getSize(); ++i)
        {
            if (std::memcmp (data + i, mark.data(), mark.size()) == 0)
            {
                std::memcpy (data + i, spoilt.data(), mark.size());
                ++found;
            }
        }

        return file.replaceWithData (bytes.getData(), bytes.getSize()) ? found : 0;
    }
}

TEST (FileTags, TagTextThatIsNotUtf8NeverBecomesTextAndTheSoundStillPlays)
{
    const auto folder = TestEnvironment::makeTempFolder ("tags");
    const auto text = mark + std::string (200, 'A');

    // Each format's own tags, as ffmpeg writes them: Vorbis comments, ID3v2.4 in UTF-8, MP4
    // atoms, a WAV's INFO list and an AIFF's ID3 chunk.
    const struct { const char* extension; std::vector<const char*> options; } cases[] = {
        { ".flac", {} },
        { ".mp3",  { "-id3v2_version", "4" } },
        { ".m4a",  { "-c:a", "aac" } },
        { ".wav",  {} },
        { ".aiff", { "-write_id3v2", "1" } },
    };

    juce::AudioFormatManager manager;
    AudioFormats::registerAll (manager);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        const auto file = folder.getChildFile (juce::String ("tagged") + c.extension);
        juce::StringArray command { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi",
                                    "-i", "sine=frequency=440:sample_rate=44100:duration=1" };

        for (auto* option : c.options)
            command.add (option);

        for (auto* key : { "title", "artist", "album", "comment" })
            command.addArray ({ "-metadata", juce::String (key) + "=" + juce::String (text) });

        command.add (file.getFullPathName());
        ASSERT_TRUE (EncodedFixtures::runTool (command));
        ASSERT_GT (spoilMarks (file), 0) << "the tags hold the text";

        auto opened = AudioFormats::openFile (manager, file);
        ASSERT_NE (opened.reader, nullptr);
        AudioFormats::settleLength (*opened.reader);

        for (const auto& key : opened.reader->metadataValues.getAllKeys())
            EXPECT_TRUE (OutsideText::isStrict (key) && OutsideText::isStrict (opened.reader->metadataValues[key])) << key;

        // The sine ffmpeg makes is at an eighth of full scale: its level is about 0.088.
        ASSERT_GE (opened.reader->lengthInSamples, 40000);
        juce::AudioBuffer<float> buffer ((int) opened.reader->numChannels, 32768);
        ASSERT_TRUE (opened.reader->read (&buffer, 0, 32768, 4096, true, true));
        EXPECT_NEAR (buffer.getRMSLevel (0, 0, 32768), 0.125f / std::sqrt (2.0f), 0.01f);
    }
}
