/*
 * Serves an ICY audio stream on a loopback port, following a Scenario that sets the answer, the
 * pace of the audio and the way the connection ends. One thread runs serve() and takes one client
 * at a time: handle() reads the request, sends headers and then audio with metadata blocks in
 * between, and its result picks an ordinary close or a reset. The scenario, the last request and
 * the accept times are shared with the test's thread under the mutex. Waits on sockets are cut
 * into short polls, so that the stopping flag is noticed soon.
 */
#include "platform/IcyTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace
{
    constexpr int pollMs = 20;
    // Only bounds a client that never sends its request: a busy machine can hold one up for seconds
    // between its connect and its request, and what it asked for is what the tests judge.
    constexpr int requestTimeoutMs = 30000;
    constexpr size_t audioPieceBytes = 2048;

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // Returns a listening socket, or -1 with the socket closed and boundPort untouched. Binding to
    // port 0 lets the system pick a free port, which getsockname() then reads back, so servers
    // side by side do not collide.
    int openListener (int& boundPort)
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;

        int yes = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;

        socklen_t length = sizeof (address);
        if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (fd, 8) != 0
            || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            ::close (fd);
            return -1;
        }

        boundPort = ntohs (address.sin_port);
        return fd;
    }
}

IcyTestServer::IcyTestServer (juce::MemoryBlock audioToServe, int bytesPerSecond, const Scenario& scenario)
    : audio (std::move (audioToServe)), audioBytesPerSecond (bytesPerSecond), current (scenario)
{
    // The port is set before the thread starts and not changed afterwards, so url() reads it
    // without the lock. Without a listener no thread is started.
    listener = openListener (port);
    if (listener >= 0)
        thread = std::thread ([this] { serve(); });
}

IcyTestServer::~IcyTestServer()
{
    // The order is flag, join, close: the thread polls the listener until it ends, and a
    // descriptor closed earlier could be reused for something else while still being polled.
    stopping.store (true);
    if (thread.joinable())
        thread.join();
    if (listener >= 0)
        ::close (listener);
}

juce::String IcyTestServer::url() const
{
    return "http://127.0.0.1:" + juce::String (port) + "/stream";
}

void IcyTestServer::setScenario (const Scenario& scenario)
{
    const std::lock_guard<std::mutex> lock (mutex);
    current = scenario;
}

int IcyTestServer::connectionCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) acceptTimes.size();
}

std::vector<double> IcyTestServer::connectionTimes() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return acceptTimes;
}

juce::String IcyTestServer::lastRequest() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return request;
}

juce::String IcyTestServer::refusedUrl()
{
    int unusedPort = 0;
    const auto fd = openListener (unusedPort);
    ::close (fd);   // the port is free again and nothing listens on it
    return "http://127.0.0.1:" + juce::String (unusedPort) + "/stream";
}

juce::String IcyTestServer::latin1 (const std::string& bytes)
{
    juce::String text;
    // The cast through unsigned char keeps high bytes positive: 0xe9 becomes 233, its Latin-1 code
    // point, where a signed char would give -23.
    for (const auto byte : bytes)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) byte);
    return text;
}

juce::String IcyTestServer::windows1252 (const std::string& bytes)
{
    // The code page's own table for 0x80..0x9F, where it differs from Latin-1.
    static const juce::juce_wchar high[32] { 0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021,
                                             0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
                                             0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                             0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178 };
    juce::String text;
    for (const auto byte : bytes)
    {
        const auto value = (unsigned char) byte;
        // Only 0x80 to 0x9f go through the table, so 0x93 takes entry 19, 0x201c. The other bytes
        // are their own code points.
        text += juce::String::charToString (value >= 0x80 && value < 0xa0 ? high[value - 0x80] : (juce::juce_wchar) value);
    }
    return text;
}

//==============================================================================
void IcyTestServer::serve()
{
    while (! stopping.load())
    {
        pollfd waiting { listener, POLLIN, 0 };
        if (::poll (&waiting, 1, pollMs) <= 0)
            continue;

        const auto socket = ::accept (listener, nullptr, nullptr);
        if (socket < 0)
            continue;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            acceptTimes.push_back (nowMs());
        }

        if (handle (socket))
        {
            ::shutdown (socket, SHUT_RDWR);
        }
        else
        {
            // With a linger time of 0, close() also drops data not yet sent, so the client may
            // miss the last audio bytes.
            const linger abort { 1, 0 };   // closing now sends a reset
            ::setsockopt (socket, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
        }

        ::close (socket);
    }
}

