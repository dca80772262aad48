#pragma once

#include <juce_core/juce_core.h>

/** The sample tables of an MPEG-4 file, looked at before FFmpeg's demuxer sees them: it allocates
    and fills its index at the sizes the tables claim, so a few kilobytes claiming millions of
    samples make it take gigabytes while the file is open. */
namespace Mpeg4Tables
{
    /** False when a table claims more entries than its box holds, or the tracks claim more
        samples, all together, than the file has bytes (every sample takes at least one); false
        too once the time on the millisecond counter passes the deadline, as for a disk that
        hands out a few bytes at a time. Leaves the stream where it was. */
    bool fitInStream (juce::InputStream& stream, double deadlineMs);
}
