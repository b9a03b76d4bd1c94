// The file system, the event manager and the mixer feedback over loopback.

#include "ConnectedClient.h"

#include "core/API/Client/RemoteEventManager.h"
#include "core/API/Client/RemoteFileSystem.h"
#include "core/API/Client/RemotePerformanceMixerFeedback.h"

#include "API/Message/EventMessages.pb.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>

namespace {

using namespace clienttest;
using namespace Aldervine;

using ClientServices = ConnectedClient;

TEST_F(ClientServices, CalibrationDataTravelsByteExact) {
  RemoteFileSystem* fs = mClient.GetFileSystem();
  ASSERT_NE(fs, nullptr);
  std::string block;
  // Three rounds of every byte value, 768 bytes in all, with embedded zero bytes, so any cut at a
  // NUL or change of a byte shows in both the simulator's copy and the read-back.
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b)
      block.push_back(static_cast<char>(b));
  ASSERT_TRUE(fs->SetCalibrationData(block));
  EXPECT_EQ(Sim().CalibrationData(), block);
  // Filled beforehand to show that reading replaces the string's contents and does not append to
  // them.
  std::string back = "left over";
  ASSERT_TRUE(fs->GetCalibrationData(&back));
  EXPECT_EQ(back, block);

  // An empty block must also round-trip, and the read must clear "back".
  ASSERT_TRUE(fs->SetCalibrationData(std::string()));
  back = "left over";
  EXPECT_TRUE(fs->GetCalibrationData(&back)) << "an empty block is a good answer";
  EXPECT_TRUE(back.empty());
}

TEST_F(ClientServices, FilesAreWrittenListedAndDeleted) {
  RemoteFileSystem* fs = mClient.GetFileSystem();
  EXPECT_EQ(fs->GetExternalRootPath().toString(Poco::Path::PATH_UNIX), "/media/usb");
  // The length is passed, so the leading zero byte is written too.
  ASSERT_TRUE(fs->WriteFile(Poco::Path("/media/usb/a/one.bin", Poco::Path::PATH_UNIX), 0, std::string("\0\1\2", 3)));
  ASSERT_TRUE(fs->WriteFile(Poco::Path("/media/usb/a/b/two.bin", Poco::Path::PATH_UNIX), 4, "xy"));
  // Holds one entry already, so the test can see that the listing keeps it in front and appends.
  std::vector<FileNode> nodes(1);
  nodes[0].mName = "kept";
  ASSERT_TRUE(fs->GetFileList(Poco::Path("/media/usb", Poco::Path::PATH_UNIX), nodes, true));
  ASSERT_GE(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].mName, "kept") << "the list is appended to";
  bool nested = false;
  for (const FileNode& node : nodes)
    for (const FileNode& child : node.mChildren)
      nested = nested || !child.mChildren.empty() || child.mIsFolder;
  EXPECT_TRUE(nested) << "nested folders give nested nodes";
  // A recursive delete of "a" succeeds once; the second call, on a path already gone, returns
  // false.
  EXPECT_TRUE(fs->DeleteFile(Poco::Path("/media/usb/a", Poco::Path::PATH_UNIX), true));
  EXPECT_FALSE(fs->DeleteFile(Poco::Path("/media/usb/a", Poco::Path::PATH_UNIX), true));
  EXPECT_TRUE(fs->Synchronize());
  EXPECT_TRUE(fs->WriteGlobalSettings());
}

