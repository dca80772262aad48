/*
 * Checks the wording and the on-screen behaviour of LoadNotice. The first test compares the text
 * built for a refused file or for missing playlist rows. The second puts a notice on an owner
 * component and follows it from hidden, through two messages, to dismissed, using hit tests to see
 * who would get a click.
 */
#include "lookandfeel/LoadNotice.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

TEST (LoadNoticeTest, OneTextNamesTheFileAndWhy)
{
    // The name loses its last extension only: "Dub.Plate.flac" gives "Dub.Plate", while ".wav"
    // stays whole because nothing would be left. The reasons notAFile and none share one wording.
    const struct { juce::File file; AudioFormats::OpenFailure why; const char* text; } openFailures[] {
        { juce::File ("/music/bad.mp3"), AudioFormats::OpenFailure::notAudio, "Can't play \"bad\": not an audio file" },
        { juce::File ("/music/Roots Version.wav"), AudioFormats::OpenFailure::missing,
          "Can't play \"Roots Version\": file not found" },
        { juce::File ("/tmp/track.wav"), AudioFormats::OpenFailure::notAFile, "Can't play \"track\": can't be read" },
        { juce::File ("/music/Dub.Plate.flac"), AudioFormats::OpenFailure::none, "Can't play \"Dub.Plate\": can't be read" },
        { juce::File ("/music/.wav"), AudioFormats::OpenFailure::notAudio, "Can't play \".wav\": not an audio file" },
    };

    for (const auto& c : openFailures)
        EXPECT_EQ (LoadNotice::refusalText (c.file, c.why), c.text);

    // One row uses the singular and a colon; 12 rows use the plural and name just the first file.
    EXPECT_EQ (LoadNotice::missingRowsText (1, juce::File ("/usb/Roots Version.wav")), "1 playlist row not found: \"Roots Version\"");
    EXPECT_EQ (LoadNotice::missingRowsText (12, juce::File ("/usb/Roots Version.wav")),
               "12 playlist rows not found, the first \"Roots Version\"");

    EXPECT_EQ (LoadNotice::refusalText (juce::File ("/pads/whole side.wav"), LoadRefusal::tooLongForPad),
               "Can't play \"whole side\": too long for a pad");

    // A long name is cut, never the reason.
    const auto longName = LoadNotice::refusalText (juce::File ("/m/" + juce::String::repeatedString ("Version ", 12) + ".mp3"),
                                                   LoadRefusal::notAudio);
    EXPECT_TRUE (longName.endsWith ("...\": not an audio file")) << longName;
    // The name here is 96 characters before cutting. Measuring between the outer quotes counts the
    // three dots, so they must fit in maxNameLength as well.
    EXPECT_LE (longName.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false).length(),
               LoadNotice::maxNameLength) << longName;
}

TEST (LoadNoticeTest, ShowsOverItsOwnerWithoutTakingClicksUntilDismissed)
{
    juce::Component owner;
    owner.setSize (400, 100);
    owner.setVisible (true);
    LoadNotice notice;
    owner.addChildComponent (notice);
    notice.setBounds (20, 30, 360, 40);

    EXPECT_FALSE (notice.isShowing());
    // The point (50, 50) lies inside the notice's bounds, x 20 to 380 and y 30 to 70, so this and
    // the later hit test differ only in whether the notice is up.
    EXPECT_EQ (owner.getComponentAt (50, 50), &owner);

    notice.show ("Can't play \"a\": file not found");
    notice.show ("Can't play \"b\": file not found");
    // The owner is never put on the desktop, where a plain JUCE component would report that it is
    // not showing, so this answer has to come from the notice's own state.
    EXPECT_TRUE (notice.isShowing());
    EXPECT_EQ (notice.getText(), "Can't play \"b\": file not found") << "the newest refusal replaces the last";
    EXPECT_EQ (owner.getComponentAt (50, 50), &owner) << "clicks reach what lies beneath";

    notice.dismiss();
    EXPECT_FALSE (notice.isShowing());
}
