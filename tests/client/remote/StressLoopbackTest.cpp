// Notifications flooding mirrors while other threads look the same objects up,
// read them, set values and release them. Meant for the thread sanitizer; in
// a plain build it checks that the directory ends empty and nothing leaks
// into it.

#include "ConnectedClient.h"

#include "core/API/Client/RemoteParameterDescriptor.h"

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace clienttest;
using namespace Aldervine;

using MirrorStress = ConnectedClient;

TEST_F(MirrorStress, NoticesLookupsReleasesAndSetsAtOnce) {
  const std::vector<std::string> paths = {
      "|System Preferences|Display Brightness", "|System Preferences|Clock Source", "|System Preferences",
      "|lumenfold|Set List|Items", "|lumenfold|Set List Slot", "|Current Performance|Select",
      "|System Preferences|Version|Version"};
  std::vector<int64_t> ids;
  for (const std::string& path : paths)
    ids.push_back(Sim().ObjectId(path));
  const int64_t brightnessID = ids[0];
  const int64_t itemsID = ids[3];

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};

  // The instrument's side: value, enablement, rename-to-same and descriptor
  // notices for the mirrored objects, as fast as they go.
  std::thread flood([&] {
    MP::ServerPublishMessage m;
    for (int i = 0; !stop && i < 20000; ++i) {
      m.Clear();
      m.set_object_id(ids[static_cast<std::size_t>(i) % ids.size()]);
      switch (i % 5) {
      case 0:
      case 1:
        m.mutable_object_value_changed()->mutable_value()->set_int_value(i % 100);
        m.mutable_object_value_changed()->set_value_as_text(std::to_string(i % 100));
        break;
      case 2:
        m.mutable_object_enablement_changed()->set_enabled(i % 2 == 0);
        break;
      case 3:
        m.set_object_id(itemsID);
        m.mutable_object_child_added()->set_start_index(i % 70);
        break;
      case 4:
        m.set_object_id(brightnessID);
        m.mutable_object_info_changed()->mutable_info()->set_name("n" + std::to_string(i));
        break;
      }
      Publish(m);
    }
  });

  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    while (!stop) {
      const std::string& path = paths[random() % paths.size()];
      boost::intrusive_ptr<Object> object = mClient.GetObjectInternal(path);
      if (!object)
        continue;
      (void)object->GetName();
      (void)object->GetFullPath();
      (void)object->IsEnabled();
      (void)object->GetObjectInfo();
      const ParameterValue value = object->GetValue();
      if (object->HasValue()) {
        (void)object->ConvertValueToText(value);
        if (path == paths[0])
          object->SetValue(ParameterValue(static_cast<int32_t>(random() % 100)), Object::kChangedByUserAction);
      }
      if (object->GetNumChildObjects() > 0) {
        const int index = static_cast<int>(random() % static_cast<unsigned>(object->GetNumChildObjects()));
        boost::intrusive_ptr<Object> child(object->GetMutableChildObject(index));
        if (child)
          (void)child->GetValue();
      }
      ++rounds;
      // The reference goes here, on this thread; deletion follows on the "Client" thread.
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < 3; ++i)
    workers.emplace_back(worker, 17u + i);

  flood.join();
  ASSERT_TRUE(Sync());
  stop = true;
  for (std::thread& t : workers)
    t.join();
  EXPECT_GT(rounds.load(), 0);

  // Every mirror was released: once the "Client" thread has run its deletions
  // the directory is empty.
  ASSERT_TRUE(Sync());
  ASSERT_TRUE(Sync());
  EXPECT_EQ(mClient.GetNumPendingDeletes(), 0u);
  EXPECT_EQ(mClient.GetNumMirroredObjects(), 0u);
}

} // namespace
