#include "simulator/ControlCommands.h"

#include "simulator/SimulatorServer.h"
#include "simulator/db/ItemKinds.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace Aldervine::Simulator {

namespace {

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

} // namespace

const std::string& ControlCommandsHelp() {
  static const std::string text =
      "      rename ROW NAME          rename a record (NAME: the rest of the line after one space)\n"
      "      select-performance ROW   set \"|Current Performance|Select\" to a record\n"
      "      select-setlist ROW       set \"|lumenfold|Set List Select\" (loads its name and slots)\n"
      "      set-slot SLOT ROW        set one set-list slot (0..63) to a performance\n"
      "      wipe [KIND]              remove every record, or every record of one kind (answers the count)\n"
      "      pings on|off             send heartbeat pings, or stop them (a silent instrument)\n";
  return text;
}

std::string RunControlCommand(SimulatorServer& server, const std::string& line) {
  const size_t space = line.find(' ');
  const std::string command = line.substr(0, space);
  const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  std::istringstream words(rest);
  std::string a, b, extra;
  Instrument& instrument = server.GetInstrument();
  int64_t row = 0, slot = 0;

  if (command == "rename") {
    const size_t nameStart = rest.find(' ');
    if (nameStart == std::string::npos || !ToInt64(rest.substr(0, nameStart), 1, INT64_MAX, row))
      return Refused("usage: rename ROW NAME");
    return instrument.RenameItem(row, rest.substr(nameStart + 1)) ? "ok" : Refused("no record " + std::to_string(row) + " or a name that is not UTF-8");
  }
  words >> a >> b >> extra;
  if (command == "select-performance" || command == "select-setlist") {
    if (!ToInt64(a, 1, INT64_MAX, row) || !b.empty())
      return Refused("usage: " + command + " ROW");
    const bool done = command == "select-performance" ? instrument.SelectPerformance(row) : instrument.SelectSetList(row);
    return done ? "ok" : Refused("no such record " + std::to_string(row) + " of that kind");
  }
  if (command == "set-slot") {
    if (!ToInt64(a, 0, 63, slot) || !ToInt64(b, 1, INT64_MAX, row) || !extra.empty())
      return Refused("usage: set-slot SLOT ROW (SLOT 0..63)");
    return instrument.ChangeSetListSlot(static_cast<int>(slot), row) ? "ok" : Refused("no record " + std::to_string(row));
  }
  if (command == "wipe") {
    if (!b.empty())
      return Refused("usage: wipe [KIND]");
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
  return Refused("unknown command \"" + command + "\"");
}

} // namespace Aldervine::Simulator
