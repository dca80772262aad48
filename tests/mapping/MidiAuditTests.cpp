/*
 * Checks the text report that matches registered MIDI parameters against on-screen controls, and
 * the console command that writes it. The first test fills a report object by hand and compares
 * the whole text, which pins down spacing, order and counts. The fixture tests work on a live
 * console: components are added to it, the audit walks them, and the written file is read back and
 * cut into sections. The alert recorded by the console is then compared with those same sections.
 * Both target folders are removed around each fixture test, because their presence decides where
 * the report goes.
 */
#include "LearnConsoleTestSupport.h"

#include "mapping/MidiAuditReport.h"
#include "panels/mixer/CrossoverPanel.h"
#include "platform/AppFolders.h"

#include <gtest/gtest.h>

namespace
{
    /** Section lines between its heading and the next empty line, without the indent. */
    juce::StringArray section (const juce::StringArray& lines, const juce::String& headingStart)
    {
        // An exact line match is tried first, then a prefix match. With no match i stays -1, the
        // loop's first step makes it 0, and the i > 0 test then gives an empty list instead of
        // reading from the top of the report.
        juce::StringArray entries;
        auto i = lines.indexOf (headingStart);
        for (int n = 0; n < lines.size() && i < 0; ++n)
            if (lines[n].startsWith (headingStart))
                i = n;

        for (++i; i > 0 && i < lines.size() && lines[i].isNotEmpty(); ++i)
            entries.add (lines[i].substring (3));
        return entries;
    }

    int entryCount (const juce::StringArray& entries)
    {
        // An empty section still prints one line, "(none)", which must count as 0 to agree with
        // the numbers in the alert.
        return entries == juce::StringArray ("(none)") ? 0 : entries.size();
    }
}

TEST (MidiAudit, ReportListsEachSectionInCodePointOrder)
{
    // Entries go in out of order on purpose. "Z" (0x5A) sorts before "a" (0x61), so Z_menu_only
    // comes first although it was added second; a case-insensitive sort would swap them. The
    // repeated slider stays as two lines in section C, while the repeated d1_vol becomes one line
    // with "x2" in section D.
    MidiAuditReport report;
    report.addRegistered ("d1_vol", "Deck 1 Volume");
    report.addRegistered ("a_menu_only", "Menu Only");
    report.addRegistered ("Z_menu_only", "Upper First");
    report.addResolved ("d1_vol");
    report.addResolved ("d1_vol");
    report.addResolved ("zz_dead");
    report.addUnresolved ("Slider  @ 1 2 3 4");
    report.addUnresolved ("Button \"GO\"  @ 5 6 7 8");
    report.addUnresolved ("Slider  @ 1 2 3 4");

    // juce::Time counts months from zero, so 11 prints as Dec. The fixed time makes the second
    // line of the report comparable.
    const juce::Time when (2026, 11, 10, 3, 9, 45, 0, true);
    const auto expected = juce::String ("ZEMBRAX - MIDI Learn Audit\n")
        + "10 Dec 2026 3:09:45am\n"
        + "Registered params: 3    Controls resolving to a param: 2\n"
        + "\n"
        + "== A. REGISTERED but NO on-screen control resolves to it (menu-only / orphaned) ==\n"
        + "   Z_menu_only   (Upper First)\n"
        + "   a_menu_only   (Menu Only)\n"
        + "\n"
        + "== B. CONTROL resolves to an UNREGISTERED id (dead click - assigns nothing) ==\n"
        + "   zz_dead\n"
        + "\n"
        + "== C. INTERACTIVE controls with NO param id (missing registration or stamp) ==\n"
        + "   Button \"GO\"  @ 5 6 7 8\n"
        + "   Slider  @ 1 2 3 4\n"
        + "   Slider  @ 1 2 3 4\n"
        + "\n"
        + "== D. ids resolved from MORE THAN ONE control (informational) ==\n"
        + "   d1_vol  x2";

    EXPECT_EQ (report.toText (when), expected);
    EXPECT_EQ (report.countOrphaned(), 2);
    EXPECT_EQ (report.countDeadIds(), 1);
    EXPECT_EQ (report.countUnmapped(), 3);

    // An empty report keeps its headings and prints "(none)" below them. Hour 12 must come out as
    // 12 pm, not as 0 or am.
    const auto afternoon = MidiAuditReport().toText (juce::Time (2026, 0, 1, 12, 0, 5, 0, true));
    EXPECT_TRUE (afternoon.contains ("\n1 Jan 2026 12:00:05pm\n"));
    EXPECT_EQ (afternoon.fromFirstOccurrenceOf ("orphaned) ==\n", false, false).upToFirstOccurrenceOf ("\n", false, false), "   (none)");
    EXPECT_TRUE (afternoon.endsWith ("(informational) ==\n   (none)"));
}

class MidiAuditTest : public LearnConsoleTest
{
protected:
    void SetUp() override
    {
        LearnConsoleTest::SetUp();
        // With both folders gone, a test has to create the desktop itself if it wants the report
        // there.
        AppFolders::desktop().deleteRecursively();
        AppFolders::documents().deleteRecursively();
    }

    void TearDown() override
    {
        AppFolders::desktop().deleteRecursively();
        AppFolders::documents().deleteRecursively();
        LearnConsoleTest::TearDown();
    }

