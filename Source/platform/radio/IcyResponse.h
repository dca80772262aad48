#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

/** A radio server's answer, read from whatever carries it: the status line and the headers, then
    the audio with the in-stream metadata blocks taken out. A server cannot make it hold more than
    a few kilobytes: header lines, their number and the metadata are all bounded. */
class IcyResponse
{
public:
    /** Fills up to `size` bytes and returns how many came (at least one), 0 at the end of the
        answer or a negative error. Waits no longer than its carrier's time-outs allow. */
    using ReadFunction = std::function<int (std::uint8_t* buffer, int size)>;

    enum class Answer
    {
        audio,      ///< a success whose body plays as it comes
        redirect,   ///< the station moved: getLocation() says where
        refused     ///< an error status, a damaged or endless head, or a body encoded for transfer
    };

    explicit IcyResponse (ReadFunction read);

    /** Reads the status line and the headers; call once, before readAudio. */
    Answer readHead();

    /** The status code of the answer, 0 when its status line could not be read. */
    int getStatusCode() const noexcept                     { return statusCode; }

    /** Where a redirect points, as the server wrote it (absolute, or a path on the same host). */
    const juce::String& getLocation() const noexcept       { return location; }

    /** The "icy-..." header lines, as "name: value". */
    const juce::StringArray& getIcyHeaderLines() const noexcept { return icyHeaderLines; }

    /** The latest metadata text that was not empty, empty before one came. */
    const juce::String& getMetadata() const noexcept       { return metadata; }

    /** Audio bytes of the body without its metadata blocks: the count read (at least one), 0 at
        the end of the answer, or a negative error. */
    int readAudio (std::uint8_t* buffer, int size);

    static constexpr int longestHeaderLine = 8192;   ///< bytes of a head line without its line end
    static constexpr int mostHeaderLines = 100;
    static constexpr int longestMetadataInterval = 1 << 24;

    IcyResponse (const IcyResponse&) = delete;
    IcyResponse& operator= (const IcyResponse&) = delete;

private:
    int fill();
    bool readLine (std::string& line);
    bool readStatusLine();
    void takeHeader (const std::string& line);
    int readExactly (std::uint8_t* buffer, int size);
    int skipMetadataBlock();

    ReadFunction read;
    std::vector<std::uint8_t> incoming;
    size_t start = 0, end = 0;

    int statusCode = 0;
    juce::String location;
    juce::StringArray icyHeaderLines;
    juce::String metadata;
    bool encodedForTransfer = false;

    int metadataInterval = 0;   // audio bytes between metadata blocks, 0 when none come
    int audioUntilMetadata = 0;
};
