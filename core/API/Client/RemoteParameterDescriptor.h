#pragma once

#include "core/API/Client/ServerMessageListener.h"
#include "core/Object/Object.h"
#include "core/Object/ObjectID.h"
#include "core/Parameter/ParameterDescriptor.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <map>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MirxProtocolMessage {
class GetParameterDescriptorDigestResponse;
}

namespace Aldervine {

class Client;
class ParameterControlTaper;
class ParameterDescriptorRemapping;

// The mirror of one parameter descriptor of the instrument. Filled from one
// digest; what the digest carries is answered locally, the rest is asked of
// the instrument. A parameter_descriptor_changed notice makes it read its
// digest again and tell its listeners. Shared by every mirror whose value it
// describes; a process-wide cache keeps weak references only.
//
// Threads: the notice (and the refresh it makes) runs on the "Client" thread,
// every other operation on any thread. The digest-derived state is replaced
// under mMutex and read as copies; pointers handed out (type arrays, the
// control taper, value-group names, cached objects) stay valid for the life of
// the descriptor. Locks: sParameterDescriptorMapMutex, sValueGroupListMutex,
// sValidValueListMutex and mMutex are leaves, never held across a call to the
// instrument, a lookup of an object or a listener call.
class RemoteParameterDescriptor : public ParameterDescriptor,
                                  public ServerMessageListener,
                                  public Object::Listener,
                                  public boost::enable_shared_from_this<RemoteParameterDescriptor> {
public:
  // The one descriptor of the id, from the cache or newly built and filled
  // (one GetDigest call with no lock held).
  static boost::shared_ptr<RemoteParameterDescriptor> GetRemoteParameterDescriptor(Client* client,
                                                                                   int64_t descriptorID);
  // Fetches in one call the digests of the ids that are not cached (each
  // once), builds and caches their descriptors and appends them to out.
  static void GetUncachedRemoteParameterDescriptors(Client* client, const std::vector<int64_t>& descriptorIDs,
                                                    std::vector<boost::shared_ptr<RemoteParameterDescriptor>>& out);

  ~RemoteParameterDescriptor() override;

  // Fetches the digest again; true when it was applied.
  bool Refresh();
  void InitializeFromDigest(const MirxProtocolMessage::GetParameterDescriptorDigestResponse& digest);

  ParameterValue GetMinValueAsParameterValue() const override;
  ParameterValue GetMaxValueAsParameterValue() const override;
  int32_t GetMinValue() const override;
  int32_t GetMaxValue() const override;
  bool AllowUndo() const override;
  bool IsValidValue(const ParameterValue& value) const override;
  ParameterType GetParameterType() const override;
  bool CanModulate() const override;
  Object* GetModulationSourceObject(int32_t sourceId) const override;
  const ParameterControlTaper* GetControlTaper() const override;
  ParameterValue ConvertTextToValue(const std::string& text) const override;
  std::string ConvertValueToText(const ParameterValue& value) const override;
  int32_t GetMaxTextLength() const override;
  std::string GetUnitText() const override;
  int32_t GetValueGroupForParameterValue(const ParameterValue& value) const override;
  int32_t GetNumValueGroups() const override;
  const char* GetValueGroupName(int32_t group) const override;
  ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
  ParameterValue ConvertValueFromStorage(const ParameterValue& value) const override;
  const int32_t* GetAssociatedDatabaseTypes() const override;
  Object* GetAssociatedRootObject() const override;
  bool IsAssociatedLeafObject(Object* object) const override;

  void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) override;
  void ObjectDeleted(Object* object) override;

  int64_t GetDescriptorID() const { return mDescriptorID; }
  // The description as the instrument gives it (never remapped).
  const ParameterDescriptorStorage& GetLocalCopy() const { return mLocalCopy; }
  // Empty unless the client holds a remapping for the local copy's name.
  boost::shared_ptr<const ParameterDescriptorRemapping> GetRemapping() const;
  // The kind without remapping.
  ParameterType GetLocalParameterType() const { return mLocalCopy.GetParameterType(); }
  // Whether the digest carried string-list texts.
  bool HasStringListTexts() const;

  // Values through the remapping (unchanged without one).
  ParameterValue MapToServer(const ParameterValue& value) const;
  ParameterValue MapFromServer(const ParameterValue& value) const;

private:
  RemoteParameterDescriptor(Client* client, int64_t descriptorID);
  // Builds, registers for notices and fills a descriptor; stores it in the
  // cache only once filled.
  static boost::shared_ptr<RemoteParameterDescriptor> Build(
      Client* client, int64_t descriptorID, const MirxProtocolMessage::GetParameterDescriptorDigestResponse* digest);
  static void StoreInCache(const boost::shared_ptr<RemoteParameterDescriptor>& descriptor);

  long Deadline() const;

  Client* const mClient;
  const int64_t mDescriptorID;
  ParameterDescriptorStorage mLocalCopy;

  // Guards everything below that is not said otherwise.
  mutable std::mutex mMutex;
  std::vector<std::string> mStringListTexts;
  // Guarded by sValueGroupListMutex.
  std::vector<int32_t> mValueGroups;
  bool mHasValueGroups = false;
  // Guarded by sValidValueListMutex.
  std::vector<ParameterValue> mValidValues;
  bool mHasValidValues = false;
  // Every type list ever held stays, so that a pointer handed out stays valid.
  std::vector<std::unique_ptr<std::vector<int32_t>>> mAssociatedDatabaseTypeArrays;
  const int32_t* mAssociatedDatabaseTypes = nullptr;
  ObjectID mAssociatedRootObjectID;
  mutable boost::intrusive_ptr<Object> mAssociatedRootObject;
  mutable std::map<int32_t, boost::intrusive_ptr<Object>> mModulationSourceObjects;
  // Objects dropped from the caches live until the next change of the
  // caches, so that a pointer just handed out does not die under its caller.
  mutable std::vector<boost::intrusive_ptr<Object>> mRetiredObjects;
  boost::shared_ptr<const ParameterDescriptorRemapping> mRemapping;
  boost::shared_ptr<const ParameterControlTaper> mControlTaper;
  std::vector<boost::shared_ptr<const ParameterControlTaper>> mRetiredControlTapers;

  struct CacheEntry {
    boost::weak_ptr<RemoteParameterDescriptor> mDescriptor;
    const RemoteParameterDescriptor* mAddress = nullptr; // whose entry it is
  };
  static std::mutex sParameterDescriptorMapMutex;
  // Keyed by client as well: ids of one instrument mean nothing to another.
  using CacheKey = std::pair<const Client*, int64_t>;
  static std::map<CacheKey, CacheEntry> sParameterDescriptorMap;
  static std::mutex sValueGroupListMutex;
  static std::mutex sValidValueListMutex;
};

} // namespace Aldervine
