#include "NetAudioStream.h"
#include "platform/SaneSamples.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
    // Enough to recognise MP3, AAC and Ogg from their first frames; the defaults would wait for
    // megabytes of a live stream that arrives in real time.
    constexpr int probeBytes = 64 * 1024;
    constexpr int64_t analyseMicroseconds = AV_TIME_BASE / 2;

    // A server may claim any rate. Far below the lowest rate of real stations, one decoded frame
    // spans minutes of sound, and converting it, or sizing buffers for it, takes gigabytes.
    constexpr int lowestPlayableRate = 4000;
    constexpr int highestPlayableRate = 768000;

    constexpr int mostRedirects = 5;
    constexpr int audioIoBytes = 32768;

    /** What a request needs of a station's address "scheme://[user[:password]@]host[:port][/path]". */
    struct StationAddress
    {
        bool secure = false;
        juce::String scheme, host, authority, path, credentials;
        int port = 0;
    };

    bool isSafeInRequest (const juce::String& text)
    {
        for (auto c : text)
            if (c <= ' ' || c == 0x7f)
                return false;
        return true;
    }

    bool parsePort (const juce::String& text, int& port)
    {
        if (text.isEmpty() || text.length() > 5 || ! text.containsOnly ("0123456789"))
            return false;
        port = text.getIntValue();
        return port > 0 && port < 65536;
    }

    bool parseAddress (const juce::String& url, StationAddress& address)
    {
        if (! url.contains ("://"))
            return false;

        address.scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        if (address.scheme != "http" && address.scheme != "https")
            return false;

        address.secure = address.scheme == "https";
        const auto rest = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("#", false, false);
        const auto pathStart = rest.indexOfAnyOf ("/?");
        auto authority = pathStart < 0 ? rest : rest.substring (0, pathStart);
        address.path = pathStart < 0 ? juce::String ("/") : rest.substring (pathStart);
        if (address.path.startsWithChar ('?'))
            address.path = "/" + address.path;
        address.path = address.path.replace (" ", "%20");

        if (authority.containsChar ('@'))
        {
            address.credentials = juce::URL::removeEscapeChars (authority.upToLastOccurrenceOf ("@", false, false));
            authority = authority.fromLastOccurrenceOf ("@", false, false);
        }

        address.authority = authority;
        juce::String portText;

        if (authority.startsWithChar ('['))
        {
            const auto close = authority.indexOfChar (']');
            if (close < 0)
                return false;

            address.host = authority.substring (1, close);
            const auto afterHost = authority.substring (close + 1);
            if (afterHost.isNotEmpty() && ! afterHost.startsWithChar (':'))
                return false;
            portText = afterHost.substring (1);
        }
        else
        {
            address.host = authority.upToFirstOccurrenceOf (":", false, false);
            portText = authority.fromFirstOccurrenceOf (":", false, false);
        }

        if (portText.isEmpty())
            address.port = address.secure ? 443 : 80;
        else if (! parsePort (portText, address.port))
            return false;

        return address.host.isNotEmpty() && isSafeInRequest (address.authority) && isSafeInRequest (address.path);
    }

    // A redirect names a whole address, one without its scheme, a path on the same host, or a
    // path beside the one asked for.
    juce::String resolveLocation (const juce::String& fromUrl, const juce::String& location)
    {
        StationAddress from;
        if (location.contains ("://") || ! parseAddress (fromUrl, from))
            return location;
        if (location.startsWith ("//"))
            return from.scheme + ":" + location;

        const auto origin = from.scheme + "://" + from.authority;
        if (location.startsWithChar ('/'))
            return origin + location;

        const auto directory = from.path.upToFirstOccurrenceOf ("?", false, false).upToLastOccurrenceOf ("/", true, false);
        return origin + directory + location;
    }

    juce::String requestText (const StationAddress& address)
    {
        juce::String text;
        text << "GET " << address.path << " HTTP/1.0\r\n"
             << "Host: " << address.authority << "\r\n"
             << "User-Agent: Zembrax\r\n"
             << "Accept: */*\r\n"
             << "Icy-MetaData: 1\r\n"
             << "Accept-Encoding: identity\r\n"
             << "Connection: close\r\n";

        if (address.credentials.isNotEmpty())
        {
            const auto& credentials = address.credentials;
            text << "Authorization: Basic "
                 << juce::Base64::toBase64 (credentials.toRawUTF8(), credentials.getNumBytesAsUTF8()) << "\r\n";
        }

        return text << "\r\n";
    }

    bool isPlayableRate (int rate) noexcept
    {
        return rate >= lowestPlayableRate && rate <= highestPlayableRate;
    }

    // The sample converter handles no more channels than this; a stream with more would open and
    // then fail every read, silent for good instead of being retried.
    constexpr int mostConvertibleChannels = 64;
}

