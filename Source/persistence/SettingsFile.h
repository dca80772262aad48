#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** "settings.xml" in the program's application data folder: the preferences that outlive a
    session. Every writer changes only its own attributes of the root "ZembraxSettings" and keeps
    everything else it finds.

    A file that cannot be parsed, or has another root, is never silently lost: a writer first keeps
    a copy of it as "settings.xml.bak". Every write goes through XmlFile, so a crash mid-write leaves
    the old file whole and a settings file linked from elsewhere stays a link. */
namespace SettingsFile
{
    inline constexpr const char* rootName = "ZembraxSettings";

    /** The file in the program's application data folder. */
    juce::File defaultLocation();

    /** The root of the file, or null when it is missing, a folder, unreadable or foreign. */
    std::unique_ptr<juce::XmlElement> read (const juce::File& file);

    /** Reads the file, lets `change` set its own attributes on the root and writes it back.
        False when the folder or the file could not be written. */
    bool update (const juce::File& file, const std::function<void (juce::XmlElement&)>& change);

    /** The root as the program writes its XML files: UTF-8, line wrap 60, "\r\n" line ends. */
    juce::String toText (const juce::XmlElement& root);
}
