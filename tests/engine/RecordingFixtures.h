#pragma once

#include "engine/SessionRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

/** Signals, pushers, file readers and misbehaving disks shared by the recorder tests. */
namespace RecordingFixtures
{
    /** Sample of frame n: a ramp that counts frames in steps of exactly one 24-bit step, so a file
        read back shows which frame each sample came from. The right channel is the negated left,
        so swapped channels show too. */
    inline float indexSample (juce::int64 frame, int channel, int offset = 0)
    {
        const auto k = (int) ((frame + offset) % 4194304) - 2097152;
        return (float) (channel == 0 ? k : -k) / 8388608.0f;
    }

    /** Pushes consecutive frames of the index signal in audio-sized blocks. */
    struct IndexPusher
    {
        explicit IndexPusher (int signalOffset = 0) : offset (signalOffset) {}

        void push (SessionRecorder& recorder, juce::int64 frames, int blockSize = 512)
        {
            while (frames > 0)
            {
                const auto n = (int) juce::jmin ((juce::int64) juce::jmin (blockSize, block.getNumSamples()), frames);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        block.setSample (ch, i, indexSample (next + i, ch, offset));

                recorder.pushAudio (block.getArrayOfReadPointers(), n);
                next += n;
                frames -= n;
            }
        }

        juce::int64 next = 0;
        int offset = 0;
        juce::AudioBuffer<float> block { 2, 4096 };
    };

    struct WavFile
    {
        bool valid = false;
        int bitsPerSample = 0;
        int numChannels = 0;
        double sampleRate = 0;
        juce::AudioBuffer<float> audio;
    };

    inline WavFile readWav (const juce::File& file)
    {
        WavFile result;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return result;

        result.valid = true;
        result.bitsPerSample = (int) reader->bitsPerSample;
        result.numChannels = (int) reader->numChannels;
        result.sampleRate = reader->sampleRate;
        result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return result;
    }

    /** The frames a WAV file's header counts in its data chunk when that header is true to the
        file (its RIFF and data sizes reach exactly to its end), else -1. */
    inline juce::int64 framesTheHeaderTrulyCounts (const juce::File& file, int bytesPerFrame = 6)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes) || bytes.getSize() < 12)
            return -1;

        const auto* data = static_cast<const char*> (bytes.getData());
        const auto size = (juce::int64) bytes.getSize();
        const auto word = [data] (juce::int64 at) { return (juce::int64) juce::ByteOrder::littleEndianInt (data + at); };

        if (juce::String (data, 4) != "RIFF" || juce::String (data + 8, 4) != "WAVE" || word (4) != size - 8)
            return -1;

        for (juce::int64 at = 12; at + 8 <= size; at += 8 + word (at + 4) + (word (at + 4) & 1))
            if (juce::String (data + at, 4) == "data")
                return word (at + 4) == size - at - 8 ? word (at + 4) / bytesPerFrame : -1;

        return -1;
    }

    /** Fails the test at the first frame of audio that is not the index signal from firstFrame on. */
    inline void expectIndexSignal (const juce::AudioBuffer<float>& audio, juce::int64 firstFrame, int offset = 0)
    {
        ASSERT_EQ (audio.getNumChannels(), 2);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (std::abs (audio.getSample (ch, i) - indexSample (firstFrame + i, ch, offset)) > 1.0e-7f)
                {
                    ADD_FAILURE() << "frame " << i << " channel " << ch << " holds " << audio.getSample (ch, i)
                                  << ", expected " << indexSample (firstFrame + i, ch, offset);
                    return;
                }
    }

    /** Polls until the condition holds; false once a time-out that only a hung run reaches passes. */
    inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
    {
        for (auto start = juce::Time::getMillisecondCounter(); ! condition();)
        {
            if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
                return false;

            juce::Thread::sleep (1);
        }

        return true;
    }

    /** Collects a recorder's events until one of the kind has come. */
    inline bool waitForEvent (SessionRecorder& recorder, SessionRecorder::Event::Kind kind,
                              std::vector<SessionRecorder::Event>& collected)
    {
        return waitUntil ([&]
        {
            for (auto& event : recorder.takeEvents())
                collected.push_back (std::move (event));

            for (auto& event : collected)
                if (event.kind == kind)
                    return true;

            return false;
        });
    }

    inline juce::StringArray fileNamesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

    /** Hands every call on to the opened file. */
    class ForwardingStream  : public juce::OutputStream
    {
    public:
        explicit ForwardingStream (std::unique_ptr<juce::FileOutputStream> file) : inner (std::move (file)) {}

        void flush() override                           { inner->flush(); }
        bool setPosition (juce::int64 pos) override     { return inner->setPosition (pos); }
        juce::int64 getPosition() override              { return inner->getPosition(); }
        bool write (const void* data, size_t n) override { return inner->write (data, n); }

    protected:
        std::unique_ptr<juce::FileOutputStream> inner;
    };

    /** A disk that fills up: the file cannot grow past capacity, but what is there can be rewritten. */
    class FullDiskStream  : public ForwardingStream
    {
    public:
        FullDiskStream (std::unique_ptr<juce::FileOutputStream> file, juce::int64 capacityBytes)
            : ForwardingStream (std::move (file)), capacity (capacityBytes) {}

        bool write (const void* data, size_t n) override
        {
            if (getPosition() + (juce::int64) n > capacity)
                return false;

            return inner->write (data, n);
        }

    private:
        juce::int64 capacity;
    };

    /** A disk that stops answering: the first write of audio data blocks until the test releases it. */
    struct Stall
    {
        juce::WaitableEvent stalled, released;
        std::atomic<bool> done { false };
        juce::String threadName;
    };

    class StallingStream  : public ForwardingStream
    {
    public:
        StallingStream (std::unique_ptr<juce::FileOutputStream> file, Stall& s)
            : ForwardingStream (std::move (file)), stall (s) {}

        bool write (const void* data, size_t n) override
        {
            if (n >= 1024 && ! stall.done.exchange (true))
            {
                stall.threadName = juce::Thread::getCurrentThread() != nullptr
                                     ? juce::Thread::getCurrentThread()->getThreadName() : juce::String();
                stall.stalled.signal();
                stall.released.wait (60000);
            }

            return inner->write (data, n);
        }

    private:
        Stall& stall;
    };
}
