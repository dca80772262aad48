/*
 * Checks which paths count as files to read: ordinary ones and links to them, and nothing else.
 * makePaths builds a fresh temporary folder holding many kinds of path, and the tests that need it
 * put those paths to isRegular, readWhole or findIn. The whole read is also held to its byte limit
 * and must leave the caller's block empty when it refuses.
 */
#include "platform/RegularFiles.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    using Failure = RegularFiles::ReadFailure;

    struct Paths
    {
        juce::File folder, plain, fifo, socket, linkToPlain, linkToZero, linkToFifo, subfolder, missing;
    };

    // Names such as s.xml, zero.xml and sub.xml look like ordinary files, so an answer taken from
    // the extension instead of the kind of path would fail the tests.
    Paths makePaths()
    {
        Paths p;
        p.folder = TestEnvironment::makeTempFolder ("regular");
        p.plain = p.folder.getChildFile ("plain.xml");
        p.plain.replaceWithText ("<a/>");
        p.fifo = SpecialFiles::makeFifo (p.folder.getChildFile ("track.wav"));
        p.socket = SpecialFiles::makeSocket (p.folder.getChildFile ("s.xml"));
        p.linkToPlain = SpecialFiles::makeLink (p.folder.getChildFile ("link.xml"), p.plain.getFullPathName());
        p.linkToZero = SpecialFiles::makeLink (p.folder.getChildFile ("zero.xml"), "/dev/zero");
        p.linkToFifo = SpecialFiles::makeLink (p.folder.getChildFile ("fifo-link.xml"), p.fifo.getFullPathName());
        p.subfolder = p.folder.getChildFile ("sub.xml");
        p.subfolder.createDirectory();
        p.missing = p.folder.getChildFile ("missing.xml");
        return p;
    }
}

TEST (RegularFiles, OnlyPlainFilesAndLinksToThemAreRegular)
{
    const auto p = makePaths();
    // An empty File is itself not regular, so a FIFO or socket that could not be made would pass
    // the checks below without testing anything.
    ASSERT_NE (p.fifo, juce::File());
    ASSERT_NE (p.socket, juce::File());

    EXPECT_TRUE (RegularFiles::isRegular (p.plain));
    EXPECT_TRUE (RegularFiles::isRegular (p.linkToPlain));

    for (const auto& path : { p.fifo, p.socket, p.linkToZero, p.linkToFifo, p.subfolder, p.missing,
                              juce::File ("/dev/zero"), juce::File ("/dev/null"), juce::File() })
        EXPECT_FALSE (RegularFiles::isRegular (path)) << path.getFullPathName();
}

TEST (RegularFiles, AWholeReadRefusesWhatIsNotAFileAtOnceAndSaysWhy)
{
    const auto p = makePaths();

    juce::MemoryBlock bytes;
    EXPECT_EQ (RegularFiles::readWhole (p.plain, 100, bytes), Failure::none);
    EXPECT_EQ (bytes.toString(), "<a/>");
    EXPECT_EQ (RegularFiles::readWhole (p.linkToPlain, 100, bytes), Failure::none);

    const struct { juce::File path; Failure expected; } cases[] = {
        { p.fifo, Failure::notAFile },
        { p.linkToFifo, Failure::notAFile },
        { p.socket, Failure::notAFile },
        { p.linkToZero, Failure::notAFile },    // would never end
        { juce::File ("/dev/zero"), Failure::notAFile },
        { p.subfolder, Failure::notAFile },
        { p.missing, Failure::missing },
        { juce::File(), Failure::missing },
    };

    for (const auto& c : cases)
    {
        auto failure = Failure::none;
        // Opening a FIFO to read normally waits for a writer, so the read runs inside this helper
        // and hands its result out through failure.
        EXPECT_TRUE (SpecialFiles::returnsWithoutAWriter (p.fifo, [&] { failure = RegularFiles::readWhole (c.path, 1 << 20, bytes); }))
            << c.path.getFullPathName();
        EXPECT_EQ (failure, c.expected) << c.path.getFullPathName();
        // The block still holds the four bytes of "<a/>" when the loop starts, so a size of 0
        // shows that a refusal clears it.
        EXPECT_EQ (bytes.getSize(), 0u);
    }

    EXPECT_EQ (RegularFiles::describe (Failure::notAFile), "it is not an ordinary file");
    EXPECT_EQ (RegularFiles::describe (Failure::none), "");
}

TEST (RegularFiles, AWholeReadStopsAtItsLimit)
{
    const auto file = TestEnvironment::makeTempFolder ("regular").getChildFile ("ten.txt");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    juce::MemoryBlock bytes;
    EXPECT_EQ (RegularFiles::readWhole (file, 10, bytes), Failure::none);
    EXPECT_EQ (bytes.getSize(), 10u);
    // The limit is inclusive: ten bytes pass at 10 and are refused at 9, with no first nine bytes
    // left behind.
    EXPECT_EQ (RegularFiles::readWhole (file, 9, bytes), Failure::tooLarge);
    EXPECT_EQ (bytes.getSize(), 0u);

    // A size the system reports as 0 is not believed: the read itself is bounded.
    EXPECT_EQ (RegularFiles::readWhole (juce::File ("/proc/self/status"), 16, bytes), Failure::tooLarge);
    EXPECT_EQ (RegularFiles::readWhole (juce::File ("/proc/self/status"), 1 << 20, bytes), Failure::none);
    EXPECT_GT (bytes.getSize(), 16u);
}

TEST (RegularFiles, AFolderSearchFindsOnlyRegularFiles)
{
    const auto p = makePaths();
    auto found = RegularFiles::findIn (p.folder, "*.xml");
    // A folder scan has no fixed order, so the result is sorted before link.xml and plain.xml are
    // compared.
    std::sort (found.begin(), found.end());

    EXPECT_EQ (found, (juce::Array<juce::File> { p.linkToPlain, p.plain }));
}
