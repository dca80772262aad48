/*
 * Reads the audio track of MPEG-4 files through FFmpeg, which pulls its bytes from a
 * juce::InputStream by way of two callbacks. createReaderFor checks the first box, then M4aReader
 * opens the container and the decoder and decodes one frame to learn the rate, the channels and
 * the time stamp of sample 0. From then on readSamples copies out of pending, the last decoded
 * frame, and decodeNextFrame refills it by feeding packets until a frame comes out. A read that
 * does not continue at nextSample() goes through seekTo first. There is no writing:
 * createWriterFor gives nullptr.
 */
#include "platform/M4aAudioFormat.h"

#include <cstring>

// FFmpeg's headers are plain C without guards for C++; without this the calls would look for
// mangled names and fail to link.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace
{
    const char* const m4aFormatName = "M4A file";

    // Only the MPEG-4 demuxer may look at the data: a file that merely carries the extension must
    // never reach FFmpeg's other demuxers, some of which follow references to further files.
    const char* const mpeg4Demuxers = "mov,mp4,m4a,3gp,3g2,mj2";

    constexpr int ioBufferSize = 32768;

    // AAC needs a frame or two before the seek point to rebuild its overlap; two frames of 2048
    // cover every AAC profile.
    constexpr juce::int64 seekPreRollSamples = 4096;

    // Forward jumps shorter than this are decoded through rather than sought, which is exact.
    constexpr juce::int64 decodeThroughLimitSamples = 65536;

    // A damaged or crafted header can claim any length, and users of a reader size themselves by
    // it (the thumbnail allocates for the whole of it). No packet of any codec this container
    // carries decodes to more than 65536 samples, and no track lasts a day.
    constexpr juce::int64 maxSamplesPerPacket = 65536;
    constexpr double maxTrackSeconds = 24.0 * 60.0 * 60.0;

    // Rates above this come from a damaged header; players would resample by the ratio and read
    // that many times the samples for every block.
    constexpr int maxSampleRate = 768000;

    // A stream that keeps failing to decode is treated as ended instead of spinning forever.
    constexpr int maxConsecutiveDecodeErrors = 64;

    void silenceFFmpegLogging()
    {
        // The log level is global to FFmpeg, so this quiets it for the whole process. A static
        // initialiser runs once, even when two threads arrive together.
        static const bool once = [] { av_log_set_level (AV_LOG_QUIET); return true; }();
        juce::ignoreUnused (once);
    }

    //==============================================================================
    class M4aReader : public juce::AudioFormatReader
    {
    public:
        explicit M4aReader (juce::InputStream* stream) : juce::AudioFormatReader (stream, m4aFormatName) {}

        // The base class deletes the stream in its own destructor, which runs after this one, so
        // the stream outlives the FFmpeg objects that point at it.
        ~M4aReader() override { closeDecoder(); }

        // Must return true before anything is read. After a false, whatever was opened so far is
        // left for closeDecoder() in the destructor.
        bool open()
        {
            if (! openContainer() || ! openDecoder())
                return false;

            // Rate and channels come from a decoded frame, not from the header, which for HE-AAC
            // may state half the real rate. numChannels is still 0 here, so convertFrame takes any
            // channel count.
            if (! decodeNextFrame() || frame->sample_rate <= 0 || frame->sample_rate > maxSampleRate
                || pendingCount <= 0)
                return false;

            // The first sound's time stamp is sample 0; encoder priming before it stays hidden.
            firstPts = frameTimestamp() != AV_NOPTS_VALUE ? frameTimestamp() : 0;
            // The frame just decoded stays pending, so a first read at sample 0 is served from it
            // without a seek.
            pendingStartSample = 0;

            sampleRate = frame->sample_rate;
            numChannels = (unsigned int) pending.getNumChannels();
            // These two settings tell callers that the int buffers they pass really hold 32-bit
            // floats, which is what readSamples writes through its casts.
            bitsPerSample = 32;
            usesFloatingPointData = true;
            // Both lengths are worked out from sampleRate, so it has to be set before this line.
            lengthInSamples = juce::jmin (streamLengthInSamples(), longestPlausibleLength());
            return true;
        }

        // Returns true in every case: what cannot be decoded is filled with silence, so a damaged
        // or short file goes quiet instead of failing the read.
        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (startSampleInFile != nextSample())
                seekTo (startSampleInFile);

            // Each turn copies what the pending frame still has. With frames of 1024 samples, a
            // read of 1500 from the start of one takes 1024, then 476 of the next, and leaves
            // pendingOffset at 476.
            while (numSamples > 0)
            {
                if (pendingOffset >= pendingCount && ! decodeNextFrame())
                {
                    // The rest of the request is silence. Moving the position on as well lets the
                    // next sequential read match nextSample() and skip the seek.
                    clearDest (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
                    forgetPendingAt (nextSample() + numSamples);  // the position moves on past the end
                    return true;
                }

                const auto available = pendingCount - pendingOffset;
                const auto count = juce::jmin (numSamples, available);

                for (int channel = 0; channel < numDestChannels; ++channel)
                {
                    // A null destination is a channel the caller does not want.
                    if (destChannels[channel] == nullptr)
                        continue;

                    auto* dest = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;
                    // Destinations past the last source channel repeat it: for a mono file,
                    // channel 1 gives jmin (1, 0) = 0, so both sides get the same samples.
                    const auto sourceChannel = juce::jmin (channel, pending.getNumChannels() - 1);
                    juce::FloatVectorOperations::copy (dest, pending.getReadPointer (sourceChannel, pendingOffset), count);
                }

                pendingOffset += count;
                startOffsetInDestBuffer += count;
                numSamples -= count;
            }

            return true;
        }

    private:
        //==============================================================================
        static int readFromStream (void* opaque, uint8_t* buffer, int size)
        {
            auto* stream = static_cast<juce::InputStream*> (opaque);
            const auto bytesRead = stream->read (buffer, size);
            // FFmpeg wants AVERROR_EOF at the end, not 0. A failed read is reported the same way,
            // so a stream that breaks off simply ends.
            return bytesRead > 0 ? bytesRead : AVERROR_EOF;
        }

        static int64_t seekInStream (void* opaque, int64_t offset, int whence)
        {
            auto* stream = static_cast<juce::InputStream*> (opaque);

            // FFmpeg also uses this callback to ask for the size, and then the stream must not
            // move.
            if ((whence & AVSEEK_SIZE) != 0)
                return stream->getTotalLength();

            // AVSEEK_FORCE is only a hint added to the mode; left in, it would keep the cases
            // below from matching. Each case turns offset into an absolute position: SEEK_END with
            // -100 in a stream of 5000 bytes gives 4900.
            switch (whence & ~AVSEEK_FORCE)
            {
                case SEEK_SET: break;
                case SEEK_CUR: offset += stream->getPosition(); break;
                case SEEK_END:
                {
                    const auto total = stream->getTotalLength();
                    // With an unknown length there is no end to count from.
                    if (total < 0) return -1;
                    offset += total;
                    break;
                }
                default: return -1;
            }

            return stream->setPosition (offset) ? stream->getPosition() : -1;
        }

        bool openContainer()
        {
            // The buffer must come from FFmpeg's allocator, since FFmpeg may free it and put
            // another in its place while reading.
            auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
            if (ioBuffer == nullptr)
                return false;

            io = avio_alloc_context (ioBuffer, ioBufferSize, 0, input, readFromStream, nullptr, seekInStream);
            // Once the context exists it holds the buffer, and closeDecoder() frees both; before
            // that the buffer has to be freed here.
            if (io == nullptr)
            {
                av_free (ioBuffer);
                return false;
            }

            format = avformat_alloc_context();
            if (format == nullptr)
                return false;

            format->pb = io;
            // Marks pb as the caller's, so that closing the format leaves io for closeDecoder() to
            // free.
            format->flags |= AVFMT_FLAG_CUSTOM_IO;
            // The format context frees this string along with itself, so it gets a copy from
            // FFmpeg's allocator and not the constant.
            format->format_whitelist = av_strdup (mpeg4Demuxers);

            const auto* demuxer = av_find_input_format ("mp4");
            if (avformat_open_input (&format, nullptr, demuxer, nullptr) < 0)
            {
                format = nullptr;  // freed by the failed open
                return false;
            }

            // An .mp4 with nothing but video ends here, as a negative index means that no audio
            // stream was found.
            streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (streamIndex < 0)
                return false;

            // Lets the demuxer pass over the packets of video and other tracks instead of handing
            // them out.
            for (unsigned int i = 0; i < format->nb_streams; ++i)
                if ((int) i != streamIndex)
                    format->streams[i]->discard = AVDISCARD_ALL;

            return true;
        }

        // The packet and the frame are allocated once and reused for every decode, while
        // openCodec() runs again after each jump.
        bool openDecoder()
        {
            packet = av_packet_alloc();
            frame = av_frame_alloc();
            return packet != nullptr && frame != nullptr && openCodec();
        }

        // Replaces any earlier decoder by a new one built from the stream's parameters. On failure
        // codec may be null or not open, which decodeNextFrame checks before using it.
        bool openCodec()
        {
            avcodec_free_context (&codec);
            auto* stream = format->streams[streamIndex];
            const auto* decoder = avcodec_find_decoder (stream->codecpar->codec_id);
            if (decoder == nullptr)
                return false;

            codec = avcodec_alloc_context3 (decoder);
            // This also copies the codec's setup data from the container, without which raw AAC
            // packets cannot be decoded.
            if (codec == nullptr || avcodec_parameters_to_context (codec, stream->codecpar) < 0)
                return false;

            // Gives the decoder the unit of the packets' time stamps, which it needs to correct
            // them when it trims priming samples.
            codec->pkt_timebase = stream->time_base;
            codec->thread_count = 1;

            return avcodec_open2 (codec, decoder, nullptr) >= 0;
        }

        // FFmpeg's free functions accept null pointers and reset them, so this works after an
        // open() that failed at any step.
        void closeDecoder()
        {
            swr_free (&resampler);
            av_frame_free (&frame);
            av_packet_free (&packet);
            avcodec_free_context (&codec);

            // The format goes before io, because it still points at io through pb.
            if (format != nullptr)
                avformat_close_input (&format);

            if (io != nullptr)
            {
                // Freed through io->buffer because the buffer may no longer be the one handed
                // over; avio_context_free leaves it alone.
                av_freep (&io->buffer);
                avio_context_free (&io);
            }
        }

        //==============================================================================
        juce::int64 nextSample() const { return pendingStartSample + pendingOffset; }

        juce::int64 frameTimestamp() const
        {
            // The best-effort stamp is the decoder's estimate from the packet's stamps, and can
            // exist where the frame has no pts.
            return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        }

        juce::int64 timestampToSample (juce::int64 timestamp) const
        {
            // With a time base of 1/44100, a firstPts of 1024 and a stamp of 5120, this gives
            // sample 4096.
            return av_rescale_q (timestamp - firstPts, format->streams[streamIndex]->time_base,
                                 AVRational { 1, frame->sample_rate });
        }

        juce::int64 sampleToTimestamp (juce::int64 sample) const
        {
            // The way back from timestampToSample, with the rate fixed by open() and not that of
            // the latest frame.
            return firstPts + av_rescale_q (sample, AVRational { 1, (int) sampleRate },
                                            format->streams[streamIndex]->time_base);
        }

        juce::int64 streamLengthInSamples() const
        {
            const auto* stream = format->streams[streamIndex];

            // The track's own duration comes first, as the container's covers its longest track,
            // which may be a video that outlasts the sound.
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                return av_rescale_q (stream->duration, stream->time_base, AVRational { 1, (int) sampleRate });

            // The container counts in microseconds: 5000000 at 44100 Hz gives 220500 samples.
            if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                return av_rescale_q (format->duration, AVRational { 1, AV_TIME_BASE }, AVRational { 1, (int) sampleRate });

            return 0;
        }

        juce::int64 longestPlausibleLength() const
        {
            // A day at 48000 Hz is 4147200000 samples, more than a 32-bit int holds.
            auto longest = (juce::int64) (maxTrackSeconds * sampleRate);
            const auto packets = format->streams[streamIndex]->nb_frames;

            // The packet count is 0 when the container does not give one, and then the day alone
            // is the limit. Ten packets cap the length at 655360 samples, whatever duration the
            // header claims.
            if (packets > 0)
                longest = juce::jmin (longest, packets * maxSamplesPerPacket);

            return longest;
        }

        /** Decodes the next frame into `pending`; false at the end of the stream. */
        bool decodeNextFrame()
        {
            // True after jumpNear could not reopen the codec; reads then give silence.
            if (codec == nullptr || ! avcodec_is_open (codec))
                return false;

            int consecutiveErrors = 0;

            // Asks for a frame first and sends a packet only when none comes, as one packet may
            // yield several frames and a decoder with output waiting may refuse more input.
            for (;;)
            {
                const auto received = avcodec_receive_frame (codec, frame);

                if (received == 0)
                {
                    if (convertFrame())
                        return true;

                    // The count starts anew with each call and covers failed conversions and
                    // failed decodes alike: 64 are passed over, the 65th ends the call.
                    if (++consecutiveErrors > maxConsecutiveDecodeErrors)
                        return false;

                    continue;
                }

                if (received == AVERROR_EOF)
                    return false;

                // EAGAIN only says that the decoder needs more input, so it is not counted as a
                // failure.
                if (received != AVERROR (EAGAIN) && ++consecutiveErrors > maxConsecutiveDecodeErrors)
                    return false;

                if (! sendNextPacket())
                    return false;
            }
        }

        // True means that asking for a frame again is worthwhile, even if the decoder refused the
        // packet; false means that the end was already signalled.
        bool sendNextPacket()
        {
            if (decoderDrained)
                return false;

            for (;;)
            {
                if (av_read_frame (format, packet) < 0)
                {
                    // An empty packet makes the decoder give out the frames it still holds back.
                    // It takes no more input after that, hence decoderDrained. A read error counts
                    // as the end too.
                    avcodec_send_packet (codec, nullptr);
                    decoderDrained = true;
                    return true;
                }

                const auto ours = packet->stream_index == streamIndex;

                if (ours)
                    avcodec_send_packet (codec, packet);  // a damaged packet is skipped, not fatal

                // The packet is reused, so its data must be let go on every turn, whichever stream
                // it belongs to, or it would leak.
                av_packet_unref (packet);

                if (ours)
                    return true;
            }
        }

        /** Converts the received frame to planar floats in `pending`; false when it cannot be. */
        bool convertFrame()
        {
            const auto channels = frame->ch_layout.nb_channels;

            if (channels <= 0 || frame->nb_samples <= 0 || frame->sample_rate <= 0)
                return false;

            // The channel count is fixed once open() has published it, so a frame that differs
            // later is refused and counted as an error.
            if (numChannels > 0 && channels != (int) numChannels)
                return false;

            if (! configureResampler())
                return false;

            // The last argument keeps the allocated memory when it is large enough, so frames of a
            // steady size cause no new allocation.
            pending.setSize (channels, frame->nb_samples, false, false, true);

            // swr_convert takes byte pointers, one per plane; planar float has one plane per
            // channel, just as AudioBuffer does.
            auto** destination = const_cast<uint8_t**> (reinterpret_cast<uint8_t* const*> (pending.getArrayOfWritePointers()));
            const auto converted = swr_convert (resampler,
                                                destination,
                                                frame->nb_samples,
                                                const_cast<const uint8_t**> (frame->extended_data),
                                                frame->nb_samples);
            if (converted <= 0)
                return false;

            // Taken before pendingCount is overwritten below: a frame at 2048 with 1024 samples
            // puts the next one at 3072.
            const auto previousEnd = pendingStartSample + pendingCount;
            const auto timestamp = frameTimestamp();

            // The time stamp counts only for the first frame after a jump. Otherwise positions are
            // summed from sample counts, so coarse or rounded stamps open no gaps. Without a stamp
            // after a jump, the position set by jumpNear stands.
            pendingStartSample = (positionFromTimestamp && timestamp != AV_NOPTS_VALUE)
                                     ? timestampToSample (timestamp)
                                     : previousEnd;
            positionFromTimestamp = false;
            pendingCount = converted;
            pendingOffset = 0;
            return true;
        }

        // Only the sample format is converted; rate and layout are equal on both sides. The
        // converter is kept until a frame arrives with another format, rate or channel count.
        bool configureResampler()
        {
            const auto sourceFormat = (AVSampleFormat) frame->format;

            if (resampler != nullptr && sourceFormat == resamplerFormat
                && frame->sample_rate == resamplerRate
                && frame->ch_layout.nb_channels == resamplerChannels)
                return true;

            swr_free (&resampler);

            // The default layout for this many channels serves as source and destination, so the
            // channels are neither mixed nor reordered.
            AVChannelLayout layout;
            av_channel_layout_default (&layout, frame->ch_layout.nb_channels);

            const auto result = swr_alloc_set_opts2 (&resampler,
                                                     &layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                                                     &layout, sourceFormat, frame->sample_rate,
                                                     0, nullptr);
            av_channel_layout_uninit (&layout);

            if (result < 0 || swr_init (resampler) < 0)
            {
                // Leaves resampler null, so the next frame tries to set it up again.
                swr_free (&resampler);
                return false;
            }

            resamplerFormat = sourceFormat;
            resamplerRate = frame->sample_rate;
            resamplerChannels = frame->ch_layout.nb_channels;
            return true;
        }

        //==============================================================================
        void seekTo (juce::int64 target)
        {
            const auto current = nextSample();

            // Covers short steps back as well: with 4096 to 5119 pending, target 4100 only sets
            // pendingOffset to 4.
            if (target >= pendingStartSample && target < pendingStartSample + pendingCount)
            {
                pendingOffset = (int) (target - pendingStartSample);
                return;
            }

            // Going back before the pending frame needs a jump, however short the way. Going
            // forward from 10000, a target of 70000 is decoded through and one of 80000 is jumped
            // to.
            if (target < current || target - current > decodeThroughLimitSamples)
                jumpNear (target);

            // Decodes and drops frames until one reaches past the target; after a jump these
            // include the pre-roll.
            while (pendingStartSample + pendingCount <= target)
            {
                if (! decodeNextFrame())
                {
                    forgetPendingAt (target);  // the audio ends before the target
                    return;
                }
            }

            // When the first frame after a jump starts late, the position is taken as reached, so
            // the next sequential read does not seek again.
            pendingOffset = (int) juce::jlimit ((juce::int64) 0, (juce::int64) pendingCount, target - pendingStartSample);
            // Changes nothing when the target lies inside the frame. If the target is 10000 and
            // the frame starts at 10240, the offset is clamped to 0 and the frame counts as
            // starting at 10000.
            pendingStartSample = target - pendingOffset;
        }

        /** Past the end of the audio: the last frame decoded must not be handed out again for
            positions there, so nothing stays pending. */
        void forgetPendingAt (juce::int64 position)
        {
            pendingStartSample = position;
            pendingCount = 0;
            pendingOffset = 0;
        }

        /** Puts the demuxer a little before the target and lets the next frame's time stamp say where
            decoding resumes. */
        void jumpNear (juce::int64 target)
        {
            // The pre-roll may reach before the first sample: encoders put priming frames there.
            const auto timestamp = sampleToTimestamp (target - seekPreRollSamples);
            // The flag asks for a point at or before the time stamp; if that fails, the second
            // call accepts a point on either side of it.
            auto seekResult = av_seek_frame (format, streamIndex, timestamp, AVSEEK_FLAG_BACKWARD);

            if (seekResult < 0)
                seekResult = avformat_seek_file (format, streamIndex, INT64_MIN, timestamp, INT64_MAX, 0);

            // Nothing is pending until the first frame after the jump is decoded.
            pendingStartSample = seekResult < 0 ? 0 : target;
            pendingCount = 0;
            pendingOffset = 0;
            // Stays set until a frame has been converted, so failed frames in between do not use
            // it up.
            positionFromTimestamp = true;

            // A fresh decoder rather than a flushed one: a flush keeps some of the old frame's
            // state (AAC's window shape), which a decode from the start would not have seen.
            // Should it fail to open, decoding ends and reads give silence.
            decoderDrained = ! openCodec();
        }

        static void clearDest (int* const* destChannels, int numDestChannels, int offset, int numSamples)
        {
            for (int channel = 0; channel < numDestChannels; ++channel)
                if (destChannels[channel] != nullptr)
                    juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[channel]) + offset, numSamples);
        }

        //==============================================================================
        AVIOContext* io = nullptr;
        AVFormatContext* format = nullptr;
        AVCodecContext* codec = nullptr;
        SwrContext* resampler = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
        int streamIndex = -1;
        // Also set when no decoder could be opened after a jump; only a jump that opens a new one
        // clears it.
        bool decoderDrained = false;
        bool positionFromTimestamp = false;

        // What the present resampler was built for, compared with every frame.
        AVSampleFormat resamplerFormat = AV_SAMPLE_FMT_NONE;
        int resamplerRate = 0;
        int resamplerChannels = 0;

        // Time stamp of sample 0, in the stream's time base; set once by open().
        juce::int64 firstPts = AV_NOPTS_VALUE;
        juce::AudioBuffer<float> pending;     // the last decoded frame
        juce::int64 pendingStartSample = 0;   // file position of pending's first sample
        // pendingOffset runs from 0 to pendingCount; when they are equal, the next read has to
        // decode.
        int pendingCount = 0;
        int pendingOffset = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (M4aReader)
    };
}

