#pragma once

#include <string>

/** While it lives, the process works in a folder named in Latin-1 ("Bal\xe9" in the test's HOME),
    which the console's getcwd cannot name, as a console started from such a folder would. */
class Latin1WorkingFolder
{
public:
    Latin1WorkingFolder();
    ~Latin1WorkingFolder();

    Latin1WorkingFolder (const Latin1WorkingFolder&) = delete;
    Latin1WorkingFolder& operator= (const Latin1WorkingFolder&) = delete;

    /** True once the process works there. */
    bool isEntered() const noexcept   { return entered; }

    /** The folder's bytes. */
    const std::string& bytes() const noexcept { return path; }

private:
    std::string path;
    int previous = -1;
    bool entered = false;
};
