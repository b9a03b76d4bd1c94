/*
 * Mirrors one parameter descriptor of a remote instrument and shares it per client and id through
 * a process-wide map of weak references. Build makes a descriptor and fills it from a digest,
 * fetched either singly by Refresh or in one batch by GetUncachedRemoteParameterDescriptors.
 * InitializeFromDigest copies the digest into fields guarded by their own locks. The answer
 * methods read those copies, go through the client's remapping when one exists, and otherwise call
 * the descriptor service, returning "Invalid", 0, false or an empty value when that call fails.
 * Objects handed out are kept, then retired rather than dropped; a change notice rotates them,
 * refetches the digest and notifies listeners.
 */
#include "core/API/Client/RemoteParameterDescriptor.h"
#include "core/API/Client/ServiceCall.h"

#include "core/API/Client/Client.h"
#include "core/API/Client/ParameterDescriptorRemapping.h"
#include "core/API/Client/ParameterValueEquality.h"
#include "core/Parameter/ParameterControlTaper.h"
#include "core/Parameter/TextConverters/ParameterTextConverter.h"
#include "core/Util/Logger.h"

#include "API/Message/ParameterDescriptorMessages.mrpc.h"
#include "API/Message/ServerMessages.pb.h"

#include <algorithm>
#include <exception>
#include <set>

