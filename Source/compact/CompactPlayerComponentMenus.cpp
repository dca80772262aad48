/*
 * Builds and answers the player's pop-up menus for equaliser presets, sample pads, radio stations
 * and background colour. Each menu takes three steps: a const build method fills it from current
 * state, a show method opens it asynchronously, and a matching "Finished" method acts on the
 * chosen item id. Dismissing a menu yields 0, which no item uses, so nothing happens. The player
 * may be deleted while a menu or chooser is open, so the callbacks go through a weak pointer and
 * check it first. Colour changes are also stored in the settings file, with rapid ones from the
 * picker merged into fewer writes.
 */
#include "compact/CompactPlayerComponent.h"

#include "app/FileChooserLauncher.h"
#include "compact/CompactEqPresetList.h"
#include "engine/AudioEngine.h"
#include "persistence/PresetListing.h"
#include "persistence/SettingsFile.h"
#include "persistence/XmlValues.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/AppFolders.h"

namespace
{
    // Ids start at 1 because 0 means the menu was dismissed. The four volume items take 10 to 13,
    // clear of the commands.
    enum PadMenuItem { loadSampleItem = 1, clearPadItem = 2, showFileItem = 3, firstVolumeItem = 10 };
    constexpr int stopRadioItem = 9;
    // The preset colours use ids 1 to 6, so this is the next free one. A seventh colour would
    // collide with it.
    constexpr int customColourItem = 7;
    constexpr const char* backgroundKey = "compactBg";

    struct Station
    {
        const char* text;
        // Case-sensitive fragment looked for in the station name the engine reports, so the tick
        // survives extra words around it.
        const char* tickWhenNameHas;
    };

    // Row order matters: the row index is passed to onRadioStation unchanged. The menu loop and
    // the id check both use a literal 3, so a new row means changing those too.
    const Station stations[] = { { "Alpha Boys School Radio", "Alpha" },
                                 { "Real Roots Radio", "Real Roots" },
                                 { "Scratch Radio", "Scratch" } };

    struct BackgroundChoice
    {
        const char* text;
        juce::uint32 argb;
    };

    // The count of six is repeated as a literal in buildBackgroundMenu and backgroundMenuFinished.
    const BackgroundChoice backgrounds[] = { { "Dark Gray", 0xff161616 }, { "Studio Blue", 0xff0a0f1a },
                                             { "Carbon", 0xff0c0d0f },    { "Sunset Dub", 0xff120a14 },
                                             { "Walnut Gold", 0xff0f0d0b }, { "Cream White", 0xfff4ecda } };

    constexpr juce::uint32 defaultBackground = 0xff161616;
}

//==================================================================================================
// Equaliser presets

void CompactPlayerComponent::rebuildEqPresetList()
{
    // Stepping, menu ids and menu ticks are all positions in this one list.
    eqPresets = CompactEqPresetList::build (listPresetFiles ("eqpreset"));
}

void CompactPlayerComponent::stepEqPreset (int step)
{
    if (eqPresets.empty())
        return;

    // Signed, so that the index can go below zero before it is wrapped.
    const auto count = (int) eqPresets.size();
    auto index = currentPresetIndex + step;

    // Running off one end lands on the other: with 5 presets, 4 + 1 gives 0 and 0 - 1 gives 4.
    // From -1, nothing chosen, a step forward gives the first preset and a step back the last.
    if (index < 0)
        index = count - 1;
    else if (index >= count)
        index = 0;

    // The index moves before the preset is applied, so repeated steps get past an entry that fails
    // to apply.
    currentPresetIndex = index;
    applyEqPreset (eqPresets[(size_t) index]);
}

void CompactPlayerComponent::applyEqPreset (const CompactEqPresetEntry& entry)
{
    // On failure the shown name, the button and the listener are left as they were.
    if (! CompactEqPresetList::apply (entry, engine.eq))
        return;

    currentPresetName = entry.label;
    // The button lights without triggering its own listeners; onEqChanged carries the news
    // instead.
    eqButton.setToggleState (true, juce::dontSendNotification);

    if (onEqChanged)
        onEqChanged();

    repaint (presetDisplayArea);
}

