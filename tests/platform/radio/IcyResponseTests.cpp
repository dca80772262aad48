/*
 * Feeds scripted station answers to IcyResponse through a read callback, so that head parsing and
 * metadata removal are checked without a socket. Each test builds the raw bytes, wraps them in
 * serve(), calls readHead() and then, where the audio counts, drains the body with readAllAudio()
 * before asking for the metadata, since blocks are met only on the way through the audio. Three of
 * the tests serve the same bytes in several piece sizes, because the result must not depend on
 * where a read ends.
 */
#include "platform/radio/IcyResponse.h"

#include "platform/IcyTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
    /** An answer handed over at most `piece` bytes at a time, as a slow line would. */
    IcyResponse::ReadFunction serve (std::string bytes, int piece)
    {
        // The offset lives behind a shared pointer: the lambda can change it without being
        // mutable, and copies of the function read on from one position instead of each starting
        // over.
        auto position = std::make_shared<size_t> (0);

        return [bytes = std::move (bytes), piece, position] (std::uint8_t* buffer, int size)
        {
            // The smallest of three limits wins: with 3 bytes left, a piece of 7 and a buffer of
            // 1000, it is 3. Once everything is served it is 0, which ends the stream for the
            // caller.
            const auto count = std::min ({ (size_t) size, (size_t) piece, bytes.size() - *position });
            std::memcpy (buffer, bytes.data() + *position, count);
            *position += count;
            return (int) count;
        };
    }

    std::string metadataBlock (const std::string& text)
    {
        // The length byte counts units of 16, rounded up: the 19 characters of
        // "StreamTitle='Song';" give (19 + 15) / 16 = 2, so the block is 1 + 32 bytes, padded with
        // NULs. An empty text gives the single byte 0. One byte holds at most 255 units, so text
        // may not exceed 4080 characters.
        const auto units = (text.size() + 15) / 16;
        std::string block (1 + units * 16, '\0');
        block[0] = (char) units;
        std::memcpy (&block[1], text.data(), text.size());
        return block;
    }

    std::string readAllAudio (IcyResponse& response)
    {
        std::string audio;
        std::uint8_t buffer[1000];

        for (int got; (got = response.readAudio (buffer, (int) sizeof (buffer))) > 0;)
            audio.append (reinterpret_cast<const char*> (buffer), (size_t) got);

        return audio;
    }
}

