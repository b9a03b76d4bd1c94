/*
 * Parses the simulator's arguments into a CommandLine and builds its usage text. Plain server
 * settings go straight into out.server. Faults and behaviour changes become closures in
 * out.switches, which the caller applies in order to the running SimulatorServer. Identification
 * and Add values are gathered over the whole command line and each group is appended as one switch
 * after all the others, so a repeated flag keeps its last value. After the loop, rules across
 * options are checked: --items against --kind-counts, and --send against every server option.
 */
#include "simulator/CommandLine.h"

#include "simulator/ControlCommands.h"
#include "simulator/Notices.h"
#include "simulator/db/ItemKinds.h"

#include "API/Message/QueryResult.pb.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace Aldervine::Simulator {

namespace {

// Accepts only a whole base-10 number within lo..hi. Empty text, trailing characters, overflow, or
// a value outside the range (such as "70000" for a port) return false; `out` may already have been
// written even then.
bool ToInt(const std::string& text, long long lo, long long hi, long long& out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && out >= lo && out <= hi;
}

// "Service.Method=VALUE"
bool SplitMethod(const std::string& text, std::string& method, std::string& value) {
  const size_t eq = text.find('=');
  // A dot must come before the '=': "Synth.Get=5" gives method "Synth.Get" and value "5", while
  // "Get=5" and "a=b.c" are rejected. With no dot, find returns npos, which is larger than any
  // position.
  if (eq == std::string::npos || text.find('.') > eq)
    return false;
  method = text.substr(0, eq);
  value = text.substr(eq + 1);
  // An empty value after the '=' is refused.
  return !value.empty();
}

} // namespace