namespace Aldervine {

namespace MP = MirxProtocolMessage;

std::mutex RemoteParameterDescriptor::sParameterDescriptorMapMutex;
// Entries hold weak references, so the map never keeps a descriptor alive; an expired entry
// lingers only until the destructor of the descriptor it names erases it.
std::map<RemoteParameterDescriptor::CacheKey, RemoteParameterDescriptor::CacheEntry> RemoteParameterDescriptor::sParameterDescriptorMap;
std::mutex RemoteParameterDescriptor::sValueGroupListMutex;
std::mutex RemoteParameterDescriptor::sValidValueListMutex;

namespace {

// One call of the descriptor service; false after a transport failure
// (logged as "RemoteParameterDescriptor::<operation>. MRPC Error: ...") or
// while there is no stub.
template <class Request, class Response, class Method>
bool CallDescriptorService(Client* client, Method method, const Request& request, Response& response, long deadline,
                           const char* operation) {
  return CallServiceStubLogged(client->GetParameterDescriptorService(), method, request, response, deadline,
                               "RemoteParameterDescriptor", operation);
}

} // namespace

// ---------------------------------------------------------------------------
// Cache

boost::shared_ptr<RemoteParameterDescriptor> RemoteParameterDescriptor::GetRemoteParameterDescriptor(
    Client* client, int64_t descriptorID) {
  {
    // The lock covers only the lookup, so Build's GetDigest call never runs under it. Two threads
    // that miss at the same time can each build a descriptor; the later StoreInCache replaces the
    // entry.
    std::lock_guard<std::mutex> lock(sParameterDescriptorMapMutex);
    auto it = sParameterDescriptorMap.find(CacheKey(client, descriptorID));
    // An entry whose descriptor has expired counts as a miss and leads to a new build.
    if (it != sParameterDescriptorMap.end())
      if (boost::shared_ptr<RemoteParameterDescriptor> alive = it->second.mDescriptor.lock())
        return alive;
  }
  boost::shared_ptr<RemoteParameterDescriptor> built = Build(client, descriptorID, nullptr);
  StoreInCache(built);
  return built;
}

void RemoteParameterDescriptor::GetUncachedRemoteParameterDescriptors(
    Client* client, const std::vector<int64_t>& descriptorIDs,
    std::vector<boost::shared_ptr<RemoteParameterDescriptor>>& out) {
  MP::GetParameterDescriptorMultipleDigestsRequest request;
  {
    std::lock_guard<std::mutex> lock(sParameterDescriptorMapMutex);
    // Removes duplicates from the batch: for ids {7, 7, 9} with 9 cached and alive, the request
    // carries only 7.
    std::set<int64_t> requested;
    for (int64_t id : descriptorIDs) {
      auto cached = sParameterDescriptorMap.find(CacheKey(client, id));
      // Skipped when a live descriptor is already cached, or when this id was already added to the
      // request.
      if ((cached != sParameterDescriptorMap.end() && !cached->second.mDescriptor.expired()) ||
          !requested.insert(id).second)
        continue;
      request.add_value_descriptor_id(id);
    }
  }
  // Nothing to fetch: out is left untouched and no call is made.
  if (request.value_descriptor_id_size() == 0)
    return;
  MP::GetParameterDescriptorMultipleDigestsResponse response;
  MP::ParameterDescriptorService_Stub* service = client->GetParameterDescriptorService();
  if (service == nullptr)
    return;
  // Calls the stub directly rather than through CallDescriptorService, so it catches the exception
  // and logs it here.
  try {
    service->GetMultipleDigests(request, &response, static_cast<long>(client->GetRpcTimeout()));
  } catch (const std::exception& e) {
    Logger::WriteFormattedToSystemLogger(
        "RemoteParameterDescriptor::GetUncachedRemoteParameterDescriptors. MRPC Error: %s\n", e.what());
    return;
  }
  // A failed batch result appends nothing, even when some digests came back.
  if (response.result() != MP::RESULT_OK)
    return;
  // Digest i belongs to requested id i; digests beyond the ids are ignored.
  const int n = std::min(response.digest_size(), request.value_descriptor_id_size());
  // For 3 requested ids and 2 digests, only the first two ids are built; a digest with an error
  // result is skipped and its id stays uncached.
  for (int i = 0; i < n; ++i) {
    const MP::GetParameterDescriptorDigestResponse& digest = response.digest(i);
    if (digest.result() != MP::RESULT_OK)
      continue;
    // Passing the digest makes Build fill the descriptor from it instead of issuing another
    // GetDigest call.
    boost::shared_ptr<RemoteParameterDescriptor> built = Build(client, request.value_descriptor_id(i), &digest);
    out.push_back(built);
    // Stored only after it is filled; this overwrites any entry another thread stored for the same
    // id meanwhile.
    StoreInCache(built);
  }
}

boost::shared_ptr<RemoteParameterDescriptor> RemoteParameterDescriptor::Build(
    Client* client, int64_t descriptorID, const MP::GetParameterDescriptorDigestResponse* digest) {
  // Owned by a shared_ptr from the start, so weak_from_this in ServerMessageReceived can see
  // whether an owner still exists.
  boost::shared_ptr<RemoteParameterDescriptor> built(new RemoteParameterDescriptor(client, descriptorID));
  // Registered before it is filled, so that a change published meanwhile is
  // not missed; its notices act only once it is owned.
  client->AddServerMessageListener(ObjectID(descriptorID), built.get());
  if (digest != nullptr)
    built->InitializeFromDigest(*digest);
  else
    built->Refresh(); // a failed fetch still gives a descriptor, answering from its empty copy
  return built;
}

void RemoteParameterDescriptor::StoreInCache(const boost::shared_ptr<RemoteParameterDescriptor>& descriptor) {
  std::lock_guard<std::mutex> lock(sParameterDescriptorMapMutex);
  // operator[] replaces any existing entry. mAddress records the owner, so a destructor only
  // erases the entry that is its own.
  sParameterDescriptorMap[CacheKey(descriptor->mClient, descriptor->mDescriptorID)] = CacheEntry{descriptor, descriptor.get()};
}

RemoteParameterDescriptor::RemoteParameterDescriptor(Client* client, int64_t descriptorID)
    : ParameterDescriptor(""), mClient(client), mDescriptorID(descriptorID) {}

RemoteParameterDescriptor::~RemoteParameterDescriptor() {
  {
    std::lock_guard<std::mutex> lock(sParameterDescriptorMapMutex);
    auto it = sParameterDescriptorMap.find(CacheKey(mClient, mDescriptorID));
    // A newer descriptor of the same id keeps its entry.
    if (it != sParameterDescriptorMap.end() && it->second.mAddress == this)
      sParameterDescriptorMap.erase(it);
  }
  // Stops change notices for this id before the fields they would touch are destroyed.
  mClient->RemoveServerMessageListener(ObjectID(mDescriptorID), this);
  // The root object is taken out under mMutex and its listener is removed after the lock is
  // released, so no listener call runs under the leaf lock.
  boost::intrusive_ptr<Object> root;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    root.swap(mAssociatedRootObject);
  }
  if (root)
    root->RemoveListener(this);
}

