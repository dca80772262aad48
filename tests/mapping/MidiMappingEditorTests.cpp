/*
 * Drives the mapping editor through its real controls and checks both sides: what the rows show
 * and what ends up in the mapper's tables. Mappings are usually put in place before openWindow(),
 * because the rows are built from the mapper's state, and tests about later changes open the
 * window first. An edit writes to the mapper at once and raises the fixture's change count, while
 * a rebuild of the rows can come later. The tests therefore check the tables directly after a
 * click, then let the message loop or a timer tick run before they look at the rows again. Rows
 * are listed by name, so the index passed to row() follows the sort order and not the order of
 * adding.
 */
#include "mapping/MappingEditorTestSupport.h"

namespace
{
    class MidiMappingEditorTest : public MappingEditorTest
    {
    protected:
        /** Which of a row's edit controls are visible, as "mode inv st min max trigger learn x". */
        static juce::String visibleControls (MidiMappingEditor::Row& r)
        {
            juce::StringArray shown;
            const std::pair<juce::Component*, const char*> controls[] {
                { &r.modeBox, "mode" }, { &r.invButton, "inv" }, { &r.stButton, "st" }, { &r.rangeMinSlider, "min" },
                { &r.rangeMaxSlider, "max" }, { &r.triggerValueSlider, "trigger" }, { &r.learnButton, "learn" },
                { &r.deleteButton, "x" } };

            // isVisible() reports a control's own flag, so the parent is checked as well to be
            // sure the control really sits in this row. The order of the table fixes the order of
            // the words in the result.
            for (auto& [c, name] : controls)
                if (c->isVisible() && c->getParentComponent() == &r)
                    shown.add (name);

            return shown.joinIntoString (" ");
        }

        // Lists each entry as "text=id". The ids are the mode number plus 2, since a ComboBox
        // keeps 0 for "nothing selected": Auto (-1) has id 1 and Latch (5) has id 7.
        static juce::StringArray modeItems (juce::ComboBox& box)
        {
            juce::StringArray items;
            for (int i = 0; i < box.getNumItems(); ++i)
                items.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
            return items;
        }
    };
}

TEST_F (MidiMappingEditorTest, WindowShowsTheEditorCentredAndClosingOnlyHidesIt)
{
    openWindow();
    EXPECT_EQ (window->getName(), "MIDI Mappings");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff0f0d0b));
    EXPECT_TRUE (window->isVisible() && window->isOnDesktop());
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getContentComponent(), &editor());
    EXPECT_EQ (editor().getWidth(), 760);
    EXPECT_EQ (editor().getHeight(), 514);
    // The window is resized by its border, so a border component has to exist and a corner
    // component must not. The predicates accept any component of the given type.
    EXPECT_NE (PanelTest::find<juce::ResizableBorderComponent> (*window, [] (auto&) { return true; }), nullptr);
    EXPECT_EQ (PanelTest::find<juce::ResizableCornerComponent> (*window, [] (auto&) { return true; }), nullptr);

    // Kept to show at the end that hiding did not replace the editor. A new editor would lose its
    // state while the window is closed.
    auto* editorBefore = &editor();
    click (editor().closeButton);
    EXPECT_FALSE (window->isVisible()) << "CLOSE hides the window";

    window->setVisible (true);
    // The call the title bar's close button makes. It has to hide the window just as the editor's
    // own button does.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (&editor(), editorBefore) << "the editor is kept while hidden";
}

