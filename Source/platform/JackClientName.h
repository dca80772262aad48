#pragma once

/** The name under which the console's audio devices register with a JACK server, so that a
    patchbay tells which console and which role each client is: the main output as "Zembrax", the
    mic and line inputs as "Zembrax input", the cue as "Zembrax cue". The server adds "-01" and so
    on to the names of a second console.

    The framework's JACK device asks `zbxJackClientName` for its name as it opens its client (the
    build hands that call to the framework's JACK source alone, which includes this header); a
    device manager opening the device for a role holds a `Scope` with the role's name meanwhile. */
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
}
#endif