// A failed set-up (the TLS library not ready yet) is tried again at the next call, so the engine's
// next prepare can still bring the radio up.
bool NetAudioStream::setUp()
{
    static std::mutex mutex;
    static bool ready = false;

    const std::lock_guard<std::mutex> lock (mutex);

    if (! ready)
    {
        av_log_set_level (AV_LOG_QUIET);
        ready = avformat_network_init() >= 0;
    }

    return ready;
}

std::unique_ptr<NetAudioStream> NetAudioStream::open (const juce::String& url, const Settings& settings,
                                                      std::function<bool()> shouldAbort)
{
    std::unique_ptr<NetAudioStream> stream (new NetAudioStream (settings, std::move (shouldAbort)));

    if (! stream->connect (url) || ! stream->openDecoder())
        return nullptr;

    return stream;
}

std::unique_ptr<NetAudioStream> NetAudioStream::openAnswer (IcyResponse::ReadFunction readAnswer, const Settings& settings,
                                                            std::function<bool()> shouldAbort)
{
    std::unique_ptr<NetAudioStream> stream (new NetAudioStream (settings, std::move (shouldAbort)));
    stream->startDeadline (settings.connectTimeoutMs);
    stream->response = std::make_unique<IcyResponse> (std::move (readAnswer));

    if (stream->response->readHead() != IcyResponse::Answer::audio || ! stream->openDecoder())
        return nullptr;

    return stream;
}

NetAudioStream::NetAudioStream (const Settings& s, std::function<bool()> abortCheck)
    : settings (s), shouldAbort (std::move (abortCheck))
{
}

NetAudioStream::~NetAudioStream()
{
    swr_free (&converter);
    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&decoder);

    if (format != nullptr)
        avformat_close_input (&format);   // leaves our own I/O context open

    if (audioIo != nullptr)
    {
        av_freep (&audioIo->buffer);
        avio_context_free (&audioIo);
    }

    closeConnection();
}

//==============================================================================
// The connect time-out runs until the response headers are in, across the station's redirects;
// the read time-out takes over for everything after them. The request asks for HTTP/1.0, so
// that no server may answer in chunks.
bool NetAudioStream::connect (const juce::String& firstUrl)
{
    startDeadline (settings.connectTimeoutMs);
    auto url = firstUrl;

    for (int hop = 0; hop <= mostRedirects; ++hop)
    {
        closeConnection();

        if (! request (url))
            return false;

        const auto answer = response->readHead();
        if (answer != IcyResponse::Answer::redirect)
            return answer == IcyResponse::Answer::audio;

        url = resolveLocation (url, response->getLocation());
    }

    return false;
}

bool NetAudioStream::request (const juce::String& url)
{
    StationAddress address;
    if (! parseAddress (url, address) || ! lookUpHost (address.host))
        return false;

    const auto host = address.host.containsChar (':') ? "[" + address.host + "]" : address.host;
    const auto target = juce::String (address.secure ? "tls://" : "tcp://") + host + ":" + juce::String (address.port);

    // The library's own time-out must never end a wait before ours does.
    const auto timeoutMs = std::max (settings.connectTimeoutMs, settings.readTimeoutMs);
    AVDictionary* options = nullptr;
    av_dict_set_int (&options, "timeout", (int64_t) timeoutMs * 1000, 0);
    av_dict_set_int (&options, "recv_buffer_size", settings.receiveBufferBytes, 0);

    AVIOInterruptCB interrupt { &NetAudioStream::interruptCallback, this };
    const auto opened = avio_open2 (&connection, target.toRawUTF8(), AVIO_FLAG_READ_WRITE, &interrupt, &options);
    av_dict_free (&options);

    if (opened < 0 || connection == nullptr)
        return false;

    const auto text = requestText (address);
    avio_write (connection, reinterpret_cast<const unsigned char*> (text.toRawUTF8()), (int) text.getNumBytesAsUTF8());
    avio_flush (connection);

    if (connection->error < 0)
        return false;

    response = std::make_unique<IcyResponse> ([this] (std::uint8_t* buffer, int size)
                                              { return readFromConnection (buffer, size); });
    return true;
}

