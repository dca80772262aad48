#include "platform/JackCycleGuard.h"

#include <juce_events/juce_events.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
    using SetProcessCallback = int (*) (jack_client_t*, JackProcessCallback, void*);
    using PortRegister = jack_port_t* (*) (jack_client_t*, const char*, const char*, unsigned long, unsigned long);
    using PortConnected = int (*) (const jack_port_t*);
    using PortGetBuffer = void* (*) (jack_port_t*, jack_nframes_t);
    using ClientCall = int (*) (jack_client_t*);

    std::atomic<SetProcessCallback> realSetProcessCallback { nullptr };
    std::atomic<PortRegister> realPortRegister { nullptr };
    std::atomic<PortConnected> realPortConnected { nullptr };
    std::atomic<PortGetBuffer> realPortGetBuffer { nullptr };
    std::atomic<ClientCall> realDeactivate { nullptr }, realClientClose { nullptr };

    /** One JACK client of the framework's, and the lock its cycles run under. */
    struct Client
    {
        explicit Client (jack_client_t* c) : client (c) {}

        jack_client_t* const client;
        std::recursive_mutex cycle;   // the message thread may take it again while it holds it

        // Set under the lock, read by the JACK thread once it has the lock.
        JackProcessCallback process = nullptr;
        void* argument = nullptr;

        // Registered before the client is first activated, so the JACK thread reads them as they are.
        std::vector<jack_port_t*> inputs, outputs;

        // Message thread only.
        std::vector<bool> seen, lastSeen;   // connections of the outputs, then of the inputs
        bool heldUntilReleased = false;
        bool looking = false;           // between the first and the last port of a look
        bool lookTookLock = false;
    };

    std::mutex registryLock;

    std::vector<std::shared_ptr<Client>>& registry()
    {
        static std::vector<std::shared_ptr<Client>> clients;
        return clients;
    }

    std::shared_ptr<Client> clientOf (jack_client_t* client, bool make)
    {
        const std::lock_guard<std::mutex> l (registryLock);
        auto& clients = registry();

        for (auto& known : clients)
            if (known->client == client)
                return known;

        if (! make)
            return nullptr;

        clients.push_back (std::make_shared<Client> (client));
        return clients.back();
    }

    std::shared_ptr<Client> clientOfPort (const jack_port_t* port, size_t& position)
    {
        const std::lock_guard<std::mutex> l (registryLock);

        // The framework looks at its outputs first, then at its inputs.
        for (auto& known : registry())
        {
            if (const auto out = std::find (known->outputs.begin(), known->outputs.end(), port); out != known->outputs.end())
            {
                position = (size_t) (out - known->outputs.begin());
                return known;
            }

            if (const auto in = std::find (known->inputs.begin(), known->inputs.end(), port); in != known->inputs.end())
            {
                position = known->outputs.size() + (size_t) (in - known->inputs.begin());
                return known;
            }
        }

        return nullptr;
    }

    void forget (jack_client_t* client)
    {
        const std::lock_guard<std::mutex> l (registryLock);
        auto& clients = registry();
        clients.erase (std::remove_if (clients.begin(), clients.end(), [client] (auto& known) { return known->client == client; }),
                       clients.end());
    }

    void release (Client& client)
    {
        if (std::exchange (client.heldUntilReleased, false))
            client.cycle.unlock();
    }

    //==============================================================================================
    int guardedCycle (jack_nframes_t frames, void* argument)
    {
        auto& client = *static_cast<Client*> (argument);

        if (client.cycle.try_lock())
        {
            const auto result = client.process != nullptr ? client.process (frames, client.argument) : 0;
            client.cycle.unlock();
            return result;
        }

        // The message thread is changing the device: this cycle plays silence.
        if (auto* getBuffer = realPortGetBuffer.load())
            for (auto* port : client.outputs)
                if (auto* buffer = getBuffer (port, frames))
                    std::memset (buffer, 0, sizeof (jack_default_audio_sample_t) * frames);

        return 0;
    }

    int setProcessCallback (jack_client_t* jackClient, JackProcessCallback process, void* argument)
    {
        const auto client = clientOf (jackClient, true);
        {
            const std::lock_guard<std::recursive_mutex> l (client->cycle);
            client->process = process;
            client->argument = argument;
        }

        return realSetProcessCallback.load() (jackClient, guardedCycle, client.get());
    }

    jack_port_t* portRegister (jack_client_t* jackClient, const char* name, const char* type, unsigned long flags,
                               unsigned long bufferSize)
    {
        auto* port = realPortRegister.load() (jackClient, name, type, flags, bufferSize);

        if (port != nullptr)
        {
            const auto client = clientOf (jackClient, true);
            const std::lock_guard<std::mutex> l (registryLock);
            ((flags & JackPortIsOutput) != 0 ? client->outputs : client->inputs).push_back (port);
            client->seen.assign (client->outputs.size() + client->inputs.size(), false);
            client->lastSeen = client->seen;
        }

        return port;
    }

    /** The framework looks at every port's connections in turn and then, where they changed,
        rewrites its sets: the lock is taken at the first look and kept until it is released
        when anything changed, so that no cycle reads the sets while they are written. */
    int portConnected (const jack_port_t* port)
    {
        const auto connected = realPortConnected.load() (port);
        size_t position = 0;
        const auto client = clientOfPort (port, position);

        if (client == nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
            return connected;

        if (position == 0)
        {
            client->looking = true;
            client->lookTookLock = ! client->heldUntilReleased;

            if (client->lookTookLock)
                client->cycle.lock();
        }

        if (position < client->seen.size())
            client->seen[position] = connected != 0;

        if (position + 1 == client->seen.size() && std::exchange (client->looking, false))
        {
            // What the framework compares with is what it saw last time, whoever held the lock then.
            const auto changed = client->seen != client->lastSeen;
            client->lastSeen = client->seen;

            if (! client->lookTookLock)
                return connected;   // held already, until the release that is on its way

            if (! changed)
            {
                client->cycle.unlock();   // nothing will be written
            }
            else
            {
                client->heldUntilReleased = true;

                std::weak_ptr<Client> held (client);
                juce::MessageManager::callAsync ([held]
                {
                    if (auto c = held.lock())
                        release (*c);
                });
            }
        }

        return connected;
    }

    /** No cycle is left half done when the client stops: JACK cancels its thread wherever it is. */
    int deactivate (jack_client_t* jackClient)
    {
        const auto client = clientOf (jackClient, false);

        if (client == nullptr)
            return realDeactivate.load() (jackClient);

        const std::lock_guard<std::recursive_mutex> l (client->cycle);
        return realDeactivate.load() (jackClient);
    }

    int clientClose (jack_client_t* jackClient)
    {
        const auto client = clientOf (jackClient, false);

        if (client == nullptr)
            return realClientClose.load() (jackClient);

        int result = 0;
        {
            const std::lock_guard<std::recursive_mutex> l (client->cycle);
            result = realClientClose.load() (jackClient);
            release (*client);

            if (std::exchange (client->looking, false) && client->lookTookLock)
                client->cycle.unlock();
        }

        forget (jackClient);
        return result;
    }

    template <typename Function>
    void* take (std::atomic<Function>& real, void* found, Function replacement)
    {
        real.store (reinterpret_cast<Function> (found));
        return reinterpret_cast<void*> (replacement);
    }
}

namespace JackCycleGuard
{
    void* inPlaceOf (const char* symbol, void* found)
    {
        if (found == nullptr || symbol == nullptr)
            return found;

        const auto is = [symbol] (const char* name) { return std::strcmp (symbol, name) == 0; };

        if (is ("jack_set_process_callback"))   return take (realSetProcessCallback, found, &setProcessCallback);
        if (is ("jack_port_register"))          return take (realPortRegister, found, &portRegister);
        if (is ("jack_port_connected"))         return take (realPortConnected, found, &portConnected);
        if (is ("jack_deactivate"))             return take (realDeactivate, found, &deactivate);
        if (is ("jack_client_close"))           return take (realClientClose, found, &clientClose);

        if (is ("jack_port_get_buffer"))
            realPortGetBuffer.store (reinterpret_cast<PortGetBuffer> (found));

        return found;
    }

    void releaseHeldClients()
    {
        std::vector<std::shared_ptr<Client>> clients;
        {
            const std::lock_guard<std::mutex> l (registryLock);
            clients = registry();
        }

        for (auto& client : clients)
            release (*client);
    }
}
