/*
 * Checks the controls on screen against the mapper's registered targets and writes the findings to
 * a text file. A run first refreshes the control table, then walks the component tree from the
 * console down, sorting buttons and sliders into resolved and unresolved, and last adds the
 * mapper's own targets. The outcome is announced through the alert hook; without a hook no report
 * is written.
 */
#include "app/MainComponent.h"

#include "mapping/MidiAuditReport.h"
#include "persistence/XmlFile.h"
#include "platform/AppFolders.h"

namespace
{
    juce::String describeUnresolved (const juce::Component& control, const juce::Button* button)
    {
        // The caller passes only buttons and sliders, so a null button means a slider.
        auto line = button != nullptr ? "Button \"" + button->getButtonText() + "\"" : juce::String ("Slider");

        if (const auto componentId = control.getComponentID(); componentId.isNotEmpty())
            line << "  id=" << componentId;

        // The position is relative to the direct parent, not to the console.
        const auto bounds = control.getBounds();
        line << "  @ " << bounds.getX() << ' ' << bounds.getY() << ' ' << bounds.getWidth() << ' ' << bounds.getHeight();
        return line;
    }
}

void MainComponent::collectControlIds (const juce::Component& parent, MidiAuditReport& report) const
{
    for (auto* child : parent.getChildren())
    {
        const auto* button = dynamic_cast<const juce::Button*> (child);
        const auto takesPart = (button != nullptr || dynamic_cast<const juce::Slider*> (child) != nullptr)
                               && child != &midiLearnButton && child != &keyAssignButton;

        if (takesPart)
        {
            // The lookup climbs through the parents, so a button nested in a stamped control
            // counts as resolved under that control's id.
            if (const auto id = targetIdForControl (child); id.isNotEmpty())
                report.addResolved (id);
            else if (! MidiAuditReport::isIgnoredComponentId (child->getComponentID()))
                report.addUnresolved (describeUnresolved (*child, button));
        }

        // The walk goes on below buttons and sliders too, and below plain containers that take no
        // part themselves.
        collectControlIds (*child, report);
    }
}

juce::File MainComponent::midiAuditReportFile()
{
    // Many Linux desktops have no desktop folder; the documents folder is always ours to create.
    if (const auto desktop = AppFolders::desktop(); desktop.isDirectory())
        return desktop.getChildFile (MidiAuditReport::fileName);

    const auto documents = AppFolders::documents();
    documents.createDirectory();
    return documents.getChildFile (MidiAuditReport::fileName);
}

void MainComponent::runMidiAudit()
{
    // The lookups below read this table; without a new stamping, controls created since the last
    // one could go unresolved.
    stampControlTargets();

    MidiAuditReport report;
    collectControlIds (*this, report);

    for (const auto& [id, name] : midiMapper.getAllTargets())
        report.addRegistered (id, name);

    const auto file = midiAuditReportFile();
    const auto text = report.toText (juce::Time::getCurrentTime()).replace ("\n", "\r\n");
    const auto path = file.getFullPathName();

    if (! showAuditAlert)
        return;

    if (! XmlFile::replaceWithText (file, text))
    {
        showAuditAlert (juce::MessageBoxIconType::WarningIcon, "MIDI Audit failed", "Could not write the report to:\n" + path);
        return;
    }

    showAuditAlert (juce::MessageBoxIconType::InfoIcon, "MIDI Audit complete",
                    "Report written to:\n" + path
                    + "\n\nA (menu-only): " + juce::String (report.countOrphaned())
                    + "\nB (dead ids): " + juce::String (report.countDeadIds())
                    + "\nC (unmapped controls): " + juce::String (report.countUnmapped()));
}