TEST (IcyResponse, ReadsOnlyAnswersThatPlayAsTheyCome)
{
    using Answer = IcyResponse::Answer;
    // The name and its blank take 10 characters, so this line is 10 over the limit, while
    // longestLine below meets it exactly, its line end not counted.
    const std::string longLine = "X-Filler: " + std::string (IcyResponse::longestHeaderLine, 'x') + "\r\n";
    const std::string longestLine = "X-Filler: " + std::string ((size_t) IcyResponse::longestHeaderLine - 10, 'x');
    std::string manyLines;
    // The <= makes one line more than the limit allows.
    for (int i = 0; i <= IcyResponse::mostHeaderLines; ++i)
        manyLines += "X-Line: " + std::to_string (i) + "\r\n";

    // A refusal can still carry a status: 200 stays when a later header or the size of the head
    // rules the answer out, and 0 means that no three-digit status was read.
    const struct { const char* name; std::string head; Answer expected; int status; } cases[] {
        { "icy",                  "ICY 200 OK\r\nicy-name: Test FM\r\n\r\n",               Answer::audio,    200 },
        { "http 1.1, bare LF",    "HTTP/1.1 200 OK\nContent-Type: audio/mpeg\n\n",         Answer::audio,    200 },
        { "identity",             "HTTP/1.0 200 OK\r\nContent-Encoding: identity\r\n\r\n", Answer::audio,    200 },
        { "stray line",           "HTTP/1.0 200 OK\r\nnot a header\r\n:\r\n\r\n",          Answer::audio,    200 },
        { "not found",            "HTTP/1.0 404 Not Found\r\n\r\n",                        Answer::refused,  404 },
        { "moved",                "HTTP/1.0 302 Found\r\nLocation: /live\r\n\r\n",         Answer::redirect, 302 },
        { "moved nowhere",        "HTTP/1.0 302 Found\r\n\r\n",                            Answer::refused,  302 },
        { "gzip",                 "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n",     Answer::refused,  200 },
        { "chunked",              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", Answer::refused,  200 },
        { "status of letters",    "ICY 4ICY00 OK\r\nContent-Encoding: gzip\r\n\r\n",       Answer::refused,  0 },
        { "four-digit status",    "HTTP/1.0 2000 OK\r\n\r\n",                              Answer::refused,  0 },
        { "no protocol",          "200 OK\r\n\r\n",                                        Answer::refused,  0 },
        { "cut in the head",      "HTTP/1.0 200 OK\r\nicy-name: Test",                     Answer::refused,  200 },
        { "nothing",              "",                                                      Answer::refused,  0 },
        { "endless line",         "HTTP/1.0 200 OK\r\n" + longLine + "\r\n",               Answer::refused,  200 },
        { "longest line",         "HTTP/1.0 200 OK\r\n" + longestLine + "\r\n\r\n",         Answer::audio,    200 },
        { "longest line, bare LF", "HTTP/1.0 200 OK\n" + longestLine + "\n\n",               Answer::audio,    200 },
        { "a byte past it",       "HTTP/1.0 200 OK\r\n" + longestLine + "x\r\n\r\n",        Answer::refused,  200 },
        { "endless head",         "HTTP/1.0 200 OK\r\n" + manyLines + "\r\n",              Answer::refused,  200 },
    };

    for (const auto& k : cases)
    {
        // Pieces of one byte part every CR from its LF. The word added after each head gives the
        // parser something to run into: the cut head goes on as "Testaudio" and ends without a
        // blank line.
        for (const auto piece : { 1, 4096 })
        {
            SCOPED_TRACE (std::string (k.name) + ", pieces of " + std::to_string (piece));
            IcyResponse response (serve (k.head + "audio", piece));
            EXPECT_EQ (response.readHead(), k.expected);
            EXPECT_EQ (response.getStatusCode(), k.status);
        }
    }
}

TEST (IcyResponse, TakesTheMetadataOutOfTheAudioWhereverTheReadsEnd)
{
    // Interval 5: an empty block, a title, a block promising more than comes.
    const std::string head = "ICY 200 OK\r\nicy-name: Test FM\r\nicy-metaint: 5\r\nicy-br: 128\r\n\r\n";
    // With an interval of 5 the bytes run: 5 audio, length 0, 5 audio, length 2 with its 32 bytes,
    // 5 audio, then length 2 again with only 16 of its 32 bytes.
    const std::string body = "AAAAA" + metadataBlock ("") + "BBBBB" + metadataBlock ("StreamTitle='Song';")
                           + "CCCCC" + std::string (1, (char) 2) + "StreamTitle='Cut";

    for (const auto piece : { 1, 3, 7, 100000 })
    {
        SCOPED_TRACE (piece);
        IcyResponse response (serve (head + body, piece));
        ASSERT_EQ (response.readHead(), IcyResponse::Answer::audio);
        EXPECT_EQ (response.getIcyHeaderLines(), juce::StringArray ({ "icy-name: Test FM", "icy-metaint: 5", "icy-br: 128" }));

        EXPECT_EQ (readAllAudio (response), "AAAAABBBBBCCCCC");
        EXPECT_EQ (response.getMetadata(), "StreamTitle='Song';") << "a block cut short is not taken";
    }
}

TEST (IcyResponse, AnIntervalThatCannotBeOneMeansNoMetadata)
{
    for (const auto* interval : { "0", "-5", "abc", "99999999999", "16777217" })
    {
        SCOPED_TRACE (interval);
        // The body would pass for metadata if some interval were made up: after AB, the byte 1
        // announces 16 bytes, and exactly 16 letters follow. The literal is split because the hex
        // escape would otherwise swallow the letters C to F as digits.
        IcyResponse response (serve ("ICY 200 OK\r\nicy-metaint: " + std::string (interval) + "\r\n\r\nAB\x01" "CDEFGHIJKLMNOPQR", 4096));
        ASSERT_EQ (response.readHead(), IcyResponse::Answer::audio);
        EXPECT_EQ (readAllAudio (response), "AB\x01" "CDEFGHIJKLMNOPQR");
    }
}

// Every header line and title is made into text from the bytes the server sent, and bytes that are
// not UTF-8 read one Windows-1252 character each: a reader that trusted them would write past its own string.
TEST (IcyResponse, HeaderLinesAndTitlesThatAreNotUtf8ReadAsWindows1252)
{
    const std::string overlongNul ("\xc0\x80"), tail (4000, 'A');
    const auto windows1252 = IcyTestServer::windows1252;

    // The first four rows hold bytes that only resemble UTF-8: overlong forms, a surrogate, a
    // five-byte form and sequences missing their last byte. The last row is valid and must not
    // fall back to Windows-1252.
    const struct { const char* what; std::string name, title; juce::String expectedName, expectedMetadata; } cases[] {
        { "overlong NUL",         "Dub" + overlongNul + tail, "StreamTitle='" + overlongNul + tail + "';",
          windows1252 ("Dub" + overlongNul + tail), windows1252 ("StreamTitle='" + overlongNul + tail + "';") },
        { "overlong slash, dot",  "\xc0\xae\xc0\xae\xc0\xaf" "FM", "StreamTitle='\xe0\x80\xae';",
          windows1252 ("\xc0\xae\xc0\xae\xc0\xaf" "FM"), windows1252 ("StreamTitle='\xe0\x80\xae';") },
        { "surrogate, 5 bytes",   "\xed\xa0\x80" "FM", "StreamTitle='\xf8\x88\x80\x80\x80';",
          windows1252 ("\xed\xa0\x80" "FM"), windows1252 ("StreamTitle='\xf8\x88\x80\x80\x80';") },
        { "sequence cut at the end", "Dub \xe2\x9c", "StreamTitle='Dub';\xf0\x9f\x8e",
          windows1252 ("Dub \xe2\x9c"), windows1252 ("StreamTitle='Dub';\xf0\x9f\x8e") },
        { "UTF-8 stays UTF-8",    "Caf\xc3\xa9 \xf0\x9f\x8e\xb6", "StreamTitle='\xe2\x9c\x93';",
          juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xb6"), juce::String::fromUTF8 ("StreamTitle='\xe2\x9c\x93';") },
    };

    for (const auto& k : cases)
    {
        for (const auto piece : { 1, 4096 })
        {
            SCOPED_TRACE (std::string (k.what) + ", pieces of " + std::to_string (piece));
            const auto head = "ICY 200 OK\r\nicy-name: " + k.name + "\r\nicy-metaint: 4\r\n\r\n";
            IcyResponse response (serve (head + "AAAA" + metadataBlock (k.title) + "BBBB", piece));
            ASSERT_EQ (response.readHead(), IcyResponse::Answer::audio);

            EXPECT_EQ (response.getIcyHeaderLines()[0], "icy-name: " + k.expectedName);
            EXPECT_EQ (readAllAudio (response), "AAAABBBB");
            EXPECT_EQ (response.getMetadata(), k.expectedMetadata);
        }
    }
}
