/*
 * These tests cover object files, which hold the "Mirx" magic, a FileHeader and then sized
 * messages. WriteToFileBufferStatic writes a message under a type and version, with an optional
 * ObjectInfo record. ReadFromFileBufferStatic checks the magic, header version 1 and the exact
 * type and version, then reads the message and, when asked, the record. ReadObjectInfoFromBuffer
 * finds the record among other payloads and also returns the stored type. Each read reports
 * failure with false, and only version and type mismatches are logged.
 */
#include "core/Storage/CodedStream.h"
#include "core/Storage/FileHeader.h"
#include "core/Storage/StorableObjectBase.h"
#include "support/LogCapture.h"
#include "support/Bytes.h"

#include "Storage/ExtendedFileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

using Aldervine::CodedStreamInput;
using Aldervine::CodedStreamOutput;
using Aldervine::FileHeader;
using Aldervine::StorableObjectBase;
using MirxProtocolMessage::ExtendedFileInfo;
using MirxProtocolMessage::ObjectInfo;

namespace {

using lftest::Bytes;

ExtendedFileInfo SampleObject() {
  ExtendedFileInfo object;
  object.set_file_type("Performance");
  object.set_user_notes("for the encore");
  return object;
}

ObjectInfo SampleInfo() {
  ObjectInfo info;
  info.set_name("Encore");
  info.set_author("someone");
  info.add_tag("live");
  return info;
}

// Writes SampleObject under the given type and version, with the record only when info is
// non-null. Any write failure is flagged.
std::string WriteObject(const char* type, int version, const ObjectInfo* info) {
  std::string out;
  EXPECT_TRUE(StorableObjectBase::WriteToFileBufferStatic(out, SampleObject(), type, version, info));
  return out;
}

TEST(FileHeader, GoldenBytes) {
  FileHeader header;
  header.AddPayload("ObjectInfo", 0, 1);
  // ByteSize is 26, the full length of the stream expected below: four magic bytes, eight header
  // bytes and the payload entry.
  EXPECT_EQ(header.ByteSize(), 26);

  std::stringstream stream;
  {
    CodedStreamOutput output;
    output.Open(&stream);
    header.Write(output);
  }
  const std::string entry = Bytes({0x0A, 0x0A}) + "ObjectInfo" + Bytes({0x18, 0x01});
  EXPECT_EQ(stream.str(), "Mirx" + Bytes({0x12, 0, 0, 0, 0x08, 0x01, 0x12, 0x0E}) + entry);

  // An empty header is the version alone.
  EXPECT_EQ(FileHeader().mFileInfo.SerializeAsString(), Bytes({0x08, 0x01}));
}

TEST(ObjectFile, RoundTripWithAndWithoutMetadata) {
  const ObjectInfo info = SampleInfo();
  const std::string plain = WriteObject("T", 3, nullptr);
  const std::string withInfo = WriteObject("T", 3, &info);

  ExtendedFileInfo object;
  // The read must give back exactly the message that was written.
  EXPECT_TRUE(StorableObjectBase::ReadFromFileBufferStatic(plain, object, "T", 3, nullptr));
  EXPECT_EQ(object.SerializeAsString(), SampleObject().SerializeAsString());

  // Asked for metadata that is not there: refused without a message.
  {
    lftest::LogCapture log;
    ObjectInfo back;
    EXPECT_FALSE(StorableObjectBase::ReadFromFileBufferStatic(plain, object, "T", 3, &back));
    EXPECT_TRUE(log.Messages().empty());
  }

  // With metadata: read with or without asking for it.
  object.Clear();
  // A file with a record must also read when the caller does not ask for it.
  EXPECT_TRUE(StorableObjectBase::ReadFromFileBufferStatic(withInfo, object, "T", 3, nullptr));
  EXPECT_EQ(object.user_notes(), "for the encore");
  ObjectInfo back;
  EXPECT_TRUE(StorableObjectBase::ReadFromFileBufferStatic(withInfo, object, "T", 3, &back));
  EXPECT_EQ(back.SerializeAsString(), info.SerializeAsString());

  // Metadata alone, with the stored type.
  ObjectInfo only;
  std::string type;
  EXPECT_TRUE(StorableObjectBase::ReadObjectInfoFromBuffer(withInfo, &only, &type));
  EXPECT_EQ(only.name(), "Encore");
  EXPECT_EQ(type, "T");
  // A file without a record gives nothing to read here.
  EXPECT_FALSE(StorableObjectBase::ReadObjectInfoFromBuffer(plain, &only, &type));
}

TEST(ObjectFile, TypeAndVersionMustMatchExactly) {
  const std::string file = WriteObject("Performance", 3, nullptr);
  struct Case {
    const char* type;
    int version;
    const char* logged;
  };
  // The match is exact: a different version, different letter case or a prefix of the type all
  // fail. The message shows the stored pair first and the expected pair second.
  const Case cases[] = {
      {"Performance", 4,
       "StorableObjectBase::ConfirmValidFileStatic, incorrect storage type/version 'Performance/3', expected "
       "'Performance/4'\n"},
      {"performance", 3,
       "StorableObjectBase::ConfirmValidFileStatic, incorrect storage type/version 'Performance/3', expected "
       "'performance/3'\n"},
      {"Performanc", 3,
       "StorableObjectBase::ConfirmValidFileStatic, incorrect storage type/version 'Performance/3', expected "
       "'Performanc/3'\n"},
  };
  for (const auto& c : cases) {
    lftest::LogCapture log;
    ExtendedFileInfo object;
    EXPECT_FALSE(StorableObjectBase::ReadFromFileBufferStatic(file, object, c.type, c.version, nullptr));
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0], c.logged);
  }
}

