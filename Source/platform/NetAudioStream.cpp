#include "NetAudioStream.h"
#include "IcyText.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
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

    // The host of "scheme://[user[:password]@]host[:port][/path]". Empty for an address in
    // brackets (IPv6), which needs no lookup.
    juce::String hostNameOf (const juce::String& url)
    {
        const auto authority = url.fromFirstOccurrenceOf ("://", false, false)
                                  .upToFirstOccurrenceOf ("/", false, false)
                                  .upToFirstOccurrenceOf ("?", false, false)
                                  .upToFirstOccurrenceOf ("#", false, false);
        const auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);

        if (hostAndPort.startsWithChar ('['))
            return {};

        return hostAndPort.upToFirstOccurrenceOf (":", false, false);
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

    if (io != nullptr)
        avio_closep (&io);
}

//==============================================================================
bool NetAudioStream::connect (const juce::String& url)
{
    AVDictionary* options = nullptr;
    av_dict_set (&options, "icy", "1", 0);   // sends "Icy-MetaData: 1" and strips the metadata blocks
    av_dict_set (&options, "headers", "Accept-Encoding: identity\r\n", 0);
    av_dict_set_int (&options, "timeout", (int64_t) settings.connectTimeoutMs * 1000, 0);
    av_dict_set_int (&options, "recv_buffer_size", settings.receiveBufferBytes, 0);

    AVIOInterruptCB interrupt { &NetAudioStream::interruptCallback, this };

    // The connect time-out runs until the response headers are in; opening the I/O context on its
    // own lets the read time-out take over for everything after them.
    startDeadline (settings.connectTimeoutMs);

    if (! lookUpHost (url))
    {
        av_dict_free (&options);
        return false;
    }

    const auto result = avio_open2 (&io, url.toRawUTF8(), AVIO_FLAG_READ, &interrupt, &options);
    av_dict_free (&options);

    return result >= 0 && io != nullptr;
}

// The library's own name lookup cannot be interrupted, so the host is looked up first on a helper
// thread that is left to finish alone when the caller gives up. A host that resolves once is
// normally answered at once the second time.
bool NetAudioStream::lookUpHost (const juce::String& url)
{
    const auto scheme = url.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return true;

    const auto host = hostNameOf (url);
    if (host.isEmpty())
        return true;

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
    format = avformat_alloc_context();
    if (format == nullptr)
        return false;

    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = { &NetAudioStream::interruptCallback, this };
    format->probesize = probeBytes;
    format->format_probesize = probeBytes;
    format->max_analyze_duration = analyseMicroseconds;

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
    auto lines = juce::StringArray::fromLines (readOption ("icy_metadata_headers"));
    lines.removeEmptyStrings();
    return lines;
}

juce::String NetAudioStream::getMetadata() const
{
    return readOption ("icy_metadata_packet");
}

juce::String NetAudioStream::readOption (const char* name) const
{
    if (io == nullptr)
        return {};

    uint8_t* value = nullptr;
    if (av_opt_get (io, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || value == nullptr)
        return {};

    auto text = IcyText::fromServerBytes (reinterpret_cast<const char*> (value));
    av_free (value);
    return text;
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
