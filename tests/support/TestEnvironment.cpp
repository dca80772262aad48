/*
 * Gives the test process a temporary HOME and hands out folders inside it. One static path ties
 * this together: redirectHome sets it, home and makeTempFolder build on it, and
 * removeRedirectedHome deletes what it names, so redirectHome has to come first. The display and
 * the artifacts folder do not depend on that path.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>

namespace
{
    std::filesystem::path& homePath()
    {
        static std::filesystem::path path;
        return path;
    }
}

namespace TestEnvironment
{
    void redirectHome()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "zembrax-test-home-XXXXXX").string();
        // mkdtemp replaces the X's in place, so afterwards the pattern is the real path.
        if (mkdtemp (pattern.data()) == nullptr)
        {
            std::perror ("mkdtemp");
            std::abort();
        }

        homePath() = pattern;
        ::setenv ("HOME", pattern.c_str(), 1);

        // JUCE reads these before HOME; a developer's own settings must never leak into a test.
        for (auto* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
                            "XDG_MUSIC_DIR", "XDG_DESKTOP_DIR" })
            ::unsetenv (name);
    }

    void removeRedirectedHome()
    {
        std::error_code ignored;
        // An empty path means that no home was made, so there is nothing to delete.
        if (! homePath().empty())
            std::filesystem::remove_all (homePath(), ignored);
    }

    juce::File home()
    {
        return juce::File (juce::String (homePath().string()));
    }

    juce::File makeTempFolder (const juce::String& prefix)
    {
        // A name already taken gets a number: "wav", then "wav2".
        auto folder = home().getChildFile ("tmp").getNonexistentChildFile (prefix, {}, false);
        folder.createDirectory();
        return folder;
    }

    void useAllottedDisplay()
    {
        // CTest hands each test its resources as "id:<display number>,slots:1".
        const auto* allotted = std::getenv ("CTEST_RESOURCE_GROUP_0_DISPLAYS");
        if (allotted == nullptr)
            return;

        const auto id = juce::String (allotted).fromFirstOccurrenceOf ("id:", false, false).upToFirstOccurrenceOf (",", false, false);
        // From "id:7,slots:1" the id is "7" and DISPLAY becomes ":7". containsOnly also accepts an
        // empty string, hence the second test.
        if (id.containsOnly ("0123456789") && id.isNotEmpty())
            ::setenv ("DISPLAY", (":" + id).toRawUTF8(), 1);
    }

    juce::File artifactsFolder()
    {
        juce::File folder (ZBX_TEST_ARTIFACTS_DIR);
        folder.createDirectory();
        return folder;
    }
}
