#pragma once

#include <map>
#include <string>
#include <vector>

namespace Aldervine::StubGen {

// Which stub methods a service gets is part of the wire contract, so it is
// stated explicitly in a table file rather than derived from the schema:
//
//   # service            index  method                      form
//   ClientService        0      IdentifyServer              blocking
//   ClientService        4      Quit                        none
//   SoundLibraryService  13     RemapMultiSampleReferences  blocking+callback
//
// Every method of a stubbed service has one row, so that the table also pins
// the declaration order (index = the method name that goes on the wire).
enum class StubForm { kNone, kBlocking, kCallback, kBlockingAndCallback };

struct MethodRow {
  int mIndex = 0;
  std::string mMethod;
  StubForm mForm = StubForm::kNone;
  int mLine = 0;
};

class MethodTable {
public:
  // Parses the table text; on failure returns false and sets error.
  bool Parse(const std::string& text, const std::string& fileName, std::string* error);
  bool Load(const std::string& path, std::string* error);

  // Rows of a service in table order, or null when the table does not name it.
  const std::vector<MethodRow>* FindService(const std::string& service) const;

  const std::string& GetFileName() const { return mFileName; }

  static bool HasBlocking(StubForm form) { return form == StubForm::kBlocking || form == StubForm::kBlockingAndCallback; }
  static bool HasCallback(StubForm form) { return form == StubForm::kCallback || form == StubForm::kBlockingAndCallback; }

private:
  std::string mFileName;
  std::map<std::string, std::vector<MethodRow>> mServices;
};

} // namespace Aldervine::StubGen
