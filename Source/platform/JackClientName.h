#pragma once

/** The name under which the console's audio devices register with a JACK server, so that a
    patchbay tells which console and which role each client is: the main output as "Zembrax", the
    mic and line inputs as "Zembrax input", the cue as "Zembrax cue". The server adds "-01" and so
    on to the names of a second console.

    The framework's JACK device asks `zbxJackClientName` for its name as it opens its client (the
    build hands `JackClientName::own` to the framework's JACK source alone, which includes this
    header); a device manager opening the device for a role holds a `Scope` with the role's name
    meanwhile. */
extern "C" const char* zbxJackClientName (void);

#ifdef __cplusplus
namespace JackClientName
{
    inline constexpr const char* console = "Zembrax";
    inline constexpr const char* input = "Zembrax input";
    inline constexpr const char* cue = "Zembrax cue";

    /** Message thread: devices opened during its life register under the name. */
    class Scope
    {
    public:
        explicit Scope (const char* name);
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        const char* previous;
    };

    /** What the framework's JACK source takes for its client's name. It opens its client under the
        name of the role being opened, and leaves out of its device lists every client that is one
        of this console's roles, not only the one being opened: a list scanned while the input
        opens would otherwise offer the console's own master output as an input. */
    struct OwnName
    {
        operator const char*() const noexcept   { return zbxJackClientName(); }

        /** The framework asks whether a client it found is not its own. */
        template <typename Text>
        friend bool operator!= (const Text& clientName, OwnName) noexcept
        {
            return clientName != console && clientName != input && clientName != cue;
        }
    };

    inline constexpr OwnName own {};
}
#endif
