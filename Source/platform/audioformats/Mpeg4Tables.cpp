#include "platform/audioformats/Mpeg4Tables.h"

#include <cstring>

namespace
{
    constexpr int maxDepth = 8;

    /** Boxes that hold the tables, directly or further in. */
    bool holdsTables (const char* type)
    {
        for (const auto* container : { "moov", "trak", "mdia", "minf", "stbl", "edts", "mvex", "moof", "traf", "mfra" })
            if (std::memcmp (type, container, 4) == 0)
                return true;

        return false;
    }

    int bitsSet (juce::uint32 value)
    {
        int count = 0;

        for (; value != 0; value &= value - 1)
            ++count;

        return count;
    }

    /** What one table claims: entries of a fixed size after a header, and the samples it stands for. */
    struct Claim
    {
        juce::int64 headerBytes = 0;
        juce::int64 entries = 0;
        juce::int64 bitsPerEntry = 0;
        juce::int64 samples = 0;
    };

    class Walk
    {
    public:
        Walk (juce::InputStream& stream, double deadline)
            : in (stream), fileEnd (stream.getTotalLength()), deadlineMs (deadline) {}

        bool boxes (juce::int64 start, juce::int64 end, int depth)
        {
            for (auto position = start; position + 8 <= end;)
            {
                if (juce::Time::getMillisecondCounterHiRes() > deadlineMs)
                    return false;

                unsigned char header[16] = {};

                if (! in.setPosition (position) || in.read (header, 8) != 8)
                    return true;

                const char* type = reinterpret_cast<const char*> (header + 4);
                juce::int64 size = juce::ByteOrder::bigEndianInt (header);
                juce::int64 headerBytes = 8;

                if (size == 1)
                {
                    if (in.read (header + 8, 8) != 8)
                        return true;

                    size = (juce::int64) juce::ByteOrder::bigEndianInt64 (header + 8);
                    headerBytes = 16;
                }
                else if (size == 0)
                {
                    size = end - position;   // to the end of what holds it
                }

                // A box that cannot hold its own header ends what can be read of its holder; one
                // running past its holder is cut there, as the demuxer does.
                if (size < headerBytes)
                    return true;

                const auto boxEnd = juce::jmin (end, position + size);
                const auto bodyStart = position + headerBytes;

                if (holdsTables (type) && depth < maxDepth && ! boxes (bodyStart, boxEnd, depth + 1))
                    return false;

                if (! tableFits (type, bodyStart, boxEnd))
                    return false;

                position = boxEnd;
            }

            return true;
        }

        bool samplesFit() const { return samplesClaimed <= fileEnd; }

    private:
        bool tableFits (const char* type, juce::int64 bodyStart, juce::int64 bodyEnd)
        {
            unsigned char body[36] = {};
            const auto available = (int) juce::jmin ((juce::int64) sizeof (body), bodyEnd - bodyStart);

            if (! isTable (type))
                return true;

            if (available < 8 || in.read (body, available) != available)
                return false;   // a table cut short: the file is damaged

            const auto claim = claimOf (type, body, available);

            if (claim.headerBytes < 0)
                return false;

            const auto entryBits = (double) claim.entries * (double) claim.bitsPerEntry;
            samplesClaimed += claim.samples;

            return claim.headerBytes + entryBits / 8.0 <= (double) (bodyEnd - bodyStart)
                && samplesClaimed <= fileEnd;
        }

        static bool isTable (const char* type)
        {
            for (const auto* table : { "stts", "ctts", "stsc", "stsz", "stz2", "stco", "co64", "stss", "stps",
                                       "elst", "trun", "tfra", "sbgp", "saiz", "saio", "sidx" })
                if (std::memcmp (type, table, 4) == 0)
                    return true;

            return false;
        }

        /** The claim of a table of this type, whose first bytes (with version and flags) are
            given; a header of -1 when those bytes are too few to state it. */
        static Claim claimOf (const char* type, const unsigned char* body, int available)
        {
            const auto is = [type] (const char* name) { return std::memcmp (type, name, 4) == 0; };
            const auto version = body[0];
            const auto flags = ((juce::uint32) body[1] << 16) | ((juce::uint32) body[2] << 8) | body[3];
            const auto count = [&] (int at) -> juce::int64
            {
                return at + 4 <= available ? (juce::int64) juce::ByteOrder::bigEndianInt (body + at) : -1;
            };
            const auto fixed = [&] (int countAt, int entryBytes, bool countsSamples = false)
            {
                const auto entries = count (countAt);
                return entries < 0 ? Claim { -1 } : Claim { countAt + 4, entries, 8 * entryBytes, countsSamples ? entries : 0 };
            };

            if (is ("stts") || is ("ctts"))  return fixed (4, 8);
            if (is ("stsc"))                 return fixed (4, 12);
            if (is ("stco") || is ("stss") || is ("stps")) return fixed (4, 4);
            if (is ("co64"))                 return fixed (4, 8);
            if (is ("elst"))                 return fixed (4, version == 1 ? 20 : 12);
            if (is ("sbgp"))                 return fixed (version == 1 ? 12 : 8, 8);

            if (is ("stsz"))
            {
                // With one size for every sample no entry is stored, but each sample still takes bytes.
                const auto constantSize = count (4) != 0;
                return fixed (8, constantSize ? 0 : 4, true);
            }

            if (is ("stz2"))
            {
                const auto entries = count (8);
                return entries < 0 ? Claim { -1 } : Claim { 12, entries, body[7], entries };
            }

            if (is ("trun"))
            {
                // An offset and the first sample's flags may come first; then up to four fields a sample.
                const auto optional = ((flags & 0x1) != 0 ? 4 : 0) + ((flags & 0x4) != 0 ? 4 : 0);
                const auto entries = count (4);
                return entries < 0 ? Claim { -1 } : Claim { 8 + optional, entries, 32 * bitsSet (flags & 0xf00), entries };
            }

            if (is ("tfra"))
            {
                const auto lengths = count (8);
                const auto entryBytes = (version == 1 ? 16 : 8) + (int) ((lengths >> 4) & 3) + (int) ((lengths >> 2) & 3)
                                        + (int) (lengths & 3) + 3;
                return fixed (12, entryBytes);
            }

            const auto auxiliaryType = (flags & 0x1) != 0 ? 8 : 0;

            if (is ("saio"))
                return fixed (4 + auxiliaryType, version == 1 ? 8 : 4);

            if (is ("saiz"))
            {
                const auto defaultSize = 4 + auxiliaryType < available ? body[4 + auxiliaryType] : 0;
                return fixed (5 + auxiliaryType, defaultSize == 0 ? 1 : 0, true);
            }

            // sidx: reference, time scale, earliest time and first offset (each 64 bits from
            // version 1), then 16 bits reserved and a 16-bit count of 12-byte references.
            const auto countAt = version == 1 ? 28 : 20;
            if (countAt + 4 > available)
                return { -1 };

            const auto references = (juce::int64) juce::ByteOrder::bigEndianShort (body + countAt + 2);
            return { countAt + 4, references, 8 * 12, 0 };
        }

        juce::InputStream& in;
        const juce::int64 fileEnd;
        const double deadlineMs;
        juce::int64 samplesClaimed = 0;
    };
}

namespace Mpeg4Tables
{
    bool fitInStream (juce::InputStream& stream, double deadlineMs)
    {
        const auto start = stream.getPosition();
        Walk walk (stream, deadlineMs);
        const auto fits = walk.boxes (start, stream.getTotalLength(), 0) && walk.samplesFit();
        stream.setPosition (start);
        return fits;
    }
}