TEST_F (MidiMappingEditorTest, LayoutAtTheDefaultSizeAndSidewaysScrollWhenNarrow)
{
    knob.value = 0.3f;
    addMapping (mapper, makeMapping (7, 0, "master_gain", MidiMappingMode::Direct));
    addMapping (mapper, makeMapping (128 + 36, 0, "d1_play", MidiMappingMode::Trigger));
    openWindow();

    auto& e = editor();
    ASSERT_EQ (e.rows.size(), 2);
    auto& direct = row (1);     // "Master Gain" sorts after "Deck 1 Play"
    auto& trigger = row (0);

    // Bounds are relative to each component's parent, so the editor's buttons are in editor
    // coordinates and the row controls in row coordinates. The min and max sliders with the gap
    // between them (71 + 8 + 71) fill the same 150 pixels that the trigger slider takes up alone.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] {
        { &e.saveButton, { 692, 36, 58, 22 } }, { &e.exportButton, { 622, 36, 64, 22 } },
        { &e.importButton, { 552, 36, 64, 22 } }, { &e.nextArrow, { 516, 36, 26, 22 } },
        { &e.previousArrow, { 486, 36, 26, 22 } }, { &e.closeButton, { 660, 482, 90, 24 } },
        { &e.clearAllButton, { 562, 482, 90, 24 } }, { &e.listViewport, { 0, 84, 760, 390 } },
        { &direct.deleteButton, { 696, 4, 24, 22 } }, { &direct.modeBox, { 286, 4, 96, 22 } },
        { &direct.invButton, { 388, 5, 36, 20 } }, { &direct.stButton, { 430, 5, 40, 20 } },
        { &direct.learnButton, { 632, 4, 58, 22 } }, { &direct.rangeMinSlider, { 476, 5, 71, 20 } },
        { &direct.rangeMaxSlider, { 555, 5, 71, 20 } }, { &trigger.triggerValueSlider, { 476, 5, 150, 20 } } };

    for (auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    EXPECT_EQ (e.presetBoxBounds, juce::Rectangle<int> (66, 36, 412, 22));
    EXPECT_EQ (trigger.getBounds(), juce::Rectangle<int> (0, 0, 760, 30));
    EXPECT_EQ (direct.getBounds(), juce::Rectangle<int> (0, 30, 760, 30));
    EXPECT_EQ (e.listContent.getHeight(), 60);

    // Narrower than the columns need. The list keeps 730 pixels and scrolls, while the save button
    // follows the right edge with its 10 pixel margin: 700 - 10 - 58 = 632.
    e.setSize (700, 514);
    EXPECT_EQ (e.listContent.getWidth(), 730) << "narrow windows keep the columns";
    EXPECT_TRUE (e.listViewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (e.saveButton.getBounds(), juce::Rectangle<int> (632, 36, 58, 22));
}

TEST_F (MidiMappingEditorTest, EmptyListShowsTheHintAndTheDeviceCount)
{
    openWindow();
    EXPECT_TRUE (editor().rows.isEmpty());
    EXPECT_EQ (mapper.midiInputs.size(), 0u) << "this machine has no MIDI devices";

    // Only 1 takes the singular; 0 is a plural like 2.
    const std::pair<int, const char*> counts[] { { 0, "0 MIDI devices" }, { 1, "1 MIDI device" }, { 2, "2 MIDI devices" } };
    for (auto& [n, text] : counts)
        EXPECT_EQ (MidiMappingEditor::deviceCountText (n), text);

    // The hint sits in the middle of the list area in the dim text colour.
    const auto image = window->createComponentSnapshot (window->getLocalBounds());
    // The snapshot covers the whole window with its title bar, so the list bounds have to be
    // converted from editor to window coordinates before pixels are read.
    const auto list = window->getLocalArea (&editor(), editor().listViewport.getBounds());
    int hintPixels = 0;
    // Counts pixels along the middle line that are clearly brighter than the background. This
    // finds text without depending on the exact shapes of the font.
    for (int x = list.getX(); x < list.getRight(); ++x)
        hintPixels += image.getPixelAt (x, list.getCentreY()).getBrightness() > ThemePalette::bg.getBrightness() + 0.2f;
    EXPECT_GT (hintPixels, 20);

    saveScreenshot ("mapping-editor-empty.png");
}

TEST_F (MidiMappingEditorTest, RowsListMidiThenKeysByNameWithTheirSources)
{
    addMapping (mapper, makeMapping (7, 0, "master_gain"));
    addMapping (mapper, makeMapping (128 + 36, MidiMapping::anyChannel, "d1_play"));
    addMapping (mapper, makeMapping (20, 3, "gone_param"));
    mapper.keyMappings[97] = "sample_pad1";
    mapper.keyMappings[98] = "zz_old_key";
    openWindow();

    ASSERT_EQ (editor().rows.size(), 5);
    // MIDI rows come first and key rows after them, each group sorted by name. Letter case is
    // ignored, which puts "gone_param" between "Deck" and "Master". A row with an unknown id
    // offers nothing but its delete button and shows no source.
    const std::tuple<const char*, const char*, const char*> expected[] {
        { "Deck 1 Play",             "Note 36  Ch Any", "mode learn x" },
        { "gone_param  (unknown)",   "",                "x" },
        { "Master Gain",             "CC 7  Ch 1",      "mode inv st min max learn x" },
        { "Sample Pad 1",            "Key: A",          "x" },
        { "zz_old_key  (unknown)",   "",                "x" } };

    for (int i = 0; i < 5; ++i)
    {
        auto& [name, source, controls] = expected[i];
        EXPECT_EQ (row (i).targetText(), name) << i;
        EXPECT_EQ (row (i).sourceText(), source) << i;
        EXPECT_EQ (visibleControls (row (i)), controls) << i;
    }

    // The unknown id is drawn red over the source column.
    const auto image = renderComponent (row (1));
    int red = 0;
    // Scans the text area up to x = 286, where the mode box starts. The colour distance leaves
    // room for the softened edges of the letters.
    for (int x = 10; x < 286; ++x)
        for (int y = 8; y < 22; ++y)
            red += channelDistance (image.getPixelAt (x, y), ThemePalette::red) < 40;
    EXPECT_GT (red, 10);

    saveScreenshot ("mapping-editor-mixed-rows.png");
}

TEST_F (MidiMappingEditorTest, ModeBoxOffersTheTargetsModesAndShowsWhatTheMappingDoes)
{
    struct Case { const char* id; int mode; const char* shown; const char* controls; };
    // The controls follow the mode in effect, not the stored number: Direct brings inversion,
    // takeover and the range, Trigger brings its value, and the others need neither. A mode that
    // does not belong to the kind of target, such as Toggle on a knob, is still shown by name.
    const Case cases[] {
        { "master_gain", -1, "Auto",     "mode inv st min max learn x" },
        { "master_gain",  2, "Direct",   "mode inv st min max learn x" },
        { "master_gain",  4, "Relative", "mode learn x" },
        { "master_gain",  9, "Direct",   "mode inv st min max learn x" },    // acts as Direct
        { "master_gain", -5, "Auto",     "mode inv st min max learn x" },
        { "master_gain",  0, "Toggle",   "mode learn x" },                   // a button mode from a file
        { "master_gain",  3, "Trigger",  "mode trigger learn x" },
        { "d1_play",     -1, "Auto",     "mode learn x" },
        { "d1_play",      3, "Trigger",  "mode trigger learn x" },
        { "d1_play",      5, "Latch",    "mode learn x" },
        { "d1_play",      2, "Direct",   "mode inv st min max learn x" },
        { "sample_pad1", -1, "Auto",     "mode learn x" } };

    for (const auto& c : cases)
    {
        mapper.mappings.clear();
        addMapping (mapper, makeMapping (1, 0, c.id, c.mode));
        // The old window is destroyed first, so the rows are built from scratch out of the mapping
        // just stored.
        window.reset();
        openWindow();
        auto& r = row (0);
        EXPECT_EQ (r.modeBox.getText(), c.shown) << c.id << " " << c.mode;
        EXPECT_EQ (visibleControls (r), c.controls) << c.id << " " << c.mode;
        EXPECT_EQ (mapper.mappings.begin()->second.mode, c.mode) << "showing a mode never rewrites it";
    }

    // The last case left a pad in row 0, so this is the list for button targets.
    EXPECT_EQ (modeItems (row (0).modeBox), juce::StringArray ({ "Auto=1", "Toggle=2", "Hold=3", "Trigger=5", "Latch=7" }));

    mapper.mappings.clear();
    addMapping (mapper, makeMapping (1, 0, "master_gain", 9));
    window.reset();
    openWindow();
    auto& r = row (0);
    // Mode 9 is shown as Direct, which is already in the list, so it adds no entry.
    EXPECT_EQ (modeItems (r.modeBox), juce::StringArray ({ "Auto=1", "Direct=4", "Relative=6" }));

    // The synchronous notification runs the row's handler before the call returns, so the stored
    // mode can be checked on the next line.
    r.modeBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (mapper.mappings.begin()->second.mode, MidiMappingMode::Relative);
    EXPECT_EQ (visibleControls (r), "mode learn x");
    // The count is still 1 after all the windows opened above, so showing a mapping does not
    // report a change.
    EXPECT_EQ (changes, 1);

    r.modeBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (mapper.mappings.begin()->second.mode, MidiMappingMode::Auto);
    EXPECT_EQ (visibleControls (r), "mode inv st min max learn x") << "Auto on a knob works as Direct";
    // Gives the periodic check time to run. The pointer comparison after it would fail if an edit
    // made in the row caused the rows to be rebuilt under the user's hand.
    pumpFor (300);
    EXPECT_EQ (&row (0), &r) << "mode edits leave the rows in place";
}

TEST_F (MidiMappingEditorTest, SlidersStoreWholePercentAndFileValuesStayUntilMoved)
{
    auto mapping = makeMapping (7, 0, "master_gain", MidiMappingMode::Direct);
    mapping.rmin = 0.253f;
    mapping.rmax = 0.9f;
    addMapping (mapper, mapping);
    auto trigger = makeMapping (8, 0, "d1_play", MidiMappingMode::Trigger);
    // Above the slider's range. It is shown as 100, while the file value stays until the slider is
    // moved.
    trigger.sval = 1.7f;
    addMapping (mapper, trigger);
    openWindow();

    auto& knobRow = row (1);
    EXPECT_EQ (knobRow.rangeMinSlider.getValue(), 25.0);
    EXPECT_EQ (knobRow.rangeMinSlider.getTextFromValue (25.0), "25%");
    EXPECT_FLOAT_EQ (mapper.mappings[mapping.key()].rmin, 0.253f) << "showing does not round the stored value";

    // Whole percent divided by 100 is stored, so 20 becomes 0.2. Only a real move replaces the
    // finer value from the file.
    knobRow.rangeMinSlider.setValue (20.0, juce::sendNotificationSync);
    knobRow.rangeMaxSlider.setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mapper.mappings[mapping.key()].rmin, 0.2f);
    EXPECT_FLOAT_EQ (mapper.mappings[mapping.key()].rmax, 0.8f);
    EXPECT_EQ (changes, 2);

    auto& triggerRow = row (0);
    EXPECT_EQ (triggerRow.triggerValueSlider.getValue(), 100.0) << "the slider stops at 100";
    triggerRow.triggerValueSlider.setValue (45.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mapper.mappings[trigger.key()].sval, 0.45f);

    // Edits of a mapping removed behind the row's back store nothing, but still report.
    mapper.mappings.erase (trigger.key());
    // The row finds its mapping by key for each edit and must not create a missing one, or a
    // deleted mapping would come back. The count reaches 4: two range edits, one trigger edit and
    // this one.
    triggerRow.triggerValueSlider.setValue (60.0, juce::sendNotificationSync);
    EXPECT_EQ (mapper.mappings.count (trigger.key()), 0u);
    EXPECT_EQ (changes, 4);
}

