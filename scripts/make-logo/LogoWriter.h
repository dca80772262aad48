#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>

/** What every logo tool does around its drawing: check the one argument, draw into a fresh image
    and write it as a PNG. Returns the tool's exit code. */
inline int writeLogo (int argc, char** argv, const char* toolName, juce::Image::PixelFormat format,
                      int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << toolName << " <output.png>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Image logo (format, width, height, true, juce::SoftwareImageType());

    {
        juce::Graphics g (logo);
        draw (g);
    }

    juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (logo, stream))
    {
        std::cerr << "could not write " << argv[1] << "\n";
        return 1;
    }

    return 0;
}
