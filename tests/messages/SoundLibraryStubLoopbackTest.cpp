// The sound-library and product stubs over the real RPC runtime against the
// simulator's RPC endpoint: every stub method reaches the wire under its
// declared names with its request intact, and the asynchronous remap call
// completes through its closure exactly once.

#include "API/Message/SoundLibraryMessages.mrpc.h"
#include "ProductMessages.mrpc.h"
#include "library/mrpc/mrpc.h"
#include "simulator/RpcEndpoint.h"
#include "support/StubLoopback.h"
#include "support/TestEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace MirxProtocolMessage;
using Aldervine::Simulator::RecordedRequest;
using Aldervine::Simulator::RpcReply;

// X(method, request, response) for every method with a blocking stub method,
// in declaration order.
#define LF_SOUND_LIBRARY_BLOCKING(X)                                                                  \
  X(CreateView) X(DeleteView) X(SetReadColumns) X(SetSortCondition) X(SetSearchCondition)             \
  X(CountResults) X(ReadRecords) X(GetIndexOfRowID) X(GetRowIDOfIndex) X(GetRowIDVectorOfIndex)       \
  X(GetCollectionMultiSampleList) X(GetRowIdsForUuids) X(GetMultiSampleRemapTable)                    \
  X(RemapMultiSampleReferences) X(ImportFile) X(ImportFolder) X(ImportFromBuffer) X(UpdateObjectInfo) \
  X(ExportToBuffer) X(RebuildDatabase) X(ReadRecord) X(ReadMultipleRecords) X(GetExampleRecord)       \
  X(UpdateMetadata) X(AddTag) X(RemoveTag) X(DeleteSound) X(DeleteAllSoundsForType) X(DuplicateSound) \
  X(GetUniqueStringValues) X(GetIdsMatchingDataTypes) X(GetCollectionNames) X(GetAllCollectionInfo)   \
  X(GetTotalWaveMotionDataSize) X(SetCollectionPreload) X(UpdateProgramInPerformance)                 \
  X(PerformSoundConversionTasks)

// The closure of an asynchronous call: counts its runs.
class Completion : public mrpc::closure {
public:
  // The count is raised before the event is set, so a waiter woken by mRan already sees this run
  // in Runs().
  void run() override {
    ++mRuns;
    mRan.Set();
  }
  // Returns true if the closure ran within the bound and false on timeout, which the remap test
  // turns into a fatal assertion.
  bool WaitForRun(std::chrono::milliseconds bound) { return mRan.Wait(bound); }
  int Runs() const { return mRuns.load(); }

private:
  lftest::Event mRan;
  // It is atomic so that Runs() on the test thread can read a count written from wherever run() is
  // called.
  std::atomic<int> mRuns{0};
};

// Adds nothing to lftest::StubLoopback; the tests use its MakeStub, Answer and mServer.
class SoundLibraryStubLoopback : public lftest::StubLoopback {};

} // namespace

TEST_F(SoundLibraryStubLoopback, EveryStubMethodArrivesUnderItsNames) {
  auto library = MakeStub<SoundLibraryService_Stub>();
  auto product = MakeStub<Orlune::ProductService_Stub>();
  std::vector<std::pair<std::string, std::string>> expected;

// Registers one answer per listed method before any call is made, in the same order as the calls
// below.
#define LF_ANSWER(method) Answer("SoundLibraryService", #method);
  LF_SOUND_LIBRARY_BLOCKING(LF_ANSWER)
#undef LF_ANSWER
  Answer("ProductService", "ShowPopupMessage");
  Answer("ProductService", "PreventActivity");

// A thrown call becomes a non-fatal failure that names the method. Its expected entry is still
// added, so the remaining methods are still sent and compared.
#define LF_SEND(method)                                                    \
  {                                                                        \
    method##Request request;                                               \
    method##Response response;                                             \
    try {                                                                  \
      library->method(request, &response, 5000);                           \
    } catch (const std::exception& error) {                                \
      ADD_FAILURE() << #method ": " << error.what();                       \
    }                                                                      \
    expected.emplace_back("SoundLibraryService", #method);                 \
  }
  LF_SOUND_LIBRARY_BLOCKING(LF_SEND)
#undef LF_SEND

  Orlune::ShowPopupMessageRequest popup;
  Orlune::ShowPopupMessageResponse popupResponse;
  // The two product calls are not wrapped, so an exception here ends the test.
  product->ShowPopupMessage(popup, &popupResponse, 5000);
  expected.emplace_back("ProductService", "ShowPopupMessage");
  Orlune::PreventActivityRequest prevent;
  Orlune::PreventActivityResponse preventResponse;
  product->PreventActivity(prevent, &preventResponse, 5000);
  expected.emplace_back("ProductService", "PreventActivity");

  // The recorded requests are compared index by index with expected, so the arrival order must
  // match the call order.
  const std::vector<RecordedRequest> requests = mServer.Requests();
  // This is asserted first so the loop never indexes past the end of either vector.
  ASSERT_EQ(requests.size(), expected.size());
  // Pins the total at the 37 methods in the macro list plus the two product methods. Dropping a
  // row from the list fails here, even though expected shrinks with it.
  EXPECT_EQ(requests.size(), 37u + 2u);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].service, expected[i].first) << i;
    EXPECT_EQ(requests[i].method, expected[i].second) << i;
  }
}

