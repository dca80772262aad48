/*
 * Plays the outside world to a program on a JACK server: it records the program's outputs and
 * feeds a sine tone to its inputs. One process callback does both, and also keeps a peak level per
 * time window, a flag for non-finite samples and a count of missed frames. The xrun callback notes
 * where late cycles fell, so that peakOutsideLateCycles() can leave those stretches out. Callbacks
 * and callers share this state through atomics, with `written`, the number of frames heard, as the
 * common time line. The connect methods need the client the constructor opened and return false
 * without it.
 */
#include "JackPatchClient.h"

#include <jack/jack.h>

#include <cmath>

#include <thread>

namespace
{
    constexpr int ringSeconds = 120;
}

JackPatchClient::JackPatchClient (const juce::String& serverName)
{
    jack_status_t status {};
    auto* c = jack_client_open ("zbx_show_patch", (jack_options_t) (JackServerName | JackNoStartServer),
                                &status, serverName.toRawUTF8());
    if (c == nullptr)
        return;

    ownName = jack_get_client_name (c);
    sampleRate = (double) jack_get_sample_rate (c);

    // Two minutes per channel, allocated before activation since the callback must not allocate;
    // at 48 kHz that is 5,760,000 frames.
    for (auto& channel : ring)
        channel.assign ((size_t) (sampleRate * ringSeconds), 0.0f);

    ports[0] = jack_port_register (c, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports[1] = jack_port_register (c, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    tonePort = jack_port_register (c, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (c, &JackPatchClient::process, this);
    jack_set_xrun_callback (c, &JackPatchClient::xrun, this);

    // The process callback reads the server's clock through it from the first cycle on.
    client = c;

    if (ports[0] == nullptr || ports[1] == nullptr || tonePort == nullptr || jack_activate (c) != 0)
    {
        jack_client_close (c);
        // Set early for the callback, so it has to be cleared here, or the destructor would close
        // the client a second time.
        client = nullptr;
    }
}

JackPatchClient::~JackPatchClient()
{
    if (client != nullptr)
    {
        // No callback may run once the members it uses are being destroyed.
        jack_deactivate ((jack_client_t*) client);
        jack_client_close ((jack_client_t*) client);
    }
}

int JackPatchClient::xrun (void* self)
{
    auto& capture = *static_cast<JackPatchClient*> (self);
    // fetch_add() hands each xrun its own slot. Once the slots are used up, xruns are still
    // counted but their positions are not kept.
    const auto index = capture.xruns.fetch_add (1);
    if (index < maxLateCycles)
        capture.lateCycleFrames[index].store (capture.written.load());
    return 0;
}

int JackPatchClient::process (unsigned int frames, void* self)
{
    auto& capture = *static_cast<JackPatchClient*> (self);
    const auto size = (juce::int64) capture.ring[0].size();

    // Cycles this client missed under load are counted from the server's clock, for the log; the
    // ring keeps what it did hear back to back, so a level measured across a gap stays a level.
    const auto cycleStart = jack_last_frame_time ((jack_client_t*) capture.client);
    // The first cycle has no predecessor to compare with. If 5120 was expected and the clock says
    // 6144, 1024 frames were missed. The unsigned difference survives the clock's wrap-around, and
    // a step backwards becomes a huge number that the upper limit rejects.
    if (capture.cyclesSeen++ > 0)
        if (const auto missed = (jack_nframes_t) (cycleStart - capture.nextCycleStart); missed > 0 && missed < (jack_nframes_t) size)
            capture.missed.store (capture.missed.load (std::memory_order_relaxed) + (juce::int64) missed, std::memory_order_relaxed);
    capture.nextCycleStart = cycleStart + frames;

    const auto start = capture.written.load (std::memory_order_relaxed);

    // Whole frames per window; peakOutsideLateCycles() must use the same division to map windows
    // back to frames.
    const auto framesPerWindow = (juce::int64) capture.sampleRate / peakWindowsPerSecond;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* in = (const float*) jack_port_get_buffer ((jack_port_t*) capture.ports[channel], frames);
        auto& ring = capture.ring[channel];

        for (unsigned int i = 0; i < frames; ++i)
        {
            ring[(size_t) ((start + i) % size)] = in[i];
            // Windows are numbered from the first frame heard, and both channels share them, so a
            // window holds the louder channel's peak.
            const auto window = (start + i) / framesPerWindow;
            // A non-finite sample still goes into the ring but not into the peaks, where an
            // infinity would stay the maximum for good.
            if (! std::isfinite (in[i]))
                capture.nonFinite.store (true, std::memory_order_relaxed);
            else if (window < maxPeakWindows && std::abs (in[i]) > capture.windowPeaks[window].load (std::memory_order_relaxed))
                capture.windowPeaks[window].store (std::abs (in[i]), std::memory_order_relaxed);
        }
    }


    // Comes after the samples, so a reader that acquires this count finds them in place.
    capture.written.store (start + frames, std::memory_order_release);

    auto* tone = (float*) jack_port_get_buffer ((jack_port_t*) capture.tonePort, frames);
    // The phase advance per sample: 1000 Hz at 48 kHz gives 2 pi / 48, about 0.131. Frequency and
    // amplitude are read once per cycle, so a change takes effect at the next one.
    const auto step = 2.0 * juce::MathConstants<double>::pi * capture.toneFrequency.load() / capture.sampleRate;
    const auto amplitude = capture.toneAmplitude.load();

    for (unsigned int i = 0; i < frames; ++i)
    {
        tone[i] = amplitude * (float) std::sin (capture.tonePhase);
        // The phase carries over between cycles, which keeps the sine continuous even when the
        // frequency changes. Wrapping it keeps the precision from falling as the run goes on.
        capture.tonePhase = std::fmod (capture.tonePhase + step, 2.0 * juce::MathConstants<double>::pi);
    }

    return 0;
}

bool JackPatchClient::connectToProgramOutputs()
{
    if (client == nullptr)
        return false;

    auto* c = (jack_client_t*) client;
    const char** names = jack_get_ports (c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (names == nullptr)
        return false;

    juce::StringArray outputs;
    for (auto** name = names; *name != nullptr; ++name)
    {
        const juce::String port (*name);
        // What remains belongs to other clients. The names are copied into strings here because
        // the list is freed before they are used.
        if (! port.startsWith ("system:") && ! port.startsWith (ownName + ":"))
            outputs.add (port);
    }
    jack_free (names);

    int connected = 0;
    // The first port listed goes to in_1 and the second to in_2. A pair that is already connected
    // does not count, since jack_connect() reports it as an error.
    for (int i = 0; i < juce::jmin (2, outputs.size()); ++i)
        if (jack_connect (c, outputs[i].toRawUTF8(), jack_port_name ((jack_port_t*) ports[i])) == 0)
            ++connected;

    return connected > 0;
}

bool JackPatchClient::connectToProgramInputs()
{
    if (client == nullptr)
        return false;

    auto* c = (jack_client_t*) client;
    const char** names = jack_get_ports (c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    if (names == nullptr)
        return false;

    int connected = 0;
    for (auto** name = names; *name != nullptr; ++name)
    {
        const juce::String port (*name);
        // The connection is the last operand, so it is made only for ports that pass both name
        // checks. Unlike the outputs, there is no limit of two: the one tone port feeds every
        // input left.
        if (! port.startsWith ("system:") && ! port.startsWith (ownName + ":")
              && jack_connect (c, jack_port_name ((jack_port_t*) tonePort), *name) == 0)
            ++connected;
    }
    jack_free (names);
    return connected > 0;
}

// The two values are stored separately, so one cycle may play the new frequency at the old
// amplitude.
void JackPatchClient::setTone (double frequency, float amplitude) noexcept
{
    toneFrequency = frequency;
    toneAmplitude = amplitude;
}

juce::AudioBuffer<float> JackPatchClient::lastSeconds (double seconds) const
{
    const auto size = (juce::int64) ring[0].size();
    const auto end = written.load (std::memory_order_acquire);
    // Limited to what has been heard and to what the ring holds. Without a client it is 0 and the
    // loops do not run.
    const auto count = juce::jmin ((juce::int64) (seconds * sampleRate), end, size);
    juce::AudioBuffer<float> audio (2, (int) count);

    for (int channel = 0; channel < 2; ++channel)
        for (juce::int64 i = 0; i < count; ++i)
            audio.setSample (channel, (int) i, ring[(size_t) channel][(size_t) ((end - count + i) % size)]);

    return audio;
}

// Reads from an absolute position, counted in frames heard since the start, as `written` counts
// them. Frames lost in missed cycles have no number, so positions drift from the server's clock by
// that amount.
juce::AudioBuffer<float> JackPatchClient::framesFrom (juce::int64 firstFrame, int count) const
{
    const auto size = (juce::int64) ring[0].size();
    const auto end = written.load (std::memory_order_acquire);
    // With 5,760,000 slots and 6,000,000 frames written, frame 240,000 is the oldest left; an
    // earlier start gives a buffer without channels.
    if (firstFrame < 0 || firstFrame < end - size)
        return {};

    // Frames that have not arrived are left off: a start 100 frames before the end returns 100
    // even if 480 are wanted. A start beyond the end gives two channels of no samples.
    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, end - firstFrame);
    juce::AudioBuffer<float> audio (2, available);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < available; ++i)
            audio.setSample (channel, i, ring[(size_t) channel][(size_t) ((firstFrame + i) % size)]);

    return audio;
}

JackPatchClient::Peak JackPatchClient::peakOutsideLateCycles() const
{
    // The late cycle is reported from another thread, some time after the fact: a margin on
    // each side covers that.
    const auto framesPerWindow = (juce::int64) sampleRate / peakWindowsPerSecond;
    // At 48 kHz this is 14,400 frames, so a late cycle noted at frame 96,000 rules out windows
    // touching 81,600 to 110,400.
    const auto margin = (juce::int64) (0.3 * sampleRate);
    // The extra one is the window still being filled.
    const auto windows = juce::jmin ((juce::int64) maxPeakWindows, written.load() / framesPerWindow + 1);

    auto nearALateCycle = [&] (juce::int64 window)
    {
        for (int i = 0; i < lateCycles(); ++i)
        {
            const auto frame = lateCycleFrames[i].load();
            // True when the window and the span around the late cycle overlap or touch.
            if (frame + margin >= window * framesPerWindow && frame - margin <= (window + 1) * framesPerWindow)
                return true;
        }
        return false;
    };

    Peak loudest { 0.0f, 0.0 };
    // Only a strictly louder window replaces the last, so the earliest of equal peaks wins and
    // silence leaves 0 at 0 s. The time returned is the start of the window.
    for (juce::int64 w = 0; w < windows; ++w)
        if (windowPeaks[w].load() > loudest.level && ! nearALateCycle (w))
            loudest = { windowPeaks[w].load(), (double) w / peakWindowsPerSecond };
    return loudest;
}

bool JackPatchClient::waitForFrames (juce::int64 frames, int timeoutMs) const
{
    // Counts frames heard from this call on. Missed cycles do not advance the count, so under load
    // the wait can take longer than the frames' playing time.
    const auto target = written.load() + frames;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (written.load() < target)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}
