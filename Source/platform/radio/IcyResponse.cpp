/*
 * Pulls bytes from a caller's read function through one fixed buffer, where the span from start to
 * end is what has arrived but not yet been taken. The head is parsed line by line out of that
 * buffer, and whatever follows the blank line stays there as the beginning of the body. readAudio
 * then copies from the same span, counting down to the next metadata block and taking it out
 * before more audio. The countdown is set only when readHead accepts the answer, so readHead must
 * come first.
 */
#include "platform/radio/IcyResponse.h"

#include "platform/radio/IcyText.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr size_t incomingBytes = 16384;
    constexpr int metadataUnitBytes = 16;

    // Other 3xx codes, such as 304, fall through to the success check in readHead and are refused.
    bool isRedirect (int code) noexcept
    {
        return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    }

    juce::String trimmed (const std::string& text)
    {
        return IcyText::fromServerBytes (text.c_str()).trim();
    }

    // Digits only, and no more than a metadata interval can be; anything else means no metadata.
    int metadataIntervalOf (const juce::String& value)
    {
        // Nine digits at most keep the value within an int: 999999999 fits, while ten digits might
        // not.
        if (value.isEmpty() || value.length() > 9 || ! value.containsOnly ("0123456789"))
            return 0;

        const auto interval = value.getIntValue();
        return interval <= IcyResponse::longestMetadataInterval ? interval : 0;
    }
}

IcyResponse::IcyResponse (ReadFunction readFunction)
    : read (std::move (readFunction)), incoming (incomingBytes)
{
}

//==============================================================================
// Called only once everything read before was taken.
int IcyResponse::fill()
{
    jassert (start == end);
    start = end = 0;

    const auto got = read (incoming.data(), (int) incoming.size());
    // The cap keeps end inside the buffer whatever count the read function reports. On 0 or an
    // error the span stays empty, so a later call asks again.
    if (got > 0)
        end = (size_t) std::min (got, (int) incoming.size());
    return got;
}

// A line ends at "\n", with or without the "\r" before it.
bool IcyResponse::readLine (std::string& line)
{
    line.clear();

    for (;;)
    {
        const auto* first = incoming.data() + start;
        const auto* newline = static_cast<const std::uint8_t*> (std::memchr (first, '\n', end - start));
        const auto taken = newline != nullptr ? (size_t) (newline - first) : end - start;

        // The "\r" before the "\n" is no part of the line, whichever read it arrives in.
        if (line.size() + taken > (size_t) longestHeaderLine + 1)
            return false;

        line.append (reinterpret_cast<const char*> (first), taken);
        start += taken;

        if (newline != nullptr)
        {
            ++start;
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            // The earlier check leaves room for one "\r", so a line of 8193 bytes without one gets
            // past it and is turned down here.
            return line.size() <= (size_t) longestHeaderLine;
        }

        // The whole span was taken above, as fill requires. An answer that ends in mid-line fails
        // rather than yielding a partial line.
        if (fill() <= 0)
            return false;
    }
}

IcyResponse::Answer IcyResponse::readHead()
{
    if (! readStatusLine())
        return Answer::refused;

    std::string line;

    for (int lines = 0;; ++lines)
    {
        // The count starts at 0, so 100 headers and the blank line after them pass; with a 101st
        // header, the next round refuses.
        if (lines > mostHeaderLines || ! readLine (line))
            return Answer::refused;

        if (line.empty())
            break;

        takeHeader (line);
    }

    if (isRedirect (statusCode))
        return location.isNotEmpty() ? Answer::redirect : Answer::refused;

    // A compressed or chunked body is not audio as it comes, and a live stream is never sent so
    // when it is asked for plainly.
    if (statusCode < 200 || statusCode > 299 || encodedForTransfer)
        return Answer::refused;

    audioUntilMetadata = metadataInterval;
    return Answer::audio;
}

