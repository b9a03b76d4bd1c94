/*
 * Records each call's method name and raw request bytes under a mutex. The answer is filled in
 * later through the handle Record returns. Text finds the request type from "Service.Method",
 * parses the bytes with the generated prototype and prints the fields by reflection: strings
 * quoted with control characters escaped, short bytes in hex, enums by name, nested messages in
 * braces and at most 64 entries per repeated field. Reset bumps a generation so that answers to
 * calls recorded before it are dropped. Trace copies the matching calls under the lock and formats
 * them after releasing it.
 */
#include "simulator/services/CallLog.h"

#include "simulator/services/ServiceNames.h"

#include "API/Message/QueryResult.pb.h"

#include <google/protobuf/message.h>

#include <cstdio>
#include <memory>

namespace Aldervine::Simulator {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

constexpr int kMaxListed = 64;

// Worked case: a"b followed by a newline becomes "a\"b\x0a". Bytes from 0x80 upward pass through
// unchanged.
void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
      out += escaped;
    } else {
      out += c; // UTF-8 stays readable
    }
  }
  out += '"';
}

void AppendBytes(std::string& out, const std::string& bytes) {
  // Worked case: 20 bytes print as <20 bytes>, and the two bytes 00 FF print as x'00ff'.
  if (bytes.size() > 16) {
    out += "<" + std::to_string(bytes.size()) + " bytes>";
    return;
  }
  out += "x'";
  for (const char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    out += hex;
  }
  out += "'";
}

void AppendMessage(std::string& out, const Message& m);

// One value of a field; index < 0 for a singular field.
void AppendValue(std::string& out, const Message& m, const FieldDescriptor* f, int index) {
  const Reflection* r = m.GetReflection();
  const bool rep = index >= 0;
  char number[48];
  switch (f->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32: out += std::to_string(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f)); break;
  case FieldDescriptor::CPPTYPE_INT64: out += std::to_string(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f)); break;
  case FieldDescriptor::CPPTYPE_UINT32: out += std::to_string(rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f)); break;
  case FieldDescriptor::CPPTYPE_UINT64: out += std::to_string(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f)); break;
  case FieldDescriptor::CPPTYPE_DOUBLE:
    // %g keeps six significant digits, so 0.1234567 prints as 0.123457.
    std::snprintf(number, sizeof number, "%g", rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
    out += number;
    break;
  case FieldDescriptor::CPPTYPE_FLOAT:
    std::snprintf(number, sizeof number, "%g", static_cast<double>(rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f)));
    out += number;
    break;
  case FieldDescriptor::CPPTYPE_BOOL: out += (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? "true" : "false"; break;
  case FieldDescriptor::CPPTYPE_ENUM: {
    const int value = rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
    const auto* named = f->enum_type()->FindValueByNumber(value);
    // A number with no name in the enum, as an open enum allows, is printed as the bare number.
    out += named ? named->name() : std::to_string(value);
    break;
  }
  case FieldDescriptor::CPPTYPE_STRING: {
    const std::string s = rep ? r->GetRepeatedString(m, f, index) : r->GetString(m, f);
    if (f->type() == FieldDescriptor::TYPE_BYTES)
      AppendBytes(out, s);
    else
      AppendQuoted(out, s);
    break;
  }
  case FieldDescriptor::CPPTYPE_MESSAGE:
    out += "{";
    AppendMessage(out, rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f));
    out += "}";
    break;
  }
}

void AppendMessage(std::string& out, const Message& m) {
  const auto* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  bool first = true;
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Repeated fields are always listed, even when empty, as name=[].
    if (f->is_repeated()) {
      const int size = r->FieldSize(m, f);
      out += first ? "" : ", ";
      out += f->name() + "=[";
      // Worked case: a field with 70 entries prints the first 64 and then ", ...+6".
      for (int k = 0; k < size && k < kMaxListed; ++k) {
        if (k > 0)
          out += ", ";
        AppendValue(out, m, f, k);
      }
      if (size > kMaxListed)
        out += ", ...+" + std::to_string(size - kMaxListed);
      out += "]";
    } else {
      // Scalars of proto3 are shown even at their default, so "false" is seen.
      if (f->has_presence() && !r->HasField(m, f))
        continue;
      out += first ? "" : ", ";
      out += f->name() + "=";
      AppendValue(out, m, f, -1);
    }
    first = false;
  }
}