juce::PopupMenu CompactPlayerComponent::buildEqPresetMenu() const
{
    juce::PopupMenu parametric, graphic, files;

    // Ids run through the three submenus as list position + 1, so the id alone identifies the
    // preset whichever submenu it came from: position 4 has id 5.
    for (size_t j = 0; j < eqPresets.size(); ++j)
    {
        const auto& entry = eqPresets[j];
        auto& target = entry.source == CompactEqPresetEntry::parametricRow ? parametric
                     : entry.source == CompactEqPresetEntry::graphicRow    ? graphic
                                                                            : files;
        target.addItem ((int) j + 1, entry.label, true, (int) j == currentPresetIndex);
    }

    juce::PopupMenu menu;
    menu.addSubMenu ("Parametric", parametric);
    menu.addSubMenu ("Graphic", graphic);

    if (files.getNumItems() > 0)
        menu.addSubMenu ("User Presets", files);

    return menu;
}

void CompactPlayerComponent::showEqPresetMenu()
{
    juce::Component::SafePointer<CompactPlayerComponent> safe (this);
    buildEqPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (presetDisplayArea)),
                                       [safe] (int result) { if (safe != nullptr) safe->eqPresetMenuFinished (result); });
}

void CompactPlayerComponent::eqPresetMenuFinished (int result)
{
    // The upper bound also covers a list that was rebuilt shorter while the menu was open.
    if (result < 1 || result > (int) eqPresets.size())
        return;

    currentPresetIndex = result - 1;
    applyEqPreset (eqPresets[(size_t) currentPresetIndex]);
}

//==================================================================================================
// Pads

juce::PopupMenu CompactPlayerComponent::buildPadMenu (int pad) const
{
    juce::PopupMenu menu;

    if (! juce::isPositiveAndBelow (pad, SamplePadEngine::numPads))
        return menu;

    const auto& slot = engine.pads.slots[(size_t) pad];
    // Read once, so that the mark and the percentage in the caption describe the same value.
    const auto volume = slot.volume.load();

    menu.addItem (loadSampleItem, "Load Sample...");
    menu.addItem (clearPadItem, "Clear Pad");
    menu.addSeparator();
    // The platform's own file browser opens; the caption is the one performers know.
    menu.addItem (showFileItem, "Show in Finder", slot.path.isNotEmpty());

    juce::PopupMenu volumes;
    for (int i = 0; i < 4; ++i)
    {
        const auto value = (float) (i + 1) * 0.25f;
        auto text = juce::String ((i + 1) * 25) + "%";

        // The choices lie 0.25 apart, so this tolerance marks one at most: 0.52 marks 50%, while
        // 0.6 marks none.
        if (std::abs (value - volume) < 0.05f)
            text << " (*)";

        volumes.addItem (firstVolumeItem + i, text);
    }

    menu.addSubMenu ("Volume: " + juce::String ((int) (volume * 100.0f)) + "%", volumes);
    return menu;
}

void CompactPlayerComponent::showPadMenu (int pad)
{
    if (! juce::isPositiveAndBelow (pad, padButtons.size()))
        return;

    // An empty pad has nothing to clear or reveal, so the click goes straight to the file chooser.
    if (! engine.pads.slots[(size_t) pad].loaded.load())
    {
        choosePadSample (pad);
        return;
    }

    // The path is taken now, so "Show in Finder" reveals the file the menu was opened for even if
    // the pad changes meanwhile.
    const CompactPadMenuCapture capture { this, pad, engine.pads.slots[(size_t) pad].path };
    buildPadMenu (pad).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (padButtons[pad]).withMinimumWidth (160),
                                      [capture] (int result)
                                      {
                                          if (auto* player = capture.player.getComponent())
                                              player->padMenuFinished (capture.pad, capture.path, result);
                                      });
}

void CompactPlayerComponent::padMenuFinished (int pad, const juce::String& pathWhenOpened, int result)
{
    if (! juce::isPositiveAndBelow (pad, SamplePadEngine::numPads))
        return;

    if (result == loadSampleItem)
    {
        choosePadSample (pad);
    }
    else if (result == clearPadItem)
    {
        engine.pads.clearPad (pad);

        if (onPadsChanged)
            onPadsChanged();
    }
    else if (result == showFileItem)
    {
        // juce::File expects an absolute path, so anything else is ignored, as is the command when
        // no revealFile is set.
        if (pathWhenOpened.isNotEmpty() && juce::File::isAbsolutePath (pathWhenOpened) && revealFile)
            revealFile (juce::File (pathWhenOpened));
    }
    else if (result >= firstVolumeItem && result < firstVolumeItem + 4)
    {
        // Reverses the id: 12 gives (12 - 10 + 1) * 0.25 = 0.75.
        engine.pads.setPadVolume (pad, (float) (result - firstVolumeItem + 1) * 0.25f);

        if (onPadsChanged)
            onPadsChanged();
    }
}