TEST(ObjectFile, BadMagicAndVersionsAreRefused) {
  // Builds a file by hand whose header claims the given version, which the writer itself never
  // produces.
  auto withVersion = [](int version) {
    FileHeader header;
    header.mFileInfo.set_mirx_file_version(version);
    header.AddPayload("T", 0, 1);
    std::stringstream stream;
    {
      CodedStreamOutput output;
      output.Open(&stream);
      header.Write(output);
      output.WriteSizedMessage(SampleObject());
    }
    return stream.str();
  };
  // Version 0 matches the version the reads below ask for.
  const std::string good = WriteObject("T", 0, nullptr);
  struct Case {
    std::string bytes;
    const char* logged; // null: nothing
  };
  // A missing or wrong magic (wrong case, wrong last letter, too short) and a header cut at 9
  // bytes are all refused without a message. Only a wrong header version is logged.
  const Case cases[] = {
      {"", nullptr},
      {"Mir", nullptr},
      {"mirx" + good.substr(4), nullptr},
      {"MIRX" + good.substr(4), nullptr},
      {"Mirz" + good.substr(4), nullptr},
      {good.substr(0, 9), nullptr}, // header cut short
      {withVersion(0), "FileHeader::Read, invliad mirx file version '0', expected '1'\n"},
      {withVersion(2), "FileHeader::Read, invliad mirx file version '2', expected '1'\n"},
  };
  for (const auto& c : cases) {
    lftest::LogCapture log;
    ExtendedFileInfo object;
    ObjectInfo info;
    EXPECT_FALSE(StorableObjectBase::ReadFromFileBufferStatic(c.bytes, object, "T", 0, nullptr)) << c.bytes.size();
    EXPECT_FALSE(StorableObjectBase::ReadObjectInfoFromBuffer(c.bytes, &info, nullptr));
    if (c.logged == nullptr) {
      EXPECT_TRUE(log.Messages().empty());
    } else {
      // Two messages appear because both reads log the same version report.
      ASSERT_EQ(log.Messages().size(), 2u);
      EXPECT_EQ(log.Messages()[0], c.logged);
    }
  }
}

