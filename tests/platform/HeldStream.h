#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A stream over a file whose reads wait until its gate opens: whatever reads it in the
    background gets nowhere until the test lets it, so a test can look at the moment before. */
class HeldStream : public juce::InputStream
{
public:
    /** Lets its streams read on; opens when it goes, so nothing waits on it for ever. */
    struct Gate
    {
        ~Gate() { open(); }
        void open() { event->signal(); }

        std::shared_ptr<juce::WaitableEvent> event = std::make_shared<juce::WaitableEvent> (true);
    };

    HeldStream (const juce::File& file, const Gate& gate) : inner (file), opened (gate.event) {}

    juce::int64 getTotalLength() override      { return inner.getTotalLength(); }
    bool isExhausted() override                { return inner.isExhausted(); }
    juce::int64 getPosition() override         { return inner.getPosition(); }
    bool setPosition (juce::int64 p) override  { return inner.setPosition (p); }

    int read (void* dest, int maxBytes) override
    {
        opened->wait (-1);
        return inner.read (dest, maxBytes);
    }

private:
    juce::FileInputStream inner;
    const std::shared_ptr<juce::WaitableEvent> opened;
};
