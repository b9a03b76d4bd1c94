#pragma once

#include "core/API/Client/ServerMessageListener.h"
#include "core/Database/SoundDatabaseViewBase.h"
#include "core/Object/Object.h"

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Aldervine {

class Client;
class RemoteSoundLibrary;

// A database view whose result lives on the instrument: every question is a
// call of the SoundLibrary service naming the view id. The instrument's
// view-updated notice, on the "Client" thread (checked), resets the page
// cache and then tells the listeners.
//
// Every call uses the client's ordinary deadline (DeleteView 500 ms) and
// catches every exception of the stubs. A reply whose result is not OK, or
// whose counts do not match the question, is a failure, told apart from an
// empty result by the operation's answer.
class RemoteSoundDatabaseView : public SoundDatabaseViewBase, public ServerMessageListener {
public:
  RemoteSoundDatabaseView(Client* client, boost::intrusive_ptr<Object> soundList);
  RemoteSoundDatabaseView(Client* client, boost::intrusive_ptr<Object> soundList,
                          const google::protobuf::RepeatedField<int>& readColumns, const SortCondition& sort,
                          const SearchCondition& search);
  // Stops listening first (waiting for a notice being handled), then deletes
  // the cache and the view on the instrument.
  ~RemoteSoundDatabaseView() override;

  using SoundDatabaseViewBase::CountResults;
  using SoundDatabaseViewBase::GetIndexOfRowID;
  using SoundDatabaseViewBase::GetRowIDOfIndex;

  Object* GetAssociatedSoundList() override { return mSoundList.get(); }
  bool CountResults(int32_t& count) override;
  bool ReadRecords(Records& records, int32_t limit, int32_t offset) override;
  int32_t GetIndexOfRowID(long long rowId) override;
  bool GetIndexOfRowID(const SparseSet<long long>& rowIds, SparseSet<int>& indices) override;
  bool GetRowIDOfIndex(const SparseSet<int>& indices, SparseSet<long long>& rowIds) override;
  bool GetRowIDOfIndex(const SparseSet<int>& indices, std::vector<long long>& rowIds) override;
  SoundLibraryBase* GetSoundLibrary() override;
  std::shared_ptr<SoundLibraryBase> GetSoundLibraryShared() override;
  void ReadColumnsChanged() override;
  void SortConditionChanged() override;
  void SearchConditionChanged() override;

  void ServerMessageReceived(const MirxProtocolMessage::ServerPublishMessage& message) override;

  int64_t GetViewID() const { return mViewID; }
  bool IsRegistered() const { return mRegistered; }

private:
  void Initialize();

  Client* mClient;
  boost::intrusive_ptr<Object> mSoundList;
  int64_t mViewID = 0;
  bool mRegistered = false;
};

} // namespace Aldervine