// A metadata record that does not read is no longer taken for the file's
// record: the read fails and the record is left empty.
TEST(ObjectFile, BrokenMetadataFailsAndLeavesItCleared) {
  const ObjectInfo info = SampleInfo();
  const std::string file = WriteObject("T", 1, &info);
  const size_t infoSize = info.ByteSizeLong();
  // The record is the last payload, so dropping one byte truncates it. The start of the record
  // sits infoSize bytes from the end, which is where the corrupt byte goes.
  const std::string cut = file.substr(0, file.size() - 1);
  std::string corrupt = file;
  corrupt[file.size() - infoSize] = static_cast<char>(0xFF); // an invalid tag

  for (const std::string* bad : {&cut, static_cast<const std::string*>(&corrupt)}) {
    ExtendedFileInfo object;
    ObjectInfo back;
    back.set_name("stale");
    EXPECT_FALSE(StorableObjectBase::ReadFromFileBufferStatic(*bad, object, "T", 1, &back));
    // A failed read empties the record, so the "stale" name set beforehand must be gone.
    EXPECT_EQ(back.ByteSizeLong(), 0u);
    back.set_name("stale");
    EXPECT_FALSE(StorableObjectBase::ReadObjectInfoFromBuffer(*bad, &back, nullptr));
    EXPECT_EQ(back.ByteSizeLong(), 0u);
  }
}

// The reader must find the record even when it is the third payload.
TEST(ObjectFile, ObjectInfoIsFoundBehindOtherPayloads) {
  // The application's own files put further payloads before the record.
  FileHeader header;
  header.AddPayload("Items", 0, 1);
  header.AddPayload("Extra", 0, 1);
  header.AddPayload("ObjectInfo", 0, 1);
  std::stringstream stream;
  {
    CodedStreamOutput output;
    output.Open(&stream);
    header.Write(output);
    output.WriteSizedMessage(SampleObject());
    // A payload of raw bytes, skipped by its size prefix.
    output.WriteSizedMessage(std::string("opaque"));
    output.WriteSizedMessage(SampleInfo());
  }
  ObjectInfo info;
  std::string type;
  EXPECT_TRUE(StorableObjectBase::ReadObjectInfoFromBuffer(stream.str(), &info, &type));
  // The type returned is the first payload's name, "Items", not the record's.
  EXPECT_EQ(type, "Items");
  EXPECT_EQ(info.author(), "someone");
}

// Claims more bytes than protobuf may hold, then throws while sizing.
class UnwritableMessage : public google::protobuf::MessageLite {
public:
  explicit UnwritableMessage(bool throws) : mThrows(throws) {}
  std::string GetTypeName() const override { return "Unwritable"; }
  MessageLite* New(google::protobuf::Arena*) const override { return nullptr; }
  void Clear() override {}
  bool IsInitialized() const override { return true; }
  void CheckTypeAndMergeFrom(const MessageLite&) override {}
  size_t ByteSizeLong() const override {
    if (mThrows)
      throw std::runtime_error("sizing failed");
    // 3 GiB is more than protobuf can serialise into one message, so the write must refuse before
    // serialising.
    return size_t(3) << 30;
  }
  int GetCachedSize() const override { return 0; }
  uint8_t* _InternalSerialize(uint8_t* target, google::protobuf::io::EpsCopyOutputStream*) const override {
    ADD_FAILURE() << "must not be serialised";
    return target;
  }

private:
  bool mThrows;
};

// Whether sizing reports too many bytes or throws, the write returns false and leaves the caller's
// string unchanged. A throw is caught and logged with its text.
TEST(ObjectFile, FailedWriteLeavesTheOutputAsItWas) {
  for (bool throws : {false, true}) {
    lftest::LogCapture log;
    std::string out = "before";
    EXPECT_FALSE(StorableObjectBase::WriteToFileBufferStatic(out, UnwritableMessage(throws), "T", 0, nullptr));
    EXPECT_EQ(out, "before");
    if (throws) {
      EXPECT_TRUE(log.Contains("Uncaught exception in StorableObjectBase::WriteToFileStatic: sizing failed\n"));
    }
  }
}

} // namespace