const char* Usage() {
  // Built once, on the first call, and kept in a static, so the returned pointer stays valid for
  // the whole run.
  static const std::string text = std::string(
      "usage: lumenfold-sim [options]\n"
      "       lumenfold-sim --control PATH --send COMMAND [--send COMMAND...]\n"
      "  --port P                 RPC port (default 50000; notifications on P+1; 0 picks a free pair)\n"
      "  --bind ADDR              address to bind (default 127.0.0.1)\n"
      "  --items N                seeded database size, 1..100000, spread over every kind (default 2000)\n"
      "  --kind-counts KIND=N[,KIND=N...]  seed exactly N items of each kind named (others empty; the\n"
      "                           Init Performance is one of the performances), in place of --items.\n"
      "                           Kinds: ") +
      [] {
        std::string names, line;
        for (const auto& k : ItemKinds()) {
          // Wraps the list of kinds: when the current line plus the next name would pass 60
          // characters, the line is flushed with a comma and an indent that lines up under the
          // option descriptions.
          if (!line.empty() && line.size() + k.name.size() > 60) {
            names += line + ",\n                           ";
            line.clear();
          }
          line += (line.empty() ? "" : ", ") + std::string(k.name);
        }
        return names + line;
      }() +
      "\n"
      "                           e.g. --kind-counts performance=100,program=250,setlist=3\n"
      "  --seed S                 seed of the database content (default 1)\n"
      "  --announce NAME          announce \"Mirx lumenfold NAME\" by DNS-SD\n"
      "  --firmware V             firmware version reported (default 1.0.3)\n"
      "  --api-name T --api-version N --product-code T   identification values\n"
      "  --add-client-id N        client id that Add answers (0 refuses)\n"
      "  --add-result R           QueryResult that Add answers\n"
      "  --root-missing           the root object \"|\" does not exist\n"
      "  --no-pings               never send heartbeat pings\n"
      "  --checkpoint-before-reply  publish the checkpoint notice before its reply\n"
      "  --validate-payloads      refuse imports whose payload does not parse\n"
      "  --delay Service.Method=MS          answer that method MS later\n"
      "  --fail Service.Method=N[:RESULT]   the Nth call (N from 1, or \"every\") answers RESULT\n"
      "                           (default 7; 0 answers OK with an otherwise empty response,\n"
      "                           e.g. a WriteToBuffer without a buffer)\n"
      "  --fail-kind KIND=QUERY[:RESULT]    the view over that kind (QUERY \"view\") or its count\n"
      "                           (\"count\") answers RESULT (default 7), unlike an empty kind\n"
      "  --fail-transport Service.Method=N  the Nth call fails in the transport\n"
      "  --drop Service.Method=1            never answer that method\n"
      "  --skew Service.Method=DELTA        DELTA entries more (or fewer) in its reply lists\n"
      "  --reply-fault Service.Method=NAME  answer that method badly: NoReply, DuplicateReply,\n"
      "                           UnknownIdFirst, ShortIdFirst, NonEmptyFirstFrameFirst, OneFrameFirst,\n"
      "                           EmptyAndIdOnly, GarbageHeader, TruncatedHeader, TruncatedPayload,\n"
      "                           Status0NoPayload, Status0BrokenPayload, Status3, ExtraFrames, InvalidUtf8Error\n"
      "  --notify NAME[@ID]       publish that notice to every new subscriber (ID default 1):\n"
      "                           unparsable, empty, unknown-field, two-members, odd-id-range,\n"
      "                           view-updated-on-1, stray-checkpoint, collections-unequal,\n"
      "                           collection-bad-uuid, preload-short-uuid, 20, 21, 22, 42, 60, 80, 400\n"
      "  --control PATH           take commands on a Unix socket at PATH (which must not exist;\n"
      "                           put it in a folder of your own), one line each, answered \"ok\" or\n"
      "                           \"error: ...\":\n" +
      ControlCommandsHelp() +
      "  --send COMMAND           with --control: send COMMAND to the simulator running there, print\n"
      "                           its answer; exit 0 when every answer is \"ok\"\n"
      "  --help\n";
  return text.c_str();
}

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
  // Defaults for the identification switch, used for whichever of name, version or product code is
  // not given.
  std::string apiName = "Aldervine Development", productCode = "v52637";
  long long apiVersion = 1;
  bool identification = false;
  long long addClientId = 0, addResult = 0;
  bool addChanged = false, itemsGiven = false, kindCountsGiven = false, serverOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value and moves i past it, so the loop never reads
    // the value as an option. At the end of the list it fails with "X needs a value".
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    std::string v, method, arg;
    long long n = 0;
    // Every option other than help, --control and --send counts as a server option, and any one of
    // them later makes --send invalid.
    serverOptions = serverOptions || (a != "--help" && a != "-h" && a != "--control" && a != "--send");
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--control") {
      if (!value(out.control) || out.control.empty())
        return error = "bad --control", false;
    } else if (a == "--send") {
      // A --send command may not hold a newline, because each one is sent as a single control
      // line.
      if (!value(v) || v.empty() || v.find('\n') != std::string::npos)
        return error = "bad --send (one command line)", false;
      out.send.push_back(v);
    } else if (a == "--kind-counts") {
      if (!value(v))
        return false;
      // ParseKindCounts writes its own message, which is then prefixed with the option name.
      if (!ParseKindCounts(v, out.server.instrument.kindCounts, error))
        return error = "bad --kind-counts: " + error, false;
      kindCountsGiven = true;
    } else if (a == "--fail-kind") {
      // KIND=QUERY[:RESULT]
      if (!value(v))
        return false;
      // Example "program=view:3": eq is 7 and colon is 12, so query is substr(8, 4) = "view" and
      // the result is 3. Without ':', colon is npos and the length wraps to a huge count, so the
      // query runs to the end of the text. Without '=', the query is empty and the option is
      // refused.
      const size_t eq = v.find('='), colon = v.find(':');
      const ItemKind* kind = FindKindByName(v.substr(0, eq));
      const std::string query = eq == std::string::npos ? std::string() : v.substr(eq + 1, colon - eq - 1);
      // Used when no ":RESULT" is given. An explicit result must be 1..8, so, unlike --fail, a
      // kind query cannot be made to answer with result 0.
      long long result = MirxProtocolMessage::RESULT_GENERIC_FAILURE;
      if (!kind || (query != "view" && query != "count") ||
          (colon != std::string::npos && !ToInt(v.substr(colon + 1), 1, 8, result)))
        return error = "bad --fail-kind " + v + " (KIND=view|count[:RESULT])", false;
      const int32_t dataType = kind->dataType;
      const KindQuery which = query == "view" ? KindQuery::CreateView : KindQuery::CountResults;
      out.switches.push_back([dataType, which, result](SimulatorServer& s) {
        s.GetInstrument().FailKindQuery(dataType, which, static_cast<int32_t>(result));
      });
    } else if (a == "--port") {
      // The upper bound is 65534 because notifications use port P+1.
      if (!value(v) || !ToInt(v, 0, 65534, n))
        return error = "bad --port " + v, false;
      out.server.port = static_cast<int>(n);
    } else if (a == "--bind") {
      if (!value(out.server.bind))
        return false;
    } else if (a == "--items") {
      if (!value(v) || !ToInt(v, 1, 100000, n))
        return error = "bad --items " + v + " (1..100000)", false;
      out.server.instrument.items = n;
      itemsGiven = true;
    } else if (a == "--seed") {
      // Only non-negative seeds are accepted; the value is then stored as unsigned.
      if (!value(v) || !ToInt(v, 0, INT64_MAX, n))
        return error = "bad --seed " + v, false;
      out.server.instrument.seed = static_cast<uint64_t>(n);
    } else if (a == "--announce") {
      if (!value(out.announce) || out.announce.empty())
        return error = "bad --announce", false;
    } else if (a == "--firmware") {
      if (!value(out.server.instrument.firmwareVersion))
        return false;
    } else if (a == "--api-name") {
      if (!value(apiName))
        return false;
      identification = true;
    } else if (a == "--api-version") {
      // Read into a long long and narrowed to int32 when the switch runs; the range check keeps
      // that narrowing exact.
      if (!value(v) || !ToInt(v, INT32_MIN, INT32_MAX, apiVersion))
        return error = "bad --api-version " + v, false;
      identification = true;
    } else if (a == "--product-code") {
      if (!value(productCode))
        return false;
      identification = true;
    } else if (a == "--add-client-id") {
      if (!value(v) || !ToInt(v, INT32_MIN, INT32_MAX, addClientId))
        return error = "bad --add-client-id " + v, false;
      addChanged = true;
    } else if (a == "--add-result") {
      if (!value(v) || !ToInt(v, 0, 8, addResult))
        return error = "bad --add-result " + v, false;
      addChanged = true;
    } else if (a == "--root-missing") {
      // These flags are deferred closures rather than server options, so they take effect only
      // once the server is running.
      out.switches.push_back([](SimulatorServer& s) { s.GetInstrument().SetRootMissing(true); });
    } else if (a == "--no-pings") {
      out.switches.push_back([](SimulatorServer& s) { s.Notifications().SetPings(false); });
    } else if (a == "--checkpoint-before-reply") {
      out.switches.push_back([](SimulatorServer& s) { s.GetInstrument().SetCheckpointBeforeReply(true); });
    } else if (a == "--validate-payloads") {
      out.server.instrument.validatePayloads = true;
    } else if (a == "--notify") {
      if (!value(v))
        return false;
      const size_t at = v.find('@');
      const std::string name = v.substr(0, at);
      long long id = 1;
      // A name is accepted only when BuildNotice(name, 1) gives a true result. Example:
      // "view-updated-on-1@5" gives name "view-updated-on-1" and id 5; without '@' the id stays 1.
      if (!BuildNotice(name, 1) || (at != std::string::npos && !ToInt(v.substr(at + 1), 0, INT64_MAX, id)))
        return error = "bad --notify " + v + " (NAME[@ID])", false;
      out.server.noticesOnSubscribe.emplace_back(name, id);
    } else if (a == "--reply-fault") {
      ReplyFault fault = ReplyFault::None;
      if (!value(v) || !SplitMethod(v, method, arg) || !ReplyFaultFromName(arg, fault))
        return error = "bad --reply-fault " + v + " (Service.Method=NAME)", false;
      out.switches.push_back([method, fault](SimulatorServer& s) { s.SetReplyFault(method, fault); });
    } else if (a == "--delay" || a == "--fail" || a == "--fail-transport" || a == "--drop" || a == "--skew") {
      // All five options share the Service.Method=VALUE form; the allowed range of the value
      // differs per option below.
      if (!value(v) || !SplitMethod(v, method, arg))
        return error = "bad " + a + " " + v + " (Service.Method=VALUE)", false;
      if (a == "--delay") {
        if (!ToInt(arg, 0, 600000, n))
          return error = "bad delay " + arg, false;
        out.switches.push_back([method, n](SimulatorServer& s) { s.SetDelay(method, static_cast<int>(n)); });
      } else if (a == "--fail") {
        // "every:0" fails every call with result 0, which the usage text describes as OK with an
        // otherwise empty response. "3" fails the third call with the default result. N is
        // 1..INT32_MAX and RESULT is 0..8.
        const size_t colon = arg.find(':');
        const bool every = arg.substr(0, colon) == "every";
        long long result = MirxProtocolMessage::RESULT_GENERIC_FAILURE;
        if ((!every && !ToInt(arg.substr(0, colon), 1, INT32_MAX, n)) ||
            (colon != std::string::npos && !ToInt(arg.substr(colon + 1), 0, 8, result)))
          return error = "bad --fail " + arg + " (N[:RESULT] or every[:RESULT])", false;
        out.switches.push_back([method, every, n, result](SimulatorServer& s) {
          if (every)
            s.GetInstrument().FailEveryCall(method, static_cast<int32_t>(result));
          else
            s.GetInstrument().FailNthCall(method, static_cast<int>(n), static_cast<int32_t>(result));
        });
      } else if (a == "--fail-transport") {
        if (!ToInt(arg, 1, INT32_MAX, n))
          return error = "bad --fail-transport " + arg, false;
        out.switches.push_back([method, n](SimulatorServer& s) { s.FailNthCallInTransport(method, static_cast<int>(n)); });
      } else if (a == "--drop") {
        // Only 0 or 1 are accepted; 0 turns dropping off for the method.
        if (!ToInt(arg, 0, 1, n))
          return error = "bad --drop " + arg, false;
        out.switches.push_back([method, n](SimulatorServer& s) { s.DropReplies(method, n != 0); });
      } else {
        // The skew may be negative, down to -1000 entries.
        if (!ToInt(arg, -1000, 1000, n))
          return error = "bad --skew " + arg, false;
        out.switches.push_back([method, n](SimulatorServer& s) { s.GetInstrument().SetCountSkew(method, static_cast<int>(n)); });
      }
    } else {
      // Anything unrecognised, including a value given without its option, stops parsing at once.
      error = "unknown option " + a;
      return false;
    }
  }
  // Checked after the loop, so the order of the options does not matter.
  if (itemsGiven && kindCountsGiven)
    return error = "--items and --kind-counts exclude each other", false;
  // --send runs only as a client, so a missing --control or any server option given with it is an
  // error.
  if (!out.send.empty() && (out.control.empty() || serverOptions))
    return error = "--send takes only --control PATH", false;
  if (identification) {
    // The name, version and code are captured by value after parsing is complete. The firmware
    // version is read from the instrument when the switch runs, so SetIdentification keeps the
    // instrument's current firmware version.
    out.switches.push_back([apiName, apiVersion, productCode](SimulatorServer& s) {
      s.GetInstrument().SetIdentification(apiName, static_cast<int32_t>(apiVersion), productCode,
                                          s.GetInstrument().FirmwareVersion());
    });
  }
  if (addChanged) {
    // Both Add values are applied together; a value that was not given stays 0.
    out.switches.push_back([addClientId, addResult](SimulatorServer& s) {
      s.GetInstrument().SetAddResponse(static_cast<int32_t>(addClientId), static_cast<int32_t>(addResult));
    });
  }
  return true;
}

} // namespace Aldervine::Simulator
