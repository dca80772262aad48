/*
 * Records two JACK input ports into a ring buffer per channel and hands out the latest part on
 * request. The constructor opens the client, sizes the rings and starts the callback;
 * connectToProgramOutputs() then has to join the ports to something before there is sound to hear.
 * process() runs on JACK's thread and shares the rings and the running frame count `written` with
 * the reading methods. If the setup fails, `client` stays null and no frames are counted.
 */
#include "JackOutputCapture.h"

#include <jack/jack.h>

#include <thread>

namespace
{
    constexpr int ringSeconds = 60;
}

JackOutputCapture::JackOutputCapture (const juce::String& serverName)
{
    jack_status_t status {};
    // JackNoStartServer makes this fail when the named server is not running, instead of launching
    // one.
    auto* c = jack_client_open ("zbx_output_capture", (jack_options_t) (JackServerName | JackNoStartServer),
                                &status, serverName.toRawUTF8());
    if (c == nullptr)
        return;

    // JACK may change the requested name to keep it unique, and connectToProgramOutputs() needs
    // the real one to skip this client's ports.
    ownName = jack_get_client_name (c);
    sampleRate = (double) jack_get_sample_rate (c);

    // Sized before activation, because process() takes its indices modulo this size and must not
    // allocate.
    for (auto& channel : ring)
        channel.assign ((size_t) (sampleRate * ringSeconds), 0.0f);

    ports[0] = jack_port_register (c, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports[1] = jack_port_register (c, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (c, &JackOutputCapture::process, this);

    if (ports[0] == nullptr || ports[1] == nullptr || jack_activate (c) != 0)
    {
        jack_client_close (c);
        return;
    }

    client = c;
}

JackOutputCapture::~JackOutputCapture()
{
    if (client != nullptr)
    {
        // Stops the callbacks before the rings they write to are destroyed.
        jack_deactivate ((jack_client_t*) client);
        jack_client_close ((jack_client_t*) client);
    }
}

int JackOutputCapture::process (unsigned int frames, void* self)
{
    auto& capture = *static_cast<JackOutputCapture*> (self);
    const auto size = (juce::int64) capture.ring[0].size();
    const auto start = capture.written.load (std::memory_order_relaxed);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* in = (const float*) jack_port_get_buffer ((jack_port_t*) capture.ports[channel], frames);
        auto& ring = capture.ring[channel];

        // At 48 kHz the ring holds 2,880,000 frames, so frame 2,880,010 overwrites slot 10.
        for (unsigned int i = 0; i < frames; ++i)
            ring[(size_t) ((start + i) % size)] = in[i];
    }

    // Published once both channels are filled; the release pairs with the acquire in
    // lastSeconds(), which then sees the samples behind the count.
    capture.written.store (start + frames, std::memory_order_release);
    return 0;
}

bool JackOutputCapture::connectToProgramOutputs()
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
        if (! port.startsWith ("system:") && ! port.startsWith (ownName + ":"))
            outputs.add (port);
    }
    jack_free (names);

    int connected = 0;
    // jack_connect() also returns non-zero for ports already connected, so a repeated call can
    // return false.
    for (int i = 0; i < juce::jmin (2, outputs.size()); ++i)
        if (jack_connect (c, outputs[i].toRawUTF8(), jack_port_name ((jack_port_t*) ports[i])) == 0)
            ++connected;

    return connected > 0;
}

juce::AudioBuffer<float> JackOutputCapture::lastSeconds (double seconds) const
{
    const auto size = (juce::int64) ring[0].size();
    const auto end = written.load (std::memory_order_acquire);
    // Ten seconds asked for after four give four. Without a client the count is 0, so the loop
    // never divides by the empty ring's size.
    const auto count = juce::jmin ((juce::int64) (seconds * sampleRate), end, size);
    juce::AudioBuffer<float> audio (2, (int) count);

    for (int channel = 0; channel < 2; ++channel)
        for (juce::int64 i = 0; i < count; ++i)
            audio.setSample (channel, (int) i, ring[(size_t) channel][(size_t) ((end - count + i) % size)]);

    return audio;
}

bool JackOutputCapture::waitForFrames (juce::int64 frames, int timeoutMs) const
{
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
