#pragma once

// The contract of the data-model schemas, kept as a plain text table
// (schemas.txt) written from the schema definitions once and compared against
// the registered descriptors, so that a wrong number, type, label, order or
// import in a .proto file fails a test.
//
// Line forms (blank lines and lines starting with '#' are ignored):
//   file <path>                       starts a schema file
//   import <path>                     its imports, in order
//   message <Name>[.<Nested>...]      a message, relative to the package
//   field <name> <number> <label> <type> [deprecated]
//                                     label: singular | repeated | oneof:<name>
//                                     type: a scalar type, msg:<Name> or enum:<Name>
//   enum <Name>[.<Nested>...]         an enumeration
//   value <NAME> <number>             its values, in order
// Messages and enumerations of one file are listed parents first; siblings
// keep their declaration order.

#include <ostream>
#include <string>
#include <vector>

namespace lftest {

struct SchemaField {
  std::string name;
  int number = 0;
  std::string label;
  std::string type;
  bool deprecated = false;
};

struct SchemaMessage {
  std::string name; // relative to the package, nested names joined by '.'
  std::vector<SchemaField> fields;
};

struct SchemaEnum {
  std::string name;
  std::vector<std::pair<std::string, int>> values;
};

struct SchemaFile {
  std::string path;
  std::vector<std::string> imports;
  std::vector<SchemaMessage> messages;
  std::vector<SchemaEnum> enums;
};

inline void PrintTo(const SchemaFile& file, std::ostream* os) { *os << file.path; }

// Loads the table once; a malformed line fails loudly (empty result plus the
// reason in *error).
const std::vector<SchemaFile>& SchemaTable(std::string* error = nullptr);

} // namespace lftest