TEST_F (MidiMappingEditorTest, InvAndSoftTakeoverClicksStoreAndRestartThePickup)
{
    auto mapping = makeMapping (7, 0, "master_gain", MidiMappingMode::Direct);
    // Stands for a controller that has already picked up the parameter, so that a reset becomes
    // visible.
    mapping.takeoverEngaged = true;
    mapping.hasPreviousValue = true;
    addMapping (mapper, mapping);
    openWindow();
    auto& r = row (0);

    EXPECT_EQ (r.invButton.getTooltip(), "Invert direction");
    click (r.invButton);
    EXPECT_TRUE (mapper.mappings[mapping.key()].inv);
    EXPECT_TRUE (mapper.mappings[mapping.key()].takeoverEngaged) << "INV leaves the pickup alone";

    click (r.stButton);
    const auto& stored = mapper.mappings[mapping.key()];
    EXPECT_TRUE (stored.st);
    // Both fields are cleared, so after takeover is switched the next event only records a
    // position and the controller has to reach the parameter again.
    EXPECT_FALSE (stored.takeoverEngaged);
    EXPECT_FALSE (stored.hasPreviousValue);
    EXPECT_EQ (changes, 2);

    click (r.invButton);
    EXPECT_FALSE (mapper.mappings[mapping.key()].inv);
}

