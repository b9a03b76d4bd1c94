#pragma once

// The object and parameter-descriptor services over the instrument's live
// object tree: the objects the librarian uses ("|lumenfold|Set List Select",
// "|lumenfold|Set List" with its 64 "Items", "|Current Performance|Select",
// "|System Preferences|Version|Version", ...) and their descriptors. Values of
// database selectors read record names from the sound store; selecting a set
// list loads its name and slots into the live objects.
//
// Lock order: mLock (the tree), then the sound store's, then the sink's.

#include "simulator/model/IdSpace.h"
#include "simulator/model/ObjectTree.h"
#include "simulator/services/Notifier.h"
#include "simulator/services/SoundStore.h"

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Aldervine::Simulator {

class ServiceTable;

class ObjectService {
public:
  // The undo managers of the system objects and of the performance objects.
  struct UndoManagers {
    int64_t system = 0;
    int64_t performance = 0;
  };

  ObjectService(IdSpace& ids, SoundStore& store, Notifier& notifier, UndoManagers undo,
                const std::string& firmwareVersion);
  // Binds both wire services, "ObjectService" and "ParameterDescriptorService".
  void Register(ServiceTable& table);

  // ---- ObjectService
  void GetID(const MirxProtocolMessage::GetIDRequest& q, MirxProtocolMessage::GetIDResponse& r);
  void GetName(const MirxProtocolMessage::GetNameRequest& q, MirxProtocolMessage::GetNameResponse& r);
  void IsEnabled(const MirxProtocolMessage::IsEnabledRequest& q, MirxProtocolMessage::IsEnabledResponse& r);
  void GetFullPath(const MirxProtocolMessage::GetFullPathRequest& q, MirxProtocolMessage::GetFullPathResponse& r);
  void GetDigest(const MirxProtocolMessage::GetDigestRequest& q, MirxProtocolMessage::GetDigestResponse& r);
  void GetMultipleDigests(const MirxProtocolMessage::GetMultipleDigestsRequest& q,
                          MirxProtocolMessage::GetMultipleDigestsResponse& r);
  void GetNumChildren(const MirxProtocolMessage::GetNumChildrenRequest& q,
                      MirxProtocolMessage::GetNumChildrenResponse& r);
  void GetChildObject(const MirxProtocolMessage::GetChildRequest& q, MirxProtocolMessage::GetChildResponse& r);
  void HasDynamicChildren(const MirxProtocolMessage::HasDynamicChildrenRequest& q,
                          MirxProtocolMessage::HasDynamicChildrenResponse& r);
  void CanCreateChildObject(const MirxProtocolMessage::CanCreateChildRequest& q,
                            MirxProtocolMessage::CanCreateChildResponse& r);
  void CanCreateType(const MirxProtocolMessage::CanCreateTypeRequest& q, MirxProtocolMessage::CanCreateTypeResponse& r);
  void CreateChildObject(const MirxProtocolMessage::CreateChildRequest& q, MirxProtocolMessage::CreateChildResponse& r);
  void DeleteChildObject(const MirxProtocolMessage::DeleteChildRequest& q, MirxProtocolMessage::DeleteChildResponse& r);
  void RearrangeChildObject(const MirxProtocolMessage::RearrangeChildRequest& q,
                            MirxProtocolMessage::RearrangeChildResponse& r);
  void HasValue(const MirxProtocolMessage::HasValueRequest& q, MirxProtocolMessage::HasValueResponse& r);
  void GetParameterDescriptor(const MirxProtocolMessage::GetParameterDescriptorRequest& q,
                              MirxProtocolMessage::GetParameterDescriptorResponse& r);
  void GetValue(const MirxProtocolMessage::GetValueRequest& q, MirxProtocolMessage::GetValueResponse& r);
  void SetValue(const MirxProtocolMessage::SetValueRequest& q, MirxProtocolMessage::SetValueResponse& r);
  void SetValueByRelativeSteps(const MirxProtocolMessage::SetValueByRelativeStepsRequest& q,
                               MirxProtocolMessage::SetValueByRelativeStepsResponse& r);
  void SuggestValue(const MirxProtocolMessage::SuggestValueRequest& q, MirxProtocolMessage::SuggestValueResponse& r);
  void SetObjectInfo(const MirxProtocolMessage::SetObjectInfoRequest& q, MirxProtocolMessage::SetObjectInfoResponse& r);
  void WriteToBuffer(const MirxProtocolMessage::WriteToBufferRequest& q, MirxProtocolMessage::WriteToBufferResponse& r);
  void ReadFromBuffer(const MirxProtocolMessage::ReadFromBufferRequest& q,
                      MirxProtocolMessage::ReadFromBufferResponse& r);
  void HasDefaultSettings(const MirxProtocolMessage::HasDefaultSettingsRequest& q,
                          MirxProtocolMessage::HasDefaultSettingsResponse& r);
  void WriteAsDefaults(const MirxProtocolMessage::WriteAsDefaultsRequest& q,
                       MirxProtocolMessage::WriteAsDefaultsResponse& r);
  void RecallDefaultSettings(const MirxProtocolMessage::RecallDefaultSettingsRequest& q,
                             MirxProtocolMessage::RecallDefaultSettingsResponse& r);
  void WriteToDatabase(const MirxProtocolMessage::WriteToDatabaseRequest& q,
                       MirxProtocolMessage::WriteToDatabaseResponse& r);
  void CopyFromDatabase(const MirxProtocolMessage::CopyFromDatabaseRequest& q,
                        MirxProtocolMessage::CopyFromDatabaseResponse& r);
  void DebugString(const MirxProtocolMessage::DebugStringRequest& q, MirxProtocolMessage::DebugStringResponse& r);
  void CollectModulationTargets(const MirxProtocolMessage::CollectModulationTargetsRequest& q,
                                MirxProtocolMessage::CollectModulationTargetsResponse& r);
  void GetPatchWaveSequenceLaneStatus(const MirxProtocolMessage::GetPatchWaveSequenceLaneStatusRequest& q,
                                      MirxProtocolMessage::GetPatchWaveSequenceLaneStatusResponse& r);

  // ---- ParameterDescriptorService
  void GetDescriptorDigest(const MirxProtocolMessage::GetParameterDescriptorDigestRequest& q,
                           MirxProtocolMessage::GetParameterDescriptorDigestResponse& r);
  void GetMultipleDescriptorDigests(const MirxProtocolMessage::GetParameterDescriptorMultipleDigestsRequest& q,
                                    MirxProtocolMessage::GetParameterDescriptorMultipleDigestsResponse& r);
  void IsValidValue(const MirxProtocolMessage::IsValidValueRequest& q, MirxProtocolMessage::IsValidValueResponse& r);
  void ClipValue(const MirxProtocolMessage::ClipValueRequest& q, MirxProtocolMessage::ClipValueResponse& r);
  void ConvertValueToText(const MirxProtocolMessage::ConvertValueToTextRequest& q,
                          MirxProtocolMessage::ConvertValueToTextResponse& r);
  void ConvertTextToValue(const MirxProtocolMessage::ConvertTextToValueRequest& q,
                          MirxProtocolMessage::ConvertTextToValueResponse& r);
  void IsAssociatedLeafObject(const MirxProtocolMessage::IsAssociatedLeafObjectRequest& q,
                              MirxProtocolMessage::IsAssociatedLeafObjectResponse& r);
  void GetModulationSourceObject(const MirxProtocolMessage::GetModulationSourceObjectRequest& q,
                                 MirxProtocolMessage::GetModulationSourceObjectResponse& r);
  void GetValueGroup(const MirxProtocolMessage::GetValueGroupRequest& q, MirxProtocolMessage::GetValueGroupResponse& r);
  void ConvertValueToStorage(const MirxProtocolMessage::ConvertValueToStorageRequest& q,
                             MirxProtocolMessage::ConvertValueToStorageResponse& r);
  void ConvertValueFromStorage(const MirxProtocolMessage::ConvertValueFromStorageRequest& q,
                               MirxProtocolMessage::ConvertValueFromStorageResponse& r);

  // ---- Edits "from the instrument's panel" (false when refused)
  bool SelectPerformance(int64_t rowId);
  bool SelectSetList(int64_t rowId);
  bool ChangeSetListSlot(int slot, int64_t performanceRowId);

  // ---- Switches and inspection
  void SetRootMissing(bool missing);
  void SetLaneStatusCount(int lanes);
  void SetFirmwareVersion(const std::string& version);
  void ResetSwitches();
  int64_t ObjectId(const std::string& path);
  MirxProtocolMessage::Value ObjectValue(const std::string& path);
  // The whole-object stored form of a storable object ("" when there is no
  // such object), and a change of it as the panel's settings would make
  // (false when there is no storable object at the path).
  std::string ObjectBuffer(const std::string& path);
  bool SetObjectBuffer(const std::string& path, const std::string& buffer);

private:
  void BuildLayout(UndoManagers undo, const std::string& firmwareVersion);

  // With mLock held.
  SimObject* Resolve(const MirxProtocolMessage::ObjectPath& path);
  // The object a request names, or null with RESULT_NO_OBJECT in the response.
  template <class Request, class Response> SimObject* Target(const Request& q, Response& r) {
    SimObject* o = Resolve(q.object_path());
    if (!o)
      r.set_result(MirxProtocolMessage::RESULT_NO_OBJECT);
    return o;
  }
  // The descriptor a request names, or null with RESULT_NO_OBJECT in the response.
  template <class Request, class Response> const SimDescriptor* TargetDescriptor(const Request& q, Response& r) {
    const SimDescriptor* d = mTree.FindDescriptor(q.value_descriptor_id());
    if (!d)
      r.set_result(MirxProtocolMessage::RESULT_NO_OBJECT);
    return d;
  }
  std::string ValueText(const SimObject& object);
  std::string ValueText(const SimDescriptor* descriptor, const MirxProtocolMessage::Value& value);
  bool SetObjectValue(SimObject& object, const MirxProtocolMessage::Value& value);
  void LoadActiveSetList(int64_t rowId);
  void FillDescriptorDigest(int64_t id, MirxProtocolMessage::GetParameterDescriptorDigestResponse& r);
  void PublishDatabaseIdChanged(const SimObject& object);

  IdSpace& mIds;
  SoundStore& mStore;
  Notifier& mNotify;

  // Guards the tree and everything below; taken before the sound store's lock.
  mutable std::mutex mLock;
  ObjectTree mTree;
  int64_t mPerformanceSelect = 0, mSetListSelect = 0, mSetListSlot = 0, mSetListName = 0, mSetListItems = 0;
  int64_t mCurrentPerformance = 0, mTracks = 0;
  std::vector<std::pair<int64_t, int64_t>> mModulationTargets; // (object id, descriptor id)
  int mLaneStatusCount = 6;
};

} // namespace Aldervine::Simulator