// Read from the client on every call, so a changed timeout applies to the next request.
long RemoteParameterDescriptor::Deadline() const { return static_cast<long>(mClient->GetRpcTimeout()); }

// ---------------------------------------------------------------------------
// Digest

bool RemoteParameterDescriptor::Refresh() {
  MP::GetParameterDescriptorDigestRequest request;
  request.set_value_descriptor_id(mDescriptorID);
  MP::GetParameterDescriptorDigestResponse response;
  // After a transport failure or with no stub, the descriptor keeps whatever digest state it had
  // before.
  if (!CallDescriptorService(mClient, &MP::ParameterDescriptorService_Stub::GetDigest, request, response, Deadline(),
                             "Refresh"))
    return false;
  if (response.result() != MP::RESULT_OK)
    return false;
  InitializeFromDigest(response);
  return true;
}

void RemoteParameterDescriptor::InitializeFromDigest(const MP::GetParameterDescriptorDigestResponse& digest) {
  // The local copy swaps its description as a whole (safe for its readers).
  mLocalCopy.Recall(digest.value_descriptor());
  // Read after Recall, so the new digest's type decides whether string-list texts are taken below.
  const bool isStringList = mLocalCopy.GetParameterType() == kStringList;
  boost::shared_ptr<const ParameterControlTaper> taper;
  // A taper is built only when the digest carries one; otherwise the previous taper stays in
  // place.
  if (digest.has_value_descriptor() && digest.value_descriptor().has_control_taper())
    taper = ParameterControlTaper::CreateAndRecall(digest.value_descriptor().control_taper());
  // Looked up by the new name before mMutex is taken, since it is a call into the client.
  boost::shared_ptr<const ParameterDescriptorRemapping> remapping =
      mClient->GetParameterDescriptorRemapping(mLocalCopy.GetName());

  {
    std::lock_guard<std::mutex> lock(sValueGroupListMutex);
    // When the digest has no groups the flag clears and the old vector stays; readers check the
    // flag first.
    mHasValueGroups = digest.value_group_size() > 0;
    if (mHasValueGroups)
      mValueGroups.assign(digest.value_group().begin(), digest.value_group().end());
  }
  {
    // Conversion happens outside the lock; the finished list is swapped in so readers never see it
    // half built.
    std::vector<ParameterValue> valid;
    valid.reserve(static_cast<std::size_t>(digest.valid_value_size()));
    for (const MP::Value& v : digest.valid_value()) {
      ParameterValue value;
      value.FromMessageValue(v);
      valid.push_back(value);
    }
    std::lock_guard<std::mutex> lock(sValidValueListMutex);
    mHasValidValues = !valid.empty();
    if (mHasValidValues)
      mValidValues.swap(valid);
  }
  std::lock_guard<std::mutex> lock(mMutex);
  if (taper) {
    // The old taper is retired rather than freed, so a raw pointer from GetControlTaper stays
    // valid.
    if (mControlTaper)
      mRetiredControlTapers.push_back(mControlTaper);
    mControlTaper = taper;
  }
  // Texts are replaced only for a string-list type; a digest of any other type leaves the previous
  // texts in place.
  if (isStringList)
    mStringListTexts.assign(digest.string_list_value().begin(), digest.string_list_value().end());
  // Digest types {3, 5} become the array {3, 5, 0}, with the trailing 0 ending the list. With no
  // types in the digest, the previous pointer is kept.
  if (digest.associated_database_type_size() > 0) {
    auto types = std::make_unique<std::vector<int32_t>>(digest.associated_database_type().begin(),
                                                        digest.associated_database_type().end());
    types->push_back(0);
    mAssociatedDatabaseTypes = types->data();
    // Every array stays owned here, so a pointer returned earlier by GetAssociatedDatabaseTypes
    // still points at live data.
    mAssociatedDatabaseTypeArrays.push_back(std::move(types));
  }
  // Only the id is updated; an already cached root object is not reset here.
  mAssociatedRootObjectID = ObjectID(digest.associated_root_object_id());
  mRemapping = remapping;
}

