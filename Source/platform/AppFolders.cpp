#include "platform/AppFolders.h"

#include "platform/OutsideText.h"
#include "platform/StrictSystemNames.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    const char* const programFolderName = "Zembrax";

    juce::File special (juce::File::SpecialLocationType type)
    {
        return juce::File::getSpecialLocation (type);
    }

    struct Home
    {
        juce::File folder;
        juce::String whyNone;
    };

    juce::String shown (const std::string& bytes)
    {
        return OutsideText::fromBytes (bytes.data(), bytes.size());
    }

    /** The home as the framework finds it (HOME, else the user's entry), where it can be named:
        the framework's own special locations then agree with it. */
    Home findHome()
    {
        // Both are strict UTF-8 here, by the console's getenv and getpwuid.
        if (const auto* value = std::getenv ("HOME"))
        {
            const auto home = juce::String (juce::CharPointer_UTF8 (value));

            if (home.startsWithChar ('/'))
                return { juce::File (home), {} };

            return { {}, home.isEmpty() ? juce::String ("HOME is set, but to no folder")
                                        : "HOME, \"" + home + "\", is not a full path" };
        }

        if (const auto leftOut = StrictSystemNames::valueLeftOutOfEnvironment ("HOME"); ! leftOut.empty())
            return { {}, "HOME, " + shown (leftOut) + ", is not named in UTF-8" };

        if (const auto* entry = ::getpwuid (::getuid()))
        {
            const auto home = juce::String (juce::CharPointer_UTF8 (entry->pw_dir));

            if (home.startsWithChar ('/'))
                return { juce::File (home), {} };
        }

        if (const auto leftOut = StrictSystemNames::homeLeftOutOfUserEntry (::getuid()); ! leftOut.empty())
            return { {}, "the home folder of your account, " + shown (leftOut) + ", is not named in UTF-8" };

        return { {}, "HOME is not set, and your account names no home folder" };
    }

    bool hasHome()
    {
        return findHome().folder != juce::File();
    }

    /** A folder of this user's that no other user can write into, nor swap for another: a link
        there could lead the console's files anywhere. */
    bool isPrivateFolder (const juce::File& folder)
    {
        struct stat info {};

        return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
            && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    bool makePrivateFolder (const juce::File& folder)
    {
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
        return isPrivateFolder (folder);
    }

    juce::File runtimeStandIn()
    {
        const auto* value = std::getenv ("XDG_RUNTIME_DIR");
        const auto runtime = value != nullptr ? juce::String (juce::CharPointer_UTF8 (value)) : juce::String();

        if (! runtime.startsWithChar ('/') || ! isPrivateFolder (juce::File (runtime)))
            return {};

        const auto folder = juce::File (runtime).getChildFile (programFolderName);
        return makePrivateFolder (folder) ? folder : juce::File();
    }

    juce::File temporaryStandIn()
    {
        const auto temp = special (juce::File::tempDirectory);
        const auto name = juce::String (programFolderName) + "-" + juce::String ((juce::uint64) ::getuid());
        const auto folder = temp.getChildFile (name);

        if (makePrivateFolder (folder))
            return folder;

        // Another user's folder stands in the way: one made afresh serves the rest of the run.
        static std::mutex lock;
        static std::map<juce::String, juce::File> made;
        const std::lock_guard<std::mutex> hold (lock);
        auto& fresh = made[folder.getFullPathName()];

        if (fresh == juce::File() || ! isPrivateFolder (fresh))
        {
            // A temporary folder that takes no new folder takes none of the console's files either.
            // Not a name beside the others there: another user could have put a link of theirs at
            // it. Below a file, no one can make a folder.
            auto pattern = (folder.getFullPathName() + "-XXXXXX").toStdString();
            fresh = ::mkdtemp (pattern.data()) != nullptr ? juce::File (juce::String::fromUTF8 (pattern.c_str()))
                                                          : juce::File ("/dev/null").getChildFile (name + "-unmade");
        }

        return fresh;
    }

    /** Where a folder of the home's goes while there is no home. */
    juce::File inHome (juce::File::SpecialLocationType type)
    {
        return hasHome() ? special (type) : AppFolders::standIn();
    }

    juce::File programFolderIn (juce::File::SpecialLocationType type)
    {
        return hasHome() ? special (type).getChildFile (programFolderName) : AppFolders::standIn();
    }
}

namespace AppFolders
{
    juce::File appData()       { return programFolderIn (juce::File::userApplicationDataDirectory); }
    juce::File documents()     { return programFolderIn (juce::File::userDocumentsDirectory); }
    juce::File userDocuments() { return inHome (juce::File::userDocumentsDirectory); }
    juce::File desktop()       { return inHome (juce::File::userDesktopDirectory); }
    juce::File music()         { return inHome (juce::File::userMusicDirectory); }
    juce::File presets()       { return appData().getChildFile ("Presets"); }
    juce::File sessions()      { return documents().getChildFile ("Sessions"); }
    juce::File recordings()    { return documents().getChildFile ("Recordings"); }

    juce::File home()
    {
        const auto found = findHome().folder;
        return found != juce::File() ? found : standIn();
    }

    juce::String whyNoHome()
    {
        return findHome().whyNone;
    }

    juce::File standIn()
    {
        if (const auto runtime = runtimeStandIn(); runtime != juce::File())
            return runtime;

        return temporaryStandIn();
    }
}
