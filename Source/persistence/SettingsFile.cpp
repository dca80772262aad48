/*
 * Locates, reads and updates the preferences file, leaving serialising and writing to XmlFile. A
 * root is handed out only when the file parses and its tag matches exactly; updating bypasses
 * read() and passes XmlFile the expected root name with the change.
 */
#include "persistence/SettingsFile.h"

#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "platform/AppFolders.h"

namespace
{
    bool isOurRoot (const juce::XmlElement* root)
    {
        // Tag names are case-sensitive; hasTagName would also take "zembraxsettings".
        return root != nullptr && root->getTagName() == SettingsFile::rootName;
    }
}

namespace SettingsFile
{
    juce::File defaultLocation()
    {
        return AppFolders::appData().getChildFile ("settings.xml");
    }

    std::unique_ptr<juce::XmlElement> read (const juce::File& file)
    {
        if (! file.existsAsFile())
            return nullptr;

        auto root = XmlReader::parseFile (file, XmlReader::maximumSettingsBytes);
        // The explicit move is needed, since the conditional expression would otherwise try to
        // copy the unique_ptr.
        return isOurRoot (root.get()) ? std::move (root) : nullptr;
    }

    juce::String toText (const juce::XmlElement& root)
    {
        return XmlFile::toText (root);
    }

    bool update (const juce::File& file, const std::function<void (juce::XmlElement&)>& change)
    {
        return XmlFile::update (file, rootName, change);
    }
}
