/*
 * Implements the control channel's text commands against a SimulatorServer and its Instrument,
 * together with their help text. RunControlCommand splits off the first word as the command.
 * rename, rows and value take the rest of the line as it stands, so names and paths may contain
 * spaces. The other commands read up to three words, the third only to detect too many arguments.
 * Reads of records run inside Instrument::WithDatabase. Answers are "ok", "ok " followed by data,
 * or "error: " with a reason, and OneField keeps tabs and line ends out of data fields.
 */
#include "simulator/ControlCommands.h"

#include "simulator/SimulatorServer.h"
#include "simulator/db/ItemKinds.h"

#include "API/Message/QueryResult.pb.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace Aldervine::Simulator {

namespace {

// `out` changes only on success, so a caller's default survives a bad number.
bool ToInt64(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi)
    return false;
  out = v;
  return true;
}

std::string Refused(const std::string& why) { return "error: " + why; }

// Two lowercase digits per byte, high nibble first: byte 0x3A becomes "3a", so a 16-byte UUID
// gives 32 characters.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i)
    out += (i == 0 ? "" : separator) + parts[i];
  return out;
}

// Tabs and line ends would split the answer's fields or end it early.
std::string OneField(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r')
      c = ' ';
  return text;
}

// An unset or unlisted value type gives an empty string, so the answer is just "ok ".
std::string ValueText(const MirxProtocolMessage::Value& value) {
  switch (value.value_type_case()) {
  case MirxProtocolMessage::Value::kIntValue: return std::to_string(value.int_value());
  case MirxProtocolMessage::Value::kInt64Value: return std::to_string(value.int_64_value());
  case MirxProtocolMessage::Value::kFloatValue: return std::to_string(value.float_value());
  case MirxProtocolMessage::Value::kStringValue: return OneField(value.string_value());
  case MirxProtocolMessage::Value::kUuidValue: return Hex(value.uuid_value());
  default: return "";
  }
}

} // namespace

// Kept in a static so the returned reference stays valid; the command line's usage text includes
// it.
const std::string& ControlCommandsHelp() {
  static const std::string text =
      "      rename ROW NAME          rename a record (NAME: the rest of the line after one space)\n"
      "      select-performance ROW   set \"|Current Performance|Select\" to a record\n"
      "      select-setlist ROW       set \"|lumenfold|Set List Select\" (loads its name and slots)\n"
      "      set-slot SLOT ROW        set one set-list slot (0..63) to a performance\n"
      "      wipe [KIND]              remove every record, or every record of one kind (answers the count)\n"
      "      pings on|off             send heartbeat pings, or stop them (a silent instrument)\n"
      "    and, to read the instrument and set faults while it runs:\n"
      "      count [KIND]             the number of records (of one kind)\n"
      "      names [KIND]             their names in row-id order, tab-separated\n"
      "      ids [KIND]               their row ids in order, space-separated\n"
      "      rows NAME                the row ids of records named exactly NAME, space-separated\n"
      "      record ROW               KIND, write protection (0/1), name, category, author, UUID (hex), tab-separated\n"
      "      image ROW                the record's stored-file image, byte for byte (hex)\n"
      "      value PATH               an object's value (PATH: the rest of the line)\n"
      "      calls METHOD             how many calls of \"Service.Method\" arrived\n"
      "      trace [FILTER...]        the call log as text (see the call log), tab-separated\n"
      "      reset-calls              forget the call log\n"
      "      fail METHOD N|every      the Nth next call of METHOD (or every one) fails\n"
      "      fail-kind KIND view|count  that kind's view or count query fails\n"
      "      delay METHOD MS          answer METHOD MS later (0: at once)\n"
      "      clear-faults             no more failures, delays or failing kinds\n"
      "      calibration              the calibration data (hex)\n";
  return text;
}

