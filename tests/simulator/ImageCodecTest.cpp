/*
 * Checks the stored-image codec: BuildImage writes a "Mirx" magic followed by a length-prefixed
 * header of type entries, then length-prefixed payload and info messages, and ParseImage reads
 * that back into the type, version, info and payload offsets. ReplaceObjectInfo uses a parse
 * result to swap or append the info while keeping every other byte, and malformed images are
 * refused with an error text.
 */
#include "simulator/db/ImageCodec.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace Aldervine::Simulator;

using lftest::Bytes;

// A fixed 16-byte uuid keeps the info's encoding the same in every test, so only the name varies.
MirxProtocolMessage::ObjectInfo Info(const std::string& name) {
  MirxProtocolMessage::ObjectInfo info;
  info.set_uuid(std::string(16, '\x11'));
  info.set_name(name);
  return info;
}

TEST(ImageCodec, SimpleLayoutHasTheContainerBytes) {
  const auto info = Info("Pad");
  const std::string image = BuildImage("SoundList", 0, "PAYLOAD", &info);
  // Header: version 1, entry {"SoundList", 0, 1}, entry {"ObjectInfo", 0, 1}.
  const std::string header = Bytes({0x08, 0x01, 0x12, 0x0D, 0x0A, 0x09}) + "SoundList" + Bytes({0x18, 0x01}) +
                             Bytes({0x12, 0x0E, 0x0A, 0x0A}) + "ObjectInfo" + Bytes({0x18, 0x01});
  const std::string infoBytes = info.SerializeAsString();
  // Every length is four bytes, little-endian: "PAYLOAD" is prefixed by 07 00 00 00.
  const std::string expected = "Mirx" + Bytes({static_cast<int>(header.size()), 0, 0, 0}) + header +
                               Bytes({7, 0, 0, 0}) + "PAYLOAD" +
                               Bytes({static_cast<int>(infoBytes.size()), 0, 0, 0}) + infoBytes;
  EXPECT_EQ(image, expected);
  // The version of a typed entry is written when it is not 0.
  EXPECT_EQ(EncodeFileInfo({{"Program", 2, 1}}),
            Bytes({0x08, 0x01, 0x12, 0x0D, 0x0A, 0x07}) + "Program" + Bytes({0x10, 0x02, 0x18, 0x01}));
}

TEST(ImageCodec, ParsesWhatItBuilds) {
  const auto info = Info("Glass Cathedral");
  const std::string image = BuildImage("Performance", 2, std::string("\x0a\x03" "abc", 5), &info);
  ParsedImage parsed;
  std::string error;
  ASSERT_TRUE(ParseImage(image, parsed, error)) << error;
  EXPECT_EQ(parsed.TypeName(), "Performance");
  EXPECT_EQ(parsed.Version(), 2);
  // The info is the second header entry, after the type entry.
  EXPECT_EQ(parsed.objectInfoIndex, 1);
  EXPECT_EQ(parsed.info.name(), "Glass Cathedral");
  // Each payload is an offset and a length into the image rather than a copy.
  EXPECT_EQ(image.substr(parsed.payloads[0].first, parsed.payloads[0].second), std::string("\x0a\x03" "abc", 5));

  // An empty payload is a valid sized message of length 0.
  ASSERT_TRUE(ParseImage(BuildImage("Performance", 2, "", &info), parsed, error)) << error;
  EXPECT_EQ(parsed.payloads[0].second, 0u);
}

TEST(ImageCodec, ReplacingTheInfoKeepsEveryOtherByte) {
  const auto info = Info("Old");
  const std::string payload("\x0a\x03" "abc\xff\x01", 7); // unknown-looking bytes pass untouched
  const std::string image = BuildImage("Program", 2, payload, &info);
  ParsedImage parsed;
  std::string error;
  ASSERT_TRUE(ParseImage(image, parsed, error));
  const auto newInfo = Info("A much longer new name");
  const std::string rebuilt = ReplaceObjectInfo(image, parsed, newInfo);
  // Rebuilding from scratch gives the same bytes, so a longer info changes only its own length and
  // bytes.
  EXPECT_EQ(rebuilt, BuildImage("Program", 2, payload, &newInfo));

  // Without an info entry, one is appended.
  const std::string bare = BuildImage("Program", 2, payload, nullptr);
  ASSERT_TRUE(ParseImage(bare, parsed, error));
  EXPECT_EQ(parsed.objectInfoIndex, -1);
  // Appending the info to a bare image gives exactly what building with that info gives.
  EXPECT_EQ(ReplaceObjectInfo(bare, parsed, info), image);
}

TEST(ImageCodec, RefusesMalformedImages) {
  const auto info = Info("X");
  const std::string good = BuildImage("Program", 2, "ab", &info);
  auto withByte = [&](size_t at, char v) {
    std::string s = good;
    s[at] = v;
    return s;
  };
  // A header two bytes long that holds only version 1, with no type entries.
  std::string noEntries = "Mirx" + Bytes({2, 0, 0, 0, 0x08, 0x01});
  std::string version2 = good;
  // Bytes 0 to 3 are the magic, 4 to 7 the header length, 8 the version tag, so 9 is the version
  // value.
  version2[9] = 0x02;
  std::string badInfo = BuildImage("Program", 2, "ab", nullptr);
  {
    ParsedImage p;
    std::string e;
    ASSERT_TRUE(ParseImage(badInfo, p, e));
    badInfo = ReplaceObjectInfo(badInfo, p, info);
    badInfo.back() = '\xff'; // the name's last byte: invalid UTF-8
  }
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short", "Mir"},
      {"magic case", withByte(0, 'm')},
      {"header length top bit", withByte(7, '\x80')},
      {"header length beyond end", withByte(4, '\x7f')},
      {"version 2", version2},
      {"no entries", noEntries},
      {"payload cut", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"bad info", badInfo},
  };
  for (const auto& c : cases) {
    ParsedImage parsed;
    std::string error;
    EXPECT_FALSE(ParseImage(c.bytes, parsed, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

} // namespace
