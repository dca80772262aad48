#include "support/EnvironmentValues.h"

#include <cstdlib>

EnvironmentValues::~EnvironmentValues()
{
    for (const auto& [name, value] : before)
    {
        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
}

void EnvironmentValues::keep (const char* name)
{
    // Kept before the first change only; a value the console reads as unset would read so here too,
    // but the test's own values start out as UTF-8.
    if (before.count (name) == 0)
    {
        const auto* value = std::getenv (name);
        before[name] = value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }
}

void EnvironmentValues::set (const char* name, const std::string& bytes)
{
    keep (name);
    ::setenv (name, bytes.c_str(), 1);
}

void EnvironmentValues::unset (const char* name)
{
    keep (name);
    ::unsetenv (name);
}