// ---------------------------------------------------------------------------
// Answers from the digest

boost::shared_ptr<const ParameterDescriptorRemapping> RemoteParameterDescriptor::GetRemapping() const {
  // Returns a copy of the shared pointer, so callers use the remapping after the lock is released.
  std::lock_guard<std::mutex> lock(mMutex);
  return mRemapping;
}

bool RemoteParameterDescriptor::HasStringListTexts() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return !mStringListTexts.empty();
}

// The remapping converts against the unremapped local copy; with no remapping the value passes
// through unchanged.
ParameterValue RemoteParameterDescriptor::MapToServer(const ParameterValue& value) const {
  if (auto remapping = GetRemapping())
    return remapping->ConvertToServerValue(mLocalCopy, value);
  return value;
}

ParameterValue RemoteParameterDescriptor::MapFromServer(const ParameterValue& value) const {
  if (auto remapping = GetRemapping())
    return remapping->ConvertFromServerValue(mLocalCopy, value);
  return value;
}

ParameterValue RemoteParameterDescriptor::GetMinValueAsParameterValue() const {
  // With a remapping, the bounds come from the remapping's own descriptor, not from the
  // instrument's.
  if (auto remapping = GetRemapping())
    return ParameterValue(remapping->GetDescriptor().GetMinValue());
  return mLocalCopy.GetMinValueAsParameterValue();
}

ParameterValue RemoteParameterDescriptor::GetMaxValueAsParameterValue() const {
  if (auto remapping = GetRemapping())
    return ParameterValue(remapping->GetDescriptor().GetMaxValue());
  return mLocalCopy.GetMaxValueAsParameterValue();
}

int32_t RemoteParameterDescriptor::GetMinValue() const {
  if (auto remapping = GetRemapping())
    return remapping->GetDescriptor().GetMinValue();
  return mLocalCopy.GetMinValue();
}

int32_t RemoteParameterDescriptor::GetMaxValue() const {
  if (auto remapping = GetRemapping())
    return remapping->GetDescriptor().GetMaxValue();
  return mLocalCopy.GetMaxValue();
}

bool RemoteParameterDescriptor::AllowUndo() const {
  if (auto remapping = GetRemapping())
    return remapping->GetDescriptor().AllowUndo();
  return mLocalCopy.AllowUndo();
}

ParameterDescriptor::ParameterType RemoteParameterDescriptor::GetParameterType() const {
  if (auto remapping = GetRemapping())
    return remapping->GetDescriptor().GetParameterType();
  return mLocalCopy.GetParameterType();
}

bool RemoteParameterDescriptor::CanModulate() const {
  if (auto remapping = GetRemapping())
    return remapping->GetDescriptor().CanModulate();
  return mLocalCopy.CanModulate();
}

const ParameterControlTaper* RemoteParameterDescriptor::GetControlTaper() const {
  std::lock_guard<std::mutex> lock(mMutex);
  // Null whenever a remapping is present, since the taper describes the instrument's range, not
  // the remapped one.
  return mRemapping ? nullptr : mControlTaper.get();
}

int32_t RemoteParameterDescriptor::GetMaxTextLength() const {
  if (auto remapping = GetRemapping())
    return remapping->GetDescriptor().GetMaxTextLength();
  return mLocalCopy.GetMaxTextLength();
}

std::string RemoteParameterDescriptor::GetUnitText() const {
  if (auto remapping = GetRemapping())
    return remapping->GetDescriptor().GetUnitText();
  return mLocalCopy.GetUnitText();
}