TEST_F (MidiMappingEditorTest, DeleteRemovesExactlyThatMappingAndRebuildsOneTurnLater)
{
    addMapping (mapper, makeMapping (7, 0, "master_gain"));
    // Same controller and same target as the line above, on another channel. Deleting by id or by
    // number would hit the wrong one, so the row has to use the full key.
    addMapping (mapper, makeMapping (7, 1, "master_gain"));
    mapper.keyMappings[97] = "sample_pad1";
    mapper.keyDownStates[97] = true;
    openWindow();
    ASSERT_EQ (editor().rows.size(), 3);

    click (row (1).deleteButton);       // channel 2
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (mapper.mappings.size(), 1u);
    EXPECT_EQ (mapper.mappings.count (MidiMapping::keyFor (7, 0)), 1u);
    EXPECT_EQ (editor().rows.size(), 3) << "the row is not deleted inside its own click";

    // The rebuild is posted, because a button that is still handling its own click must not be
    // destroyed. Until this runs, the old row is still in the list.
    drainMessages();
    ASSERT_EQ (editor().rows.size(), 2);

    // After the rebuild the key row has moved up to index 1.
    click (row (1).deleteButton);       // the key row
    EXPECT_TRUE (mapper.keyMappings.empty());
    EXPECT_EQ (mapper.keyDownStates.count (97), 0u) << "the key's stored down state goes too";
    drainMessages();
    EXPECT_EQ (editor().rows.size(), 1);
    EXPECT_EQ (changes, 2);
}

