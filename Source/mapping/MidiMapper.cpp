/*
 * Connects MIDI input to registered targets, and lists and describes the mappings for the editor.
 * An incoming message is reduced to a number, a channel and a value, then posted to the message
 * thread, where it either completes a pending learn or drives the target its mapping names. The
 * mapping's mode decides how values become setter calls, and each mapping carries its own press
 * and takeover state from one event to the next. The learn generation ties the two threads
 * together: it rises with each change of learn state, so messages queued earlier are dropped.
 */
#include "mapping/MidiMapper.h"

#include "engine/dsp/ParameterWord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
    float clampUnit (float value) noexcept   { return ParameterWord::clamped (0.0f, 1.0f, value); }

    const juce::String deckOnePrefix ("d1_");
    const juce::String deckTwoPrefix ("d2_");
    const juce::String bothDecksPrefix ("both_");

    /** What the editor shows for a mode: stored modes as they stand, Auto as what it stands for. */
    int listedEffectiveMode (int storedMode, const MidiTarget* target) noexcept
    {
        if (storedMode >= 0)
            return storedMode;

        // Auto with an unregistered id has no target to ask, so it is listed as Direct.
        return target != nullptr ? MidiMapper::modeInEffect (storedMode, *target) : MidiMappingMode::Direct;
    }
}

MidiMapper::MidiMapper()
    : aliveToken (std::make_shared<std::atomic<bool>> (true))
{
}

MidiMapper::~MidiMapper()
{
    // The token goes first, so that callbacks still queued find it false and leave the mapper
    // alone. The timer is stopped before the outputs are cleared, so no tick can run without them.
    aliveToken->store (false);
    stopTimer();
    closeMidiInputs();
    midiOutputs.clear();
}

//==================================================================================================
void MidiMapper::registerTarget (const juce::String& id, const juce::String& name,
                                 std::function<void (float)> setter, std::function<float()> getter,
                                 bool button, bool momentary)
{
    // Registering an id again replaces the earlier target, setter and getter included.
    targets[id] = MidiTarget { name, std::move (setter), std::move (getter), button, momentary };
}

// Must run after both decks' targets are registered, because it pairs only what is in the table at
// that moment.
void MidiMapper::registerBothDeckTargets()
{
    // New rows are gathered here and added after the loop, so the table does not change while it
    // is being walked.
    std::vector<std::pair<juce::String, MidiTarget>> collected;

    for (const auto& [id, deckOne] : targets)
    {
        if (! id.startsWith (deckOnePrefix))
            continue;

        // For d1_x the rest is x, the twin looked up is d2_x and the new row is both_x. A deck 1
        // target without a twin gets no joint row.
        const auto rest = id.substring (deckOnePrefix.length());
        const auto twin = targets.find (deckTwoPrefix + rest);

        if (twin == targets.end())
            continue;

        // The functions are copied, so the joint row keeps calling these setters even if a deck's
        // target is registered again later.
        auto setOne = deckOne.setter;
        auto setTwo = twin->second.setter;

        MidiTarget both;
        both.name = "Both Decks " + deckOne.name.replace ("Deck 1 ", "");
        both.setter = [setOne, setTwo] (float value)
        {
            if (setOne) setOne (value);
            if (setTwo) setTwo (value);
        };
        // Deck 1 alone supplies the state. A toggle therefore brings the decks together: with deck
        // 1 on and deck 2 off, it reads on and sends 0 to both.
        both.getter = deckOne.getter;
        both.button = deckOne.button;
        both.momentary = deckOne.momentary;
        collected.emplace_back (bothDecksPrefix + rest, std::move (both));
    }

    for (auto& [id, target] : collected)
        targets[id] = std::move (target);
}

// Returns null for an unknown id. Mappings can name targets that are not registered, so callers
// have to test the result.
const MidiTarget* MidiMapper::findTarget (const juce::String& id) const
{
    const auto found = targets.find (id);
    return found != targets.end() ? &found->second : nullptr;
}