// Counted from the local copy, so a remapping does not change the group count.
int32_t RemoteParameterDescriptor::GetNumValueGroups() const { return mLocalCopy.GetNumValueGroups(); }

const char* RemoteParameterDescriptor::GetValueGroupName(int32_t group) const {
  // Group -1, or a group equal to the count, gives "" instead of reaching the local copy.
  if (group < 0 || group >= mLocalCopy.GetNumValueGroups())
    return "";
  return mLocalCopy.GetValueGroupName(group);
}

const int32_t* RemoteParameterDescriptor::GetAssociatedDatabaseTypes() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mAssociatedDatabaseTypes;
}

// ---------------------------------------------------------------------------
// Answers from the digest when it carried them, else from the instrument

bool RemoteParameterDescriptor::IsValidValue(const ParameterValue& value) const {
  // Mapped first, because both the cached list and the service work with server values.
  const ParameterValue v = MapToServer(value);
  {
    std::lock_guard<std::mutex> lock(sValidValueListMutex);
    // When the digest carried valid values, the list is final: no service call is made and an
    // unmatched value gives false.
    if (mHasValidValues)
      return std::any_of(mValidValues.begin(), mValidValues.end(),
                         [&v](const ParameterValue& valid) { return AreParameterValuesEqual(valid, v); });
  }
  MP::IsValidValueRequest request;
  request.set_value_descriptor_id(mDescriptorID);
  v.ToMessageValue(request.mutable_value());
  MP::IsValidValueResponse response;
  // A transport failure or a missing stub counts as invalid.
  if (!CallDescriptorService(mClient, &MP::ParameterDescriptorService_Stub::IsValidValue, request, response,
                             Deadline(), "IsValidValue"))
    return false;
  return response.result() == MP::RESULT_OK && response.is_valid();
}

int32_t RemoteParameterDescriptor::GetValueGroupForParameterValue(const ParameterValue& value) const {
  const ParameterValue v = MapToServer(value);
  {
    std::unique_lock<std::mutex> lock(sValueGroupListMutex);
    if (mHasValueGroups) {
      // The value itself is the index: with groups {0, 0, 1}, value 2 gives group 1 and value 3 is
      // logged and gives 0.
      const int64_t index = v.GetInt32();
      if (index >= 0 && index < static_cast<int64_t>(mValueGroups.size()))
        return mValueGroups[static_cast<std::size_t>(index)];
      // Unlocked before logging, so the logger never runs under the leaf lock.
      lock.unlock();
      Logger::WriteFormattedToSystemLogger(
          "RemoteParameterDescriptor::GetValueGroupForParameterValue - has cache but value '%s' not found",
          v.ToString().c_str());
      return 0;
    }
  }
  MP::GetValueGroupRequest request;
  request.set_value_descriptor_id(mDescriptorID);
  v.ToMessageValue(request.mutable_value());
  MP::GetValueGroupResponse response;
  if (!CallDescriptorService(mClient, &MP::ParameterDescriptorService_Stub::GetValueGroup, request, response,
                             Deadline(), "GetValueGroup"))
    return 0;
  return response.result() == MP::RESULT_OK ? response.value_group() : 0;
}

std::string RemoteParameterDescriptor::ConvertValueToText(const ParameterValue& value) const {
  boost::shared_ptr<const ParameterDescriptorRemapping> remapping = GetRemapping();
  // The text converter gets the caller's unmapped value as an int32 and bypasses every other path.
  if (remapping && remapping->GetTextConverter() != nullptr)
    return remapping->GetTextConverter()->ConvertValueToText(value.GetInt32());
  const ParameterValue v = remapping ? remapping->ConvertToServerValue(mLocalCopy, value) : value;
  if (mLocalCopy.GetParameterType() == kStringList) {
    // In 64 bits: neither the value nor the minimum can make it wrap.
    const int64_t index = static_cast<int64_t>(v.GetInt32()) - static_cast<int64_t>(mLocalCopy.GetMinValue());
    // mMutex is held only while reading the texts; when the type is not a string list or the index
    // is out of range, the request goes to the service.
    std::lock_guard<std::mutex> lock(mMutex);
    if (index >= 0 && index < static_cast<int64_t>(mStringListTexts.size()))
      return mStringListTexts[static_cast<std::size_t>(index)];
  }
  MP::ConvertValueToTextRequest request;
  request.set_value_descriptor_id(mDescriptorID);
  v.ToMessageValue(request.mutable_value());
  MP::ConvertValueToTextResponse response;
  // Both a failed call and a non-OK result give the text "Invalid".
  if (!CallDescriptorService(mClient, &MP::ParameterDescriptorService_Stub::ConvertValueToText, request, response,
                             Deadline(), "ConvertValueToText"))
    return "Invalid";
  return response.result() == MP::RESULT_OK ? response.text() : std::string("Invalid");
}

