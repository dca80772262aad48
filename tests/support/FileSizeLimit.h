#pragma once

#include <sys/resource.h>

#include <csignal>

/** While it lives, no file of this process can grow past the given size: a write beyond it fails
    part way as on a full disk (EFBIG), whoever runs the tests. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes);
    ~FileSizeLimit();

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

private:
    rlimit previousLimit {};
    void (*previousHandler) (int) = SIG_DFL;
};
