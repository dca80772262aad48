/*
 * Collects the console's control targets into a table keyed by id, then hands them to the MIDI
 * mapper in a fixed order that the table itself does not keep. buildTargetTable() drives it: the
 * add...Targets methods fill the rows, registrationOrder() supplies the sequence, and the
 * both-decks targets follow once the single ones are registered. Only then is the both-decks start
 * replaced and the saved mapping and pad files read. A file that exists but cannot be read becomes
 * an alert queued as a start-up step, so the console still comes up.
 */
#include "app/MainComponent.h"

#include "mapping/TargetPatterns.h"
#include "panels/deck/PlayerPanel.h"
#include "persistence/SamplePadFile.h"
#include "persistence/XmlFile.h"

#include <initializer_list>
#include <vector>

namespace
{
    using Ids = std::vector<juce::String>;

    void add (Ids& ids, std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            ids.emplace_back (name);
    }

    // Both ends are included, so a family with first 0 and last 2 gives three ids, ending in 0, 1
    // and 2. A last below first adds nothing.
    void addFamily (Ids& ids, const char* family, int first, int last)
    {
        for (int i = first; i <= last; ++i)
            ids.push_back (family + juce::String (i));
    }

    /** Every registration in the order the build makes it. The crossover band ids come twice: the
        later registration replaces the earlier one whole, so the second is the one that counts. */
    Ids registrationOrder()
    {
        Ids ids;
        add (ids, { "master_gain" });

        // Here the band is the outer loop: gain, kill and solo of band 0, then the same three for
        // band 1, and so on. The later families run the other way, all four bands of one kind
        // before the next kind.
        for (int band = 0; band < 4; ++band)
            for (auto* family : { "xover_gain_", "xover_kill_", "xover_solo_" })
                ids.push_back (family + juce::String (band));

        // The deck is the outer loop, so the nine d1_ ids all come before the first d2_ id. The
        // effect switches after it alternate between the decks instead.
        for (auto* deck : { "d1_", "d2_" })
            for (auto* suffix : { "vol", "trim", "playstop", "filter", "filter_q", "filter_on", "filter_step",
                                  "delay_send", "reverb_send" })
                ids.push_back (juce::String (deck) + suffix);

        add (ids, { "d1_delay_on", "d2_delay_on", "d1_reverb_on", "d2_reverb_on" });
        add (ids, { "delay_feedback", "delay_time", "delay_sync" });

        // The kill, solo and gain families repeat the twelve ids added at the top; the trim and
        // freq families are new here. There are three frequencies for four bands, so that family
        // stops at 2.
        addFamily (ids, "xover_trim_", 0, 3);
        addFamily (ids, "xover_kill_", 0, 3);
        addFamily (ids, "xover_solo_", 0, 3);
        addFamily (ids, "xover_freq_", 0, 2);
        addFamily (ids, "xover_gain_", 0, 3);

        add (ids, { "siren_trigger", "siren_pitch", "siren_rate", "siren_volume", "siren_mod_depth", "siren_tone",
                    "siren_decay", "siren_wobble", "siren_manual", "siren_bend", "siren_spin", "siren_delaysend",
                    "siren_reverbsend" });
        add (ids, { "d1_rewind", "d2_rewind", "d1_tape_stop", "d2_tape_stop" });
        addFamily (ids, "sample_", 1, 8);

        add (ids, { "siren_sub", "siren_hold", "siren_retrig", "siren_glide", "siren_wob_rate", "siren_dly_send",
                    "siren_rvb_send", "siren_preset_prev", "siren_preset_next", "siren_engine", "siren_engine2",
                    "siren_wailf", "siren_wails", "siren_rise", "siren_dive", "siren_route", "siren_drive",
                    "siren_charge", "siren_fall", "siren_shape", "siren_echo_time", "siren_echo_fb", "siren_echo_inf",
                    "siren_echo_sync", "siren_mod_pitch", "siren_mod_amp", "siren_wave_sine", "siren_wave_tri",
                    "siren_wave_saw", "siren_wave_pulse", "siren_lfo_sine", "siren_lfo_tri", "siren_lfo_saw",
                    "siren_lfo_pulse" });

        add (ids, { "limiter_on", "limiter_soft", "limiter_medium", "limiter_hard", "limiter_ceiling",
                    "limiter_attack", "limiter_release" });
        add (ids, { "delay_tone", "delay_wow_rate", "delay_wow_depth", "delay_flutter_rate", "delay_flutter_depth",
                    "delay_saturation", "delay_tape_lp", "delay_sh_rate", "delay_sh_depth" });
        add (ids, { "reverb_disp", "reverb_filt", "reverb_filt_q", "reverb_filt_step", "delay_band_low",
                    "delay_band_mid", "delay_band_top", "xover_kill_mh" });
        add (ids, { "d1_filter_lp", "d2_filter_lp", "d1_filter_hp", "d2_filter_hp", "d1_cue", "d2_cue",
                    "d1_restart", "d2_restart", "d1_next", "d2_next" });
        add (ids, { "reverb_band_low", "reverb_band_mid", "reverb_band_top", "d1_phaser", "d1_phaser_rate",
                    "d2_phaser", "d2_phaser_rate", "reverb_mix", "delay_mix", "reverb_room", "reverb_damp",
                    "reverb_width", "delay_output" });

        add (ids, { "eq_on" });
        // Each band contributes four neighbouring ids, gain, freq, q and ben, which makes 32 in
        // all. The eq_geq_ family after it runs from 0 to 30 and adds 31 more.
        for (int band = 0; band < 8; ++band)
            for (auto* family : { "eq_gain_", "eq_freq_", "eq_q_", "eq_ben_" })
                ids.push_back (family + juce::String (band));
        addFamily (ids, "eq_geq_", 0, 30);

        add (ids, { "mic_gain", "mic_mute", "siren_slot1", "siren_slot2", "siren_slot3", "siren_slot4", "delay_tap",
                    "delay_preset_prev", "delay_preset_next", "reverb_dwell", "reverb_crash", "delay_on", "reverb_on",
                    "delay_hold", "mic_on" });
        add (ids, { "pl_load_next", "view_1deck", "view_2decks", "view_playlist", "pl_play1", "pl_play2",
                    "pl_playnext", "pl_load1", "pl_load2", "pl_drop1", "pl_sel_up", "pl_sel_down", "pl_page_up",
                    "pl_page_down", "pl_scroll" });
        add (ids, { "d1_dub", "d2_dub", "d1_throw", "d2_throw", "d1_phase", "d2_phase", "d1_pitch", "d2_pitch",
                    "d1_loop", "d2_loop", "sample_vol", "sample_delay" });
        return ids;
    }
}