std::vector<MidiMapper::IdAndName> MidiMapper::getAllTargets() const
{
    std::vector<IdAndName> list;

    for (const auto& [id, target] : targets)
        list.emplace_back (id, target.name);

    return list;
}

std::vector<MidiMapper::IdAndName> MidiMapper::getKeyAssignableTargets() const
{
    std::vector<IdAndName> list;

    for (const auto& [id, target] : targets)
        if (target.takesKeys())
            list.emplace_back (id, target.name);

    return list;
}

//==================================================================================================
void MidiMapper::clearMidiMappings()
{
    mappings.clear();
}

void MidiMapper::removeMidiMappingsFor (const juce::String& id)
{
    for (auto it = mappings.begin(); it != mappings.end(); ++it)
    {
        if (it->second.param == id)
        {
            mappings.erase (it);
            return;
        }
    }
}

bool MidiMapper::hasMidiMapping (const juce::String& id) const
{
    return firstMappingFor (id) != nullptr;
}

// Walks all mappings, since they are stored by source and not by target. If several drive the same
// id, the first in map order is the one described.
const MidiMapping* MidiMapper::firstMappingFor (const juce::String& id) const
{
    for (const auto& [key, mapping] : mappings)
        if (mapping.param == id)
            return &mapping;

    return nullptr;
}

// A negative stored mode means Auto and is settled by the target's kind; button is tested before
// momentary, so a target with both flags toggles. Stored values above Latch run as Direct.
int MidiMapper::modeInEffect (int storedMode, const MidiTarget& target) noexcept
{
    if (storedMode < 0)
    {
        if (target.button)    return MidiMappingMode::Toggle;
        if (target.momentary) return MidiMappingMode::Hold;
        return MidiMappingMode::Direct;
    }

    return storedMode > MidiMappingMode::Latch ? MidiMappingMode::Direct : storedMode;
}

//==================================================================================================
void MidiMapper::beginMidiLearn (const juce::String& id)
{
    // An unknown id is ignored and leaves a learn already under way as it was.
    if (findTarget (id) == nullptr)
        return;

    learnTargetId = id;
    learnWaiting = true;
    // Messages queued before this moment carry the old number and are dropped, so a control moved
    // just before the learn began cannot be taken for the answer.
    ++learnGeneration;
}

void MidiMapper::cancelMidiLearn()
{
    learnWaiting = false;
    learnArmed = false;
    learnTargetId.clear();
    // Raised here too, so that a movement meant for the cancelled learn does not drive a target
    // when its message arrives late.
    ++learnGeneration;
}

void MidiMapper::completeMidiLearn (int number, int channel, int value)
{
    // Releases (note off, controller back at 0) belong to the gesture that is still to come.
    if (value <= 0)
        return;

    // Copied because learnTargetId is cleared below, before the callback needs the id.
    const auto id = learnTargetId;

    // Learning replaces: every earlier mapping of this target goes. erase returns the next
    // iterator, which keeps the loop valid.
    for (auto it = mappings.begin(); it != mappings.end();)
        it = it->second.param == id ? mappings.erase (it) : std::next (it);

    MidiMapping learned;
    learned.ch = channel;
    learned.cc = number;
    learned.param = id;
    // The key is made from number and channel, so a source that drove another target is taken
    // over. If controller 20 on channel 0 drove a, learning b on it leaves a without that mapping.
    mappings[learned.key()] = learned;

    if (hasFeedbackOutput())
        startTimerIfStopped();

    learnWaiting = false;
    learnArmed = false;
    learnTargetId.clear();
    // Drops the rest of the learning gesture. A knob turn may have queued more values under
    // generation 5; with the counter now at 6 they no longer match and do not move the new target.
    ++learnGeneration;

    // Called last, when the learn state is already cleared, so the listener can begin another
    // learn from inside the callback.
    if (onMidiLearned)
        onMidiLearned (id, number, channel);
}