void CompactPlayerComponent::choosePadSample (int pad)
{
    if (! juce::isPositiveAndBelow (pad, SamplePadEngine::numPads))
        return;

    const ChooserRequest request { "Load Sample for Pad " + juce::String::charToString ((juce::juce_wchar) ('A' + pad)),
                                   AppFolders::music(), AudioFormats::fileChooserPatterns() };

    juce::Component::SafePointer<CompactPlayerComponent> safe (this);
    // Shared by both routes below, so an injected chooser and the real one end in the same
    // padSampleChosen call.
    auto chosen = [safe, pad] (const juce::File& file)
    {
        if (safe != nullptr)
            safe->padSampleChosen (pad, file);
    };

    if (launchChooser)
    {
        launchChooser (request, chosen);
        return;
    }

    // Kept in a member because the dialog runs asynchronously and the chooser must outlive this
    // method.
    padChooser = std::make_unique<juce::FileChooser> (request.title, request.startFolder, request.patterns);
    FileChooserLauncher::launch (*padChooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [chosen] (const juce::FileChooser& chooser) { chosen (chooser.getResult()); });
}

void CompactPlayerComponent::padSampleChosen (int pad, const juce::File& file)
{
    // A cancelled chooser reports a default-constructed File.
    if (file == juce::File() || file.isDirectory())
        return;

    // When set, this callback takes over completely: the existence check, the load and
    // onPadsChanged below are all skipped.
    if (onPadSampleChosen)
    {
        onPadSampleChosen (pad, file);
        return;
    }

    if (! file.existsAsFile())
        return;

    engine.pads.loadPadSample (pad, file.getFullPathName());

    if (onPadsChanged)
        onPadsChanged();
}

//==================================================================================================
// Radio

juce::PopupMenu CompactPlayerComponent::buildRadioMenu() const
{
    const auto inRadio = inRadioMode();
    // Outside radio mode the name stays empty and inRadio is false, so no station gets a tick.
    const auto name = inRadio ? engine.radio.getStationName() : juce::String();

    juce::PopupMenu menu;
    for (int i = 0; i < 3; ++i)
        menu.addItem (i + 1, stations[i].text, true, inRadio && name.contains (stations[i].tickWhenNameHas));

    menu.addSeparator();
    menu.addItem (stopRadioItem, "Stop Radio", inRadio);
    return menu;
}

void CompactPlayerComponent::showRadioMenu()
{
    juce::Component::SafePointer<CompactPlayerComponent> safe (this);
    buildRadioMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&radioButton),
                                    [safe] (int result) { if (safe != nullptr) safe->radioMenuFinished (result); });
}

void CompactPlayerComponent::radioMenuFinished (int result)
{
    if (result >= 1 && result <= 3)
    {
        // Menu ids count from 1 and stations from 0: id 2 sends 1, "Real Roots Radio".
        if (onRadioStation)
            onRadioStation (result - 1);
    }
    else if (result == stopRadioItem)
    {
        if (onRadioStop)
            onRadioStop();
    }
}

//==================================================================================================
// Background colour

juce::PopupMenu CompactPlayerComponent::buildBackgroundMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("PLAYER BACKGROUND");

    // The comparison is exact, so a custom colour that matches no preset leaves all six unticked.
    for (int i = 0; i < 6; ++i)
        menu.addItem (i + 1, backgrounds[i].text, true, compactBackgroundColour.getARGB() == backgrounds[i].argb);

    menu.addSeparator();
    menu.addItem (customColourItem, "Custom...");
    return menu;
}

void CompactPlayerComponent::showBackgroundMenu()
{
    juce::Component::SafePointer<CompactPlayerComponent> safe (this);
    buildBackgroundMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                         [safe] (int result) { if (safe != nullptr) safe->backgroundMenuFinished (result); });
}

