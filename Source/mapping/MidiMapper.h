#pragma once

#include "mapping/MappingListEntry.h"
#include "mapping/MidiMapping.h"
#include "mapping/MidiTarget.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

/** The console's one mapping engine: the registry of everything a MIDI controller or a computer
    key can drive, the MIDI and key mapping tables, MIDI learn and key learn, the open MIDI devices
    and the controller feedback.

    MIDI arrives on the driver's thread; the mapper only decodes it there and posts each event to
    the message thread, where everything else happens. Every table, flag and text below belongs to
    the message thread, so none of them is locked. The console, the learn modes and the mapping
    editor read and edit the tables and learn fields in place. */
class MidiMapper : public juce::MidiInputCallback,
                   public juce::Timer
{
public:
    /** What the mapper asks of the system, replaceable so that tests can drive it. An empty member
        falls back to the system's own answer. */
    struct Environment
    {
        std::function<double()> nowMs;                  ///< high-resolution milliseconds
        std::function<bool (int keyCode)> isKeyDown;
        std::function<bool()> isInForeground;           ///< the console's process is in front
        std::function<bool()> isTextEditorFocused;      ///< typing must not trigger key mappings

        /** Receives every feedback message in place of the open outputs, and counts as an open
            output while it is set. */
        std::function<void (const juce::MidiMessage&)> outputSink;
    };

    using IdAndName = std::pair<juce::String, juce::String>;

    static constexpr int timerIntervalMs = 16;
    static constexpr double noteLampHoldMs = 150.0;
    static constexpr float relativeStepSize = 0.02f;
    static constexpr float takeoverTolerance = 0.02f;
    static constexpr int feedbackNoteVelocity = 63;
    static constexpr const char* documentRootName = "ZembraxMidi";
    static constexpr const char* midiMappingsTag = "MidiMappings";
    static constexpr const char* keyMappingsTag = "KeyMappings";

    MidiMapper();
    ~MidiMapper() override;

    //==============================================================================================
    // Registry

    /** Stores the target under the id; a later registration of the id replaces the whole entry. */
    void registerTarget (const juce::String& id, const juce::String& name,
                         std::function<void (float)> setter, std::function<float()> getter,
                         bool button, bool momentary);

    /** Adds a "both_" target for every "d1_" target whose "d2_" twin is registered. Called once,
        after every other registration. */
    void registerBothDeckTargets();

    const MidiTarget* findTarget (const juce::String& id) const;

    /** Every registered target in id order. */
    std::vector<IdAndName> getAllTargets() const;

    /** The registered button and momentary targets in id order. */
    std::vector<IdAndName> getKeyAssignableTargets() const;

    //==============================================================================================
    // MIDI mapping table

    void clearMidiMappings();

    /** Erases the first mapping of the id in key order, one per call. */
    void removeMidiMappingsFor (const juce::String& id);

    bool hasMidiMapping (const juce::String& id) const;

    /** The mode a stored mode stands for with this target while driving it: Auto becomes Toggle for
        buttons, Hold for momentary targets and Direct otherwise; modes above Latch act as Direct. */
    static int modeInEffect (int storedMode, const MidiTarget& target) noexcept;

    //==============================================================================================
    // MIDI learn

    /** Waits for the next qualifying message to map it to the id; unregistered ids are ignored. */
    void beginMidiLearn (const juce::String& id);

    /** Leaves every learn state for idle. */
    void cancelMidiLearn();

    //==============================================================================================
    // Key mappings

    /** Waits for the next key for the id; only registered button and momentary targets take keys. */
    void beginKeyLearn (const juce::String& id);

    /** Completes a waiting key learn with this key; letters are stored in lower case. */
    void learnKey (int keyCode);

    void cancelKeyLearn();
    void removeKeyMappingsFor (const juce::String& id);
    void clearKeyMappings();
    bool hasKeyMapping (const juce::String& id) const;

    /** Key codes of letters are kept in lower case, so a letter maps the same with or without Shift. */
    static int foldKeyCode (int keyCode) noexcept;

    /** A key press event from the console's window. A press of a mapped key is kept for the next
        poll, so that a tap which comes and goes between two polls still acts once; the repeats of
        a held key are not new presses. True when the key is mapped. */
    bool noteKeyPress (int keyCode);

    /** A key release event from the console's window: the mapped keys now up may be pressed anew. */
    void noteKeyRelease();

    /** Whether the key, a letter with or without Shift, has a mapping. */
    bool isKeyMapped (int keyCode) const { return keyMappings.count (foldKeyCode (keyCode)) != 0; }

    //==============================================================================================
    // Listings and descriptions

    std::vector<MappingListEntry> getMidiMappingList() const;
    std::vector<MappingListEntry> getKeyMappingList() const;

    /** Changes whenever a mapping or key is added, removed or re-bound; edits of mode, inversion,
        range, trigger value and soft takeover leave it as it is. */
    juce::String getMappingSignature() const;

    juce::String describeMidiSourceShort (const juce::String& id) const;   ///< "CC7", "N36"
    juce::String describeMidiSource (const juce::String& id) const;        ///< "[CC 7 Ch 1]"
    juce::String describeKeySource (const juce::String& id) const;         ///< "[Key: A]"

    //==============================================================================================
    // MIDI input

    /** Runs on the MIDI driver's thread: decodes the message and posts it to the message thread. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** One decoded event, on the message thread. A generation of -1 skips the check for events that
        arrived before the last change of the learn state. */
    void applyIncomingMessage (int number, int channel, int value, int generation);

    //==============================================================================================
    // Devices and feedback

    /** Closes the inputs, opens and starts every available input, then reopens the outputs. */
    void openMidiDevices();
    void closeMidiInputs();

    /** Closes and reopens every output; when one is open, resends every mapping's value. */
    void openMidiOutputs();

    void sendToOutputs (const juce::MidiMessage& message);

    /** One feedback message for the id's first mapping; a value of -1 is read from the target. */
    void sendFeedback (const juce::String& id, int value);
    void sendAllFeedback();

    /** The feedback tick: sends each mapped value that differs from what was last sent. */
    void updateFeedback();

    /** clamp(value) x 127 to the nearest integer, halves to even. */
    static int toFeedbackValue (float normalisedValue) noexcept;

    //==============================================================================================
    // The mapping document

    /** Appends "MidiMappings" and then "KeyMappings" to the parent. */
    void writeMappings (juce::XmlElement& parent) const;
    void writeKeyMappings (juce::XmlElement& parent) const;

    /** Replaces both tables from the children of the element. Entries that cannot be used safely
        are dropped one by one; everything else loads. */
    void readMappings (const juce::XmlElement& element);

    /** "midi_mappings.xml" in the program's application data folder; the folder is not created. */
    static juce::File getMidiMappingsFile();

    /** Reads a mapping document into both tables. False, with the tables unchanged, when the file
        is missing, unreadable, not a regular file or has another root; but for a missing file,
        `error` then says why. */
    bool loadMappingsFile (const juce::File& file, juce::String* error = nullptr);

    /** Writes both tables. With both tables empty and force off nothing is written. The old file is
        replaced only by a complete new one; an old file that is not a mapping document is kept
        as ".bak" first. False when the write failed. */
    bool saveMappingsFile (const juce::File& file, bool force) const;

    //==============================================================================================
    /** Every 16 ms: the feedback tick, then the key poll. */
    void timerCallback() override;

    /** Polls each mapped key and drives its target on a change. */
    void pollKeys();

    Environment environment;

    //==============================================================================================
    // State, read and edited in place by the console, the learn modes and the editor.

    std::function<void (const juce::String& id, int keyCode)> onKeyLearned;
    std::function<void (const juce::String& id, int number, int channel)> onMidiLearned;

    std::map<juce::String, MidiTarget> targets;
    std::map<int, MidiMapping> mappings;
    std::map<juce::String, int> feedbackLastSent;
    std::map<juce::String, double> noteLampTimes;
    std::vector<std::unique_ptr<juce::MidiInput>> midiInputs;
    std::vector<std::unique_ptr<juce::MidiOutput>> midiOutputs;

    bool learnWaiting = false;
    bool learnArmed = false;
    juce::String learnTargetId;
    std::atomic<int> learnGeneration { 0 };

    std::map<int, juce::String> keyMappings;
    std::map<int, bool> keyDownStates;
    bool keyLearnActive = false;
    juce::String keyLearnTargetId;

    /** What the window's key events said about a mapped key since the last poll. */
    struct KeyEvents
    {
        int pressesSincePoll = 0;
        bool pressCounted = false;   ///< the press now held is counted already: further presses are repeats
    };

    std::map<int, KeyEvents> keyEvents;

    /** Shared with every posted event, which runs only while this still holds true. */
    std::shared_ptr<std::atomic<bool>> aliveToken;

private:
    const MidiMapping* firstMappingFor (const juce::String& id) const;
    MidiMapping* findMappingForEvent (int number, int channel);
    void completeMidiLearn (int number, int channel, int value);
    void driveTarget (MidiMapping& mapping, const MidiTarget& target, int value);
    void driveRelative (const MidiMapping& mapping, const MidiTarget& target, int value);
    void driveDirect (MidiMapping& mapping, const MidiTarget& target, int value);
    void applySoftTakeover (MidiMapping& mapping, const MidiTarget& target, float value);
    void sendEngaged (MidiMapping& mapping, const MidiTarget& target, float value);
    void driveKey (const MidiTarget& target, bool down);
    void pollKey (int code, const juce::String& id);
    bool keyPollMayRun() const;
    bool hasFeedbackOutput() const noexcept;
    bool timerHasWork() const noexcept;
    void startTimerIfStopped();
    void readMidiMappings (const juce::XmlElement& list);
    void readKeyMappings (const juce::XmlElement& list);

    double now() const;
    bool isKeyDown (int keyCode) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapper)
};
