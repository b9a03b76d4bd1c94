#include "simulator/services/FaultPlan.h"

#include <algorithm>

namespace Aldervine::Simulator {

// Keeps per-method fault settings and call counters behind one mutex and turns them into a
// Decision per call. OnCall counts the call and combines the every-call result, a one-shot result
// scheduled for that exact call number, and the count skew. Clear drops the settings but keeps the
// counters. SkewCounts edits a response through protobuf reflection and takes no lock.
FaultPlan::Decision FaultPlan::OnCall(const std::string& method) {
  std::lock_guard<std::mutex> guard(mLock);
  MethodFaults& f = mMethods[method];
  // The count rises before the lookup, so the first call is 1; an unseen method gets an empty
  // entry here.
  const int n = ++f.calls;
  Decision d;
  d.failResult = f.failAlways;
  // A scheduled result overrides the every-call one and is erased, so it fires once.
  if (const auto it = f.failResultAt.find(n); it != f.failResultAt.end()) {
    d.failResult = it->second;
    f.failResultAt.erase(it);
  }
  d.countSkew = f.countSkew;
  return d;
}

void FaultPlan::FailNthCall(const std::string& method, int nth, int32_t result) {
  std::lock_guard<std::mutex> guard(mLock);
  MethodFaults& f = mMethods[method];
  // Scheduled from the calls counted so far: with 3 counted, nth 2 fails call 5; an nth below 1
  // means the next call.
  f.failResultAt[f.calls + std::max(nth, 1)] = result;
}

void FaultPlan::FailEveryCall(const std::string& method, int32_t result) {
  std::lock_guard<std::mutex> guard(mLock);
  mMethods[method].failAlways = result;
}

void FaultPlan::SetCountSkew(const std::string& method, int delta) {
  std::lock_guard<std::mutex> guard(mLock);
  mMethods[method].countSkew = delta;
}

void FaultPlan::FailKindQuery(int32_t dataType, KindQuery query, int32_t result) {
  std::lock_guard<std::mutex> guard(mLock);
  mKindQueries[{dataType, query}] = result;
}

int32_t FaultPlan::KindQueryResult(KindQuery query, const std::vector<int32_t>& dataTypes) const {
  std::lock_guard<std::mutex> guard(mLock);
  // The first listed type that has a fault decides.
  for (int32_t type : dataTypes)
    if (const auto it = mKindQueries.find({type, query}); it != mKindQueries.end())
      return it->second;
  return -1;
}

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> guard(mLock);
  for (auto& [name, f] : mMethods) {
    const int calls = f.calls;
    f = MethodFaults();
    f.calls = calls;
  }
  mKindQueries.clear();
}

void FaultPlan::SkewCounts(google::protobuf::Message& response, int delta) {
  using FD = google::protobuf::FieldDescriptor;
  const auto* descriptor = response.GetDescriptor();
  const auto* reflection = response.GetReflection();
  // Only the first repeated field in descriptor order is touched: the break at the end stops after
  // it, whatever delta is.
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    if (!field->is_repeated())
      continue;
    for (int k = 0; k < delta; ++k) {
      const int size = reflection->FieldSize(response, field);
      switch (field->cpp_type()) {
      case FD::CPPTYPE_MESSAGE: {
        auto* added = reflection->AddMessage(&response, field);
        if (size > 0)
          added->CopyFrom(reflection->GetRepeatedMessage(response, field, size - 1));
        break;
      }
      case FD::CPPTYPE_INT64:
        // Numbers continue from the last entry: [4, 9] with delta 2 becomes [4, 9, 10, 11], and an
        // empty field starts at 1. Types not listed here gain nothing.
        reflection->AddInt64(&response, field, size > 0 ? 1 + reflection->GetRepeatedInt64(response, field, size - 1) : 1);
        break;
      case FD::CPPTYPE_INT32:
        reflection->AddInt32(&response, field, size > 0 ? 1 + reflection->GetRepeatedInt32(response, field, size - 1) : 1);
        break;
      case FD::CPPTYPE_STRING:
        reflection->AddString(&response, field,
                              size > 0 ? reflection->GetRepeatedString(response, field, size - 1) : std::string());
        break;
      default: break;
      }
    }
    // Removal stops once the field is empty.
    for (int k = 0; k < -delta && reflection->FieldSize(response, field) > 0; ++k)
      reflection->RemoveLast(&response, field);
    break;
  }
}

} // namespace Aldervine::Simulator