std::string RunControlCommand(SimulatorServer& server, const std::string& line) {
  // Only the first space separates the command from the rest: "rename 12 New Name" gives command
  // "rename" and rest "12 New Name".
  const size_t space = line.find(' ');
  const std::string command = line.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  std::istringstream words(rest);
  std::string a, b, extra;
  Instrument& instrument = server.GetInstrument();
  int64_t row = 0, slot = 0;

  if (command == "rename") {
    // The row is the text up to the next space and the name is everything after it: in the example
    // above, row 12 and name "New Name". The name may contain spaces or be empty.
    const size_t nameStart = rest.find(' ');
    if (nameStart == std::string::npos || !ToInt64(rest.substr(0, nameStart), 1, INT64_MAX, row))
      return Refused("usage: rename ROW NAME");
    return instrument.RenameItem(row, rest.substr(nameStart + 1)) ? "ok" : Refused("no record " + std::to_string(row) + " or a name that is not UTF-8");
  }
  if (command == "rows") {
    if (rest.empty())
      return Refused("usage: rows NAME");
    // Matches the stored name exactly; when nothing matches the answer is "ok " with an empty
    // list.
    return "ok " + instrument.WithDatabase([&](const SoundDatabase& db) {
      std::vector<std::string> rows;
      for (const auto& [id, record] : db.Records())
        if (record->info.name() == rest)
          rows.push_back(std::to_string(id));
      return Join(rows, " ");
    });
  }
  if (command == "value") {
    // An object id of 0 is answered as no object at that path.
    if (instrument.ObjectId(rest) == 0)
      return Refused("no object " + rest);
    return "ok " + ValueText(instrument.ObjectValue(rest));
  }
  // Reads up to three words; a non-empty word past the last expected argument means too many
  // arguments.
  words >> a >> b >> extra;
  if (command == "count" || command == "names" || command == "ids") {
    const ItemKind* kind = a.empty() ? nullptr : FindKindByName(a);
    // A kind that is named but unknown is refused rather than read as all kinds. An empty b
    // implies an empty extra, because extraction stops at the first failure.
    if (!b.empty() || (!a.empty() && !kind))
      return Refused("usage: " + command + " [KIND]");
    return instrument.WithDatabase([&](const SoundDatabase& db) {
      std::vector<std::string> names, ids;
      for (const auto& [id, record] : db.Records())
        if (!kind || record->dataType == kind->dataType) {
          names.push_back(OneField(record->info.name()));
          ids.push_back(std::to_string(id));
        }
      // count uses the same filtered list, so it counts exactly the records that names and ids
      // would list.
      if (command == "count")
        return "ok " + std::to_string(names.size());
      return command == "ids" ? "ok " + Join(ids, " ") : "ok " + Join(names, "\t");
    });
  }
  if (command == "record") {
    if (!ToInt64(a, 1, INT64_MAX, row) || !b.empty())
      return Refused("usage: record ROW");
    return instrument.WithDatabase([&](const SoundDatabase& db) {
      const DbRecord* r = db.Find(row);
      if (!r)
        return Refused("no record " + std::to_string(row));
      // A data type with no known kind is shown as its number.
      const ItemKind* kind = FindKindByDataType(r->dataType);
      // Only the first main category is shown; a record with none gets an empty field.
      const std::string category =
          r->info.instrument_main_category_size() > 0 ? r->info.instrument_main_category(0) : std::string();
      return "ok " + Join({kind ? std::string(kind->name) : std::to_string(r->dataType),
                           r->info.write_protected() ? "1" : "0", OneField(r->info.name()), OneField(category),
                           OneField(r->info.author()), Hex(r->info.uuid())},
                          "\t");
    });
  }
  if (command == "image") {
    if (!ToInt64(a, 1, INT64_MAX, row) || !b.empty())
      return Refused("usage: image ROW");
    return instrument.WithDatabase([&](const SoundDatabase& db) {
      const DbRecord* r = db.Find(row);
      return r ? "ok " + Hex(r->image) : Refused("no record " + std::to_string(row));
    });
  }
  if (command == "calls") {
    if (a.empty() || !b.empty())
      return Refused("usage: calls METHOD");
    return "ok " + std::to_string(instrument.CallCount(a));
  }
  if (command == "trace") {
    std::vector<std::string> filters;
    // Filters come from the whole rest of the line, so any number of words is allowed, unlike the
    // three-word split above.
    for (std::istringstream all(rest); all >> a;)
      filters.push_back(a);
    std::vector<std::string> lines = instrument.CallTrace(filters);
    for (auto& line : lines)
      line = OneField(line);
    return "ok " + Join(lines, "\t");
  }
  if (command == "reset-calls" || command == "clear-faults" || command == "calibration") {
    // These three commands take no argument.
    if (!a.empty())
      return Refused("usage: " + command);
    if (command == "calibration")
      return "ok " + Hex(instrument.CalibrationData());
    if (command == "reset-calls") {
      instrument.ResetCallLog();
    } else {
      // clear-faults clears both the instrument's faults and the server's transport faults.
      instrument.ClearFaults();
      server.ClearTransportFaults();
    }
    return "ok";
  }
  if (command == "fail") {
    int64_t nth = 0;
    const bool every = b == "every";
    // The method must contain a dot, as in Service.Method, and N must be 1..1000000. The result is
    // always the generic failure, unlike --fail on the command line, which takes a result.
    if (a.find('.') == std::string::npos || (!every && !ToInt64(b, 1, 1000000, nth)) || !extra.empty())
      return Refused("usage: fail METHOD N|every");
    if (every)
      instrument.FailEveryCall(a, MirxProtocolMessage::RESULT_GENERIC_FAILURE);
    else
      instrument.FailNthCall(a, static_cast<int>(nth), MirxProtocolMessage::RESULT_GENERIC_FAILURE);
    return "ok";
  }
  if (command == "fail-kind") {
    const ItemKind* kind = FindKindByName(a);
    if (!kind || (b != "view" && b != "count") || !extra.empty())
      return Refused("usage: fail-kind KIND view|count");
    instrument.FailKindQuery(kind->dataType, b == "view" ? KindQuery::CreateView : KindQuery::CountResults,
                             MirxProtocolMessage::RESULT_GENERIC_FAILURE);
    return "ok";
  }
  if (command == "delay") {
    int64_t ms = 0;
    // MS is 0..600000, and 0 answers at once.
    if (a.find('.') == std::string::npos || !ToInt64(b, 0, 600000, ms) || !extra.empty())
      return Refused("usage: delay METHOD MS");
    server.SetDelay(a, static_cast<int>(ms));
    return "ok";
  }
  if (command == "select-performance" || command == "select-setlist") {
    if (!ToInt64(a, 1, INT64_MAX, row) || !b.empty())
      return Refused("usage: " + command + " ROW");
    const bool done = command == "select-performance" ? instrument.SelectPerformance(row) : instrument.SelectSetList(row);
    // A false result from the select call is answered as a refusal.
    return done ? "ok" : Refused("no such record " + std::to_string(row) + " of that kind");
  }
  if (command == "set-slot") {
    // Slots are 0..63 and rows start at 1.
    if (!ToInt64(a, 0, 63, slot) || !ToInt64(b, 1, INT64_MAX, row) || !extra.empty())
      return Refused("usage: set-slot SLOT ROW (SLOT 0..63)");
    return instrument.ChangeSetListSlot(static_cast<int>(slot), row) ? "ok" : Refused("no record " + std::to_string(row));
  }
  if (command == "wipe") {
    if (!b.empty())
      return Refused("usage: wipe [KIND]");
    // Without a kind, every record is removed; the answer carries the count the instrument
    // returns.
    if (a.empty())
      return "ok " + std::to_string(instrument.WipeDatabase());
    const ItemKind* kind = FindKindByName(a);
    if (!kind)
      return Refused("unknown kind " + a);
    return "ok " + std::to_string(instrument.WipeKind(kind->dataType));
  }
  if (command == "pings") {
    if ((a != "on" && a != "off") || !b.empty())
      return Refused("usage: pings on|off");
    server.Notifications().SetPings(a == "on");
    return "ok";
  }
  // Anything else, including an empty line (command ""), is refused with the command echoed back.
  return Refused("unknown command \"" + command + "\"");
}

} // namespace Aldervine::Simulator
