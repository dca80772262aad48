/*
 * Copies the arguments into strings of its own, re-encoding those that are not strict UTF-8, and
 * builds a null-terminated pointer array over them.
 */
#include "platform/StrictArguments.h"

#include "platform/OutsideText.h"

#include <cstring>

StrictArguments::StrictArguments (int argc, const char* const* argv)
{
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
    {
        const auto* argument = argv[i];
        texts.push_back (OutsideText::isStrictUtf8 (argument, std::strlen (argument))
                             ? std::string (argument)
                             : OutsideText::fromTerminated (argument).toStdString());
    }

    // A separate pass, because a growing `texts` could move its strings and leave earlier pointers
    // dangling.
    for (const auto& text : texts)
        pointers.push_back (text.c_str());

    pointers.push_back (nullptr);
}