void NetAudioStream::closeConnection()
{
    response.reset();

    if (connection != nullptr)
        avio_closep (&connection);
}

int NetAudioStream::readFromConnection (std::uint8_t* buffer, int size)
{
    if (connection == nullptr)
        return AVERROR_EOF;

    const auto got = avio_read_partial (connection, buffer, size);
    if (got > 0)
        return got;
    return got == 0 || got == AVERROR_EOF ? 0 : got;
}

// The library's own name lookup cannot be interrupted, so the host is looked up first on a helper
// thread that is left to finish alone when the caller gives up. A host that resolves once is
// normally answered at once the second time.
bool NetAudioStream::lookUpHost (const juce::String& host)
{
    if (host.isEmpty())
        return false;

    struct Lookup
    {
        std::atomic<bool> done { false };
        std::atomic<bool> found { false };
    };

    auto lookup = std::make_shared<Lookup>();

    try
    {
        std::thread ([lookup, name = host.toStdString()]
        {
            addrinfo hints {};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* addresses = nullptr;
            lookup->found.store (getaddrinfo (name.c_str(), nullptr, &hints, &addresses) == 0);
            if (addresses != nullptr)
                freeaddrinfo (addresses);
            lookup->done.store (true);
        }).detach();
    }
    catch (const std::system_error&)
    {
        return true;   // no thread to spare: the library looks the host up itself
    }

    while (! lookup->done.load())
    {
        if (shouldInterrupt())
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return lookup->found.load();
}

bool NetAudioStream::openDecoder()
{
    auto* buffer = static_cast<unsigned char*> (av_malloc (audioIoBytes));
    if (buffer == nullptr)
        return false;

    audioIo = avio_alloc_context (buffer, audioIoBytes, 0, this, &NetAudioStream::readAudio, nullptr, nullptr);
    if (audioIo == nullptr)
    {
        av_free (buffer);
        return false;
    }

    audioIo->seekable = 0;

    format = avformat_alloc_context();
    if (format == nullptr)
        return false;

    format->pb = audioIo;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = { &NetAudioStream::interruptCallback, this };
    format->probesize = probeBytes;
    format->format_probesize = probeBytes;
    format->max_analyze_duration = analyseMicroseconds;

    // The demuxer would otherwise note every packet for seeking, a stream that is never sought,
    // and the radio's memory would grow for as long as it plays.
    format->max_index_size = 0;

    startDeadline (settings.readTimeoutMs);

    if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
        return false;   // format was freed and cleared

    if (avformat_find_stream_info (format, nullptr) < 0)
        return false;

    const AVCodec* codec = nullptr;
    streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || codec == nullptr)
        return false;

    decoder = avcodec_alloc_context3 (codec);
    if (decoder == nullptr
        || avcodec_parameters_to_context (decoder, format->streams[streamIndex]->codecpar) < 0
        || avcodec_open2 (decoder, codec, nullptr) < 0)
        return false;

    sampleRate = decoder->sample_rate;
    numChannels = decoder->ch_layout.nb_channels;
    packet = av_packet_alloc();
    frame = av_frame_alloc();

    return isPlayableRate (sampleRate) && numChannels > 0 && numChannels <= mostConvertibleChannels
        && packet != nullptr && frame != nullptr;
}

//==============================================================================
juce::StringArray NetAudioStream::getHeaderLines() const
{
    return response != nullptr ? response->getIcyHeaderLines() : juce::StringArray();
}

juce::String NetAudioStream::getMetadata() const
{
    return response != nullptr ? response->getMetadata() : juce::String();
}

int NetAudioStream::readAudio (void* opaque, std::uint8_t* buffer, int size)
{
    auto& stream = *static_cast<NetAudioStream*> (opaque);
    const auto got = stream.response != nullptr ? stream.response->readAudio (buffer, size) : 0;

    if (got > 0)
        return got;
    return got == 0 ? AVERROR_EOF : got;
}