TEST_F (MidiMappingEditorTest, LearnWaitsAndTheNextControllerReplacesTheSource)
{
    addMapping (mapper, makeMapping (7, 0, "master_gain"));
    addMapping (mapper, makeMapping (128 + 36, 0, "d1_play"));
    openWindow();
    auto& r = row (1);

    click (r.learnButton);
    EXPECT_TRUE (mapper.learnWaiting);
    EXPECT_EQ (mapper.learnTargetId, "master_gain");
    // Remembers which mapping the learn is to replace. The value -1 means none and cannot clash
    // with a real key, as the smallest key is 0 for controller 0 on any channel.
    EXPECT_EQ (editor().relearnKey, MidiMapping::keyFor (7, 0));
    EXPECT_EQ (r.learnButton.getButtonText(), "WAIT...");
    EXPECT_TRUE (r.learnButton.getToggleState());

    const auto outline = renderComponent (r);
    // Samples the left edge halfway down, and then a point one pixel in from the corner, so the
    // outline has to be at least two pixels thick.
    EXPECT_EQ (outline.getPixelAt (0, 15), ThemePalette::text) << "the waiting row is outlined";
    EXPECT_EQ (outline.getPixelAt (1, 1), ThemePalette::text);
    saveScreenshot ("mapping-editor-learn-waiting.png");

    // A rebuild during the wait would replace the button that shows "WAIT...", so the periodic
    // check has to leave the rows alone.
    pumpFor (300);
    EXPECT_EQ (editor().rows.size(), 2) << "waiting keeps the rows";
    EXPECT_EQ (&row (1), &r);

    sendFromMidiThread (mapper, { cc (3, 21, 100) });
    // The learn finishes in the mapper first and the editor notices at a later tick, so both the
    // cleared key and the new source text are waited for.
    ASSERT_TRUE (pumpUntil ([&] { return editor().relearnKey == -1 && row (1).sourceText() == "CC 21  Ch 3"; }));
    // The count is still 2: the new binding takes the place of the old one instead of joining it.
    EXPECT_EQ (mapper.mappings.size(), 2u);
    EXPECT_EQ (mapper.mappings.count (MidiMapping::keyFor (7, 0)), 0u);
    EXPECT_EQ (row (1).learnButton.getButtonText(), "LEARN");
}

