/*
 * Reads, checks, writes and lists preset files for the effect panels. A file first has to pass
 * readRoot; its attributes are then read one by one, each with its own fallback and limits, so one
 * bad value does not spoil the rest. Failures come back as null or false, and the "OrReport"
 * functions also tell the user through a reporter, which may be empty.
 */
#include "panels/echo_reverb/PresetFileValues.h"

#include "persistence/PresetListing.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "persistence/XmlValues.h"
#include "platform/AppFolders.h"

#include <limits>
#include <cmath>

namespace PresetFileValues
{
    juce::String displayName (const juce::File& file)
    {
        const auto name = file.getFileNameWithoutExtension();
        // A file called just ".zbdelay" has nothing before its extension and would otherwise show
        // an empty name.
        return name.isNotEmpty() ? name : file.getFileName();
    }

    juce::String caption (const juce::String& name)
    {
        // A cut name is 14 + 2 = 16 characters, so the caption never exceeds 16.
        return name.length() <= 16 ? name : name.substring (0, 14) + "..";
    }

    double finiteOr (double value, double fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    double number (const juce::XmlElement& xml, const juce::String& name, double fallback,
                   double lower, double upper)
    {
        // A missing attribute returns the fallback unlimited, so callers must pass one that is
        // within range.
        if (! xml.hasAttribute (name))
            return fallback;

        // The finite check runs before the limit because jlimit lets NaN through. With limits 0 to
        // 1.15, 2 becomes 1.15.
        return juce::jlimit (lower, upper, finiteOr (XmlValues::leadingNumber (xml.getStringAttribute (name)), fallback));
    }

    int integer (const juce::XmlElement& xml, const juce::String& name, int fallback, int lower, int upper)
    {
        if (! xml.hasAttribute (name))
            return fallback;

        const auto value = finiteOr (XmlValues::leadingNumber (xml.getStringAttribute (name)), (double) fallback);
        // Limited while still a double, since converting one that does not fit an int is
        // undefined. With limits 1 to 19, 7.9 gives 7, 40 gives 19 and 0.5 gives 1.
        return (int) std::trunc (juce::jlimit ((double) lower, (double) upper, value));
    }

    bool flag (const juce::XmlElement& xml, const juce::String& name, bool fallback)
    {
        // The fallback covers a missing attribute only. One that is present with other text, such
        // as "no", is false even if the fallback is true.
        return xml.getBoolAttribute (name, fallback);
    }

    std::unique_ptr<juce::XmlElement> readRoot (const juce::File& file, const juce::String& rootTag,
                                                juce::String& problem)
    {
        // Checked ahead of parsing so that a missing file gets its own message. Each return of
        // null below sets the problem text as well; success leaves it alone.
        if (! file.existsAsFile())
        {
            problem = "The file " + file.getFullPathName() + " does not exist.";
            return {};
        }

        juce::String error;
        auto xml = XmlReader::parseFile (file, XmlReader::maximumSettingsBytes, &error);

        if (xml == nullptr)
        {
            problem = file.getFileName() + " is not a readable preset file"
                      + (error.isNotEmpty() ? " (" + error + ")." : juce::String ("."));
            return {};
        }

        // The comparison is exact, including case, so well-formed XML of another kind is refused
        // before any value is read from it.
        if (xml->getTagName() != rootTag)
        {
            problem = file.getFileName() + " holds no " + rootTag + ".";
            return {};
        }

        return xml;
    }

    std::unique_ptr<juce::XmlElement> readRootOrReport (const juce::File& file, const juce::String& rootTag,
                                                        const ProblemReporter& reportProblem)
    {
        juce::String problem;
        auto xml = readRoot (file, rootTag, problem);

        // Without a reporter the null result is the only sign of failure.
        if (xml == nullptr && reportProblem)
            reportProblem ("Preset Not Loaded", problem);

        return xml;
    }

    bool writeOrReport (const juce::File& target, const juce::XmlElement& xml, const ProblemReporter& reportProblem)
    {
        if (XmlFile::write (target, xml))
            return true;

        if (reportProblem)
            reportProblem ("Preset Not Saved", "Could not write " + target.getFullPathName() + ".");

        return false;
    }

    juce::Array<juce::File> listFiles (const juce::String& extensionWithoutDot, int limit)
    {
        juce::Array<juce::File> files;

        for (auto& path : listPresetFiles (extensionWithoutDot))
        {
            // Tested before adding, so a limit of 0 gives an empty list. Files beyond the limit
            // are dropped in the order listPresetFiles returns them.
            if (files.size() >= limit)
                break;

            files.add (juce::File (path));
        }

        return files;
    }

    void showProblem (const juce::String& title, const juce::String& message)
    {
        // An "OK" alone has no answer worth a callback.
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton ("OK"),
                                      nullptr);
    }

    std::unique_ptr<juce::FileChooser> makeChooser (const juce::String& title, const juce::String& extensionWithoutDot)
    {
        // The caller must keep the chooser alive while its dialog is open. The last argument asks
        // for the system's own dialog.
        return std::make_unique<juce::FileChooser> (title, AppFolders::presets(), "*." + extensionWithoutDot, true);
    }
}
