#pragma once

// An instrument in memory for the backup and restore jobs: records by data
// type, the two settings objects, the calibration data, a call log with the
// sizes of the batches, and switches for every refusal the jobs must handle.

#include "application/Lumenfold/LumenfoldLibrarian/Model/BackupRestoreJobs.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lftest {

using Aldervine::Lumenfold::BackupDataType;

class FakeBackupDevice : public Aldervine::Lumenfold::BackupRestoreDevice {
public:
  struct Item {
    int mType = 0;
    std::string mImage;
    bool operator==(const Item&) const = default;
  };

  // --- State ---
  std::map<long long, Item> mItems;
  std::map<std::string, std::string> mObjects = {{"|System Preferences", "prefs-A"}, {"|lumenfold", "product-A"}};
  std::string mCalibration = std::string("cal\0A", 5);
  std::string mVersion = "1.0.3";
  long long mNextRowId = 1;

  // --- Log ---
  struct Call {
    std::string mName;
    std::size_t mSize = 0; // batch size, or the number of types
  };
  std::vector<Call> mCalls;
  std::vector<std::string> mPopups;
  std::vector<bool> mActivity;

  // --- Switches ---
  std::set<int> mFailQueryForType;               // GetRowIds fails when asked for this type
  int mFailExportCall = 0;                        // the nth export call fails (1 = first)
  int mFailImportCall = 0;                        // the nth import call fails
  int mImportShortBy = 0;                         // imports claim this many records fewer
  bool mFailDelete = false;
  std::set<std::string> mMissingObjects;
  std::set<std::string> mUndeliveredObjects;      // WriteToBuffer fails
  std::set<std::string> mEmptyObjects;            // WriteToBuffer answers OK with nothing
  std::set<std::string> mRefusedObjects;          // ReadFromBuffer refused
  bool mFailGetCalibration = false;
  bool mEmptyCalibration = false;
  bool mFailSetCalibration = false;
  bool mThrowOnExport = false;
  bool mClosed = false;
  // Runs before each call (after it is logged): a test cancels or
  // disconnects at a chosen moment.
  std::function<void(const std::string& call)> mBeforeCall;

  long long Add(int type, const std::string& image) {
    const long long id = mNextRowId++;
    mItems[id] = {type, image};
    return id;
  }
  std::multiset<std::string> ImagesOfType(int type) const {
    std::multiset<std::string> images;
    for (const auto& [id, item] : mItems)
      if (item.mType == type)
        images.insert(item.mImage);
    return images;
  }
  std::vector<std::size_t> Sizes(const std::string& name) const {
    std::vector<std::size_t> sizes;
    for (const Call& call : mCalls)
      if (call.mName == name)
        sizes.push_back(call.mSize);
    return sizes;
  }
  int Count(const std::string& name) const { return static_cast<int>(Sizes(name).size()); }

  bool IsConnectionClosed() override { return mClosed; }
  void ShowPopupMessage(const std::string& text, int timeMs) override {
    if (timeMs == -1)
      mPopups.push_back(text);
  }
  void PreventActivity(bool prevent) override { mActivity.push_back(prevent); }
  std::string ReadProductVersion() override { return mClosed ? std::string() : mVersion; }

  bool GetRowIds(const std::vector<BackupDataType>& types, std::vector<long long>& rowIds) override {
    if (!Enter("GetRowIds", types.size()))
      return false;
    for (const BackupDataType type : types)
      if (mFailQueryForType.count(type) > 0)
        return false;
    rowIds.clear();
    for (const auto& [id, item] : mItems)
      for (const BackupDataType type : types)
        if (item.mType == type)
          rowIds.push_back(id);
    return true;
  }
  bool ExportToBuffers(const std::vector<long long>& rowIds, std::vector<std::string>& images) override {
    if (!Enter("Export", rowIds.size()))
      return false;
    if (mThrowOnExport)
      throw std::runtime_error("out of memory");
    if (Count("Export") == mFailExportCall)
      return false;
    images.clear();
    for (const long long id : rowIds) {
      const auto it = mItems.find(id);
      if (it == mItems.end())
        return false;
      images.push_back(it->second.mImage);
    }
    return true;
  }
  bool DeleteAllSoundsForType(const std::vector<BackupDataType>& types) override {
    if (!Enter("Delete", types.size()) || mFailDelete)
      return false;
    for (auto it = mItems.begin(); it != mItems.end();) {
      bool match = false;
      for (const BackupDataType type : types)
        match = match || it->second.mType == type;
      it = match ? mItems.erase(it) : std::next(it);
    }
    return true;
  }
  // The type of an imported image is told by the test's image maker: the
  // first byte after "img" is the type.
  bool ImportFromBuffers(const std::vector<std::string>& images, int64_t& numImported) override {
    if (!Enter("Import", images.size()) || Count("Import") == mFailImportCall)
      return false;
    for (const std::string& image : images)
      Add(TypeOfImage(image), image);
    numImported = static_cast<int64_t>(images.size()) - mImportShortBy;
    return true;
  }
  bool HasObject(const std::string& path) override { return Enter("HasObject", 0) && Exists(path); }
  bool WriteObjectToBuffer(const std::string& path, std::string& buffer) override {
    if (!Enter("WriteToBuffer " + path, 0) || !Exists(path) || mUndeliveredObjects.count(path) > 0)
      return false;
    buffer = mEmptyObjects.count(path) > 0 ? std::string() : mObjects[path];
    return true;
  }
  bool ReadObjectFromBuffer(const std::string& path, const std::string& buffer) override {
    if (!Enter("ReadFromBuffer " + path, 0) || !Exists(path) || mRefusedObjects.count(path) > 0)
      return false;
    mObjects[path] = buffer;
    return true;
  }
  bool GetCalibrationData(std::string& data) override {
    if (!Enter("GetCalibrationData", 0) || mFailGetCalibration)
      return false;
    data = mEmptyCalibration ? std::string() : mCalibration;
    return true;
  }
  bool SetCalibrationData(const std::string& data) override {
    if (!Enter("SetCalibrationData", 0) || mFailSetCalibration)
      return false;
    mCalibration = data;
    return true;
  }

  // An image that names its type.
  static std::string Image(int type, int n) {
    return "img" + std::string(1, static_cast<char>(type)) + std::to_string(n) + std::string(1, '\0') + "tail";
  }
  static int TypeOfImage(const std::string& image) {
    return image.size() > 3 ? static_cast<unsigned char>(image[3]) : 0;
  }

private:
  bool Exists(const std::string& path) const { return mObjects.count(path) > 0 && mMissingObjects.count(path) == 0; }
  // Logs the call; false when the connection is closed.
  bool Enter(const std::string& name, std::size_t size) {
    if (mClosed)
      return false;
    mCalls.push_back({name, size});
    if (mBeforeCall)
      mBeforeCall(name);
    return !mClosed;
  }
};

// What a job reported.
class RecordingReport : public Aldervine::Lumenfold::BackupRestoreReport {
public:
  std::vector<std::string> mMessages;
  std::vector<double> mProgress;
  std::vector<std::string> mFailures;
  int mPauses = 0;
  std::function<void()> mOnPause;

  void SetMessage(const std::string& text) override { mMessages.push_back(text); }
  void SetProgress(double progress) override { mProgress.push_back(progress); }
  void NotifyFailure(const std::string& message) override { mFailures.push_back(message); }
  void Pause(int milliseconds) override {
    if (milliseconds == Aldervine::Lumenfold::kBackupRestorePauseMs)
      ++mPauses;
    if (mOnPause)
      mOnPause();
  }
};

} // namespace lftest
