#pragma once

#include "platform/radio/IcyResponse.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

/** One internet audio stream (HTTP or ICY, MP3, AAC or Ogg), decoded to interleaved float frames.
    Every call that can wait on the network gives up at the stream's time-outs or as soon as the
    caller's abort check says so, so the thread that owns the stream can always be stopped. */
class NetAudioStream
{
public:
    /** Network limits of a stream; tests shorten them. */
    struct Settings
    {
        int connectTimeoutMs = 20000;        ///< from the request to the end of the response headers
        int readTimeoutMs = 10000;           ///< longest wait for stream data once connected
        int stallTimeoutMs = 1500;           ///< longest wait for stream data while the radio still plays what it holds
        int receiveBufferBytes = 1 << 20;    ///< socket receive buffer: the bound of what is downloaded ahead
    };

    enum class Error { none, ended, failed };

    /** What read() returns when no frames can come; lastError() says why. */
    static constexpr int readFailed = -1;

    /** Prepares the process for network streams. Call before the first open; further calls are
        harmless, and after a failure they try again. True when streams can be opened. */
    static bool setUp();

    /** Connects with the "Icy-MetaData: 1" request header, follows the station's redirects and
        prepares decoding. nullptr when the server cannot be reached, refuses, times out, sends no
        playable audio or the caller aborts. */
    static std::unique_ptr<NetAudioStream> open (const juce::String& url, const Settings& settings,
                                                 std::function<bool()> shouldAbort);

    /** The same reading and decoding over an answer that something else carries, from its status
        line on; a redirect in it is refused. */
    static std::unique_ptr<NetAudioStream> openAnswer (IcyResponse::ReadFunction readAnswer, const Settings& settings,
                                                       std::function<bool()> shouldAbort);

    ~NetAudioStream();

    int getSampleRate() const noexcept   { return sampleRate; }
    int getNumChannels() const noexcept  { return numChannels; }

    /** The "icy-..." header lines of the server's response, as "name: value". */
    juce::StringArray getHeaderLines() const;

    /** The latest in-stream metadata text (for example "StreamTitle='...';"), empty when none came yet. */
    juce::String getMetadata() const;

    /** Reads up to maxFrames interleaved frames of getNumChannels() floats. Returns the frames read,
        0 when the last packet gave no audio yet, or readFailed. Waits for the network at most the
        read time-out. */
    int read (float* interleaved, int maxFrames);

    /** Changes the longest wait of the following reads. */
    void setReadTimeout (int timeoutMs) noexcept  { settings.readTimeoutMs = timeoutMs; }
    int getReadTimeout() const noexcept           { return settings.readTimeoutMs; }
    int getStallTimeout() const noexcept          { return settings.stallTimeoutMs; }

    /** Why the last read failed: ended once the stream is over (closed, timed out or aborted). */
    Error getLastError() const noexcept  { return lastError; }

    NetAudioStream (const NetAudioStream&) = delete;
    NetAudioStream& operator= (const NetAudioStream&) = delete;

private:
    NetAudioStream (const Settings& settings, std::function<bool()> shouldAbort);

    bool connect (const juce::String& url);
    bool request (const juce::String& url);
    void closeConnection();
    bool lookUpHost (const juce::String& host);
    int readFromConnection (std::uint8_t* buffer, int size);
    bool openDecoder();
    static int readAudio (void* opaque, std::uint8_t* buffer, int size);
    int decodeNextPacket();
    bool convertFrame (const AVFrame& frame);
    bool configureConverter (const AVFrame& frame);

    static int interruptCallback (void* opaque);
    bool shouldInterrupt() const;
    void startDeadline (int timeoutMs);

    Settings settings;
    std::function<bool()> shouldAbort;
    double deadlineMs = 0.0;

    AVIOContext* connection = nullptr;   // the socket, plain or TLS
    std::unique_ptr<IcyResponse> response;
    AVIOContext* audioIo = nullptr;      // the response's audio, as the demuxer reads it
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* converter = nullptr;
    int converterInputRate = 0, converterInputFormat = -1, converterInputChannels = 0;

    int streamIndex = -1;
    int sampleRate = 0;
    int numChannels = 0;

    std::vector<float> pending;   // interleaved frames decoded but not yet read
    int pendingFrames = 0;
    int pendingReadFrame = 0;

    Error lastError = Error::none;
};
