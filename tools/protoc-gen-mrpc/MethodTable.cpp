/*
 * Turns the text of a method table into rows per service, keyed by service name. Parse reads line
 * by line: it drops # comments and blank lines, then checks each row's field count, index and
 * form, and stops at the first bad row. The error is prefixed with file:line. Load reads a file
 * and hands its text to Parse, and FindService later returns a service's rows.
 */
#include "MethodTable.h"

#include <fstream>
#include <sstream>

namespace Aldervine::StubGen {

namespace {

// Forms must match one of these four words exactly, with no spaces around the plus sign.
bool ParseForm(const std::string& word, StubForm* form) {
  static const std::map<std::string, StubForm> kForms = {
      {"none", StubForm::kNone},
      {"blocking", StubForm::kBlocking},
      {"callback", StubForm::kCallback},
      {"blocking+callback", StubForm::kBlockingAndCallback},
  };
  auto it = kForms.find(word);
  if (it == kForms.end())
    return false;
  *form = it->second;
  return true;
}

// At most six digits, so the value never exceeds 999999 and cannot overflow an int. "13" goes 1,
// then 13; signs and blanks are rejected.
bool ParseIndex(const std::string& word, int* index) {
  if (word.empty() || word.size() > 6)
    return false;
  int value = 0;
  for (char c : word) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  *index = value;
  return true;
}

} // namespace

bool MethodTable::Parse(const std::string& text, const std::string& fileName, std::string* error) {
  // Earlier rows are cleared, but on failure the rows already parsed stay in the table.
  mFileName = fileName;
  mServices.clear();
  std::istringstream lines(text);
  std::string line;
  // Every physical line is counted, comments and blank lines included, so error positions match
  // the file.
  int lineNumber = 0;
  auto fail = [&](const std::string& what) {
    *error = fileName + ":" + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (auto hash = line.find('#'); hash != std::string::npos)
      line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;)
      fields.push_back(word);
    if (fields.empty())
      continue;
    if (fields.size() != 4)
      return fail("expected \"<service> <index> <method> <form>\"");
    MethodRow row;
    row.mLine = lineNumber;
    row.mMethod = fields[2];
    if (!ParseIndex(fields[1], &row.mIndex))
      return fail("bad method index '" + fields[1] + "'");
    if (!ParseForm(fields[3], &row.mForm))
      return fail("unknown stub form '" + fields[3] + "' (none, blocking, callback, blocking+callback)");
    // A service's rows need not be next to each other; only their indices, counted per service,
    // must run 0, 1, 2. A first row with index 1 fails with "expected 0, got 1".
    auto& rows = mServices[fields[0]];
    if (row.mIndex != static_cast<int>(rows.size()))
      return fail("rows of " + fields[0] + " must list indices 0, 1, 2 ... in order; expected " +
                  std::to_string(rows.size()) + ", got " + fields[1]);
    rows.push_back(row);
  }
  return true;
}

bool MethodTable::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read method table '" + path + "'";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // The path doubles as the file name in errors, so messages read as <path>:<line>: ....
  return Parse(text.str(), path, error);
}

const std::vector<MethodRow>* MethodTable::FindService(const std::string& service) const {
  auto it = mServices.find(service);
  // The pointer is valid only until the next Parse or Load clears the map.
  return it == mServices.end() ? nullptr : &it->second;
}

} // namespace Aldervine::StubGen
