#include "persistence/SamplePadFile.h"

#include "engine/SamplePadEngine.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "persistence/XmlValues.h"
#include "platform/AppFolders.h"
#include "platform/RegularFiles.h"

namespace SamplePadFile
{
    juce::File getSamplePadsFile()
    {
        return AppFolders::appData().getChildFile ("sample_pads.xml");
    }

    std::unique_ptr<juce::XmlElement> createDocument (const SamplePadEngine& pads)
    {
        auto root = std::make_unique<juce::XmlElement> (rootName);

        for (int i = 0; i < SamplePadEngine::numPads; ++i)
        {
            const auto& pad = pads.slots[(size_t) i];

            // The file itself is not looked for: one deleted meanwhile is skipped when it is read back.
            if (pad.loaded.load() && pad.path.isNotEmpty())
            {
                auto* record = root->createNewChildElement ("Pad");
                record->setAttribute ("index", i);
                record->setAttribute ("path", pad.path);
            }
        }

        return root;
    }

    bool applyDocument (SamplePadEngine& pads, const juce::XmlElement& document)
    {
        if (document.getTagName() != rootName)
            return false;

        // Every child is a pad record, whatever its name.
        for (auto* record : document.getChildIterator())
        {
            const auto index = XmlValues::readInteger (*record, "index", -1);
            const auto path = record->getStringAttribute ("path");

            if (juce::isPositiveAndBelow (index, SamplePadEngine::numPads) && path.isNotEmpty()
                 && juce::File::isAbsolutePath (path) && RegularFiles::isRegular (juce::File (path)))
                pads.loadPadSample (index, path);
        }

        return true;
    }

    bool save (const juce::File& file, const SamplePadEngine& pads)
    {
        // Through update, so that a file that could not be read at the start, and so lost every
        // pad, is kept as ".bak" instead of being replaced by the one pad changed since.
        return XmlFile::update (file, rootName, [&pads] (juce::XmlElement& root) { root = *createDocument (pads); });
    }

    bool load (const juce::File& file, SamplePadEngine& pads, juce::String* error)
    {
        if (! file.exists())
            return false;

        juce::String parseError;
        const auto document = XmlReader::parseFile (file, XmlReader::maximumSettingsBytes, &parseError);

        if (document != nullptr && applyDocument (pads, *document))
            return true;

        if (error != nullptr)
            *error = document == nullptr ? parseError : juce::String ("it is not a pad file");

        return false;
    }
}