    juce::StringArray readLines (const juce::File& file)
    {
        // The file is read as raw bytes so that its line endings can be checked as they were
        // written. The checks are EXPECT and not ASSERT because a fatal assertion cannot be used
        // in a function that returns a value.
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        const auto text = bytes.toString();
        EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf")) << "no byte-order mark";
        EXPECT_FALSE (text.endsWith ("\n"));
        // Once each CR LF pair is taken out, a line feed that is left over must have stood alone.
        EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends in CR LF";
        return juce::StringArray::fromLines (text);
    }
};

TEST_F (MidiAuditTest, ConsoleReportCountsSlidersAndButtonsOnlyAndGoesToTheDesktop)
{
    ASSERT_TRUE (AppFolders::desktop().createDirectory());

    // Strays of every kind: a slider and a hidden button without ids, an ignored style id, a
    // label carrying an id, and a slider that claims an id nothing registers.
    juce::Slider strayDial, styledDial, deadDial;
    juce::TextButton hiddenButton ("HIDDEN");
    juce::Label labelWithId;
    strayDial.setComponentID ("strayDial");
    styledDial.setComponentID ("valueLabel");
    deadDial.getProperties().set ("midiParam", "zz_dead_id");
    labelWithId.getProperties().set ("midiParam", "zz_label_only");
    for (auto* c : std::initializer_list<juce::Component*> { &strayDial, &styledDial, &deadDial, &labelWithId })
        console->addAndMakeVisible (*c);
    // addChildComponent leaves the button invisible, unlike the controls added in the loop above.
    console->addChildComponent (hiddenButton);
    strayDial.setBounds (10, 20, 30, 40);
    hiddenButton.setBounds (1, 2, 3, 4);

    console->handleMidiLearnMenuResult (9002, {});
    const auto file = AppFolders::desktop().getChildFile ("ZBX_MIDI_Audit.txt");
    ASSERT_TRUE (file.existsAsFile());
    const auto lines = readLines (file);

    // The smallest layout has 15 lines: title, date, totals and an empty line, then four sections
    // of a heading and at least one entry, with three empty lines between them.
    ASSERT_GT (lines.size(), 14);
    EXPECT_EQ (lines[0], "ZEMBRAX - MIDI Learn Audit");
    EXPECT_TRUE (lines[2].startsWith ("Registered params: " + juce::String ((int) console->midiMapper.targets.size())
                                      + "    Controls resolving to a param: "));

    const auto a = section (lines, "== A. ");
    const auto b = section (lines, "== B. ");
    const auto c = section (lines, "== C. ");
    const auto d = section (lines, "== D. ");

    EXPECT_TRUE (c.contains ("Slider  id=strayDial  @ 10 20 30 40"));
    EXPECT_TRUE (c.contains ("Button \"HIDDEN\"  @ 1 2 3 4")) << "hidden controls are walked too";
    for (const auto& line : c)
    {
        EXPECT_FALSE (line.contains ("id=valueLabel")) << line;
        EXPECT_FALSE (line.contains ("MIDI LEARN") || line.contains ("KEY ASSIGN")) << line;
    }

    EXPECT_TRUE (b.contains ("zz_dead_id"));
    EXPECT_FALSE (b.contains ("zz_label_only")) << "labels never count";
    EXPECT_FALSE (d.contains ("xover_gain_0  x3")) << "the crossover band's labels are not counted with its fader";
    for (const auto& entry : a)
        EXPECT_FALSE (entry.startsWith ("d1_filter_q ")) << "the filter Q knob reaches it";

    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (alerts[0].title, "MIDI Audit complete");
    EXPECT_EQ (alerts[0].message, "Report written to:\n" + file.getFullPathName()
                                  + "\n\nA (menu-only): " + juce::String (entryCount (a))
                                  + "\nB (dead ids): " + juce::String (entryCount (b))
                                  + "\nC (unmapped controls): " + juce::String (entryCount (c)));

    // The direct call takes the same path as the menu result. It must replace the report, since
    // appended text would make the second reading longer than the first.
    console->runMidiAudit();
    auto again = readLines (file);
    auto first = lines;
    // Index 1 is the date line, which may change between the two runs.
    again.remove (1);
    first.remove (1);
    EXPECT_EQ (again, first) << "two runs differ only in the date";
}

TEST_F (MidiAuditTest, WithoutADesktopTheReportGoesToDocumentsAndAFailedWriteIsReported)
{
    ASSERT_FALSE (AppFolders::desktop().exists());
    ASSERT_FALSE (AppFolders::documents().exists());

    // Neither folder exists here, so the audit has to create the documents folder before it can
    // write.
    console->runMidiAudit();
    const auto file = AppFolders::documents().getChildFile ("ZBX_MIDI_Audit.txt");
    EXPECT_TRUE (file.existsAsFile());
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0].message.startsWith ("Report written to:\n" + file.getFullPathName() + "\n\n"));

    // A folder in the report's place cannot be replaced by a file.
    ASSERT_TRUE (AppFolders::desktop().getChildFile ("ZBX_MIDI_Audit.txt").createDirectory());
    // Creating the blocking folder also created the desktop around it, so the desktop is chosen
    // again. The failure is reported for that path, with no second try in documents.
    console->runMidiAudit();
    ASSERT_EQ (alerts.size(), 2u);
    EXPECT_EQ (alerts[1].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts[1].title, "MIDI Audit failed");
    EXPECT_EQ (alerts[1].message, "Could not write the report to:\n"
                                  + AppFolders::desktop().getChildFile ("ZBX_MIDI_Audit.txt").getFullPathName());
}
