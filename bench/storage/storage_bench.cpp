// Coded streams over 100 MB (memory and file, written and read back) and
// sparse sets with many fragmented ranges.
#include "core/Storage/CodedStream.h"
#include "core/Util/ProtobufUtil.h"
#include "core/Util/SparseSet.h"

#include "Storage/ObjectInfo.pb.h"
#include "support/BenchMain.h"
#include "tests/support/PrivateFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

using Aldervine::CodedStreamInput;
using Aldervine::CodedStreamOutput;

// Decimal: 100,000,000 bytes.
constexpr long long kTotalBytes = 100LL * 1000 * 1000;

// Payloads as the backup writes them: opaque buffers of 64 KiB (state 0), or
// small metadata records (state 1) where per-message cost dominates.
struct Payload {
  std::string buffer;
  MirxProtocolMessage::ObjectInfo info;
  long long count = 0;
  bool small = false;
  // Each message's size plus 4 bytes per message; the size checks below hold only if
  // WriteSizedMessage adds exactly those 4 bytes. For a buffer: 65,536 + 4 = 65,540.
  long long Bytes() const { return small ? static_cast<long long>(info.ByteSizeLong()) + 4 : 4 + buffer.size(); }
};

Payload MakePayload(bool small) {
  Payload p;
  p.small = small;
  // The buffer is filled even in small mode, but only info is written there.
  p.buffer.assign(64 * 1024, 'b');
  p.info.set_name("Glass Pad");
  p.info.set_author("someone");
  p.info.add_tag("warm");
  p.info.set_created_unix_time(1700000000);
  p.info.set_uuid(std::string(16, 'u'));
  // Whole messages only, so the total stays just below kTotalBytes: 100,000,000 / 65,540 = 1,525
  // buffers, which is 99,948,500 bytes.
  p.count = kTotalBytes / p.Bytes();
  return p;
}

void Fill(CodedStreamOutput& output, const Payload& p) {
  for (long long i = 0; i < p.count; ++i) {
    if (p.small)
      output.WriteSizedMessage(p.info);
    else
      output.WriteSizedMessage(p.buffer);
  }
}

// One buffer and one message are reused for every read; the first failed read returns false, and
// the contents are not checked.
bool Drain(CodedStreamInput& input, const Payload& p) {
  std::string buffer;
  MirxProtocolMessage::ObjectInfo info;
  for (long long i = 0; i < p.count; ++i) {
    if (!(p.small ? input.ReadSizedMessage(&info) : input.ReadSizedMessage(&buffer)))
      return false;
  }
  return true;
}

