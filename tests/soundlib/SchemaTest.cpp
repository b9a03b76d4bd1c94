/*
 * Pins the compiled-in descriptor of SoundLibraryMessages.proto to its serialized size, so most
 * edits to that schema fail this test until the expected number is changed.
 */
#include "API/Message/SoundLibraryMessages.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

TEST(SoundLibrarySchema, DescriptorSize) {
  ASSERT_NE(MirxProtocolMessage::CreateViewRequest::descriptor(), nullptr);
  const auto* file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName("API/Message/SoundLibraryMessages.proto");
  ASSERT_NE(file, nullptr);
  google::protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  EXPECT_EQ(proto.ByteSizeLong(), 14598u);
}