//==================================================================================================
std::vector<MappingListEntry> MidiMapper::getMidiMappingList() const
{
    std::vector<MappingListEntry> list;

    for (const auto& [key, mapping] : mappings)
    {
        const auto* target = findTarget (mapping.param);

        MappingListEntry entry;
        entry.key = key;
        entry.ch = mapping.ch;
        entry.cc = mapping.cc;
        entry.isNote = mapping.isNote();
        entry.param = mapping.param;
        // A mapping whose target is missing is still listed, under its raw id, so it stays visible
        // in the editor.
        entry.name = target != nullptr ? target->name : mapping.param;
        entry.isButtonTarget = target != nullptr && target->takesKeys();
        entry.isRegistered = target != nullptr;
        entry.mode = mapping.mode;
        entry.effectiveMode = listedEffectiveMode (mapping.mode, target);
        entry.inv = mapping.inv;
        entry.rmin = mapping.rmin;
        entry.rmax = mapping.rmax;
        entry.sval = mapping.sval;
        entry.st = mapping.st;
        list.push_back (entry);
    }

    return list;
}

std::vector<MappingListEntry> MidiMapper::getKeyMappingList() const
{
    std::vector<MappingListEntry> list;

    for (const auto& [code, id] : keyMappings)
    {
        const auto* target = findTarget (id);

        MappingListEntry entry;
        entry.param = id;
        entry.name = target != nullptr ? target->name : id;
        entry.isButtonTarget = target != nullptr && target->takesKeys();
        entry.isRegistered = target != nullptr;
        entry.effectiveMode = MidiMappingMode::Direct;
        entry.isKey = true;
        entry.keyCode = code;
        list.push_back (entry);
    }

    return list;
}

// Covers which source drives which target and nothing more: a change to mode, range, inversion or
// takeover leaves the signature as it was.
juce::String MidiMapper::getMappingSignature() const
{
    juce::String signature;

    for (const auto& [key, mapping] : mappings)
        signature << key << ":" << mapping.cc << ":" << mapping.ch << ":" << mapping.param << ";";

    signature << "|";

    for (const auto& [code, id] : keyMappings)
        signature << code << "=" << id << ";";

    return signature;
}

juce::String MidiMapper::describeMidiSourceShort (const juce::String& id) const
{
    const auto* mapping = firstMappingFor (id);

    if (mapping == nullptr)
        return {};

    // Notes are stored with noteOffset added, which is taken off again to show the real note
    // number.
    return mapping->isNote() ? "N" + juce::String (mapping->cc - MidiMapping::noteOffset)
                             : "CC" + juce::String (mapping->cc);
}

juce::String MidiMapper::describeMidiSource (const juce::String& id) const
{
    const auto* mapping = firstMappingFor (id);

    if (mapping == nullptr)
        return {};

    const auto source = mapping->isNote() ? "[Note " + juce::String (mapping->cc - MidiMapping::noteOffset)
                                          : "[CC " + juce::String (mapping->cc);
    // Channels are stored from 0 and shown from 1, so stored channel 0 reads as Ch 1.
    return source + " Ch " + juce::String (mapping->ch + 1) + "]";
}

juce::String MidiMapper::describeKeySource (const juce::String& id) const
{
    for (const auto& [code, mappedId] : keyMappings)
        if (mappedId == id)
            return "[Key: " + juce::KeyPress (code).getTextDescription() + "]";

    return {};
}

//==================================================================================================
void MidiMapper::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    int number = 0;
    int value = 0;

    if (message.isController())
    {
        number = message.getControllerNumber();
        value = message.getControllerValue();
    }
    else if (message.isNoteOn (false))
    {
        // The offset keeps notes and controllers apart in one number space, so note 60 and
        // controller 60 get different mapping keys.
        number = MidiMapping::noteOffset + message.getNoteNumber();
        value = message.getVelocity();
    }
    else if (message.isNoteOff (true))
    {
        // Passing true also accepts a note-on with velocity 0, which many keyboards send as a
        // release. The value stays 0 and is read as one later.
        number = MidiMapping::noteOffset + message.getNoteNumber();
    }
    else
    {
        return;
    }

    // JUCE numbers channels from 1 to 16, while mappings use 0 to 15 and keep -1 for any channel.
    const int channel = message.getChannel() - 1;
    // Read on arrival and not when the posted call runs, because the comparison between those two
    // moments is what exposes a stale message.
    const int generation = learnGeneration.load();

    // The token is the weak reference: the mapper itself is only touched while it holds true.
    juce::MessageManager::callAsync ([this, token = aliveToken, number, channel, value, generation]
    {
        if (token->load())
            applyIncomingMessage (number, channel, value, generation);
    });
}