void CompactPlayerComponent::backgroundMenuFinished (int result)
{
    if (result >= 1 && result <= 6)
    {
        compactBackgroundColour = juce::Colour (backgrounds[result - 1].argb);
        // A menu choice is a single event, so it is written at once rather than through the
        // throttle.
        saveBackgroundColour();
        repaint();
    }
    else if (result == customColourItem)
    {
        showCustomColourPicker();
    }
}

void CompactPlayerComponent::showCustomColourPicker()
{
    auto picker = std::make_unique<BackgroundPicker>();
    // Set silently and before the listener is added, so opening the picker does not count as a
    // colour change.
    picker->setCurrentColour (compactBackgroundColour, juce::dontSendNotification);
    picker->addChangeListener (this);

    juce::Component::SafePointer<CompactPlayerComponent> safe (this);
    // Closing the picker writes a colour still waiting for the timer.
    picker->onClosed = [safe] { if (safe != nullptr) safe->flushBackgroundColour(); };

    // An earlier picker may still exist. It is detached so that its late changes or its closing
    // cannot act on the player.
    if (auto* old = openPicker.getComponent())
    {
        old->removeChangeListener (this);
        old->onClosed = nullptr;
    }

    // Must come before the move below, which leaves picker empty as ownership goes to the call-out
    // box.
    openPicker = picker.get();
    juce::CallOutBox::launchAsynchronously (std::move (picker), getScreenBounds(), nullptr);
}

void CompactPlayerComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (source))
        backgroundColourChanged (selector->getCurrentColour());
}

void CompactPlayerComponent::backgroundColourChanged (juce::Colour colour)
{
    // The selector shows no alpha, and the player is opaque.
    compactBackgroundColour = colour.withAlpha ((juce::uint8) 0xff);
    repaint();
    requestBackgroundColourSave();
}

void CompactPlayerComponent::requestBackgroundColourSave()
{
    // A drag across the picker sends a change per pixel: the file is written at most every
    // 500 ms, and the colour last shown is always the one that ends up stored.
    const auto sinceLastWrite = now() - lastBackgroundWriteMs;

    if (sinceLastWrite >= backgroundWriteIntervalMs)
    {
        saveBackgroundColour();
        return;
    }

    // Too soon to write. If the last write was 200 ms ago and the interval is 500 ms, the timer is
    // set for the remaining 300 ms.
    backgroundWritePending = true;

    // A running timer is left alone: restarting it on each change would put off the write for as
    // long as the drag lasts.
    if (! backgroundWriteTimer.isTimerRunning())
    {
        backgroundWriteTimer.write = [this] { flushBackgroundColour(); };
        backgroundWriteTimer.startTimer (juce::jmax (1, (int) std::ceil (backgroundWriteIntervalMs - sinceLastWrite)));
    }
}

void CompactPlayerComponent::flushBackgroundColour()
{
    // Does nothing when no write is waiting, so the timer and the closing picker may both call it
    // in either order.
    if (backgroundWritePending)
        saveBackgroundColour();
}

juce::File CompactPlayerComponent::getSettingsFile()
{
    return SettingsFile::defaultLocation();
}

void CompactPlayerComponent::loadBackgroundColour()
{
    const auto root = SettingsFile::read (getSettingsFile());

    // Without readable settings the current colour stays.
    if (root == nullptr)
        return;

    // The colour is stored as a signed integer, so 0xff161616 appears as -15329770; the cast back
    // to unsigned restores the same bits.
    const auto stored = root->hasAttribute (backgroundKey)
                            ? (juce::uint32) XmlValues::readInteger (*root, backgroundKey, (int) defaultBackground)
                            : defaultBackground;
    compactBackgroundColour = juce::Colour (stored).withAlpha ((juce::uint8) 0xff);
}

void CompactPlayerComponent::saveBackgroundColour()
{
    // Any write, delayed or direct, stores the current colour, so it also cancels the pending one
    // and restarts the interval.
    backgroundWritePending = false;
    backgroundWriteTimer.stopTimer();
    lastBackgroundWriteMs = now();

    const auto value = (int) compactBackgroundColour.getARGB();
    SettingsFile::update (getSettingsFile(), [value] (juce::XmlElement& root) { root.setAttribute (backgroundKey, value); });
}