TEST_F(ClientServices, SystemUpdateHandsOverTheTextAlsoOnFailure) {
  RemoteFileSystem* fs = mClient.GetFileSystem();
  lftest::LogCapture log;
  std::string text;
  // The updater does not exist: the call returns false yet still fills in the service's text, and
  // the failure is logged.
  EXPECT_FALSE(fs->StartSystemUpdate(Poco::Path("/media/usb/none.upd", Poco::Path::PATH_UNIX), &text));
  EXPECT_EQ(text, "Updater not found: /media/usb/none.upd");
  EXPECT_TRUE(log.Contains("StartSystemUpdate failed"));
  ASSERT_TRUE(fs->WriteFile(Poco::Path("/media/usb/x.upd", Poco::Path::PATH_UNIX), 0, "u"));
  EXPECT_TRUE(fs->StartSystemUpdate(Poco::Path("/media/usb/x.upd", Poco::Path::PATH_UNIX), &text));
  EXPECT_EQ(text, "Update started");

  // Makes a call to this service fail in the transport. The getter then gives an empty path and
  // logs the MRPC error rather than failing.
  mServer.FailNthCallInTransport("FileSystemService.GetExternalRootPath", 1);
  EXPECT_TRUE(fs->GetExternalRootPath().toString().empty());
  EXPECT_TRUE(log.Contains("RemoteFileSystem::GetExternalRootPath. MRPC Error:"));
}

TEST_F(ClientServices, EventsAreSentAsGiven) {
  RemoteEventManager* events = mClient.GetEventManager();
  ASSERT_NE(events, nullptr);
  events->NoteOn(1, 60, 100);
  events->NoteOff(1, 60, 0);
  const unsigned char sysex[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  events->RawMidiMessage(sysex, sizeof sysex);
  lftest::LogCapture log;
  // A negative length is refused on the client, with only a log line, so the count of raw calls
  // stays at 1.
  events->RawMidiMessage(sysex, -1); // refused, no call
  EXPECT_EQ(Sim().CallCount("EventService.NoteOn"), 1);
  EXPECT_EQ(Sim().CallCount("EventService.NoteOff"), 1);
  ASSERT_EQ(Sim().CallCount("EventService.RawMidiMessage"), 1);
  MP::RawMidiMessageRequest sent;
  // The request the simulator recorded is parsed back to show that the bytes arrived as given.
  ASSERT_TRUE(sent.ParseFromString(Sim().Calls("EventService.RawMidiMessage").back().request));
  EXPECT_EQ(sent.midi_message(), std::string(reinterpret_cast<const char*>(sysex), sizeof sysex));
  EXPECT_TRUE(log.Contains("RawMidiMessage failed"));
}

TEST_F(ClientServices, MixerFeedbackReachesItsListeners) {
  struct Listener : RemotePerformanceMixerFeedback::Listener {
    // Guards the list against the thread that delivers publications, which need not be the test's.
    std::mutex mutex;
    std::vector<std::vector<ObjectID>> received;
    void PerformanceMixerFeedbackReceived(const std::vector<ObjectID>& ids) override {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(ids);
    }
  } listener;
  RemotePerformanceMixerFeedback* feedback = mClient.GetPerformanceMixerFeedback();
  ASSERT_NE(feedback, nullptr);
  feedback->AddListener(&listener);
  MP::ServerPublishMessage m;
  // Addressed to the broadcast id rather than to an object.
  m.set_object_id(ObjectID::ServerBroadcast.GetID());
  m.mutable_performance_mixer_feedback()->add_feedback_object_id(5);
  m.mutable_performance_mixer_feedback()->add_feedback_object_id(9);
  Publish(m);
  MP::ServerPublishMessage empty;
  empty.set_object_id(ObjectID::ServerBroadcast.GetID());
  // A feedback with no ids is still delivered, as an empty list.
  empty.mutable_performance_mixer_feedback();
  Publish(empty);
  // The list is read only after Sync succeeds and the listener is removed, so both publications
  // have been handled and no later delivery changes the list during the checks.
  ASSERT_TRUE(Sync());
  feedback->RemoveListener(&listener);
  ASSERT_EQ(listener.received.size(), 2u);
  EXPECT_EQ(listener.received[0], (std::vector<ObjectID>{ObjectID(5), ObjectID(9)}));
  EXPECT_TRUE(listener.received[1].empty());
}

} // namespace