// Applies one event on the message thread. A generation of -1 skips the staleness check; any other
// value has to match the current one.
void MidiMapper::applyIncomingMessage (int number, int channel, int value, int generation)
{
    // The rest of a gesture that arrived before the learn state changed must not reach anything.
    if (generation != -1 && generation != learnGeneration.load())
        return;

    // While a learn is waiting it takes every event, releases included, so nothing reaches a
    // target until it completes or is cancelled.
    if (learnWaiting && learnTargetId.isNotEmpty())
    {
        completeMidiLearn (number, channel, value);
        return;
    }

    auto* mapping = findMappingForEvent (number, channel);

    if (mapping == nullptr)
        return;

    if (const auto* target = findTarget (mapping->param))
        driveTarget (*mapping, *target, value);
}

MidiMapping* MidiMapper::findMappingForEvent (int number, int channel)
{
    // A mapping for the exact channel wins; the any-channel mapping is tried only when there is
    // none.
    auto found = mappings.find (MidiMapping::keyFor (number, channel));

    if (found == mappings.end())
        found = mappings.find (MidiMapping::keyFor (number, MidiMapping::anyChannel));

    return found != mappings.end() ? &found->second : nullptr;
}

void MidiMapper::driveTarget (MidiMapping& mapping, const MidiTarget& target, int value)
{
    // Any velocity above 0 presses a note, while a controller has to reach 64, the upper half of
    // its range.
    const bool pressed = mapping.isNote() ? value > 0 : value > 63;
    // Before the first event nothing counts as pressed, so a release that comes first makes no
    // edge. Controller values 0, 100, 127, 0 give a rising edge at 100, nothing at 127 and a
    // falling edge at the last 0.
    const bool wasPressed = mapping.hasPreviousPress && mapping.previousPressed;
    const bool risingEdge = pressed && ! wasPressed;
    const bool fallingEdge = ! pressed && wasPressed;
    // Remembered in every mode and before any setter runs, after the edges have been worked out
    // from the old state.
    mapping.previousPressed = pressed;
    mapping.hasPreviousPress = true;

    const bool canFlip = target.setter && target.getter;
    // Flips what the target reports now, not what was last sent, so a change made on screen is
    // respected: a reading of 0.7 sends 0.
    const auto flip = [&target] { target.setter (target.getter() > 0.5f ? 0.0f : 1.0f); };

    switch (modeInEffect (mapping.mode, target))
    {
        case MidiMappingMode::Toggle:
            if (risingEdge && canFlip)
                flip();
            break;

        case MidiMappingMode::Hold:
            // Acts on edges only, so a controller that streams values while held sends 1 once and
            // 0 once.
            if ((risingEdge || fallingEdge) && target.setter)
                target.setter (pressed ? 1.0f : 0.0f);
            break;

        case MidiMappingMode::Trigger:
            // Sends the mapping's fixed value on the press and ignores the release, so repeated
            // presses send the same value.
            if (risingEdge && target.setter)
                target.setter (clampUnit (mapping.sval));
            break;

        case MidiMappingMode::Latch:
            // Flips on press and again on release, which suits controls that send their two states
            // in turn: each change of theirs is one flip.
            if ((risingEdge || fallingEdge) && canFlip)
                flip();
            break;

        case MidiMappingMode::Relative:
            driveRelative (mapping, target, value);
            break;

        default:
            driveDirect (mapping, target, value);
            break;
    }
}

