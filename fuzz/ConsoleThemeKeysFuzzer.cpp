// Any bytes as settings.xml, read for the console's appearance at start-up and for the THEME
// menu's ticks: no crash, no undefined arithmetic on the colour key, and the theme always one of
// the seven.
#include "app/ConsoleThemeKeys.h"
#include "lookandfeel/ThemePalette.h"
#include "persistence/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                   .getChildFile ("theme-keys-" + juce::String ((int) ::getpid()));
    const auto file = folder.getChildFile ("settings.xml");
    folder.createDirectory();

    // An empty file is still a file: juce::File would delete it instead of writing nothing.
    file.deleteFile();
    if (! file.create() || (size > 0 && ! file.appendData (data, size)))
        return 0;

    applyTheme (3);
    ConsoleThemeKeys::applyFromFile (file);

    // The stored name is what a settings file says, and "Black" for anything else.
    const auto root = SettingsFile::read (file);
    const auto expected = root != nullptr ? root->getStringAttribute ("uiTheme", "Black") : juce::String ("Black");
    if (ConsoleThemeKeys::storedThemeName (file) != expected)
        __builtin_trap();

    if (currentThemeIndex < 0 || currentThemeIndex > customThemeIndex || currentThemeIndex == 4 || currentThemeIndex == 5)
        __builtin_trap();

    return 0;
}