// ---------------------------------------------------------------------------
// Answers of the instrument

ParameterValue RemoteParameterDescriptor::ConvertTextToValue(const std::string& text) const {
  boost::shared_ptr<const ParameterDescriptorRemapping> remapping = GetRemapping();
  // A converter's result is returned as is, with no MapFromServer; only the service path maps the
  // server's value back.
  if (remapping && remapping->GetTextConverter() != nullptr)
    return ParameterValue(remapping->GetTextConverter()->ConvertTextToValue(text));
  MP::ConvertTextToValueRequest request;
  request.set_value_descriptor_id(mDescriptorID);
  request.set_text(text);
  MP::ConvertTextToValueResponse response;
  if (!CallDescriptorService(mClient, &MP::ParameterDescriptorService_Stub::ConvertTextToValue, request, response,
                             Deadline(), "ConvertTextToValue") ||
      response.result() != MP::RESULT_OK)
    return ParameterValue();
  ParameterValue value;
  value.FromMessageValue(response.value());
  return MapFromServer(value);
}

// Storage conversion sends the value without remapping and returns the server's value as received.
ParameterValue RemoteParameterDescriptor::ConvertValueToStorage(const ParameterValue& value) const {
  MP::ConvertValueToStorageRequest request;
  request.set_value_descriptor_id(mDescriptorID);
  value.ToMessageValue(request.mutable_value());
  MP::ConvertValueToStorageResponse response;
  if (!CallDescriptorService(mClient, &MP::ParameterDescriptorService_Stub::ConvertValueToStorage, request, response,
                             Deadline(), "ConvertValueToStorage") ||
      response.result() != MP::RESULT_OK)
    return ParameterValue();
  ParameterValue converted;
  converted.FromMessageValue(response.value());
  return converted;
}

ParameterValue RemoteParameterDescriptor::ConvertValueFromStorage(const ParameterValue& value) const {
  MP::ConvertValueFromStorageRequest request;
  request.set_value_descriptor_id(mDescriptorID);
  value.ToMessageValue(request.mutable_value());
  MP::ConvertValueFromStorageResponse response;
  if (!CallDescriptorService(mClient, &MP::ParameterDescriptorService_Stub::ConvertValueFromStorage, request,
                             response, Deadline(), "ConvertValueFromStorage") ||
      response.result() != MP::RESULT_OK)
    return ParameterValue();
  ParameterValue converted;
  converted.FromMessageValue(response.value());
  return converted;
}

bool RemoteParameterDescriptor::IsAssociatedLeafObject(Object* object) const {
  // A null object gives false without a request.
  if (object == nullptr)
    return false;
  MP::IsAssociatedLeafObjectRequest request;
  request.set_value_descriptor_id(mDescriptorID);
  request.set_object_id(object->GetObjectID().GetID());
  MP::IsAssociatedLeafObjectResponse response;
  if (!CallDescriptorService(mClient, &MP::ParameterDescriptorService_Stub::IsAssociatedLeafObject, request, response,
                             Deadline(), "IsAssociatedLeafObject"))
    return false;
  return response.is_leaf();
}

