/*
 * Parses the contract text table line by line into SchemaFile records, attaching each entry to the
 * latest file, message or enum it follows. Load runs once through a function-local static. Any
 * malformed line clears everything collected so far and records the line number, the reason and
 * the line's text. SchemaTable hands out that cached result and copies the error out when asked.
 */
#include "SchemaTable.h"

#include <fstream>
#include <sstream>

namespace lftest {
namespace {

struct Loaded {
  std::vector<SchemaFile> files;
  std::string error;
};

// LF_DATAMODEL_TABLE must be a string literal, because it is joined to another literal when the
// error message is built.
Loaded Load() {
  Loaded out;
  std::ifstream in(LF_DATAMODEL_TABLE);
  if (!in) {
    out.error = "cannot open " LF_DATAMODEL_TABLE;
    return out;
  }
  std::string line;
  int lineNumber = 0;
  // Clearing the files means callers get either a complete table or an empty one, never a partial
  // one.
  auto fail = [&](const std::string& why) {
    out.error = "schemas.txt:" + std::to_string(lineNumber) + ": " + why + ": " + line;
    out.files.clear();
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "file") {
      SchemaFile f;
      words >> f.path;
      out.files.push_back(f);
      continue;
    }
    // Every entry other than file attaches to the most recent file, so an entry with no file
    // before it is rejected.
    if (out.files.empty()) {
      fail("entry before any file");
      return out;
    }
    SchemaFile& file = out.files.back();
    if (kind == "import") {
      std::string path;
      words >> path;
      file.imports.push_back(path);
    } else if (kind == "message") {
      SchemaMessage m;
      words >> m.name;
      file.messages.push_back(m);
    } else if (kind == "field") {
      if (file.messages.empty()) {
        fail("field outside a message");
        return out;
      }
      SchemaField f;
      std::string flag;
      // A non-numeric number stores 0 and puts the stream in a failed state, so label and type
      // stay empty; the check below then reports it.
      words >> f.name >> f.number >> f.label >> f.type;
      // The only extra word allowed is "deprecated", and any words after it are ignored.
      if (words >> flag) {
        if (flag != "deprecated") {
          fail("unknown flag");
          return out;
        }
        f.deprecated = true;
      }
      // The label is not checked here. A bad label only fails later, when compared with LabelOf.
      if (f.name.empty() || f.number <= 0 || f.type.empty()) {
        fail("incomplete field");
        return out;
      }
      file.messages.back().fields.push_back(f);
    } else if (kind == "enum") {
      SchemaEnum e;
      words >> e.name;
      file.enums.push_back(e);
    } else if (kind == "value") {
      if (file.enums.empty()) {
        fail("value outside an enum");
        return out;
      }
      std::string name;
      int number = 0;
      // Value numbers may be zero or negative, unlike field numbers, which must be positive.
      if (!(words >> name >> number)) {
        fail("incomplete value");
        return out;
      }
      file.enums.back().values.emplace_back(name, number);
    } else {
      fail("unknown entry");
      return out;
    }
  }
  return out;
}

} // namespace

const std::vector<SchemaFile>& SchemaTable(std::string* error) {
  // The static is initialized on the first call, and since C++11 that initialization is
  // thread-safe, so the file is read once.
  static const Loaded loaded = Load();
  if (error)
    *error = loaded.error;
  return loaded.files;
}

} // namespace lftest