void MainComponent::buildTargetTable()
{
    // The table lives only for this call. It is looked up by id, so the order of the calls that
    // fill it does not set the registration order; registrationOrder() alone does. A new target
    // therefore needs both a row and an entry in that list, since a row without an entry is never
    // registered.
    TargetTable rows;
    addMixerTargets (rows);
    addDeckTargets (rows, 0);
    addDeckTargets (rows, 1);
    addEchoAndReverbTargets (rows);
    addSirenTargets (rows);
    addInputPadPlaylistAndViewTargets (rows);

    for (const auto& id : registrationOrder())
    {
        // An id without a row stops a debug build here. In a release build it is skipped, so one
        // missing row costs that one target and the rest still register.
        const auto row = rows.find (id);
        jassert (row != rows.end());

        if (row == rows.end())
            continue;

        const auto& target = row->second;
        midiMapper.registerTarget (id, target.name, target.setter, target.getter, target.button, target.momentary);
        // Counts registrations, not distinct targets: the twelve repeated crossover ids each add
        // two, and a skipped id adds none.
        ++targetRegistrationCount;
    }

    // The order of these three calls matters. The both-decks targets come after the single-deck
    // rows are in place, the replacement setter needs the both_playstop entry to exist, and the
    // saved files are read last, when the set of targets is complete.
    midiMapper.registerBothDeckTargets();
    startBothDecksTogether();
    readMappingAndPadFiles();
}