// False when the connection is to be reset rather than closed.
bool IcyTestServer::handle (int socket)
{
    // A copy, so that setScenario() can prepare the next connection while this one runs to its end
    // without holding the mutex.
    Scenario scenario;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        scenario = current;
    }

    const auto text = readRequest (socket);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Stored before anything is answered, so a client that has its reply can rely on
        // lastRequest() giving the request behind it.
        request = text;
    }

    if (scenario.ending == Ending::neverAnswer)
    {
        waitForClientToLeave (socket);
        return true;
    }

    if (! pause (scenario.responseDelayMs))
        return true;

    if (! scenario.wholeAnswer.isEmpty())
    {
        sendAll (socket, scenario.wholeAnswer.getData(), scenario.wholeAnswer.getSize());
        return true;
    }

    // The space after the path makes the match exact: with /live as the target, "GET /live
    // HTTP/1.0" goes on to the stream, while "GET /live2 HTTP/1.0" is redirected.
    if (scenario.redirectTo.isNotEmpty() && ! text.startsWith ("GET " + scenario.redirectTo + " "))
    {
        const auto moved = "HTTP/1.0 302 Found\r\nLocation: " + scenario.redirectTo + "\r\nContent-Length: 0\r\n\r\n";
        sendAll (socket, moved.toRawUTF8(), moved.getNumBytesAsUTF8());
        return true;
    }

    const auto wantsMetadata = text.containsIgnoreCase ("Icy-MetaData: 1") && scenario.metaInt > 0;

    if (! sendResponseHeaders (socket, scenario, wantsMetadata) || scenario.status == Status::notFound)
        return true;

    // False means that a send failed, the server is stopping or there is no audio. The connection
    // then closes in the ordinary way, without the scenario's stall or reset.
    if (! sendAudio (socket, scenario, wantsMetadata))
        return true;

    if (scenario.ending == Ending::stallAfterAudio)
        waitForClientToLeave (socket);

    return scenario.ending != Ending::resetAfterAudio;
}

bool IcyTestServer::sendResponseHeaders (int socket, const Scenario& scenario, bool wantsMetadata)
{
    juce::String headers;

    if (scenario.status == Status::notFound)
    {
        headers << "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nNot found";
    }
    else
    {
        headers << (scenario.status == Status::icyOk ? "ICY 200 OK\r\n" : "HTTP/1.0 200 OK\r\n")
                << "Content-Type: " << scenario.contentType << "\r\n";

        if (scenario.icyName.isNotEmpty())
            headers << "icy-name: " << scenario.icyName << "\r\n";

        if (wantsMetadata)
            headers << "icy-metaint: " << scenario.metaInt << "\r\n";

        headers << scenario.extraHeaders;
    }

    // The raw lines are appended as bytes after the conversion, so a scenario can send header text
    // that is not valid UTF-8. The 404 answer is already complete, with its own blank line and
    // body.
    auto bytes = headers.toStdString();
    if (scenario.status != Status::notFound)
        bytes += scenario.rawHeaderLines + "\r\n";

    return sendAll (socket, bytes.data(), bytes.size());
}

// Audio at the scenario's pace, looped from the start of the stream, with a metadata block after
// every metaInt audio bytes.
bool IcyTestServer::sendAudio (int socket, const Scenario& scenario, bool withMetadata)
{
    const auto totalBytes = scenario.ending == Ending::keepStreaming || scenario.ending == Ending::closeInMetadata
                              ? std::numeric_limits<double>::max()
                              : scenario.audioSeconds * audioBytesPerSecond;
    // The floor of 1 keeps the division below from being by zero at a speed of 0. A stream of
    // 16000 bytes per second at speed 1 gives 16.
    const auto bytesPerMs = std::max (1.0, scenario.speed * audioBytesPerSecond / 1000.0);
    const auto* data = static_cast<const char*> (audio.getData());
    const auto size = audio.getSize();

    if (size == 0)
        return false;

    const auto burstBytes = scenario.burstSeconds * audioBytesPerSecond;
    const auto stallAtBytes = scenario.stallAfterSeconds < 0.0 ? -1.0 : scenario.stallAfterSeconds * audioBytesPerSecond;
    auto start = nowMs();
    double sent = 0.0;
    size_t position = 0;
    size_t untilMetadata = (size_t) scenario.metaInt;
    int blockIndex = 0;

    while (sent < totalBytes && ! stopping.load())
    {
        const auto remaining = (size_t) std::min (totalBytes - sent, (double) audioPieceBytes);
        // A piece ends at the piece size, the end of the looped audio, the end of the stream or
        // the next metadata block, whichever comes first. With a metaInt of 5000 and ample audio,
        // the pieces are 2048, 2048 and 904.
        auto piece = std::min ({ audioPieceBytes, size - position, remaining });
        if (withMetadata)
            piece = std::min (piece, untilMetadata);

        // A total that is not whole ends here: of 1000.5 bytes, 0.5 remain after 1000, which the
        // cast turns into 0. Without the break the loop would go on sending nothing.
        if (piece == 0)
            break;

        if (! sendAll (socket, data + position, piece))
            return false;

        sent += (double) piece;
        position = (position + piece) % size;

        if (withMetadata && (untilMetadata -= piece) == 0)
        {
            if (scenario.ending == Ending::closeInMetadata)
            {
                const std::string halfBlock { 2, 'S', 't', 'r', 'e', 'a', 'm', 'T' };   // promises 32 bytes, sends 7
                const auto& cut = scenario.cutMetadataBlock.empty() ? halfBlock : scenario.cutMetadataBlock;
                sendAll (socket, cut.data(), cut.size());
                return true;
            }

            if (! sendMetadataBlock (socket, scenario, blockIndex++))
                return false;
            untilMetadata = (size_t) scenario.metaInt;
        }

        // True only for the piece that crosses the mark, so the silence comes once: for a mark at
        // 16000, the eighth piece of 2048 takes the count from 14336 to 16384.
        if (stallAtBytes >= 0.0 && sent >= stallAtBytes && sent - (double) piece < stallAtBytes)
        {
            const auto stallStart = nowMs();
            if (! holdSilent (socket, scenario.stallSeconds * 1000.0))
                return true;   // the client gave up on the line
            // Moves the schedule on by the silence; otherwise the audio missed meanwhile would
            // count as overdue and go out at once.
            start += nowMs() - stallStart;
        }

        // The burst is due immediately and later bytes follow at the set pace: at 16 bytes per ms
        // with a burst of 32000, 48000 bytes sent are due 1000 ms after the start. Counting from
        // the start keeps late wake-ups from adding up.
        const auto due = start + std::max (0.0, sent - burstBytes) / bytesPerMs;
        while (nowMs() < due && ! stopping.load())
            juce::Thread::sleep ((int) std::clamp (due - nowMs(), 1.0, (double) pollMs));
    }

    return ! stopping.load();
}

