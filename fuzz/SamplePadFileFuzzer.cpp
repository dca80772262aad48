// Any bytes as "sample_pads.xml": loading never crashes, and the pads it leaves are written back
// as a document that reads again.
#include "engine/SamplePadEngine.h"
#include "persistence/SamplePadFile.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static SamplePadEngine pads;
    const auto document = XmlReader::parseBytes (data, size);

    if (document == nullptr || ! SamplePadFile::applyDocument (pads, *document))
        return 0;

    const auto written = XmlReader::parseText (XmlFile::toText (*SamplePadFile::createDocument (pads)));

    if (written == nullptr || written->getTagName() != SamplePadFile::rootName)
        __builtin_trap();

    return 0;
}