// "HTTP/1.x 200 OK" or a Shoutcast server's "ICY 200 OK".
bool IcyResponse::readStatusLine()
{
    std::string line;
    if (! readLine (line))
        return false;

    const auto space = line.find (' ');
    if (space == std::string::npos)
        return false;

    const auto protocol = line.substr (0, space);
    if (protocol != "ICY" && protocol.rfind ("HTTP/", 0) != 0)
        return false;

    const auto codeStart = line.find_first_not_of (' ', space);
    if (codeStart == std::string::npos || line.size() < codeStart + 3)
        return false;

    const auto code = line.substr (codeStart, 3);
    const auto afterCode = codeStart + 3;
    // Exactly three digits must stand alone: "200" and "200 OK" pass, "2000" does not. This also
    // means stoi below cannot throw.
    if (code.find_first_not_of ("0123456789") != std::string::npos || (afterCode < line.size() && line[afterCode] != ' '))
        return false;

    statusCode = std::stoi (code);
    return true;
}

void IcyResponse::takeHeader (const std::string& line)
{
    // Only the first colon splits the line, so those inside a Location address stay in the value.
    const auto colon = line.find (':');
    if (colon == std::string::npos || colon == 0)
        return;   // not a header; servers send stray lines

    const auto name = trimmed (line.substr (0, colon));
    const auto value = trimmed (line.substr (colon + 1));

    if (name.equalsIgnoreCase ("Location"))
        location = value;
    else if (name.equalsIgnoreCase ("Content-Encoding") || name.equalsIgnoreCase ("Transfer-Encoding"))
        encodedForTransfer = encodedForTransfer || (value.isNotEmpty() && ! value.equalsIgnoreCase ("identity"));
    else if (name.equalsIgnoreCase ("icy-metaint"))
        metadataInterval = metadataIntervalOf (value);

    if (name.startsWithIgnoreCase ("icy-"))
        icyHeaderLines.add (name + ": " + value);
}

//==============================================================================
int IcyResponse::readAudio (std::uint8_t* buffer, int size)
{
    if (size <= 0)
        return 0;

    if (metadataInterval > 0 && audioUntilMetadata == 0)
    {
        const auto result = skipMetadataBlock();
        if (result <= 0)
            return result;
        audioUntilMetadata = metadataInterval;
    }

    if (start == end)
    {
        const auto got = fill();
        if (got <= 0)
            return got;
    }

    // Stopping at the block boundary may return less than asked: with an interval of 8192 and
    // 16384 bytes buffered, a request for 32768 gets 8192, and the next call takes the metadata
    // out first.
    auto count = std::min ((size_t) size, end - start);
    if (metadataInterval > 0)
        count = std::min (count, (size_t) audioUntilMetadata);

    std::memcpy (buffer, incoming.data() + start, count);
    start += count;
    if (metadataInterval > 0)
        audioUntilMetadata -= (int) count;
    return (int) count;
}

// Unlike readAudio, this refills until the full size is there, since a block may straddle reads.
// If the answer ends early, the result is 0 or the error, not the partial count.
int IcyResponse::readExactly (std::uint8_t* buffer, int size)
{
    for (int done = 0; done < size;)
    {
        if (start == end)
        {
            const auto got = fill();
            if (got <= 0)
                return got;
        }

        const auto count = std::min ((size_t) (size - done), end - start);
        std::memcpy (buffer + done, incoming.data() + start, count);
        start += count;
        done += (int) count;
    }

    return size;
}

// One length byte, then that many sixteens of text padded with NULs. 1 once the block is read.
int IcyResponse::skipMetadataBlock()
{
    std::uint8_t units = 0;
    if (const auto got = readExactly (&units, 1); got <= 0)
        return got;

    if (units == 0)
        return 1;

    // The length byte reaches 255 at most, so the text is at most 4080 bytes, plus one for the
    // closing NUL.
    std::uint8_t text[255 * metadataUnitBytes + 1] {};
    const auto length = units * metadataUnitBytes;
    if (const auto got = readExactly (text, length); got <= 0)
        return got;

    text[length] = 0;
    if (text[0] != 0)
        metadata = IcyText::fromServerBytes (reinterpret_cast<const char*> (text));
    return 1;
}
