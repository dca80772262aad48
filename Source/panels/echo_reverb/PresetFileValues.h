#pragma once

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The rules the echo and reverb preset files share: how a value is read from a file, what a
    preset is called and how its name fits on the PRESET display. */
namespace PresetFileValues
{
    /** The file's name without its extension; a name that is all extension is kept whole. */
    juce::String displayName (const juce::File& file);

    /** The PRESET display's caption: names up to 16 characters whole, longer ones cut to 14 plus "..". */
    juce::String caption (const juce::String& name);

    /** A number attribute within lower..upper. A missing attribute, or one that is not a finite
        number ("nan", "inf"), takes the fallback, so no file can push a value out of its range. */
    double number (const juce::XmlElement& xml, const juce::String& name, double fallback,
                   double lower, double upper);

    /** An integer attribute within lower..upper (fractions dropped), the fallback when missing or
        not a finite number. */
    int integer (const juce::XmlElement& xml, const juce::String& name, int fallback, int lower, int upper);

    /** A flag attribute; "1", "t", "y" (either case) read as true. */
    bool flag (const juce::XmlElement& xml, const juce::String& name, bool fallback);

    /** A value that is not finite becomes the fallback. */
    double finiteOr (double value, double fallback) noexcept;

    /** The preset document of a file when it is well-formed XML with exactly that root tag (any
        root when the tag is empty); else null, with the reason in `problem`. */
    std::unique_ptr<juce::XmlElement> readRoot (const juce::File& file, const juce::String& rootTag,
                                                juce::String& problem);

    using ProblemReporter = std::function<void (const juce::String& title, const juce::String& message)>;

    /** readRoot, with a file that gives no document reported as "Preset Not Loaded". */
    std::unique_ptr<juce::XmlElement> readRootOrReport (const juce::File& file, const juce::String& rootTag,
                                                        const ProblemReporter& reportProblem);

    /** Writes the preset document; a file that could not be written is reported as "Preset Not Saved". */
    bool writeOrReport (const juce::File& target, const juce::XmlElement& xml, const ProblemReporter& reportProblem);

    /** The files of one extension in the presets folder, at most `limit` of them. */
    juce::Array<juce::File> listFiles (const juce::String& extensionWithoutDot, int limit);

    /** Shows a warning without waiting for it; the default way a panel reports a preset problem. */
    void showProblem (const juce::String& title, const juce::String& message);

    /** An asynchronous chooser in the presets folder. */
    std::unique_ptr<juce::FileChooser> makeChooser (const juce::String& title, const juce::String& extensionWithoutDot);
}
