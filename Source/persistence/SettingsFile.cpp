#include "persistence/SettingsFile.h"

#include "platform/AppFolders.h"

namespace
{
    bool isOurRoot (const juce::XmlElement* root)
    {
        // Tag names are case-sensitive; hasTagName would also take "zembraxsettings".
        return root != nullptr && root->getTagName() == SettingsFile::rootName;
    }

    /** Replaces the target with the text through a sibling temporary file. */
    bool replaceThroughTemporary (const juce::File& target, const juce::String& text)
    {
        const auto temporary = target.getSiblingFile (target.getFileName() + ".tmp");

        if (! temporary.replaceWithText (text, false, false, nullptr))
        {
            temporary.deleteFile();
            return false;
        }

        if (temporary.moveFileTo (target))
            return true;

        temporary.deleteFile();
        return false;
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

        auto root = juce::XmlDocument::parse (file);
        return isOurRoot (root.get()) ? std::move (root) : nullptr;
    }

    juce::String toText (const juce::XmlElement& root)
    {
        auto format = juce::XmlElement::TextFormat();
        format.newLineChars = "\r\n";
        format.lineWrapLength = 60;
        return root.toString (format);
    }

    bool update (const juce::File& file, const std::function<void (juce::XmlElement&)>& change)
    {
        if (file.isDirectory() || ! file.getParentDirectory().createDirectory())
            return false;

        juce::XmlElement root (rootName);

        if (file.existsAsFile())
        {
            auto existing = juce::XmlDocument::parse (file);

            if (isOurRoot (existing.get()))
                root = *existing;
            else if (! file.copyFileTo (file.getSiblingFile (file.getFileName() + ".bak")))
                return false;   // never overwrite what we could neither read nor keep
        }

        change (root);
        return replaceThroughTemporary (file, toText (root));
    }
}
