#pragma once

// The one record of the calls that reached the instrument, in arrival order,
// each with how it was answered. Popups, activity locks, client removals and
// date-times are read from it, so a test can assert them together with every
// other call, in order.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Aldervine::Simulator {

struct RecordedCall {
  std::string method;  // "Service.Method"
  std::string request; // serialised request
  // How it was answered: the RPC status (0 for a reply with a payload), the
  // QueryResult of the response, and whether the fault plan answered in place
  // of the service. Until the answer is in, status is -1.
  int32_t status = -1;
  int32_t result = 0;
  bool faulted = false;

  // Served by its service and answered RESULT_OK.
  bool Accepted() const { return status == 0 && result == 0 && !faulted; }
  // "Service.Method(field=value, ...)", followed by " -> RESULT_..." (and
  // " (fault)" when the fault plan answered) or " -> status N" when the call
  // was not accepted; see CallLog::Trace.
  std::string Text() const;
};

// Thread-safe. Its lock is a leaf: nothing else is taken while it is held.
class CallLog {
public:
  // A place in the log, for Answer.
  struct Entry {
    uint64_t generation = 0;
    size_t index = 0;
  };

  Entry Record(std::string method, std::string request);
  // Ignored when the log was reset since the call was recorded.
  void Answer(Entry entry, int32_t status, int32_t result, bool faulted);

  // Every call, or those of one "Service.Method".
  std::vector<RecordedCall> Calls(const std::string& method = "") const;
  int Count(const std::string& method) const;
  // Forgets every call (counts start again from zero; the fault plan keeps its own).
  void Reset();

  // The calls as text (RecordedCall::Text), in order. `filters` keeps only
  // calls whose "Service.Method" equals a filter or whose service is one
  // ("ProductService"); empty keeps every call. Strings are quoted, bytes of
  // up to 16 are hex ("x'0a0b'") and longer ones "<N bytes>", enums by name,
  // scalars always shown, messages and oneof members only when set,
  // repeated fields as "[a, b]" (at most 64 entries, then "...+N").
  std::vector<std::string> Trace(const std::vector<std::string>& filters = {}) const;

  // The accepted requests of a method, parsed.
  template <class M> std::vector<M> Accepted(const std::string& method) const {
    std::vector<M> out;
    std::lock_guard<std::mutex> guard(mLock);
    for (const auto& c : mCalls)
      if (c.method == method && c.Accepted()) {
        M m;
        if (m.ParseFromString(c.request))
          out.push_back(std::move(m));
      }
    return out;
  }

private:
  mutable std::mutex mLock;
  uint64_t mGeneration = 0;
  std::vector<RecordedCall> mCalls;
  std::map<std::string, int, std::less<>> mCounts;
};

} // namespace Aldervine::Simulator