// A filter matches the exact method or a prefix that ends at a dot, so "Object" matches
// "Object.GetDigest" but not "ObjectX.Get".
bool Matches(const std::string& method, const std::vector<std::string>& filters) {
  if (filters.empty())
    return true;
  for (const auto& f : filters)
    if (method == f || (method.size() > f.size() && method.compare(0, f.size(), f) == 0 && method[f.size()] == '.'))
      return true;
  return false;
}

} // namespace

std::string RecordedCall::Text() const {
  std::string out = method + "(";
  // With no dot, an unknown method or bytes that fail to parse, the request is shown only by its
  // byte count.
  const size_t dot = method.find('.');
  const auto* schema = dot == std::string::npos
                           ? nullptr
                           : FindInstrumentMethod(std::string_view(method).substr(0, dot),
                                                  std::string_view(method).substr(dot + 1));
  const auto* prototype =
      schema ? google::protobuf::MessageFactory::generated_factory()->GetPrototype(schema->input_type()) : nullptr;
  std::unique_ptr<Message> request(prototype ? prototype->New() : nullptr);
  if (request && request->ParseFromString(this->request))
    AppendMessage(out, *request);
  else
    out += "<" + std::to_string(this->request.size()) + " bytes>";
  out += ")";
  // A positive status is shown alone. At status 0 the QueryResult is shown only when it is nonzero
  // or faulted, and an unnamed result is shown as its number. A negative status adds nothing.
  if (status > 0)
    out += " -> status " + std::to_string(status);
  else if (status == 0 && (result != 0 || faulted))
    out += " -> " + (MirxProtocolMessage::QueryResult_IsValid(result)
                         ? MirxProtocolMessage::QueryResult_Name(static_cast<MirxProtocolMessage::QueryResult>(result))
                         : std::to_string(result)) +
           (faulted ? " (fault)" : "");
  return out;
}

CallLog::Entry CallLog::Record(std::string method, std::string request) {
  std::lock_guard<std::mutex> guard(mLock);
  // Per-method counts are kept beside the list, so Count needs no scan.
  ++mCounts[method];
  RecordedCall call;
  call.method = std::move(method);
  call.request = std::move(request);
  mCalls.push_back(std::move(call));
  // The index stays valid because mCalls only grows until Reset, and Reset changes the generation.
  return {mGeneration, mCalls.size() - 1};
}

void CallLog::Answer(Entry entry, int32_t status, int32_t result, bool faulted) {
  std::lock_guard<std::mutex> guard(mLock);
  // A handle from before a Reset is ignored, so it never writes into a newer call stored at the
  // same index.
  if (entry.generation != mGeneration || entry.index >= mCalls.size())
    return;
  RecordedCall& call = mCalls[entry.index];
  call.status = status;
  call.result = result;
  call.faulted = faulted;
}

std::vector<RecordedCall> CallLog::Calls(const std::string& method) const {
  std::lock_guard<std::mutex> guard(mLock);
  // An empty method returns a copy of every call.
  if (method.empty())
    return mCalls;
  std::vector<RecordedCall> out;
  for (const auto& c : mCalls)
    if (c.method == method)
      out.push_back(c);
  return out;
}

int CallLog::Count(const std::string& method) const {
  std::lock_guard<std::mutex> guard(mLock);
  const auto it = mCounts.find(method);
  // A method never recorded since the last Reset counts as 0.
  return it == mCounts.end() ? 0 : it->second;
}

void CallLog::Reset() {
  std::lock_guard<std::mutex> guard(mLock);
  ++mGeneration;
  mCalls.clear();
  mCounts.clear();
}

std::vector<std::string> CallLog::Trace(const std::vector<std::string>& filters) const {
  std::vector<RecordedCall> calls;
  {
    std::lock_guard<std::mutex> guard(mLock);
    for (const auto& c : mCalls)
      if (Matches(c.method, filters))
        calls.push_back(c);
  }
  std::vector<std::string> out;
  out.reserve(calls.size());
  for (const auto& c : calls)
    out.push_back(c.Text());
  return out;
}

} // namespace Aldervine::Simulator