//==============================================================================
M4aAudioFormat::M4aAudioFormat() : juce::AudioFormat (m4aFormatName, juce::StringArray { ".m4a", ".mp4" })
{
    silenceFFmpegLogging();
}

// The reader does not consult this list: a file with another rate opens as long as it is within
// maxSampleRate.
juce::Array<int> M4aAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000 };
}

juce::Array<int> M4aAudioFormat::getPossibleBitDepths() { return { 16, 24, 32 }; }
bool M4aAudioFormat::canDoStereo() { return true; }
bool M4aAudioFormat::canDoMono() { return true; }
bool M4aAudioFormat::isCompressed() { return true; }

bool M4aAudioFormat::looksLikeMpeg4 (juce::InputStream& stream)
{
    // The position is put back after the look, as the demuxer has to see the same bytes again.
    const auto start = stream.getPosition();
    char header[8] = {};
    const auto bytesRead = stream.read (header, (int) sizeof (header));
    stream.setPosition (start);

    if (bytesRead < (int) sizeof (header))
        return false;

    // A box starts with a four-byte size, then its four-letter type, so the type is compared from
    // the fifth byte on.
    for (const auto* boxType : { "ftyp", "moov", "mdat", "free", "skip", "wide" })
        if (std::memcmp (header + 4, boxType, 4) == 0)
            return true;

    return false;
}

juce::AudioFormatReader* M4aAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                           bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    if (looksLikeMpeg4 (*sourceStream))
    {
        // From here the reader owns the stream and deletes it along with itself.
        auto reader = std::make_unique<M4aReader> (sourceStream);

        if (reader->open())
            return reader.release();

        // The base class deletes input, so it is cleared before the reader goes when the caller
        // keeps the stream.
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;

        return nullptr;
    }

    if (deleteStreamIfOpeningFails)
        delete sourceStream;

    return nullptr;
}

juce::AudioFormatWriter* M4aAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                          const juce::StringPairArray&, int)
{
    return nullptr;
}