TEST_F(SoundLibraryStubLoopback, RequestsAndResponsesTravelByteForByte) {
  auto library = MakeStub<SoundLibraryService_Stub>();
  auto product = MakeStub<Orlune::ProductService_Stub>();
  std::vector<std::string> sent;

  // Stored-file images go out untouched, an empty one included.
  ImportFromBufferRequest import;
  // 64 KiB of i*13 truncated to char. Because 13 is odd, every 256 bytes run through all 256
  // values, so zero bytes appear inside the string.
  std::string image(64 * 1024, '\0');
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>(i * 13);
  import.add_buffer(image);
  import.add_buffer("");
  import.set_dry_run(true);
  // The answer holds two identical records, which checks that repeated submessages arrive as two
  // entries.
  ImportedRecord record;
  record.set_uuid(std::string(16, '\x5A'));
  record.set_row_id(77);
  record.set_name("Init Performance");
  ImportFromBufferResponse importAnswer;
  importAnswer.set_num_records_updated(1);
  *importAnswer.add_imported_record() = record;
  *importAnswer.add_imported_record() = record;
  // After the call, the response is compared byte for byte with these serialized bytes.
  Answer("SoundLibraryService", "ImportFromBuffer", importAnswer.SerializeAsString());
  ImportFromBufferResponse importResponse;
  library->ImportFromBuffer(import, &importResponse, 5000);
  // Expected payloads are pushed in call order, which matches the recorded request order checked
  // at the end.
  sent.push_back(import.SerializeAsString());
  EXPECT_EQ(importResponse.SerializeAsString(), importAnswer.SerializeAsString());

  UpdateProgramInPerformanceRequest update;
  for (int64_t v : {10, 20, 30, 31})
    update.add_id_range(v);
  update.set_make_backup(true);
  Answer("SoundLibraryService", "UpdateProgramInPerformance");
  UpdateProgramInPerformanceResponse updateResponse;
  library->UpdateProgramInPerformance(update, &updateResponse, 5000);
  // These are fixed bytes rather than update.SerializeAsString(), so the check does not depend on
  // the same process's serializer. They equal the program-update golden case of the wire-format
  // test.
  sent.push_back(std::string("\x0A\x04\x0A\x14\x1E\x1F\x10\x01", 8));

  // The empty conditions of a new view are present on the wire.
  CreateViewRequest create;
  // The two mutable_ calls mark both conditions present even though they are empty.
  create.mutable_sort_condition();
  create.mutable_search_condition();
  CreateViewResponse createAnswer;
  createAnswer.set_view_id(4242);
  Answer("SoundLibraryService", "CreateView", createAnswer.SerializeAsString());
  CreateViewResponse createResponse;
  library->CreateView(create, &createResponse, 5000);
  // Each present empty condition is written as its tag and a zero length, and the view id adds
  // nothing.
  sent.push_back(std::string("\x12\x00\x1A\x00", 4));
  EXPECT_EQ(createResponse.view_id(), 4242);

  Orlune::ShowPopupMessageRequest popup;
  // Empty text and a negative time are sent; the expectation is this request's own serialization.
  popup.set_text("");
  popup.set_time_ms(-1);
  Answer("ProductService", "ShowPopupMessage");
  Orlune::ShowPopupMessageResponse popupResponse;
  product->ShowPopupMessage(popup, &popupResponse, 5000);
  sent.push_back(popup.SerializeAsString());

  const std::vector<RecordedRequest> requests = mServer.Requests();
  ASSERT_EQ(requests.size(), sent.size());
  // On failure the method name is printed, because payloads alone are hard to tell apart.
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(requests[i].payload, sent[i]) << requests[i].method;
}

TEST_F(SoundLibraryStubLoopback, RemapCallbackFormCompletesOnce) {
  auto library = MakeStub<SoundLibraryService_Stub>();
  RemapMultiSampleReferencesResponse answer;
  // The answer is a failure result with a log, so the checks below can tell the transport status
  // apart from the payload's result.
  answer.set_result(RESULT_GENERIC_FAILURE);
  answer.set_result_log("nothing to remap");
  Answer("SoundLibraryService", "RemapMultiSampleReferences", answer.SerializeAsString());

  RemapMultiSampleReferencesRequest request;
  auto* source = request.add_source_uuid_name();
  source->set_uuid(std::string(16, '\x01'));
  source->set_name("Grand L");
  request.add_target_bank_name("Zub Pianos");
  RemapMultiSampleReferencesResponse response;
  // The asynchronous form takes its deadline from this call record rather than from an argument.
  mrpc::rpc call;
  call.set_deadline(5000);
  Completion done;
  // Returns without waiting for the reply; completion is signalled through done.
  library->RemapMultiSampleReferences(request, &response, &call, &done);

  // The wait is bounded at 10 s, twice the call's deadline, so a lost completion fails instead of
  // hanging.
  ASSERT_TRUE(done.WaitForRun(std::chrono::seconds(10)));
  EXPECT_EQ(call.get_status(), mrpc::status::OK);
  // A failed remap is the instrument's answer, not a transport failure.
  EXPECT_EQ(response.result(), RESULT_GENERIC_FAILURE);
  EXPECT_EQ(response.result_log(), "nothing to remap");
  // Waits for the server's record rather than assuming it exists once the closure has run.
  ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(10)));
  const auto requests = mServer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].service, "SoundLibraryService");
  EXPECT_EQ(requests[0].method, "RemapMultiSampleReferences");
  EXPECT_EQ(requests[0].payload, request.SerializeAsString());
  // Checked last, after the other waits, so a second run of the closure has had time to show.
  EXPECT_EQ(done.Runs(), 1);
}
