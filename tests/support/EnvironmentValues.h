#pragma once

#include <map>
#include <optional>
#include <string>

/** Environment variables changed for a test and set back as they were when it ends. A value is
    set as raw bytes: one that is not UTF-8 reaches the environment as it stands. */
class EnvironmentValues
{
public:
    EnvironmentValues() = default;
    ~EnvironmentValues();

    EnvironmentValues (const EnvironmentValues&) = delete;
    EnvironmentValues& operator= (const EnvironmentValues&) = delete;

    void set (const char* name, const std::string& bytes);
    void unset (const char* name);

private:
    void keep (const char* name);

    std::map<std::string, std::optional<std::string>> before;
};
