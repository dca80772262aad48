#include "support/FileSizeLimit.h"

FileSizeLimit::FileSizeLimit (rlim_t bytes)
{
    // The signal a write past the limit raises would end the process; ignored, the write fails.
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    ::getrlimit (RLIMIT_FSIZE, &previousLimit);

    auto limit = previousLimit;
    limit.rlim_cur = bytes;
    ::setrlimit (RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit (RLIMIT_FSIZE, &previousLimit);
    std::signal (SIGXFSZ, previousHandler);
}