void MainComponent::startBothDecksTogether()
{
    // With no such entry nothing is changed and the method simply returns. Otherwise only the
    // setter is replaced; the entry's name, getter and kind stay as they were.
    const auto entry = midiMapper.targets.find ("both_playstop");

    if (entry == midiMapper.targets.end())
        return;

    // Deck 1's setter and then deck 2's would start deck 1 and let deck 2's start stop it again,
    // so "on" starts each player itself. "Off" stops them one after the other as the decks do.
    auto eachDeckInTurn = entry->second.setter;

    // The old setter is held by value in the new one, so overwriting the entry neither loses it
    // nor makes the new setter call itself.
    entry->second.setter = [this, eachDeckInTurn] (float x)
    {
        if (! TargetPatterns::isOn (x))
        {
            // Calling an empty std::function throws, so an entry that came without a setter makes
            // "off" do nothing. The value is passed on unchanged.
            if (eachDeckInTurn)
                eachDeckInTurn (x);

            return;
        }

        // Radio mode renders the stream in place of deck 1's file, as the strips' PLAY knows.
        if (radioMode)
            radioModeOff();

        // A deck that already plays is left untouched. With deck 1 playing and deck 2 stopped,
        // "on" starts deck 2 alone, and a repeated "on" changes nothing.
        const auto startIfStopped = [] (AudioFilePlayer& player, TapeStop& tapeStop, std::atomic<bool>& stopping,
                                        std::atomic<int>& countdown, std::atomic<bool>& finishBrake,
                                        std::atomic<bool>& loadPending)
        {
            if (player.isPlaying())
                return;

            // A brake still running on the deck would stop it again.
            tapeStop.reset();
            // The stop and load flags are cleared before the player starts, so that playback does
            // not begin with an old request still standing.
            stopping = false;
            countdown = 0;
            finishBrake = false;
            loadPending = false;
            player.startPlayback();
        };

        startIfStopped (engine.deck1Player, engine.deck1TapeStop, engine.deck1Stopping, engine.deck1BrakeCountdown,
                        engine.deck1FinishBrake, engine.deck1LoadPending);
        startIfStopped (engine.deck2Player, engine.deck2TapeStop, engine.deck2Stopping, engine.deck2BrakeCountdown,
                        engine.deck2FinishBrake, engine.deck2LoadPending);
    };
}

void MainComponent::readMappingAndPadFiles()
{
    // A file that is missing is a first start; one that is there and cannot be read has lost the
    // performer's work, so it is kept and the performer is told.
    juce::String error, mappingsProblem, padsProblem;
    const auto mappingsFile = MidiMapper::getMidiMappingsFile();

    // Three outcomes are told apart: a successful load, a failure with no error text, which passes
    // silently, and a failure with text, which is reported.
    if (! midiMapper.loadMappingsFile (mappingsFile, &error) && error.isNotEmpty())
        mappingsProblem = describeUnreadFile (mappingsFile, error, "The console starts without MIDI and key mappings.");

    // The same string serves both loads. Without clearing it, an error left by the mappings could
    // be reported against the pads file.
    error.clear();
    const auto padsFile = SamplePadFile::getSamplePadsFile();

    if (! SamplePadFile::load (padsFile, engine.pads, &error) && error.isNotEmpty())
        padsProblem = describeUnreadFile (padsFile, error, "The sample pads start empty.");

    // The pad panel was built before the pads came back: its labels are as stale as the strips'.
    refreshPadViews();

    // When neither load left a problem there is no alert to show.
    if (mappingsProblem.isEmpty() && padsProblem.isEmpty())
        return;

    // At least one problem is set by now, so an empty pads text means that the mappings failed,
    // and the last title is left for the case of both.
    const juce::String title = padsProblem.isEmpty()     ? "MIDI Mappings Not Loaded"
                             : mappingsProblem.isEmpty() ? "Sample Pads Not Loaded"
                                                         : "Mappings and Pads Not Loaded";
    // Trimming removes the blank line that would otherwise lead or trail when just one text is
    // set: with only a pads problem, the two leading line breaks go.
    const auto message = (mappingsProblem + "\n\n" + padsProblem).trim();

    // A start-up step, so that it comes once the window is up, through the console's own alerts.
    scheduleStep (0, [title, message] (MainComponent& console)
    {
        // Title and message are captured by value, because the step must not depend on this
        // method's locals. The answer to the alert is ignored, as OK is its only button.
        console.showAlert (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle (title)
                               .withMessage (message)
                               .withButton ("OK"),
                           [] (int) {});
    });
}

// Builds the text for one failed file and, on the way, tries to keep a copy of it. Because of that
// side effect it belongs on the failure path and should run once for each failure.
juce::String MainComponent::describeUnreadFile (const juce::File& file, const juce::String& reason,
                                                const juce::String& consequence)
{
    // The copy is attempted first, since its result decides the last sentence: either the name of
    // the backup or the statement that the file was left alone.
    const auto kept = XmlFile::keepAsBackup (file) ? "A copy is kept as " + XmlFile::backupOf (file).getFileName() + "."
                                                   : juce::String ("It is left as it is.");

    return file.getFileName() + " could not be read (" + reason + ").\n" + consequence + " " + kept;
}
