#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** A small HTTP/ICY radio server on 127.0.0.1 for tests. It serves one connection at a time, as a
    radio client only ever holds one, and plays the scenario set at the time of each connection.
    Every wait inside it is bounded and ends when the server is destroyed. */
class IcyTestServer
{
public:
    enum class Status { httpOk, icyOk, notFound };

    enum class Ending
    {
        keepStreaming,     ///< loops the audio until the client leaves
        closeAfterAudio,   ///< sends audioSeconds of audio, then closes
        stallAfterAudio,   ///< sends audioSeconds of audio (0: only the headers), then holds the line silent
        resetAfterAudio,   ///< sends audioSeconds of audio (0: only the headers), then resets the connection
        closeInMetadata,   ///< sends audio up to the first metadata block, part of that block (cutMetadataBlock), then closes
        neverAnswer        ///< accepts and reads the request but never answers
    };

    struct Scenario
    {
        Status status = Status::httpOk;
        juce::String contentType = "audio/mpeg";
        juce::String icyName;           ///< no "icy-name" header when empty
        int metaInt = 8192;             ///< audio bytes between metadata blocks; 0 sends none
        juce::String metadata;          ///< text of the metadata blocks from metadataFromBlock on
        int metadataFromBlock = 0;      ///< earlier blocks are empty
        Ending ending = Ending::keepStreaming;
        double audioSeconds = 0.0;
        double speed = 4.0;             ///< sending rate in times real time
        double burstSeconds = 0.0;      ///< audio sent at once on connecting, before the pace begins
        double stallAfterSeconds = -1.0;   ///< when not negative, the audio after which the line is held silent...
        double stallSeconds = 0.0;      ///< ...for this long (in real time), then the audio goes on; the stall ends when the client leaves
        int responseDelayMs = 0;        ///< pause between the request and the answer
        juce::String extraHeaders;      ///< further response header lines, each ending in "\r\n"
        std::string rawHeaderLines;     ///< header lines as bytes, sent as they stand after extraHeaders
        std::string rawMetadata;        ///< when set, the metadata text as bytes, sent as they stand in place of metadata
        std::string cutMetadataBlock;   ///< what closeInMetadata sends, length byte first; when empty, 7 of 32 promised bytes
        juce::MemoryBlock wholeAnswer;  ///< when set, sent as the whole answer in place of the above, then the line closes
        juce::String redirectTo;        ///< when set, every request for another path than this is sent here with a 302
    };

    /** Serves `audio`, a stream of `audioBytesPerSecond`, until destroyed. */
    IcyTestServer (juce::MemoryBlock audio, int audioBytesPerSecond, const Scenario& scenario);
    ~IcyTestServer();

    /** "http://127.0.0.1:<port>/stream". */
    juce::String url() const;

    /** The scenario of the following connections. */
    void setScenario (const Scenario& scenario);

    int connectionCount() const;

    /** High-resolution millisecond times at which the connections were accepted. */
    std::vector<double> connectionTimes() const;

    /** The request text (request line and headers) of the latest connection. */
    juce::String lastRequest() const;

    /** A URL on a local port where nothing listens, so that connecting is refused. */
    static juce::String refusedUrl();

    /** Bytes read one character each, as Latin-1. */
    static juce::String latin1 (const std::string& bytes);

    /** Bytes read one character each, as Windows-1252: how a radio's text that is not UTF-8 reads
        when that gives no control character. */
    static juce::String windows1252 (const std::string& bytes);

    IcyTestServer (const IcyTestServer&) = delete;
    IcyTestServer& operator= (const IcyTestServer&) = delete;

private:
    void serve();
    bool handle (int socket);
    bool sendResponseHeaders (int socket, const Scenario& scenario, bool wantsMetadata);
    bool sendAudio (int socket, const Scenario& scenario, bool withMetadata);
    bool sendMetadataBlock (int socket, const Scenario& scenario, int blockIndex);
    bool sendAll (int socket, const void* data, size_t size);
    juce::String readRequest (int socket);
    void waitForClientToLeave (int socket);
    bool pause (int milliseconds);
    bool holdSilent (int socket, double milliseconds);

    const juce::MemoryBlock audio;
    const int audioBytesPerSecond;

    mutable std::mutex mutex;
    Scenario current;
    std::vector<double> acceptTimes;
    juce::String request;

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
