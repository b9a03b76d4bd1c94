/*
 * Exercises four utility areas. File-name cleaning is checked, including cutting long UTF-8 names
 * only at a character boundary. UUIDs are converted to and from 16 raw bytes, both as Poco::UUID
 * and as MirxUuid. Vendor bytes are mapped to names, and the millisecond counter is compared with
 * the monotonic clock. A local UTF-8 checker confirms that the cut names still decode.
 */
#include "core/Util/FileUtil.h"
#include "core/Util/MirxUuid.h"
#include "core/Util/TimeUtil.h"
#include "core/Util/UuidUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using Aldervine::FileUtil;
using Aldervine::MirxUuid;
using Aldervine::TimeUtil;
using Aldervine::UuidUtil;

namespace {

// Walks the string one encoded character at a time and returns false on the first byte that cannot
// start a character or continue one.
bool IsValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte's high bits. For example, 0xE2 >> 5 is 7, not 6, but
    // 0xE2 >> 4 is 0xE, so "\xE2\x82\xAC" is taken as 3 bytes.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A stray continuation byte (0x80 to 0xBF) or a byte of 0xF8 and up gives length 0. A sequence
    // that would run past the end is also rejected.
    if (len == 0 || i + len > s.size())
      return false;
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    i += len;
  }
  return true;
}

} // namespace

// Each case pairs an input and the whitespace flag with the exact expected name. The last two
// checks show that output is capped at 128 bytes, for example 200 'b's become 128.
TEST(CreateLegalFileName, RemovesExcludedCharactersAndTrimsTrailingWhitespace) {
  struct Case {
    std::string in;
    bool removeWhitespace;
    std::string out;
  };
  const Case cases[] = {
      {"a/b:c.d", false, "abcd"},
      {"\"#@,;:<>*^|?\\/.\r\n", false, ""},
      {"  Big Pad  ", false, "  Big Pad"},
      {" Big\tPad \t", true, "BigPad"},
      {"Pad\x0b\x0c", false, "Pad"},
      {std::string(127, 'a') + ":     ", false, std::string(127, 'a')},
      {std::string(200, 'b'), false, std::string(128, 'b')},
      {"Caf\xC3\xA9 / Bar", false, "Caf\xC3\xA9  Bar"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileUtil::CreateLegalFileName(c.in, c.removeWhitespace), c.out) << c.in;
}

// In each loop case the multibyte character starts at byte 127 and ends past byte 128, so the
// whole character is dropped and 127 'x's remain.
TEST(CreateLegalFileName, LongNamesAreCutAtACharacterBoundary) {
  // 127 ASCII bytes then a 2-byte, 3-byte and 4-byte character straddling byte 128.
  for (const std::string ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB9"}) {
    const std::string name = std::string(127, 'x') + ch + "tail";
    const std::string out = FileUtil::CreateLegalFileName(name, false);
    EXPECT_EQ(out, std::string(127, 'x')) << ch.size();
    EXPECT_TRUE(IsValidUtf8(out));
  }
  // A character that ends exactly at byte 128 is kept whole.
  const std::string fits = std::string(126, 'x') + "\xC3\xA9" + "tail";
  // 126 + 2 bytes is exactly 128, so 'é' survives and only "tail" is cut.
  EXPECT_EQ(FileUtil::CreateLegalFileName(fits, false), std::string(126, 'x') + "\xC3\xA9");
  // Bytes that are not UTF-8 at all are cut at 128 as before.
  EXPECT_EQ(FileUtil::CreateLegalFileName(std::string(150, '\x80'), false).size(), 128u);
}

// Network order means the bytes come out in the order of the hex pairs in the string form, 0x00
// first and 0xff last. The earlier content of the target string is fully replaced.
TEST(UuidUtil, BytesRoundTripInNetworkOrder) {
  const Poco::UUID uuid("00112233-4455-6677-8899-aabbccddeeff");
  std::string bytes = "old content";
  UuidUtil::CopyToBytes(uuid, bytes);
  EXPECT_EQ(bytes, std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));

  Poco::UUID back;
  EXPECT_TRUE(UuidUtil::CopyFromBytes(bytes, back));
  EXPECT_EQ(back, uuid);

  MirxUuid mirx;
  EXPECT_TRUE(UuidUtil::CopyFromBytes(bytes, mirx));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mirx.mBytes), 16), bytes);
}

// For lengths 0, 15 and 17, CopyFromBytes returns false and clears a target that already held a
// value. That is the nonzero UUID, or byte 3 set to 7.
TEST(UuidUtil, WrongLengthGivesTheNullUuid) {
  for (std::size_t n : {0u, 15u, 17u}) {
    Poco::UUID uuid("00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_FALSE(UuidUtil::CopyFromBytes(std::string(n, '\x5a'), uuid));
    EXPECT_EQ(uuid, Poco::UUID::null());

    MirxUuid mirx;
    mirx.mBytes[3] = 7;
    EXPECT_FALSE(UuidUtil::CopyFromBytes(std::string(n, '\x5a'), mirx));
    for (uint8_t b : mirx.mBytes)
      EXPECT_EQ(b, 0);
  }
}

// Vendor values 0 and 1 have names. Anything else, including -1, reads "Unknown".
TEST(MirxUuid, VendorNames) {
  std::string bytes;
  UuidUtil::CopyToBytes(Poco::UUID("00000000-0100-0000-0000-000000000000"), bytes);
  MirxUuid mirx;
  ASSERT_TRUE(UuidUtil::CopyFromBytes(bytes, mirx));
  EXPECT_EQ(mirx.mBytes[MirxUuid::kVendorByte], 1);
  EXPECT_STREQ(MirxUuid::GetVendorName(mirx.mBytes[MirxUuid::kVendorByte]), "Zub");
  EXPECT_STREQ(MirxUuid::GetVendorName(0), "Mirx");
  EXPECT_STREQ(MirxUuid::GetVendorName(2), "Unknown");
  EXPECT_STREQ(MirxUuid::GetVendorName(-1), "Unknown");
}

// The counter must fall between two steady_clock readings taken around it, each truncated to 32
// bits like the counter.
TEST(TimeUtil, MillisecondCounterFollowsTheMonotonicClock) {
  using namespace std::chrono;
  const auto ms = [] {
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  };
  const uint32_t before = ms();
  const uint32_t counter = TimeUtil::GetMillisecondCounter();
  const uint32_t after = ms();
  // Unsigned differences keep the comparison right across the 32-bit wrap.
  EXPECT_LE(counter - before, after - before);
}
