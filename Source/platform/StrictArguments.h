#pragma once

#include <string>
#include <vector>

/** The program's command line as the framework may read it. The framework makes text of every
    argument (and of the program's own path) with its trusting UTF-8 reader as it starts, so an
    argument that is not strict UTF-8, such as the Latin-1 name of a file a launcher passes on,
    would write past the string it becomes. Here each such argument reads as Latin-1 instead. */
class StrictArguments
{
public:
    StrictArguments (int argc, const char* const* argv);

    int count() const noexcept                 { return (int) texts.size(); }

    /** argv as main() gets it: count() arguments, then nullptr. Valid while this object lives. */
    const char** values() noexcept             { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
};