bool IcyTestServer::sendMetadataBlock (int socket, const Scenario& scenario, int blockIndex)
{
    juce::MemoryBlock block;
    const auto text = blockIndex < scenario.metadataFromBlock ? std::string()
                    : ! scenario.rawMetadata.empty()          ? scenario.rawMetadata
                                                              : scenario.metadata.toStdString();
    // The length byte counts units of 16, rounded up: 20 bytes of text give 35 / 16 = 2, so 33
    // bytes are sent, the last 12 of them zeros from setSize(). Text beyond 255 * 16 = 4080 bytes
    // is cut off.
    const auto sixteens = std::min ((text.size() + 15) / 16, (size_t) 255);

    block.setSize (1 + sixteens * 16, true);
    static_cast<char*> (block.getData())[0] = (char) sixteens;
    std::memcpy (static_cast<char*> (block.getData()) + 1, text.data(), std::min (text.size(), sixteens * 16));

    return sendAll (socket, block.getData(), block.getSize());
}

bool IcyTestServer::sendAll (int socket, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        if (stopping.load())
            return false;

        pollfd writable { socket, POLLOUT, 0 };
        if (::poll (&writable, 1, pollMs) <= 0)
            continue;

        if ((writable.revents & (POLLERR | POLLHUP)) != 0)
            return false;

        // MSG_NOSIGNAL makes writing to a closed connection an error result instead of a SIGPIPE,
        // which by default ends the process. A send may take only part of the data, so the loop
        // goes on after the bytes written.
        const auto written = ::send (socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }

        bytes += written;
        size -= (size_t) written;
    }

    return true;
}

// Reads up to the blank line that ends the headers. It also stops at 16384 bytes, at the deadline,
// when the client leaves or when the server stops, so the text can be incomplete or empty.
juce::String IcyTestServer::readRequest (int socket)
{
    std::string text;
    const auto deadline = nowMs() + requestTimeoutMs;

    while (text.find ("\r\n\r\n") == std::string::npos && text.size() < 16384
           && nowMs() < deadline && ! stopping.load())
    {
        pollfd readable { socket, POLLIN, 0 };
        if (::poll (&readable, 1, pollMs) <= 0)
            continue;

        char buffer[1024];
        const auto received = ::recv (socket, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (received <= 0)
            break;

        text.append (buffer, (size_t) received);
    }

    return juce::String (text);
}

void IcyTestServer::waitForClientToLeave (int socket)
{
    while (! stopping.load())
    {
        pollfd readable { socket, POLLIN, 0 };
        if (::poll (&readable, 1, pollMs) <= 0)
            continue;

        // Data from the client is read and thrown away, as it would otherwise make every poll
        // return at once. A result of 0 means that the client closed its side.
        char buffer[1024];
        const auto received = ::recv (socket, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

// False when the client left during the wait.
bool IcyTestServer::holdSilent (int socket, double milliseconds)
{
    const auto end = nowMs() + milliseconds;

    while (nowMs() < end && ! stopping.load())
    {
        pollfd readable { socket, POLLIN, 0 };
        // The wait shrinks towards the end so as not to overrun it by a whole poll. The minimum of
        // 1 keeps a remainder of 0.4 ms from becoming a timeout of 0 and a busy loop.
        if (::poll (&readable, 1, (int) std::clamp (end - nowMs(), 1.0, (double) pollMs)) <= 0)
            continue;

        char buffer[1024];
        const auto received = ::recv (socket, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR))
            return false;
    }

    return ! stopping.load();
}

// False only when the server is stopping. The socket is not watched here, so a client that leaves
// during the delay is noticed at a later send.
bool IcyTestServer::pause (int milliseconds)
{
    const auto end = nowMs() + milliseconds;
    while (nowMs() < end)
    {
        if (stopping.load())
            return false;
        juce::Thread::sleep (std::min (pollMs, std::max (1, (int) (end - nowMs()))));
    }
    return ! stopping.load();
}