void MidiMapper::driveRelative (const MidiMapping& mapping, const MidiTarget& target, int value)
{
    if (value < 0 || value > 127 || ! target.setter || ! target.getter)
        return;

    // 0..56 step up, 57..71 are small steps around 64, 72..127 step down (two's complement).
    const int step = value <= 56 ? value : (value <= 71 ? value - 64 : value - 128);

    if (step == 0)
        return;

    // The step count is scaled and added to the current reading. Value 125 means 125 - 128 = -3
    // steps, or +3 when inverted; at either end the clamp stops the target at 0 or 1.
    const float signedStep = (mapping.inv ? -step : step) * relativeStepSize;
    target.setter (clampUnit (target.getter() + signedStep));
}

void MidiMapper::driveDirect (MidiMapping& mapping, const MidiTarget& target, int value)
{
    // A note's release is ignored here, so the level set by its velocity stays after the key is
    // let go.
    if (mapping.isNote() && value == 0)
        return;

    const float norm = (float) value / 127.0f;
    const float t = mapping.inv ? 1.0f - norm : norm;
    // Inversion comes before the range. With a range of 0.2 to 0.8 and inversion, value 127 gives
    // t = 0 and sends 0.2, while value 0 sends 0.8. A range with rmin above rmax simply runs
    // backwards.
    const float v = clampUnit (mapping.rmin + (mapping.rmax - mapping.rmin) * t);

    // Takeover needs a getter to compare with and a control that has a position. Notes have none,
    // so their velocity is sent directly.
    if (mapping.st && ! mapping.isNote() && target.getter)
        applySoftTakeover (mapping, target, v);
    else if (target.setter)
        target.setter (v);
}

void MidiMapper::applySoftTakeover (MidiMapping& mapping, const MidiTarget& target, float value)
{
    const float current = target.getter();

    // With the parameter at 0.5, events 0.3 and then 0.6 give (-0.2) * 0.1, which is negative, so
    // the controller has crossed it and takes over. The first event can never take over, since
    // there is no earlier one to compare.
    if (! mapping.takeoverEngaged)
    {
        // Picked up once the controller reaches or crosses the parameter between two events.
        const bool reached = mapping.hasPreviousValue
                             && (mapping.previousValue - current) * (value - current) <= 0.0f;
        // Stored after the comparison; stored before it, both factors would be equal and a
        // crossing would never show.
        mapping.previousValue = value;
        mapping.hasPreviousValue = true;

        if (reached)
        {
            mapping.takeoverEngaged = true;
            sendEngaged (mapping, target, value);
        }

        return;
    }

    // A getter may lag its setter (a knob that applies its change asynchronously) or quantise it
    // (a stepped control), so the parameter counts as ours anywhere between what we sent and what
    // the getter showed right after; only a move beyond that came from something else.
    const float low = juce::jmin (mapping.lastSentValue, mapping.lastReadBackValue) - takeoverTolerance;
    // If 0.52 was sent and a stepped control showed 0.50, any reading from 0.50 to 0.52, widened
    // by the tolerance on both sides, keeps the controller engaged.
    const float high = juce::jmax (mapping.lastSentValue, mapping.lastReadBackValue) + takeoverTolerance;
    mapping.previousValue = value;

    if (current < low || current > high)
    {
        // This event is not sent, so the outside change stands. The controller has to reach or
        // cross the new value before it acts again.
        mapping.takeoverEngaged = false;
        return;
    }

    sendEngaged (mapping, target, value);
}

// Needs a target with a getter, which driveDirect has checked before takeover starts.
void MidiMapper::sendEngaged (MidiMapping& mapping, const MidiTarget& target, float value)
{
    mapping.lastSentValue = value;

    if (target.setter)
        target.setter (value);

    // Read after the setter, so that it captures how the target rounded the value or how far it
    // lags behind. The next event is judged by this pair.
    const float readBack = target.getter();
    // An infinite or NaN reading would make the window useless, so the sent value stands in for
    // it.
    mapping.lastReadBackValue = std::isfinite (readBack) ? readBack : value;
}