//==============================================================================
int NetAudioStream::read (float* interleaved, int maxFrames)
{
    if (maxFrames <= 0)
        return 0;

    if (pendingReadFrame >= pendingFrames)
    {
        pendingReadFrame = pendingFrames = 0;

        const auto result = decodeNextPacket();
        if (result != 0)
        {
            lastError = result > 0 ? Error::failed : Error::ended;
            return readFailed;
        }
    }

    const auto frames = std::min (maxFrames, pendingFrames - pendingReadFrame);
    lastError = Error::none;
    if (frames == 0)
        return 0;

    std::memcpy (interleaved, pending.data() + (size_t) pendingReadFrame * (size_t) numChannels,
                 sizeof (float) * (size_t) frames * (size_t) numChannels);
    pendingReadFrame += frames;
    return frames;
}

// 0 when the packet was taken (with or without audio), negative when the stream is over,
// positive when its audio could not be converted.
int NetAudioStream::decodeNextPacket()
{
    startDeadline (settings.readTimeoutMs);

    const auto readResult = av_read_frame (format, packet);
    if (readResult == AVERROR (EAGAIN))
        return 0;
    if (readResult < 0)
        return readResult;

    if (packet->stream_index != streamIndex)
    {
        av_packet_unref (packet);
        return 0;
    }

    // A damaged packet is only a short gap in a live stream, so it is skipped rather than reported.
    avcodec_send_packet (decoder, packet);
    av_packet_unref (packet);

    bool converted = true;
    while (avcodec_receive_frame (decoder, frame) == 0)
    {
        converted = convertFrame (*frame) && converted;
        av_frame_unref (frame);
    }

    return converted ? 0 : 1;
}

bool NetAudioStream::convertFrame (const AVFrame& decoded)
{
    if (! configureConverter (decoded))
        return false;

    const auto maxFrames = swr_get_out_samples (converter, decoded.nb_samples);
    if (maxFrames <= 0)
        return true;

    const auto needed = (size_t) (pendingFrames + maxFrames) * (size_t) numChannels;
    if (pending.size() < needed)
        pending.resize (needed);

    auto* out = reinterpret_cast<uint8_t*> (pending.data() + (size_t) pendingFrames * (size_t) numChannels);
    const auto converted = swr_convert (converter, &out, maxFrames,
                                        const_cast<const uint8_t**> (decoded.extended_data), decoded.nb_samples);
    if (converted < 0)
        return false;

    // A station's decoder may hand out anything a damaged or crafted stream makes, NaN included.
    SaneSamples::clean (reinterpret_cast<float*> (out), converted * numChannels);
    pendingFrames += converted;
    return true;
}

// Decoders hand out planar or integer samples, and a station may change its format mid-stream;
// the reader always gets interleaved floats at the rate and channel count it was told at open.
bool NetAudioStream::configureConverter (const AVFrame& decoded)
{
    const auto inputChannels = decoded.ch_layout.nb_channels;

    if (converter != nullptr && converterInputRate == decoded.sample_rate
        && converterInputFormat == decoded.format && converterInputChannels == inputChannels)
        return true;

    swr_free (&converter);
    converterInputRate = decoded.sample_rate;
    converterInputFormat = decoded.format;
    converterInputChannels = inputChannels;

    if (inputChannels <= 0 || ! isPlayableRate (decoded.sample_rate))
        return false;

    AVChannelLayout outputLayout {}, inputLayout {};
    av_channel_layout_default (&outputLayout, numChannels);

    if (decoded.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default (&inputLayout, inputChannels);
    else
        av_channel_layout_copy (&inputLayout, &decoded.ch_layout);

    const auto result = swr_alloc_set_opts2 (&converter, &outputLayout, AV_SAMPLE_FMT_FLT, sampleRate,
                                             &inputLayout, static_cast<AVSampleFormat> (decoded.format),
                                             decoded.sample_rate, 0, nullptr);
    av_channel_layout_uninit (&inputLayout);
    av_channel_layout_uninit (&outputLayout);

    if (result < 0 || converter == nullptr || swr_init (converter) < 0)
    {
        swr_free (&converter);
        return false;
    }

    return true;
}

//==============================================================================
int NetAudioStream::interruptCallback (void* opaque)
{
    return static_cast<const NetAudioStream*> (opaque)->shouldInterrupt() ? 1 : 0;
}

bool NetAudioStream::shouldInterrupt() const
{
    if (shouldAbort != nullptr && shouldAbort())
        return true;

    return juce::Time::getMillisecondCounterHiRes() > deadlineMs;
}

void NetAudioStream::startDeadline (int timeoutMs)
{
    deadlineMs = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
}
