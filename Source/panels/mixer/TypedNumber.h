#pragma once

#include <juce_core/juce_core.h>

/** Numbers in text that a user typed or a file holds, read without the framework's parser, whose
    exponent arithmetic overflows on a long run of digits. */
namespace TypedNumber
{
    /** The number at the start of the text after any spaces: "+3.0 dB" gives 3, text without a
        number gives 0. "nan" gives NaN and "inf", or a number too large for a double, gives an
        infinity, so callers refuse them with std::isfinite. */
    double leading (const juce::String& text);
}
