// The toolkit-facing form of the librarian's file operations.
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianFileUtility.h"
#include "librarian/model/FileTestSupport.h"

#include <gtest/gtest.h>

using Aldervine::CodedStreamOutput;
using Aldervine::Lumenfold::LibrarianFileUtility;

namespace {

// Writes a one-item file with notes, then checks that ValidateFile rejects it while its kind is
// not in the allowed list and reads its version, notes and date once it is.
TEST(LibrarianFileUtility, WrittenFileValidatesWithItsDateAndNotes) {
  lftest::TempFolder dir;
  // Fixes the time zone so that the creation date read back does not depend on the machine running
  // the test.
  lftest::ScopedTimeZone zone("UTC0");
  const juce::String path(dir / "Pad.lfperf");
  {
    // The stream lives only inside this block, so the file is complete and closed on disk before
    // it is validated.
    CodedStreamOutput stream;
    ASSERT_TRUE(LibrarianFileUtility::CreateSinglePayloadStream(stream, path, "SingleItem", "Item", 1,
                                                              juce::String::fromUTF8("n\xc3\xb6tes")));
    stream.WriteSizedMessage(lftest::MakeImage("Performance", "Pad", 1));
    ASSERT_TRUE(stream.Close());
  }
  juce::String version = "kept", date = "kept", notes = "kept";
  // The allowed kinds leave out "SingleItem": validation fails and all three outputs keep their
  // "kept" values, so a failed check leaves the caller's strings untouched.
  EXPECT_FALSE(LibrarianFileUtility::ValidateFile(path, {"Bundle", "SetList"}, 1, version, date, notes));
  EXPECT_EQ(version, "kept");
  EXPECT_EQ(date, "kept");
  EXPECT_EQ(notes, "kept");

  ASSERT_TRUE(LibrarianFileUtility::ValidateFile(path, {"SingleItem", "Bundle", "SetList"}, 1, version, date, notes));
  EXPECT_EQ(version, ""); // no instrument connected
  EXPECT_EQ(notes, juce::String::fromUTF8("n\xc3\xb6tes"));
  // Written just now: the text names the current year.
  EXPECT_TRUE(date.contains(juce::String(juce::Time::getCurrentTime().getYear()))) << date;
  // The creation date uses a twelve-hour clock with an am/pm suffix, as the exact text in the next
  // test also shows.
  EXPECT_TRUE(date.endsWith("am") || date.endsWith("pm")) << date;
}

TEST(LibrarianFileUtility, CreationDateGoesThroughTheTranslation) {
  // A POSIX zone one hour east of UTC, so the expected clock time is one hour past that instant's
  // UTC time.
  lftest::ScopedTimeZone zone("XYZ-1");
  EXPECT_EQ(LibrarianFileUtility::FormatCreationDate(1583417229), "5 Mar 2020 3:07:09pm");
  // Installs a mapping that translates only "Mar"; the month name passes through the current
  // translation, so it alone changes while the digits and the am/pm part stay.
  juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings("language: French\n\"Mar\" = \"mars\"\n", false));
  const juce::String translated = LibrarianFileUtility::FormatCreationDate(1583417229);
  // The mappings are cleared before the check, so a failing expectation cannot leave the
  // translation in force for later tests.
  juce::LocalisedStrings::setCurrentMappings(nullptr);
  EXPECT_EQ(translated, "5 mars 2020 3:07:09pm");
}

TEST(LibrarianFileUtility, NoInstrumentGivesAnEmptyVersion) {
  // With no instrument connected there is no version to read, and the result is the empty string.
  EXPECT_EQ(LibrarianFileUtility::ReadProductVersion(), "");
}

} // namespace
