/*
 * Checks the pure helpers of LibrarianFileFormat. GetItemFileExtension picks an extension from a
 * storage type, and for step-generator lanes also from the first additional_type of the metadata.
 * GetImportExtensions gives the fixed import list. FormatCreationDate turns a Unix time into
 * local-time text with month names that can be replaced. Table cases run under SCOPED_TRACE so a
 * failure names its inputs, and each date case sets its time zone through lftest::ScopedTimeZone.
 */
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "librarian/model/FileTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace Aldervine::Lumenfold::LibrarianFileFormat;

namespace {

struct ExtensionCase {
  const char* mStorageType;
  const char* mAdditionalType; // null: no additional_type at all
  const char* mExtension;
};

// Only RhythmicStepGeneratorLane reads the lane kind. Both strings are compared exactly and
// case-sensitively, and any pair without a match gives the text "unknown", not an empty string.
TEST(LibrarianFileFormat, ExtensionByStorageTypeAndLaneType) {
  const ExtensionCase cases[] = {
      {"Performance", nullptr, "lfperf"},
      {"Performance", "Pitch Lane", "lfperf"}, // only lanes look at the metadata
      {"Program", nullptr, "lfprog"},
      {"Scale", nullptr, "lfscale"},
      {"SoundList", nullptr, "lfsetlist"},
      {"WaveSequencer", nullptr, "lfwaveseq"},
      {"RhythmicStepGeneratorMasterControl", nullptr, "lfmasterln"},
      {"TimingLane", nullptr, "lftimingln"},
      {"RhythmicStepGeneratorLane", "Sample Lane", "lfsampleln"},
      {"RhythmicStepGeneratorLane", "Pitch Lane", "lfpitchln"},
      {"RhythmicStepGeneratorLane", "Gate Lane", "lfgateln"},
      {"RhythmicStepGeneratorLane", "Shape Lane", "lfshapeln"},
      {"RhythmicStepGeneratorLane", "Step Seq Lane", "lfstepseqln"},
      {"RhythmicStepGeneratorLane", "Volume Lane", "unknown"},
      {"RhythmicStepGeneratorLane", "pitch lane", "unknown"},
      {"RhythmicStepGeneratorLane", nullptr, "unknown"},
      {"performance", nullptr, "unknown"}, // exact comparison
      {"Effect", nullptr, "unknown"},
      {"", nullptr, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mStorageType) + " / " + (c.mAdditionalType ? c.mAdditionalType : "(none)"));
    MirxProtocolMessage::ObjectInfo info;
    if (c.mAdditionalType != nullptr) {
      info.add_additional_type(c.mAdditionalType);
      // Every case that has a lane kind gets "Sample Lane" as a second entry, so a lookup that
      // read any entry but the first would turn the Pitch and Gate rows into "lfsampleln".
      info.add_additional_type("Sample Lane"); // only the first entry counts
    }
    EXPECT_EQ(GetItemFileExtension(c.mStorageType, info), c.mExtension);
  }
}

// Checking both the count and the size of a set of the entries means a duplicate would fail the
// test. No storage type in the table above yields "lfbundle", yet it is offered for import.
TEST(LibrarianFileFormat, ImportOffersThirteenExtensions) {
  const auto& extensions = GetImportExtensions();
  EXPECT_EQ(extensions.size(), 13u);
  const std::set<std::string> unique(extensions.begin(), extensions.end());
  EXPECT_EQ(unique.size(), 13u);
  EXPECT_TRUE(unique.count("lfbundle"));
  EXPECT_TRUE(unique.count("lfsetlist"));
  EXPECT_FALSE(unique.count("unknown"));
}

struct DateCase {
  const char* mZone;
  uint64_t mSeconds;
  const char* mText;
};

// POSIX TZ strings give the sign opposite to the offset, so "XYZ-1" is one hour east of UTC and
// "XYZ5" is five hours west, where epoch 0 reads 7pm the day before. Hours run on a 12-hour clock
// with no leading zero, minutes and seconds always have two digits, and am/pm is lowercase.
TEST(LibrarianFileFormat, CreationDateInLocalTime) {
  const DateCase cases[] = {
      {"XYZ-1", 1583417229, "5 Mar 2020 3:07:09pm"}, // 15:07:09 at UTC+1
      {"UTC0", 1583417229, "5 Mar 2020 2:07:09pm"},
      {"UTC0", 0, "1 Jan 1970 12:00:00am"},        // hour 0 reads 12am
      {"XYZ5", 0, "31 Dec 1969 7:00:00pm"},        // the epoch in local time
      {"UTC0", 1583406000, "5 Mar 2020 11:00:00am"},
      {"UTC0", 1583409600, "5 Mar 2020 12:00:00pm"}, // hour 12 reads 12pm
      {"UTC0", 1583449200, "5 Mar 2020 11:00:00pm"},
      {"UTC0", 1583449259, "5 Mar 2020 11:00:59pm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mZone) + " " + std::to_string(c.mSeconds));
    lftest::ScopedTimeZone zone(c.mZone);
    EXPECT_EQ(FormatCreationDate(c.mSeconds), c.mText);
  }
}

TEST(LibrarianFileFormat, CreationDateUsesTheGivenMonthNames) {
  lftest::ScopedTimeZone zone("UTC0");
  MonthNames names = GetEnglishMonthNames();
  // The month array is indexed from zero, so index 2 is March.
  names[2] = "mars";
  EXPECT_EQ(FormatCreationDate(1583417229, names), "5 mars 2020 2:07:09pm");
}

// The seconds come from a file: times beyond the calendar give no text
// instead of a wrong one or a crash.
TEST(LibrarianFileFormat, CreationDateOutOfRangeGivesNoText) {
  lftest::ScopedTimeZone zone("UTC0");
  EXPECT_EQ(FormatCreationDate(UINT64_MAX), "");
  EXPECT_EQ(FormatCreationDate(static_cast<uint64_t>(INT64_MAX)), "");
  // 253402300799 still formats, as the last second of 9999, while INT64_MAX and UINT64_MAX give an
  // empty string.
  EXPECT_EQ(FormatCreationDate(253402300799ULL), "31 Dec 9999 11:59:59pm");
}

} // namespace