TEST_F (MidiMappingEditorTest, RowsFollowChangesMadeElsewhereButNotEdits)
{
    // Opened on an empty table, so the row can only appear if the editor notices the change by
    // itself.
    openWindow();
    addMapping (mapper, makeMapping (7, 0, "master_gain"));
    ASSERT_TRUE (pumpUntil ([&] { return editor().rows.size() == 1; }));

    auto* first = &row (0);
    // A range is a setting and not a binding, so the mapping signature stays the same and the row
    // object is expected to survive.
    mapper.mappings.begin()->second.rmax = 0.5f;
    pumpFor (300);
    EXPECT_EQ (&row (0), first);

    // A learn for a target that has gone changes nothing and the row is reset at the next tick.
    mapper.targets.erase ("master_gain");
    // The row still exists although its target has gone. The mapper refuses to learn an
    // unregistered id, so the editor is left with a relearn key that no learn will clear, and the
    // next tick has to do it.
    click (first->learnButton);
    EXPECT_FALSE (mapper.learnWaiting);
    ASSERT_TRUE (pumpUntil ([&] { return editor().relearnKey == -1; }));
    drainMessages();
    // The row is fetched again, because the rebuild may have destroyed the one that "first" points
    // to.
    EXPECT_EQ (row (0).targetText(), "master_gain  (unknown)");
}

TEST_F (MidiMappingEditorTest, ClearAllAsksAndKeepsTheKeyRows)
{
    addMapping (mapper, makeMapping (7, 0, "master_gain"));
    mapper.keyMappings[97] = "sample_pad1";
    openWindow();

    click (editor().clearAllButton);
    // The question is shown without blocking, so the click returns before there is an answer and
    // the alert has to be waited for.
    auto* alert = waitForModal<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Clear all MIDI mappings?");
    // Only the end is compared, as the description may hold other text in front of the message.
    EXPECT_TRUE (alert->getDescription().endsWith ("This removes every MIDI assignment. Key assignments are not affected."));
    EXPECT_EQ (mapper.mappings.size(), 1u) << "nothing goes before the answer";

    // 0 is the answer for cancel and 1 the one that confirms.
    answerModal (0);
    EXPECT_EQ (mapper.mappings.size(), 1u) << "Cancel keeps everything";
    EXPECT_EQ (changes, 0);

    click (editor().clearAllButton);
    ASSERT_NE (waitForModal<juce::AlertWindow>(), nullptr);
    answerModal (1);
    EXPECT_TRUE (mapper.mappings.empty());
    EXPECT_EQ (mapper.keyMappings.size(), 1u);
    EXPECT_EQ (changes, 1);
    // The rows are already rebuilt when the answer has been handled, with no further drain, and
    // the key row is the one that remains.
    ASSERT_EQ (editor().rows.size(), 1);
    EXPECT_EQ (row (0).targetText(), "Sample Pad 1");
}