void BM_CodedStreamMemoryWrite100MB(benchmark::State& state) {
  // Arg(0) measures 64 KiB buffers; Arg(1) measures small ObjectInfo records.
  const Payload p = MakePayload(state.range(0) == 1);
  for (auto _ : state) {
    // A fresh stream in each iteration means every iteration pays for the stream's growth to full
    // size.
    std::stringstream stream;
    {
      CodedStreamOutput output;
      output.Open(&stream);
      Fill(output, p);
      if (!output.Close()) {
        lfbench::Fail(state, "write failed");
        break;
      }
    }
    benchmark::DoNotOptimize(stream);
    // tellp must equal count times the framed size; for buffers that is 99,948,500.
    if (static_cast<long long>(stream.tellp()) != p.count * p.Bytes()) {
      lfbench::Fail(state, "wrote " + std::to_string(static_cast<long long>(stream.tellp())) + " bytes, not " +
                               std::to_string(p.count * p.Bytes()));
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * p.count * p.Bytes());
}
BENCHMARK(BM_CodedStreamMemoryWrite100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CodedStreamMemoryRead100MB(benchmark::State& state) {
  const Payload p = MakePayload(state.range(0) == 1);
  // The stream is written once, outside the timed loop; Close is not called, so the size check
  // below confirms that everything reached the stream once output has been destroyed.
  std::stringstream stream;
  {
    CodedStreamOutput output;
    output.Open(&stream);
    Fill(output, p);
  }
  const std::string bytes = stream.str();
  if (static_cast<long long>(bytes.size()) != p.count * p.Bytes()) {
    lfbench::Fail(state, "the stream to read is not complete");
    return;
  }
  for (auto _ : state) {
    CodedStreamInput input;
    // About 100,000,000 bytes, which fits in an int.
    input.OpenBuffer(bytes.data(), static_cast<int>(bytes.size()));
    if (!Drain(input, p)) {
      lfbench::Fail(state, "read failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(bytes.size()));
}
BENCHMARK(BM_CodedStreamMemoryRead100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Includes the temporary file, fsync, rename and folder sync of a real save.
void BM_CodedStreamFileWrite100MB(benchmark::State& state) {
  const Payload p = MakePayload(false);
  const lftest::PrivateFolder folder("lf-storage-bench");
  const std::string path = (folder / "stream").string();
  for (auto _ : state) {
    CodedStreamOutput output;
    if (!output.DoOpen(path, 0, true, true)) {
      lfbench::Fail(state, "cannot open " + path);
      break;
    }
    Fill(output, p);
    if (!output.Close()) {
      lfbench::Fail(state, "write failed");
      break;
    }
    std::error_code error;
    // On error, file_size returns the all-ones value, which becomes -1 as long long and never
    // matches, so a missing file fails here.
    if (static_cast<long long>(std::filesystem::file_size(path, error)) != p.count * p.Bytes()) {
      lfbench::Fail(state, "the file has not the bytes written");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * p.count * p.Bytes());
}
BENCHMARK(BM_CodedStreamFileWrite100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CodedStreamFileRead100MB(benchmark::State& state) {
  const Payload p = MakePayload(false);
  const lftest::PrivateFolder folder("lf-storage-bench");
  const std::string path = (folder / "stream").string();
  {
    CodedStreamOutput output;
    // The comma runs Fill and then Close only when DoOpen succeeded; a failed Close fails the
    // setup.
    if (!output.DoOpen(path, 0, true, true) || (Fill(output, p), !output.Close())) {
      lfbench::Fail(state, "the file to read could not be written");
      return;
    }
  }
  for (auto _ : state) {
    CodedStreamInput input;
    if (!input.Open(path, 0) || !Drain(input, p)) {
      lfbench::Fail(state, "read failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * p.count * p.Bytes());
}
BENCHMARK(BM_CodedStreamFileRead100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10^5 ranges with gaps: adding one more range in the middle, then removing it.
void BM_SparseSetEditFragmented(benchmark::State& state) {
  Aldervine::SparseSet<long long> set;
  // Half-open ranges [3i, 3i+2) hold 2 members each, with a one-value gap at every 3i+2: 100,000
  // ranges and 200,000 members.
  for (long long i = 0; i < 100000; ++i)
    set.AddRange({3 * i, 3 * i + 2});
  // Copied so that the equality check after the loop can prove the edits cancel out.
  const Aldervine::SparseSet<long long> before = set;
  for (auto _ : state) {
    set.AddRange({150002, 150003}); // bridges [150000, 150002) and [150003, 150005)
    set.RemoveRange({150002, 150003});
  }
  if (!(set == before))
    lfbench::Fail(state, "adding and removing a range changed the set");
  // Each iteration makes two edits, one add and one remove.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SparseSetEditFragmented);

// Reading 10^5 pairs from a repeated field, as a large row-id reply arrives.
void BM_SparseSetReadPairs(benchmark::State& state) {
  google::protobuf::RepeatedField<int64_t> field;
  // Pairs are added from i = 100,000 down to 1, so the first pair is (300000, 300002) and the
  // ranges arrive in descending order.
  for (int64_t i = 100000; i > 0; --i) {
    field.Add(3 * i);
    field.Add(3 * i + 2);
  }
  for (auto _ : state) {
    Aldervine::SparseSet<long long> set;
    Aldervine::ProtobufUtil::CopySparseSet(field, set);
    benchmark::DoNotOptimize(set);
    // 100,000 pairs of width 2 must give 200,000 members.
    if (set.GetNumMembers() != 200000) {
      lfbench::Fail(state, "the set holds " + std::to_string(set.GetNumMembers()) + " members, not 200000");
      break;
    }
  }
  // One item per pair read.
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SparseSetReadPairs)->Unit(benchmark::kMillisecond);

} // namespace

LF_BENCHMARK_MAIN()
