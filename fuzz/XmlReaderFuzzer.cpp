// Any bytes: the reader returns a tree or null, never crashes, hangs or reads out of bounds, and a
// tree it returns survives being written and read again.
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto root = XmlReader::parseBytes (data, size);

    if (root != nullptr)
    {
        auto again = XmlReader::parseText (XmlFile::toText (*root));

        if (again == nullptr || again->getTagName() != root->getTagName())
            __builtin_trap();
    }

    return 0;
}
