#pragma once

// The content faults the instrument answers with, by "Service.Method": fail
// the Nth call (or every call) with a chosen QueryResult, skew the counts of
// a reply, and fail the queries of one item kind. Faults of the transport
// (delays, held, lost or malformed replies) belong to the endpoint.

#include <google/protobuf/message.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Aldervine::Simulator {

// The per-kind queries of a backup: the view over one kind, and its count.
enum class KindQuery { CreateView, CountResults };

// Thread-safe. Its lock is a leaf: nothing else is taken while it is held.
class FaultPlan {
public:
  // What to do with one call: answer `failResult` (a QueryResult, RESULT_OK
  // included: an empty response that claims success) without serving it when
  // it is not negative, and skew the counts of the reply by `countSkew`.
  struct Decision {
    int32_t failResult = -1;
    int countSkew = 0;
  };

  // Counts the call and decides; called once per call, before it is served.
  Decision OnCall(const std::string& method);

  // The nth call of the method from now on (1 = the next) answers `result`.
  void FailNthCall(const std::string& method, int nth, int32_t result);
  // Every call of the method answers `result` until the faults are cleared.
  void FailEveryCall(const std::string& method, int32_t result);
  // Replies of the method carry `delta` entries more (or fewer) in their
  // first repeated field: records, buffers, row ids, digests.
  void SetCountSkew(const std::string& method, int delta);
  // The query over a kind (a view whose search names the data type, or the
  // count of such a view) answers `result`: a failing query, unlike an empty kind.
  void FailKindQuery(int32_t dataType, KindQuery query, int32_t result);
  // The result a query over these data types answers, or -1 when it is served.
  int32_t KindQueryResult(KindQuery query, const std::vector<int32_t>& dataTypes) const;

  // Forgets every fault; the call counts that FailNthCall counts from stay.
  void Clear();

  // Adds `delta` entries to the first repeated field of a response (copies of
  // its last entry, or the next number), or removes -delta of them.
  static void SkewCounts(google::protobuf::Message& response, int delta);

private:
  struct MethodFaults {
    std::map<int, int32_t> failResultAt; // call number -> result
    int32_t failAlways = -1;
    int countSkew = 0;
    int calls = 0;
  };

  mutable std::mutex mLock;
  std::map<std::string, MethodFaults, std::less<>> mMethods;
  std::map<std::pair<int32_t, KindQuery>, int32_t> mKindQueries;
};

} // namespace Aldervine::Simulator