Object* RemoteParameterDescriptor::GetModulationSourceObject(int32_t sourceId) const {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mModulationSourceObjects.find(sourceId);
    // A cache hit returns without a request; the entry lives until the next change notice clears
    // the map.
    if (it != mModulationSourceObjects.end())
      return it->second.get();
  }
  MP::GetModulationSourceObjectRequest request;
  request.set_value_descriptor_id(mDescriptorID);
  request.set_source_id(sourceId);
  MP::GetModulationSourceObjectResponse response;
  if (!CallDescriptorService(mClient, &MP::ParameterDescriptorService_Stub::GetModulationSourceObject, request,
                             response, Deadline(), "Object"))
    return nullptr;
  // Object id 0 gives null and caches nothing, so the next call asks again.
  if (response.object_id() == 0)
    return nullptr;
  // Looked up outside mMutex. A null result is cached too, so later calls return null without
  // asking until the next change notice.
  boost::intrusive_ptr<Object> found = mClient->GetObjectInternal(ObjectID(response.object_id()));
  std::lock_guard<std::mutex> lock(mMutex);
  // Another thread may have cached the source meanwhile: the first one stays.
  auto inserted = mModulationSourceObjects.emplace(sourceId, found);
  // The losing thread's object is retired rather than released, so nothing is destroyed under
  // mMutex or under a caller.
  if (!inserted.second && found)
    mRetiredObjects.push_back(found); // released with the cache, never under the caller
  return inserted.first->second.get();
}

Object* RemoteParameterDescriptor::GetAssociatedRootObject() const {
  ObjectID rootID;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mAssociatedRootObject)
      return mAssociatedRootObject.get();
    rootID = mAssociatedRootObjectID;
  }
  // The lookup runs without mMutex held, since it is a call into the client.
  boost::intrusive_ptr<Object> found = mClient->GetObjectInternal(rootID);
  if (!found)
    return nullptr; // not cached: the next call asks again
  Object* answer = nullptr;
  bool listen = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Another thread may have set the root meanwhile; only the first one stored gets a listener,
    // and the other is retired.
    if (!mAssociatedRootObject) {
      mAssociatedRootObject = found;
      listen = true;
    } else {
      mRetiredObjects.push_back(found);
    }
    answer = mAssociatedRootObject.get();
  }
  // The listener is added after the lock is released, keeping mMutex a leaf.
  if (listen)
    found->AddListener(const_cast<RemoteParameterDescriptor*>(this));
  return answer;
}

// ---------------------------------------------------------------------------
// Notifications

void RemoteParameterDescriptor::ObjectDeleted(Object* object) {
  boost::intrusive_ptr<Object> root;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the cached root object is tracked here; deletions of any other object are ignored.
    if (mAssociatedRootObject.get() != object)
      return;
    root = mAssociatedRootObject;
    mAssociatedRootObject.reset();
    // Retired instead of released, so the pointer a caller just got does not die immediately.
    mRetiredObjects.push_back(root);
  }
  object->RemoveListener(this);
}

void RemoteParameterDescriptor::ServerMessageReceived(const MP::ServerPublishMessage& message) {
  if (!message.has_parameter_descriptor_changed())
    return;
  // A descriptor whose last owner is letting go of it takes no more notices;
  // otherwise it stays alive until this call ends.
  boost::shared_ptr<RemoteParameterDescriptor> self = weak_from_this().lock();
  if (!self)
    return;
  // Takes the previous retired list; it is destroyed at the clear below, after mMutex is released,
  // so object destructors never run under the lock.
  std::vector<boost::intrusive_ptr<Object>> released;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // What callers got before the last change dies now; what they got
    // before this change lives until the next one.
    released.swap(mRetiredObjects);
    // The current modulation sources are retired and the map is cleared, so each one is fetched
    // again on its next request. The root object is kept.
    for (auto& entry : mModulationSourceObjects)
      if (entry.second)
        mRetiredObjects.push_back(entry.second);
    mModulationSourceObjects.clear();
  }
  released.clear();
  // The result is not checked: listeners are told of the change even when the refetch fails and
  // the old state remains.
  Refresh();
  Notify(&ParameterDescriptor::Listener::ParameterDescriptorChanged);
}

} // namespace Aldervine
