#include "platform/RegularFiles.h"

#include <sys/stat.h>

namespace RegularFiles
{
    bool isRegular (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        struct stat status {};
        return path.isNotEmpty() && ::stat (path.toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
    }
}
